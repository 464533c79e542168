// Every top-level window opens inside the screen it opens on. Where the screen holds the window
// it keeps its designed size and is centred; where it does not, the window fits the screen and its
// content scrolls, so that its last control can be scrolled to and clicked. The screens are those
// of fixtures/screens/laptops.json, side by side as on one desktop.
#include "Lots.h"
#include "Patience.h"
#include "ScaleRounding.h"
#include "TestWindowDriver.h"
#include "USBTestSupport.h"
#include "app/FullInventoryWindow.h"
#include "app/RecoveryMainWindow.h"
#include "app/VarneloRecoveryApp.h"
#include "export/ui/OrvekLotPickerController.h"
#include "export/ui/RecoveryExportController.h"
#include "gateway/MacOrvekApiClient.h"
#include "testwindows/AudioTester.h"
#include "testwindows/CameraTestController.h"
#include "testwindows/DisplayTestController.h"
#include "testwindows/KeyboardTestController.h"
#include "testwindows/MacAudioRoute.h"
#include "testwindows/MicrophoneTestController.h"
#include "testwindows/PointerTestController.h"
#include "testwindows/SpeakerTestController.h"
#include "usb/ui/USBTestController.h"

#include <QApplication>
#include <QCamera>
#include <QCameraDevice>
#include <QFuture>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QThreadPool>
#include <QWindow>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;

namespace {

// Each name must match a screen of the fixture exactly, since screenNamed compares whole names; a
// name without its screen makes every test on it fail at its first assertion.
const char* const screenNames[] = { "large 1920x1200", "laptop 1366x768", "laptop 1280x800", "small 800x600" };

// Returns null after recording a failure that does not stop the test, so each caller asserts on
// the result before using it.
QScreen* screenNamed(const char* name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == QLatin1String(name))
            return screen;
    ADD_FAILURE() << "no screen \"" << name << "\": the test runs on the screens of fixtures/screens/laptops.json";
    return nullptr;
}

// A window's size and minimum as it is built, before it meets a screen.
struct Designed {
    QSize size;
    QSize minimum;
};

std::string describe(const QRect& r)
{
    return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + " x "
        + std::to_string(r.height()) + ")";
}

// The window lies in the screen's available area; it keeps its designed size, minimum and
// centring where the area holds it, and otherwise fits the area with its minimum lowered to it.
void expectFitted(const QWidget* window, const QScreen* screen, const Designed& designed)
{
    // Sizes and positions can be off by the rounding of a fractional display scale, so the
    // comparisons below allow this many pixels on each side.
    const int slack = scaleRounding(window->devicePixelRatioF());
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(area.adjusted(-slack, -slack, slack, slack).contains(frame))
        << describe(frame) << " is not inside " << describe(area);
    // The title bar and borders come off the available area first, because the designed size is
    // that of the window without them. With a frame 30 pixels taller than the window, an area of
    // 800 x 600 leaves a room of 800 x 570.
    const QSize frameExtra = frame.size() - window->size();
    const QSize room = area.size() - frameExtra;
    // Both directions must fit. The main window, 1240 x 1010, is narrow enough for a screen of
    // 1280 x 800 but too tall for it, so it is checked as a window that does not fit.
    const bool holds = designed.size.width() <= room.width() && designed.size.height() <= room.height();
    if (holds) {
        EXPECT_TRUE(withinScaleRounding(window->size(), designed.size, window));
        EXPECT_EQ(window->minimumSize(), designed.minimum);
        // manhattanLength adds the horizontal and the vertical distance. QRect::center rounds to
        // whole pixels, so each direction may be one pixel off without the window being badly
        // placed, which gives the 2.
        EXPECT_LE((frame.center() - area.center()).manhattanLength(), 2 + 2 * slack)
            << describe(frame) << " is not centred in " << describe(area);
    } else {
        EXPECT_LE(window->width(), room.width() + slack);
        EXPECT_LE(window->height(), room.height() + slack);
        // boundedTo takes the smaller value in each direction by itself: a minimum of 1104 x 842
        // in a room of 1280 x 800 becomes 1104 x 800. A minimum left above the room would keep the
        // window from shrinking to fit.
        EXPECT_EQ(window->minimumSize(), designed.minimum.boundedTo(room));
    }
    const auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("screenFitArea"));
    // The assertion leaves this helper only; the calling test goes on with its next step.
    ASSERT_NE(scroll, nullptr) << "the window's content does not scroll";
    // Scroll bars show where the window is smaller than what its content needs, and none where
    // it is not.
    const bool narrower = window->width() < designed.minimum.width();
    const bool shorter = window->height() < designed.minimum.height();
    if (narrower) {
        EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    }
    if (shorter) {
        EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    }
    // The absence of scroll bars is checked only when both directions are large enough. A bar
    // shown for one direction takes room from the other and may make the second bar necessary, so
    // that case is left open.
    if (!narrower && !shorter) {
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    }
}

// Scrolls the window's content until the control shows, as the technician does with the scroll
// bars, then checks that it shows whole on the screen and that a click there reaches it.
void clickWithinReach(QWidget* control, QScreen* screen)
{
    // Callers pass the result of findChild straight in, so a control that is missing or has
    // another object name is reported here.
    ASSERT_NE(control, nullptr);
    QWidget* window = control->window();
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("screenFitArea"));
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(control, 0, 0);
    // The positions are read only after the pending events have run, so that they are those after
    // the scrolling.
    QCoreApplication::processEvents();

    const int slack = scaleRounding(window->devicePixelRatioF());
    // Both rectangles are taken in global coordinates, so that they can be compared with each
    // other and with the screen.
    const QRect shown(control->mapToGlobal(QPoint(0, 0)), control->size());
    const QRect viewport(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
    EXPECT_TRUE(viewport.adjusted(-slack, -slack, slack, slack).contains(shown))
        << control->objectName().toStdString() << " at " << describe(shown) << " is not in the window's view "
        << describe(viewport);
    EXPECT_TRUE(screen->availableGeometry().adjusted(-slack, -slack, slack, slack).contains(shown))
        << control->objectName().toStdString() << " at " << describe(shown) << " is off the screen";

    const QPoint centre = control->mapToGlobal(control->rect().center());
    QWidget* hit = QApplication::widgetAt(centre);
    // A click may land on a child of the control, such as a label inside it, and still count.
    // Another widget lying over the control fails here and is named in the message.
    EXPECT_TRUE(hit == control || control->isAncestorOf(hit))
        << "at the centre of " << control->objectName().toStdString() << " is "
        << (hit ? hit->objectName().toStdString() : std::string("nothing"));
    // The click is sent to the native window and not to the control. Qt then finds the receiver
    // from the position, as with a real mouse; a click sent to the control itself would reach it
    // even when it is covered or scrolled away.
    QWindow* handle = window->windowHandle();
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(centre));
    QCoreApplication::processEvents();
}

// A small window on the screen, over which the others open.
class ParentOn final : public QWidget {
public:
    explicit ParentOn(QScreen* screen)
    {
        // The screen is set before the window is shown, and the geometry is then counted from that
        // screen's corner, since the screens lie side by side in one coordinate system.
        setScreen(screen);
        setGeometry(QRect(screen->availableGeometry().topLeft() + QPoint(40, 40), QSize(320, 200)));
        show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
        // If the parent were on another screen, the windows opened over it would be measured
        // against the wrong one, so this is checked first.
        EXPECT_EQ(this->screen(), screen);
    }
};

class ScreenFit : public ::testing::TestWithParam<const char*> {
protected:
    // The parameter is a screen's name, looked up anew at each call; the result may be null.
    QScreen* screen() const { return screenNamed(GetParam()); }
};

// GoogleTest allows only letters, digits and underscores in such a label, so the others become
// underscores: "laptop 1366x768" gives "laptop_1366x768". Labels must stay distinct, so two names
// may not differ only in such characters.
std::string screenLabel(const ::testing::TestParamInfo<const char*>& info)
{
    std::string label;
    // std::isalnum is undefined for negative values, which a plain char can hold; hence the cast.
    for (const char* c = info.param; *c; ++c)
        label += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return label;
}

// Runs each TEST_P of this fixture once for each name: three tests on four screens make twelve
// runs.
INSTANTIATE_TEST_SUITE_P(Screens, ScreenFit, ::testing::ValuesIn(screenNames), screenLabel);

// Clicks a button of the window itself, then one inside the table, which scrolls on its own within
// the scrolling window, and last opens a second window over the first.
TEST_P(ScreenFit, TheMainWindowsButtonsAndLastTestRowCanBeClicked)
{
    QScreen* on = screen();
    ASSERT_NE(on, nullptr);
    const QList<TestRecordPtr> rows = VarneloRecoveryApp::makeTestRows();
    RecoveryMainWindow window(rows);
    // Where the technician's desktop last had it.
    window.move(on->availableGeometry().topLeft());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Going by the sizes in the screen names, only 1920 x 1200 can hold a height of 1010; on the
    // other three the window has to shrink.
    expectFitted(&window, on, { QSize(1240, 1010), QSize(1104, 842) });

    int themeToggles = 0;
    // Counting the signals, not just noting one, also catches a click that is handled twice.
    QObject::connect(&window, &RecoveryMainWindow::themeToggleRequested, [&] { ++themeToggles; });
    clickWithinReach(window.findChild<QPushButton*>(QStringLiteral("themeButton")), on);
    EXPECT_EQ(themeToggles, 1) << "the click on Dark Mode did not reach it";

    // The last row's test button, with the table scrolled to its end.
    QList<int> requested;
    // Every requested row is kept, so the comparison below fails for a wrong row and for a
    // repeated request as well as for none.
    QObject::connect(&window, &RecoveryMainWindow::runTestRequested, [&](int row) { requested << row; });
    auto* table = window.findChild<QTableView*>(QStringLiteral("tableView"));
    ASSERT_NE(table, nullptr);
    // Two scroll areas are nested here. The table first brings its last row into its own view;
    // clickWithinReach then scrolls the window until the button shows.
    table->scrollToBottom();
    QCoreApplication::processEvents();
    const int last = int(rows.size()) - 1;
    // The button sits in a widget placed over the cell of the last column, so it is reached
    // through the index and not through the table's drawing.
    QWidget* cell = table->indexWidget(table->model()->index(last, table->model()->columnCount() - 1));
    ASSERT_NE(cell, nullptr) << "the last row has no test button";
    clickWithinReach(cell->findChild<QPushButton*>(QStringLiteral("runTestButton")), on);
    EXPECT_EQ(requested, QList<int> { last }) << "the click on the last row's test button did not reach it";

    // The full inventory over it.
    FullInventoryWindow inventory(InventorySnapshot(), window.palette(), &window);
    // The inventory is on the stack although it has a parent. Declared after the window, it is
    // destroyed first and leaves the parent's list of children, so the parent does not delete it a
    // second time.
    inventory.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&inventory));
    expectFitted(&inventory, on, { QSize(820, 700), QSize(650, 472) });
}

TEST_P(ScreenFit, TheExportWindowsSaveAndTheLotPickersLastRowCanBeClicked)
{
    QScreen* on = screen();
    ASSERT_NE(on, nullptr);
    ParentOn parent(on);
    QThreadPool pool;
    GatewayConfig nowhere;
    // The address is on the local machine, so nothing the client sends can reach a real gateway.
    nowhere.rootUrl = QStringLiteral("https://127.0.0.1:9/");
    MacOrvekApiClient client(nowhere);
    OrvekCreationOptions options;
    // More lots than the picker shows at once, so that its list scrolls too.
    for (int id = 1; id <= 40; ++id)
        options.lots << lotOf(id, QStringLiteral("Lot %1").arg(id).toUtf8().constData());
    options.unitCategories = { { 11, QStringLiteral("Laptop") } };
    RecoveryExportController controller(
        client, options, QString(), [] { return std::optional(InventorySnapshot()); }, [] {}, &pool, nullptr, nowhere);
    int asked = 0;
    // Takes the place of the dialog that asks for a path, so the click can be counted without a
    // dialog waiting for an answer.
    controller.setSavePathChooser([&](QWidget*, const QString&, const QString&) {
        ++asked;
        return QString();
    });
    controller.show(&parent);
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // A height of 686 leaves 82 pixels for the title bar and any panel on a screen of 1366 x 768.
    // expectFitted decides from the measured area whether that is enough.
    expectFitted(window, on, { QSize(940, 686), QSize(880, 660) });
    clickWithinReach(window->findChild<QPushButton*>(QStringLiteral("saveLocalButton")), on);
    EXPECT_EQ(asked, 1) << "the click on Save Local Diagnostic Report did not reach it";

    // The lot picker over it: its lot button opens one only when signed in.
    std::optional<qint64> chosen;
    // The first callback records the lot that was chosen. The optional stays empty if it is not
    // called, which the last comparison tells apart from any id.
    OrvekLotPickerController picker(
        options.lots, std::nullopt, [&](const OrvekLot& lot) { chosen = lot.lotId; }, [] {});
    picker.show(window);
    ASSERT_NE(picker.window(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker.window()));
    // On 800 x 600 the designed height of 625 does not fit, but the minimum of 710 x 530 may. The
    // window is then smaller than designed and must still show no scroll bars.
    expectFitted(picker.window(), on, { QSize(790, 625), QSize(710, 530) });

    // The list's last row, the list scrolled to its end: clicking it selects it.
    QTableView* table = picker.table();
    table->scrollToBottom();
    QCoreApplication::processEvents();
    const int last = table->model()->rowCount() - 1;
    // visualRect answers in the coordinates of the table's viewport and for the present scroll
    // position, so it is read after the scrolling and mapped through the viewport, not through the
    // table.
    const QRect row = table->visualRect(table->model()->index(last, 0));
    auto* scroll = picker.window()->findChild<QScrollArea*>(QStringLiteral("screenFitArea"));
    ASSERT_NE(scroll, nullptr);
    // The list now shows its last row, but the list itself may still lie outside the window's
    // view, so the outer area is scrolled as well.
    scroll->ensureWidgetVisible(table->viewport(), 0, 0);
    QCoreApplication::processEvents();
    const QPoint centre = table->viewport()->mapToGlobal(row.center());
    EXPECT_TRUE(on->availableGeometry().contains(centre)) << "the last row is off the screen";
    // The rows are painted on the viewport and are no widgets of their own, so the viewport is
    // what lies under the mouse.
    EXPECT_EQ(QApplication::widgetAt(centre), table->viewport());
    QWindow* handle = picker.window()->windowHandle();
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(centre));
    QCoreApplication::processEvents();
    EXPECT_TRUE(table->selectionModel()->isRowSelected(last, {})) << "the click on the last row did not select it";
    // A disabled button ignores clicks, so this tells a selection that had no effect from a button
    // that could not be reached.
    EXPECT_TRUE(picker.chooseButton()->isEnabled());
    // The expected lot is read from the picker's own last entry and not taken to be number 40, so
    // the test does not depend on the order of the list. An entry may have no lot, hence the
    // assertion.
    const std::optional<OrvekLot> lastLot = picker.entries().constLast().lot;
    ASSERT_TRUE(lastLot.has_value());
    clickWithinReach(picker.chooseButton(), on);
    EXPECT_EQ(chosen, std::optional(lastLot->lotId)) << "the click on Use Selected Lot did not reach it";
    // The pool is declared before the client and the controller, so its destructor, which also
    // waits, would run after theirs. Waiting here ends the tasks while both still exist.
    pool.waitForDone();
}

TEST_P(ScreenFit, EveryTestWindowsVerdictRowCanBeClicked)
{
    QScreen* on = screen();
    ASSERT_NE(on, nullptr);
    ParentOn parent(on);
    QThreadPool pool;

    // The camera is reported as present and allowed, and the access request is answered by a
    // finished future, so the window opens without a system prompt.
    CameraEnvironment camera;
    camera.hasCamera = [] { return true; };
    camera.authorizationStatus = [] { return CameraAuthorization::Status::authorized; };
    camera.requestAccess = [] { return QtFuture::makeReadyFuture(true); };
    camera.openCamera = [](QString*) { return std::make_unique<QCamera>(QCameraDevice()); };
    // No stream: the preview of a camera without a device is not started.
    camera.feedPreview = [](QMediaCaptureSession&, QCamera&, QVideoWidget&) {};
    camera.setActive = [](QCamera&, bool) {};

    // One fixed route is copied into both environments, so the result does not depend on the audio
    // devices of the machine.
    const MacAudioRouteSnapshot route
        = MacAudioRouteInspector::snapshot(QStringLiteral("Microphone"), QStringLiteral("Speakers"), {});
    SpeakerEnvironment speaker;
    speaker.captureRoute = [route] { return route; };
    // Returns at once, so no tone is played and no task of the pool is held up by one.
    speaker.playSequence = [](AudioTester::ToneStop&) {};
    speaker.pool = &pool;
    MicrophoneEnvironment microphone;
    microphone.captureRoute = [route] { return route; };
    microphone.pool = &pool;
    microphone.microphoneAuthorization = [] { return MicrophoneAuthorization::Status::authorized; };
    microphone.requestMicrophoneAccess = [] { return QtFuture::makeReadyFuture(true); };
    microphone.now = [] { return 0.0; };

    // Holds a function and not a controller, so that each controller is made when its turn comes
    // and destroyed before the next one is made.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<InteractiveTestController>()> make;
        QSize size;
    };
    // The keyboard window, 980 x 520, is too wide for a screen of 800 x 600 though not taller than
    // it, so there the horizontal scroll bar is the one that must show.
    const Case cases[] = {
        { "keyboard", [] { return std::make_unique<KeyboardTestController>(); }, QSize(980, 520) },
        { "pointer", [] { return std::make_unique<PointerTestController>(); }, QSize(760, 470) },
        { "display", [] { return std::make_unique<DisplayTestController>(); }, QSize(980, 650) },
        { "camera", [&] { return std::make_unique<CameraTestController>(true, camera); }, QSize(900, 680) },
        { "speaker", [&] { return std::make_unique<SpeakerTestController>(speaker); }, QSize(780, 440) },
        { "microphone", [&] { return std::make_unique<MicrophoneTestController>(false, microphone); },
            QSize(780, 440) },
        { "usb",
            [&] {
                auto usb = std::make_unique<USBTestController>(pool);
                // The scan is a fixed one with a single keyboard, so the window does not depend on
                // what is plugged in.
                usb->setCapture([] { return Testing::scan({ Testing::device("Keyboard", "0x1") }); });
                return usb;
            },
            QSize(1000, 690) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<InteractiveTestController> controller = c.make();
        const Verdict verdict = presentAndDrive(
            *controller,
            [&](TechnicianDecisionWindow* window) {
                // The size is passed as the minimum too: these windows are designed with no room
                // to shrink, so any screen that does not hold them must make them scroll.
                expectFitted(window, on, { c.size, c.size });
                clickWithinReach(window->findChild<QPushButton*>(QStringLiteral("reviewButton")), on);
                // A click that arrived has closed the controller. If it is still open the miss is
                // recorded and the verdict given directly, so that the remaining windows are
                // tested too; the status check below then passes, and only this failure tells of
                // the miss.
                if (controller->isOpen()) {
                    ADD_FAILURE() << "the click on Review did not reach it";
                    controller->review();
                }
            },
            &parent);
        EXPECT_EQ(verdict.status, std::optional(TestStatus::review));
        pool.waitForDone();
    }
}

// Tab takes the technician through the export window's controls, each scrolled into view.
TEST(ScreenFitKeyboard, TabReachesSaveLocalDiagnosticReportOnASmallScreen)
{
    // The export window's minimum is 880 x 660, more than this screen in both directions, so its
    // content has to scroll.
    QScreen* on = screenNamed("small 800x600");
    ASSERT_NE(on, nullptr);
    ParentOn parent(on);
    QThreadPool pool;
    GatewayConfig nowhere;
    nowhere.rootUrl = QStringLiteral("https://127.0.0.1:9/");
    MacOrvekApiClient client(nowhere);
    RecoveryExportController controller(
        client, std::nullopt, QString(), [] { return std::optional<InventorySnapshot>(); }, [] {}, &pool, nullptr,
        nowhere);
    controller.show(&parent);
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    // Waits for the window to be active and not just exposed, because the keyboard focus that Tab
    // moves belongs to the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* save = window->findChild<QPushButton*>(QStringLiteral("saveLocalButton"));
    ASSERT_NE(save, nullptr);
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("screenFitArea"));
    ASSERT_NE(scroll, nullptr);
    // Starts from the top, so that the button can come into view at the end only by following the
    // focus.
    scroll->verticalScrollBar()->setValue(0);
    // The limit ends the loop when the focus goes round without meeting the button; the assertion
    // after it then reports that.
    for (int presses = 0; presses < 40 && !save->hasFocus(); ++presses)
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    ASSERT_TRUE(save->hasFocus()) << "Tab never reached Save Local Diagnostic Report";
    QCoreApplication::processEvents();
    const QRect shown(save->mapToGlobal(QPoint(0, 0)), save->size());
    const QRect viewport(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
    // The whole button must show, not just an edge of it. No scrolling is done by the test itself
    // after the key presses.
    EXPECT_TRUE(viewport.contains(shown)) << describe(shown) << " is not in the window's view " << describe(viewport);
    EXPECT_TRUE(on->availableGeometry().contains(shown));
    pool.waitForDone();
}

} // namespace
