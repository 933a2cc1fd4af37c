#pragma once

#include <QString>
#include <QStringList>

// The names a school types for its classes and its users, checked before anything reaches the
// server: one spelling per name, which every screen and every list shows alike, so that two
// names a teacher cannot tell apart are never two classes or two users. Each check throws
// Error with one French sentence, without its final period.
namespace SchoolNames {

// The class name as it is kept: in Unicode's composed form (NFC), so that "3é" typed either
// way is one class. Refused when empty, longer than 63 bytes, starting or ending with a space,
// holding two spaces in a row, or holding a character that does not show (control and format
// characters such as a tab, U+200B or U+202E, other spaces, fillers, unassigned code points,
// the replacement character of bytes that were not UTF-8).
QString className(const QString& typed);

// A role name that needs no quoting wherever the school types it (psql, pg_hba.conf,
// .pgpass), and that neither PostgreSQL (public, current_user, pg_…, the words pg_hba.conf
// reads) nor the program (its own roles) reserves. SQL's keywords, which depend on the
// server's version, are the server's to say.
void checkRoleName(const QString& role);

// The first of `existing` that a reader would take for `name`: the same once case and the
// characters' form (full-width digits, ligatures) are set aside, yet not equal. Empty when
// none.
QString lookalike(const QString& name, const QStringList& existing);

} // namespace SchoolNames
