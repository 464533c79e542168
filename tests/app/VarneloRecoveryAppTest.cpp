#include "app/VarneloRecoveryApp.h"
#include "AppTestSupport.h"
#include "app/BarcodeView.h"
#include "app/HeaderBar.h"
#include "app/RoundedPanel.h"
#include "app/Spinner.h"
#include "app/TestsTableModel.h"
#include "app/TestsTableView.h"
#include "app/TextLabel.h"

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

#include <cmath>

using namespace VarneloRecovery;

namespace {

const QString notApplicableNote = QStringLiteral("\nNot applicable/missing optional hardware is excluded, not failed.");
// The rows that the launch's applicability step marks ready on the recorded MacBook Pro.
const QStringList readyAtLaunch = { "keyboard", "sound", "microphone", "camera" };

class AppShell : public ::testing::Test {
protected:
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
    [[nodiscard]] bool waitForApplicability()
    {
        return QTest::qWaitFor([this] { return !app.isCheckingApplicability(); }, Testing::patienceMs);
    }

    template <typename T = QWidget> T* find(const char* name) const
    {
        T* found = window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    TextLabel* label(const char* name) const { return find<TextLabel>(name); }
    QString cell(int row, int column) const { return table->model()->index(row, column).data().toString(); }
    QPushButton* rowButton(int row) const
    {
        QWidget* holder = table->indexWidget(table->model()->index(row, TestsTableModel::action));
        return holder ? holder->findChild<QPushButton*>(QStringLiteral("runTestButton")) : nullptr;
    }
    QColor colorOf(Theme::Color color) const
    {
        return Theme::color(color, app.isDark() ? Theme::Appearance::dark : Theme::Appearance::light);
    }
    void setAll(TestStatus status)
    {
        for (int row = 0; row < 20; ++row)
            app.setTest(row, status, QString());
    }

    // The launch steps probe a recorded MacBook Pro; it outlives the app's pool.
    Testing::StandInMac mac { QStringLiteral("macbook-pro-m1pro") };
    Testing::FakeGateway gateway; // answers the launch connection check on loopback
    VarneloRecoveryApp app { Testing::gatewayConfigFor(gateway) };
    QWidget* window = nullptr;
    TestsTableView* table = nullptr;
    TextLabel* result = nullptr;
};

double luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
        float(top.greenF() * a + bottom.greenF() * (1 - a)), float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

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
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto* panel = qobject_cast<const RoundedPanel*>(w))
            return over(panel->fillColor(), windowColor);
        if (qobject_cast<const HeaderBar*>(w))
            return over(Theme::headerFill(Theme::appearanceOf(w->palette())), windowColor);
    }
    return windowColor;
}

} // namespace

TEST(TestRows, TwentyRowsWithTheirIdsTitlesAndKindsAllPending)
{
    const QList<TestRecordPtr> rows = VarneloRecoveryApp::makeTestRows();
    const struct {
        const char* id;
        const char* title;
    } expected[] = {
        { "cpu", "CPU / SoC Identity" },
        { "memory", "Installed Memory" },
        { "storage", "Internal Storage / APFS" },
        { "storage-health", "Storage Health" },
        { "system-health", "System Health" },
        { "battery-health", "Battery Health" },
        { "activation-lock", "Apple Activation Lock" },
        { "mdm-enrollment", "Management Enrollment" },
        { "wireless-hardware", "Wi-Fi Hardware" },
        { "bluetooth", "Bluetooth Hardware" },
        { "network", "Network Connectivity" },
        { "fingerprint", "Touch ID Hardware" },
        { "mac-security", "Platform Security" },
        { "keyboard", "Keyboard" },
        { "pointer", "Trackpad / Mouse" },
        { "display", "Display / Dead Pixels" },
        { "sound", "Speakers" },
        { "microphone", "Microphone" },
        { "camera", "Camera" },
        { "usb", "USB Detection" },
    };
    ASSERT_EQ(rows.size(), 20);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(rows[i]->id, QLatin1String(expected[i].id));
        EXPECT_EQ(rows[i]->title, QLatin1String(expected[i].title));
        EXPECT_EQ(rows[i]->kind, i < 13 ? TestKind::automatic : TestKind::interactive);
        EXPECT_EQ(rows[i]->status, TestStatus::pending);
        EXPECT_TRUE(rows[i]->detail.isEmpty());
    }
}

TEST_F(AppShell, WindowStartsLightWithItsInitialTextsAndEnabledStates)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Varnelo for MAC"));
    EXPECT_TRUE(window->isVisible());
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
        TextLabel* value = label(name.toLatin1().constData());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->text(), QStringLiteral("Reading\u2026")) << name.toStdString();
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

TEST_F(AppShell, TableShowsTheTwentyPendingRows)
{
    ASSERT_EQ(table->model()->rowCount(), 20);
    ASSERT_EQ(table->model()->columnCount(), 5);
    const QStringList titles = { "Component", "Type", "Status", "Details", "Test" };
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(table->model()->headerData(column, Qt::Horizontal).toString(), titles[column]);
    EXPECT_EQ(table->columnWidth(TestsTableModel::component), 195);
    EXPECT_GE(table->columnWidth(TestsTableModel::detail), 470);
    EXPECT_EQ(table->columnWidth(TestsTableModel::action), 118);
    EXPECT_EQ(table->rowHeight(0), 56);

    for (int row = 0; row < 20; ++row) {
        SCOPED_TRACE(row);
        const bool automatic = row < 13;
        EXPECT_EQ(cell(row, TestsTableModel::component), app.tests()[row]->title);
        EXPECT_EQ(cell(row, TestsTableModel::kind), automatic ? "Automatic" : "Interactive");
        EXPECT_EQ(cell(row, TestsTableModel::status), "Pending");
        // Launched, with no background work reported yet.
        if (readyAtLaunch.contains(app.tests()[row]->id))
            EXPECT_EQ(
                cell(row, TestsTableModel::detail), QStringLiteral("Checking whether this Mac has the hardware\u2026"));
        else
            EXPECT_EQ(cell(row, TestsTableModel::detail), "Waiting to test.");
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
    EXPECT_TRUE(app.tests()[0]->detail.isEmpty());

    ASSERT_TRUE(waitForApplicability());
    for (const QString& id : readyAtLaunch)
        EXPECT_TRUE(cell(*app.indexFor(id), TestsTableModel::detail).contains(QStringLiteral(". Ready for")))
            << id.toStdString();
}

TEST_F(AppShell, SetTestStoresShowsAndIgnoresPositionsOutsideTheRows)
{
    const int keyboard = *app.indexFor(QStringLiteral("keyboard"));
    EXPECT_EQ(keyboard, 13);
    EXPECT_EQ(app.indexFor(QStringLiteral("Keyboard")), std::nullopt);
    EXPECT_EQ(app.indexFor(QStringLiteral("no-such-row")), std::nullopt);

    app.setTest(keyboard, TestStatus::running, QStringLiteral("In progress."));
    EXPECT_EQ(app.tests()[keyboard]->status, TestStatus::running);
    EXPECT_EQ(cell(keyboard, TestsTableModel::status), "Running");
    EXPECT_EQ(cell(keyboard, TestsTableModel::detail), "In progress.");
    EXPECT_EQ(rowButton(keyboard)->text(), "Test Again");
    EXPECT_FALSE(rowButton(keyboard)->isEnabled());
    EXPECT_EQ(table->model()->index(keyboard, TestsTableModel::status).data(TestsTableModel::ColorRole).toInt(),
        int(Theme::Color::blue));

    for (TestStatus status : { TestStatus::pass, TestStatus::review, TestStatus::fail, TestStatus::na }) {
        app.setTest(keyboard, status, QString());
        EXPECT_EQ(rowButton(keyboard)->text(), "Test Again");
        EXPECT_TRUE(rowButton(keyboard)->isEnabled());
        EXPECT_EQ(cell(keyboard, TestsTableModel::detail), "Waiting to test.");
    }

    const QString tooltip = result->toolTip();
    QSignalSpy resets(table->model(), &QAbstractItemModel::modelReset);
    app.setTest(20, TestStatus::fail, QStringLiteral("x"));
    app.setTest(-1, TestStatus::fail, QStringLiteral("x"));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(result->toolTip(), tooltip);
    for (const TestRecordPtr& row : app.tests())
        EXPECT_NE(row->detail, QStringLiteral("x"));
}

TEST_F(AppShell, OverallResultFollowsTheOutcomePolicy)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString text;
        QString counts;
        Theme::Color color;
    };
    const Case cases[] = {
        { "one row changed, rest pending", [&] { app.setTest(0, TestStatus::pass, QString()); }, "TESTING INCOMPLETE",
            "1 pass  \u2022  0 fail  \u2022  0 review  \u2022  0 N/A  \u2022  19 pending", Theme::Color::orange },
        { "desktop keyboard N/A, rest pending", [&] { app.setTest(13, TestStatus::na, QString()); },
            "TESTING INCOMPLETE  (1 N/A)",
            "0 pass  \u2022  0 fail  \u2022  0 review  \u2022  1 N/A  \u2022  19 pending", Theme::Color::orange },
        { "passes with three N/A",
            [&] {
                setAll(TestStatus::pass);
                for (int row : { 11, 13, 19 })
                    app.setTest(row, TestStatus::na, QString());
            },
            "UNIT PASSES  (3 N/A)", "17 pass  \u2022  0 fail  \u2022  0 review  \u2022  3 N/A", Theme::Color::green },
        { "a failure outranks review",
            [&] {
                setAll(TestStatus::pass);
                app.setTest(2, TestStatus::review, QString());
                app.setTest(5, TestStatus::fail, QString());
            },
            "UNIT FAILS", "18 pass  \u2022  1 fail  \u2022  1 review  \u2022  0 N/A", Theme::Color::red },
        { "review only",
            [&] {
                setAll(TestStatus::pass);
                app.setTest(7, TestStatus::review, QString());
            },
            "REVIEW REQUIRED", "19 pass  \u2022  0 fail  \u2022  1 review  \u2022  0 N/A", Theme::Color::orange },
        { "a running row counts as pending",
            [&] {
                setAll(TestStatus::pass);
                app.setTest(7, TestStatus::running, QString());
            },
            "TESTING INCOMPLETE", "19 pass  \u2022  0 fail  \u2022  0 review  \u2022  0 N/A  \u2022  1 pending",
            Theme::Color::orange },
        { "every row N/A", [&] { setAll(TestStatus::na); }, "NO APPLICABLE TESTS  (20 N/A)",
            "0 pass  \u2022  0 fail  \u2022  0 review  \u2022  20 N/A", Theme::Color::secondaryLabel },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.resetTests();
        c.arrange();
        EXPECT_EQ(result->text(), c.text);
        EXPECT_EQ(result->toolTip(), c.counts + notApplicableNote);
        EXPECT_EQ(result->resolvedTextColor(), colorOf(c.color));
    }
}

TEST_F(AppShell, ResetReturnsEveryRowToPending)
{
    setAll(TestStatus::pass);
    app.setTest(14, TestStatus::fail, QStringLiteral("Trackpad dead zone."));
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
    EXPECT_EQ(cell(14, TestsTableModel::status), "Pending");
    EXPECT_EQ(rowButton(14)->text(), "Run Test");
    EXPECT_TRUE(find<QPushButton>("runManualButton")->isEnabled());
    EXPECT_EQ(result->text(), QStringLiteral("TESTING INCOMPLETE"));
    EXPECT_EQ(result->toolTip(),
        "0 pass  \u2022  0 fail  \u2022  0 review  \u2022  0 N/A  \u2022  20 pending" + notApplicableNote);

    // Then the answers set those four rows again.
    ASSERT_TRUE(waitForApplicability());
    for (const QString& id : readyAtLaunch) {
        const TestRecord& row = *app.tests().at(*app.indexFor(id));
        EXPECT_EQ(row.status, TestStatus::pending) << id.toStdString();
        EXPECT_TRUE(row.detail.contains(QStringLiteral(". Ready for"))) << id.toStdString();
    }
}

TEST_F(AppShell, ChangedRowsUpdateInPlaceKeepingScrollSelectionAndTheOtherButtons)
{
    window->resize(window->minimumSize()); // only some of the twenty rows fit
    QCoreApplication::processEvents();
    QScrollBar* bar = table->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    table->selectRow(18);
    QMap<int, QPointer<QPushButton>> buttons;
    for (int row = 13; row < 20; ++row)
        buttons[row] = rowButton(row);
    QSignalSpy resets(table->model(), &QAbstractItemModel::modelReset);

    // The USB row's own test runs and ends, a row out of view changes, then every row is reset.
    app.setTest(19, TestStatus::running, QStringLiteral("Interactive test in progress."));
    EXPECT_FALSE(rowButton(19)->isEnabled());
    app.setTest(19, TestStatus::pass, QStringLiteral("New USB device detected."));
    app.setTest(0, TestStatus::pass, QStringLiteral("Apple M1 Pro"));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(rowButton(19)->text(), QStringLiteral("Test Again"));
    EXPECT_TRUE(rowButton(19)->isEnabled());
    app.resetTests();

    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(table->selectionModel()->selectedRows(), QModelIndexList { table->model()->index(18, 0) });
    for (int row = 13; row < 20; ++row) {
        ASSERT_FALSE(buttons[row].isNull()) << row;
        EXPECT_EQ(rowButton(row), buttons[row].data()) << row;
        EXPECT_EQ(rowButton(row)->text(), QStringLiteral("Run Test")) << row;
    }
    EXPECT_EQ(cell(19, TestsTableModel::detail), QStringLiteral("Waiting to test."));
    EXPECT_TRUE(waitForApplicability());
}

TEST_F(AppShell, ADetailTooLongForItsCellIsWholeInItsTooltip)
{
    const QString detail = QStringLiteral("SMART Status: Verified ").repeated(12).trimmed();
    app.setTest(3, TestStatus::pass, detail);
    EXPECT_EQ(table->model()->index(3, TestsTableModel::detail).data(Qt::ToolTipRole).toString(), detail);
    app.setTest(3, TestStatus::pending, QString());
    EXPECT_FALSE(table->model()->index(3, TestsTableModel::detail).data(Qt::ToolTipRole).isValid());
}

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

    themeButton->click();
    EXPECT_TRUE(app.isDark());
}

TEST_F(AppShell, TheHeaderTakesTheThemeAndItsBarcodeReadsOnItsWhitePlateInBoth)
{
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    ASSERT_FALSE(zbarimg.isEmpty()) << "zbarimg is missing: scripts/setup.sh installs it";
    auto* barcode = find<BarcodeView>("serialBarcodeView");
    QWidget* header = find("headerBar");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !barcode->image().isNull(); }, Testing::patienceMs));
    QTemporaryDir dir;
    for (const auto appearance : { Theme::Appearance::light, Theme::Appearance::dark }) {
        const bool dark = appearance == Theme::Appearance::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        if (app.isDark() != dark)
            app.toggleTheme();
        // What the technician sees of the header, on the window behind it.
        const QImage shown = window->grab(QRect(header->mapTo(window, QPoint(0, 0)), header->size())).toImage();
        const QColor strip = over(Theme::headerFill(appearance), Theme::windowBackground(appearance));
        EXPECT_LE(std::abs(shown.pixelColor(8, 8).lightness() - strip.lightness()), 2);
        EXPECT_EQ(shown.pixelColor(8, 8).lightness() < 128, dark);
        const QRect plate = barcode->geometry();
        EXPECT_EQ(shown.pixelColor(plate.left() + 3, plate.center().y()), QColor(Qt::white));

        const QString file = dir.filePath(QStringLiteral("header.png"));
        ASSERT_TRUE(shown.save(file));
        QProcess scan;
        scan.start(zbarimg, { QStringLiteral("--quiet"), QStringLiteral("--raw"), file });
        ASSERT_TRUE(scan.waitForFinished(Testing::patienceMs));
        EXPECT_EQ(QString::fromLatin1(scan.readAllStandardOutput()).trimmed(), QStringLiteral("K9WQ7H2XJ4"));
    }
}

TEST_F(AppShell, EveryLabelContrastsWithWhatItIsDrawnOnInBothThemes)
{
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(app.isDark() ? "dark" : "light");
        for (TextLabel* text : window->findChildren<TextLabel*>()) {
            if (text->textColor() != Theme::Color::label && text->textColor() != Theme::Color::secondaryLabel
                && text->textColor() != Theme::Color::white)
                continue; // status colours are the outcome's own
            EXPECT_GE(contrast(text->resolvedTextColor(), backgroundOf(text, window)), 3.0)
                << text->objectName().toStdString() << " " << text->text().toStdString();
        }
        const QColor base = table->palette().color(QPalette::Base);
        const auto appearance = Theme::appearanceOf(table->palette());
        for (Theme::Color color : { Theme::Color::label, Theme::Color::secondaryLabel })
            EXPECT_GE(contrast(Theme::color(color, appearance), base), 3.0);
        app.toggleTheme();
    }
}

TEST_F(AppShell, MinimumSizeShowsTheWholeGridAndOnlyTheTableStretches)
{
    window->resize(window->minimumSize());
    QApplication::processEvents();
    auto* infoPanel = find<RoundedPanel>("infoPanel");
    const QRect panel = infoPanel->rect();
    for (TextLabel* value : infoPanel->findChildren<TextLabel*>()) {
        const QRect box(value->mapTo(infoPanel, QPoint(0, 0)), value->size());
        EXPECT_TRUE(panel.contains(box)) << value->text().toStdString();
    }
    EXPECT_EQ(label("infoOSSourceLabel")->width(), 245);

    const int tableHeight = table->height();
    const int panelHeight = infoPanel->height();
    window->resize(window->width() + 200, window->height() + 100);
    QApplication::processEvents();
    EXPECT_EQ(table->height(), tableHeight + 100);
    EXPECT_EQ(infoPanel->height(), panelHeight);
    EXPECT_EQ(infoPanel->width(), window->width() - 48);
}

TEST_F(AppShell, TheDetailsTakeTheWidthTheOtherColumnsLeave)
{
    const QString detail = QStringLiteral(
        "USB port requires technician review; electrical output unverified. NEW DEVICE DETECTED: SanDisk 3.2Gen1. "
        "Current: SanDisk 3.2Gen1 requested 896 mA (available 900 mA); USB2.0 Hub requested 100 mA (available 500 mA); "
        "USB Receiver requested 98 mA (available 100 mA). Mac power: Mac battery charging from external power. USB "
        "current values are device-reported requests, NOT measurements of actual charging current.");
    app.setTest(19, TestStatus::review, detail);
    const QModelIndex cell = table->model()->index(19, TestsTableModel::detail);
    const QFont font = qvariant_cast<QFont>(cell.data(Qt::FontRole));
    const int lines = cell.data(TestsTableModel::MaxLinesRole).toInt();
    for (const int width : { 1240, 1900 }) {
        SCOPED_TRACE(width);
        window->resize(width, window->height());
        QApplication::processEvents();
        const int others = 195 + 85 + 78 + 118;
        EXPECT_EQ(table->columnWidth(TestsTableModel::action), 118);
        EXPECT_EQ(table->columnWidth(TestsTableModel::detail), table->viewport()->width() - others);
        // Cut at the default width, whole on a wide window.
        const int room = table->columnWidth(TestsTableModel::detail) - 8;
        EXPECT_EQ(TextLabel::fittedLines(detail, font, room, lines).constLast().endsWith(QChar(0x2026)), width == 1240);
    }
}

TEST_F(AppShell, TextThatDoesNotFitIsElided)
{
    TextLabel* value = label("infoStorageLabel");
    value->setText(QStringLiteral("APPLE SSD AP0512Q with a very long name that cannot fit \u2022 500.28 GB"));
    const QString shown = value->displayedText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("APPLE"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("GB"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));

    TextLabel* title = label("headerTitle");
    title->setText(QString(80, QLatin1Char('M')));
    EXPECT_TRUE(title->displayedText().endsWith(QChar(0x2026)));
    EXPECT_EQ(title->width(), 350);
}

TEST_F(AppShell, ClosingTheMainWindowEndsTheEventLoop)
{
    EXPECT_EQ(Testing::closeAndRunUntilQuit(window), 0);
    EXPECT_EQ(app.window(), window); // kept, not released
}

TEST_F(AppShell, ClosingAnotherWindowKeepsTheProgramRunning)
{
    QWidget other;
    other.show();
    window->hide(); // so that the other window is the last one shown
    QTimer::singleShot(0, &other, [&] { other.close(); });
    QTimer::singleShot(200, qApp, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 7);
}

TEST(TestsTableView, DetailsTakeTwoLinesAtMostAndEndInAnEllipsis)
{
    const QFont font = Theme::systemFont(10, QFont::Normal);
    const QFontMetrics metrics(font);
    const QString shortText = QStringLiteral("No dead pixels.");
    EXPECT_EQ(TextLabel::fittedLines(shortText, font, 470, 2), QStringList { shortText });

    const QString longText = QStringLiteral("SMART Status: Verified ").repeated(20);
    const QStringList lines = TextLabel::fittedLines(longText, font, 300, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(longText.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), 300);

    const QStringList single = TextLabel::fittedLines(longText, font, 300, 1);
    ASSERT_EQ(single.size(), 1);
    EXPECT_TRUE(single[0].endsWith(QChar(0x2026)));
}

TEST(MakeLabel, DefaultsToTheLabelColourAndElidesAtTheTail)
{
    std::unique_ptr<TextLabel> label(
        RecoveryMainWindow::makeLabel(QStringLiteral("A long line of text"), 10, QFont::Medium));
    EXPECT_EQ(label->textColor(), Theme::Color::label);
    EXPECT_EQ(label->elideMode(), Qt::ElideRight);
    EXPECT_EQ(label->font().pixelSize(), 10);
    label->resize(40, 20);
    EXPECT_TRUE(label->displayedText().endsWith(QChar(0x2026)));
}
