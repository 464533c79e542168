#pragma once

#include "app/Theme.h"

#include <QLabel>

namespace VarneloRecovery {

// A one-line label whose text is elided when it does not fit (at the tail unless
// told otherwise) and whose colour follows the appearance it is drawn in.
class TextLabel : public QLabel {
    Q_OBJECT
public:
    explicit TextLabel(const QString& text, QWidget* parent = nullptr);

    Theme::Color textColor() const { return m_color; }
    void setTextColor(Theme::Color color);
    Qt::TextElideMode elideMode() const { return m_elideMode; }
    void setElideMode(Qt::TextElideMode mode);
    // The colour the text is drawn in now.
    QColor resolvedTextColor() const;
    // The text as drawn at the current width.
    QString displayedText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Theme::Color m_color = Theme::Color::label;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};

} // namespace VarneloRecovery
