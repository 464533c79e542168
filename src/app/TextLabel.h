#pragma once

#include "app/Theme.h"

#include <QLabel>

namespace VarneloRecovery {

// A label of one line, or of a few word-wrapped lines, whose text is elided when it
// does not fit (at the tail unless told otherwise) and whose colour follows the
// appearance it is drawn in.
class TextLabel : public QLabel {
    Q_OBJECT
public:
    explicit TextLabel(const QString& text, QWidget* parent = nullptr);

    Theme::Color textColor() const { return m_color; }
    void setTextColor(Theme::Color color);
    Qt::TextElideMode elideMode() const { return m_elideMode; }
    void setElideMode(Qt::TextElideMode mode);
    // Lines the text may wrap onto; 1 (the default) keeps it on one line.
    int maximumLines() const { return m_maximumLines; }
    void setMaximumLines(int lines);
    // The colour the text is drawn in now.
    QColor resolvedTextColor() const;
    // The text as drawn at the current width, its lines joined by line feeds.
    QString displayedText() const;

    // Word-wrapped into at most maxLines lines; the last one ends in an ellipsis when text is left over.
    static QStringList fittedLines(const QString& text, const QFont& font, int width, int maxLines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Theme::Color m_color = Theme::Color::label;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    int m_maximumLines = 1;
};

} // namespace VarneloRecovery
