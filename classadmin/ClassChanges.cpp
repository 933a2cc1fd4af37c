// The steps that change what a school set up: a student leaving a class, a forgotten password,
// a class renamed or removed.
#include "classadmin/ClassAdmin.h"

#include "classadmin/NewPassword.h"
#include "classadmin/SchoolNames.h"
#include "host/Error.h"
#include "records/class/ClassConnection.h"

// Both names are checked before the transaction opens, so a malformed one is refused without any
// query. The transaction fills `removed` and `others`, and the sentence is chosen from them after
// it has ended, so nothing is announced for a step that was rolled back.
void ClassAdmin::removeStudent(const QString& typedClass, const QString& role) {
    const QString className = SchoolNames::className(typedClass);
    SchoolNames::checkRoleName(role);
    int removed = 0;
    QStringList others;
    connection_.transaction([&] {
        requireSchema();
        requireClass(className);
        // The number of deleted rows tells whether the role was in the class. A role the server
        // has never heard of also gives 0, so it gets the same answer as a student of another
        // class.
        removed = connection_
                      .run("DELETE FROM orbelune.students WHERE role = $1 AND class = $2",
                           {role, className})
                      .changed();
        // Read after the DELETE and in the same transaction, so the class just left is no longer
        // in the list: a student of 5A and 5B who leaves 5A gives only 5B.
        others = classesOf(role);
    });
    // Not an error: repeating the step is allowed, so it says so and returns normally.
    if (removed == 0) {
        say_(QStringLiteral("« %1 » n'est pas élève de la classe « %2 » : rien n'est changé.")
                 .arg(role, className));
        return;
    }
    // The template holds the outer quotation marks and the separator closes one name and opens the
    // next, so 5B and 5C come out as « 5B », « 5C ».
    say_(others.isEmpty()
             ? QStringLiteral("« %1 » n'est plus élève de la classe « %2 » ni d'aucune autre ; "
                              "ses séries et ses questions restent sur le serveur, il n'en envoie "
                              "plus.")
                   .arg(role, className)
             : QStringLiteral("« %1 » n'est plus élève de la classe « %2 » et reste élève de "
                              "« %3 » ; ses séries et ses questions restent sur le serveur.")
                   .arg(role, className, others.join(QStringLiteral(" », « "))));
}

// The password is made inside the transaction but shown only after it. If any query throws, the
// new password is dropped unseen and the old one still holds.
void ClassAdmin::resetPassword(const QString& role) {
    SchoolNames::checkRoleName(role);
    QByteArray password;
    connection_.transaction([&] {
        requireSchema();
        // Only the program's own users: an administrator's password, or anyone else's, is not
        // this command's to change.
        if (connection_.value("SELECT EXISTS (SELECT FROM orbelune.students WHERE role = $1) OR "
                              "EXISTS (SELECT FROM orbelune.teachers WHERE role = $1)",
                              {role}) != QLatin1String("t"))
            throw Error(QStringLiteral("« %1 » n'est ni un élève ni un professeur d'une classe : "
                                       "son mot de passe n'est pas changé")
                            .arg(role));
        // Membership in a class is a row holding a name, which can outlast the role itself, so the
        // check above does not prove that there is still a login to change.
        if (!roleExists(role))
            throw Error(
                QStringLiteral("l'utilisateur « %1 » n'existe plus sur le serveur").arg(role));
        password = newPassword();
        // The statement carries what passwordVerifier derives from the password and the role name,
        // not the password in clear. Both inputs matter: the role given here must be the one whose
        // password is set.
        connection_.run("SELECT orbelune.set_password($1, $2)",
                        {role, QString::fromUtf8(connection_.passwordVerifier(password, role))});
    });
    say_(QStringLiteral("Le nouveau mot de passe de « %1 », affiché cette fois seulement :")
             .arg(role));
    // Neither a role name accepted by checkRoleName nor the password's alphabet contains a tab, so
    // the line splits into exactly two fields.
    say_(role + u'\t' + QString::fromUtf8(password));
}

void ClassAdmin::renameClass(const QString& typedFrom, const QString& typedTo) {
    const QString from = SchoolNames::className(typedFrom);
    const QString to = SchoolNames::className(typedTo);
    bool renamed = false;
    connection_.transaction([&] {
        requireSchema();
        // This mode conflicts with itself and with the lock that any write takes, so no other
        // session can add or rename a class between the reading of the names and the UPDATE. Plain
        // reads go on. It must come before classNames().
        connection_.run("LOCK TABLE orbelune.classes IN SHARE ROW EXCLUSIVE MODE");
        const QStringList names = classNames();
        // Done already: the old name gone, the new one there.
        if (!names.contains(from) && names.contains(to))
            return;
        // With the old name absent, this is reached only when the new one is absent too, so a
        // mistyped class is refused and not taken for a rename already done.
        requireClass(from);
        if (from == to)
            return;
        // The class must not be compared with itself: renaming "5a" to "5A" would otherwise be
        // refused because the old name looks like the new one.
        QStringList others = names;
        others.removeAll(from);
        if (others.contains(to))
            throw Error(QStringLiteral("la classe « %1 » existe déjà : rien n'est changé").arg(to));
        if (const QString other = SchoolNames::lookalike(to, others); !other.isEmpty())
            throw Error(QStringLiteral("la classe « %1 » ne se distingue de la classe « %2 » que "
                                       "par la casse ou la forme de ses caractères : rien n'est "
                                       "changé")
                            .arg(to, other));
        // The teachers and students follow (ON UPDATE CASCADE).
        connection_.run("UPDATE orbelune.classes SET name = $2 WHERE name = $1", {from, to});
        // Stays false on the two early returns above, which leave only the lambda: the transaction
        // ends normally and the last message reports that nothing changed.
        renamed = true;
    });
    say_(renamed ? QStringLiteral("La classe « %1 » s'appelle désormais « %2 ».").arg(from, to)
                 : QStringLiteral("La classe « %1 » s'appelle déjà « %2 » : rien n'est changé.")
                       .arg(from, to));
}

// Counts first, then either throws the summary or deletes. Without `confirmed` the summary travels
// as an Error, so the caller sees a refused step and the transaction is undone.
void ClassAdmin::removeClass(const QString& typed, Rows rows, bool confirmed) {
    const QString name = SchoolNames::className(typed);
    QString gone;
    connection_.transaction([&] {
        requireSchema();
        connection_.run("LOCK TABLE orbelune.classes IN SHARE ROW EXCLUSIVE MODE");
        // An absent class counts as already removed. A name that differs from an existing one by
        // case alone, "5a" for "5A", is left to requireClass, so that a typing slip is not
        // reported as a class that is gone.
        if (!classNames().contains(name) && SchoolNames::lookalike(name, classNames()).isEmpty()) {
            gone = QStringLiteral("La classe « %1 » n'existe pas : rien n'est changé.").arg(name);
            return;
        }
        requireClass(name);
        // The students whose rows would go: those of no other class. Counted on their indexes.
        const char* const alone =
            "SELECT s.role FROM orbelune.students s WHERE s.class = $1 AND NOT EXISTS (SELECT "
            "FROM orbelune.students o WHERE o.role = s.role AND o.class <> $1)";
        // Five subqueries make one row, and the single parameter $1 serves them all, both copies
        // of `alone` included. A student of 5A and 5B adds nothing to the last two counts when 5A
        // is removed.
        const ServerRows counts = connection_.run(
            (QByteArray("SELECT (SELECT count(*) FROM orbelune.teachers WHERE class = $1), "
                        "(SELECT count(*) FROM orbelune.students WHERE class = $1), "
                        "(SELECT count(*) FROM orbelune.assignments WHERE class = $1), "
                        "(SELECT count(*) FROM orbelune.series WHERE student IN (") +
             alone + ")), (SELECT count(*) FROM orbelune.questions WHERE student IN (" + alone +
             "))")
                .constData(),
            {name});
        const QString teachers = counts.text(0, 0);
        const QString students = counts.text(0, 1);
        const QString assignments = counts.text(0, 2);
        const QString series = counts.text(0, 3);
        const QString questions = counts.text(0, 4);
        // The arguments are given in one call, which replaces all the markers in a single pass.
        // Chained calls would also replace a "%2" that happened to be part of the class name.
        const QString what =
            QStringLiteral("la classe « %1 » a %2 professeur(s), %3 élève(s) et %4 devoir(s)")
                .arg(name, teachers, students, assignments);
        const QString fate =
            rows == Rows::Erased
                ? QStringLiteral("les %1 série(s) et %2 question(s) de ses élèves qui ne sont "
                                 "d'aucune autre classe seront effacées")
                      .arg(series, questions)
                : QStringLiteral("les séries et les questions de ses élèves restent sur le "
                                 "serveur (--effacer-resultats les efface)");
        if (!confirmed)
            throw Error(QStringLiteral("%1 ; %2 : relancez avec --oui pour la supprimer ; rien "
                                       "n'est changé")
                            .arg(what, fate));
        // Must run before the students are deleted below: `alone` reads orbelune.students, and
        // once the class has no rows there it would select nobody and erase nothing.
        if (rows == Rows::Erased) {
            for (const char* table :
                 {"orbelune.questions", "orbelune.series", "orbelune.answer_counts"})
                connection_.run(
                    (QByteArray("DELETE FROM ") + table + " WHERE student IN (" + alone + ")")
                        .constData(),
                    {name});
        }
        // Its assignments go with it: they name it.
        connection_.run("DELETE FROM orbelune.assignments WHERE class = $1", {name});
        connection_.run("DELETE FROM orbelune.teachers WHERE class = $1", {name});
        connection_.run("DELETE FROM orbelune.students WHERE class = $1", {name});
        // Last, because the rows deleted above refer to the class by its name.
        connection_.run("DELETE FROM orbelune.classes WHERE name = $1", {name});
        gone = rows == Rows::Erased
                   ? QStringLiteral("La classe « %1 » est supprimée, avec %2 série(s) et %3 "
                                    "question(s) de ses élèves.")
                         .arg(name, series, questions)
                   : QStringLiteral("La classe « %1 » est supprimée ; les séries et les questions "
                                    "de ses élèves restent sur le serveur.")
                         .arg(name);
    });
    say_(gone);
}
