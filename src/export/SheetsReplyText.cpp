/*
 * Words the Sheets service's answers as whole sentences, with rowText supplying the optional row
 * for both a found duplicate and a confirmed upload.
 */
#include "export/SheetsReplyText.h"

namespace VarneloRecovery::SheetsReplyText {

QString rowText(std::optional<qint64> rowNumber)
{
    // The leading space belongs to the result, so callers append it straight after the sheet name:
    // row 12 gives " row 12", no row gives nothing.
    return rowNumber ? QStringLiteral(" row ") + QString::number(*rowNumber) : QString();
}

QString duplicateCheck(const SheetsDuplicateResult& result)
{
    return result.duplicate ? QStringLiteral("An existing entry was found in ") + result.sheetName
            + rowText(result.parsedRowNumber()) + QStringLiteral(". Review it before uploading again.")
                            : QStringLiteral("No existing entry was found in ") + result.sheetName
            + QStringLiteral(". Upload remains subject to confirmation.");
}

QString upload(const SheetsUploadResult& result, const QString& operation)
{
    if (result.ok)
        return QStringLiteral("Upload confirmed in ") + result.sheetName + rowText(result.parsedRowNumber())
            + QLatin1Char('.');
    // The refusal is wrapped as a server error so that it goes through the same wording as the
    // refusals in accepted().
    return RecoveryMessages::from(
        SheetsClientError(SheetsClientError::server, result.error.value_or(QStringLiteral("Upload not accepted."))),
        operation);
}

} // namespace VarneloRecovery::SheetsReplyText
