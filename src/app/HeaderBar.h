#pragma once

#include <QWidget>

namespace VarneloRecovery {

class BarcodeView;
class RoundedPanel;
class TextLabel;

// The header bar: a strip in the panels' colour of the window's theme, with the badge
// and product name on the left and the Mac's identity and serial barcode on the right,
// each pinned to its edge. The barcode keeps its white plate in both themes.
class HeaderBar : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        RoundedPanel* badge = nullptr;
        TextLabel* badgeText = nullptr;
        TextLabel* productName = nullptr;
        TextLabel* subtitle = nullptr;
        TextLabel* title = nullptr;
        TextLabel* detail = nullptr;
        BarcodeView* barcode = nullptr;
        TextLabel* barcodeCaption = nullptr;
    };

    static constexpr int height = 92;

    explicit HeaderBar(const Parts& parts, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    Parts m_parts;
};

} // namespace VarneloRecovery
