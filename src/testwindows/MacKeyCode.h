#pragma once

#include <QtGlobal>

#include <optional>

class QKeyEvent;

namespace VarneloRecovery {

// The Mac virtual key code of a key event, that is the key's position whatever
// the keyboard layout: the position where the platform reports one, else derived
// from the key on a US layout (synthesised events). None when unknown.
std::optional<quint16> macKeyCode(const QKeyEvent& event);

} // namespace VarneloRecovery
