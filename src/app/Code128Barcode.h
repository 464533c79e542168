#pragma once

#include <QImage>
#include <QString>

namespace VarneloRecovery::Code128Barcode {

// Quiet zone on each side, in modules.
constexpr int quietModules = 7;
// Pixels per module in the returned image.
constexpr int moduleScale = 3;
// Bar height in modules before scaling.
constexpr int barHeightModules = 32;

// A Code 128 symbol of the text: black bars on white, a quiet zone of seven modules
// on each side, every module three pixels wide. A null image when the text is empty,
// holds a character outside ASCII or is too long for one symbol.
QImage code128Image(const QString& text);

} // namespace VarneloRecovery::Code128Barcode
