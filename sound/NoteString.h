#pragma once

#include <QString>

#include <vector>

// A note string holds whole numbers of exactly two characters each ("05", "-5", "72"), read in
// pairs from the first character; an odd last character is ignored. Plain functions of their
// arguments: any thread.
namespace NoteString {

int tokenCount(const QString& notes);
// The value of token k, counted from 0. Throws Error when the token is not a decimal number.
int token(const QString& notes, int k);

// Every token of a note string, read once; throws Error at the first that is not a number.
std::vector<int> notes(const QString& notes);
// The note string of these numbers, each written as its plain decimal text, with no separator:
// numbers from 10 to 99 keep the pairing.
QString text(const std::vector<int>& notes);

} // namespace NoteString
