#pragma once

#include <QString>

#include <ostream>

// Readable QString values in failure messages of these tests.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
