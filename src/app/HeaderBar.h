#pragma once

#include <QWidget>

namespace VarneloRecovery {

class BarcodeView;
class RoundedPanel;
class TextLabel;

// The header bar: a near-white strip in both themes (its own light palette keeps
// its texts dark on it), with the badge and product name on the left and the
// Mac's identity and serial barcode on the right, each pinned to its edge.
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
