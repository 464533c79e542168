#pragma once

#include "testwindows/TestCompletion.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>
#include <utility>

class QKeyEvent;
#include <QLabel>
class QWidget;

namespace VarneloRecovery {

class KeyboardKeyTile;
class TechnicianDecisionWindow;

// The keyboard test: an on-screen keyboard of 64 tiles that light up as their keys
// are pressed, and the technician's Pass, Fail or Review.
class KeyboardTestController final : public QObject {
    Q_OBJECT
public:
    // One tile: its label and the Mac virtual key code it stands for.
    using Key = std::pair<QString, quint16>;

    KeyboardTestController();
    ~KeyboardTestController() override;

    // Shows the test window modally over the parent and returns when it has ended.
    // The completion is called once, later, on the main thread.
    void present(QWidget* over, TestCompletion completion);

    // The five rows of keys, left to right.
    static const QList<QList<Key>>& keyRows();
    // The Mac virtual key code of a key event: the key's position where the platform
    // reports one, else derived from the key on a US layout. None when unknown.
    static std::optional<quint16> macKeyCode(const QKeyEvent& event);

    TechnicianDecisionWindow* testWindow() const { return m_testWindow.get(); }
    const QMap<quint16, KeyboardKeyTile*>& keyViews() const { return m_keyViews; }
    const QSet<quint16>& pressed() const { return m_pressed; }

public slots:
    void keyboardPass();
    void keyboardFail();
    void keyboardReview();

private:
    class KeyMonitor;

    // Returns true when the event is consumed.
    bool handleKey(QKeyEvent* event);
    void finish(TestStatus status, const QString& detail);
    QString countText() const;

    std::unique_ptr<TechnicianDecisionWindow> m_testWindow;
    std::unique_ptr<KeyMonitor> m_monitor;
    QMap<quint16, KeyboardKeyTile*> m_keyViews;
    QSet<quint16> m_pressed;
    TestCompletion m_completion;
    QPointer<QLabel> m_countLabel;
};

} // namespace VarneloRecovery
