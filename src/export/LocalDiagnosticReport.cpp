#include "export/LocalDiagnosticReport.h"

#include "gateway/MacCanonicalInventoryBuilder.h"

#include <QSaveFile>

#include <cmath>

namespace VarneloRecovery::LocalDiagnosticReport {

using nlohmann::json;

namespace {

bool allFinite(const json& value)
{
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured())
        for (const auto& child : value)
            if (!allFinite(child))
                return false;
    return true;
}

} // namespace

json build(const InventorySnapshot& snapshot, const QDateTime& generatedAt)
{
    return json{
        {"generated_at", generatedAt.toUTC().toString(Qt::ISODate).toStdString()},
        {"inventory", MacCanonicalInventoryBuilder::build(snapshot, false)},
        {"product", product},
        {"serial", snapshot.serial.toStdString()},
    };
}

std::optional<QByteArray> serialize(const json& report)
{
    // The writer would print a non-finite number as null; such a report is refused instead.
    if (!allFinite(report))
        return std::nullopt;
    try {
        // nlohmann's objects keep their keys sorted at every level.
        const std::string text = report.dump(2);
        return QByteArray(text.data(), qsizetype(text.size()));
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

QString proposedFileName(const QString& serial)
{
    // The serial is read from the Mac's tools: a "/" in it would make the proposed name a path.
    QString name = serial;
    for (QChar& c : name) {
        const bool unfit = c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
                           || c.category() == QChar::Other_Control;
        if (unfit)
            c = QLatin1Char('_');
    }
    return QStringLiteral("Orvek-Varnelo-") + name + QStringLiteral(".json");
}

std::optional<QString> write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace VarneloRecovery::LocalDiagnosticReport
