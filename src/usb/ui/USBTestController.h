#pragma once

#include "testwindows/InteractiveTestController.h"
#include "usb/USBScanEvidence.h"
#include "utils/LatestRequest.h"

#include <QByteArray>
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
    // Captures, the evidence and its file are made on the given pool (the application's),
    // which must outlive the work it is given.
    explicit USBTestController(QThreadPool& pool);
    ~USBTestController() override;

    // Where the evidence is saved: shows a save panel over the window proposing the
    // name, and calls done with the chosen path, or with none when cancelled.
    using SaveLocationChooser = std::function<void(
        QWidget* window, const QString& proposedName, std::function<void(std::optional<QString> path)> done)>;
    void setSaveLocationChooser(SaveLocationChooser chooser) { m_chooseSaveLocation = std::move(chooser); }
    // One capture, run on a worker; USBPortScanService::capture unless replaced.
    void setCapture(std::function<USBScanEvidence()> capture) { m_capture = std::move(capture); }
    // The evidence document of a baseline and a latest capture, or none with the reason;
    // run on a worker, never throws. USBPortScanService::evidenceJSON unless replaced.
    using EvidenceBuilder = std::function<std::optional<QByteArray>(
        const USBScanEvidence& baseline, const USBScanEvidence& latest, QString* reason)>;
    void setEvidenceBuilder(EvidenceBuilder build) { m_buildEvidence = std::move(build); }

    // Null until there is one.
    const USBScanEvidence* baseline() const { return m_baseline.get(); }
    const USBScanEvidence* latest() const { return m_latest.get(); }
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
    // The evidence document, or why there is none.
    struct BuiltEvidence {
        std::optional<QByteArray> document;
        QString failure;
    };

    void captureNow(bool isInitial);
    void takeIn(std::shared_ptr<const USBScanEvidence> capture);
    void refreshReport();
    // Offers the built document for saving: a save panel, then the file written on a worker.
    // Without a document, the window says why.
    void offerEvidence(const BuiltEvidence& built);
    // Lets go of a capture on a worker, where its last copy is then freed; here once the pool
    // is gone.
    void release(std::shared_ptr<const USBScanEvidence> capture) const;
    static void chooseWithSavePanel(
        QWidget* window, const QString& proposedName, std::function<void(std::optional<QString>)> done);

    // Shared, never changed: a capture's raw replies can be large, and the evidence is
    // built from them on a worker while newer captures come in. Let go of on the pool.
    std::shared_ptr<const USBScanEvidence> m_baseline;
    std::shared_ptr<const USBScanEvidence> m_latest;
    QTimer* m_timer = nullptr;
    // At most one capture runs; its result counts only while the test is open.
    LatestRequest m_captures;
    bool m_scanning = false;
    int m_capturedCount = 0;
    bool m_buildingEvidence = false;
    QPointer<QLabel> m_statusLabel;
    QPointer<QLabel> m_summaryLabel;
    QPointer<QPlainTextEdit> m_fullReport;
    QPointer<QPushButton> m_refreshButton;
    QPointer<QPushButton> m_saveButton;

    // The application's pool goes before the test when the program quits.
    const QPointer<QThreadPool> m_pool;
    SaveLocationChooser m_chooseSaveLocation;
    std::function<USBScanEvidence()> m_capture;
    EvidenceBuilder m_buildEvidence;
};

} // namespace VarneloRecovery
