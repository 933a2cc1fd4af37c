/*
 * Carries out the school's administrative steps on the class server and reports them in French
 * through a callback. New names are checked before the server is asked anything; then a
 * transaction checks the schema's version, and the class where one must exist, before it changes
 * or lists anything. Messages are said after the transaction returns, so a step that throws
 * announces nothing. The schema itself is made or upgraded through ClassSchema, which has to come
 * first: the other steps refuse a schema of another version.
 */
#include "classadmin/ClassAdmin.h"

#include "classadmin/NewPassword.h"
#include "host/Error.h"
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"

#include <QRegularExpression>
#include <QSet>

#include <utility>

namespace {

const char* const studentsGroup = "orbelune_eleves";
const char* const teachersGroup = "orbelune_professeurs";

// Role names that need no quoting wherever the school types them (psql, pg_hba.conf, .pgpass).
void checkRoleName(const QString& role) {
    // One letter and up to 62 more characters make 63, the longest identifier a standard
    // PostgreSQL build keeps whole; these are ASCII, so one character is one byte. PostgreSQL
    // reserves the prefix "pg_" for its own roles.
    static const QRegularExpression form(QStringLiteral("^[a-z][a-z0-9_.-]{0,62}$"));
    if (!form.match(role).hasMatch() || role.startsWith(QStringLiteral("pg_")))
        throw Error(QStringLiteral("« %1 » ne peut pas être un nom d'utilisateur : une lettre "
                                   "minuscule sans accent, puis des minuscules, des chiffres, "
                                   "« _ », « . » ou « - », 63 au plus")
                        .arg(role));
}

void checkClassName(const QString& name) {
    // The optional group lets a single character pass, and 1 + 61 + 1 gives 63 characters at most.
    // The limit is in bytes, though, hence the second test: 40 letters "é" fit the pattern but
    // take 80 bytes in UTF-8 and are refused.
    static const QRegularExpression form(QStringLiteral("^[^\\p{Cc}\\s](.{0,61}[^\\p{Cc}\\s])?$"));
    if (!form.match(name).hasMatch() || name.toUtf8().size() > 63)
        throw Error(QStringLiteral("« %1 » ne peut pas être un nom de classe : 63 octets au plus, "
                                   "sans espace au début ni à la fin")
                        .arg(name));
}

} // namespace

ClassAdmin::ClassAdmin(ClassConnection& connection, std::function<void(const QString&)> say)
    : connection_(connection), say_(std::move(say)) {}

void ClassAdmin::migrateSchema() {
    // The result is the version found before the migration, 0 when there was no schema: found 2
    // with latest 3 is told as a passage from 2 to 3.
    const int found = ClassSchema::migrate(connection_);
    const int latest = ClassSchema::latestVersion();
    if (found > latest)
        throw Error(QStringLiteral("le schéma du serveur (version %1) vient d'une version plus "
                                   "récente d'Orbelune, qui connaît la %2 : rien n'est changé")
                        .arg(found)
                        .arg(latest));
    if (found == latest)
        say_(QStringLiteral("Le schéma d'Orbelune est déjà à jour (version %1).").arg(latest));
    else if (found == 0)
        say_(QStringLiteral("Le schéma d'Orbelune est créé (version %1).").arg(latest));
    else
        say_(QStringLiteral("Le schéma d'Orbelune passe de la version %1 à la version %2.")
                 .arg(found)
                 .arg(latest));
}

void ClassAdmin::requireSchema() {
    const int version = ClassSchema::versionOf(connection_);
    // Tested before the "too old" case below, which 0 would also meet, so that a server without
    // the schema gets its own message.
    if (version == 0)
        throw Error(QStringLiteral("le serveur n'a pas le schéma d'Orbelune : lancez d'abord "
                                   "« orbelune-classe schema »"));
    if (version > ClassSchema::latestVersion())
        throw Error(QStringLiteral("le schéma du serveur (version %1) vient d'une version plus "
                                   "récente d'Orbelune : rien n'est changé")
                        .arg(version));
    if (version < ClassSchema::latestVersion())
        throw Error(QStringLiteral("le schéma du serveur (version %1) est ancien : lancez d'abord "
                                   "« orbelune-classe schema »")
                        .arg(version));
}

void ClassAdmin::requireClass(const QString& name) {
    if (connection_.value("SELECT count(*) FROM orbelune.classes WHERE name = $1", {name}) != "1")
        throw Error(QStringLiteral("la classe « %1 » n'existe pas").arg(name));
}

bool ClassAdmin::roleExists(const QString& role) {
    // pg_roles covers the whole server, so an account made for another purpose counts as existing
    // too.
    return connection_.value("SELECT count(*) FROM pg_roles WHERE rolname = $1", {role}) == "1";
}

// The password is made here, and the query receives its verifier, computed for this role, rather
// than the clear text, which goes back to the caller to be said. With Passwords::None both stay
// unset, and the callers test the empty string returned to word their message.
QString ClassAdmin::createLogin(const QString& role, const char* group, Passwords passwords) {
    QByteArray password;
    QVariant verifier;
    if (passwords == Passwords::Generated) {
        password = newPassword();
        verifier = QString::fromUtf8(connection_.passwordVerifier(password, role));
    }
    connection_.run("SELECT orbelune.create_login($1, $2, $3)",
                    {role, verifier, QString::fromUtf8(group)});
    return QString::fromUtf8(password);
}

void ClassAdmin::createClass(const QString& name) {
    checkClassName(name);
    int made = 0;
    connection_.transaction([&] {
        requireSchema();
        // On a name already taken the insert changes 0 rows instead of failing, and that count
        // picks the message said afterwards.
        made = connection_
                   .run("INSERT INTO orbelune.classes(name) VALUES ($1) ON CONFLICT DO NOTHING",
                        {name})
                   .changed();
    });
    say_(made ? QStringLiteral("La classe « %1 » est créée.").arg(name)
              : QStringLiteral("La classe « %1 » existe déjà : rien n'est changé.").arg(name));
}

void ClassAdmin::addTeacher(const QString& className, const QString& role, Passwords passwords) {
    checkRoleName(role);
    QStringList lines;
    connection_.transaction([&] {
        requireSchema();
        requireClass(className);
        // Checked before a role is made or joined to the teachers. addStudents guards the other
        // side by refusing a role that exists.
        if (connection_.value("SELECT count(*) FROM orbelune.students WHERE role = $1", {role}) !=
            "0")
            throw Error(
                QStringLiteral("« %1 » est un élève : un élève ne peut pas enseigner").arg(role));
        // An existing account gets no new password even with Passwords::Generated: it is joined to
        // the group. A teacher given a second class takes that path too.
        if (!roleExists(role)) {
            const QString password = createLogin(role, teachersGroup, passwords);
            lines +=
                password.isEmpty()
                    ? QStringLiteral("L'utilisateur « %1 » est créé, sans mot de passe.").arg(role)
                    : QStringLiteral("L'utilisateur « %1 » est créé ; son mot de passe, "
                                     "affiché cette fois seulement :\n%1\t%2")
                          .arg(role, password);
        } else {
            connection_.run("SELECT orbelune.join_group($1, $2)",
                            {role, QString::fromUtf8(teachersGroup)});
        }
        // The count of changed rows, 1 or 0, tells a new assignment from a repeated one.
        const int added = connection_
                              .run("INSERT INTO orbelune.teachers(class, role) VALUES ($1, $2) "
                                   "ON CONFLICT DO NOTHING",
                                   {className, role})
                              .changed();
        lines += added ? QStringLiteral("« %1 » enseigne à la classe « %2 ».").arg(role, className)
                       : QStringLiteral("« %1 » enseigne déjà à la classe « %2 » : rien n'est "
                                        "changé.")
                             .arg(role, className);
    });
    // Said once the transaction is over, so that no password is shown for an account that was
    // rolled back.
    for (const QString& line : std::as_const(lines))
        say_(line);
}

void ClassAdmin::addStudents(const QString& className, const QStringList& roles,
                             Passwords passwords) {
    // An empty list would otherwise be reported as 0 students added.
    if (roles.isEmpty())
        throw Error(QStringLiteral("aucun élève n'est nommé"));
    QSet<QString> seen;
    for (const QString& role : roles) {
        checkRoleName(role);
        // Without this test the second mention would find the role made by the first in the same
        // transaction, and be reported as already existing on the server.
        if (seen.contains(role))
            throw Error(
                QStringLiteral("l'élève « %1 » est nommé deux fois : rien n'est fait").arg(role));
        seen.insert(role);
    }
    QStringList lines;
    connection_.transaction([&] {
        requireSchema();
        requireClass(className);
        for (const QString& role : roles) {
            // One existing name undoes the whole list: if the 12th of 30 exists, the 11 roles made
            // before it go with the transaction.
            if (roleExists(role))
                throw Error(QStringLiteral("l'utilisateur « %1 » existe déjà sur le serveur : "
                                           "aucun élève n'est ajouté")
                                .arg(role));
            const QString password = createLogin(role, studentsGroup, passwords);
            connection_.run("INSERT INTO orbelune.students(role, class) VALUES ($1, $2)",
                            {role, className});
            // A tab parts name and password; without a password the line is the bare name.
            lines += password.isEmpty() ? role : role + u'\t' + password;
        }
    });
    say_(passwords == Passwords::Generated
             ? QStringLiteral("%1 élève(s) ajouté(s) à la classe « %2 » ; leurs mots de passe, "
                              "affichés cette fois seulement :")
                   .arg(roles.size())
                   .arg(className)
             : QStringLiteral("%1 élève(s) ajouté(s) à la classe « %2 », sans mot de passe :")
                   .arg(roles.size())
                   .arg(className));
    for (const QString& line : std::as_const(lines))
        say_(line);
}

void ClassAdmin::listClass(const QString& name) {
    QStringList lines;
    // requireClass makes a misspelt class an error rather than an empty list.
    connection_.transaction([&] {
        requireSchema();
        requireClass(name);
        const ServerRows teachers = connection_.run(
            "SELECT role FROM orbelune.teachers WHERE class = $1 ORDER BY role", {name});
        for (int row = 0; row < teachers.count(); ++row)
            lines += QStringLiteral("professeur\t") + teachers.text(row, 0);
        // The questions are counted from the student's index, one student at a time.
        const ServerRows students =
            connection_.run("SELECT s.role, q.count, to_char(q.last AT TIME ZONE 'UTC', "
                            "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') FROM orbelune.students s "
                            "CROSS JOIN LATERAL (SELECT count(*) AS count, max(asked_at) AS last "
                            "FROM orbelune.questions WHERE student = s.role) q "
                            "WHERE s.class = $1 ORDER BY s.role",
                            {name});
        // A student without questions still has a row, because the aggregate yields a count of 0
        // and a NULL time, said as "jamais".
        for (int row = 0; row < students.count(); ++row)
            lines += QStringLiteral("élève\t%1\t%2 questions\t%3")
                         .arg(students.text(row, 0), students.text(row, 1),
                              students.isNull(row, 2) ? QStringLiteral("jamais")
                                                      : students.text(row, 2));
    });
    say_(QStringLiteral("Classe « %1 » :").arg(name));
    for (const QString& line : std::as_const(lines))
        say_(line);
}
