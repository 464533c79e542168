#pragma once

#include <QWidget>

class QLabel;

namespace VarneloRecovery {

// One key of the keyboard test: a rounded tile with the key's name that turns
// bright green, for good, once the key has been detected.
class KeyboardKeyTile final : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardKeyTile(const QString& name, QWidget* parent = nullptr);

    const QString& keyName() const { return m_keyName; }
    bool isDetected() const { return m_detected; }
    void markDetected();

    // The colours of the tile's current state and appearance.
    QColor backgroundColor() const;
    QColor borderColor() const;
    double borderWidth() const;
    QLabel* textField() const { return m_textField; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    const QString m_keyName;
    QLabel* const m_textField;
    bool m_detected = false;
};

} // namespace VarneloRecovery
