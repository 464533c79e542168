#pragma once

class QScrollArea;
class QWidget;

// How every top-level window fits the screen it opens on.
namespace VarneloRecovery::ScreenFit {

// Call once the window's content is built and before the window is first shown: the size,
// minimum and maximum it has then are the ones it is designed for, and its content moves into
// a scroll area (screenFitArea) that shows scroll bars only while the window is smaller than
// that minimum. When the window is first shown, on the screen of `over` (else of its parent
// widget, else its own): where the screen's available area holds the window it keeps that
// size and minimum and is centred; where it does not, it opens no larger than the area with
// its top-left corner on it and its minimum lowered to what the area holds, and its content
// scrolls, laid out at no less than the minimum (a window of a fixed size: at that size).
// Main thread only.
void fitOnShow(QWidget* window, const QWidget* over = nullptr);

// The scroll area that holds a fitted window's content; none for another window.
QScrollArea* scrollArea(const QWidget* window);

} // namespace VarneloRecovery::ScreenFit
