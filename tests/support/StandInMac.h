#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace VarneloRecovery::Testing {

// Puts the recorded tools of one Mac first on PATH for this process and every
// login shell it starts (sh -l resets PATH from /etc/profile, so HOME and ZDOTDIR
// point at a folder whose .profile and .zprofile put the stand-ins back in front).
// Restores the environment when it goes.
class StandInMac {
public:
    // model: a folder under tests/fixtures/macs, or an absolute folder of recordings.
    explicit StandInMac(const QString& model);
    ~StandInMac();
    StandInMac(const StandInMac&) = delete;
    StandInMac& operator=(const StandInMac&) = delete;

    static QStringList toolNames();
    static QString fixturesRoot();
    static QString sanitizedName(const QString& call);

    QString fixtureDir() const { return m_fixtureDir; }
    QString binDir() const;
    // Every call the stand-ins answered, "tool arg1 arg2", in order.
    QStringList calls() const;
    void clearCalls();

private:
    QTemporaryDir m_dir;
    QString m_fixtureDir;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
    void setEnv(const char* name, const QByteArray& value);
};

// A copy of a recorded Mac in a temporary folder of its own, links followed, whose
// tools take their time: every recording for which delayFor(name) is above 0 (name as
// StandInMac::sanitizedName gives it) waits that many seconds before it answers.
class SlowRecordedMac {
public:
    SlowRecordedMac(const QString& model, const std::function<double(const QString& name)>& delayFor);
    SlowRecordedMac(const SlowRecordedMac&) = delete;
    SlowRecordedMac& operator=(const SlowRecordedMac&) = delete;

    // The folder to hand to StandInMac.
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace VarneloRecovery::Testing
