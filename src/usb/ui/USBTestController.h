#pragma once

#include "testwindows/InteractiveTestController.h"
#include "usb/USBScanEvidence.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QThreadPool;
class QTimer;
class QWidget;

namespace VarneloRecovery {

// The USB port and power test: a baseline capture of the USB tree, a new capture
// every 5 seconds while the technician plugs a known-good data device into the port
// under test, the evidence report and file, and the technician's verdict. Pass is
// possible only once a capture shows a device the baseline did not have.
class USBTestController final : public InteractiveTestController {
    Q_OBJECT
public:
    // Captures run on the given pool (the application's), or the global one.
    explicit USBTestController(QThreadPool* pool = nullptr);
    ~USBTestController() override;

    // Where the evidence is saved: shows a save panel over the window proposing the
    // name, and calls done with the chosen path, or with none when cancelled.
    using SaveLocationChooser = std::function<void(
        QWidget* window, const QString& proposedName, std::function<void(std::optional<QString> path)> done)>;
    void setSaveLocationChooser(SaveLocationChooser chooser) { m_chooseSaveLocation = std::move(chooser); }
    // One capture, run on a worker; USBPortScanService::capture unless replaced.
    void setCapture(std::function<USBScanEvidence()> capture) { m_capture = std::move(capture); }

    const std::optional<USBScanEvidence>& baseline() const { return m_baseline; }
    const std::optional<USBScanEvidence>& latest() const { return m_latest; }
    int capturedCount() const { return m_capturedCount; }
    bool isScanning() const { return m_scanning; }
    QTimer* recaptureTimer() const { return m_timer; }

public slots:
    void captureAgain();
    void saveEvidence();

protected:
    void start(QWidget* over) override;
    QString verdictDetail(TestStatus status) const override;
    // Pass needs a capture that shows a device the baseline did not have.
    bool canPass() const override;
    void releaseDevices() override;

private:
    void captureNow(bool isInitial);
    void takeIn(const USBScanEvidence& capture);
    void refreshReport();
    static void chooseWithSavePanel(
        QWidget* window, const QString& proposedName, std::function<void(std::optional<QString>)> done);

    std::optional<USBScanEvidence> m_baseline;
    std::optional<USBScanEvidence> m_latest;
    QTimer* m_timer = nullptr;
    bool m_scanning = false;
    int m_capturedCount = 0;
    QPointer<QLabel> m_statusLabel;
    QPointer<QLabel> m_summaryLabel;
    QPointer<QPlainTextEdit> m_fullReport;
    QPointer<QPushButton> m_refreshButton;
    QPointer<QPushButton> m_saveButton;
    QPointer<QPushButton> m_passButton;
    QPointer<QPushButton> m_failButton;
    QPointer<QPushButton> m_reviewButton;

    QThreadPool* m_pool = nullptr;
    SaveLocationChooser m_chooseSaveLocation;
    std::function<USBScanEvidence()> m_capture;
};

} // namespace VarneloRecovery
