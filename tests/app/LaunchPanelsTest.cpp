/*
 * Launches the whole application against recorded Macs and compares what its window shows with
 * values known in advance. A helper object starts the app on a recording and reads labels, rows
 * and the barcode back from it. Results arrive from background work through the event loop, so the
 * tests wait for the applicability answers before they read the decided rows, and for the rest of
 * the launch before they compare header and grid. The last two tests reset the app after a verdict
 * and destroy it while work may still be under way.
 */
#include "app/BarcodeView.h"
#include "app/Code128Barcode.h"
#include "app/TestsTableModel.h"
#include "app/TestsTableView.h"
#include "app/TextLabel.h"
#include "app/VarneloRecoveryApp.h"
#include "records/RowIds.h"

#include "AppTestSupport.h"
#include "Patience.h"
#include "StandInMac.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace VarneloRecovery;
using Testing::StandInMac;

namespace {

// Object names of the grid's value labels. The order matters: grid() returns the texts in this
// order, and the expected lists in the tests are written to match it, position by position.
const QStringList gridFields = { "infoModelLabel", "infoModelNumberLabel", "infoProcessorLabel", "infoMemoryLabel",
    "infoMemoryPartLabel", "infoStorageLabel", "infoStorageSerialLabel", "infoGraphicsLabel", "infoFirmwareLabel",
    "infoBatteryOverallLabel", "infoBatteryMaxLabel", "infoBatteryCyclesLabel", "infoMacOSLabel", "infoOSBuildLabel",
    "infoOSSourceLabel" };

// The program launched against one recorded Mac, its installed system read from the
// recording's own root folder.
class Launch {
public:
    explicit Launch(const char* model)
        : mac(QLatin1String(model))
    {
        app = std::make_unique<VarneloRecoveryApp>();
        app->setSystemRoot(mac.fixtureDir() + QStringLiteral("/root"));
        app->applicationDidFinishLaunching();
    }

    TextLabel* label(const QString& name) const { return app->window()->findChild<TextLabel*>(name); }
    QString text(const QString& name) const
    {
        // A label that can't be found gives a text naming it, so the comparison fails with a
        // readable message instead of a null dereference.
        const TextLabel* found = label(name);
        return found ? found->text() : QStringLiteral("<missing %1>").arg(name);
    }
    const BarcodeView* barcode() const
    {
        return app->window()->findChild<BarcodeView*>(QStringLiteral("serialBarcodeView"));
    }
    // The applicability rows, the header and the grid are filled by work of the pool, and the
    // snapshot starts the automatic run, whose commands go on after it: wait for all of it.
    bool settle()
    {
        // qWaitFor runs the event loop, without which no background result would be delivered, and
        // returns false when the time is up. The header is recognised as filled by its title no
        // longer being the placeholder.
        return QTest::qWaitFor(
            [&] {
                return Testing::automaticRunEnded(*app) && !app->isCheckingApplicability()
                    && text(QStringLiteral("headerTitle")) != QStringLiteral("Detecting Mac\u2026");
            },
            Testing::patienceMs);
    }
    bool answered()
    {
        // Waits for the applicability probes alone. The header, the grid and the automatic run may
        // still be unfinished when this returns true, so callers that read those need settle().
        return QTest::qWaitFor([&] { return !app->isCheckingApplicability(); }, Testing::patienceMs);
    }
    QStringList grid() const
    {
        QStringList values;
        for (const QString& name : gridFields)
            values << text(name);
        return values;
    }
    std::pair<TestStatus, QString> row(const char* id) const
    {
        // The pair holds copies, so a value taken here does not change when the app updates the
        // record later.
        const TestRecord& record = Testing::rowWithId(*app, id);
        return { record.status, record.detail };
    }

    StandInMac mac; // outlives the app, whose pool may still run its commands
    std::unique_ptr<VarneloRecoveryApp> app;
};

} // namespace

TEST(LaunchPanels, MacBookProFillsTheHeaderGridAndInteractiveRows)
{
    Launch launch("macbook-pro-m1pro");
    // Nothing of the launch has waited for a command: the header and the grid wait for
    // their background work, and the rows that applicability decides say they are
    // being checked until its probes answer. All of it reaches them through the event loop.
    EXPECT_FALSE(launch.app->hardwareSnapshot().has_value());
    // No event has been processed since the launch, so the placeholders are certain to be seen
    // here, however fast the background work is.
    EXPECT_EQ(launch.text("headerTitle"), QStringLiteral("Detecting Mac\u2026"));
    EXPECT_EQ(launch.text("serialBarcodeLabel"), QStringLiteral("Serial"));
    EXPECT_TRUE(launch.barcode()->image().isNull());
    for (const QString& field : gridFields)
        EXPECT_EQ(launch.text(field), QStringLiteral("Reading\u2026")) << field.toStdString();
    EXPECT_TRUE(launch.app->isCheckingApplicability());
    for (const char* checked : { RowIds::keyboard, RowIds::sound, RowIds::camera, RowIds::microphone })
        EXPECT_EQ(launch.row(checked),
            std::pair(TestStatus::pending, QStringLiteral("Checking whether this Mac has the hardware\u2026")))
            << checked;

    ASSERT_TRUE(launch.answered());
    EXPECT_EQ(launch.row(RowIds::keyboard),
        std::pair(TestStatus::pending, QStringLiteral("Built-in keyboard expected. Ready for functional testing.")));
    EXPECT_EQ(launch.row(RowIds::sound),
        std::pair(
            TestStatus::pending, QStringLiteral("Audio output detected. Ready for left/right and sweep testing.")));
    EXPECT_EQ(launch.row(RowIds::camera),
        std::pair(TestStatus::pending, QStringLiteral("Camera hardware detected. Ready for visual confirmation.")));
    EXPECT_EQ(launch.row(RowIds::microphone),
        std::pair(TestStatus::pending, QStringLiteral("Microphone input detected. Ready for recording and playback.")));
    // The applicability probes don't decide these rows, so they stay pending with an empty detail,
    // both while the others are checked and afterwards.
    for (const char* untouched : { RowIds::pointer, RowIds::display, RowIds::usb })
        EXPECT_EQ(launch.row(untouched), std::pair(TestStatus::pending, QString())) << untouched;

    ASSERT_TRUE(launch.settle());
    EXPECT_EQ(launch.text("headerTitle"), QStringLiteral("MacBook Pro"));
    EXPECT_EQ(launch.text("headerDetail"),
        QStringLiteral("MacBookPro18,3  \u2022  S/N K9WQ7H2XJ4  \u2022  arm64  \u2022  macOS"));
    EXPECT_EQ(launch.text("serialBarcodeLabel"), QStringLiteral("K9WQ7H2XJ4"));
    // Two null images compare equal, so the comparison below would also pass if neither side had a
    // barcode. This check rules that out.
    ASSERT_FALSE(launch.barcode()->image().isNull());
    EXPECT_EQ(launch.barcode()->image(), Code128Barcode::code128Image(QStringLiteral("K9WQ7H2XJ4")));

    // One value for each name in gridFields, in the same order. The processor and the graphics
    // field share the text "Apple M1 Pro", and the overall and maximum battery fields share "91%".
    const QStringList expected = { "MacBook Pro", "MKGR3LL/A", "Apple M1 Pro", "16 GB",
        "Unified / soldered or not exposed", "500.28 GB \u2022 APPLE SSD AP0512R", "0ba0176e81a23c10", "Apple M1 Pro",
        "10151.121.1", "91%", "91%", "142 / 1000", "macOS Sonoma 14.5", "23F79", "Booted installed macOS" };
    EXPECT_EQ(launch.grid(), expected);
}

TEST(LaunchPanels, IntelMacMiniIsADesktopWithoutCameraOrMicrophone)
{
    Launch launch("macmini-intel");
    ASSERT_TRUE(launch.answered());
    EXPECT_EQ(launch.row(RowIds::keyboard),
        std::pair(
            TestStatus::na, QStringLiteral("No built-in keyboard required on a desktop Mac. N/A; not a failure.")));
    EXPECT_EQ(launch.row(RowIds::sound),
        std::pair(
            TestStatus::pending, QStringLiteral("Audio output detected. Ready for left/right and sweep testing.")));
    EXPECT_EQ(launch.row(RowIds::camera),
        std::pair(TestStatus::na,
            QStringLiteral("Camera not detected. Not installed / not applicable for this model. "
                           "N/A is excluded from failure, review, and completion requirements.")));
    EXPECT_EQ(launch.row(RowIds::microphone),
        std::pair(TestStatus::na,
            QStringLiteral("Microphone not detected. Not installed / not applicable for this "
                           "model. N/A is excluded from failure, review, and completion "
                           "requirements.")));
    // The count is made up of the keyboard, camera and microphone rows checked above. The sound
    // row is pending and does not add to it.
    EXPECT_EQ(launch.text("resultLabel"), QStringLiteral("TESTING INCOMPLETE  (3 N/A)"));

    ASSERT_TRUE(launch.settle());
    EXPECT_EQ(launch.text("headerTitle"), QStringLiteral("Mac mini"));
    EXPECT_EQ(launch.text("headerDetail"),
        QStringLiteral("Macmini8,1  \u2022  S/N C07XK0TESTJY  \u2022  x86_64  \u2022  macOS"));
    EXPECT_EQ(launch.text("serialBarcodeLabel"), QStringLiteral("C07XK0TESTJY"));
    EXPECT_EQ(launch.barcode()->image(), Code128Barcode::code128Image(QStringLiteral("C07XK0TESTJY")));
    EXPECT_FALSE(launch.barcode()->image().isNull());
    // Filled after the header was laid out, the texts still get whole lines: the
    // underscore of "x86_64" hangs below the baseline.
    for (const char* name : { "headerTitle", "headerDetail", "serialBarcodeLabel" }) {
        const TextLabel* text = launch.label(QLatin1String(name));
        const QFontMetrics metrics = text->fontMetrics();
        const QRect area = text->contentsRect();
        // The baseline for text centred vertically in the contents area. With an area 20 high from
        // top 0, a font height of 16 and an ascent of 12, it lies at 0 + 2 + 12 = 14.
        const int baseline = area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
        // boundingRect measures from the baseline, with negative values above it and positive ones
        // below. Moved down by 14, ink from -11 to 3 covers 3 to 17, which fits an area whose last
        // row is 19.
        const QRect ink = metrics.boundingRect(text->text()).translated(0, baseline);
        EXPECT_GE(ink.top(), area.top()) << name;
        EXPECT_LE(ink.bottom(), area.bottom()) << name;
        // Fitting in height is not enough: the text drawn must also be the full text, not a
        // shortened one.
        EXPECT_EQ(text->displayedText(), text->text()) << name;
    }

    // Intel modules report their part numbers hex-encoded; the grid shows them as they come.
    const QStringList expected = { "Mac mini", "A1993", "Intel(R) Core(TM) i7-8700B CPU @ 3.20GHz", "32 GB",
        "0x3136415446314736344853322D3247364532", "500.28 GB \u2022 APPLE SSD AP0512M", "C0700000000000000",
        "Intel UHD Graphics 630", "2069.40.2.0.0 (iBridge: 22.16.10353.0.0,0)", "N/A \u2022 desktop Mac",
        "N/A \u2022 desktop Mac", "N/A \u2022 desktop Mac", "macOS Sonoma 14.6.1", "23G93", "Booted installed macOS" };
    EXPECT_EQ(launch.grid(), expected);
}

TEST(LaunchPanels, BrokenToolsGiveFallbacksAndNoBarcodeForASerialOutsideAscii)
{
    Launch launch("broken-tools");
    ASSERT_TRUE(launch.answered());
    // The model identifier is still readable in this recording and names a Mac mini, so the
    // keyboard counts as not applicable even though other tools fail.
    EXPECT_EQ(launch.row(RowIds::keyboard).first, TestStatus::na);
    // Missing audio output leads to a review and not to N/A, because this Mac is expected to have
    // it; the camera below, which a desktop can lack, becomes N/A.
    EXPECT_EQ(launch.row(RowIds::sound),
        std::pair(TestStatus::review,
            QStringLiteral("Audio output is normally expected for this Mac, but was not "
                           "reported by macOS. Check hardware and Recovery permissions. "
                           "This is NOT an automatic failure.")));
    EXPECT_EQ(launch.row(RowIds::camera).first, TestStatus::na);
    EXPECT_EQ(launch.row(RowIds::microphone).first, TestStatus::pending);

    ASSERT_TRUE(launch.settle());
    EXPECT_EQ(launch.text("headerTitle"), QStringLiteral("Macmini8,1"));
    EXPECT_EQ(launch.text("serialBarcodeLabel"), QStringLiteral("C07\u0416K0TESTJY"));
    // Only the part up to the serial is compared. What follows begins with the architecture, which
    // in this recording is the error message of uname.
    EXPECT_TRUE(
        launch.text("headerDetail").startsWith(QStringLiteral("Macmini8,1  \u2022  S/N C07\u0416K0TESTJY  \u2022  ")));
    // The label above shows the serial as it is, but code128Image returns a null image for a
    // character outside ASCII, so the view stays empty.
    EXPECT_TRUE(launch.barcode()->image().isNull());

    // The grid falls back differently from the header: without a model name its first field reads
    // "Mac", while the header title takes the identifier "Macmini8,1". The battery fields still
    // say N/A instead of "Not reported", since the Mac is known to be a desktop.
    const QStringList expected = { "Mac", "Not reported", "Not reported", "Not reported",
        "Unified / soldered or not exposed", "Storage not reported", "Not reported", "Not reported", "Not reported",
        "N/A \u2022 desktop Mac", "N/A \u2022 desktop Mac", "N/A \u2022 desktop Mac", "Not detected", "Not reported",
        "No readable installed macOS version" };
    EXPECT_EQ(launch.grid(), expected);
}

TEST(LaunchPanels, ResetProbesAgainButTakesTheModelFromTheSnapshot)
{
    Launch launch("macbook-pro-m1pro");
    // The launch has to be finished before the log is cleared further down. Otherwise commands of
    // its automatic run could still be logged and be taken for those of the reset.
    ASSERT_TRUE(launch.settle());
    const int keyboard = Testing::rowIndex(*launch.app, RowIds::keyboard);
    // A missing row gives -1, which must not reach setTest as an index.
    ASSERT_GE(keyboard, 0);
    // A verdict unlike anything the probes write, so that the checks below can tell that the reset
    // replaced it.
    launch.app->setTest(keyboard, TestStatus::pass, QStringLiteral("All keys registered."));
    launch.mac.clearCalls();

    // click() runs the button's handler before it returns, so the row shows the checking text at
    // once, before any probe result can be delivered.
    launch.app->window()->findChild<QPushButton*>(QStringLiteral("resetButton"))->click();
    EXPECT_EQ(launch.row(RowIds::keyboard),
        std::pair(TestStatus::pending, QStringLiteral("Checking whether this Mac has the hardware\u2026")));
    ASSERT_TRUE(launch.answered());

    EXPECT_EQ(launch.row(RowIds::keyboard),
        std::pair(TestStatus::pending, QStringLiteral("Built-in keyboard expected. Ready for functional testing.")));
    EXPECT_EQ(launch.row(RowIds::camera).first, TestStatus::pending);
    QStringList probes = launch.mac.calls();
    // Commands other than these three are left out of the comparison. The hardware query is kept
    // in the list although it is not expected: if the reset read the model again, the extra entry
    // would make the comparison below fail.
    probes.removeIf([](const QString& call) {
        return call != QLatin1String("system_profiler SPAudioDataType")
            && call != QLatin1String("system_profiler SPCameraDataType")
            && call != QLatin1String("system_profiler SPHardwareDataType");
    });
    EXPECT_EQ(probes, (QStringList { "system_profiler SPAudioDataType", "system_profiler SPCameraDataType" }));
    // The panels are filled once and stay as they are.
    EXPECT_EQ(launch.text("infoModelLabel"), QStringLiteral("MacBook Pro"));
    EXPECT_EQ(launch.text("headerTitle"), QStringLiteral("MacBook Pro"));
}

TEST(LaunchPanels, ResultsArrivingAfterTheAppIsGoneAreDropped)
{
    // Declared outside the inner block so that it outlives the app, whose background work may
    // still run its commands while the app is being destroyed.
    StandInMac mac(QStringLiteral("macbook-pro-m1pro"));
    {
        VarneloRecoveryApp app;
        app.setSystemRoot(mac.fixtureDir() + QStringLiteral("/root"));
        app.applicationDidFinishLaunching();
        // Gone with its probes and scan under way or finished but not yet delivered.
    }
    // Delivers whatever the background work has queued, now that its receiver is gone. A result
    // that still reached the destroyed app would do its damage here, so the test consists of
    // getting past these two calls; there is no value to compare.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    SUCCEED();
}
