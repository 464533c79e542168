/*
 * Turns error codes, HTTP statuses, exceptions and JSON replies into sentences for the technician.
 * A code is first brought into one form by normalize and looked up in a table of code groups. On a
 * miss the wording comes from the HTTP status, from the server's own text if readableFallback
 * accepts it, or from a fixed sentence. Exceptions enter through from, which picks the wording by
 * dynamic type, while commitResponse hands refused submissions to apiError. The tables are
 * constant and nothing else is shared, so calls may come in any order.
 */
#include "gateway/RecoveryMessages.h"

#include "gateway/GatewayErrors.h"
#include "utils/JsonLookups.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <initializer_list>

namespace VarneloRecovery::RecoveryMessages {

namespace {

    // Counted in graphemes after trimming, and inclusive: 240 still passes, 241 is refused.
    constexpr int maximumReadableLength = 240;

    // The initializer_list does not own its strings. Its backing array lives as long as the table
    // entry it was written in, so a copy of a group must not outlive the table.
    struct CodeGroup {
        std::initializer_list<const char*> codes;
        const char* sentence;
    };

    // Codes must be spelled as normalize leaves them, upper-case with underscores; an entry with a
    // hyphen, a blank or a small letter would never match. The groups are searched top to bottom,
    // so a code listed twice would use the upper sentence.
    const CodeGroup kelvaneCodeGroups[] = {
        { { "INVALID_CREDENTIALS", "AUTH_FAILED", "LOGIN_FAILED", "INVALID_PASSWORD", "INVALID_PIN" },
            "The Kelvane username, password, or PIN was not accepted. Check your credentials and try again." },
        { { "SESSION_EXPIRED", "TOKEN_EXPIRED", "INVALID_TOKEN", "UNAUTHORIZED" },
            "Your Kelvane session has expired. Sign in again." },
        { { "FORBIDDEN", "PERMISSION_DENIED", "ACCESS_DENIED", "INSUFFICIENT_PERMISSIONS" },
            "Your Kelvane account is not authorized for this operation. Ask an administrator to review access." },
        { { "DUPLICATE", "DUPLICATE_MATCH", "MULTIPLE_MATCHES", "AMBIGUOUS_MATCH", "CONFLICT" },
            "This unit or record may already exist. Review the matching records before continuing." },
        { { "LOT_NOT_FOUND", "INVALID_LOT" },
            "The selected lot was not found or is no longer available. Refresh the lot list." },
        { { "CATEGORY_NOT_FOUND", "INVALID_CATEGORY" },
            "The selected unit category is no longer available. Refresh the category list." },
        { { "EMPLOYEE_NOT_FOUND", "INVALID_EMP_ID", "EMP_NOT_FOUND" },
            "That EMP ID was not recognized. Verify the employee identifier and try again." },
        { { "INVALID_REQUEST", "VALIDATION_ERROR", "INVALID_INPUT", "BAD_REQUEST" },
            "Some required information was missing or invalid. Review the fields and try again." },
        { { "RATE_LIMITED", "TOO_MANY_REQUESTS", "BUSY" }, "The service is busy. Wait a moment before trying again." },
        { { "UPSTREAM_UNAVAILABLE", "BACKEND_UNAVAILABLE", "SERVICE_UNAVAILABLE" },
            "The Kelvane service is temporarily unavailable. Your action was not confirmed." },
    };

    // Kept apart from the Kelvane table because the same code needs other advice here: DUPLICATE
    // means a row in a sheet, not a unit, and PERMISSION_DENIED points to a Sheets administrator.
    const CodeGroup sheetsCodeGroups[] = {
        { { "EMP_NOT_FOUND", "EMPLOYEE_NOT_FOUND", "INVALID_EMP_ID" },
            "The EMP ID was not recognized by Google Sheets. Check the number and reload projects." },
        { { "PROJECT_NOT_FOUND", "SHEET_NOT_FOUND", "SPREADSHEET_NOT_FOUND" },
            "The selected sheet is unavailable. Reload the project list and choose an available sheet." },
        { { "PERMISSION_DENIED", "FORBIDDEN", "ACCESS_DENIED" },
            "Your account is not permitted to access that sheet. Ask a Sheets administrator to review access." },
        { { "DUPLICATE", "DUPLICATE_ROW", "DUPLICATE_ENTRY" },
            "A matching entry already exists in this sheet. Review it before uploading another." },
        { { "BUSY", "RATE_LIMITED", "QUOTA_EXCEEDED" },
            "The Sheets service is busy or at its request limit. Wait before retrying." },
    };

    // These are matched against the reply's status word, not an error code, so successes and
    // failures sit side by side. PENDING has its own group because the submission was received,
    // and sending it again could repeat it.
    const CodeGroup commitStatusGroups[] = {
        { { "CREATED", "INSERTED", "UNIT_CREATED" },
            "New Kelvane unit created successfully. Verify the new unit record." },
        { { "UPDATED", "UNIT_UPDATED" }, "Existing Kelvane unit updated successfully." },
        { { "COMMITTED", "SUCCESS", "OK", "COMPLETE", "COMPLETED" },
            "Kelvane accepted the inventory submission. Verify the saved unit details." },
        { { "NO_CHANGE", "UNCHANGED" },
            "The existing inventory record was already up to date. No changes were needed." },
        { { "PENDING", "QUEUED", "PROCESSING" },
            "The submission was received but is still processing. Check the unit before sending it again." },
        { { "CONFLICT", "DUPLICATE", "REVIEW_REQUIRED", "REJECTED", "FAILED", "ERROR" },
            "Kelvane did not confirm the inventory update. Review the unit and try again only after checking." },
    };

    bool isOneOf(const QString& normalized, std::initializer_list<const char*> codes)
    {
        for (const char* code : codes) {
            if (normalized == QLatin1String(code))
                return true;
        }
        return false;
    }

    // N is deduced from the array, so a table can grow without a count to maintain. None means
    // that no group knows the code, and the caller goes on to its next source of wording.
    template <std::size_t N> std::optional<QString> sentenceFor(const QString& normalized, const CodeGroup (&groups)[N])
    {
        // An absent code arrives here as an empty string and counts as unknown.
        if (normalized.isEmpty())
            return std::nullopt;
        for (const CodeGroup& group : groups) {
            if (isOneOf(normalized, group.codes))
                return QString::fromUtf8(group.sentence);
        }
        return std::nullopt;
    }

    // User-perceived characters, so a name with accents or an emoji counts as the reader sees it.
    qsizetype graphemeCount(const QString& text)
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype count = 0;
        // The finder starts at position 0 and each call moves to the end of the next grapheme, so
        // "ab" gives 1, 2, then -1, and a count of 2.
        while (finder.toNextBoundary() != -1)
            ++count;
        return count;
    }

    // Besides the ASCII breaks this catches the Unicode line and paragraph separators. Callers
    // pass trimmed text, so a newline at the very end of a message does not disqualify it.
    bool hasLineBreak(const QString& text)
    {
        for (QChar c : text) {
            if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029))
                return true;
        }
        return false;
    }

    // The cast settles which QString::number overload is used wherever int64_t is a different
    // type. The digits carry no grouping, so 1200 stays "1200".
    QString decimal(std::int64_t value) { return QString::number(qint64(value)); }

    using JsonLookups::stringAt;

} // namespace

QString normalize(const QString& text)
{
    // Trimming comes first, otherwise outer blanks would turn into underscores. Each hyphen or
    // blank is replaced by itself and runs are not merged: "not-found " becomes "NOT_FOUND", but
    // "a - b" becomes "A___B".
    QString result = text.trimmed().toUpper();
    result.replace(u'-', u'_');
    result.replace(u' ', u'_');
    return result;
}

QString normalize(const std::optional<QString>& text) { return text ? normalize(*text) : QString(); }

std::optional<QString> readableFallback(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    if (graphemeCount(t) > maximumReadableLength)
        return std::nullopt;
    if (hasLineBreak(t) || t.contains(u'{') || t.contains(u'<'))
        return std::nullopt;
    // A text that normalizing leaves unchanged is taken for a bare code: "INVALID_LOT" is dropped,
    // while "Lot closed" becomes "LOT_CLOSED", differs, and goes on.
    if (t == normalize(t))
        return std::nullopt;
    // Catches codes in small letters, which the comparison above lets through: "lot_closed" has an
    // underscore and no blank, so it is dropped.
    if (!t.contains(u' ') && t.contains(u'_'))
        return std::nullopt;
    return t;
}

QString apiError(std::int64_t status, const std::optional<QString>& code, const QString& message)
{
    const QString normalizedCode = normalize(code);
    // A known code beats the status, since it is more specific: status 500 with code "busy" tells
    // the reader to wait a moment, not that the gateway has a server problem.
    if (auto sentence = sentenceFor(normalizedCode, kelvaneCodeGroups))
        return *sentence;

    // For these two statuses the server's message may name the wrong field, so a readable one is
    // preferred to the fixed sentence. The statuses tested below use fixed wording and ignore the
    // message.
    if (status == 400 || status == 422)
        return readableFallback(message).value_or(
            QStringLiteral("The request was not accepted. Review the entered details."));
    if (status == 401)
        return QStringLiteral("Your Kelvane session is no longer valid. Sign in again.");
    if (status == 403)
        return QStringLiteral("Your account does not have permission for this Kelvane operation.");
    if (status == 404)
        return QStringLiteral("The requested Kelvane resource was not found. Refresh the selection and try again.");
    // Must stay above the 500 to 599 test, which would otherwise claim 504 and lose the advice to
    // check whether the action completed.
    if (status == 408 || status == 504)
        return QStringLiteral(
            "The service did not respond in time. Check whether the action completed before retrying.");
    if (status == 409)
        return QStringLiteral(
            "The record has changed or conflicts with an existing entry. Resolve it again before submitting.");
    if (status == 429)
        return QStringLiteral("Too many requests. Wait briefly before trying again.");
    if (status >= 500 && status <= 599)
        return QStringLiteral("The Kelvane gateway is having a server problem. Check service status before retrying.");

    // Reached by statuses without a sentence of their own, such as 418.
    if (auto readable = readableFallback(message))
        return *readable;
    // The reference gives support something to search for: an unknown code "odd-state" shows as
    // ODD_STATE, and status 418 without a code shows as "HTTP 418".
    const QString reference = normalizedCode.isEmpty() ? QStringLiteral("HTTP ") + decimal(status) : normalizedCode;
    return QStringLiteral("The service could not complete the request (reference: ") + reference + QStringLiteral(").");
}

namespace {

    // The operation is placed in the middle of a sentence, so it must fit after "Could not
    // complete"; an empty or unreadable description leads there.
    QString genericFailure(const QString& description, const QString& operation)
    {
        if (auto readable = readableFallback(description))
            return *readable;
        return QStringLiteral("Could not complete ") + operation
            + QStringLiteral(". Check connectivity and try again.");
    }

    QString sheetsFailure(const SheetsClientError& error, const QString& operation)
    {
        switch (error.errorCase()) {
        case SheetsClientError::notAuthenticated:
            return QStringLiteral("The Sheets session is not active. Sign in to Kelvane again.");
        case SheetsClientError::invalidResponse:
            return QStringLiteral("Google Sheets returned an unreadable result. No upload was confirmed.");
        // Only this case goes on to the server's text; the two above are fully described by the
        // case itself.
        case SheetsClientError::server:
            break;
        }
        // The same server text is tried in two roles, first as a code and then as a sentence.
        // "emp-not-found" matches the table, while "Sheet is locked" misses it and is shown as it
        // is.
        if (auto sentence = sentenceFor(normalize(error.serverText()), sheetsCodeGroups))
            return *sentence;
        if (auto readable = readableFallback(error.serverText()))
            return *readable;
        return QStringLiteral("Google Sheets could not complete ") + operation
            + QStringLiteral(". Check the EMP ID, sheet, and permissions.");
    }

    // None means that the kind says too little for a sentence of its own, and the caller falls
    // back to the error's description.
    std::optional<QString> networkFailure(const NetworkError& error, const QString& operation)
    {
        switch (error.kind()) {
        case NetworkError::noConnection:
        case NetworkError::connectionLost:
        case NetworkError::cannotConnect:
        case NetworkError::hostNotFound:
            return QStringLiteral("Network connection unavailable. Check the Mac's connection and try ") + operation
                + QStringLiteral(" again.");
        // After a timeout, as after an oversized reply below, the service may already have acted.
        // The wording therefore asks for a check before a retry, to avoid doing the action twice.
        case NetworkError::timedOut:
            return QStringLiteral("The connection timed out during ") + operation
                + QStringLiteral(". Verify whether the action completed before retrying.");
        case NetworkError::secureConnectionFailed:
        case NetworkError::serverCertificateUntrusted:
        case NetworkError::serverCertificateHasBadDate:
            return QStringLiteral("The service's secure connection could not be verified. Do not continue until "
                                  "connectivity is corrected.");
        case NetworkError::dataLengthExceedsMaximum:
            return QStringLiteral("The service sent a reply too large to read during ") + operation
                + QStringLiteral(". Verify whether the action completed before retrying.");
        case NetworkError::badServerResponse:
        case NetworkError::cancelled:
        case NetworkError::other:
            break;
        }
        return std::nullopt;
    }

} // namespace

// The tests run from top to bottom and the first matching type decides. A dynamic_cast also
// matches derived classes, so a test for a base class has to stay below the tests for classes
// derived from it.
QString from(const std::exception& error, const QString& operation)
{
    if (const auto* api = dynamic_cast<const OrvekApiError*>(&error))
        return apiError(api->statusCode(), api->code(), api->message());
    if (const auto* sheets = dynamic_cast<const SheetsClientError*>(&error))
        return sheetsFailure(*sheets, operation);
    if (const auto* network = dynamic_cast<const NetworkError*>(&error)) {
        // A network error for which networkFailure gives none is not finished here; it runs on
        // through the tests below and ends in genericFailure.
        if (auto sentence = networkFailure(*network, operation))
            return *sentence;
    }
    // A worker's non-Qt exception arrives through a QFuture wrapped; word what it carries.
    if (const auto* wrapped = dynamic_cast<const QUnhandledException*>(&error))
        return from(wrapped->exception(), operation);
    if (const auto* gateway = dynamic_cast<const GatewayError*>(&error))
        return genericFailure(gateway->description(), operation);
    return genericFailure(QString::fromUtf8(error.what()), operation);
}

QString from(const std::exception_ptr& error, const QString& operation)
{
    // Rethrowing a null exception_ptr is undefined, so null skips the try block. Null and
    // exceptions not derived from std::exception both end in the generic sentence with an empty
    // description.
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            // Catching by reference keeps the dynamic type, which the casts in the other overload
            // depend on. A wrapped exception passes through both overloads in turn until the inner
            // error is reached.
            return from(e, operation);
        } catch (...) {
        }
    }
    return genericFailure(QString(), operation);
}

// Match counts and permissions are weighed before the status word, with the most cautious outcome
// first. For example, one match with unit id 812 gives "Existing Kelvane unit #812 matched",
// whatever the status says.
QString resolve(const QString& status, std::int64_t matches, bool requiresReview, std::optional<std::int64_t> unitId,
    bool canCreate, const std::optional<QString>& policyReason)
{
    const QString s = normalize(status);
    // Tested first so that doubt wins over a unit id: two matches with an id still ask for a
    // review instead of pointing at one unit.
    if (requiresReview || matches >= 2)
        return QStringLiteral("Multiple or uncertain inventory matches were found. Review the existing records "
                              "before creating or updating a unit.");
    if (unitId && matches == 1)
        return QStringLiteral("Existing Kelvane unit #") + decimal(*unitId)
            + QStringLiteral(" matched. Review its details before updating.");
    // Creation is offered only when permission, status and count agree. With permission and no
    // matches but the status UNKNOWN, control passes on to the incomplete-response sentence.
    if (canCreate && s == QLatin1String("NOT_FOUND") && matches == 0)
        return QStringLiteral("New unit: no inventory record matched this serial in the selected lot. "
                              "Creation is permitted after diagnostics and confirmation.");
    if (matches == 0 && !canCreate) {
        // The policy reason is quoted only if it reads as a sentence; a bare code such as
        // "LOT_CLOSED" is replaced by the general advice.
        const std::optional<QString> reason = policyReason ? readableFallback(*policyReason) : std::nullopt;
        return QStringLiteral("No inventory match was found, and Kelvane has not authorized creating a unit here. ")
            + reason.value_or(QStringLiteral("Verify the lot, category, and access permissions."));
    }
    // From here on the status word decides. This is reached, for instance, by one match without a
    // unit id, or by no matches with permission but a status other than NOT_FOUND.
    if (isOneOf(s, { "MATCHED", "FOUND", "MATCHED_EXISTING" }))
        return QStringLiteral("An existing inventory record may have matched. Verify the unit before proceeding.");
    if (isOneOf(s, { "REVIEW_REQUIRED", "MANUAL_REVIEW", "AMBIGUOUS", "DUPLICATE" }))
        return QStringLiteral("Kelvane requires a technician to review the matching records.");
    if (isOneOf(s, { "INVALID_LOT", "LOT_NOT_FOUND" }))
        return QStringLiteral("The chosen lot is no longer available. Refresh your lot selection.");
    if (isOneOf(s, { "INVALID_CATEGORY", "CATEGORY_NOT_FOUND" }))
        return QStringLiteral("The chosen category is no longer available. Refresh your category selection.");
    if (s == QLatin1String("NOT_FOUND"))
        return QStringLiteral(
            "No inventory record matched. Creation is not currently approved; verify the lot and category.");
    if (s.isEmpty() || s == QLatin1String("UNKNOWN"))
        return QStringLiteral("Unit lookup returned an incomplete response. Nothing was changed; retry or ask an "
                              "administrator.");
    return QStringLiteral("Unit lookup needs review (reference: ") + s + QStringLiteral("). Nothing was changed.");
}

// An explicit refusal is handled first, then the status word, then a bare acknowledgement, and
// last a reply with neither. A status of "OK" therefore cannot hide an ok of false.
QString commitResponse(const nlohmann::json& reply)
{
    const QString status = normalize(stringAt(reply, "status"));

    // This has three states: when the field is absent, neither the comparison with false nor the
    // one with true holds, and the status alone decides.
    const std::optional<bool> ok = JsonLookups::booleanAt(reply, "ok");
    if (ok == false) {
        // A named local, so that errorObject has something living to refer to when the reply holds
        // no error object.
        const nlohmann::json noError;
        const nlohmann::json* found = JsonLookups::objectAt(reply, "error");
        const nlohmann::json& errorObject = found ? *found : noError;
        std::optional<QString> code = stringAt(errorObject, "code");
        // Code and message fall back to the top level separately, so the code may come from the
        // error object and the message from the reply itself.
        if (!code)
            code = stringAt(reply, "code");
        std::optional<QString> message = stringAt(errorObject, "message");
        if (!message)
            message = stringAt(reply, "message");
        // Passing 400 picks the branch of apiError that may quote the server's message. A known
        // code still goes first: "invalid-lot" adds the sentence about the lot that was not found.
        return QStringLiteral("Kelvane did not accept the submission. ")
            + apiError(400, code, message.value_or(QString()));
    }

    // The status says more than the flag, so ok true with PENDING reports a submission still in
    // process, not a plain acknowledgement.
    if (auto sentence = sentenceFor(status, commitStatusGroups))
        return *sentence;
    if (ok == true)
        return QStringLiteral("Kelvane acknowledged the request. Verify the unit record before making another change.");

    QString result
        = QStringLiteral("Kelvane returned an unexpected confirmation. Check the unit record before retrying. ");
    if (!status.isEmpty())
        result += QStringLiteral("(reference: ") + status + QStringLiteral(")");
    return result;
}

QString projectList(std::int64_t count, const QString& employee, bool includeHidden)
{
    QString name = employee.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("this EMP ID");
    // A count of 1 drops the plural: "Loaded 1 sheet for AB12 (visible sheets only)."
    if (count != 0)
        return QStringLiteral("Loaded ") + decimal(count) + QStringLiteral(" sheet")
            + (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" for ") + name + QStringLiteral(" (")
            + (includeHidden ? QStringLiteral("including accessible hidden sheets")
                             : QStringLiteral("visible sheets only"))
            + QStringLiteral(").");
    return QStringLiteral("No ") + (includeHidden ? QStringLiteral("accessible") : QStringLiteral("visible"))
        + QStringLiteral(" sheets were returned for ") + name + QStringLiteral(". Check the EMP ID and permissions.");
}

QString employeeIDCandidate(const QString& entered, const std::optional<QString>& authenticatedUsername)
{
    // Trimming before the test makes blanks alone count as nothing typed, so the user name is
    // used. The result is empty when there is no user name either, which callers must expect.
    const QString typed = entered.trimmed();
    if (!typed.isEmpty())
        return typed.toUpper();
    return authenticatedUsername.value_or(QString()).trimmed().toUpper();
}

} // namespace VarneloRecovery::RecoveryMessages
