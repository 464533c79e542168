#pragma once

#include "testwindows/InteractiveTestController.h"

#include <QLabel>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>
#include <utility>

class QKeyEvent;
class QWidget;

namespace VarneloRecovery {

class KeyboardKeyTile;

// The keyboard test: an on-screen keyboard of 64 tiles that light up as their keys
// are pressed, and the technician's Pass, Fail or Review.
class KeyboardTestController final : public InteractiveTestController {
    Q_OBJECT
public:
    // One tile: its label and the Mac virtual key code it stands for.
    using Key = std::pair<QString, quint16>;

    KeyboardTestController();
    ~KeyboardTestController() override;

    // The five rows of keys, left to right.
    static const QList<QList<Key>>& keyRows();
    // The Mac virtual key code of a key event: the key's position where the platform
    // reports one, else derived from the key on a US layout. None when unknown.
    static std::optional<quint16> macKeyCode(const QKeyEvent& event);

    const QMap<quint16, KeyboardKeyTile*>& keyViews() const { return m_keyViews; }
    const QSet<quint16>& pressed() const { return m_pressed; }

protected:
    void start(QWidget* over) override;
    QString verdictDetail(TestStatus status) const override;
    void releaseDevices() override;

private:
    class KeyMonitor;

    // Returns true when the event is consumed.
    bool handleKey(QKeyEvent* event);
    QString countText() const;

    std::unique_ptr<KeyMonitor> m_monitor;
    QMap<quint16, KeyboardKeyTile*> m_keyViews;
    QSet<quint16> m_pressed;
    QPointer<QLabel> m_countLabel;
};

} // namespace VarneloRecovery
