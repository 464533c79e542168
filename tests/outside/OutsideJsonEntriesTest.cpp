// Every place where JSON enters from outside, fed a reply nested far past the depth
// limit: none crashes, and each service's reply is refused as too deeply nested, not as
// "not valid JSON", which it is.
#include "FakeGateway.h"
#include "FakeGatewayConfig.h"
#include "StandInMac.h"

#include "gateway/GatewayErrors.h"
#include "gateway/MacOrvekApiClient.h"
#include "gateway/RecoveryMessages.h"
#include "inventory/CommandRunner.h"
#include "sheets/MacSheetsClient.h"
#include "usb/USBPortScanService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;
using json = nlohmann::json;

namespace {

// The brackets balance, 100,000 opened and 100,000 closed inside one object, so the 200,006 bytes
// are legal JSON. With one bracket missing, a parser could refuse the text as malformed and the
// test could not tell the two refusals apart.
const std::string deepReply = "{\"a\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}";

// A well-formed sign-in, given as the second scripted answer so that the sign-in row leaves the
// client signed in.
const char* const loginReply = R"({"access_token":"tok","token_type":"Bearer","expires_at":"2026-12-16T18:00:00Z",)"
                               R"("user":{"user_id":7,"username":"jdoe"}})";

// This text names the recording file and is also the command that gets run, so both uses must
// share one constant. A difference of one space would give a different command from the one
// recorded.
const char* const profileCommand = "system_profiler SPHardwareDataType SPPowerDataType SPDisplaysDataType "
                                   "SPNVMeDataType SPSerialATADataType SPCameraDataType SPAudioDataType "
                                   "SPAirPortDataType SPMemoryDataType -json";

// The text of what the call throws, or "no failure".
QString failureOf(const std::function<void()>& call)
{
    // GatewayError is caught first so that its own description is compared rather than what().
    // Anything outside both types passes through and fails the test.
    try {
        call();
    } catch (const GatewayError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("no failure");
}

} // namespace

class OutsideJsonEntries : public Testing::FakeGatewayTest { };

TEST_F(OutsideJsonEntries, AReplyNestedTooDeepIsRefusedAsSuch)
{
    // Sheets gets its token here because a client without one refuses before sending. The other
    // client signs in through the first row of the table.
    MacOrvekApiClient kelvane(config());
    MacSheetsClient sheets(config());
    sheets.setBearerToken(QStringLiteral("tok"));

    // A stand-in Mac whose USB, power and profile reports are the deep reply.
    QTemporaryDir recordings;
    // Each QFile is closed by its destructor at the end of its pass, so the bytes are written out
    // before any command is run.
    for (const char* call :
        { "system_profiler SPUSBDataType -json", "system_profiler SPPowerDataType -json", profileCommand }) {
        QFile file(recordings.filePath(StandInMac::sanitizedName(QString::fromLatin1(call)) + ".out"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(deepReply.data(), qint64(deepReply.size()));
    }
    // The object is not used by name again, but it has to live until the last two rows have run
    // their commands. An unnamed temporary would be gone at the end of this statement.
    StandInMac mac(recordings.path());

    // With status 422 the nested body would be the service's explanation. It cannot be read, so
    // the expected text of that row names only the status.
    const auto deep = [](int status = 200) { return FakeReply::json(status, deepReply); };
    // One sentence for Kelvane and Sheets alike.
    const QString tooDeep = QStringLiteral("The service sent a reply too deeply nested to read.");
    // serve and outcome are functions because the whole table is built before the first row runs.
    // The resolve and refusal rows set different replies for the same path, so each reply may be
    // put in place only just before its own call.
    struct Row {
        const char* name;
        std::function<void()> serve;
        std::function<QString()> outcome;
        QString expected;
    };
    const Row rows[] = {
        { "sign-in",
            [&] {
                gateway.script("POST", "/api/v1/auth/login", { deep(), FakeReply::json(200, loginReply) });
            },
            [&] {
                // The first login takes the nested reply and yields the text to compare, the
                // second takes the good one. Swapped, the row would report "no failure".
                const QString failure = failureOf([&] { kelvane.login("jdoe", "pw", false); });
                kelvane.login("jdoe", "pw", false); // signed in for the rows below
                return failure;
            },
            tooDeep },
        { "lots and categories", [&] { gateway.setReply("GET", "/api/v1/units/creation-options", deep()); },
            [&] { return failureOf([&] { kelvane.creationOptions(); }); }, tooDeep },
        { "resolve", [&] { gateway.setReply("POST", "/api/v1/units/resolve", deep()); },
            [&] { return failureOf([&] { kelvane.resolve(json::object()); }); }, tooDeep },
        { "commit", [&] { gateway.setReply("POST", "/api/v1/units/commit", deep()); },
            [&] { return failureOf([&] { kelvane.commit(json::object()); }); }, tooDeep },
        { "refusal", [&] { gateway.setReply("POST", "/api/v1/units/resolve", deep(422)); },
            [&] { return failureOf([&] { kelvane.resolve(json::object()); }); },
            QStringLiteral("Varnelo backend returned HTTP 422.") },
        { "health", [&] { gateway.setReply("GET", "/health", deep()); },
            [&] { return kelvane.isReachable() ? QStringLiteral("reachable") : QStringLiteral("unreachable"); },
            QStringLiteral("unreachable") },
        { "Sheets projects", [&] { gateway.setReply("GET", "/sheets", deep()); },
            [&] { return failureOf([&] { sheets.listProjects("AB12", false); }); }, tooDeep },
        { "Sheets duplicate check", [&] { gateway.setReply("GET", "/sheets", deep()); },
            [&] { return failureOf([&] { sheets.checkDuplicate("AB12", "Dell", "C02X", "", ""); }); }, tooDeep },
        { "Sheets upload", [&] { gateway.setReply("POST", "/sheets", deep()); },
            [&] { return failureOf([&] {
                      sheets.upload(json { { "action", "upload" } });
                  }); }, tooDeep },
        { "USB and power reports", [] {},
            [] {
                // An unreadable power report becomes an empty object and does not stop the scan,
                // while an unreadable USB report sets the error. Evidence can still be written
                // from such a scan.
                const USBScanEvidence scan = USBPortScanService::capture();
                EXPECT_EQ(scan.rawPower, "{}");
                EXPECT_TRUE(USBPortScanService::evidenceJSON(scan, scan).has_value());
                return scan.error.value_or(QStringLiteral("no failure"));
            },
            QStringLiteral("macOS did not return readable USB hardware data.") },
        { "system profile", [] {},
            [] {
                // The command runner reports unreadable output as an empty result and does not
                // throw, so the row turns that result into a word.
                return CommandRunner::json(QString::fromLatin1(profileCommand)) ? QStringLiteral("read")
                                                                                : QStringLiteral("none");
            },
            QStringLiteral("none") },
    };
    // The rows run in table order, and sign-in must stay first because later calls use its
    // session. Comparing as std::string lets a failure print both texts.
    for (const Row& row : rows) {
        row.serve();
        EXPECT_EQ(row.outcome().toStdString(), row.expected.toStdString()) << row.name;
    }

    // The technician reads that sentence as it stands.
    EXPECT_EQ(RecoveryMessages::from(JsonReadError(tooDeep), QStringLiteral("submitting the unit")), tooDeep);
    // Two error types carrying the same text give the same sentence, and the action passed as
    // second argument does not appear in it.
    EXPECT_EQ(RecoveryMessages::from(GatewayDecodingError(tooDeep), QStringLiteral("uploading to Sheets")), tooDeep);
}
