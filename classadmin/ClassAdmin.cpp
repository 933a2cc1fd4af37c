/*
 * Manages the classes, teachers and students of the class server, and brings its schema up to
 * date. The steps on a class first check the typed names, then do their checks and writes in one
 * transaction, and speak once it has returned, so a password is shown only for a login that was
 * kept. The checking methods throw Error to abandon the transaction around them and open none of
 * their own, which lets Assignments call them inside its transactions. Schema migration comes
 * first on a new server: the other steps refuse any version but the latest this program knows.
 */
#include "classadmin/ClassAdmin.h"

#include "classadmin/NewPassword.h"
#include "classadmin/SchoolNames.h"
#include "host/Error.h"
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"
#include "records/class/LastContact.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>

#include <optional>
#include <utility>

namespace {

const char* const teachersGroup = "orbelune_professeurs";

} // namespace

ClassAdmin::ClassAdmin(ClassConnection& connection, std::function<void(const QString&)> say)
    : connection_(connection), say_(std::move(say)) {}

// migrate() returns the version it found, 0 when there was no schema. If the latest is 5, finding
// 0 reports a creation, 3 a move from 3 to 5, and 5 no change, while 6 throws.
void ClassAdmin::migrateSchema() {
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

// Passes only when the server's version equals the program's latest. Version 0 is tested first
// because it would also count as older, and the administrator would be told of an old schema where
// there is none.
void ClassAdmin::requireSchema() {
    const int version = ClassSchema::versionOf(connection_);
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

// The whole list is fetched because look-alikes are compared in this program, by SchoolNames, and
// not in SQL.
QStringList ClassAdmin::classNames() {
    const ServerRows rows = connection_.run("SELECT name FROM orbelune.classes");
    QStringList names;
    for (int row = 0; row < rows.count(); ++row)
        names += rows.text(row, 0);
    return names;
}

// The name must match exactly. The look-alike search runs just on the way to an error, to name the
// class that was probably meant: "3A" typed where "3a" exists.
void ClassAdmin::requireClass(const QString& name) {
    if (connection_.value("SELECT count(*) FROM orbelune.classes WHERE name = $1", {name}) == "1")
        return;
    if (const QString other = SchoolNames::lookalike(name, classNames()); !other.isEmpty())
        throw Error(QStringLiteral("la classe « %1 » n'existe pas ; la classe « %2 » existe")
                        .arg(name, other));
    throw Error(QStringLiteral("la classe « %1 » n'existe pas").arg(name));
}

// pg_roles covers the whole PostgreSQL server, so a role created for another database counts as
// existing too.
bool ClassAdmin::roleExists(const QString& role) {
    return connection_.value("SELECT count(*) FROM pg_roles WHERE rolname = $1", {role}) == "1";
}

// Refuses a new name that SQL keeps for itself or that differs from an existing role by case
// alone. The second query lowers the server's side and not the argument, so it relies on the role
// being given in lower case: "alice" then finds "Alice", while an existing "alice" is excluded and
// passes.
void ClassAdmin::requireDistinctRole(const QString& role) {
    // The words that SQL's grammar keeps, at least in places (select, user, left, time…);
    // those it takes anywhere as a name (admin, name, day…) stay possible.
    if (!connection_
             .value("SELECT 1 FROM pg_get_keywords() WHERE word = $1 AND catcode <> 'U'", {role})
             .isNull())
        throw Error(QStringLiteral("« %1 » ne peut pas être un nom d'utilisateur : c'est un "
                                   "mot-clé de SQL")
                        .arg(role));
    // Roles made elsewhere may hold capitals (CREATE ROLE "Alice").
    const QString other = connection_.value(
        "SELECT rolname FROM pg_roles WHERE lower(rolname) = $1 AND rolname <> $1 LIMIT 1", {role});
    if (!other.isNull())
        throw Error(QStringLiteral("« %1 » ne se distingue de l'utilisateur « %2 » que par la "
                                   "casse : rien n'est changé")
                        .arg(role, other));
}

// Refuses an existing role that is unfit to teach. The membership row is read through to_jsonb
// because naming a column that the server lacks would be an error, whereas a missing key gives
// NULL, which coalesce turns into true.
void ClassAdmin::requireTeacherLogin(const QString& role) {
    // Whoever may become the role reads what it reads: a member of a group may take its name
    // (SET ROLE) or its rights, and a role with rights over others may become any of them.
    // From PostgreSQL 16 a membership may have neither (the one that makes its creator the
    // role's administrator): those columns are missing before, where every member has both.
    const ServerRows found = connection_.run(
        "SELECT rolcanlogin, EXISTS (SELECT FROM pg_auth_members m WHERE m.roleid = r.oid AND "
        "(coalesce((to_jsonb(m) ->> 'set_option')::boolean, true) OR "
        "coalesce((to_jsonb(m) ->> 'inherit_option')::boolean, true))), "
        "concat_ws(', ', CASE WHEN rolsuper THEN 'SUPERUSER' END, CASE WHEN rolcreaterole "
        "THEN 'CREATEROLE' END, CASE WHEN rolcreatedb THEN 'CREATEDB' END, CASE WHEN "
        "rolbypassrls THEN 'BYPASSRLS' END, CASE WHEN rolreplication THEN 'REPLICATION' END) "
        "FROM pg_roles r WHERE rolname = $1",
        {role});
    // A role that does not exist yet has nothing to check; addTeacher creates it afterwards.
    if (found.count() == 0)
        return;
    if (found.text(0, 0) != QLatin1String("t"))
        throw Error(QStringLiteral("« %1 » ne se connecte pas (NOLOGIN) : seul l'utilisateur "
                                   "d'une personne peut enseigner ; rien n'est changé")
                        .arg(role));
    if (found.text(0, 1) == QLatin1String("t"))
        throw Error(QStringLiteral("« %1 » est un groupe : ses membres liraient la classe sous "
                                   "son nom ; rien n'est changé")
                        .arg(role));
    // concat_ws skips the NULL of each CASE that does not hold, so an empty text means none of
    // these rights. A role with two of them gives, for example, "CREATEROLE, CREATEDB", which the
    // message quotes.
    if (!found.text(0, 2).isEmpty())
        throw Error(QStringLiteral("« %1 » a des droits qu'un professeur ne doit pas avoir (%2) : "
                                   "rien n'est changé")
                        .arg(role, found.text(0, 2)));
}

// Returns the password in clear for the caller to show, or an empty text when none was asked for.
// The statement carries the verifier computed for this role, not the password itself, and a null
// one when there is no password. It must run inside the caller's transaction, so that a later
// failure takes the login back.
QString ClassAdmin::createLogin(const QString& role, Passwords passwords) {
    QByteArray password;
    QVariant verifier;
    if (passwords == Passwords::Generated) {
        password = newPassword();
        verifier = QString::fromUtf8(connection_.passwordVerifier(password, role));
    }
    connection_.run("SELECT orbelune.create_login($1, $2)", {role, verifier});
    return QString::fromUtf8(password);
}

void ClassAdmin::createClass(const QString& typed) {
    const QString name = SchoolNames::className(typed);
    int made = 0;
    connection_.transaction([&] {
        requireSchema();
        // Two administrators making "3a" and "3A" at once take turns.
        connection_.run("LOCK TABLE orbelune.classes IN SHARE ROW EXCLUSIVE MODE");
        // The names are read under the lock, which conflicts with itself and with inserts and is
        // held until the transaction ends. No other administrator can therefore add a look-alike
        // between this test and the insert.
        if (const QString other = SchoolNames::lookalike(name, classNames()); !other.isEmpty())
            throw Error(QStringLiteral("la classe « %1 » ne se distingue de la classe « %2 » que "
                                       "par la casse ou la forme de ses caractères : rien n'est "
                                       "changé")
                            .arg(name, other));
        // No row changes when the very same name is already there; that is told as nothing
        // changed, while a mere look-alike was refused above.
        made = connection_
                   .run("INSERT INTO orbelune.classes(name) VALUES ($1) ON CONFLICT DO NOTHING",
                        {name})
                   .changed();
    });
    say_(made ? QStringLiteral("La classe « %1 » est créée.").arg(name)
              : QStringLiteral("La classe « %1 » existe déjà : rien n'est changé.").arg(name));
}

// May be repeated without harm to what is there: an existing login keeps its password, and a class
// already taught is reported as such. A login is created only after the checks have passed.
void ClassAdmin::addTeacher(const QString& typedClass, const QString& role, Passwords passwords) {
    const QString className = SchoolNames::className(typedClass);
    SchoolNames::checkRoleName(role);
    QStringList lines;
    connection_.transaction([&] {
        requireSchema();
        requireClass(className);
        requireDistinctRole(role);
        // Looks for the role among the students of all classes, not just this one.
        if (connection_.value("SELECT count(*) FROM orbelune.students WHERE role = $1", {role}) !=
            "0")
            throw Error(
                QStringLiteral("« %1 » est un élève : un élève ne peut pas enseigner").arg(role));
        requireTeacherLogin(role);
        if (!roleExists(role)) {
            const QString password = createLogin(role, passwords);
            connection_.run("SELECT orbelune.join_group($1, $2)",
                            {role, QString::fromUtf8(teachersGroup)});
            // One entry holds two printed lines: the sentence, then the name, a tab and the
            // password. The name fills %1 in both places.
            lines +=
                password.isEmpty()
                    ? QStringLiteral("L'utilisateur « %1 » est créé, sans mot de passe.").arg(role)
                    : QStringLiteral("L'utilisateur « %1 » est créé ; son mot de passe, "
                                     "affiché cette fois seulement :\n%1\t%2")
                          .arg(role, password);
        } else {
            // Also reached by roles already in the group, such as a teacher who is given a second
            // class.
            connection_.run("SELECT orbelune.join_group($1, $2)",
                            {role, QString::fromUtf8(teachersGroup)});
        }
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
    // Said after the transaction: a password printed earlier could belong to a login that a later
    // failure had undone.
    for (const QString& line : std::as_const(lines))
        say_(line);
}

// All or nothing: names are checked before the transaction, and an Error on one student inside it
// also undoes the logins and rows made for those before.
void ClassAdmin::addStudents(const QString& typedClass, const QStringList& roles,
                             Passwords passwords) {
    const QString className = SchoolNames::className(typedClass);
    if (roles.isEmpty())
        throw Error(QStringLiteral("aucun élève n'est nommé"));
    QSet<QString> seen;
    // A name given twice has to be caught here. In the transaction, its second mention would find
    // the login just made by the first and be reported as already in the class.
    for (const QString& role : roles) {
        SchoolNames::checkRoleName(role);
        if (seen.contains(role))
            throw Error(
                QStringLiteral("l'élève « %1 » est nommé deux fois : rien n'est fait").arg(role));
        seen.insert(role);
    }
    QStringList lines;
    // Logins created are counted apart from existing students who join. With one new name, one
    // student of another class and one already in this class, both counts are 1: the heading
    // announces 2, and three lines follow.
    int made = 0;
    int joined = 0;
    connection_.transaction([&] {
        requireSchema();
        requireClass(className);
        for (const QString& role : roles) {
            requireDistinctRole(role);
            if (roleExists(role)) {
                // A student of other classes joins this one as they are; any other role that
                // existed may be a group, or someone's account.
                const QStringList classes = classesOf(role);
                // A role that exists but is in no class is not taken over as a student: this is
                // what separates a student's login from other accounts and groups.
                if (classes.isEmpty())
                    throw Error(QStringLiteral("l'utilisateur « %1 » existe déjà sur le serveur : "
                                               "aucun élève n'est ajouté")
                                    .arg(role));
                if (classes.contains(className)) {
                    lines += role + QStringLiteral("\tdéjà élève de la classe : rien n'est changé");
                    continue;
                }
                connection_.run("INSERT INTO orbelune.students(role, class) VALUES ($1, $2)",
                                {role, className});
                // The classes were read before the insert, so the line names those the student
                // already had and not the one just joined.
                lines += role + QStringLiteral("\taussi élève de « %1 », son mot de passe ne "
                                               "change pas")
                                    .arg(classes.join(QStringLiteral(" », « ")));
                ++joined;
                continue;
            }
            const QString password = createLogin(role, passwords);
            connection_.run("INSERT INTO orbelune.students(role, class) VALUES ($1, $2)",
                            {role, className});
            lines += password.isEmpty() ? role : role + u'\t' + password;
            ++made;
        }
    });
    // The order of the tests matters. Nobody added comes first, then the case where no login was
    // created, since neither password heading would suit students who keep the password they have.
    if (made + joined == 0)
        say_(QStringLiteral("Aucun élève n'est ajouté à la classe « %1 » : tous en sont déjà "
                            "élèves.")
                 .arg(className));
    else if (made == 0)
        say_(QStringLiteral("%1 élève(s) ajouté(s) à la classe « %2 » :")
                 .arg(joined)
                 .arg(className));
    else if (passwords == Passwords::Generated)
        say_(QStringLiteral("%1 élève(s) ajouté(s) à la classe « %2 » ; leurs mots de passe, "
                            "affichés cette fois seulement :")
                 .arg(made + joined)
                 .arg(className));
    else
        say_(QStringLiteral("%1 élève(s) ajouté(s) à la classe « %2 », sans mot de passe :")
                 .arg(made + joined)
                 .arg(className));
    for (const QString& line : std::as_const(lines))
        say_(line);
}

// Empty for a role that is not a student, which addStudents relies on to refuse it. The order
// makes the message that lists the classes stable.
QStringList ClassAdmin::classesOf(const QString& student) {
    const ServerRows rows = connection_.run(
        "SELECT class FROM orbelune.students WHERE role = $1 ORDER BY class", {student});
    QStringList classes;
    for (int row = 0; row < rows.count(); ++row)
        classes += rows.text(row, 0);
    return classes;
}

// Reads teachers and students in one transaction and says nothing until both lists are complete,
// so an unknown class or a failed query leaves no partial listing.
void ClassAdmin::listClass(const QString& typed) {
    const QString name = SchoolNames::className(typed);
    QStringList lines;
    connection_.transaction([&] {
        requireSchema();
        requireClass(name);
        const ServerRows teachers = connection_.run(
            "SELECT role FROM orbelune.teachers WHERE class = $1 ORDER BY role", {name});
        for (int row = 0; row < teachers.count(); ++row)
            lines += QStringLiteral("professeur\t") + teachers.text(row, 0);
        // The questions are counted from the student's index, one student at a time.
        const ServerRows students = connection_.run(
            "SELECT s.role, q.count, to_char(q.last AT TIME ZONE 'UTC', "
            "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), (extract(epoch FROM c.last_at) * 1000)::bigint "
            "FROM orbelune.students s CROSS JOIN LATERAL (SELECT count(*) AS count, "
            "max(asked_at) AS last FROM orbelune.questions WHERE student = s.role) q "
            "LEFT JOIN orbelune.contacts c ON c.student = s.role WHERE s.class = $1 "
            "ORDER BY s.role",
            {name});
        // Taken once, so that the contacts of all students are measured against the same moment.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The count and the last date cover all of a student's questions, whatever the class, so a
        // student of two classes shows the same figures in both. Without questions the count is 0
        // and the date NULL, shown as "jamais". The LEFT JOIN keeps students who have no contact
        // row.
        for (int row = 0; row < students.count(); ++row) {
            // Stays empty when the student has no recorded contact. Otherwise column 3 holds
            // milliseconds since 1970, read as UTC like the moment it is compared with.
            std::optional<QDateTime> contact;
            if (!students.isNull(row, 3))
                contact = QDateTime::fromMSecsSinceEpoch(students.text(row, 3).toLongLong(),
                                                         QTimeZone::utc());
            lines +=
                QStringLiteral("élève\t%1\t%2 questions\t%3\tcontact du poste : %4")
                    .arg(students.text(row, 0), students.text(row, 1),
                         students.isNull(row, 2) ? QStringLiteral("jamais") : students.text(row, 2),
                         LastContact::text(contact, now));
        }
    });
    say_(QStringLiteral("Classe « %1 » :").arg(name));
    for (const QString& line : std::as_const(lines))
        say_(line);
}
