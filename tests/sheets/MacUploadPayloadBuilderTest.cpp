/*
 * Checks the upload payload built from a Mac's inventory snapshot and the texts an operator typed:
 * routing refusals, report id, dates, label lookups, drive and graphics splitting, test verdicts
 * and the exact sheet columns. A test usually starts from a fresh macBookAirSnapshot() and
 * entries(), changes one thing, builds through payloadOf and reads sheet cells back with cell. The
 * same facts often appear both in clientPreparedRows and in the structured parts of the payload,
 * so many checks compare both places. Tests about dates pass their own zone to build, or change TZ
 * for the whole process and must put it back afterwards.
 */
#include "sheets/MacUploadPayloadBuilder.h"

#include "ExpectThrow.h"
#include "SheetsSnapshot.h"
#include "gateway/GatewayErrors.h"
#include "records/RowIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;
using json = nlohmann::json;

namespace {

// A fixed offset with no daylight saving, so the expected dates do not depend on zone data: 02:30
// UTC on 4 March is 18:30 on 3 March here.
const QTimeZone pacific(-8 * 3600);

// The blanks and lower case are deliberate. The EMP ID must come out as "AB12" and the project as
// "Dell Refresh", while texts such as the technician's "Sam " must arrive with their blanks.
// Tidying these values would weaken the tests that rely on them.
UploadOperatorInput entries()
{
    UploadOperatorInput input;
    input.empId = QStringLiteral(" ab12 ");
    input.projectId = QStringLiteral(" Dell Refresh ");
    input.duplicateAction = QStringLiteral("skip");
    input.assetTag = QStringLiteral(" AT-100 ");
    input.techName = QStringLiteral("Sam ");
    return input;
}

// Passing a fixed zone keeps the Date cells the same on every machine. A test about the Mac's own
// zone has to call build without one.
json payloadOf(const InventorySnapshot& snapshot, const UploadOperatorInput& input = entries())
{
    return MacUploadPayloadBuilder::build(snapshot, input, pacific);
}

// at() throws when the row or title is absent, and get throws when the value is not a string, so a
// lost column fails the test and cannot pass for an empty cell.
std::string cell(const json& payload, const char* row, const char* title)
{
    return payload.at("clientPreparedRows").at(row).at(title).get<std::string>();
}

// Returns the refusal text for the caller to compare. The error case is checked here as well,
// because a refusal made before any upload is still reported in the form of a server error.
std::string refusal(const InventorySnapshot& snapshot, const UploadOperatorInput& input)
{
    const auto error = expectThrow<SheetsClientError>([&] { payloadOf(snapshot, input); });
    EXPECT_EQ(error.errorCase(), SheetsClientError::server);
    return error.serverText().toStdString();
}

} // namespace

// Rows break several rules at once, and the message that comes back shows which check runs first.
// The order is EMP ID, project, serial number, then technician and AZ number for Amazon.
TEST(MacUploadPayloadBuilder, RoutingChecksRefuseInOrder)
{
    InventorySnapshot noSerial = macBookAirSnapshot();
    // Still counts as no serial: the placeholder is recognised in any letter case and with blanks
    // or a line feed around it.
    setValue(noSerial, "identity", "Serial number", "  not REPORTED \n");
    InventorySnapshot noIdentity = macBookAirSnapshot();
    // Depends on identity being the first section of the sample snapshot.
    noIdentity.sections.removeFirst();

    // The snapshot is held by pointer, so the snapshots above have to outlive the table. The input
    // is changed through a function because each row starts from the full entries().
    struct Row {
        const char* name;
        std::function<void(UploadOperatorInput&)> change;
        const InventorySnapshot* snapshot;
        const char* message;
    };
    const InventorySnapshot good = macBookAirSnapshot();
    // Empties every field, then gives the EMP ID only white space. Used with the snapshot without
    // a serial, it proves that the EMP ID is checked before the rest.
    const auto blankAll = [](UploadOperatorInput& i) {
        i = UploadOperatorInput {};
        i.empId = QStringLiteral(" \t\n");
    };
    const Row rows[] = {
        { "blank EMP ID, everything else missing too", blankAll, &noSerial, "EMP ID is required." },
        { "blank project", [](UploadOperatorInput& i) { i.projectId = QStringLiteral("  "); }, &noSerial,
            "A project is required." },
        { "serial not reported", [](UploadOperatorInput&) {}, &noSerial, "A serial number is required before upload." },
        { "no identity section", [](UploadOperatorInput&) {}, &noIdentity,
            "A serial number is required before upload." },
        { "Amazon without technician or AZ number",
            [](UploadOperatorInput& i) {
                // Lower case still selects the Amazon route. Technician and AZ number are both
                // blank here, so the message shows that the technician is asked for first.
                i.empId = QStringLiteral("amzn");
                i.techName = QStringLiteral(" ");
                i.assetTag = {};
            },
            &good, "Technician name is required for Amazon Returns." },
        { "Amazon without AZ number",
            [](UploadOperatorInput& i) {
                i.empId = QStringLiteral("AMZN");
                i.assetTag = QStringLiteral("\n");
            },
            &good, "AZ number is required for Amazon Returns." },
        { "Amazon without a serial",
            [](UploadOperatorInput& i) {
                // The technician is missing too, so getting the serial message proves that the
                // serial check comes before the Amazon checks.
                i.empId = QStringLiteral("AMZN");
                i.techName = {};
            },
            &noSerial, "A serial number is required before upload." },
    };
    for (const auto& row : rows) {
        UploadOperatorInput input = entries();
        row.change(input);
        EXPECT_EQ(refusal(*row.snapshot, input), row.message) << row.name;
    }
}

// On the Amazon route the EMP ID is normalised and the project replaced, but what the technician
// typed goes out character for character, blanks included.
TEST(MacUploadPayloadBuilder, AmazonRouteFixesTheProjectAndKeepsTypedTexts)
{
    UploadOperatorInput input = entries();
    input.empId = QStringLiteral("\n amzn ");
    input.projectId = QString(); // a blank project does not matter here
    input.assetTag = QStringLiteral(" AZ-77 ");
    input.sent = QStringLiteral("Yes");
    input.trackingNumber = QStringLiteral("1Z999");
    input.fsnCode = QStringLiteral("FSN1");
    input.description = QStringLiteral("  Scuffed lid  ");
    // Not one of the usual answers, to show that the text is passed on without being checked
    // against a list.
    input.unitPasses = QStringLiteral("Maybe");
    const json payload = payloadOf(macBookAirSnapshot(), input);

    EXPECT_EQ(payload["empId"], "AMZN");
    EXPECT_EQ(payload["routing"]["projectId"], "Incoming Amazon Returns");
    EXPECT_EQ(payload["routing"]["empId"], "AMZN");
    EXPECT_EQ(payload["operator"]["empId"], "AMZN");
    EXPECT_EQ(payload["computer"]["assetTag"], " AZ-77 ");
    const json& amazon = payload["operator"]["input"]["amazonReturns"];
    EXPECT_EQ(amazon["assetTag"], " AZ-77 ");
    EXPECT_EQ(amazon["trackingNo"], "1Z999");
    EXPECT_EQ(amazon["description"], "  Scuffed lid  ");
    EXPECT_EQ(amazon["unitPasses"], "Maybe");
    EXPECT_EQ(cell(payload, "amazonReturns", "Description"), "  Scuffed lid  ");
    EXPECT_EQ(cell(payload, "amazonReturns", "Unit Passes"), "Maybe");
    EXPECT_EQ(cell(payload, "amazonReturns", "Tech"), "Sam ");
    EXPECT_EQ(cell(payload, "amazonReturns", "Tech Name"), "Sam ");
    // The id is made from the normalised EMP ID and the fixed project. Hashing the typed "\n amzn
    // " or the empty project would give a different id.
    EXPECT_EQ(payload["reportId"],
        MacUploadPayloadBuilder::makeReportID(macBookAirSnapshot(), "AMZN", "Incoming Amazon Returns", "C02XK1Y2Q6L4")
            .toStdString());
    // Every row goes out on every route.
    for (const char* row : { "standard", "dovr", "project", "amazonReturns" })
        EXPECT_TRUE(payload["clientPreparedRows"].contains(row)) << row;
}

// The literal digest pins the prefix, the order of the parts, the "|" separators and the time
// format. A change to any of them gives every report a new id, even for the same scan.
TEST(MacUploadPayloadBuilder, ReportIdHashesTheExactText)
{
    const InventorySnapshot snapshot = macBookAirSnapshot();
    const json payload = payloadOf(snapshot);
    // sha256 of "varnelo-pexa|2025-03-04T02:30:00Z|AB12|Dell Refresh|C02XK1Y2Q6L4"
    EXPECT_EQ(payload["reportId"], "vnpx-57fedc8421534d647695591059e041698bd80a681bf573a3a244dc6d6f0d6f06");
    EXPECT_EQ(payload["collectedAt"], "2025-03-04T02:30:00Z");
    // Building twice from the same input must give the same id, so nothing random and no current
    // time may enter the hash.
    EXPECT_EQ(payloadOf(snapshot)["reportId"], payload["reportId"]);

    // Each variant below changes one of the four variable parts of the hashed text: EMP ID,
    // project, serial and collection time.
    UploadOperatorInput otherEmp = entries();
    otherEmp.empId = QStringLiteral("AB13");
    UploadOperatorInput otherProject = entries();
    otherProject.projectId = QStringLiteral("HP");
    InventorySnapshot otherSerial = snapshot;
    setValue(otherSerial, "identity", "Serial number", "C02XK1Y2Q6L5");
    InventorySnapshot rescanned = snapshot;
    // One second is the smallest step that shows in the hashed time text, because milliseconds are
    // dropped.
    rescanned.collectedAt = rescanned.collectedAt.addSecs(1);
    for (const json& other : { payloadOf(snapshot, otherEmp), payloadOf(snapshot, otherProject), payloadOf(otherSerial),
             payloadOf(rescanned) })
        EXPECT_NE(other["reportId"], payload["reportId"]);
}

// Only the sheet's Date cell depends on the zone. The collection time and the report id must not,
// or one scan would get different ids in different zones.
TEST(MacUploadPayloadBuilder, SheetDateFollowsTheMacsZoneWhileTheCollectionTimeIsUtc)
{
    const InventorySnapshot snapshot = macBookAirSnapshot(); // 02:30 UTC on 4 March
    const json west = MacUploadPayloadBuilder::build(snapshot, entries(), pacific);
    const json utc = MacUploadPayloadBuilder::build(snapshot, entries(), QTimeZone::utc());
    EXPECT_EQ(cell(west, "standard", "Date"), "03/03/2025");
    EXPECT_EQ(cell(utc, "standard", "Date"), "03/04/2025");
    EXPECT_EQ(west["collectedAt"], utc["collectedAt"]);
    EXPECT_EQ(west["reportId"], utc["reportId"]);

    // Milliseconds never reach the texts; a far-east zone rolls the date forward.
    InventorySnapshot late = snapshot;
    // Rounding 23:59:59.999 would give midnight of 1 January, so the expected 23:59:59Z proves the
    // milliseconds are cut off. At 14 hours east the same moment is 13:59:59 on 1 January 2026.
    late.collectedAt = QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc());
    const json east = MacUploadPayloadBuilder::build(late, entries(), QTimeZone(14 * 3600));
    EXPECT_EQ(cell(east, "dovr", "Date"), "01/01/2026");
    EXPECT_EQ(east["collectedAt"], "2025-12-31T23:59:59Z");
}

namespace {

// The time zone of this process for as long as it lives.
class ProcessTimeZone {
public:
    // The old value is saved in the initialiser, before the body overwrites it. tzset() makes the
    // C library read TZ again; without it, localtime_r may go on using the previous zone.
    explicit ProcessTimeZone(const char* zone)
        : m_saved(qEnvironmentVariableIsSet("TZ") ? std::optional(qgetenv("TZ")) : std::nullopt)
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    // Restores the variable and then calls tzset() again, since changing the environment alone
    // would leave the C library in the test's zone for the tests that follow.
    ~ProcessTimeZone()
    {
        if (m_saved)
            qputenv("TZ", *m_saved);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    // A copy would restore TZ a second time from its own destructor, possibly while another zone
    // is meant to be in force.
    ProcessTimeZone(const ProcessTimeZone&) = delete;
    ProcessTimeZone& operator=(const ProcessTimeZone&) = delete;

private:
    // Empty when TZ was not set at all. That differs from TZ set to an empty text, and qgetenv
    // alone cannot tell the two apart.
    std::optional<QByteArray> m_saved;
};

} // namespace

// Built as the export window builds it, in the Mac's own zone: the date is the C library's
// local date whatever form TZ takes. Qt reads a POSIX "UTC-8" (8 hours east) as 8 hours
// west, and knows no zone by a name the machine has no data for (the C library: UTC).
TEST(MacUploadPayloadBuilder, SheetDateIsTheCLibrarysLocalDateWhateverFormTheZoneTakes)
{
    // The two moments are chosen so that a wrong sign changes the date. For "UTC-8", 02:30 UTC is
    // 10:30 on 4 March, but read as 8 hours west it would be 18:30 on 3 March.
    const QDateTime early(QDate(2025, 3, 4), QTime(2, 30), QTimeZone::utc());
    const QDateTime late(QDate(2025, 3, 4), QTime(20, 30), QTimeZone::utc());
    struct Case {
        const char* zone;
        QDateTime moment;
        const char* date;
    };
    // "UTC-14" at 20:30 UTC gives 10:30 on 5 March. The EST5EDT rule starts summer time on the
    // second Sunday of March, 9 March in 2025, so 4 March is still 5 hours west: 21:30 on 3 March.
    const Case cases[] = {
        { "UTC-8", early, "03/04/2025" },
        { "UTC+5", early, "03/03/2025" },
        { "UTC-14", late, "03/05/2025" },
        { "<+14>-14", late, "03/05/2025" },
        { "EST5EDT,M3.2.0,M11.1.0", early, "03/03/2025" },
        { "Foo/Bar", early, "03/04/2025" },
    };
    for (const Case& c : cases) {
        InventorySnapshot snapshot = macBookAirSnapshot();
        snapshot.collectedAt = c.moment;
        json payload;
        std::string libraryDate;
        {
            // Both dates are worked out inside this block while the zone is in force; the
            // comparisons come after TZ is restored. If the assertion below leaves the test early,
            // the destructor still runs.
            const ProcessTimeZone zone(c.zone);
            // No zone argument, so build has to find the local date by itself. This is the path
            // under test.
            payload = MacUploadPayloadBuilder::build(snapshot, entries());
            const std::time_t seconds = c.moment.toSecsSinceEpoch();
            std::tm local {};
            ASSERT_TRUE(::localtime_r(&seconds, &local)) << c.zone;
            // "03/04/2025" takes 10 characters and a terminating null, so 16 is enough.
            char text[16];
            std::strftime(text, sizeof text, "%m/%d/%Y", &local);
            libraryDate = text;
        }
        // Compares the C library with the literal first, so a machine that reads the zone text
        // differently can be told apart from a wrong payload.
        EXPECT_EQ(libraryDate, c.date) << c.zone;
        for (const char* row : { "standard", "dovr", "project", "amazonReturns" })
            EXPECT_EQ(cell(payload, row, "Date"), c.date) << c.zone << ' ' << row;
    }
}

// Each row changes a fresh snapshot and checks only the values that change should affect. The rest
// of the sample stays valid, so the build is not refused.
TEST(MacUploadPayloadBuilder, ValuesAreReadByLabelWithNotReportedAsNothing)
{
    struct Row {
        const char* name;
        std::function<void(InventorySnapshot&)> change;
        std::function<void(const json&)> check;
    };
    const Row rows[] = {
        { "Apple silicon not reported falls back to Processor",
            [](InventorySnapshot& s) {
                setValue(s, "processor", "Apple silicon", "Not reported");
                setValue(s, "processor", "Processor", " Intel Core i7 ");
            },
            [](const json& p) {
                // The architecture stays arm64 beside an Intel name, because it is read separately
                // and not worked out from the processor text.
                EXPECT_EQ(
                    p["processor"], json::array({ { { "name", "Intel Core i7" }, { "architecture", "arm64" } } }));
            } },
        { "labels are matched in any case, first match wins",
            [](InventorySnapshot& s) {
                setValues(s, "memory", { { "INSTALLED", " 16 GB " }, { "Installed", "32 GB" } });
            },
            [](const json& p) {
                // Outer blanks are trimmed in the structured value, which keeps the inner one: "
                // 16 GB " becomes "16 GB". The sheet cell also drops the inner blank and holds
                // "16GB".
                EXPECT_EQ(p["memory"]["total"], "16 GB");
                EXPECT_EQ(cell(p, "dovr", "RAM"), "16GB");
            } },
        { "no overall health: maximum capacity",
            [](InventorySnapshot& s) {
                setValues(s, "battery", { { "Maximum capacity", " 92 % " }, { "Current charge", "80%" } });
            },
            [](const json& p) {
                // The percent sign and the blanks are removed from the health value, while the
                // current charge keeps its sign in the summary.
                EXPECT_EQ(p["battery"]["overallHealth"], "92");
                EXPECT_EQ(p["battery"]["summary"], "Health 92 | Current 80%");
                EXPECT_EQ(p["battery"]["detected"], true);
            } },
        { "neither health value",
            [](InventorySnapshot& s) {
                setValues(s, "battery", { { "Overall health", "Not reported" }, { "Current charge", "80%" } });
            },
            [](const json& p) {
                EXPECT_EQ(p["battery"]["overallHealth"], "");
                // The two blanks are expected: the labels of the summary stay in place around an
                // empty health value.
                EXPECT_EQ(p["battery"]["summary"], "Health  | Current 80%");
                EXPECT_EQ(cell(p, "project", "Battery Health"), "");
            } },
        { "a Mac without a battery", [](InventorySnapshot& s) { setValues(s, "battery", {}); },
            [](const json& p) {
                EXPECT_EQ(p["battery"],
                    (json { { "detected", false }, { "overallHealth", "" }, { "currentCharge", "" },
                        { "summary", "Health  | Current " } }));
            } },
        { "no readable macOS version", [](InventorySnapshot& s) { setValue(s, "macos", "Version", "Not reported"); },
            [](const json& p) {
                // Without a version the cell is left empty and does not fall back to a bare
                // "macOS". The remarks and the Amazon model each use their own wording for the
                // missing system.
                EXPECT_EQ(cell(p, "standard", "Operating System"), "");
                EXPECT_EQ(cell(p, "project", "Hardware Remarks"), "Installed OS unverified | arm64");
                EXPECT_EQ(cell(p, "amazonReturns", "Model"), "APPLE MacBook Air|Apple M2|8GB 256GB|OS NOT DETECTED");
                // The state turns to unknown and the names are blanked, but the build number and
                // architecture that were read are still sent.
                EXPECT_EQ(p["installedMacOS"],
                    (json { { "state", "unknown" }, { "productName", "" }, { "versionName", "" }, { "version", "" },
                        { "build", "23F79" }, { "architecture", "arm64" } }));
            } },
        { "version name macOS is left out of the text but sent",
            [](InventorySnapshot& s) { setValue(s, "macos", "Version Name", "macOS"); },
            [](const json& p) {
                // Without this rule the text would repeat itself as "macOS macOS 14.5".
                EXPECT_EQ(p["operator"]["input"]["pc"]["operatingSystem"], "macOS 14.5");
                EXPECT_EQ(p["installedMacOS"]["versionName"], "macOS");
                EXPECT_EQ(p["installedMacOS"]["productName"], "macOS");
            } },
        { "architecture from the snapshot when macos has none",
            [](InventorySnapshot& s) {
                // An empty value counts as missing, so the snapshot's own architecture is used,
                // both for the processor entry and in the remarks.
                setValue(s, "macos", "Architecture", "");
                s.architecture = QStringLiteral("x86_64");
            },
            [](const json& p) {
                EXPECT_EQ(p["processor"][0]["architecture"], "x86_64");
                EXPECT_EQ(cell(p, "standard", "Hardware Remarks"),
                    "Architecture: x86_64; SIP: Enabled; Gatekeeper: Enabled; FileVault: On");
            } },
        { "security values missing leave their labels",
            [](InventorySnapshot& s) {
                setValues(s, "security", { { "FileVault", "Off" } });
            },
            [](const json& p) {
                EXPECT_EQ(cell(p, "standard", "Hardware Remarks"),
                    "Architecture: arm64; SIP: ; Gatekeeper: ; FileVault: Off");
                EXPECT_EQ(p["security"], (json { { "sip", "" }, { "gatekeeper", "" }, { "fileVault", "Off" } }));
            } },
        { "a desktop, and sections missing altogether",
            [](InventorySnapshot& s) {
                // The chassis is taken from this model text. The names in the rows come from the
                // identity section, which is why the Amazon model below still says MacBook Air.
                s.model = QStringLiteral("Mac mini Macmini9,1");
                // Identity has to stay, because a snapshot without a serial is refused before any
                // payload is made.
                s.sections.erase(std::remove_if(s.sections.begin(), s.sections.end(),
                                     [](const InventorySection& x) { return x.key != QLatin1String("identity"); }),
                    s.sections.end());
            },
            [](const json& p) {
                EXPECT_EQ(p["computer"]["chassis"], "Desktop");
                EXPECT_EQ(cell(p, "standard", "Type"), "Desktop");
                EXPECT_EQ(p["drives"], json::array());
                EXPECT_EQ(p["graphics"], json::array());
                EXPECT_EQ(p["battery"]["detected"], false);
                EXPECT_EQ(p["firmware"], (json { { "systemFirmwareVersion", "" }, { "activationLock", "" } }));
                // The Amazon model keeps its separators around empty parts: no processor, then
                // memory and storage joined by a single blank. The description instead leaves
                // empty parts out.
                EXPECT_EQ(cell(p, "amazonReturns", "Model"), "APPLE MacBook Air|| |OS NOT DETECTED");
                EXPECT_EQ(cell(p, "amazonReturns", "Description"), "Apple / MacBook Air");
            } },
        { "laptop found in any case", [](InventorySnapshot& s) { s.model = QStringLiteral("macbook pro"); },
            [](const json& p) { EXPECT_EQ(p["computer"]["chassis"], "Laptop"); } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        InventorySnapshot snapshot = macBookAirSnapshot();
        row.change(snapshot);
        row.check(payloadOf(snapshot));
    }
}

// A drive value is split at "|" into size and model, and only some labels in a section name a
// device. The structured entries keep the inner blank of a size; the summary removes it and joins
// the sizes with " / ".
TEST(MacUploadPayloadBuilder, DrivesAndGraphicsAreSplitFromTheirComposedValues)
{
    struct Row {
        Rows drives;
        const char* summary;
        json driveMaps;
    };
    // "Disk" and a number make a drive, even with two blanks between them; "Disk 1 serial" and
    // "disk 1" do not. " | 256 GB | X" has an empty size, takes "256 GB" as its model and ignores
    // the third part. A missing model becomes "Apple Storage". Empty sizes are left out of the
    // summary, and a line feed before the bar survives in "2TB\n".
    const Row rows[] = {
        { { { "Disk 1", "1 TB | APPLE SSD AP1024Q" }, { "Disk 1 serial", "x" }, { "Disk 2", "512 GB|Samsung 970" } },
            "1TB / 512GB",
            { { { "size", "1 TB" }, { "connection", "Internal" }, { "model", "APPLE SSD AP1024Q" } },
                { { "size", "512 GB" }, { "connection", "Internal" }, { "model", "Samsung 970" } } } },
        { { { "Disk 1", "500.28 GB" } }, "500.28GB",
            { { { "size", "500.28 GB" }, { "connection", "Internal" }, { "model", "Apple Storage" } } } },
        { { { "Disk  1", " | 256 GB | X" }, { "Disk 1 SMART", "Verified" } }, "",
            { { { "size", "" }, { "connection", "Internal" }, { "model", "256 GB" } } } },
        { { { "Disk 1", "" }, { "Disk 2", "\t2 TB\n| Y" } }, "2TB\n",
            { { { "size", "" }, { "connection", "Internal" }, { "model", "Apple Storage" } },
                { { "size", "2 TB\n" }, { "connection", "Internal" }, { "model", "Y" } } } },
        { { { "disk 1", "1 TB | lower-case label" }, { "Disk 1 device", "disk0" } }, "", json::array() },
        { {}, "", json::array() },
    };
    for (const auto& row : rows) {
        InventorySnapshot snapshot = macBookAirSnapshot();
        setValues(snapshot, "drives", row.drives);
        const json payload = payloadOf(snapshot);
        EXPECT_EQ(cell(payload, "standard", "Hard Drive"), row.summary);
        EXPECT_EQ(cell(payload, "standard", "Hard Drive\n(Current)"), row.summary);
        EXPECT_EQ(cell(payload, "project", "Hard Drive"), row.summary);
        EXPECT_EQ(payload["drives"], row.driveMaps) << payload["drives"].dump();
    }

    // With two disks the whole summary goes into one part of the Amazon texts. In the description
    // its " / " looks the same as the separator between parts.
    InventorySnapshot twoDisks = macBookAirSnapshot();
    setValues(twoDisks, "drives", { { "Disk 1", "1 TB | A" }, { "Disk 2", "512 GB | B" } });
    const json payload = payloadOf(twoDisks);
    EXPECT_EQ(cell(payload, "amazonReturns", "Model"), "APPLE MacBook Air|Apple M2|8GB 1TB / 512GB|MACOS SONOMA 14.5");
    EXPECT_EQ(cell(payload, "amazonReturns", "Description"),
        "Apple / MacBook Air / Apple M2 / 8GB / 1TB / 512GB / macOS Sonoma 14.5");

    InventorySnapshot graphics = macBookAirSnapshot();
    // Only "Graphics" and "Graphics 2" name adapters here. Core counts, a label without the blank,
    // lower case and the display entry must be skipped.
    setValues(graphics, "graphics",
        { { "Graphics", "Intel UHD Graphics 630" }, { "Graphics cores", "24" }, { "Graphics 2", "Radeon Pro 5500M" },
            { "Graphics 2 cores", "24" }, { "Graphics2", "no blank" }, { "Display", "LG" },
            { "graphics 3", "lower case" } });
    const json source = "Varnelo Pexa macOS";
    // The role is "integrated" for both adapters, whatever their names say.
    EXPECT_EQ(payloadOf(graphics)["graphics"],
        json::array({ { { "name", "Intel UHD Graphics 630" }, { "role", "integrated" }, { "source", source } },
            { { "name", "Radeon Pro 5500M" }, { "role", "integrated" }, { "source", source } } }));
}

// A failure outranks everything and a review comes next. Checks still ready or running keep
// testing from being complete, and those not applicable are not counted.
TEST(MacUploadPayloadBuilder, VerdictsFollowTheOutcomeCounts)
{
    using S = DiagnosticState;
    struct Row {
        const char* name;
        QList<S> states;
        const char* unit;
        const char* diagnostic;
        const char* completed;
        const char* pcUnitPasses;
    };
    // Pass and review with nothing pending give a blank unit verdict, diagnostic "Review" and
    // completed "Yes". Review with a check still ready turns the last two into "No", while the
    // operator's PC field stays "Review". A list with nothing applicable counts as not completed,
    // the same as an empty list.
    const Row rows[] = {
        { "all passed", { S::pass, S::pass, S::notApplicable }, "Yes", "Yes", "Yes", "Yes" },
        { "one review, complete", { S::pass, S::review }, "", "Review", "Yes", "Review" },
        { "a failure", { S::pass, S::review, S::fail }, "No", "No", "Yes", "No" },
        { "a failure while pending", { S::fail, S::ready }, "No", "No", "No", "No" },
        { "pending, nothing wrong", { S::pass, S::running }, "", "No", "No", "" },
        { "review while pending", { S::review, S::ready }, "", "No", "No", "Review" },
        { "nothing applicable", { S::notApplicable }, "", "No", "No", "" },
        { "no diagnostics", {}, "", "No", "No", "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        InventorySnapshot snapshot = macBookAirSnapshot();
        // The sample's own checks would otherwise be counted along with the row's states.
        snapshot.diagnostics.clear();
        int n = 0;
        for (S state : row.states)
            snapshot.diagnostics.append(item(QStringLiteral("check-%1").arg(++n).toUtf8().constData(), state));
        UploadOperatorInput input = entries();
        // A typed "Yes" makes the Amazon rule visible, since only a failed test may turn it into
        // "No".
        input.unitPasses = QStringLiteral("Yes");
        const json p = payloadOf(snapshot, input);
        EXPECT_EQ(cell(p, "standard", "Unit Passes"), row.unit);
        EXPECT_EQ(cell(p, "dovr", "Unit Passes"), row.unit);
        EXPECT_EQ(cell(p, "project", "Unit Passes"), row.unit);
        EXPECT_EQ(cell(p, "standard", "Diagnostic Check"), row.diagnostic);
        EXPECT_EQ(cell(p, "dovr", "Diagnostic Status"), row.diagnostic);
        EXPECT_EQ(cell(p, "standard", "All Testing Completed"), row.completed);
        EXPECT_EQ(p["operator"]["input"]["pc"]["unitPasses"], row.pcUnitPasses);
        // The technician's own Amazon answer stands unless a test failed.
        const char* amazon = std::string(row.unit) == "No" ? "No" : "Yes";
        EXPECT_EQ(cell(p, "amazonReturns", "Unit Passes"), amazon);
        EXPECT_EQ(p["operator"]["input"]["amazonReturns"]["unitPasses"], amazon);
    }
}

TEST(MacUploadPayloadBuilder, CameraSecurityAndDuplicateFlags)
{
    using S = DiagnosticState;
    // No value means the snapshot has no camera check at all, which is not the same as a check
    // marked not applicable.
    struct CameraRow {
        std::optional<DiagnosticItem> camera;
        const char* webcam;
        const char* physical;
        json cameras;
    };
    const json source = "Varnelo Pexa macOS";
    // Webcam says whether camera names were found, not whether the test passed, so a failed check
    // that lists two cameras still gives "Yes". Physical Webcam is "No" only for a check that is
    // not applicable, and blank when nothing was settled.
    const CameraRow cameraRows[] = {
        { std::nullopt, "No", "", json::array() },
        { item(RowIds::camera, S::notApplicable), "No", "No", json::array() },
        { item(RowIds::camera, S::review), "No", "", json::array() },
        { item(RowIds::camera, S::fail, "", { "FaceTime HD Camera", "Studio Display Camera" }), "Yes", "Yes",
            json::array({ { { "name", "FaceTime HD Camera" }, { "source", source } },
                { { "name", "Studio Display Camera" }, { "source", source } } }) },
    };
    for (const auto& row : cameraRows) {
        InventorySnapshot snapshot = macBookAirSnapshot();
        // Relies on the camera check being the last diagnostic of the sample.
        snapshot.diagnostics.removeLast();
        if (row.camera)
            snapshot.diagnostics.append(*row.camera);
        const json p = payloadOf(snapshot);
        EXPECT_EQ(cell(p, "dovr", "Webcam"), row.webcam);
        EXPECT_EQ(cell(p, "dovr", "Physical Webcam"), row.physical);
        EXPECT_EQ(cell(p, "standard", "Physical Webcam"), row.physical);
        EXPECT_EQ(p["operator"]["input"]["pc"]["physicalWebcam"], row.physical);
        EXPECT_EQ(p["cameras"], row.cameras);
    }

    InventorySnapshot review = macBookAirSnapshot();
    // Index 1 is the platform security check in the sample's order. Once it is removed below, the
    // cell must be empty and not show some other check's result.
    review.diagnostics[1].state = S::review;
    EXPECT_EQ(cell(payloadOf(review), "dovr", "Platform Security"), "Review");
    review.diagnostics.removeAt(1);
    EXPECT_EQ(cell(payloadOf(review), "dovr", "Platform Security"), "");

    struct DuplicateRow {
        const char* action;
        bool allow;
    };
    // Only the exact texts "append" and "overwrite" allow a duplicate. Other letter case, a
    // leading blank or an empty text means no, yet the text itself is still sent on unchanged.
    for (const auto& row :
        { DuplicateRow { "append", true }, DuplicateRow { "overwrite", true }, DuplicateRow { "skip", false },
            DuplicateRow { "Append", false }, DuplicateRow { " append", false }, DuplicateRow { "", false } }) {
        UploadOperatorInput input = entries();
        input.duplicateAction = QString::fromUtf8(row.action);
        const json p = payloadOf(macBookAirSnapshot(), input);
        EXPECT_EQ(p["routing"]["allowDuplicate"], row.allow) << row.action;
        EXPECT_EQ(p["operator"]["allowDuplicate"], row.allow) << row.action;
        EXPECT_EQ(p["routing"]["duplicateAction"], row.action);
    }
}

// The PC comment is trimmed and followed by a generated list of checks, while the Amazon comment
// goes out exactly as typed.
TEST(MacUploadPayloadBuilder, CommentsAndDescriptions)
{
    using S = DiagnosticState;
    InventorySnapshot snapshot = macBookAirSnapshot();
    // Two known checks replace the sample's, so the generated list can be written out in full. One
    // is not applicable, to show the "N/A" wording.
    snapshot.diagnostics = { DiagnosticItem(RowIds::keyboard, "Keyboard", S::pass, "", "keyboard"),
        DiagnosticItem(RowIds::usb, "USB Detection", S::notApplicable, "", "cable.connector") };
    const std::string checks = "Varnelo Pexa macOS upload. Checks: Keyboard: Pass, USB Detection: N/A";

    UploadOperatorInput input = entries();
    input.comments = QStringLiteral("  Lid dented \n");
    input.description = QStringLiteral("   ");
    json p = payloadOf(snapshot, input);
    EXPECT_EQ(cell(p, "standard", "General Tech Comments"), "Lid dented " + checks);
    EXPECT_EQ(p["operator"]["input"]["pc"]["generalTechComments"], "Lid dented " + checks);
    EXPECT_EQ(cell(p, "amazonReturns", "Comments"), "  Lid dented \n");
    EXPECT_EQ(p["operator"]["input"]["amazonReturns"]["comments"], "  Lid dented \n");
    // A description of blanks only is replaced by the composed one.
    EXPECT_EQ(
        cell(p, "amazonReturns", "Description"), "Apple / MacBook Air / Apple M2 / 8GB / 256GB / macOS Sonoma 14.5");
    // Only the sheet cell gets the composed description; the operator's input keeps the blanks
    // that were typed.
    EXPECT_EQ(p["operator"]["input"]["amazonReturns"]["description"], "   ");

    // A comment of white space alone counts as none, so the generated text must start without a
    // leading blank.
    input.comments = QStringLiteral(" \n ");
    p = payloadOf(snapshot, input);
    EXPECT_EQ(cell(p, "standard", "General Tech Comments"), checks);
}

// Counts the columns and checks that every value is a string. A new or dropped column has to be
// matched by a new count here.
TEST(MacUploadPayloadBuilder, RowsHoldExactlyTheirColumnsAsStrings)
{
    // Copies the rows out, because the payload itself is a temporary that is gone after this
    // statement.
    const json rows = payloadOf(macBookAirSnapshot())["clientPreparedRows"];
    ASSERT_EQ(rows.size(), 4u);
    const std::pair<const char*, size_t> sizes[]
        = { { "standard", 34 }, { "dovr", 23 }, { "project", 15 }, { "amazonReturns", 17 } };
    for (const auto& [name, size] : sizes) {
        EXPECT_EQ(rows[name].size(), size) << name;
        for (const auto& [title, value] : rows[name].items())
            EXPECT_TRUE(value.is_string()) << name << " " << title;
    }
    // Four titles hold a single line feed, and nothing else stands in for it.
    for (const char* title : { "RAM\n(Previous)", "RAM\n(Current)", "Hard Drive\n(Previous)", "Hard Drive\n(Current)" })
        EXPECT_TRUE(rows["standard"].contains(title)) << title;
    // Likely slips for the line feed: a blank, a carriage return with or without it, and a
    // backslash followed by n. Any of these would be a different column title.
    for (const char* wrong : { "RAM (Current)", "RAM\r\n(Current)", "RAM\\n(Current)", "RAM\r(Current)" })
        EXPECT_FALSE(rows["standard"].contains(wrong)) << wrong;
    // These columns have no value for this Mac but must still be present as empty strings. The
    // json is const, so [] cannot add a missing title and needs it to exist.
    for (const char* empty : { "RAM\n(Previous)", "Hard Drive\n(Previous)", "Absolute Status", "Secure Boot Re-Enabled",
             "Secure Boot", "Windows Version", "Storage Wiped", "Virus Check", "Device Manager Check", "DATE ARRAY" })
        EXPECT_EQ(rows["standard"][empty], "") << empty;
}
