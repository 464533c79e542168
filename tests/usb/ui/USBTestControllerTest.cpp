// The USB test window against stand-in Macs: baseline, re-capture, Pass, the
// evidence file and the verdict's detail.
#include "USBTestSupport.h"

#include "Patience.h"
#include "Screenshots.h"
#include "StandInMac.h"
#include "TestWindowDriver.h"
#include "testwindows/ManualTestModal.h"
#include "testwindows/TechnicianDecisionWindow.h"
#include "usb/USBPortScanService.h"
#include "usb/USBTestReport.h"
#include "usb/ui/USBTestController.h"
#include "utils/SaveFolder.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <new>

namespace VarneloRecovery {
namespace {

    using nlohmann::json;

    using Testing::button;
    using Testing::child;
    using Testing::presentAndDrive;
    using Testing::Verdict;

    // An unreadable file and an empty one both come back as empty bytes, so a caller that needs
    // the content has to check for that.
    QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Truncate matters when a short text replaces a long one, because the tail of the old content
    // would otherwise remain. The result is true only if every byte was accepted, and the file is
    // closed as the function returns.
    bool rewrite(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    }

    QString text(QWidget* window, const char* name) { return child<QLabel>(window, name)->text(); }

    QString report(QWidget* window) { return child<QPlainTextEdit>(window, "usbReport")->toPlainText(); }

    // Failed captures count too, so this also serves the tests that expect an error. The count
    // alone is not enough, as the buttons are checked next and must be past their scanning state.
    // The comparison is "at least" because the timer may add a capture of its own. Waiting runs
    // the event loop, which lets results from the pool reach the window.
    bool waitForCaptures(USBTestController& controller, int count)
    {
        return QTest::qWaitFor(
            [&] { return controller.capturedCount() >= count && !controller.isScanning(); }, Testing::patienceMs);
    }

    // Enabled state of Capture Again, Save, Fail, Review and Pass, in that order.
    QString enabled(QWidget* window)
    {
        QString out;
        // The string reads by position: "11110" is a good capture with nothing new, "11111" one
        // with a new device, "00110" a capture in progress, and "10110" a failed capture, with
        // neither Save nor Pass. Fail and Review are on in all four.
        for (const char* name :
            { "captureAgainButton", "saveEvidenceButton", "failButton", "reviewButton", "passButton" })
            out += button(window, name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return out;
    }

    void saveScreenshot(QWidget* window, const QString& name)
    {
        QCoreApplication::processEvents(); // let the report's scroll bar follow its new text
        EXPECT_TRUE(Testing::saveScreenshot(window, name));
    }

    // Walks one whole session: baseline, a drive plugged in, three attempts to save, then Pass.
    // Each stage relies on the state the one before it left in the controller.
    TEST(USBTestController, NewDeviceUnlocksPassAndTheEvidenceIsSaved)
    {
        // Held in an optional so that the recorded Mac can be swapped in the middle of the test
        // while the controller and its window live on.
        std::optional<Testing::StandInMac> mac;
        mac.emplace("macbook-pro-m1pro");
        QTemporaryDir dir;
        // Empty stands for a cancelled panel. The chooser below captures this by reference, so
        // assigning a path here changes the answer to the next Save.
        std::optional<QString> chosen;
        QString proposed;
        int offers = 0;
        // Declared before the controller, which is handed the pool, so that the pool is destroyed
        // after it.
        QThreadPool pool;
        USBTestController controller(pool);
        controller.setSaveLocationChooser([&](QWidget*, const QString& name, auto done) {
            ++offers;
            proposed = name;
            done(chosen);
        });

        const Verdict verdict = presentAndDrive(controller, [&](QWidget* window) {
            EXPECT_EQ(window->windowTitle(), "Orvek USB Port / Charging Evidence Test");
            EXPECT_EQ(window->size(), QSize(1000, 690));
            EXPECT_EQ(text(window, "usbHeading"), "USB Port and Power Detection");
            ASSERT_TRUE(waitForCaptures(controller, 1));

            // Baseline: two devices already connected, nothing new.
            EXPECT_EQ(text(window, "usbStatus"), "No NEW device detected yet. 2 USB device(s) currently enumerated.");
            EXPECT_EQ(enabled(window), "11110");
            EXPECT_TRUE(report(window).startsWith("ORVEK USB PORT TEST • CAPTURE #1\nUSB buses seen: 3 • Enumerated "
                                                  "devices: 2\nMac input power: Mac running from battery\n"));
            EXPECT_TRUE(report(window).contains("\n1. USB2.0 Hub\n   Manufacturer: GenesysLogic\n"));
            // The timer exists once a baseline has been taken; after a failed first capture the
            // pointer is still null. Its interval is in milliseconds, so the window re-reads every
            // 5 seconds.
            ASSERT_NE(controller.recaptureTimer(), nullptr);
            EXPECT_TRUE(controller.recaptureTimer()->isActive());
            EXPECT_EQ(controller.recaptureTimer()->interval(), 5000);
            saveScreenshot(window, "usb-test-baseline.png");

            // The technician plugs a flash drive into the port under test and connects a charger.
            controller.recaptureTimer()->stop(); // the recordings change under a capture otherwise
            mac.reset();
            mac.emplace("macbook-pro-m1pro-usb-added");
            button(window, "captureAgainButton")->click();
            // Checked before the event loop runs again, so the click itself must set the status
            // and switch off Capture Again and Save. The result of the capture arrives later,
            // during the wait below.
            EXPECT_EQ(text(window, "usbStatus"), "Re-reading USB devices and reported power…");
            EXPECT_EQ(enabled(window), "00110");
            ASSERT_TRUE(waitForCaptures(controller, 2));
            EXPECT_EQ(text(window, "usbStatus"), "NEW USB CONNECTION DETECTED: SanDisk 3.2Gen1");
            EXPECT_EQ(enabled(window), "11111");
            const QString shown = report(window);
            EXPECT_TRUE(shown.startsWith("ORVEK USB PORT TEST • CAPTURE #2\n"));
            EXPECT_TRUE(shown.contains("\nUSB DATA: New device detected\n"));
            EXPECT_TRUE(shown.contains("\n+ CONNECTED: SanDisk 3.2Gen1 • USB [0x0781  (SanDisk Corporation):0x5581] • "
                                       "Port 0x02100000 / 1 • Requested 896 mA (available 900 mA)\n"));
            EXPECT_TRUE(shown.contains("\n~ POWER: Mac input power: Mac running from battery → Mac battery charging "
                                       "from external power\n"));
            saveScreenshot(window, "usb-test-new-device.png");
            // A maximum above zero means that the report is taller than its view, so there is
            // something to scroll.
            EXPECT_GT(child<QPlainTextEdit>(window, "usbReport")->verticalScrollBar()->maximum(), 0);

            // Saving: cancelled, written, and refused by the disk. The document is built and
            // written on a worker.
            const QString before = text(window, "usbSummary");
            button(window, "saveEvidenceButton")->click();
            // The panel is offered after the worker has built the document, not during the click,
            // so the offer has to be waited for.
            ASSERT_TRUE(QTest::qWaitFor([&] { return offers == 1; }, Testing::patienceMs));
            EXPECT_EQ(text(window, "usbSummary"), before);
            EXPECT_TRUE(proposed.startsWith("Orvek-USB-Test-") && proposed.endsWith(".json"));

            chosen = dir.filePath("evidence.json");
            button(window, "saveEvidenceButton")->click();
            // Waits for any change and compares the exact words afterwards, so a wrong message
            // shows up as a text mismatch and not as a timeout.
            ASSERT_TRUE(QTest::qWaitFor([&] { return text(window, "usbSummary") != before; }, Testing::patienceMs));
            EXPECT_EQ(text(window, "usbSummary"),
                "Evidence saved locally to evidence.json. USB requested power is not a measured current.");
            QFile saved(*chosen);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            const json doc = json::parse(saved.readAll().toStdString());
            EXPECT_EQ(doc["added"].size(), 1u);
            // The raw reply must survive in the saved document. Both sides are compared as parsed
            // JSON, so spacing and key order do not matter.
            EXPECT_EQ(doc["latest"]["raw_system_profiler_usb"], Testing::tree(controller.latest()->rawUSB));

            // The parent of this path is the file just written, not a folder, so opening it fails
            // whatever rights the test runs with. A read-only folder would not stop a privileged
            // user.
            chosen = *chosen + "/below-a-file.json";
            const QString savedText = text(window, "usbSummary");
            button(window, "saveEvidenceButton")->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return text(window, "usbSummary") != savedText; }, Testing::patienceMs));
            EXPECT_TRUE(text(window, "usbSummary").startsWith("USB evidence could not be saved: "));
            // The reason comes from the system and its wording may vary, so the check is just that
            // some text follows the prefix.
            EXPECT_GT(text(window, "usbSummary").size(), QString("USB evidence could not be saved: ").size());
            saveScreenshot(window, "usb-test-save-failed.png");

            button(window, "passButton")->click();
        });

        EXPECT_EQ(verdict.calls, 1);
        EXPECT_EQ(verdict.status, TestStatus::pass);
        // Both scans are still held by the controller after the window has closed. Comparing with
        // completionDetail shows that the right scans were passed on, and the literal checks below
        // show that the text itself is right.
        EXPECT_EQ(verdict.detail,
            USBTestReport::completionDetail(TestStatus::pass, controller.baseline(), controller.latest()));
        EXPECT_TRUE(verdict.detail.startsWith("USB data port passed: newly connected device enumerated. NEW DEVICE "
                                              "DETECTED: SanDisk 3.2Gen1. Current: "));
        EXPECT_TRUE(
            verdict.detail.endsWith(". Mac power: Mac battery charging from external power. USB current values "
                                    "are device-reported requests, NOT measurements of actual charging current."));
    }

    // Presses the real save panel's Save on what it proposes, after choosing `folder` in it
    // when one is given; returns the path the panel gave once the file is written, the window
    // has said so and the folder is remembered. The document is built and written
    // on the pool, so the panel and the file come when they come.
    QString saveThroughPanel(QWidget* window, const QString& folder = {})
    {
        button(window, "saveEvidenceButton")->click();
        QFileDialog* panel = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                // A panel from an earlier save may still be a child of the window under the same
                // name, so the visible one is taken.
                for (QFileDialog* each : window->findChildren<QFileDialog*>(QStringLiteral("usbEvidenceSavePanel"))) {
                    if (each->isVisible())
                        panel = each;
                }
                return panel != nullptr;
            },
            Testing::patienceMs);
        EXPECT_TRUE(shown);
        if (!panel)
            return {};
        // Changes the folder but keeps the proposed file name, by joining the new folder with the
        // last part of the panel's current selection.
        if (!folder.isEmpty())
            panel->selectFile(QDir(folder).filePath(QFileInfo(panel->selectedFiles().value(0)).fileName()));
        // Read after the folder change, so this is the path that Save will really return.
        const QString path = panel->selectedFiles().value(0);
        // The button box is a child widget of Qt's own file dialog; a native system panel would
        // have none to find here.
        panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        // All three conditions are needed. The file can exist before the main thread has updated
        // the summary and the remembered folder, and the next call depends on that folder for its
        // starting place.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return QFile::exists(path) && text(window, "usbSummary").contains(QFileInfo(path).fileName())
                    && SaveFolder::start() == QFileInfo(path).absolutePath();
            },
            Testing::patienceMs))
            << path.toStdString();
        return path;
    }

    TEST(USBTestController, TheSavePanelStartsInDocumentsThenWhereTheLastSaveWent)
    {
        Testing::StandInMac mac("macbook-pro-m1pro"); // its home stands in for the technician's
        SaveFolder::forget();
        const QDir home = QDir::home();
        ASSERT_TRUE(home.mkpath(QStringLiteral("Documents")) && home.mkpath(QStringLiteral("Units/Intake")));
        QThreadPool pool;
        USBTestController controller(pool);
        controller.setCapture([] { return Testing::scan({ Testing::device("Keyboard", "0x1") }); });
        presentAndDrive(controller, [&](QWidget* window) {
            ASSERT_TRUE(waitForCaptures(controller, 1));
            controller.recaptureTimer()->stop();

            // The proposal lands in Documents.
            const QString first = saveThroughPanel(window);
            EXPECT_EQ(QFileInfo(first).absolutePath(), home.filePath(QStringLiteral("Documents")));
            EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("Orvek-USB-Test-")));
            EXPECT_TRUE(QFile::exists(first)) << first.toStdString();
            EXPECT_TRUE(
                text(window, "usbSummary").startsWith(QStringLiteral("Evidence saved locally to Orvek-USB-Test-")));

            // The technician picks another folder; the next panel starts there.
            const QString second = saveThroughPanel(window, home.filePath(QStringLiteral("Units/Intake")));
            ASSERT_TRUE(QFile::exists(second)) << second.toStdString();
            // Removing the file also keeps saveThroughPanel honest: with the same name, an old
            // copy would satisfy its check that the file exists before the third save had written
            // anything.
            ASSERT_TRUE(QFile::remove(second)); // the next may have the same name within one second
            const QString third = saveThroughPanel(window);
            EXPECT_EQ(QFileInfo(third).absolutePath(), home.filePath(QStringLiteral("Units/Intake")));
            EXPECT_TRUE(QFile::exists(third)) << third.toStdString();
            button(window, "reviewButton")->click();
        });
        SaveFolder::forget();
    }

    TEST(USBTestController, FailedCapturesNeverBecomeTheBaseline)
    {
        Testing::StandInMac mac("broken-tools");
        QThreadPool pool;
        USBTestController controller(pool);
        const Verdict verdict = presentAndDrive(controller, [&](QWidget* window) {
            ASSERT_TRUE(waitForCaptures(controller, 1));
            EXPECT_EQ(text(window, "usbStatus"),
                "USB scan unavailable: macOS did not return readable USB hardware data. Review or retry.");
            // No good capture has come yet, so there is no earlier report to keep and the view is
            // empty.
            EXPECT_EQ(report(window), "");
            EXPECT_EQ(enabled(window), "10110");
            // Without a baseline there is no automatic re-capture; the next attempt is up to the
            // technician through Capture Again, which stays enabled.
            EXPECT_EQ(controller.recaptureTimer(), nullptr);
            EXPECT_EQ(controller.baseline(), nullptr);
            button(window, "passButton")->click(); // disabled: nothing happens
            controller.pass(); // and called in code it refuses too
            // The window still being there shows that neither attempt to pass ended the test. The
            // Fail click below gives the single verdict.
            EXPECT_NE(controller.testWindow(), nullptr);
            button(window, "failButton")->click();
        });
        EXPECT_EQ(verdict.calls, 1);
        EXPECT_EQ(verdict.status, TestStatus::fail);
        EXPECT_EQ(verdict.detail,
            "USB port failed by technician. USB capture was unavailable. No port data-path or charge output verified.");
    }

    // An exception leaving a pool thread would end the whole program. It has to be turned into a
    // scan with an error, which the window then treats like any other failed capture.
    TEST(USBTestController, ACaptureThatThrowsEndsAsAFailedCapture)
    {
        int calls = 0;
        QThreadPool pool;
        USBTestController controller(pool);
        controller.setCapture([&calls]() -> USBScanEvidence {
            // The first call throws and the second succeeds, so the test can also show that the
            // controller recovers.
            if (++calls == 1)
                throw std::bad_alloc();
            return Testing::scan({ Testing::device("Keyboard", "0x1") });
        });
        const Verdict verdict = presentAndDrive(controller, [&](QWidget* window) {
            ASSERT_TRUE(waitForCaptures(controller, 1));
            EXPECT_EQ(text(window, "usbStatus"),
                "USB scan unavailable: USB capture failed: Not enough memory. Review or retry.");
            EXPECT_EQ(enabled(window), "10110");
            EXPECT_EQ(controller.baseline(), nullptr);
            button(window, "captureAgainButton")->click();
            ASSERT_TRUE(waitForCaptures(controller, 2));
            // The second capture becomes the baseline, because the failed first one was counted
            // but not adopted.
            EXPECT_NE(controller.baseline(), nullptr);
            button(window, "reviewButton")->click();
        });
        EXPECT_EQ(verdict.status, TestStatus::review);
    }

    TEST(USBTestController, AReplyPastTheCapIsRefusedAndTheWindowStaysUsable)
    {
        // A broken system_profiler that prints one byte more than a capture reads.
        Testing::SlowRecordedMac copy("macbook-pro-m1pro", [](const QString&) { return 0.0; });
        const QString reply = copy.path() + "/system_profiler_SPUSBDataType_-json.out";
        const QByteArray recorded = contents(reply);
        // Guards the repair further down: an empty read would otherwise be written back as the
        // mended reply.
        ASSERT_FALSE(recorded.isEmpty());
        // One byte over the limit is the smallest reply that must be refused, so an error of one
        // in the comparison would show here.
        ASSERT_TRUE(rewrite(reply, Testing::replyOfSize("SPUSBDataType", USBPortScanService::maximumReplyBytes + 1)));
        // Set up after the reply has been enlarged and destroyed before the copy it reads from.
        Testing::StandInMac mac(copy.path());

        QThreadPool pool;
        USBTestController controller(pool);
        const Verdict verdict = presentAndDrive(controller, [&](QWidget* window) {
            ASSERT_TRUE(waitForCaptures(controller, 1));
            EXPECT_EQ(text(window, "usbStatus"),
                "USB scan unavailable: macOS returned more USB hardware data than the test reads (over 4 MB). Review "
                "or retry.");
            EXPECT_EQ(report(window), "");
            EXPECT_EQ(enabled(window), "10110");
            EXPECT_EQ(controller.baseline(), nullptr);

            // The tool mended, Capture Again takes the baseline.
            ASSERT_TRUE(rewrite(reply, recorded));
            button(window, "captureAgainButton")->click();
            ASSERT_TRUE(waitForCaptures(controller, 2));
            EXPECT_EQ(text(window, "usbStatus"), "No NEW device detected yet. 2 USB device(s) currently enumerated.");
            EXPECT_EQ(enabled(window), "11110");
            button(window, "failButton")->click();
        });
        EXPECT_EQ(verdict.status, TestStatus::fail);
    }

    // Save has two steps, building the document and then asking where to put it. This test fails
    // the first and checks that the second is not reached.
    TEST(USBTestController, EvidenceThatCannotBeBuiltIsExplained)
    {
        QThreadPool pool;
        USBTestController controller(pool);
        controller.setCapture([] { return Testing::scan({ Testing::device("Keyboard", "0x1") }); });
        int offers = 0;
        controller.setSaveLocationChooser([&](QWidget*, const QString&, auto done) {
            ++offers;
            done(std::nullopt);
        });
        // A builder reports failure by returning an empty optional and putting the reason in the
        // last argument; the window adds that reason to its own prefix.
        controller.setEvidenceBuilder([](const USBScanEvidence&, const USBScanEvidence&, QString* reason) {
            *reason = QStringLiteral("Not enough memory.");
            return std::optional<QByteArray>();
        });
        const Verdict verdict = presentAndDrive(controller, [&](QWidget* window) {
            ASSERT_TRUE(waitForCaptures(controller, 1));
            // Stops the 5-second re-captures, which could otherwise switch Save off for a moment
            // while the test wants to click it.
            controller.recaptureTimer()->stop();
            button(window, "saveEvidenceButton")->click();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return text(window, "usbSummary").startsWith("USB evidence could not be built"); },
                Testing::patienceMs));
            EXPECT_EQ(text(window, "usbSummary"), "USB evidence could not be built: Not enough memory.");
            EXPECT_EQ(offers, 0); // no panel, so nothing is written
            EXPECT_EQ(enabled(window), "11110");
            saveScreenshot(window, "usb-test-evidence-not-built.png");

            // Save is not stuck: once the document can be built, the panel comes.
            controller.setEvidenceBuilder(&USBPortScanService::evidenceJSON);
            button(window, "saveEvidenceButton")->click();
            EXPECT_TRUE(QTest::qWaitFor([&] { return offers == 1; }, Testing::patienceMs));
            button(window, "reviewButton")->click();
        });
        EXPECT_EQ(verdict.status, TestStatus::review);
    }

    TEST(USBTestController, AFailedCaptureAfterTheBaselineKeepsTheReport)
    {
        int calls = 0;
        QThreadPool pool;
        USBTestController controller(pool);
        // The first call gives the baseline and every later one fails, with an empty device list
        // and an error text.
        controller.setCapture([&calls] {
            ++calls; // captures run one at a time, so no race on the count
            if (calls == 1)
                return Testing::scan({ Testing::device("Keyboard", "0x1") });
            return Testing::scan({}, "Mac running from battery", QStringLiteral("USB capture timed out."));
        });
        const Verdict verdict = presentAndDrive(controller, [&](QWidget* window) {
            ASSERT_TRUE(waitForCaptures(controller, 1));
            const QString first = report(window);
            controller.captureAgain();
            ASSERT_TRUE(waitForCaptures(controller, 2));
            EXPECT_EQ(text(window, "usbStatus"), "USB scan unavailable: USB capture timed out. Review or retry.");
            EXPECT_EQ(report(window), first);
            // Save and Pass go off although a baseline exists, because both also need a good
            // latest capture. The report on view is still the one from capture 1.
            EXPECT_EQ(enabled(window), "10110");
            // Still holds the Keyboard: the failed scan, which has no devices, did not replace it.
            EXPECT_EQ(controller.baseline()->devices.size(), 1);
            button(window, "reviewButton")->click();
        });
        EXPECT_EQ(verdict.status, TestStatus::review);
        EXPECT_TRUE(verdict.detail.startsWith("USB port requires technician review; electrical output unverified. No "
                                              "newly enumerated USB device. Current: No USB devices enumerated."));
    }

    TEST(USBTestController, ARefreshKeepsTheReadingPlaceAndTheSelection)
    {
        int calls = 0;
        QThreadPool pool;
        USBTestController controller(pool);
        controller.setCapture([&calls] {
            ++calls; // one at a time
            QList<USBDeviceEvidence> devices;
            // Forty devices make the report taller than the view, without which there would be no
            // scroll position to keep.
            for (int i = 0; i < 40; ++i)
                devices << Testing::device(QStringLiteral("Hub %1").arg(i), QStringLiteral("0x%1").arg(i));
            // Every capture after the baseline finds one more device, listed at the bottom.
            for (int i = 1; i < calls; ++i)
                devices << Testing::device(QStringLiteral("Flash drive %1").arg(i), QStringLiteral("0xf%1").arg(i));
            return Testing::scan(devices);
        });
        const Verdict verdict = presentAndDrive(controller, [&](QWidget* window) {
            ASSERT_TRUE(waitForCaptures(controller, 1));
            ASSERT_NE(controller.recaptureTimer(), nullptr);
            controller.recaptureTimer()->stop(); // the captures below are asked for by hand
            auto* view = child<QPlainTextEdit>(window, "usbReport");
            QScrollBar* bar = view->verticalScrollBar();
            // The scroll bar gets its range from the laid-out text, so pending events must run
            // before its maximum is read.
            QCoreApplication::processEvents();
            ASSERT_GT(bar->maximum(), 0);

            // At the bottom, with the first heading selected: the new device shows, the selection stays.
            bar->setValue(bar->maximum());
            QTextCursor selection(view->document());
            selection.setPosition(0);
            // Selects the first 20 characters, "ORVEK USB PORT TEST ". They come before the
            // capture number, so the same text is there after a refresh and the selections can be
            // compared.
            selection.setPosition(20, QTextCursor::KeepAnchor);
            view->setTextCursor(selection);
            const QString selected = view->textCursor().selectedText();
            // Needed a second time because setTextCursor scrolls the cursor into view, and this
            // cursor is at the top of the report.
            bar->setValue(bar->maximum());
            controller.captureAgain();
            ASSERT_TRUE(waitForCaptures(controller, 2));
            QCoreApplication::processEvents();
            EXPECT_TRUE(report(window).contains("Flash drive 1"));
            // Rules out an empty success: if the range had collapsed, value and maximum would both
            // be 0 and the next check would still hold.
            EXPECT_GT(bar->value(), 0);
            EXPECT_EQ(bar->value(), bar->maximum());
            EXPECT_EQ(view->textCursor().selectedText(), selected);

            // Part way down: the view stays where the technician left it.
            bar->setValue(bar->maximum() / 2);
            // Reads the value back from the bar instead of repeating the division, so the later
            // comparison uses the position actually taken.
            const int middle = bar->value();
            controller.captureAgain();
            ASSERT_TRUE(waitForCaptures(controller, 3));
            QCoreApplication::processEvents();
            EXPECT_TRUE(report(window).contains("Flash drive 2"));
            // The report has grown at its lower end, so an unchanged value still shows the same
            // lines. A view at the bottom follows new text; one part way down does not.
            EXPECT_EQ(bar->value(), middle);
            EXPECT_EQ(view->textCursor().selectedText(), selected);
            button(window, "reviewButton")->click();
        });
        EXPECT_EQ(verdict.status, TestStatus::review);
    }

    TEST(USBTestController, TheEvidenceIsBuiltAndWrittenOnAWorker)
    {
        QThreadPool pool;
        // With a single worker, one blocked task holds back everything queued after it. That makes
        // it visible whether a step uses the pool or runs on the main thread.
        pool.setMaxThreadCount(1);
        USBTestController controller(pool);
        controller.setCapture([] { return Testing::scan({ Testing::device("Keyboard", "0x1") }); });
        // Empty until the chooser is called, so it doubles as the sign that the document has been
        // built. Keeping the callback also lets the test decide when the write begins.
        std::function<void(std::optional<QString>)> save;
        controller.setSaveLocationChooser([&](QWidget*, const QString&, auto done) { save = std::move(done); });
        QTemporaryDir dir;
        const QString path = dir.filePath("evidence.json");

        // Keeps the pool's one worker busy until released.
        QSemaphore busy;
        QSemaphore release;
        // The task signals busy once it is running and then blocks on release. Waiting for that
        // signal makes sure the worker is really taken before the test goes on; false means that
        // it did not start in time.
        const auto occupyWorker = [&] {
            pool.start([&] {
                busy.release();
                release.acquire();
            });
            return busy.tryAcquire(1, Testing::patienceMs);
        };

        const Verdict verdict = presentAndDrive(controller, [&](QWidget* window) {
            ASSERT_TRUE(waitForCaptures(controller, 1));
            // An automatic capture would queue behind the blocked worker and disturb the order of
            // tasks this test depends on.
            controller.recaptureTimer()->stop();

            ASSERT_TRUE(occupyWorker());
            button(window, "saveEvidenceButton")->click();
            QCoreApplication::processEvents();
            // Events have been processed, yet the chooser has not been called, so the build must
            // be waiting for the blocked worker.
            EXPECT_FALSE(save) << "the document was built on the main thread";
            release.release();
            ASSERT_TRUE(QTest::qWaitFor([&] { return bool(save); }, Testing::patienceMs));

            // The worker is blocked again for the second half, because building and writing are
            // separate tasks and each must be shown to use the pool.
            ASSERT_TRUE(occupyWorker());
            save(path);
            QCoreApplication::processEvents();
            EXPECT_FALSE(QFile::exists(path)) << "the file was written on the main thread";
            release.release();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return text(window, "usbSummary").startsWith("Evidence saved locally to evidence.json."); },
                Testing::patienceMs));
            EXPECT_TRUE(QFile::exists(path));
            button(window, "reviewButton")->click();
        });
        EXPECT_EQ(verdict.status, TestStatus::review);
    }

    TEST(USBTestController, EndingWhileTheFirstCaptureRunsDropsItsResult)
    {
        // Holds the capture open until after the window has ended. Both this and the counter are
        // declared before the pool, whose destructor waits for its tasks, so they outlive the
        // capture that uses them.
        QSemaphore release;
        // Atomic because the worker adds to it while the main thread polls it.
        std::atomic<int> started { 0 };
        QThreadPool pool;
        USBTestController controller(pool);
        controller.setCapture([&] {
            ++started;
            release.acquire();
            return Testing::scan({ Testing::device("Keyboard", "0x1") });
        });
        const Verdict verdict = presentAndDrive(controller, [&](QWidget* window) {
            // Makes sure the capture is running and not merely queued, so that the Review click
            // really falls in the middle of it.
            ASSERT_TRUE(QTest::qWaitFor([&] { return started.load() == 1; }, Testing::patienceMs));
            EXPECT_EQ(text(window, "usbStatus"), "Reading USB baseline from macOS…");
            EXPECT_EQ(report(window), "");
            EXPECT_TRUE(text(window, "usbSummary").startsWith("USB current figures are device-reported requests"));
            // Fail and Review work while the first capture is running, so a slow tool cannot hold
            // the technician in the window.
            EXPECT_EQ(enabled(window), "00110");
            controller.captureAgain(); // a capture is in flight: dropped, not queued
            button(window, "reviewButton")->click();
        });
        release.release();
        // First the worker finishes, then several rounds of events give a late result every chance
        // to arrive. Without them the zero count below could just mean that it had not been
        // delivered yet.
        pool.waitForDone();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // Still one: the captureAgain call made during the capture did not start another, even
        // after the worker became free.
        EXPECT_EQ(started.load(), 1);
        // The finished scan was dropped, so it neither counts as a capture nor changes the verdict
        // already given, whose detail says that USB capture was unavailable.
        EXPECT_EQ(controller.capturedCount(), 0);
        EXPECT_EQ(verdict.calls, 1);
        EXPECT_EQ(verdict.detail,
            "USB port requires technician review; electrical output unverified. USB capture was "
            "unavailable. No port data-path or charge output verified.");
    }

} // namespace
} // namespace VarneloRecovery
