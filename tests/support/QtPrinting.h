#pragma once

#include <QString>

#include <ostream>

// GoogleTest shows QStrings in its failure messages as their text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
