#pragma once

#include "testwindows/InteractiveTestController.h"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace VarneloRecovery {

// The display colour test: a panel of one plain colour under a slim toolbar; the
// technician steps through the colours and judges the display.
class DisplayTestController final : public InteractiveTestController {
    Q_OBJECT
public:
    DisplayTestController();
    ~DisplayTestController() override;

    // The colours in the order they are shown, with their names.
    static const QList<std::pair<QString, QColor>>& colors();

    QWidget* colorView() const { return m_colorView; }
    QLabel* label() const { return m_label; }
    qint64 index() const { return m_index; }

public slots:
    void nextColor();

protected:
    void start(QWidget* over) override;
    QString verdictDetail(TestStatus status) const override;

private:
    void applyColor();

    QPointer<QWidget> m_colorView;
    QPointer<QLabel> m_label;
    qint64 m_index = 0;
};

} // namespace VarneloRecovery
