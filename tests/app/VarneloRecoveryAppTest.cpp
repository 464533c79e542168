/*
 * Drives the whole main window against a recorded Mac and a loopback gateway, then reads the
 * outcome back from the widgets a technician sees. The AppShell fixture launches the app before
 * each of its tests, so a test body begins while the launch's background work is still open and
 * must wait for it before checking anything it decides. Changes go in through the app's own
 * methods or button clicks and come out through the table model, the named labels and the result
 * tooltip. A few tests need no running app and check the row list, the text fitting and the label
 * factory directly.
 */
#include "app/VarneloRecoveryApp.h"
#include "AppTestSupport.h"
#include "app/BarcodeView.h"
#include "app/HeaderBar.h"
#include "app/RoundedPanel.h"
#include "app/Spinner.h"
#include "app/TestsTableModel.h"
#include "app/TestsTableView.h"
#include "app/TextLabel.h"
#include "app/core/AutomaticChecks.h"
#include "records/RowIds.h"

#include "Patience.h"
#include "StandInMac.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace VarneloRecovery;

namespace {

// The result's tooltip is the counts followed by this text. It starts with the line break, so the
// tests append it to the counts as it is.
const QString notApplicableNote = QStringLiteral("\nNot applicable/missing optional hardware is excluded, not failed.");
// The rows that the launch's applicability step marks ready on the recorded MacBook Pro.
const QStringList readyAtLaunch = { QLatin1String(RowIds::keyboard), QLatin1String(RowIds::sound),
    QLatin1String(RowIds::microphone), QLatin1String(RowIds::camera) };

// Each test gets its own Mac, gateway and app, already launched. Lookups go by object name or row
// id rather than by position, so a check added to the table does not shift what a test looks at.
class AppShell : public ::testing::Test {
protected:
    // The system root must be set before the launch, because the launch steps already probe it.
    // The window is fetched only afterwards, and a fatal failure here keeps the test body from
    // running with null pointers.
    void SetUp() override
    {
        app.setSystemRoot(mac.fixtureDir() + QStringLiteral("/root"));
        app.applicationDidFinishLaunching();
        window = app.window();
        ASSERT_NE(window, nullptr);
        table = window->findChild<TestsTableView*>(QStringLiteral("tableView"));
        ASSERT_NE(table, nullptr);
        result = label("resultLabel");
    }
    // Turns the event loop until the applicability step has reported, and gives false if
    // patienceMs passes first. The result has to be asserted, since the four rows it decides hold
    // their interim text until then.
    [[nodiscard]] bool waitForApplicability()
    {
        return QTest::qWaitFor([this] { return !app.isCheckingApplicability(); }, Testing::patienceMs);
    }

    // Searches the window's whole widget tree. A missing widget is recorded as a failure with its
    // name, but the test goes on and receives null, so callers that use many names assert the
    // pointer themselves.
    template <typename T = QWidget> T* find(const char* name) const
    {
        T* found = window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    TextLabel* label(const char* name) const { return find<TextLabel>(name); }
    // Reads the text the model shows, which can differ from the record: an empty detail comes out
    // as "Waiting to test."
    QString cell(int row, int column) const { return table->model()->index(row, column).data().toString(); }
    int rowOf(const QString& id) const { return Testing::rowIndex(app, id); }
    int rowCount() const { return int(app.tests().size()); }
    // Null when the action cell holds no widget or no button, which is how the tests tell an
    // automatic row from an interactive one.
    QPushButton* rowButton(int row) const
    {
        QWidget* holder = table->indexWidget(table->model()->index(row, TestsTableModel::action));
        return holder ? holder->findChild<QPushButton*>(QStringLiteral("runTestButton")) : nullptr;
    }
    // Resolved for the theme in force at the time of the call, so it has to be asked again after a
    // switch.
    QColor colorOf(Theme::Color color) const
    {
        return Theme::color(color, app.isDark() ? Theme::Appearance::dark : Theme::Appearance::light);
    }
    // Goes through setTest row by row, so the overall result is brought along and every detail is
    // emptied. Call it before setting single rows, as it overwrites them.
    void setAll(TestStatus status)
    {
        for (int row = 0; row < rowCount(); ++row)
            app.setTest(row, status, QString());
    }

    // The launch steps probe a recorded MacBook Pro; it outlives the app's pool.
    Testing::StandInMac mac { QStringLiteral("macbook-pro-m1pro") };
    Testing::FakeGateway gateway; // answers the launch connection check on loopback
    // Built from the gateway's configuration, so the gateway must be declared first. Members are
    // destroyed in reverse order, which keeps both the gateway and the recorded Mac alive until
    // the app is gone.
    VarneloRecoveryApp app { Testing::gatewayConfigFor(gateway) };
    // These three point into the app's window and own nothing; they are set in SetUp once the app
    // has launched.
    QWidget* window = nullptr;
    TestsTableView* table = nullptr;
    TextLabel* result = nullptr;
};

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted. The
// weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored, so a translucent
// colour has to be blended with its background first.
double luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Blends a translucent colour onto one that is taken as opaque, and returns an opaque colour.
// Black at alpha 0.5 over white gives 0.5 in each channel; at alpha 1 the bottom colour drops out.
QColor over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
        float(top.greenF() * a + bottom.greenF() * (1 - a)), float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Contrast ratio from 1 for equal colours to 21 for black on white, which is 1.05 / 0.05. The text
// may be translucent and is blended first; the background must already be opaque. Taking the
// larger value on top makes the ratio the same for light on dark and dark on light.
double contrast(const QColor& text, const QColor& background)
{
    const double a = luminance(over(text, background)) + 0.05;
    const double b = luminance(background) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

// What a label is drawn on: the nearest filled region around it.
QColor backgroundOf(const QWidget* widget, const QWidget* window)
{
    const QColor windowColor = window->palette().color(QPalette::Window);
    // The walk starts at the parent, so the widget itself is not counted as its own background.
    // The first panel or header met on the way up decides, and its fill is blended straight onto
    // the window colour.
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto* panel = qobject_cast<const RoundedPanel*>(w))
            return over(panel->fillColor(), windowColor);
        // The header's fill depends on the theme, which is read from its own palette, so the
        // answer follows a theme switch without asking the app.
        if (qobject_cast<const HeaderBar*>(w))
            return over(Theme::headerFill(Theme::appearanceOf(w->palette())), windowColor);
    }
    return windowColor;
}

} // namespace

// Checks the row list in both directions: against the table of automatic checks, which may grow,
// and against a fixed list of ids and titles, which must all be present in the same relative
// order.
TEST(TestRows, TheAutomaticChecksInTableOrderThenTheInteractiveTestsAllPending)
{
    const QList<TestRecordPtr> rows = VarneloRecoveryApp::makeTestRows();
    const std::span<const AutomaticChecks::Check> checks = AutomaticChecks::table();
    // Strictly more rows than checks, so at least one interactive row follows and the loop below
    // reaches every check.
    ASSERT_GT(rows.size(), qsizetype(checks.size()));
    for (qsizetype at = 0; at < rows.size(); ++at) {
        const TestRecord& row = *rows.at(at);
        SCOPED_TRACE(row.id.toStdString());
        // Only positions below the number of checks may index the span; the rows after that are
        // interactive and have no entry in it.
        if (at < qsizetype(checks.size())) {
            EXPECT_EQ(row.id, QLatin1String(checks[at].id));
            EXPECT_EQ(row.title, QLatin1String(checks[at].title));
        }
        EXPECT_EQ(row.kind, at < qsizetype(checks.size()) ? TestKind::automatic : TestKind::interactive);
        EXPECT_EQ(row.status, TestStatus::pending);
        EXPECT_TRUE(row.detail.isEmpty());
    }

    // The ids and titles that are shown and sent, in this order. A check added to the table
    // may stand anywhere among the automatic ones; every interactive row is one of these.
    const struct {
        const char* id;
        const char* title;
        TestKind kind;
    } known[] = {
        { "cpu", "CPU / SoC Identity", TestKind::automatic },
        { "memory", "Installed Memory", TestKind::automatic },
        { "storage", "Internal Storage / APFS", TestKind::automatic },
        { "storage-health", "Storage Health", TestKind::automatic },
        { "system-health", "System Health", TestKind::automatic },
        { "battery-health", "Battery Health", TestKind::automatic },
        { "activation-lock", "Apple Activation Lock", TestKind::automatic },
        { "mdm-enrollment", "Management Enrollment", TestKind::automatic },
        { "wireless-hardware", "Wi-Fi Hardware", TestKind::automatic },
        { "bluetooth", "Bluetooth Hardware", TestKind::automatic },
        { "network", "Network Connectivity", TestKind::automatic },
        { "fingerprint", "Touch ID Hardware", TestKind::automatic },
        { "mac-security", "Platform Security", TestKind::automatic },
        { "keyboard", "Keyboard", TestKind::interactive },
        { "pointer", "Trackpad / Mouse", TestKind::interactive },
        { "display", "Display / Dead Pixels", TestKind::interactive },
        { "sound", "Speakers", TestKind::interactive },
        { "microphone", "Microphone", TestKind::interactive },
        { "camera", "Camera", TestKind::interactive },
        { "usb", "USB Detection", TestKind::interactive },
    };
    // Starting at -1 lets the first known row stand at position 0. Each later one must stand
    // further down than the one before, but gaps are allowed: a new check between "cpu" at 0 and
    // "memory" moves "memory" to 2, and 2 > 0 still holds.
    qsizetype previous = -1;
    QStringList knownIds;
    for (const auto& [id, title, kind] : known) {
        SCOPED_TRACE(id);
        knownIds << QLatin1String(id);
        // The id is copied into a capture of its own because not every compiler lets a lambda
        // capture a structured binding by name.
        const auto found = std::find_if(
            rows.begin(), rows.end(), [id = id](const TestRecordPtr& row) { return row->id == QLatin1String(id); });
        // Must end the test here, since the lines below dereference the iterator.
        ASSERT_NE(found, rows.end()) << "no row has the id \"" << id << '"';
        EXPECT_EQ((*found)->title, QLatin1String(title));
        EXPECT_EQ((*found)->kind, kind);
        EXPECT_GT(found - rows.begin(), previous);
        previous = found - rows.begin();
    }
    // The reverse direction covers interactive rows only. A new automatic check passes without
    // touching the list above, while a new interactive row fails until it is listed there.
    for (const TestRecordPtr& row : rows) {
        if (row->kind == TestKind::interactive) {
            EXPECT_TRUE(knownIds.contains(row->id)) << row->id.toStdString();
        }
    }
}

// Everything is read straight after the launch, before this test turns the event loop, so the
// texts are the ones shown while the scan and the connection check are still open.
TEST_F(AppShell, WindowStartsLightWithItsInitialTextsAndEnabledStates)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Varnelo for MAC"));
    EXPECT_TRUE(window->isVisible());
    // Closing must leave the window object alive, because the app and this fixture keep pointers
    // to it.
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(window->findChild<QMenuBar*>(), nullptr);
    EXPECT_EQ(window->size(), QSize(1240, 1010));
    EXPECT_FALSE(app.isDark());
    EXPECT_EQ(window->palette().color(QPalette::Window), Theme::windowBackground(Theme::Appearance::light));

    EXPECT_EQ(label("productName")->text(), QStringLiteral("Varnelo for MAC"));
    EXPECT_EQ(label("subtitle")->text(), QStringLiteral("Native Mac diagnostics for Intel + Apple Silicon"));
    EXPECT_EQ(label("badgeText")->text(), QStringLiteral("VN"));
    EXPECT_EQ(label("headerTitle")->text(), QStringLiteral("Detecting Mac\u2026"));
    EXPECT_EQ(label("headerDetail")->text(), QString());
    EXPECT_EQ(label("serialBarcodeLabel")->text(), QStringLiteral("Serial"));
    // The barcode has no image until a serial number has been read.
    EXPECT_TRUE(find<BarcodeView>("serialBarcodeView")->image().isNull());
    EXPECT_EQ(label("orvekStatusLabel")->text(), QStringLiteral("Checking Varnelo backend gateway\u2026"));
    EXPECT_EQ(find<QLineEdit>("orvekUserField")->placeholderText(), QStringLiteral("Kelvane user / identifier"));
    EXPECT_EQ(find<QLineEdit>("orvekCredentialField")->placeholderText(), QStringLiteral("Password"));
    EXPECT_EQ(find<QLineEdit>("orvekCredentialField")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(find<QCheckBox>("orvekUsePinCheckbox")->isChecked());

    const QStringList values = { "infoModelLabel", "infoModelNumberLabel", "infoProcessorLabel", "infoMemoryLabel",
        "infoMemoryPartLabel", "infoStorageLabel", "infoStorageSerialLabel", "infoGraphicsLabel", "infoFirmwareLabel",
        "infoBatteryOverallLabel", "infoBatteryMaxLabel", "infoBatteryCyclesLabel", "infoMacOSLabel",
        "infoOSBuildLabel", "infoOSSourceLabel" };
    for (const QString& name : values) {
        // The temporary byte array lives until the end of this statement, which covers the lookup
        // that uses its characters.
        TextLabel* value = label(name.toLatin1().constData());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->text(), QStringLiteral("Reading\u2026")) << name.toStdString();
        // These values are cut in the middle, so that both their beginning and their end stay
        // readable in a narrow column.
        EXPECT_EQ(value->elideMode(), Qt::ElideMiddle) << name.toStdString();
    }

    // The launch connection check holds the whole sign-in panel; every other control acts.
    for (const char* name : { "orvekSignInButton", "orvekConnectivityButton", "orvekUserField", "orvekCredentialField",
             "orvekUsePinCheckbox" })
        EXPECT_FALSE(find(name)->isEnabled()) << name;
    for (const char* name : { "runAutomaticButton", "runManualButton", "exportButton", "fullInventoryButton",
             "resetButton", "themeButton" })
        EXPECT_TRUE(find<QPushButton>(name)->isEnabled()) << name;
    EXPECT_EQ(find<QPushButton>("runAutomaticButton")->shortcut(), QKeySequence(Qt::Key_R));
    EXPECT_EQ(find<QPushButton>("themeButton")->text(), QStringLiteral("Dark Mode"));
    EXPECT_FALSE(find<Spinner>("progress")->isAnimating());

    EXPECT_EQ(result->text(), QStringLiteral("TESTING INCOMPLETE"));
    EXPECT_EQ(result->resolvedTextColor(), colorOf(Theme::Color::orange));
}

// Compares every cell with its record right after the launch, then waits for the applicability
// answers and checks the four rows they change.
TEST_F(AppShell, TableShowsEveryRowPending)
{
    ASSERT_EQ(table->model()->rowCount(), rowCount());
    ASSERT_EQ(table->model()->columnCount(), 5);
    const QStringList titles = { "Component", "Type", "Status", "Details", "Test" };
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(table->model()->headerData(column, Qt::Horizontal).toString(), titles[column]);
    EXPECT_EQ(table->columnWidth(TestsTableModel::component), 195);
    // A lower bound rather than a fixed width, because this column takes whatever the other
    // columns leave.
    EXPECT_GE(table->columnWidth(TestsTableModel::detail), 470);
    EXPECT_EQ(table->columnWidth(TestsTableModel::action), 118);
    EXPECT_EQ(table->rowHeight(0), 56);

    for (int row = 0; row < rowCount(); ++row) {
        SCOPED_TRACE(row);
        const bool automatic = app.tests()[row]->kind == TestKind::automatic;
        EXPECT_EQ(cell(row, TestsTableModel::component), app.tests()[row]->title);
        EXPECT_EQ(cell(row, TestsTableModel::kind), automatic ? "Automatic" : "Interactive");
        EXPECT_EQ(cell(row, TestsTableModel::status), "Pending");
        // Launched, with no background work reported yet.
        if (readyAtLaunch.contains(app.tests()[row]->id))
            EXPECT_EQ(
                cell(row, TestsTableModel::detail), QStringLiteral("Checking whether this Mac has the hardware\u2026"));
        else
            EXPECT_EQ(cell(row, TestsTableModel::detail), "Waiting to test.");
        // An automatic row shows plain text in its last column and has no button; only interactive
        // rows can be started one by one.
        if (automatic) {
            EXPECT_EQ(cell(row, TestsTableModel::action), "Auto");
            EXPECT_EQ(rowButton(row), nullptr);
        } else {
            QPushButton* button = rowButton(row);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), "Run Test");
            EXPECT_TRUE(button->isEnabled());
        }
    }
    // The record itself stays empty. The waiting text belongs to the model, so code that reads the
    // record must not expect to find it there.
    EXPECT_TRUE(app.tests()[0]->detail.isEmpty());

    ASSERT_TRUE(waitForApplicability());
    for (const QString& id : readyAtLaunch)
        EXPECT_TRUE(cell(rowOf(id), TestsTableModel::detail).contains(QStringLiteral(". Ready for")))
            << id.toStdString();
}

TEST_F(AppShell, SetTestStoresShowsAndIgnoresPositionsOutsideTheRows)
{
    // The first interactive row, after the automatic checks.
    const int keyboard = rowOf(RowIds::keyboard);
    // The automatic checks take positions 0 up to their count less one, so the first interactive
    // row stands exactly at their count.
    ASSERT_EQ(keyboard, int(AutomaticChecks::table().size()));
    // Rows are looked up by id alone: the title "Keyboard" finds nothing, although the row with
    // that title exists.
    EXPECT_EQ(app.indexFor(QStringLiteral("Keyboard")), std::nullopt);
    EXPECT_EQ(app.indexFor(QStringLiteral("no-such-row")), std::nullopt);

    app.setTest(keyboard, TestStatus::running, QStringLiteral("In progress."));
    EXPECT_EQ(app.tests()[keyboard]->status, TestStatus::running);
    EXPECT_EQ(cell(keyboard, TestsTableModel::status), "Running");
    EXPECT_EQ(cell(keyboard, TestsTableModel::detail), "In progress.");
    EXPECT_EQ(rowButton(keyboard)->text(), "Test Again");
    // A running row keeps its button but disables it, so the same test cannot be started a second
    // time from the table.
    EXPECT_FALSE(rowButton(keyboard)->isEnabled());
    EXPECT_EQ(table->model()->index(keyboard, TestsTableModel::status).data(TestsTableModel::ColorRole).toInt(),
        int(Theme::Color::blue));

    // Each of the four ended states lets the test be run again. The empty detail falls back to the
    // waiting text in all of them, since that text depends on the detail and not on the status.
    for (TestStatus status : { TestStatus::pass, TestStatus::review, TestStatus::fail, TestStatus::na }) {
        app.setTest(keyboard, status, QString());
        EXPECT_EQ(rowButton(keyboard)->text(), "Test Again");
        EXPECT_TRUE(rowButton(keyboard)->isEnabled());
        EXPECT_EQ(cell(keyboard, TestsTableModel::detail), "Waiting to test.");
    }

    // The tooltip carries the counts, so finding it unchanged shows that no position outside the
    // rows was counted as a failure.
    const QString tooltip = result->toolTip();
    QSignalSpy resets(table->model(), &QAbstractItemModel::modelReset);
    // The two nearest positions outside the rows: one past the last row and one before the first.
    // Both have to be ignored without a model reset or a stored text.
    app.setTest(rowCount(), TestStatus::fail, QStringLiteral("x"));
    app.setTest(-1, TestStatus::fail, QStringLiteral("x"));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(result->toolTip(), tooltip);
    for (const TestRecordPtr& row : app.tests())
        EXPECT_NE(row->detail, QStringLiteral("x"));
}

// Each case starts from a reset table and states only what differs. A failure wins over a review,
// a running row keeps the result incomplete, and N/A rows are left out of the verdict, so a table
// of nothing but N/A has none to give.
TEST_F(AppShell, OverallResultFollowsTheOutcomePolicy)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString text;
        // The tooltip without its closing note. The pending part appears only when at least one
        // row is pending or running.
        QString counts;
        Theme::Color color;
    };
    const int rows = rowCount();
    const Case cases[] = {
        { "one row changed, rest pending", [&] { app.setTest(0, TestStatus::pass, QString()); }, "TESTING INCOMPLETE",
            QStringLiteral("1 pass  \u2022  0 fail  \u2022  0 review  \u2022  0 N/A  \u2022  %1 pending").arg(rows - 1),
            Theme::Color::orange },
        { "desktop keyboard N/A, rest pending",
            [&] { app.setTest(rowOf(RowIds::keyboard), TestStatus::na, QString()); }, "TESTING INCOMPLETE  (1 N/A)",
            QStringLiteral("0 pass  \u2022  0 fail  \u2022  0 review  \u2022  1 N/A  \u2022  %1 pending").arg(rows - 1),
            Theme::Color::orange },
        { "passes with three N/A",
            [&] {
                // Passes go in first and the three exceptions overwrite them. With twenty rows
                // that leaves 20 - 3 = 17 passes, and the three N/A rows do not stop the unit from
                // passing.
                setAll(TestStatus::pass);
                for (const char* id : { RowIds::fingerprint, RowIds::keyboard, RowIds::usb })
                    app.setTest(rowOf(id), TestStatus::na, QString());
            },
            "UNIT PASSES  (3 N/A)",
            QStringLiteral("%1 pass  \u2022  0 fail  \u2022  0 review  \u2022  3 N/A").arg(rows - 3),
            Theme::Color::green },
        { "a failure outranks review",
            [&] {
                // One review and one failure replace two passes, so twenty rows give 18 pass, 1
                // fail and 1 review; the verdict follows the failure.
                setAll(TestStatus::pass);
                app.setTest(rowOf(RowIds::storage), TestStatus::review, QString());
                app.setTest(rowOf(RowIds::batteryHealth), TestStatus::fail, QString());
            },
            "UNIT FAILS", QStringLiteral("%1 pass  \u2022  1 fail  \u2022  1 review  \u2022  0 N/A").arg(rows - 2),
            Theme::Color::red },
        { "review only",
            [&] {
                setAll(TestStatus::pass);
                app.setTest(rowOf(RowIds::mdmEnrollment), TestStatus::review, QString());
            },
            "REVIEW REQUIRED", QStringLiteral("%1 pass  \u2022  0 fail  \u2022  1 review  \u2022  0 N/A").arg(rows - 1),
            Theme::Color::orange },
        { "a running row counts as pending",
            [&] {
                // The running row is taken out of the passes and counted as pending: with twenty
                // rows, 19 pass and 1 pending.
                setAll(TestStatus::pass);
                app.setTest(rowOf(RowIds::mdmEnrollment), TestStatus::running, QString());
            },
            "TESTING INCOMPLETE",
            QStringLiteral("%1 pass  \u2022  0 fail  \u2022  0 review  \u2022  0 N/A  \u2022  1 pending").arg(rows - 1),
            Theme::Color::orange },
        { "every row N/A", [&] { setAll(TestStatus::na); }, QStringLiteral("NO APPLICABLE TESTS  (%1 N/A)").arg(rows),
            QStringLiteral("0 pass  \u2022  0 fail  \u2022  0 review  \u2022  %1 N/A").arg(rows),
            Theme::Color::secondaryLabel },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left behind, the N/A rows included, so the order of the
        // cases does not matter.
        app.resetTests();
        c.arrange();
        EXPECT_EQ(result->text(), c.text);
        EXPECT_EQ(result->toolTip(), c.counts + notApplicableNote);
        EXPECT_EQ(result->resolvedTextColor(), colorOf(c.color));
    }
}

// Resets from a table in which no row is pending, so each pending row afterwards is the reset's
// doing. The state is checked twice: at once, and again after the applicability step that the
// reset starts anew has answered.
TEST_F(AppShell, ResetReturnsEveryRowToPending)
{
    setAll(TestStatus::pass);
    const int pointer = rowOf(RowIds::pointer);
    app.setTest(pointer, TestStatus::fail, QStringLiteral("Trackpad dead zone."));
    // Disabled by hand, so that finding it enabled later can only come from the reset.
    find<QPushButton>("runManualButton")->setEnabled(false);
    ASSERT_EQ(result->text(), QStringLiteral("UNIT FAILS"));

    find<QPushButton>("resetButton")->click();

    // At once, before any background work reports: every row pending, the four rows that
    // applicability decides saying so until its probes have answered, the rest empty.
    for (const TestRecordPtr& row : app.tests()) {
        EXPECT_EQ(row->status, TestStatus::pending) << row->id.toStdString();
        EXPECT_EQ(row->detail,
            readyAtLaunch.contains(row->id) ? QStringLiteral("Checking whether this Mac has the hardware\u2026")
                                            : QString())
            << row->id.toStdString();
    }
    EXPECT_TRUE(app.isCheckingApplicability());
    EXPECT_EQ(cell(pointer, TestsTableModel::status), "Pending");
    EXPECT_EQ(rowButton(pointer)->text(), "Run Test");
    EXPECT_TRUE(find<QPushButton>("runManualButton")->isEnabled());
    EXPECT_EQ(result->text(), QStringLiteral("TESTING INCOMPLETE"));
    EXPECT_EQ(result->toolTip(),
        QStringLiteral("0 pass  \u2022  0 fail  \u2022  0 review  \u2022  0 N/A  \u2022  %1 pending").arg(rowCount())
            + notApplicableNote);

    // Then the answers set those four rows again.
    ASSERT_TRUE(waitForApplicability());
    // The answers change only the detail: the rows stay pending and now say what they are ready
    // for.
    for (const QString& id : readyAtLaunch) {
        const TestRecord& row = Testing::rowWithId(app, id);
        EXPECT_EQ(row.status, TestStatus::pending) << id.toStdString();
        EXPECT_TRUE(row.detail.contains(QStringLiteral(". Ready for"))) << id.toStdString();
    }
}

// Guards against rebuilding the table when a row changes. A rebuild would lose the scroll position
// and the selection, and would replace buttons that the technician may be about to click.
TEST_F(AppShell, ChangedRowsUpdateInPlaceKeepingScrollSelectionAndTheOtherButtons)
{
    window->resize(window->minimumSize()); // only some of the twenty rows fit
    // The new size reaches the layout through events; before they are handled, the scroll bar's
    // range is still that of the larger window.
    QCoreApplication::processEvents();
    QScrollBar* bar = table->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    const int camera = rowOf(RowIds::camera);
    const int usb = rowOf(RowIds::usb);
    ASSERT_GE(usb, 0);
    table->selectRow(camera);
    // A QPointer turns null when its button is deleted, so a replaced button is noticed even if
    // the new one were created at the same address.
    QMap<int, QPointer<QPushButton>> buttons;
    for (int row = 0; row < rowCount(); ++row) {
        if (app.tests()[row]->kind == TestKind::interactive)
            buttons[row] = rowButton(row);
    }
    QSignalSpy resets(table->model(), &QAbstractItemModel::modelReset);

    // The USB row's own test runs and ends, a row out of view changes, then every row is reset.
    app.setTest(usb, TestStatus::running, QStringLiteral("Interactive test in progress."));
    EXPECT_FALSE(rowButton(usb)->isEnabled());
    app.setTest(usb, TestStatus::pass, QStringLiteral("New USB device detected."));
    app.setTest(0, TestStatus::pass, QStringLiteral("Apple M1 Pro"));
    // Row 0 is out of view at the bottom of the table, and changing it must not scroll the table
    // towards it.
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(rowButton(usb)->text(), QStringLiteral("Test Again"));
    EXPECT_TRUE(rowButton(usb)->isEnabled());
    app.resetTests();

    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // The selection still names the camera row, although the reset changed every row, that one
    // included.
    EXPECT_EQ(table->selectionModel()->selectedRows(), QModelIndexList { table->model()->index(camera, 0) });
    ASSERT_FALSE(buttons.isEmpty());
    for (int row : buttons.keys()) {
        ASSERT_FALSE(buttons[row].isNull()) << row;
        EXPECT_EQ(rowButton(row), buttons[row].data()) << row;
        EXPECT_EQ(rowButton(row)->text(), QStringLiteral("Run Test")) << row;
    }
    EXPECT_EQ(cell(usb, TestsTableModel::detail), QStringLiteral("Waiting to test."));
    // The reset has started the applicability step again, so the test ends only after it has
    // answered.
    EXPECT_TRUE(waitForApplicability());
}

TEST_F(AppShell, ADetailTooLongForItsCellIsWholeInItsTooltip)
{
    // Twelve repeats of 23 characters, less the trailing space, make 275 characters, far more than
    // the cell can show. Trimming keeps the comparison with the tooltip exact.
    const QString detail = QStringLiteral("SMART Status: Verified ").repeated(12).trimmed();
    const int storageHealth = rowOf(RowIds::storageHealth);
    app.setTest(storageHealth, TestStatus::pass, detail);
    EXPECT_EQ(table->model()->index(storageHealth, TestsTableModel::detail).data(Qt::ToolTipRole).toString(), detail);
    app.setTest(storageHealth, TestStatus::pending, QString());
    // An empty detail gives an invalid value rather than an empty string or the waiting text, so
    // there is no tooltip to show.
    EXPECT_FALSE(table->model()->index(storageHealth, TestsTableModel::detail).data(Qt::ToolTipRole).isValid());
}

// Clicks through dark, light and dark again. Colours are compared with the theme's own table,
// label by label, so a widget that misses the switch is named by the failing line.
TEST_F(AppShell, ThemeSwitchesBothWaysAndKeepsEveryTextReadable)
{
    auto* themeButton = find<QPushButton>("themeButton");
    auto* orvekPanel = find<RoundedPanel>("orvekPanel");
    auto* infoPanel = find<RoundedPanel>("infoPanel");
    const auto dark = Theme::Appearance::dark;
    const auto light = Theme::Appearance::light;

    themeButton->click();
    EXPECT_TRUE(app.isDark());
    EXPECT_EQ(themeButton->text(), QStringLiteral("Light Mode"));
    EXPECT_EQ(window->palette().color(QPalette::Window), Theme::windowBackground(dark));
    for (RoundedPanel* panel : { orvekPanel, infoPanel }) {
        EXPECT_EQ(panel->fillColor(), Theme::panelFill(dark));
        EXPECT_EQ(panel->borderColor(), Theme::color(Theme::Color::separator, dark));
    }
    // Texts on the dark window and panels turn light ...
    EXPECT_EQ(label("infoModelLabel")->resolvedTextColor(), Theme::color(Theme::Color::label, dark));
    EXPECT_EQ(label("orvekStatusLabel")->resolvedTextColor(), Theme::color(Theme::Color::secondaryLabel, dark));
    EXPECT_EQ(label("footerLabel")->resolvedTextColor(), Theme::color(Theme::Color::secondaryLabel, dark));
    EXPECT_EQ(result->resolvedTextColor(), Theme::color(Theme::Color::orange, dark));
    // ... and so do the header's, on its dark fill; the badge keeps its white text.
    EXPECT_EQ(label("productName")->resolvedTextColor(), Theme::color(Theme::Color::label, dark));
    EXPECT_EQ(label("headerTitle")->resolvedTextColor(), Theme::color(Theme::Color::label, dark));
    EXPECT_EQ(label("subtitle")->resolvedTextColor(), Theme::color(Theme::Color::secondaryLabel, dark));
    EXPECT_EQ(label("serialBarcodeLabel")->resolvedTextColor(), Theme::color(Theme::Color::secondaryLabel, dark));
    EXPECT_EQ(label("badgeText")->resolvedTextColor(), QColor(Qt::white));
    // Base is the palette role item views paint their cells on, so the table has to follow the
    // theme separately from the window.
    EXPECT_EQ(table->palette().color(QPalette::Base), Theme::palette(dark).color(QPalette::Base));

    themeButton->click();
    EXPECT_FALSE(app.isDark());
    EXPECT_EQ(themeButton->text(), QStringLiteral("Dark Mode"));
    EXPECT_EQ(window->palette().color(QPalette::Window), Theme::windowBackground(light));
    for (RoundedPanel* panel : { orvekPanel, infoPanel }) {
        EXPECT_EQ(panel->fillColor(), Theme::panelFill(light));
        EXPECT_EQ(panel->borderColor(), Theme::color(Theme::Color::separator, light));
    }
    EXPECT_EQ(label("infoModelLabel")->resolvedTextColor(), Theme::color(Theme::Color::label, light));

    // A third click shows that the switch still works after a full round trip.
    themeButton->click();
    EXPECT_TRUE(app.isDark());
}

// Judges the header by its painted pixels and lets a separate barcode reader decode the picture,
// so a barcode that is present but unreadable in one theme fails.
TEST_F(AppShell, TheHeaderTakesTheThemeAndItsBarcodeReadsOnItsWhitePlateInBoth)
{
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    ASSERT_FALSE(zbarimg.isEmpty()) << "zbarimg is missing: scripts/setup.sh installs it";
    if (window->devicePixelRatioF() < 1)
        GTEST_SKIP() << "Qt paints widgets unscaled below scale 1, which the program refuses at start";
    auto* barcode = find<BarcodeView>("serialBarcodeView");
    QWidget* header = find("headerBar");
    // The serial number comes from the background scan, so the picture may be taken only after the
    // barcode has its image.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !barcode->image().isNull(); }, Testing::patienceMs));
    QTemporaryDir dir;
    for (const auto appearance : { Theme::Appearance::light, Theme::Appearance::dark }) {
        const bool dark = appearance == Theme::Appearance::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        // The app starts light, so the first round leaves it alone and the second switches it to
        // dark.
        if (app.isDark() != dark)
            app.toggleTheme();
        // What the technician sees of the header, on the window behind it, in the screen's own pixels.
        const QImage shown = window->grab(QRect(header->mapTo(window, QPoint(0, 0)), header->size())).toImage();
        // Widget positions are logical, while the picture holds device pixels. At a ratio of 2 the
        // point (8, 8) is read at pixel (16, 16).
        const auto seenAt
            = [&](QPoint point) { return shown.pixelColor((QPointF(point) * shown.devicePixelRatio()).toPoint()); };
        // The header's fill may be translucent, so the colour to expect is the fill blended onto
        // the window behind it.
        const QColor strip = over(Theme::headerFill(appearance), Theme::windowBackground(appearance));
        // A difference of 2 in lightness, out of 255, is allowed for rounding in the blend.
        EXPECT_LE(std::abs(seenAt(QPoint(8, 8)).lightness() - strip.lightness()), 2);
        EXPECT_EQ(seenAt(QPoint(8, 8)).lightness() < 128, dark);
        // geometry() is relative to the barcode's parent while the picture starts at the header's
        // corner, so the two agree only as long as the barcode sits directly in the header.
        const QRect plate = barcode->geometry();
        EXPECT_EQ(seenAt(QPoint(plate.left() + 3, plate.center().y())), QColor(Qt::white));

        // Both rounds write the same file, the second over the first. PNG is lossless, so the
        // reader gets exactly the pixels checked above.
        const QString file = dir.filePath(QStringLiteral("header.png"));
        ASSERT_TRUE(shown.save(file));
        QProcess scan;
        // In raw mode the tool prints the decoded text without its symbol type in front, so
        // trimming the line end is enough to compare it.
        scan.start(zbarimg, { QStringLiteral("--quiet"), QStringLiteral("--raw"), file });
        ASSERT_TRUE(scan.waitForFinished(Testing::patienceMs));
        EXPECT_EQ(QString::fromLatin1(scan.readAllStandardOutput()).trimmed(), QStringLiteral("K9WQ7H2XJ4"));
    }
}

// Runs once in each theme. New labels are covered without a change here, because every TextLabel
// in the window is looked up afresh in each pass.
TEST_F(AppShell, EveryLabelContrastsWithWhatItIsDrawnOnInBothThemes)
{
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(app.isDark() ? "dark" : "light");
        for (TextLabel* text : window->findChildren<TextLabel*>()) {
            if (text->textColor() != Theme::Color::label && text->textColor() != Theme::Color::secondaryLabel
                && text->textColor() != Theme::Color::white)
                continue; // status colours are the outcome's own
            // The text colour may be translucent; contrast() blends it onto the same background it
            // is measured against.
            EXPECT_GE(contrast(text->resolvedTextColor(), backgroundOf(text, window)), 3.0)
                << text->objectName().toStdString() << " " << text->text().toStdString();
        }
        // The table's two text colours are measured on their own against its base colour, with the
        // theme taken from the table's palette.
        const QColor base = table->palette().color(QPalette::Base);
        const auto appearance = Theme::appearanceOf(table->palette());
        for (Theme::Color color : { Theme::Color::label, Theme::Color::secondaryLabel })
            EXPECT_GE(contrast(Theme::color(color, appearance), base), 3.0);
        // Switching at the end of each pass gives the second pass the other theme and leaves the
        // app as it began.
        app.toggleTheme();
    }
}

// The first half checks that nothing in the info panel is cut off at the smallest size, the second
// that extra height goes to the table alone.
TEST_F(AppShell, MinimumSizeShowsTheWholeGridAndOnlyTheTableStretches)
{
    window->resize(window->minimumSize());
    QApplication::processEvents();
    auto* infoPanel = find<RoundedPanel>("infoPanel");
    const QRect panel = infoPanel->rect();
    for (TextLabel* value : infoPanel->findChildren<TextLabel*>()) {
        // A label's own position is relative to its direct parent, so it is mapped into the panel
        // before the two rectangles are compared.
        const QRect box(value->mapTo(infoPanel, QPoint(0, 0)), value->size());
        EXPECT_TRUE(panel.contains(box)) << value->text().toStdString();
    }
    EXPECT_EQ(label("infoOSSourceLabel")->width(), 245);

    // Heights are taken at the minimum size, so the 100 added below must show up in full in the
    // table and not at all in the panel.
    const int tableHeight = table->height();
    const int panelHeight = infoPanel->height();
    window->resize(window->width() + 200, window->height() + 100);
    QApplication::processEvents();
    EXPECT_EQ(table->height(), tableHeight + 100);
    EXPECT_EQ(infoPanel->height(), panelHeight);
    // The panel does follow the window's width, always 48 less than it.
    EXPECT_EQ(infoPanel->width(), window->width() - 48);
}

// Widening the window must benefit the details alone: the same long text is cut at one width and
// whole at the other.
TEST_F(AppShell, TheDetailsTakeTheWidthTheOtherColumnsLeave)
{
    const QString detail = QStringLiteral(
        "USB port requires technician review; electrical output unverified. NEW DEVICE DETECTED: SanDisk 3.2Gen1. "
        "Current: SanDisk 3.2Gen1 requested 896 mA (available 900 mA); USB2.0 Hub requested 100 mA (available 500 mA); "
        "USB Receiver requested 98 mA (available 100 mA). Mac power: Mac battery charging from external power. USB "
        "current values are device-reported requests, NOT measurements of actual charging current.");
    const int usb = rowOf(RowIds::usb);
    app.setTest(usb, TestStatus::review, detail);
    // This local hides the fixture's cell() for the rest of the test.
    const QModelIndex cell = table->model()->index(usb, TestsTableModel::detail);
    // Font and line limit are asked of the model, so the fitting below works with the values given
    // for this very cell and follows if they change.
    const QFont font = qvariant_cast<QFont>(cell.data(Qt::FontRole));
    const int lines = cell.data(TestsTableModel::MaxLinesRole).toInt();
    for (const int width : { 1240, 1900 }) {
        SCOPED_TRACE(width);
        window->resize(width, window->height());
        QApplication::processEvents();
        // Component, the two columns after it, and the action column: 476 in all. The detail
        // column must be exactly the viewport's width less this.
        const int others = 195 + 85 + 78 + 118;
        EXPECT_EQ(table->columnWidth(TestsTableModel::action), 118);
        EXPECT_EQ(table->columnWidth(TestsTableModel::detail), table->viewport()->width() - others);
        // Cut at the default width, whole on a wide window.
        const int room = table->columnWidth(TestsTableModel::detail) - 8;
        // An ellipsis at the end of the last line means the text was cut. The comparison demands
        // that at 1240 and forbids it at 1900.
        EXPECT_EQ(TextLabel::fittedLines(detail, font, room, lines).constLast().endsWith(QChar(0x2026)), width == 1240);
    }
}

// Covers both ways of cutting: in the middle for an info value and at the end for the header
// title.
TEST_F(AppShell, TextThatDoesNotFitIsElided)
{
    TextLabel* value = label("infoStorageLabel");
    value->setText(QStringLiteral("APPLE SSD AP0512Q with a very long name that cannot fit \u2022 500.28 GB"));
    const QString shown = value->displayedText();
    // The cut falls in the middle, so the maker at the front and the capacity unit at the back
    // both survive.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("APPLE"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("GB"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));

    TextLabel* title = label("headerTitle");
    title->setText(QString(80, QLatin1Char('M')));
    EXPECT_TRUE(title->displayedText().endsWith(QChar(0x2026)));
    // The label keeps its width however long its text is, so a long model name cannot push the
    // rest of the header aside.
    EXPECT_EQ(title->width(), 350);
}

TEST_F(AppShell, ClosingTheMainWindowEndsTheEventLoop)
{
    // The helper closes the window and gives back the event loop's exit code, so 0 stands for an
    // ordinary quit.
    EXPECT_EQ(Testing::closeAndRunUntilQuit(window), 0);
    EXPECT_EQ(app.window(), window); // kept, not released
}

TEST_F(AppShell, ClosingAnotherWindowKeepsTheProgramRunning)
{
    QWidget other;
    other.show();
    // With the main window hidden, closing the other one is the case in which Qt would by default
    // end the program by itself.
    window->hide(); // so that the other window is the last one shown
    QTimer::singleShot(0, &other, [&] { other.close(); });
    // The two ways of ending can be told apart by their code: a quit caused by the closing window
    // would return 0 before this timer fires, while 7 means the loop was still running after 200
    // ms.
    QTimer::singleShot(200, qApp, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 7);
}

// Calls the fitting function directly, with font, width and line limit given, so it needs neither
// a window nor a table.
TEST(TestsTableView, DetailsTakeTwoLinesAtMostAndEndInAnEllipsis)
{
    const QFont font = Theme::systemFont(10, QFont::Normal);
    const QFontMetrics metrics(font);
    const QString shortText = QStringLiteral("No dead pixels.");
    EXPECT_EQ(TextLabel::fittedLines(shortText, font, 470, 2), QStringList { shortText });

    const QString longText = QStringLiteral("SMART Status: Verified ").repeated(20);
    const QStringList lines = TextLabel::fittedLines(longText, font, 300, 2);
    ASSERT_EQ(lines.size(), 2);
    // The first line must be an unchanged beginning of the text; only the last line may be cut.
    EXPECT_TRUE(longText.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    // Measured with the same font, so the added ellipsis has to fit within the 300 as well.
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), 300);

    // With a limit of one, the first line is also the last and carries the ellipsis itself.
    const QStringList single = TextLabel::fittedLines(longText, font, 300, 1);
    ASSERT_EQ(single.size(), 1);
    EXPECT_TRUE(single[0].endsWith(QChar(0x2026)));
}

// Pins the defaults that callers rely on when they pass only text, size and weight.
TEST(MakeLabel, DefaultsToTheLabelColourAndElidesAtTheTail)
{
    // The label is made without a parent here, so no widget tree would delete it and the test owns
    // it.
    std::unique_ptr<TextLabel> label(
        RecoveryMainWindow::makeLabel(QStringLiteral("A long line of text"), 10, QFont::Medium));
    EXPECT_EQ(label->textColor(), Theme::Color::label);
    EXPECT_EQ(label->elideMode(), Qt::ElideRight);
    // The size is given in pixels, not points, so it does not vary with the screen's resolution
    // setting.
    EXPECT_EQ(label->font().pixelSize(), 10);
    // At 40 wide the sentence cannot fit, and the displayed text has to follow the label's present
    // size even though it was never shown.
    label->resize(40, 20);
    EXPECT_TRUE(label->displayedText().endsWith(QChar(0x2026)));
}
