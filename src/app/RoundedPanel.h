#pragma once

#include <QColor>
#include <QWidget>

namespace VarneloRecovery {

// A plain view drawn as a filled rounded rectangle with an optional 1-pixel border.
// Fill and border are fixed colours: they change only when set again.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    explicit RoundedPanel(qreal cornerRadius, QWidget* parent = nullptr);

    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor& color);
    QColor borderColor() const { return m_border; }
    void setBorderColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    QColor m_fill = Qt::transparent;
    QColor m_border = Qt::transparent;
};

} // namespace VarneloRecovery
