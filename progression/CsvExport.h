#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class History;

// Writes the questions of the history asked from that moment on, or every question when none
// is given, in the order they were asked, as CSV in UTF-8: the
// header "asked_at,series_id,mode,tonic,major,expected,wrong_answers,outcome,reflection_s,
// replays", then a line per question, CR LF after each line, a field with a comma or a quote
// quoted (so "3,7" for two wrong answers); asked_at in local time, "2026-12-16 08:07:27". The file
// is replaced only once it is whole and on the disk, and kept whole on any failure; a device or a
// pipe is written in place, and "-" is standard output. Returns why it could not be written, in
// French; nothing when it is written.
std::optional<QString> exportQuestionsCsv(History& history, const QString& path,
                                          const std::optional<QDateTime>& from = std::nullopt);
