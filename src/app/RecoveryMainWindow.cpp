/*
 * Builds the main window and shows in it whatever its callers pass in. The constructor stacks
 * header, sign-in panel, information panel, button row, tests table and footer, and each build
 * method stores the widgets that later calls must update. Data comes in through the show and set
 * methods, which write straight into those stored widgets. User actions go out as signals, so the
 * window starts no test, export or reset itself; the sign-in widgets are lent to
 * OrvekSignInController, which connects them.
 */
#include "app/RecoveryMainWindow.h"

#include "app/BarcodeView.h"
#include "app/Code128Barcode.h"
#include "app/HeaderBar.h"
#include "app/RoundedPanel.h"
#include "app/Spinner.h"
#include "app/TestsTableModel.h"
#include "app/TestsTableView.h"
#include "app/TextLabel.h"
#include "app/core/GatheredInfo.h"
#include "app/core/HeaderIdentity.h"
#include "windows/ScreenFit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace VarneloRecovery {

namespace {

    // The grid's fixed columns (captions, values) and the window insets around it.
    constexpr int gridColumnWidths[] = { 78, 245, 78, 245, 92, 245 };
    // Used both by the layout and by the width sum below, so the two stay in step.
    constexpr int gridColumnSpacing = 9;
    // The columns add up to 983 and the five gaps between six columns to 45, giving 1028; with the
    // insets the minimum content width is 1104. The widths are written out again here, so a change
    // in gridColumnWidths has to be made in this sum too.
    constexpr int gridWidth = 78 + 245 + 78 + 245 + 92 + 245 + 5 * gridColumnSpacing;
    // Panel insets of 14 and window insets of 24 on each side.
    constexpr int minimumContentWidth = gridWidth + 2 * 14 + 2 * 24;
    // A frame minimum of 870 less the 28-pixel title bar.
    constexpr int minimumContentHeight = 870 - 28;
    // The button starts without a parent; the layout it is added to passes it to the widget that
    // owns the layout. Auto-default matters in dialogs, where Return could otherwise press a
    // button nobody chose.
    QPushButton* makeButton(const QString& title, const QString& objectName)
    {
        auto* button = new QPushButton(title);
        button->setObjectName(objectName);
        button->setAutoDefault(false);
        return button;
    }

} // namespace

RecoveryMainWindow::RecoveryMainWindow(const QList<TestRecordPtr>& tests)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Varnelo for MAC"));
    // Closing hides the window but keeps the object, so references held elsewhere, such as the one
    // in ManualTestSequence, do not dangle.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setPalette(Theme::palette(Theme::Appearance::light));
    setAutoFillBackground(true);
    setFont(Theme::systemFont(12, QFont::Normal));
    resize(1240, 1010);
    setMinimumSize(minimumContentWidth, minimumContentHeight);

    auto* root = new QVBoxLayout(this);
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

    // The model is given this window as its parent, while the view gets its parent when it is
    // added to the layout.
    m_tableModel = new TestsTableModel(tests, this);
    m_tableView = new TestsTableView(m_tableModel);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    connect(m_tableView, &TestsTableView::runTestRequested, this, &RecoveryMainWindow::runTestRequested);
    // The only stretch in the body, so the table takes all the extra height when the window grows.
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

    // Has to come after both panels are built, because it uses their pointers. The light
    // appearance matches the palette set above and the "Dark Mode" text of the theme button.
    applyPanelColors(Theme::Appearance::light);
    ScreenFit::fitOnShow(this);
}

// Takes a colour role instead of a fixed colour, so a label can be shown in either appearance. It
// must stay static, as buildInfoPanel calls it from a lambda that captures nothing.
TextLabel* RecoveryMainWindow::makeLabel(const QString& text, int size, QFont::Weight weight, Theme::Color color)
{
    auto* label = new TextLabel(text);
    label->setFont(Theme::systemFont(size, weight));
    label->setTextColor(color);
    label->setElideMode(Qt::ElideRight);
    return label;
}

// Hands out plain pointers; the widgets still belong to the window, which therefore has to outlive
// any use of them. They are set in the constructor and can be fetched at any time after it.
OrvekSignInController::Controls RecoveryMainWindow::signInControls() const
{
    OrvekSignInController::Controls controls;
    controls.userField = m_orvekUserField;
    controls.credentialField = m_orvekCredentialField;
    controls.usePinCheckbox = m_orvekUsePinCheckbox;
    controls.signInButton = m_orvekSignInButton;
    controls.connectivityButton = m_orvekConnectivityButton;
    controls.statusLabel = m_orvekStatusLabel;
    return controls;
}

// Returns the text as typed, whereas signIn trims it before use, so the two can differ by outer
// spaces.
QString RecoveryMainWindow::orvekUser() const { return m_orvekUserField->text(); }

// Only the title, detail, barcode and caption are kept as members, because showHeader fills them
// in later. The other parts are fixed and are known only to the HeaderBar.
QWidget* RecoveryMainWindow::buildHeader()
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

QWidget* RecoveryMainWindow::buildSignInPanel()
{
    m_orvekPanel = new RoundedPanel(12);
    m_orvekPanel->setObjectName(QStringLiteral("orvekPanel"));
    m_orvekPanel->setFixedHeight(82);

    auto* title = makeLabel(QStringLiteral("Kelvane Session"), 13, QFont::Bold);
    title->setObjectName(QStringLiteral("orvekPanelTitle"));
    // The same sentence that checkConnectivity sets, so the panel reads correctly before the first
    // check has begun.
    m_orvekStatusLabel = makeLabel(
        QStringLiteral("Checking Varnelo backend gateway\u2026"), 10, QFont::Medium, Theme::Color::secondaryLabel);
    m_orvekStatusLabel->setObjectName(QStringLiteral("orvekStatusLabel"));
    // Gateway sentences are long: the panel has room for three lines, the tooltip for all of it.
    m_orvekStatusLabel->setMaximumLines(3);
    m_orvekStatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Copied by hand this once; from then on OrvekSignInController::setStatus sets text and
    // tooltip together.
    m_orvekStatusLabel->setToolTip(m_orvekStatusLabel->text());

    m_orvekUserField = new QLineEdit;
    m_orvekUserField->setObjectName(QStringLiteral("orvekUserField"));
    m_orvekUserField->setPlaceholderText(QStringLiteral("Kelvane user / identifier"));
    m_orvekUserField->setFixedWidth(205);
    m_orvekCredentialField = new QLineEdit;
    m_orvekCredentialField->setObjectName(QStringLiteral("orvekCredentialField"));
    // Stays in force for a PIN too, since switching the kind of credential changes only the
    // placeholder and clears the text.
    m_orvekCredentialField->setEchoMode(QLineEdit::Password);
    // Has to agree with the unchecked PIN box, because togglePinMode runs only when the box
    // changes.
    m_orvekCredentialField->setPlaceholderText(QStringLiteral("Password"));
    m_orvekCredentialField->setFixedWidth(170);
    m_orvekUsePinCheckbox = new QCheckBox(QStringLiteral("Use PIN"));
    m_orvekUsePinCheckbox->setObjectName(QStringLiteral("orvekUsePinCheckbox"));
    m_orvekSignInButton = makeButton(QStringLiteral("Sign In"), QStringLiteral("orvekSignInButton"));
    m_orvekSignInButton->setFixedWidth(88);
    // Enabled by the controller's setBusy(false), which first happens when a connectivity check
    // ends. Until then Return in the credential field does nothing either, as the controller looks
    // at this button.
    m_orvekSignInButton->setEnabled(false);
    m_orvekConnectivityButton
        = makeButton(QStringLiteral("Check Connection"), QStringLiteral("orvekConnectivityButton"));
    m_orvekConnectivityButton->setFixedWidth(126);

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
    // Each number is the gap after its control. The last is 0, so only the panel's right margin of
    // 12 follows the connectivity button.
    const std::pair<QWidget*, int> controls[] = { { m_orvekUserField, 8 }, { m_orvekCredentialField, 10 },
        { m_orvekUsePinCheckbox, 10 }, { m_orvekSignInButton, 8 }, { m_orvekConnectivityButton, 0 } };
    for (const auto& [control, gap] : controls) {
        row->addWidget(control, 0, Qt::AlignVCenter);
        if (gap > 0)
            row->addSpacing(gap);
    }
    return m_orvekPanel;
}

// Lays out fifteen captioned values in five rows of three pairs. Each value shows "Reading…" until
// showGatheredInfo replaces it. A new value needs a label here, a place in the cells table and a
// line in showGatheredInfo; without that line it would go on showing "Reading…".
QWidget* RecoveryMainWindow::buildInfoPanel()
{
    m_infoPanel = new RoundedPanel(12);
    m_infoPanel->setObjectName(QStringLiteral("infoPanel"));
    m_infoPanel->setFixedHeight(172);

    auto* title = makeLabel(QStringLiteral("Gathered Mac Information"), 13, QFont::Bold);
    title->setObjectName(QStringLiteral("infoPanelTitle"));

    const auto infoValue = [](const char* objectName) {
        TextLabel* value = makeLabel(QStringLiteral("Reading\u2026"), 10, QFont::Medium);
        // Cutting in the middle keeps both the start and the end of a long value visible, which
        // helps to tell similar serials or part numbers apart. It replaces the right-hand cut set
        // by makeLabel.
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

    // The position in this table is the position on screen. Its 5 and 3 are repeated as the loop
    // limits below, so all of them change together.
    const std::pair<const char*, TextLabel*> cells[5][3] = {
        { { "Model", m_infoModelLabel }, { "Model No.", m_infoModelNumberLabel },
            { "Processor / Chip", m_infoProcessorLabel } },
        { { "Memory", m_infoMemoryLabel }, { "Memory Part", m_infoMemoryPartLabel },
            { "Graphics", m_infoGraphicsLabel } },
        { { "Internal SSD", m_infoStorageLabel }, { "SSD Serial", m_infoStorageSerialLabel },
            { "Firmware", m_infoFirmwareLabel } },
        { { "Battery Overall", m_infoBatteryOverallLabel }, { "Apple Max", m_infoBatteryMaxLabel },
            { "Battery Cycles", m_infoBatteryCyclesLabel } },
        { { "macOS", m_infoMacOSLabel }, { "OS Build", m_infoOSBuildLabel }, { "OS Source", m_infoOSSourceLabel } },
    };

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(gridColumnSpacing);
    grid->setVerticalSpacing(7);
    // Each pair fills two grid columns. Pair 2, for example, puts its caption in column 4 with
    // width 92 and its value in column 5 with width 245.
    for (int row = 0; row < 5; ++row) {
        for (int pair = 0; pair < 3; ++pair) {
            const auto& [captionText, value] = cells[row][pair];
            TextLabel* caption
                = makeLabel(QString::fromUtf8(captionText), 9, QFont::Bold, Theme::Color::secondaryLabel);
            // All captions share one object name, so a search by that name finds many labels,
            // unlike the values, which each have their own.
            caption->setObjectName(QStringLiteral("infoCaption"));
            caption->setFixedWidth(gridColumnWidths[2 * std::size_t(pair)]);
            value->setFixedWidth(gridColumnWidths[2 * std::size_t(pair) + 1]);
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

// Creates the action buttons and the result label. Their order on screen comes from the list near
// the end, not from the order of creation. The export, inventory and reset buttons stay local
// because nothing changes them later.
QLayout* RecoveryMainWindow::buildButtonRow()
{
    m_runAutomaticButton = makeButton(QStringLiteral("Run Automatic"), QStringLiteral("runAutomaticButton"));
    // A bare R with no modifier; a text field with the focus takes the key as typing first.
    // Calling setText on this button later would clear the shortcut, since Qt then derives it from
    // the new text.
    m_runAutomaticButton->setShortcut(QKeySequence(Qt::Key_R));
    connect(m_runAutomaticButton, &QPushButton::clicked, this, &RecoveryMainWindow::runAutomaticRequested);
    m_runManualButton = makeButton(QStringLiteral("Start Manual Tests"), QStringLiteral("runManualButton"));
    connect(m_runManualButton, &QPushButton::clicked, this, &RecoveryMainWindow::startManualRequested);
    auto* exportButton = makeButton(QStringLiteral("Export / Kelvane"), QStringLiteral("exportButton"));
    connect(exportButton, &QPushButton::clicked, this, &RecoveryMainWindow::exportRequested);
    auto* inventoryButton = makeButton(QStringLiteral("Full Inventory"), QStringLiteral("fullInventoryButton"));
    connect(inventoryButton, &QPushButton::clicked, this, &RecoveryMainWindow::fullInventoryRequested);
    auto* resetButton = makeButton(QStringLiteral("Reset Tests"), QStringLiteral("resetButton"));
    connect(resetButton, &QPushButton::clicked, this, &RecoveryMainWindow::resetRequested);
    m_themeButton = makeButton(QStringLiteral("Dark Mode"), QStringLiteral("themeButton"));
    connect(m_themeButton, &QPushButton::clicked, this, &RecoveryMainWindow::themeToggleRequested);
    m_progress = new Spinner;
    m_progress->setObjectName(QStringLiteral("progress"));

    // Stands until the first showOverallResult, in the orange used there for any verdict without a
    // colour of its own.
    m_resultLabel = makeLabel(QStringLiteral("TESTING INCOMPLETE"), 12, QFont::Bold, Theme::Color::orange);
    m_resultLabel->setObjectName(QStringLiteral("resultLabel"));
    m_resultLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_resultLabel->setMinimumWidth(180);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (QWidget* item : std::initializer_list<QWidget*> { m_runAutomaticButton, m_runManualButton, exportButton,
             inventoryButton, resetButton, m_themeButton, m_progress })
        row->addWidget(item, 0, Qt::AlignVCenter);
    // Pushes the result label to the right edge and keeps the buttons together at the left.
    row->addStretch(1);
    row->addWidget(m_resultLabel, 0, Qt::AlignVCenter);
    return row;
}

// The palette does not reach the panels' own fill and border, so they are coloured separately. The
// button names the mode a click would switch to, not the current one: in the dark appearance it
// says "Light Mode".
void RecoveryMainWindow::setAppearance(Theme::Appearance appearance)
{
    // The palette carries the window background; labels and controls follow it.
    setPalette(Theme::palette(appearance));
    applyPanelColors(appearance);
    m_themeButton->setText(
        appearance == Theme::Appearance::dark ? QStringLiteral("Light Mode") : QStringLiteral("Dark Mode"));
}

void RecoveryMainWindow::applyPanelColors(Theme::Appearance appearance)
{
    for (RoundedPanel* panel : { m_orvekPanel, m_infoPanel }) {
        panel->setFillColor(Theme::panelFill(appearance));
        panel->setBorderColor(Theme::color(Theme::Color::separator, appearance));
    }
}

void RecoveryMainWindow::rowChanged(int row) { m_tableModel->rowChanged(row); }

void RecoveryMainWindow::reloadTable() { m_tableModel->reload(); }

// The verdict is kept apart from the displayed text, because the colour is chosen by comparing the
// bare verdict. With two tests not applicable, a pass is shown as "UNIT PASSES  (2 N/A)" but still
// matches "UNIT PASSES" and turns green. The strings must equal what summary.label() returns; one
// that matches none of them is shown in orange.
void RecoveryMainWindow::showOverallResult(const RecoveryOutcomePolicy::Summary& summary)
{
    const QString label = summary.label();
    QString text = label;
    if (summary.notApplicable > 0)
        text += QStringLiteral("  (") + QString::number(summary.notApplicable) + QStringLiteral(" N/A)");
    m_resultLabel->setText(text);
    m_resultLabel->setToolTip(
        summary.detail() + QStringLiteral("\nNot applicable/missing optional hardware is excluded, not failed."));
    if (label == QLatin1String("UNIT PASSES"))
        m_resultLabel->setTextColor(Theme::Color::green);
    else if (label == QLatin1String("UNIT FAILS"))
        m_resultLabel->setTextColor(Theme::Color::red);
    else if (label == QLatin1String("NO APPLICABLE TESTS"))
        m_resultLabel->setTextColor(Theme::Color::secondaryLabel);
    else
        m_resultLabel->setTextColor(Theme::Color::orange);
}

// Disabling the button also stops its R shortcut, so a second run cannot be requested from here
// while the spinner turns.
void RecoveryMainWindow::setAutomaticRunning(bool running)
{
    m_runAutomaticButton->setEnabled(!running);
    if (running)
        m_progress->startAnimation();
    else
        m_progress->stopAnimation();
}

// ManualTestSequence disables the button while it works through the rows and enables it at the
// end, on reset and for a single test. During a single test a click therefore still gets through,
// and the sequence answers it with a beep.
void RecoveryMainWindow::setManualStartEnabled(bool enabled) { m_runManualButton->setEnabled(enabled); }

void RecoveryMainWindow::showHeader(const HeaderIdentity& identity)
{
    m_headerTitle->setText(identity.title());
    m_headerDetail->setText(identity.detail());
    m_serialBarcodeLabel->setText(identity.serialCaption());
    // With no serial there is nothing to encode, so the view gets a null image and the encoder is
    // not called.
    m_serialBarcodeView->setImage(identity.serial.isEmpty() ? QImage() : Code128Barcode::code128Image(identity.serial));
}

// Overwrites every value on each call, so the caller has to pass a complete set: an empty field
// blanks its cell and does not keep the earlier text.
void RecoveryMainWindow::showGatheredInfo(const GatheredInfo& info)
{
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
}

} // namespace VarneloRecovery
