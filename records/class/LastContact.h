#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// How a teacher is told when a student's program last reached the class server, in the same
// words in the teacher's view and in orbelune-classe: "jamais", "pas de contact depuis le …"
// once the contact is a day old, else the moment itself, in local time. A student who never
// practised is thus told apart from one whose program cannot reach the server.
namespace LastContact {

QString text(const std::optional<QDateTime>& last, const QDateTime& now);

} // namespace LastContact
