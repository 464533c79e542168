/*
 * Checks the catalogue that turns errors and gateway replies into sentences for a technician. Most
 * tests are tables of inputs and exact expected sentences, so a change of wording has to be made
 * here as well. Codes are first brought to a normal form and looked up; server text is shown only
 * if readableFallback accepts it, and otherwise a general sentence naming the attempted action or
 * a reference takes over. The errors tested reach from() as objects, exception pointers or wrapped
 * by a QFuture, and the later tests cover lookup, submission and project list outcomes plus the
 * employee ID suggestion.
 */
#include "gateway/RecoveryMessages.h"
#include "gateway/GatewayErrors.h"

#include <QException>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace VarneloRecovery;
namespace RM = VarneloRecovery::RecoveryMessages;
using nlohmann::json;

namespace {

// Decodes UTF-8 explicitly, which the accent and emoji literals further down depend on.
QString u(const char* text) { return QString::fromUtf8(text); }

std::string show(const QString& text) { return text.toStdString(); }

// Expected both for status 400 or 422 without a readable message and for a rejected submission
// that gives no usable reason.
const char* const reviewEntered = "The request was not accepted. Review the entered details.";
const char* const serverProblem
    = "The Kelvane gateway is having a server problem. Check service status before retrying.";

} // namespace

TEST(RecoveryMessagesText, NormalFormOfCodes)
{
    // Trimming has to come before blanks turn into "_": "  invalid-pin \n" becomes "invalid-pin"
    // and then "INVALID_PIN". In the other order the outer blanks would end up as underscores and
    // no code would match. Absent and blank input both give an empty string.
    const std::pair<std::optional<QString>, const char*> rows[] = {
        { u("  invalid-pin \n"), "INVALID_PIN" },
        { u("rate limited"), "RATE_LIMITED" },
        { u("Not-Found"), "NOT_FOUND" },
        { u("a\tb c"), "A\tB_C" }, // only the blank character turns into "_"
        { u("   "), "" },
        { std::nullopt, "" },
    };
    // An absent input is printed as "<absent>", which tells it apart from a blank one in a
    // failure.
    for (const auto& [input, expected] : rows)
        EXPECT_EQ(RM::normalize(input), u(expected)) << show(input.value_or(u("<absent>")));
}

TEST(RecoveryMessagesText, ReadableFallbackAcceptsOnlySentences)
{
    // Accepted text comes back trimmed. Braces, angle brackets, line breaks and blank text are
    // refused, and so is a bare code such as "NOT_FOUND" or "500", which equals its own normal
    // form. "invalid_lot_id" alone is refused too, though its normal form differs, while the same
    // word within a sentence is accepted.
    const std::pair<const char*, std::optional<const char*>> rows[] = {
        { "  Serial number is required.  \n", "Serial number is required." },
        { "Lot invalid_lot_id is unknown", "Lot invalid_lot_id is unknown" },
        { "Sheet is locked by another user.", "Sheet is locked by another user." },
        { "Varnelo backend returned HTTP 302.", "Varnelo backend returned HTTP 302." },
        { "Denied", "Denied" },
        { "", std::nullopt },
        { " \n\t ", std::nullopt },
        { "first line\nsecond line", std::nullopt },
        { "first line\rsecond line", std::nullopt },
        { "Bad value {\"serial\": \"C02\"}", std::nullopt },
        { "Bad <b>gateway</b> reply", std::nullopt },
        { "<html>", std::nullopt },
        { "NOT_FOUND", std::nullopt },
        { "ERROR", std::nullopt },
        { "500", std::nullopt },
        { "BAD-INPUT", "BAD-INPUT" }, // a hyphen changes the normal form, so it is not taken for a bare code
        { "invalid_lot_id", std::nullopt },
    };
    for (const auto& [input, expected] : rows) {
        const auto result = RM::readableFallback(u(input));
        // Absence is checked separately because u() needs a real pointer to convert.
        if (expected)
            EXPECT_EQ(result, std::optional<QString>(u(*expected))) << input;
        else
            EXPECT_EQ(result, std::nullopt) << input;
    }
}

TEST(RecoveryMessagesText, ReadableFallbackCountsUserPerceivedCharacters)
{
    // Builds a text of length user-perceived characters, where unit is one such character of one
    // or more code units. "Lot " supplies four, and the loop appends units up to the matching code
    // unit count: for 240 and a two-unit character that is 4 + 236 * 2 = 476.
    const auto sentenceOf = [](qsizetype length, const QString& unit) {
        QString text = u("Lot ");
        while (text.size() < 4 + (length - 4) * unit.size())
            text += unit;
        return text;
    };
    // 240 is the last accepted length and 241 the first refused one; the pairs below repeat this
    // edge with wider characters.
    EXPECT_TRUE(RM::readableFallback(sentenceOf(240, u("a"))));
    EXPECT_FALSE(RM::readableFallback(sentenceOf(241, u("a"))));
    // Blanks around the text do not count.
    EXPECT_TRUE(RM::readableFallback(u("   ") + sentenceOf(240, u("a")) + u("  \n")));

    // "e" with a combining acute accent: two code units, one character.
    const QString accented = u("e\u0301");
    // This text has 476 code units, so a limit based on QString::size() would wrongly refuse it.
    EXPECT_TRUE(RM::readableFallback(sentenceOf(240, accented)));
    EXPECT_FALSE(RM::readableFallback(sentenceOf(241, accented)));
    // A family emoji joined by zero-width joiners is one character of eleven code units.
    const QString family = u("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    // Each emoji is four surrogate pairs plus three joiners, so 240 characters take 4 + 236 * 11 =
    // 2600 code units and must still pass.
    EXPECT_TRUE(RM::readableFallback(sentenceOf(240, family)));
    EXPECT_FALSE(RM::readableFallback(sentenceOf(241, family)));
}

TEST(RecoveryMessagesApiError, CodeGroupsWinOverStatusAndMessage)
{
    struct Group {
        std::vector<const char*> codes;
        const char* sentence;
    };
    // The codes in a group are interchangeable and written in normal form. UNAUTHORIZED belongs to
    // the expired session group, so a reply with that code reads differently from a bare 401,
    // which has its own sentence in the status table.
    const Group groups[] = {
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
    for (const auto& group : groups) {
        for (const char* code : group.codes) {
            // Received in lower case with hyphens and blanks around it.
            QString received = u(code).toLower().replace(u'_', u'-');
            // Together with the line above, "INVALID_PIN" arrives as "  invalid-pin ", so the
            // lookup succeeds only if it normalizes the code first.
            received = u("  ") + received + u(" ");
            // Without a known code these statuses would take different routes: 400 would show the
            // message, 401 and 503 have their own sentences, and 418 has none. A known code must
            // win over each of them.
            for (int status : { 400, 401, 418, 503 }) {
                EXPECT_EQ(RM::apiError(status, received, u("A readable server message.")), u(group.sentence))
                    << code << " " << status;
            }
        }
    }
    // A wrong PIN also comes as 401, yet the technician must be told to check the credentials, not
    // that the session ended.
    EXPECT_EQ(RM::apiError(401, u("invalid-pin"), u("Wrong PIN")),
        u("The Kelvane username, password, or PIN was not accepted. Check your credentials and try again."));
    // A phrase whose blanks become "_" matches too.
    EXPECT_EQ(RM::apiError(500, u("rate limited"), {}), u("The service is busy. Wait a moment before trying again."));
}

// Without a known code the status decides. 400 and 422 show a readable message or else ask for a
// review of the entries; statuses with their own sentence ignore the message. Any other status
// shows a readable message, and failing that a reference made from the code or the HTTP number.
TEST(RecoveryMessagesApiError, StatusTableWithoutAKnownCode)
{
    struct Row {
        // Values outside the HTTP range are handled too: 600 is past the server error range and
        // shows its message, while -1 without one is printed as "HTTP -1".
        std::int64_t status;
        // An unknown code does not stop the status from deciding: 403 with "NOPE" still gives the
        // permission sentence. It shows up only in the reference, in normal form, so
        // "teapot-error" reads TEAPOT_ERROR. A blank code counts as none, which leaves "HTTP 418".
        std::optional<QString> code;
        // A message refused by readableFallback is not reused as the reference either: "TEAPOT"
        // with a blank code gives "HTTP 418".
        const char* message;
        const char* expected;
    };
    // 504 lies within 500 to 599 but has the timeout sentence, so it must be tested before the
    // general server range. 599 is the last status of that range.
    const Row rows[] = {
        { 400, std::nullopt, "Serial number is required.", "Serial number is required." },
        { 400, std::nullopt, "BAD_INPUT", reviewEntered },
        { 400, std::nullopt, "", reviewEntered },
        { 422, u("weird"), "  Category is closed.  ", "Category is closed." },
        { 422, std::nullopt, "{\"error\":\"bad\"}", reviewEntered },
        { 401, std::nullopt, "Token is stale.", "Your Kelvane session is no longer valid. Sign in again." },
        { 403, u("NOPE"), "You may not.", "Your account does not have permission for this Kelvane operation." },
        { 404, std::nullopt, "Unit is gone.",
            "The requested Kelvane resource was not found. Refresh the selection and try again." },
        { 408, std::nullopt, "Slow.",
            "The service did not respond in time. Check whether the action completed before retrying." },
        { 504, std::nullopt, "Varnelo backend returned HTTP 504.",
            "The service did not respond in time. Check whether the action completed before retrying." },
        { 409, std::nullopt, "Changed meanwhile.",
            "The record has changed or conflicts with an existing entry. Resolve it again before submitting." },
        { 429, std::nullopt, "Slow down please.", "Too many requests. Wait briefly before trying again." },
        { 500, std::nullopt, "", serverProblem },
        { 503, std::nullopt, "Backend down", serverProblem },
        { 599, std::nullopt, "Odd failure here.", serverProblem },
        { 302, std::nullopt, "Varnelo backend returned HTTP 302.", "Varnelo backend returned HTTP 302." },
        { 600, std::nullopt, "Out of range status here.", "Out of range status here." },
        { 418, std::nullopt, "", "The service could not complete the request (reference: HTTP 418)." },
        { 418, u("teapot-error"), "", "The service could not complete the request (reference: TEAPOT_ERROR)." },
        { 418, u("  "), "TEAPOT", "The service could not complete the request (reference: HTTP 418)." },
        { 499, std::nullopt, "a\nb", "The service could not complete the request (reference: HTTP 499)." },
        { -1, std::nullopt, "", "The service could not complete the request (reference: HTTP -1)." },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(RM::apiError(row.status, row.code, u(row.message)), u(row.expected))
            << row.status << " " << row.message;
    }
}

// The text of what() is shown if readable; otherwise the general sentence is built around the
// second argument. That argument must therefore fit after "Could not complete", as "signing in"
// does.
TEST(RecoveryMessagesFrom, AnyOtherErrorShowsItsReadableDescription)
{
    EXPECT_EQ(RM::from(std::runtime_error("The disk is full."), u("signing in")), u("The disk is full."));
    EXPECT_EQ(RM::from(std::runtime_error(""), u("loading inventory choices")),
        u("Could not complete loading inventory choices. Check connectivity and try again."));
    // A lone identifier is refused as text for people, just like an empty one.
    EXPECT_EQ(RM::from(std::runtime_error("parse_error"), u("resolving the unit")),
        u("Could not complete resolving the unit. Check connectivity and try again."));
    // A raw reply body never reaches the technician.
    EXPECT_EQ(RM::from(std::runtime_error("unexpected body {\"access_token\": \"abc def\"}"), u("signing in")),
        u("Could not complete signing in. Check connectivity and try again."));

    // The type behind an exception_ptr is known only after rethrowing it, and the result must
    // match that of passing the exception directly.
    EXPECT_EQ(RM::from(std::make_exception_ptr(std::logic_error("Nothing to send.")), u("submitting the unit")),
        u("Nothing to send."));
    // An int can be thrown but has no description, so the general sentence is all that can be
    // said.
    EXPECT_EQ(RM::from(std::make_exception_ptr(42), u("submitting the unit")),
        u("Could not complete submitting the unit. Check connectivity and try again."));
    // A null pointer needs its own check, because std::rethrow_exception on null is undefined
    // behaviour.
    EXPECT_EQ(RM::from(std::exception_ptr(), u("uploading to Sheets")),
        u("Could not complete uploading to Sheets. Check connectivity and try again."));
}

TEST(RecoveryMessagesFrom, GatewayErrors)
{
    const OrvekApiError wrongPin(401, u("invalid-pin"), u("Wrong PIN"), false, std::nullopt);
    const char* credentials
        = "The Kelvane username, password, or PIN was not accepted. Check your credentials and try again.";
    EXPECT_EQ(RM::from(wrongPin, u("signing in")), u(credentials));
    // Callers may hold the error as an object or as a pointer, and both must lead to the same
    // sentence.
    EXPECT_EQ(RM::from(std::make_exception_ptr(wrongPin), u("signing in")), u(credentials));
    // The error prints the same sentence as the catalogue shows.
    EXPECT_EQ(wrongPin.description(), u(credentials));
    EXPECT_EQ(QString::fromUtf8(wrongPin.what()), u(credentials));

    const OrvekApiError backendDown(503, std::nullopt, u("Backend down"), true, std::nullopt);
    // "Backend down" would pass as readable, but a 503 has its own sentence and that one is used.
    EXPECT_EQ(RM::from(backendDown, u("submitting the unit")), u(serverProblem));
    EXPECT_EQ(backendDown.description(), u(serverProblem));
    // With the same status, a known code replaces the server problem sentence by one saying that
    // the action was not confirmed.
    EXPECT_EQ(RM::from(OrvekApiError(503, u("SERVICE_UNAVAILABLE"), {}, true, 2000), u("submitting the unit")),
        u("The Kelvane service is temporarily unavailable. Your action was not confirmed."));
    // 302 has no sentence of its own, so the readable message is shown and the action is left out.
    EXPECT_EQ(RM::from(OrvekApiError(302, std::nullopt, u("Varnelo backend returned HTTP 302."), false, std::nullopt),
                  u("resolving the unit")),
        u("Varnelo backend returned HTTP 302."));

    // Client errors already carry a finished sentence, which passes through unchanged.
    EXPECT_EQ(RM::from(OrvekClientError(OrvekClientError::notSignedIn), u("resolving the unit")),
        u("Sign in to Kelvane before continuing."));
    EXPECT_EQ(RM::from(OrvekClientError(OrvekClientError::invalidPin), u("signing in")),
        u("A Kelvane PIN must contain exactly six digits."));
    // A decoding error may name a field path: "user.user_id" contains an underscore, but the
    // blanks around it make the text a sentence.
    EXPECT_EQ(RM::from(GatewayDecodingError(u("The sign-in reply lacks user.user_id.")), u("signing in")),
        u("The sign-in reply lacks user.user_id."));
    EXPECT_EQ(RM::from(JsonReadError(u("The Varnelo service sent an empty reply.")), u("resolving the unit")),
        u("The Varnelo service sent an empty reply."));
    // With no description to show, the general sentence with the action takes its place.
    EXPECT_EQ(RM::from(JsonReadError(u("")), u("loading inventory choices")),
        u("Could not complete loading inventory choices. Check connectivity and try again."));
    // The braces get this text refused, so the data being written does not appear on screen.
    EXPECT_EQ(RM::from(JsonWriteError(u("{\"serial\": 1}")), u("submitting the unit")),
        u("Could not complete submitting the unit. Check connectivity and try again."));
}

TEST(RecoveryMessagesFrom, SheetsErrors)
{
    const char* upload = "uploading to Sheets";
    // The server kind has no separate code, so its text is normalized and tried as one first:
    // "Employee not found" becomes EMPLOYEE_NOT_FOUND. This must happen before the readability
    // test, which would accept such text as it stands. Unmatched readable text is shown trimmed,
    // and the rest gets the general sentence with the action. The first two kinds use catalogue
    // sentences that differ from their own descriptions.
    const std::pair<SheetsClientError, const char*> rows[] = {
        { SheetsClientError(SheetsClientError::notAuthenticated),
            "The Sheets session is not active. Sign in to Kelvane again." },
        { SheetsClientError(SheetsClientError::invalidResponse),
            "Google Sheets returned an unreadable result. No upload was confirmed." },
        { SheetsClientError(SheetsClientError::server, u("Employee not found")),
            "The EMP ID was not recognized by Google Sheets. Check the number and reload projects." },
        { SheetsClientError(SheetsClientError::server, u("invalid-emp-id")),
            "The EMP ID was not recognized by Google Sheets. Check the number and reload projects." },
        { SheetsClientError(SheetsClientError::server, u("SPREADSHEET_NOT_FOUND")),
            "The selected sheet is unavailable. Reload the project list and choose an available sheet." },
        { SheetsClientError(SheetsClientError::server, u("project not found")),
            "The selected sheet is unavailable. Reload the project list and choose an available sheet." },
        { SheetsClientError(SheetsClientError::server, u("Forbidden")),
            "Your account is not permitted to access that sheet. Ask a Sheets administrator to review access." },
        { SheetsClientError(SheetsClientError::server, u("duplicate_row")),
            "A matching entry already exists in this sheet. Review it before uploading another." },
        { SheetsClientError(SheetsClientError::server, u("rate-limited")),
            "The Sheets service is busy or at its request limit. Wait before retrying." },
        { SheetsClientError(SheetsClientError::server, u("QUOTA_EXCEEDED")),
            "The Sheets service is busy or at its request limit. Wait before retrying." },
        { SheetsClientError(SheetsClientError::server, u("  Sheet is locked by another user. ")),
            "Sheet is locked by another user." },
        { SheetsClientError(SheetsClientError::server, u("WEIRD_FAILURE")),
            "Google Sheets could not complete uploading to Sheets. Check the EMP ID, sheet, and permissions." },
        { SheetsClientError(SheetsClientError::server, u("")),
            "Google Sheets could not complete uploading to Sheets. Check the EMP ID, sheet, and permissions." },
        { SheetsClientError(SheetsClientError::server, u("{\"ok\":false,\"empId\":\"E1\"}")),
            "Google Sheets could not complete uploading to Sheets. Check the EMP ID, sheet, and permissions." },
    };
    // Several rows share an expected sentence, so the error's own description is printed to tell
    // them apart.
    for (const auto& [error, expected] : rows)
        EXPECT_EQ(RM::from(error, u(upload)), u(expected)) << show(error.description());
}

TEST(RecoveryMessagesFrom, NetworkKinds)
{
    // The action is worked into the end of the sentence, here as "try signing in again".
    const char* unavailable = "Network connection unavailable. Check the Mac's connection and try signing in again.";
    // After a timeout the request may still have been carried out, so the sentence asks for a
    // check before a retry. The oversized reply below needs the same advice.
    const char* timedOut
        = "The connection timed out during signing in. Verify whether the action completed before retrying.";
    // Leaves the action out and does not invite a retry, because trying again would not restore
    // the broken trust in the connection.
    const char* insecure
        = "The service's secure connection could not be verified. Do not continue until connectivity is corrected.";
    // Kinds that call for the same response from the technician share a sentence; which of them
    // occurred is not told.
    const std::pair<NetworkError::Kind, QString> rows[] = {
        { NetworkError::noConnection, u(unavailable) },
        { NetworkError::connectionLost, u(unavailable) },
        { NetworkError::cannotConnect, u(unavailable) },
        { NetworkError::hostNotFound, u(unavailable) },
        { NetworkError::timedOut, u(timedOut) },
        { NetworkError::secureConnectionFailed, u(insecure) },
        { NetworkError::serverCertificateUntrusted, u(insecure) },
        { NetworkError::serverCertificateHasBadDate, u(insecure) },
        { NetworkError::dataLengthExceedsMaximum,
            u("The service sent a reply too large to read during signing in. "
              "Verify whether the action completed before retrying.") },
        // The rest fall through to their own description.
        { NetworkError::cancelled, NetworkError(NetworkError::cancelled).description() },
        { NetworkError::badServerResponse, NetworkError(NetworkError::badServerResponse).description() },
        { NetworkError::other, NetworkError(NetworkError::other).description() },
    };
    for (const auto& [kind, expected] : rows) {
        // Three rows take their expected text from description() itself, so an empty one has to be
        // ruled out separately.
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(RM::from(NetworkError(kind), u("signing in")), expected) << int(kind);
    }
    // A second action shows that its text is inserted and not fixed to signing in.
    EXPECT_EQ(RM::from(NetworkError(NetworkError::timedOut), u("submitting the unit")),
        u("The connection timed out during submitting the unit. Verify whether the action completed before "
          "retrying."));
}

TEST(RecoveryMessagesFrom, ErrorsThatCrossedAFuture)
{
    // What a worker throws comes back through QFuture either as itself or wrapped.
    const QUnhandledException wrapped(std::make_exception_ptr(NetworkError(NetworkError::hostNotFound)));
    // The wrapper's own what() says nothing about the cause, so from() has to look at the
    // exception inside to find the unknown host.
    EXPECT_EQ(RM::from(wrapped, u("loading Sheets projects")),
        u("Network connection unavailable. Check the Mac's connection and try loading Sheets projects again."));
    // A default-constructed wrapper holds a null exception pointer and must end in the general
    // sentence, not in an attempt to rethrow it.
    EXPECT_EQ(RM::from(QUnhandledException(), u("loading Sheets projects")),
        u("Could not complete loading Sheets projects. Check connectivity and try again."));
    // An error that kept its own type on the way gets the same sentence as one that crossed no
    // thread.
    EXPECT_EQ(RM::from(std::make_exception_ptr(SheetsClientError(SheetsClientError::notAuthenticated)),
                  u("checking duplicate entries")),
        u("The Sheets session is not active. Sign in to Kelvane again."));
}

// The arguments can contradict each other, so their order of precedence matters. A review flag or
// several matches comes first, then a single match with a unit id, then zero matches without
// permission to create. Only after these does the normalized status choose the sentence.
TEST(RecoveryMessagesOutcomes, Resolve)
{
    struct Row {
        const char* status;
        // More than one match means review whatever the status says, as "created" with 3 shows.
        // "NOT_FOUND" with 1 or -1 contradicts itself, so creation is not offered even when
        // canCreate is true.
        std::int64_t matches;
        // Outranks a clear result: one match with unit 815 still leads to the review sentence.
        bool requiresReview;
        // Named in the sentence only together with exactly one match. Unit 815 with one match is
        // shown; unit 7 with zero matches is not.
        std::optional<std::int64_t> unitId;
        // When false with zero matches, creation is refused even if the status reads "MATCHED".
        // When true it is not enough by itself: the new unit sentence also needs a not-found
        // status and zero matches.
        bool canCreate;
        // Goes through the readability test: a sentence is shown trimmed, while "LOT_CLOSED" is
        // replaced by the standard advice.
        std::optional<QString> reason;
        // Null stands for the refusal to create followed by the standard advice, put together in
        // the loop below.
        const char* expected;
    };
    const char* multiple
        = "Multiple or uncertain inventory matches were found. Review the existing records before creating or "
          "updating a unit.";
    const char* mayHaveMatched = "An existing inventory record may have matched. Verify the unit before proceeding.";
    // Covers a blank status and "unknown". An unfamiliar status is instead quoted as a reference,
    // so "weird-state" appears as WEIRD_STATE.
    const char* incomplete
        = "Unit lookup returned an incomplete response. Nothing was changed; retry or ask an administrator.";
    const char* notAuthorized = "No inventory match was found, and Kelvane has not authorized creating a unit here. ";
    const Row rows[] = {
        { "not found", 0, false, std::nullopt, true, std::nullopt,
            "New unit: no inventory record matched this serial in the selected lot. Creation is permitted after "
            "diagnostics and confirmation." },
        { "MATCHED", 1, false, 815, false, std::nullopt,
            "Existing Kelvane unit #815 matched. Review its details before updating." },
        { "MATCHED", 1, true, 815, false, std::nullopt, multiple },
        { "created", 3, false, std::nullopt, true, std::nullopt, multiple },
        { "NOT_FOUND", 0, false, std::nullopt, false, u("  Lot is closed for intake. "),
            "No inventory match was found, and Kelvane has not authorized creating a unit here. Lot is closed for "
            "intake." },
        { "NOT_FOUND", 0, false, std::nullopt, false, u("LOT_CLOSED"), nullptr },
        { "MATCHED", 0, false, 7, false, std::nullopt, nullptr },
        { "MATCHED", 0, false, std::nullopt, true, std::nullopt, mayHaveMatched },
        { "matched-existing", 1, false, std::nullopt, true, std::nullopt, mayHaveMatched },
        { "found", 1, false, std::nullopt, false, std::nullopt, mayHaveMatched },
        { "manual review", 1, false, std::nullopt, false, std::nullopt,
            "Kelvane requires a technician to review the matching records." },
        { "Duplicate", 0, false, std::nullopt, true, std::nullopt,
            "Kelvane requires a technician to review the matching records." },
        { "invalid-lot", 1, false, std::nullopt, true, std::nullopt,
            "The chosen lot is no longer available. Refresh your lot selection." },
        { "CATEGORY_NOT_FOUND", 0, false, std::nullopt, true, std::nullopt,
            "The chosen category is no longer available. Refresh your category selection." },
        { "not-found", 1, false, std::nullopt, true, std::nullopt,
            "No inventory record matched. Creation is not currently approved; verify the lot and category." },
        { "NOT_FOUND", -1, false, std::nullopt, true, std::nullopt,
            "No inventory record matched. Creation is not currently approved; verify the lot and category." },
        { "unknown", 1, false, std::nullopt, false, std::nullopt, incomplete },
        { "  ", 1, false, std::nullopt, false, std::nullopt, incomplete },
        { "weird-state", 1, false, std::nullopt, false, std::nullopt,
            "Unit lookup needs review (reference: WEIRD_STATE). Nothing was changed." },
    };
    for (const auto& row : rows) {
        QString expected = row.expected ? u(row.expected)
                                        : u(notAuthorized) + u("Verify the lot, category, and access permissions.");
        // Many rows share a status, so the match count is printed along with it.
        EXPECT_EQ(RM::resolve(u(row.status), row.matches, row.requiresReview, row.unitId, row.canCreate, row.reason),
            expected)
            << row.status << " matches " << row.matches;
    }
}

// A boolean ok of false settles the matter first, whatever the status says. Next a known status
// picks the sentence, and "FAILED" is honoured even beside ok true. With no known status, ok true
// gives a cautious acknowledgement, and otherwise the confirmation counts as unexpected.
TEST(RecoveryMessagesOutcomes, CommitResponse)
{
    // The trailing blank belongs to the expected text even where no reference follows, since the
    // comparison is exact.
    const char* unexpected = "Kelvane returned an unexpected confirmation. Check the unit record before retrying. ";
    // The reason after this prefix follows the error rules: a known code wins, then a readable
    // message, then the request to review the entries.
    const char* rejected = "Kelvane did not accept the submission. ";
    // A braced list of pairs with string keys becomes a JSON object. String fields inside "error"
    // win over those at the top level, which step in when "error" is no object or its field has
    // another type, such as code 12. Wrong types are treated as absent, so ok given as "true"
    // confirms nothing, and a reply that is an array must not throw.
    const std::pair<json, QString> rows[] = {
        { json { { "ok", false }, { "error", { { "code", "LOT_NOT_FOUND" }, { "message", "Gone" } } } },
            u(rejected) + u("The selected lot was not found or is no longer available. Refresh the lot list.") },
        { json { { "ok", false } }, u(rejected) + u(reviewEntered) },
        { json { { "ok", false }, { "status", "CREATED" } }, u(rejected) + u(reviewEntered) },
        // Top-level fallbacks when the error object lacks string fields.
        { json { { "ok", false }, { "error", { { "code", 12 } } }, { "code", "invalid-category" } },
            u(rejected) + u("The selected unit category is no longer available. Refresh the category list.") },
        { json { { "ok", false }, { "error", "broken" }, { "message", "Serial is missing." } },
            u(rejected) + u("Serial is missing.") },
        { json { { "ok", false }, { "error", { { "message", "Serial is blocked." } } }, { "message", "Other text." } },
            u(rejected) + u("Serial is blocked.") },
        { json { { "ok", false }, { "error", { { "message", "UNIT_LOCKED" } } } }, u(rejected) + u(reviewEntered) },
        { json { { "ok", true }, { "status", "FAILED" } },
            u("Kelvane did not confirm the inventory update. Review the unit and try again only after checking.") },
        { json { { "status", "created" } }, u("New Kelvane unit created successfully. Verify the new unit record.") },
        { json { { "status", "unit-updated" } }, u("Existing Kelvane unit updated successfully.") },
        { json { { "status", "ok" }, { "ok", true } },
            u("Kelvane accepted the inventory submission. Verify the saved unit details.") },
        { json { { "status", "no change" } },
            u("The existing inventory record was already up to date. No changes were needed.") },
        { json { { "status", "Queued" } },
            u("The submission was received but is still processing. Check the unit before sending it again.") },
        { json { { "ok", true } },
            u("Kelvane acknowledged the request. Verify the unit record before making another change.") },
        { json { { "ok", true }, { "status", "weird" } },
            u("Kelvane acknowledged the request. Verify the unit record before making another change.") },
        { json { { "ok", "true" } }, u(unexpected) },
        { json::object(), u(unexpected) },
        { json { { "status", 5 } }, u(unexpected) },
        { json { { "status", "weird" } }, u(unexpected) + u("(reference: WEIRD)") },
        { json::array(), u(unexpected) },
    };
    // Prints the whole reply, as rows have no name of their own.
    for (const auto& [reply, expected] : rows)
        EXPECT_EQ(RM::commitResponse(reply), expected) << reply.dump();
}

TEST(RecoveryMessagesOutcomes, ProjectList)
{
    // Exactly 1 takes the singular; 4 and even -2 take the plural.
    EXPECT_EQ(RM::projectList(1, u("e123"), false), u("Loaded 1 sheet for e123 (visible sheets only)."));
    EXPECT_EQ(
        RM::projectList(4, u(" e123\n"), true), u("Loaded 4 sheets for e123 (including accessible hidden sheets)."));
    // A negative count is printed as it is, since just an exact zero selects the empty list
    // sentence. A blank ID is replaced by "this EMP ID".
    EXPECT_EQ(RM::projectList(-2, u(""), false), u("Loaded -2 sheets for this EMP ID (visible sheets only)."));
    // With no sheets the flag changes one word: "accessible" when hidden sheets were included,
    // "visible" when they were not.
    EXPECT_EQ(RM::projectList(0, u("  "), true),
        u("No accessible sheets were returned for this EMP ID. Check the EMP ID and permissions."));
    EXPECT_EQ(RM::projectList(0, u("e9"), false),
        u("No visible sheets were returned for e9. Check the EMP ID and permissions."));
}

TEST(RecoveryMessagesOutcomes, EmployeeIDCandidate)
{
    // The first argument wins once trimming leaves something, and the result is upper-cased.
    EXPECT_EQ(RM::employeeIDCandidate(u("  ab12 "), u("tech01")), u("AB12"));
    // A blank first argument hands over to the second, which is trimmed and upper-cased in the
    // same way.
    EXPECT_EQ(RM::employeeIDCandidate(u(""), u("  tech01\n")), u("TECH01"));
    // With nothing usable in either argument the result is an empty string, whether the second is
    // absent or blank.
    EXPECT_EQ(RM::employeeIDCandidate(u(" \t"), std::nullopt), u(""));
    EXPECT_EQ(RM::employeeIDCandidate(u(""), u("   ")), u(""));
}
