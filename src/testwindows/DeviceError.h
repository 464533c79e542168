#pragma once

#include <QException>
#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace VarneloRecovery {

// A failure of a test's own device work (audio buffer, audio output, recording).
// Carries a domain and a numeric code for telling failures apart; the technician
// only ever sees description(), behind the window's own lead-in.
class DeviceError final : public QException {
public:
    DeviceError(QString domain, int code, QString description);

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.c_str(); }

    void raise() const override { throw *this; }
    DeviceError* clone() const override { return new DeviceError(*this); }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    std::string m_what;
};

// A description is shown inside the window's own sentences, with or without a
// closing full stop of its own; these give it exactly one, or none.
QString asSentence(const QString& description);
QString withoutClosingStop(const QString& description);

// The description of a device step's failure: a DeviceError's own, another exception's text;
// none when the step succeeded.
template <typename Step> std::optional<QString> failureOf(Step&& step)
{
    try {
        step();
    } catch (const DeviceError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

} // namespace VarneloRecovery
