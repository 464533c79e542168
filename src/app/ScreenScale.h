#pragma once

#include <QString>

namespace VarneloRecovery::ScreenScale {

// Qt leaves parts of a window blank at a scale below 1 (on X11 its buttons and labels are
// not drawn after a resize), so the program cannot be used there. What to tell the
// technician when a screen's scale is below 1, empty when every screen's will do. Needs
// the application object.
QString refusal();

} // namespace VarneloRecovery::ScreenScale
