#pragma once

#include <QString>

// A note string holds whole numbers of exactly two characters each ("05", "-5", "72"), read in
// pairs from the first character; an odd last character is ignored.
namespace NoteString {

int tokenCount(const QString& notes);
// The value of token k, counted from 0. Throws Error when the token is not a decimal number.
int token(const QString& notes, int k);

} // namespace NoteString
