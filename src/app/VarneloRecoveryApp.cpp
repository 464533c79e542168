#include "app/VarneloRecoveryApp.h"

#include "app/AutomaticCheckRunner.h"
#include "app/BarcodeView.h"
#include "app/ExportHandOff.h"
#include "app/FullInventoryWindow.h"
#include "app/HeaderBar.h"
#include "app/OrvekSignInController.h"
#include "app/Code128Barcode.h"
#include "app/GatheredInfo.h"
#include "app/RoundedPanel.h"
#include "app/Spinner.h"
#include "app/TestsTableModel.h"
#include "app/TestsTableView.h"
#include "app/TextLabel.h"
#include "export/ui/RecoveryExportController.h"
#include "inventory/ProcessRun.h"
#include "testwindows/AudioTester.h"
#include "records/MainThreadDelivery.h"
#include "records/RecoveryOutcomePolicy.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QThread>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace VarneloRecovery {

namespace {

// The grid's fixed columns (captions, values) and the window insets around it.
constexpr int gridColumnWidths[] = {78, 245, 78, 245, 92, 245};
constexpr int gridColumnSpacing = 9;
constexpr int gridWidth = 78 + 245 + 78 + 245 + 92 + 245 + 5 * gridColumnSpacing;
// Panel insets of 14 and window insets of 24 on each side.
constexpr int minimumContentWidth = gridWidth + 2 * 14 + 2 * 24;
// A frame minimum of 870 less the 28-pixel title bar.
constexpr int minimumContentHeight = 870 - 28;
// The pool's tasks mostly wait on commands and the network, not on a core: the header
// probes, the scan, the automatic checks, applicability, the gateway calls and a USB
// capture must all be able to run at once, however few cores the Mac has.
constexpr int minimumPoolThreads = 8;

QPushButton* makeButton(const QString& title, const QString& objectName)
{
    auto* button = new QPushButton(title);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    return button;
}

} // namespace

VarneloRecoveryApp::VarneloRecoveryApp(GatewayConfig gateway)
    : m_tests(makeTestRows()), m_orvekClient(std::move(gateway))
{
    // The light and dark themes are palettes of this style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Only closing the main window ends the program (windowWillClose), not closing the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    m_threadPool.setMaxThreadCount(std::max(minimumPoolThreads, QThread::idealThreadCount()));
}

VarneloRecoveryApp::~VarneloRecoveryApp()
{
    // Work not yet started is dropped; running work ends within its own time limits.
    m_threadPool.clear();
    // Gateway transfers under way end now; their results are dropped.
    if (m_orvekSignIn)
        m_orvekSignIn->cancelCalls();
    if (m_exportController)
        m_exportController->cancelRequests();
}

QList<TestRecordPtr> VarneloRecoveryApp::makeTestRows()
{
    const auto automatic = TestKind::automatic;
    const auto interactive = TestKind::interactive;
    return {
        makeTestRecord(QStringLiteral("cpu"), QStringLiteral("CPU / SoC Identity"), automatic),
        makeTestRecord(QStringLiteral("memory"), QStringLiteral("Installed Memory"), automatic),
        makeTestRecord(QStringLiteral("storage"), QStringLiteral("Internal Storage / APFS"), automatic),
        makeTestRecord(QStringLiteral("storage-health"), QStringLiteral("Storage Health"), automatic),
        makeTestRecord(QStringLiteral("system-health"), QStringLiteral("System Health"), automatic),
        makeTestRecord(QStringLiteral("battery-health"), QStringLiteral("Battery Health"), automatic),
        makeTestRecord(QStringLiteral("activation-lock"), QStringLiteral("Apple Activation Lock"), automatic),
        makeTestRecord(QStringLiteral("mdm-enrollment"), QStringLiteral("Management Enrollment"), automatic),
        makeTestRecord(QStringLiteral("wireless-hardware"), QStringLiteral("Wi-Fi Hardware"), automatic),
        makeTestRecord(QStringLiteral("bluetooth"), QStringLiteral("Bluetooth Hardware"), automatic),
        makeTestRecord(QStringLiteral("network"), QStringLiteral("Network Connectivity"), automatic),
        makeTestRecord(QStringLiteral("fingerprint"), QStringLiteral("Touch ID Hardware"), automatic),
        makeTestRecord(QStringLiteral("mac-security"), QStringLiteral("Platform Security"), automatic),
        makeTestRecord(QStringLiteral("keyboard"), QStringLiteral("Keyboard"), interactive),
        makeTestRecord(QStringLiteral("pointer"), QStringLiteral("Trackpad / Mouse"), interactive),
        makeTestRecord(QStringLiteral("display"), QStringLiteral("Display / Dead Pixels"), interactive),
        makeTestRecord(QStringLiteral("sound"), QStringLiteral("Speakers"), interactive),
        makeTestRecord(QStringLiteral("microphone"), QStringLiteral("Microphone"), interactive),
        makeTestRecord(QStringLiteral("camera"), QStringLiteral("Camera"), interactive),
        makeTestRecord(QStringLiteral("usb"), QStringLiteral("USB Detection"), interactive),
    };
}

TextLabel* VarneloRecoveryApp::makeLabel(const QString& text, int size, QFont::Weight weight, Theme::Color color)
{
    auto* label = new TextLabel(text);
    label->setFont(Theme::systemFont(size, weight));
    label->setTextColor(color);
    label->setElideMode(Qt::ElideRight);
    return label;
}

// MARK: Launch and close

void VarneloRecoveryApp::applicationDidFinishLaunching()
{
    buildWindow();
    refreshHeader();
    refreshGatheredInfo();
    prepareInteractiveApplicability();
    checkOrvekConnectivity();
}

bool VarneloRecoveryApp::applicationWillTerminate(std::chrono::milliseconds budget)
{
    // The scan, a check, a probe or a USB capture waiting on a command returns at once,
    // and what follows it in the same task finds every later command refused.
    ProcessRun::endAll();
    // A tone sequence still playing out after its test ended.
    AudioTester::stopAll();
    if (m_orvekSignIn)
        m_orvekSignIn->cancelCalls();
    if (m_exportController)
        m_exportController->cancelRequests();
    m_threadPool.clear();
    return m_threadPool.waitForDone(int(budget.count()));
}

bool VarneloRecoveryApp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched->isWidgetType())
        windowWillClose(static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}

void VarneloRecoveryApp::windowWillClose(QWidget* closing)
{
    if (closing && m_inventoryWindow && closing == m_inventoryWindow.get()) {
        // Dropped after the close event has returned; the next press builds a new window.
        QMetaObject::invokeMethod(
            this,
            [this, closing] {
                if (m_inventoryWindow.get() == closing)
                    m_inventoryWindow.reset();
            },
            Qt::QueuedConnection);
        return;
    }
    if (!closing || closing != m_window.get())
        return;
    // Not from inside the close event: the window finishes closing first.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// MARK: Main window

void VarneloRecoveryApp::buildWindow()
{
    m_window = std::make_unique<QWidget>();
    QWidget* window = m_window.get();
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setWindowTitle(QStringLiteral("Varnelo for MAC"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->installEventFilter(this);
    window->setPalette(Theme::palette(Theme::Appearance::light));
    window->setAutoFillBackground(true);
    window->setFont(Theme::systemFont(12, QFont::Normal));
    window->resize(1240, 1010);
    window->setMinimumSize(minimumContentWidth, minimumContentHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());

    auto* root = new QVBoxLayout(window);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 14, 24, 14);
    body->setSpacing(0);
    root->addLayout(body, 1);
    body->addWidget(buildSignInPanel());
    body->addSpacing(12);
    body->addWidget(buildInfoPanel());
    body->addSpacing(14);
    body->addLayout(buildButtonRow());
    body->addSpacing(15);

    m_tableModel = new TestsTableModel(m_tests, window);
    m_tableView = new TestsTableView(m_tableModel);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    connect(m_tableView, &TestsTableView::runTestRequested, this, &VarneloRecoveryApp::runSingleManual);
    body->addWidget(m_tableView, 1);
    body->addSpacing(14);

    auto* footer = makeLabel(QStringLiteral("Recovery mode is diagnostic-first. Filesystem repair is not performed "
                                            "automatically. Kelvane and Sheets writes require signed-in, explicit "
                                            "technician confirmation."),
                             10, QFont::Normal, Theme::Color::secondaryLabel);
    footer->setObjectName(QStringLiteral("footerLabel"));
    footer->setFixedHeight(20);
    auto* footerRow = new QHBoxLayout;
    footerRow->setContentsMargins(2, 0, 2, 0);
    footerRow->addWidget(footer);
    body->addLayout(footerRow);

    applyPanelColors();
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget* VarneloRecoveryApp::buildHeader()
{
    HeaderBar::Parts parts;
    parts.badge = new RoundedPanel(12);
    parts.badge->setObjectName(QStringLiteral("badge"));
    parts.badge->setFillColor(Theme::badgeFill());
    parts.badgeText = makeLabel(QStringLiteral("VN"), 20, QFont::Bold, Theme::Color::white);
    parts.badgeText->setObjectName(QStringLiteral("badgeText"));
    parts.badgeText->setAlignment(Qt::AlignCenter);
    parts.productName = makeLabel(QStringLiteral("Varnelo for MAC"), 25, QFont::Bold);
    parts.productName->setObjectName(QStringLiteral("productName"));
    parts.subtitle = makeLabel(QStringLiteral("Native Mac diagnostics for Intel + Apple Silicon"), 11, QFont::Medium,
                               Theme::Color::secondaryLabel);
    parts.subtitle->setObjectName(QStringLiteral("subtitle"));

    m_headerTitle = makeLabel(QStringLiteral("Detecting Mac\u2026"), 18, QFont::DemiBold);
    m_headerTitle->setObjectName(QStringLiteral("headerTitle"));
    m_headerTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_headerDetail = makeLabel(QString(), 10, QFont::Medium, Theme::Color::secondaryLabel);
    m_headerDetail->setObjectName(QStringLiteral("headerDetail"));
    m_headerDetail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_serialBarcodeView = new BarcodeView;
    m_serialBarcodeView->setObjectName(QStringLiteral("serialBarcodeView"));
    m_serialBarcodeLabel = makeLabel(QStringLiteral("Serial"), 9, QFont::DemiBold, Theme::Color::secondaryLabel);
    m_serialBarcodeLabel->setObjectName(QStringLiteral("serialBarcodeLabel"));
    m_serialBarcodeLabel->setAlignment(Qt::AlignCenter);
    parts.title = m_headerTitle;
    parts.detail = m_headerDetail;
    parts.barcode = m_serialBarcodeView;
    parts.barcodeCaption = m_serialBarcodeLabel;

    auto* header = new HeaderBar(parts);
    header->setObjectName(QStringLiteral("headerBar"));
    return header;
}

QWidget* VarneloRecoveryApp::buildSignInPanel()
{
    m_orvekPanel = new RoundedPanel(12);
    m_orvekPanel->setObjectName(QStringLiteral("orvekPanel"));
    m_orvekPanel->setFixedHeight(82);

    auto* title = makeLabel(QStringLiteral("Kelvane Session"), 13, QFont::Bold);
    title->setObjectName(QStringLiteral("orvekPanelTitle"));
    m_orvekStatusLabel =
        makeLabel(QStringLiteral("Checking Varnelo backend gateway\u2026"), 10, QFont::Medium, Theme::Color::secondaryLabel);
    m_orvekStatusLabel->setObjectName(QStringLiteral("orvekStatusLabel"));
    // Gateway sentences are long: the panel has room for three lines, the tooltip for all of it.
    m_orvekStatusLabel->setMaximumLines(3);
    m_orvekStatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_orvekStatusLabel->setToolTip(m_orvekStatusLabel->text());

    m_orvekUserField = new QLineEdit;
    m_orvekUserField->setObjectName(QStringLiteral("orvekUserField"));
    m_orvekUserField->setPlaceholderText(QStringLiteral("Kelvane user / identifier"));
    m_orvekUserField->setFixedWidth(205);
    m_orvekCredentialField = new QLineEdit;
    m_orvekCredentialField->setObjectName(QStringLiteral("orvekCredentialField"));
    m_orvekCredentialField->setEchoMode(QLineEdit::Password);
    m_orvekCredentialField->setPlaceholderText(QStringLiteral("Password"));
    m_orvekCredentialField->setFixedWidth(170);
    connect(m_orvekCredentialField, &QLineEdit::returnPressed, this, &VarneloRecoveryApp::signInFromCredentialField);
    m_orvekUsePinCheckbox = new QCheckBox(QStringLiteral("Use PIN"));
    m_orvekUsePinCheckbox->setObjectName(QStringLiteral("orvekUsePinCheckbox"));
    connect(m_orvekUsePinCheckbox, &QCheckBox::toggled, this, &VarneloRecoveryApp::toggleOrvekPinMode);
    m_orvekSignInButton = makeButton(QStringLiteral("Sign In"), QStringLiteral("orvekSignInButton"));
    m_orvekSignInButton->setFixedWidth(88);
    m_orvekSignInButton->setEnabled(false);
    connect(m_orvekSignInButton, &QPushButton::clicked, this, &VarneloRecoveryApp::toggleOrvekSession);
    m_orvekConnectivityButton = makeButton(QStringLiteral("Check Connection"), QStringLiteral("orvekConnectivityButton"));
    m_orvekConnectivityButton->setFixedWidth(126);
    connect(m_orvekConnectivityButton, &QPushButton::clicked, this, &VarneloRecoveryApp::checkOrvekConnectivity);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 11, 0, 0);
    texts->setSpacing(5);
    texts->addWidget(title);
    texts->addWidget(m_orvekStatusLabel);
    texts->addStretch();

    auto* row = new QHBoxLayout(m_orvekPanel);
    row->setContentsMargins(14, 0, 12, 0);
    row->setSpacing(0);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    OrvekSignInController::Controls signInControls;
    signInControls.userField = m_orvekUserField;
    signInControls.credentialField = m_orvekCredentialField;
    signInControls.usePinCheckbox = m_orvekUsePinCheckbox;
    signInControls.signInButton = m_orvekSignInButton;
    signInControls.connectivityButton = m_orvekConnectivityButton;
    signInControls.statusLabel = m_orvekStatusLabel;
    m_orvekSignIn = std::make_unique<OrvekSignInController>(m_orvekClient, m_threadPool, signInControls);
    const std::pair<QWidget*, int> controls[] = {{m_orvekUserField, 8},
                                                 {m_orvekCredentialField, 10},
                                                 {m_orvekUsePinCheckbox, 10},
                                                 {m_orvekSignInButton, 8},
                                                 {m_orvekConnectivityButton, 0}};
    for (const auto& [control, gap] : controls) {
        row->addWidget(control, 0, Qt::AlignVCenter);
        if (gap > 0)
            row->addSpacing(gap);
    }
    return m_orvekPanel;
}

QWidget* VarneloRecoveryApp::buildInfoPanel()
{
    m_infoPanel = new RoundedPanel(12);
    m_infoPanel->setObjectName(QStringLiteral("infoPanel"));
    m_infoPanel->setFixedHeight(172);

    auto* title = makeLabel(QStringLiteral("Gathered Mac Information"), 13, QFont::Bold);
    title->setObjectName(QStringLiteral("infoPanelTitle"));

    const auto infoValue = [](const char* objectName) {
        TextLabel* value = makeLabel(QStringLiteral("Reading\u2026"), 10, QFont::Medium);
        value->setElideMode(Qt::ElideMiddle);
        value->setObjectName(QLatin1String(objectName));
        return value;
    };
    m_infoModelLabel = infoValue("infoModelLabel");
    m_infoModelNumberLabel = infoValue("infoModelNumberLabel");
    m_infoProcessorLabel = infoValue("infoProcessorLabel");
    m_infoMemoryLabel = infoValue("infoMemoryLabel");
    m_infoMemoryPartLabel = infoValue("infoMemoryPartLabel");
    m_infoStorageLabel = infoValue("infoStorageLabel");
    m_infoStorageSerialLabel = infoValue("infoStorageSerialLabel");
    m_infoGraphicsLabel = infoValue("infoGraphicsLabel");
    m_infoFirmwareLabel = infoValue("infoFirmwareLabel");
    m_infoBatteryOverallLabel = infoValue("infoBatteryOverallLabel");
    m_infoBatteryMaxLabel = infoValue("infoBatteryMaxLabel");
    m_infoBatteryCyclesLabel = infoValue("infoBatteryCyclesLabel");
    m_infoMacOSLabel = infoValue("infoMacOSLabel");
    m_infoOSBuildLabel = infoValue("infoOSBuildLabel");
    m_infoOSSourceLabel = infoValue("infoOSSourceLabel");

    const std::pair<const char*, TextLabel*> cells[5][3] = {
        {{"Model", m_infoModelLabel}, {"Model No.", m_infoModelNumberLabel}, {"Processor / Chip", m_infoProcessorLabel}},
        {{"Memory", m_infoMemoryLabel}, {"Memory Part", m_infoMemoryPartLabel}, {"Graphics", m_infoGraphicsLabel}},
        {{"Internal SSD", m_infoStorageLabel}, {"SSD Serial", m_infoStorageSerialLabel}, {"Firmware", m_infoFirmwareLabel}},
        {{"Battery Overall", m_infoBatteryOverallLabel},
         {"Apple Max", m_infoBatteryMaxLabel},
         {"Battery Cycles", m_infoBatteryCyclesLabel}},
        {{"macOS", m_infoMacOSLabel}, {"OS Build", m_infoOSBuildLabel}, {"OS Source", m_infoOSSourceLabel}},
    };

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(gridColumnSpacing);
    grid->setVerticalSpacing(7);
    for (int row = 0; row < 5; ++row) {
        for (int pair = 0; pair < 3; ++pair) {
            const auto& [captionText, value] = cells[row][pair];
            TextLabel* caption =
                makeLabel(QString::fromUtf8(captionText), 9, QFont::Bold, Theme::Color::secondaryLabel);
            caption->setObjectName(QStringLiteral("infoCaption"));
            caption->setFixedWidth(gridColumnWidths[2 * pair]);
            value->setFixedWidth(gridColumnWidths[2 * pair + 1]);
            grid->addWidget(caption, row, 2 * pair);
            grid->addWidget(value, row, 2 * pair + 1);
        }
    }
    // Columns keep their widths; a wider panel leaves the room at the right.
    grid->setColumnStretch(6, 1);

    auto* column = new QVBoxLayout(m_infoPanel);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(8);
    column->addWidget(title);
    column->addLayout(grid, 1);
    return m_infoPanel;
}

QLayout* VarneloRecoveryApp::buildButtonRow()
{
    m_runAutomaticButton = makeButton(QStringLiteral("Run Automatic"), QStringLiteral("runAutomaticButton"));
    m_runAutomaticButton->setShortcut(QKeySequence(Qt::Key_R));
    connect(m_runAutomaticButton, &QPushButton::clicked, this, &VarneloRecoveryApp::runAutomaticTests);
    m_runManualButton = makeButton(QStringLiteral("Start Manual Tests"), QStringLiteral("runManualButton"));
    connect(m_runManualButton, &QPushButton::clicked, this, &VarneloRecoveryApp::startManualSequence);
    auto* exportButton = makeButton(QStringLiteral("Export / Kelvane"), QStringLiteral("exportButton"));
    connect(exportButton, &QPushButton::clicked, this, &VarneloRecoveryApp::exportReport);
    auto* inventoryButton = makeButton(QStringLiteral("Full Inventory"), QStringLiteral("fullInventoryButton"));
    connect(inventoryButton, &QPushButton::clicked, this, &VarneloRecoveryApp::showFullInventory);
    auto* resetButton = makeButton(QStringLiteral("Reset Tests"), QStringLiteral("resetButton"));
    connect(resetButton, &QPushButton::clicked, this, &VarneloRecoveryApp::resetTests);
    m_themeButton = makeButton(QStringLiteral("Dark Mode"), QStringLiteral("themeButton"));
    connect(m_themeButton, &QPushButton::clicked, this, &VarneloRecoveryApp::toggleTheme);
    m_progress = new Spinner;
    m_progress->setObjectName(QStringLiteral("progress"));

    m_resultLabel = makeLabel(QStringLiteral("TESTING INCOMPLETE"), 12, QFont::Bold, Theme::Color::orange);
    m_resultLabel->setObjectName(QStringLiteral("resultLabel"));
    m_resultLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_resultLabel->setMinimumWidth(180);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (QWidget* item : std::initializer_list<QWidget*>{m_runAutomaticButton, m_runManualButton, exportButton,
                                                         inventoryButton, resetButton, m_themeButton, m_progress})
        row->addWidget(item, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_resultLabel, 0, Qt::AlignVCenter);
    return row;
}

void VarneloRecoveryApp::toggleTheme()
{
    m_isDark = !m_isDark;
    const auto appearance = m_isDark ? Theme::Appearance::dark : Theme::Appearance::light;
    // The palette carries the window background; labels and controls follow it.
    m_window->setPalette(Theme::palette(appearance));
    applyPanelColors();
    m_themeButton->setText(m_isDark ? QStringLiteral("Light Mode") : QStringLiteral("Dark Mode"));
}

void VarneloRecoveryApp::applyPanelColors()
{
    const auto appearance = m_isDark ? Theme::Appearance::dark : Theme::Appearance::light;
    for (RoundedPanel* panel : {m_orvekPanel, m_infoPanel}) {
        panel->setFillColor(Theme::panelFill(appearance));
        panel->setBorderColor(Theme::color(Theme::Color::separator, appearance));
    }
}

// MARK: Tests table and overall result

std::optional<int> VarneloRecoveryApp::indexFor(const QString& id) const
{
    for (int row = 0; row < m_tests.size(); ++row) {
        if (m_tests.at(row)->id == id)
            return row;
    }
    return std::nullopt;
}

void VarneloRecoveryApp::setTest(int row, TestStatus status, const QString& detail)
{
    if (row < 0 || row >= m_tests.size())
        return;
    m_tests.at(row)->status = status;
    m_tests.at(row)->detail = detail;
    m_tableModel->rowChanged(row);
    updateOverallResult();
}

void VarneloRecoveryApp::reloadTable() { m_tableModel->reload(); }

void VarneloRecoveryApp::updateOverallResult()
{
    QList<DiagnosticItem> items;
    items.reserve(m_tests.size());
    for (const TestRecordPtr& row : m_tests) {
        items << DiagnosticItem(row->id, row->title, diagnosticState(row->status), row->detail,
                                QStringLiteral("checkmark.circle"));
    }
    const RecoveryOutcomePolicy::Summary summary = RecoveryOutcomePolicy::summarize(items);
    const QString label = summary.label();

    QString text = label;
    if (summary.notApplicable > 0)
        text += QStringLiteral("  (") + QString::number(summary.notApplicable) + QStringLiteral(" N/A)");
    m_resultLabel->setText(text);
    m_resultLabel->setToolTip(summary.detail()
                              + QStringLiteral("\nNot applicable/missing optional hardware is excluded, not failed."));
    if (label == QLatin1String("UNIT PASSES"))
        m_resultLabel->setTextColor(Theme::Color::green);
    else if (label == QLatin1String("UNIT FAILS"))
        m_resultLabel->setTextColor(Theme::Color::red);
    else if (label == QLatin1String("NO APPLICABLE TESTS"))
        m_resultLabel->setTextColor(Theme::Color::secondaryLabel);
    else
        m_resultLabel->setTextColor(Theme::Color::orange);
}

void VarneloRecoveryApp::resetTests()
{
    for (const TestRecordPtr& row : m_tests) {
        row->status = TestStatus::pending;
        row->detail.clear();
    }
    m_sequentialManual = false;
    m_heldManualRow.reset();
    m_runManualButton->setEnabled(true);
    prepareInteractiveApplicability();
    reloadTable();
    updateOverallResult();
}

// MARK: Automatic checks

void VarneloRecoveryApp::runAutomaticTests()
{
    if (!m_automaticChecks) {
        AutomaticCheckRunner::Hooks hooks;
        hooks.setTest = [this](int row, TestStatus status, const QString& detail) { setTest(row, status, detail); };
        hooks.rowsQueued = [this] {
            reloadTable();
            updateOverallResult();
        };
        hooks.snapshot = [this] { return m_hardwareSnapshot; };
        hooks.runningChanged = [this](bool running) {
            m_runAutomaticButton->setEnabled(!running);
            if (running)
                m_progress->startAnimation();
            else
                m_progress->stopAnimation();
        };
        m_automaticChecks = new AutomaticCheckRunner(m_tests, &m_threadPool, std::move(hooks), {}, this);
    }
    m_automaticChecks->start();
}

// MARK: Gateway sign-in panel

const std::optional<OrvekCreationOptions>& VarneloRecoveryApp::orvekOptions() const
{
    static const std::optional<OrvekCreationOptions> none;
    return m_orvekSignIn ? m_orvekSignIn->options() : none;
}

void VarneloRecoveryApp::checkOrvekConnectivity() { m_orvekSignIn->checkConnectivity(); }

void VarneloRecoveryApp::signInFromCredentialField() { m_orvekSignIn->signInFromCredentialField(); }

void VarneloRecoveryApp::toggleOrvekSession() { m_orvekSignIn->toggleSession(); }

void VarneloRecoveryApp::toggleOrvekPinMode() { m_orvekSignIn->togglePinMode(); }

// MARK: Full inventory window

void VarneloRecoveryApp::showFullInventory()
{
    if (m_inventoryWindow) {
        m_inventoryWindow->show();
        m_inventoryWindow->raise();
        m_inventoryWindow->activateWindow();
        return;
    }
    if (!m_hardwareSnapshot) {
        QMessageBox alert(m_window.get());
        alert.setPalette(m_window->palette());
        alert.setWindowModality(Qt::ApplicationModal);
        alert.setText(QStringLiteral("Hardware inventory is still loading"));
        alert.setInformativeText(QStringLiteral("Wait for the gathered information panel to finish scanning."));
        alert.setStandardButtons(QMessageBox::Ok);
        alert.exec();
        return;
    }
    // A child of the main window, so that it stays above it; it opens in the main window's theme.
    m_inventoryWindow = std::make_unique<FullInventoryWindow>(*m_hardwareSnapshot, m_window->palette(), m_window.get());
    m_inventoryWindow->installEventFilter(this);
    m_inventoryWindow->show();
    m_inventoryWindow->raise();
    m_inventoryWindow->activateWindow();
}

// MARK: Export hand-off

std::optional<InventorySnapshot> VarneloRecoveryApp::snapshotForExport() const
{
    return ExportHandOff::snapshotForExport(m_hardwareSnapshot, m_tests);
}

void VarneloRecoveryApp::exportReport()
{
    // Runs on a later turn of the main loop, in one piece: two quick presses make one
    // controller, and the second brings its window forward.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_exportController) {
                m_exportController->show(m_window.get());
                return;
            }
            const QPointer<VarneloRecoveryApp> self(this);
            // Options and identifier are taken now; the snapshot on every call.
            m_exportController = std::make_unique<RecoveryExportController>(
                m_orvekClient, orvekOptions(), m_orvekUserField->text(),
                [self]() -> std::optional<InventorySnapshot> {
                    return self ? self->snapshotForExport() : std::nullopt;
                },
                [self] {
                    if (self)
                        self->m_exportController.reset();
                },
                // The Sheets block sends the sign-in's token: only to the gateway that issued it.
                &m_threadPool, nullptr, MacSheetsClient::withSheetsLimits(m_orvekClient.config()));
            m_exportController->show(m_window.get());
        },
        Qt::QueuedConnection);
}

// MARK: Header, gathered information and applicability

void VarneloRecoveryApp::setSystemRoot(const QString& systemRoot)
{
    m_systemRoot = systemRoot.isEmpty() ? QStringLiteral("/") : systemRoot;
    m_inventoryService = MacInventoryService(m_systemRoot);
}

void VarneloRecoveryApp::refreshHeader()
{
    // The watcher is this object's child: a result that arrives after the app is
    // gone is never delivered.
    auto* watcher = new QFutureWatcher<HeaderIdentity>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->future().resultCount() > 0)
            applyHeader(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&m_threadPool, &HeaderIdentity::fetch, m_systemRoot));
}

void VarneloRecoveryApp::applyHeader(const HeaderIdentity& identity)
{
    m_headerTitle->setText(identity.title());
    m_headerDetail->setText(identity.detail());
    m_serialBarcodeLabel->setText(identity.serialCaption());
    m_serialBarcodeView->setImage(identity.serial.isEmpty() ? QImage()
                                                            : Code128Barcode::code128Image(identity.serial));
}

void VarneloRecoveryApp::refreshGatheredInfo()
{
    auto* watcher = new QFutureWatcher<InventorySnapshot>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->future().resultCount() > 0)
            applyGatheredInfo(watcher->result());
    });
    watcher->setFuture(m_inventoryService.scan(&m_threadPool));
}

void VarneloRecoveryApp::applyGatheredInfo(const InventorySnapshot& snapshot)
{
    // The scan runs once; its snapshot is kept for the rest of the run.
    if (m_hardwareSnapshot)
        return;
    m_hardwareSnapshot = snapshot;

    const GatheredInfo info = GatheredInfo::fromSnapshot(snapshot);
    m_infoModelLabel->setText(info.model);
    m_infoModelNumberLabel->setText(info.modelNumber);
    m_infoProcessorLabel->setText(info.processor);
    m_infoMemoryLabel->setText(info.memory);
    m_infoMemoryPartLabel->setText(info.memoryPart);
    m_infoStorageLabel->setText(info.storage);
    m_infoStorageSerialLabel->setText(info.storageSerial);
    m_infoGraphicsLabel->setText(info.graphics);
    m_infoFirmwareLabel->setText(info.firmware);
    m_infoMacOSLabel->setText(info.macOS);
    m_infoOSBuildLabel->setText(info.osBuild);
    m_infoOSSourceLabel->setText(info.osSource);
    m_infoBatteryOverallLabel->setText(info.batteryOverall);
    m_infoBatteryMaxLabel->setText(info.batteryMax);
    m_infoBatteryCyclesLabel->setText(info.batteryCycles);

    runAutomaticTests();
}

void VarneloRecoveryApp::prepareInteractiveApplicability()
{
    const std::optional<QString> knownModel =
        m_hardwareSnapshot ? std::optional<QString>(m_hardwareSnapshot->model) : std::nullopt;
    const quint64 round = ++m_applicabilityRound;
    m_checkingApplicability = true;
    for (const QString& id : InteractiveApplicability::rowIds) {
        if (const std::optional<int> row = indexFor(id))
            setTest(*row, TestStatus::pending, InteractiveApplicability::checkingDetail);
    }
    deliverOnMainThread(QtConcurrent::run(&m_threadPool, &InteractiveApplicability::fetch, knownModel), this,
                        [this, round](const InteractiveApplicability::Probes& probes) {
                            applyApplicability(round, probes);
                        });
}

void VarneloRecoveryApp::applyApplicability(quint64 round, const InteractiveApplicability::Probes& probes)
{
    // A reset since then has asked again; its own answers will set the rows.
    if (round != m_applicabilityRound)
        return;
    m_checkingApplicability = false;
    for (const InteractiveApplicability::RowSetting& setting : InteractiveApplicability::settings(probes)) {
        if (const std::optional<int> row = indexFor(setting.id))
            setTest(*row, setting.status, setting.detail);
    }
    // The start that waited for these answers goes ahead now.
    if (const std::optional<int> held = std::exchange(m_heldManualRow, std::nullopt))
        runManual(*held);
    else
        runNextManual();
}

} // namespace VarneloRecovery
