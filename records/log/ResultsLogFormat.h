#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The results log's format, for its writer and its reader alike: Windows-1252 text with CR LF
// after every line, the header line that begins a log this program created, and the names of
// the modes in a series' line.
namespace ResultsLogFormat {

// "Résultat des tests".
const QString& header();

// "Accords fondamentaux" for mode 1, "Avec renversements" for mode 2.
QString modeName(int mode);
// The mode that a line names; none for another text.
std::optional<int> modeNamed(const QString& name);
// What a series' line names where the mode's name stands: its drill's name, or without one
// (the exercise as it always was, a series from before drills were kept) its mode's.
QString seriesName(int mode, const QString& drill);

// The text in Windows-1252; each character the code page cannot hold becomes "?". Characters
// written as a letter and a combining accent are composed first, so "é" stays one byte.
// Throws Error when the system has no converter for the code page.
QByteArray encode(const QString& text);
// Windows-1252 bytes as text; the five bytes the code page leaves undefined are read as the
// control characters of the same number, so nothing is lost.
QString decode(const QByteArray& bytes);

} // namespace ResultsLogFormat
