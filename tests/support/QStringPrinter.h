#pragma once

#include <QString>

#include <ostream>

// A failing comparison of texts prints them as text, not as lists of UTF-16 units.
// Every file of every test program sees this one (the test support library puts it in
// front of each file), so GoogleTest prints a QString the same way throughout a program.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
