#include "export/LocalDiagnosticReport.h"

#include "gateway/MacCanonicalInventoryBuilder.h"
#include "records/ReportProduct.h"
#include "utils/JsonNumbers.h"
#include "utils/WholeFile.h"

namespace VarneloRecovery::LocalDiagnosticReport {

using nlohmann::json;

json build(const InventorySnapshot& snapshot, const QDateTime& generatedAt)
{
    return json {
        { "generated_at", generatedAt.toUTC().toString(Qt::ISODate).toStdString() },
        { "inventory", MacCanonicalInventoryBuilder::build(snapshot, false) },
        { "product", reportProduct },
        { "serial", snapshot.serial.toStdString() },
    };
}

std::optional<QByteArray> serialize(const json& report)
{
    // The writer would print a non-finite number as null; such a report is refused instead.
    if (!allNumbersFinite(report))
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

std::optional<QString> write(const QString& path, const QByteArray& bytes, QString* notKept)
{
    return WholeFile::save(path, bytes, notKept);
}

} // namespace VarneloRecovery::LocalDiagnosticReport
