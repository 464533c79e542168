#pragma once

#include "gateway/GatewayErrors.h"
#include "gateway/RecoveryMessages.h"
#include "sheets/SheetsRecords.h"

#include <QFuture>
#include <QString>

#include <optional>
#include <utility>

// The Sheets service's replies as the export window's Sheets status line words them. Pure:
// no window, no request.
namespace VarneloRecovery::SheetsReplyText {

// " row N", or nothing without a row number.
QString rowText(std::optional<qint64> rowNumber);
// What a duplicate check found: an entry, with its row when given, or none.
QString duplicateCheck(const SheetsDuplicateResult& result);
// An upload the service answered: confirmed in its sheet and row, or the catalogue's
// wording of its refusal ("Upload not accepted." when it gives no reason).
QString upload(const SheetsUploadResult& result, const QString& operation);

// A lookup's or duplicate check's reply, or the failure worded for the status line.
template <typename Reply> struct Accepted {
    std::optional<Reply> reply;
    QString failure;
};

// The reply of a lookup or duplicate check when the service accepted it. The request's
// error, or a reply with "ok" false, is the failure worded for `operation`; a refusal
// that carries no error text is worded by `refusal`.
template <typename Reply>
Accepted<Reply> accepted(const QFuture<Reply>& future, const QString& refusal, const QString& operation)
{
    // The client's errors cross the future as themselves.
    Reply reply;
    try {
        reply = future.result();
    } catch (...) {
        return { std::nullopt, RecoveryMessages::from(std::current_exception(), operation) };
    }
    if (!reply.ok) {
        const SheetsClientError refused(SheetsClientError::server, reply.error.value_or(refusal));
        return { std::nullopt, RecoveryMessages::from(refused, operation) };
    }
    return { std::move(reply), QString() };
}

} // namespace VarneloRecovery::SheetsReplyText
