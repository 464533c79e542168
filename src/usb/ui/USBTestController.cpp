/*
 * Runs the USB test window from the first scan to the saved evidence. start builds the window and
 * schedules the baseline; captureNow runs a capture on the pool, takeIn stores its result on the
 * way back, and refreshReport puts it on screen. The first capture that succeeds becomes the
 * baseline and starts the timer that repeats the cycle. Saving is a second path: saveEvidence
 * builds the document on a worker, offerEvidence asks for a path, and another task writes the
 * file. m_scanning and m_buildingEvidence keep each path to one run at a time.
 */
#include "usb/ui/USBTestController.h"

#include "testwindows/ManualTestModal.h"
#include "testwindows/TechnicianDecisionWindow.h"
#include "testwindows/TestWindowStyle.h"
#include "usb/USBPortScanService.h"
#include "usb/USBTestReport.h"
#include "utils/MainThreadDelivery.h"
#include "utils/SaveFolder.h"
#include "utils/WholeFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <utility>

namespace VarneloRecovery {

namespace {

    // A tick that comes while a capture is still running is dropped by captureNow. A capture that
    // takes 7 seconds misses the tick at 5, and the next one starts at 10.
    constexpr int recaptureIntervalMs = 5000;

    // A label wrapping by word, at most four lines high.
    QLabel* label(const QString& text, int size, QFont::Weight weight, const char* objectName)
    {
        QLabel* made = TestWindowStyle::makeLabel(text, TestWindowStyle::systemFont(size, weight), objectName);
        made->setWordWrap(true);
        // With a line spacing of 15 the cap is 15 * 4 + 2 = 62 pixels.
        made->setMaximumHeight(QFontMetrics(made->font()).lineSpacing() * 4 + 2);
        return made;
    }

    // New report text in place of the old, the technician's reading place kept: the scroll
    // position (the bottom, where the newest devices are listed, when that is where the view
    // was) and the selection, as far as the new text reaches.
    void replaceKeepingPlace(QPlainTextEdit* report, const QString& text)
    {
        // Setting the same text again would still reset the cursor and the scroll position, so an
        // unchanged report is left alone.
        if (report->toPlainText() == text)
            return;
        QScrollBar* bar = report->verticalScrollBar();
        // A report that fits without scrolling has value and maximum both 0. The first test keeps
        // that from counting as the bottom, or the view would jump to the end once the text grows.
        const bool atBottom = bar->value() > 0 && bar->value() == bar->maximum();
        const int scrolled = bar->value();
        const QTextCursor before = report->textCursor();
        // Taken as plain numbers, because a cursor stays tied to its document and moves when the
        // text is replaced.
        const int anchor = before.anchor();
        const int position = before.position();

        report->setPlainText(text);

        QTextCursor after(report->document());
        // characterCount includes the closing paragraph separator, so "abc" counts 4 and its last
        // valid position is 3.
        const int end = report->document()->characterCount() - 1;
        // The anchor goes first and the position follows with KeepAnchor, which keeps the
        // direction of the selection. Anchor 50 and position 20 in a new text ending at 30 become
        // 30 and 20.
        after.setPosition(std::min(anchor, end));
        after.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
        report->setTextCursor(after);
        // Done last, since setting the text and the cursor can both move the view. The scroll bar
        // limits the old value to its new range when the report got shorter.
        bar->setValue(atBottom ? bar->maximum() : scrolled);
    }

    // A capture that throws (out of memory on a huge reply) ends as a failed capture, so the
    // window leaves "scanning" and offers Capture Again instead of waiting for a result forever.
    std::shared_ptr<const USBScanEvidence> capturedOrFailed(const std::function<USBScanEvidence()>& capture)
    {
        QString reason;
        try {
            return std::make_shared<const USBScanEvidence>(capture());
        } catch (const std::bad_alloc&) {
            // bad_alloc is itself a std::exception, so it must be caught first to get this
            // wording.
            reason = QStringLiteral("Not enough memory.");
        } catch (const std::exception& error) {
            reason = QString::fromUtf8(error.what());
        }
        // A failure also returns a complete object, never null: takeIn uses the pointer without a
        // check.
        USBScanEvidence failed;
        failed.capturedAt = QDateTime::currentDateTimeUtc();
        failed.rawUSB = failed.rawPower = QByteArrayLiteral("{}");
        failed.error = QStringLiteral("USB capture failed: ") + reason;
        return std::make_shared<const USBScanEvidence>(std::move(failed));
    }

} // namespace

// The three functions start out as the real panel, capture and builder; the setters can put others
// in their place. The pool is held through a QPointer, which turns null when the pool is
// destroyed.
USBTestController::USBTestController(QThreadPool& pool)
    : m_pool(&pool)
    , m_chooseSaveLocation(&USBTestController::chooseWithSavePanel)
    , m_capture(&USBPortScanService::capture)
    , m_buildEvidence(&USBPortScanService::evidenceJSON)
{
}

// Hands both captures to the pool, so that freeing large replies does not hold up the thread that
// destroys the controller.
USBTestController::~USBTestController()
{
    release(std::move(m_baseline));
    release(std::move(m_latest));
}

// The pointer is moved into the task, so the caller's thread keeps no share that could turn out to
// be the last. Nothing is queued for a null capture. Other holders, such as an evidence build,
// keep the data alive until they finish.
void USBTestController::release(std::shared_ptr<const USBScanEvidence> capture) const
{
    if (capture && m_pool)
        m_pool->start([capture = std::move(capture)]() mutable { capture.reset(); });
}

void USBTestController::start(QWidget* over)
{
    using namespace TestWindowStyle;
    TechnicianDecisionWindow* window = makeWindow(
        QSize(1000, 690), "usbTestWindow", QStringLiteral("Orvek USB Port / Charging Evidence Test"), over);

    QLabel* heading
        = makeLabel(QStringLiteral("USB Port and Power Detection"), systemFont(21, QFont::Bold), "usbHeading");
    QLabel* instructions = label(
        QStringLiteral("Wait for the baseline scan. Plug a known-good USB data device into the port being tested. ")
            + QStringLiteral(
                "New devices appear automatically, or click Capture Again. Pass unlocks only after a new USB ")
            + QStringLiteral("data connection is actually detected. Fail and Review are always available."),
        12, QFont::Normal, "usbInstructions");
    m_statusLabel = label(QStringLiteral("Capturing baseline USB devices…"), 12, QFont::DemiBold, "usbStatus");

    m_fullReport = new QPlainTextEdit;
    m_fullReport->setObjectName(QStringLiteral("usbReport"));
    m_fullReport->setReadOnly(true);
    m_fullReport->setTextInteractionFlags(Qt::TextSelectableByMouse); // selectable, no caret
    m_fullReport->setFont(monospacedFont(11, QFont::Normal));
    m_fullReport->document()->setDocumentMargin(12);
    m_fullReport->setFrameShape(QFrame::StyledPanel);
    m_fullReport->setFrameShadow(QFrame::Sunken);
    m_fullReport->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_fullReport->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_fullReport->resize(900, 410);

    m_summaryLabel
        = label(QStringLiteral("USB current figures are device-reported requests, not measured charging current. ")
                + QStringLiteral("Charging-only cables/devices may not enumerate. A USB power meter is needed to "
                                 "verify output current."),
            11, QFont::Normal, "usbSummary");
    QPalette secondary = m_summaryLabel->palette();
    secondary.setColor(QPalette::WindowText, secondaryLabelColor(window->palette()));
    m_summaryLabel->setPalette(secondary);

    m_refreshButton = makeButton(QStringLiteral("Capture Again"), "captureAgainButton");
    m_saveButton = makeButton(QStringLiteral("Save Full USB Evidence"), "saveEvidenceButton");
    connect(m_refreshButton, &QPushButton::clicked, this, &USBTestController::captureAgain);
    connect(m_saveButton, &QPushButton::clicked, this, &USBTestController::saveEvidence);
    // Both stay off until takeIn has a first result; saving also needs that capture to have
    // succeeded.
    m_refreshButton->setEnabled(false);
    m_saveButton->setEnabled(false);

    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(0);
    column->addWidget(heading);
    column->addSpacing(8);
    column->addWidget(instructions);
    column->addSpacing(12);
    column->addWidget(m_statusLabel);
    column->addSpacing(10);
    // The only stretch in the column: extra window height goes to the report.
    column->addWidget(m_fullReport, 1);
    column->addSpacing(12);
    column->addWidget(m_summaryLabel);
    column->addSpacing(14);
    column->addLayout(makeVerdictRow({ m_refreshButton, m_saveButton }));

    // Scheduled instead of called here, because captureNow does nothing unless the test is open.
    // Were this call dropped, nothing else would start a capture: the button is disabled and the
    // timer needs a baseline. The QPointer covers a controller destroyed before the call comes.
    ManualTestModal::schedule([self = QPointer<USBTestController>(this)] {
        if (self)
            self->captureNow(true);
    });
    runWindow(over);
}

// isInitial only chooses the status text. Whether a result becomes the baseline is decided in
// takeIn, so after a failed first scan a later capture can still take that role.
void USBTestController::captureNow(bool isInitial)
{
    if (!isOpen() || m_scanning)
        return; // ended, or a capture is in flight: dropped, not queued
    // Set before the work is queued and cleared in takeIn; in between, clicks and timer ticks have
    // no effect.
    m_scanning = true;
    if (m_refreshButton)
        m_refreshButton->setEnabled(false);
    if (m_saveButton)
        m_saveButton->setEnabled(false);
    if (m_statusLabel)
        m_statusLabel->setText(isInitial ? QStringLiteral("Reading USB baseline from macOS…")
                                         : QStringLiteral("Re-reading USB devices and reported power…"));
    // The capture runs to its end even when the test has ended or the controller is gone;
    // its result is then dropped.
    const LatestRequest::Ticket ticket = m_captures.start();
    // m_capture is copied into the task, so the worker does not touch the controller. A result
    // that still counts goes to takeIn, a dropped one to release, which has the pool free it.
    m_captures.deliver(
        QtConcurrent::run(m_pool.data(), [capture = m_capture] { return capturedOrFailed(capture); }), this, ticket,
        [this](std::shared_ptr<const USBScanEvidence> result) { takeIn(std::move(result)); },
        [this](std::shared_ptr<const USBScanEvidence> result) { release(std::move(result)); });
}

// Stores a finished capture, failed or not, and updates the window. After a failure, a success A
// and a success B, the count is 3, the baseline A and the latest B.
void USBTestController::takeIn(std::shared_ptr<const USBScanEvidence> capture)
{
    m_scanning = false;
    ++m_capturedCount;
    // Read now, because the capture is moved away below.
    const bool succeeded = capture->succeeded();
    // Set once and not replaced later: comparing against a newer capture would make a device
    // plugged in meanwhile look as if it had been there from the start.
    if (!m_baseline && succeeded)
        m_baseline = capture;
    // The previous latest goes to the pool. When it is also the baseline, m_baseline still holds
    // it and it lives on.
    release(std::exchange(m_latest, std::move(capture)));
    if (m_refreshButton)
        m_refreshButton->setEnabled(true);
    if (m_saveButton)
        m_saveButton->setEnabled(succeeded && m_baseline);
    refreshReport();
    // Automatic recaptures begin only with a baseline; until then Capture Again is the way to
    // retry. The null check keeps later captures from adding a second timer.
    if (m_baseline && !m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(recaptureIntervalMs);
        connect(m_timer, &QTimer::timeout, this, [this] { captureNow(false); });
        m_timer->start();
    }
}

void USBTestController::refreshReport()
{
    const auto report = USBTestReport::make(m_baseline.get(), m_latest.get(), m_capturedCount);
    if (!report)
        return;
    if (m_statusLabel)
        m_statusLabel->setText(report->statusLine);
    refreshVerdicts();
    // After a failed capture only the status line and verdicts are refreshed; the last report
    // stays readable.
    if (report->reportText && m_fullReport)
        replaceKeepingPlace(m_fullReport, *report->reportText);
}

void USBTestController::captureAgain() { captureNow(false); }

void USBTestController::saveEvidence()
{
    // A second click while a document is being built is ignored. The flag covers the build only,
    // not the time the save panel is open.
    if (!m_baseline || !m_latest || !testWindow() || m_buildingEvidence)
        return;
    // The document of this moment, built on a worker: captures taken meanwhile or while the
    // panel is open do not change it.
    m_buildingEvidence = true;
    // The task holds its own shares of both captures, so takeIn may replace m_latest while it
    // runs. The captures are const, so reading them on the worker needs no lock.
    deliverOnMainThread(QtConcurrent::run(m_pool.data(),
                            [build = m_buildEvidence, baseline = m_baseline, latest = m_latest] {
                                BuiltEvidence built;
                                built.document = build(*baseline, *latest, &built.failure);
                                return built;
                            }),
        this, [this](const BuiltEvidence& built) { offerEvidence(built); });
}

void USBTestController::offerEvidence(const BuiltEvidence& built)
{
    // Cleared before the early returns, so that a failed build does not block the next attempt.
    m_buildingEvidence = false;
    if (!testWindow())
        return;
    if (!built.document) {
        if (m_summaryLabel)
            m_summaryLabel->setText(QStringLiteral("USB evidence could not be built: ") + built.failure);
        return;
    }
    const QString proposed = USBPortScanService::proposedEvidenceFileName(QDateTime::currentDateTimeUtc());
    // The callback may run long after this method returns. It therefore carries its own copy of
    // the bytes and a QPointer to the controller, and reads no member before the file is written.
    m_chooseSaveLocation(testWindow(), proposed,
        [pool = m_pool.data(), self = QPointer<USBTestController>(this), bytes = *built.document](
            std::optional<QString> path) {
            if (!path || path->isEmpty())
                return;
            // A confirmed save writes its file, and remembers its folder, even when the test has
            // gone: the outcome is delivered to the application, not to the controller.
            deliverOnMainThread(QtConcurrent::run(pool,
                                    [path = *path, bytes] {
                                        WholeFile::Said said;
                                        said.failure
                                            = USBPortScanService::writeEvidenceFile(path, bytes, &said.notKept);
                                        return said;
                                    }),
                QCoreApplication::instance(), [self, path = *path](const WholeFile::Said& said) {
                    if (!said.failure)
                        SaveFolder::saved(path);
                    // From here on only the window's text is concerned, and the label can be gone
                    // even when the controller is not. A file saved as /tmp/usb.json is reported
                    // by its name, usb.json, without the folder.
                    if (!self || !self->m_summaryLabel)
                        return;
                    // What a replaced file lost is said after the sentences it always reads.
                    self->m_summaryLabel->setText(said.failure
                            ? QStringLiteral("USB evidence could not be saved: ") + *said.failure
                            : QStringLiteral("Evidence saved locally to ") + QFileInfo(path).fileName()
                                + QStringLiteral(". ")
                                + QStringLiteral("USB requested power is not a measured current.")
                                + (said.notKept.isEmpty() ? QString() : QLatin1Char(' ') + said.notKept));
                });
        });
}

// open returns at once and the answer arrives through the signal, so the panel lives on the heap
// and deletes itself on closing. Cancelling emits no fileSelected, so done is not called then.
void USBTestController::chooseWithSavePanel(
    QWidget* window, const QString& proposedName, std::function<void(std::optional<QString>)> done)
{
    auto* panel = new QFileDialog(window, QStringLiteral("Save Orvek USB Device & Power Evidence"));
    panel->setObjectName(QStringLiteral("usbEvidenceSavePanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setDirectory(SaveFolder::start());
    panel->selectFile(proposedName);
    panel->setWindowModality(Qt::WindowModal); // a sheet of the test window
    QObject::connect(panel, &QFileDialog::fileSelected, panel,
        [done = std::move(done)](const QString& path) { done(path.isEmpty() ? std::nullopt : std::optional(path)); });
    panel->open();
}

// Judged on the latest capture alone: a device that was plugged in and is gone again by the last
// capture does not count.
bool USBTestController::canPass() const
{
    return m_baseline && m_latest && !USBPortScanService::compare(*m_baseline, *m_latest).added.isEmpty();
}

// Either pointer is null when the test ends before a capture has filled it.
QString USBTestController::verdictDetail(TestStatus status) const
{
    return USBTestReport::completionDetail(status, m_baseline.get(), m_latest.get());
}

void USBTestController::releaseDevices()
{
    // Dropped before the timer goes: a late result reaching takeIn would find a baseline and no
    // timer, and start a new one. The captures themselves stay, so the verdict detail can still be
    // made from them.
    m_captures.drop();
    if (m_timer) {
        m_timer->stop();
        // deleteLater, because this may be running inside the timer's own timeout signal.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
}

} // namespace VarneloRecovery
