// orbelune-classe run as the school's administrator runs it, against a real PostgreSQL server:
// each step, then each step again, and the refusals, one line each with status 2 and the
// server left as it was.
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"
#include "tests/classadmin/ClassCommand.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/QtPrinting.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ostream>

// Runs the steps that set up a school in the order an administrator needs them, most of them twice
// in a row, and compares every printed line. Generated passwords cannot be known beforehand, so
// they are checked by their form, collected, and then used to log in.
TEST_F(ClassCommand, EachStepDoesItsWorkOnceAndAgainChangesNothing) {
    // Asked of the schema code, so the expected lines follow when a new schema version is added.
    const int latest = ClassSchema::latestVersion();
    // Each step relies on those before it: the class needs the schema, and the list at the end
    // shows the teacher and the three students added above it. A repeated step still ends with
    // status 0 and says that nothing changed; it is not a refusal.
    const struct Step {
        const char* what;
        QStringList arguments;
        QStringList out; // a line "<password>" stands for a generated password
    } steps[] = {
        {"schema",
         {"schema"},
         {QStringLiteral("Le schéma d'Orbelune est créé (version %1).").arg(latest)}},
        {"schema again",
         {"schema"},
         {QStringLiteral("Le schéma d'Orbelune est déjà à jour (version %1).").arg(latest)}},
        {"class", {"creer-classe", "3A"}, {"La classe « 3A » est créée."}},
        {"class again",
         {"creer-classe", "3A"},
         {"La classe « 3A » existe déjà : rien n'est changé."}},
        {"teacher",
         {"ajouter-professeur", "3A", "durand"},
         {"L'utilisateur « durand » est créé ; son mot de passe, affiché cette fois seulement :",
          "durand\t<password>", "« durand » enseigne à la classe « 3A »."}},
        {"teacher again",
         {"ajouter-professeur", "3A", "durand"},
         {"« durand » enseigne déjà à la classe « 3A » : rien n'est changé."}},
        {"students",
         {"ajouter-eleves", "3A", "alice", "bob"},
         {"2 élève(s) ajouté(s) à la classe « 3A » ; leurs mots de passe, affichés cette fois "
          "seulement :",
          "alice\t<password>", "bob\t<password>"}},
        {"students without passwords",
         {"ajouter-eleves", "--sans-mot-de-passe", "3A", "carol"},
         {"1 élève(s) ajouté(s) à la classe « 3A », sans mot de passe :", "carol"}},
        {"list",
         {"liste", "3A"},
         {"Classe « 3A » :", "professeur\tdurand",
          "élève\talice\t0 questions\tjamais\tcontact du poste : jamais",
          "élève\tbob\t0 questions\tjamais\tcontact du poste : jamais",
          "élève\tcarol\t0 questions\tjamais\tcontact du poste : jamais"}},
    };
    // From login to password, filled while the steps run and used after them to log in as each
    // person.
    QMap<QString, QString> passwords;
    // The whole line must be a login, a tab and 16 characters, with the login and the password
    // captured apart. Digits start at 2, so a password with a 0 or a 1 in it does not match.
    const QRegularExpression password(QStringLiteral("^([a-z]+)\t([a-zA-Z2-9]{16})$"));
    for (const Step& step : steps) {
        const CommandRun result = run(step.arguments);
        EXPECT_EQ(result.status, 0) << step.what << ": " << result.err.join(u'\n').toStdString();
        // A step that succeeds must write nothing to the error output, not even a warning.
        EXPECT_TRUE(result.err.isEmpty()) << step.what;
        // Fatal, because the loop below reads result.out at each index of step.out and would run
        // past its end if the command printed fewer lines.
        ASSERT_EQ(result.out.size(), step.out.size())
            << step.what << ": " << result.out.join(u'\n').toStdString();
        for (int i = 0; i < step.out.size(); ++i) {
            // A placeholder line is not compared as text. Only its form is checked here; the login
            // and the password it gives are tried against the server further down.
            if (!step.out.at(i).endsWith(QStringLiteral("<password>"))) {
                EXPECT_EQ(result.out.at(i), step.out.at(i)) << step.what;
                continue;
            }
            const auto match = password.match(result.out.at(i));
            ASSERT_TRUE(match.hasMatch()) << step.what << ": " << result.out.at(i).toStdString();
            passwords[match.captured(1)] = match.captured(2);
        }
    }

    // The passwords said once are the ones the server knows, and kept nowhere in clear.
    ASSERT_EQ(passwords.size(), 3);
    // A set keeps equal values once, so a size of 3 means that three people got three different
    // passwords. Had alice and bob been given the same one, it would be 2.
    EXPECT_EQ(QSet<QString>(passwords.cbegin(), passwords.cend()).size(), 3);
    // The real proof of a printed password is that it opens a session: current_user must then be
    // the login it was printed for.
    for (auto p = passwords.cbegin(); p != passwords.cend(); ++p) {
        // The password goes into the connection string without quotes, which works because the
        // pattern above lets only letters and digits through.
        ClassConnection connection(server.connection(p.key()) + " password=" + p.value().toUtf8());
        EXPECT_EQ(connection.value("SELECT current_user"), p.key());
    }
    // PostgreSQL keeps a password's SCRAM verifier in pg_authid, and text in that form is not the
    // password itself. carol is missing from the expected names because she was added without a
    // password: her rolpassword is null, and LIKE does not select a null. The test's own admin
    // login is left out by name.
    EXPECT_EQ(admin("SELECT string_agg(rolname, ' ' ORDER BY rolname) FROM pg_authid WHERE "
                    "rolpassword LIKE 'SCRAM-SHA-256$%' AND rolname <> 'admin'"),
              QStringLiteral("alice bob durand"));
    // Students belong to no group: nothing to take the name of, nothing that lists them.
    EXPECT_EQ(admin("SELECT string_agg(r.rolname || '>' || g.rolname, ' ' ORDER BY r.rolname) "
                    "FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member "
                    "JOIN pg_roles g ON g.oid = m.roleid WHERE g.rolname !~ '^pg_'"),
              QStringLiteral("durand>orbelune_professeurs"));
}

// A student who never practised and one whose program cannot reach the server both have no
// questions: the list tells them apart by the program's last contact, in the teacher's words.
TEST_F(ClassCommand, TheListSaysWhenEachStudentsProgramLastReachedTheServer) {
    // Three students for three cases: alice gets no contact row, bob one at a fixed moment and
    // carol one an hour old by the server's clock. All three keep 0 questions, so only the last
    // column of the list can tell them apart.
    for (const QStringList& step :
         {QStringList{"schema"},
          {"creer-classe", "3A"},
          {"ajouter-eleves", "--sans-mot-de-passe", "3A", "alice", "bob", "carol"}})
        ASSERT_EQ(run(step).status, 0) << step.join(u' ').toStdString();
    // Written as each student's program writes its own, here by the table's owner.
    ClassConnection(server.connection())
        .run("INSERT INTO orbelune.contacts VALUES ('bob', '2026-12-30T10:00:00Z'), ('carol', "
             "now() - interval '1 hour')");

    const CommandRun result = run({"liste", "3A"});
    EXPECT_EQ(result.status, 0) << result.err.join(u'\n').toStdString();
    ASSERT_EQ(result.out.size(), 4) << result.out.join(u'\n').toStdString();
    EXPECT_EQ(result.out.at(1), QStringLiteral("élève\talice\t0 questions\tjamais\tcontact du "
                                               "poste : jamais"));
    // The row is written in UTC but the list shows local time, so the expected text is converted
    // in the same way. On a machine one hour ahead of UTC, 10:00 is expected as 11:00; a fixed
    // text would pass in one time zone only.
    const QString longAgo = QDateTime(QDate(2026, 12, 30), QTime(10, 0), QTimeZone::utc())
                                .toLocalTime()
                                .toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    EXPECT_EQ(result.out.at(2), QStringLiteral("élève\tbob\t0 questions\tjamais\tcontact du "
                                               "poste : pas de contact depuis le ") +
                                    longAgo);
    // carol's moment comes from the server's now(), so the test cannot know the exact minute and
    // checks the form of the date instead. The pattern is anchored at both ends, so the words that
    // bob's line has before his date would make it fail.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^élève\tcarol\t0 questions\tjamais\tcontact du "
                                                  "poste : \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d$"))
                    .match(result.out.at(3))
                    .hasMatch())
        << result.out.at(3).toStdString();
}

// Goes through refusals of several kinds: names, roles, rights, connection and the command line
// itself. After the table of cases it raises the schema version and checks that the command then
// refuses to work at all.
TEST_F(ClassCommand, BadInputGetsOneLineAndStatusTwoAndChangesNothing) {
    // Before the schema, each class step says to make it first.
    const CommandRun early = run({"creer-classe", "3A"});
    // The early run is made on a server without the schema. It must end as an ordinary refusal
    // that tells the administrator which step to run, not as a raw SQL error about a missing
    // table.
    EXPECT_EQ(early.status, 2);
    EXPECT_EQ(early.err, QStringList{"orbelune-classe : le serveur n'a pas le schéma d'Orbelune : "
                                     "lancez d'abord « orbelune-classe schema »."});
    // The starting state for the cases: one class with one student. These runs must succeed, or
    // the refusals below could come for the wrong reason.
    ASSERT_EQ(run({"schema"}).status, 0);
    ASSERT_EQ(run({"creer-classe", "3A"}).status, 0);
    ASSERT_EQ(run({"ajouter-eleves", "--sans-mot-de-passe", "3A", "alice"}).status, 0);
    // alice was added without a password, so the superuser gives her a known one. The cases can
    // then run the command under a student's login. An empty text from superuser() is what the
    // test takes for success.
    ASSERT_EQ(server.superuser({"ALTER ROLE alice PASSWORD 'alice-secret'"}), QString());
    // The quotes around the host keep a socket folder with spaces in one piece. The password is
    // last on purpose: adding a letter to the string makes it wrong, and adding another dbname
    // replaces the first, since libpq keeps the last value of a repeated keyword.
    const QString alice = QStringLiteral("host='%1' dbname=orbelune user=alice "
                                         "password=alice-secret")
                              .arg(server.socketFolder());
    // What a refused command might have changed: the roles of the whole server, the classes, and
    // the students with their class. PostgreSQL's own pg_ roles are left out. With one class and
    // one student, the last two lists need no order.
    const QString state = QStringLiteral(
        "SELECT (SELECT string_agg(rolname, ' ' ORDER BY rolname) FROM pg_roles WHERE rolname "
        "!~ '^pg_'), (SELECT string_agg(name, ' ') FROM orbelune.classes), (SELECT "
        "string_agg(role || '@' || class, ' ') FROM orbelune.students)");
    // Opens a new connection for each reading and joins the three columns with bars, so the text
    // ends in |3A|alice@3A as long as nothing has changed.
    const auto serverState = [&] {
        ClassConnection connection(server.connection());
        const ServerRows rows = connection.run(state.toUtf8().constData());
        return rows.text(0, 0) + u'|' + rows.text(0, 1) + u'|' + rows.text(0, 2);
    };
    const QString before = serverState();

    // Several cases put bob, who would be accepted, before a name that is refused. A command that
    // made its logins one by one and stopped at the bad one would leave a role bob behind, and
    // serverState() would show it. The --connexion cases run the command as alice or against a
    // server, base or service that cannot be reached.
    const struct Case {
        const char* what;
        QStringList arguments;
        QString line; // a regular expression for the whole line, after "orbelune-classe : "
    } cases[] = {
        {"unknown class", {"ajouter-eleves", "4B", "bob"}, "la classe « 4B » n'existe pas\\."},
        {"an existing login that is no student among new ones",
         {"ajouter-eleves", "3A", "bob", "admin"},
         "l'utilisateur « admin » existe déjà sur le serveur : aucun élève n'est ajouté\\."},
        {"a student twice",
         {"ajouter-eleves", "3A", "bob", "bob"},
         "l'élève « bob » est nommé deux fois : rien n'est fait\\."},
        {"a role name to be quoted",
         {"ajouter-eleves", "3A", "bob", "Robert Tables"},
         "« Robert Tables » ne peut pas être un nom d'utilisateur : .*\\."},
        {"a student made a teacher",
         {"ajouter-professeur", "3A", "alice"},
         "« alice » est un élève : un élève ne peut pas enseigner\\."},
        {"no rights on the server",
         {"--connexion", alice, "creer-classe", "5C"},
         "le serveur refuse, faute de droits \\(.*\\) : rien n'est changé\\."},
        {"a student making students",
         {"--connexion", alice, "ajouter-eleves", "3A", "bob"},
         "le serveur refuse, faute de droits \\(.*\\) : rien n'est changé\\."},
        {"wrong password",
         {"--connexion", alice + "x", "liste", "3A"},
         "le serveur refuse le mot de passe de l'utilisateur « alice », ou ne connaît pas cet "
         "utilisateur \\(.*alice.*\\)\\."},
        {"no such database",
         {"--connexion", alice + " dbname=ecole", "liste", "3A"},
         "la base de données « ecole » n'existe pas sur le serveur \\(.*ecole.*\\)\\."},
        {"no server",
         {"--connexion", "host=/nonexistent dbname=orbelune", "liste", "3A"},
         "le serveur ne peut être joint \\(.*\\)\\."},
        {"no service",
         {"--connexion", "service=ailleurs", "liste", "3A"},
         "le serveur ne peut être joint \\(.*ailleurs.*\\)\\."},
        {"unknown step",
         {"supprimer", "3A"},
         "étape inconnue : supprimer \\(orbelune-classe --help\\)\\."},
        {"missing argument",
         {"creer-classe"},
         "l'étape creer-classe n'attend pas 0 argument\\(s\\) .*"},
        {"unknown option", {"liste", "--tout", "3A"}, "option inconnue : --tout .*"},
        {"unknown class listed", {"liste", "9Z"}, "la classe « 9Z » n'existe pas\\."},
    };
    // The cases share one server and never rebuild it. That works only because each must leave it
    // unchanged, which the last check of the loop makes sure of.
    for (const Case& c : cases) {
        const CommandRun result = run(c.arguments);
        EXPECT_EQ(result.status, 2) << c.what;
        // A refusal prints nothing on the standard output, so a script that reads it never takes
        // half a result for a whole one.
        EXPECT_TRUE(result.out.isEmpty()) << c.what << ": " << result.out.join(u'\n').toStdString();
        // Exactly one line is allowed, and it must be there before first() reads it, hence the
        // fatal check.
        ASSERT_EQ(result.err.size(), 1) << c.what << ": " << result.err.join(u'\n').toStdString();
        // The anchors make the pattern cover the whole line, so words added before or after the
        // expected ones fail. Parentheses and full stops that belong to a message are escaped in
        // the table for that reason.
        const QRegularExpression expected(QStringLiteral("^orbelune-classe : ") + c.line + u'$');
        EXPECT_TRUE(expected.match(result.err.first()).hasMatch())
            << c.what << ": " << result.err.first().toStdString();
        // Read again after each case, so the failure names the command that left something behind.
        EXPECT_EQ(serverState(), before) << c.what;
    }

    // A server of a later version is left alone.
    const QString later = QString::number(ClassSchema::latestVersion() + 1);
    {
        // The connection lives only in this block, so it is closed before the command runs against
        // the changed version.
        ClassConnection connection(server.connection());
        connection.run("UPDATE orbelune.schema_version SET version = $1", {later});
    }
    // One step that would bring a schema up to date and one that would only use it: both have to
    // stop at a version they do not know.
    for (const QStringList& arguments :
         {QStringList{"schema"}, QStringList{"creer-classe", "5C"}}) {
        const CommandRun result = run(arguments);
        EXPECT_EQ(result.status, 2);
        ASSERT_EQ(result.err.size(), 1);
        // Only the start of the line is compared: the version number and the reason. The advice
        // that may follow is free to change.
        EXPECT_TRUE(result.err.first().startsWith(
            QStringLiteral("orbelune-classe : le schéma du serveur (version %1) vient d'une "
                           "version plus récente")
                .arg(later)))
            << result.err.first().toStdString();
    }
    // The schema step must not write its own, lower version over the later one.
    EXPECT_EQ(admin("SELECT version FROM orbelune.schema_version"), later);
    EXPECT_EQ(serverState(), before);
}

// A class read by whoever may take the name it is granted to: only a person's own login may
// teach, and students are new logins of their own.
TEST_F(ClassCommand, AClassGoesOnlyToAPersonsOwnLogin) {
    // alice is a student before the roles below are made, so the server holds both Orbelune's own
    // logins and roles that the school made by other means.
    ASSERT_EQ(run({"schema"}).status, 0);
    ASSERT_EQ(run({"creer-classe", "3A"}).status, 0);
    ASSERT_EQ(run({"ajouter-eleves", "--sans-mot-de-passe", "3A", "alice"}).status, 0);
    // Roles the school may have made for other uses; the superuser's are the only ones an
    // administrator who is none cannot make.
    ASSERT_EQ(
        server.superuser(
            {"CREATE ROLE equipe NOLOGIN", "CREATE ROLE salle LOGIN",
             "CREATE ROLE paul LOGIN IN ROLE salle, equipe", "CREATE ROLE racine LOGIN SUPERUSER",
             "CREATE ROLE createur LOGIN CREATEROLE", "CREATE ROLE bases LOGIN CREATEDB",
             "CREATE ROLE contourne LOGIN BYPASSRLS", "CREATE ROLE copie LOGIN REPLICATION",
             "CREATE ROLE durand LOGIN", "CREATE ROLE \"Martin\" LOGIN"}),
        QString());
    const auto granted = [&] {
        return admin("SELECT (SELECT string_agg(role || '@' || class, ' ' ORDER BY role) FROM "
                     "orbelune.teachers) || '|' || (SELECT string_agg(role, ' ' ORDER BY role) "
                     "FROM orbelune.students) || '|' || (SELECT string_agg(r.rolname || '>' || "
                     "g.rolname, ' ' ORDER BY 1) FROM pg_auth_members m JOIN pg_roles r ON "
                     "r.oid = m.member JOIN pg_roles g ON g.oid = m.roleid WHERE g.rolname !~ "
                     "'^pg_')");
    };
    const QString before = granted();

    // Each role made above has one trait that bars it, and the expected line names that trait.
    // salle can log in but has paul as a member, who could act under its name; equipe cannot log
    // in at all. Martin was created in quotes, which keeps its capital, so martin differs from it
    // by case alone. durand is an ordinary login and is refused only as a student, because
    // students must be new logins.
    const struct Case {
        const char* what;
        QStringList arguments;
        QString line; // a regular expression for the whole line, after "orbelune-classe : "
    } cases[] = {
        {"the students' group of earlier versions",
         {"ajouter-professeur", "3A", "orbelune_eleves"},
         "« orbelune_eleves » est un rôle d'Orbelune : il n'est ni un élève ni un professeur\\."},
        {"the teachers' group",
         {"ajouter-professeur", "3A", "orbelune_professeurs"},
         "« orbelune_professeurs » est un rôle d'Orbelune : .*\\."},
        {"a role that does not log in",
         {"ajouter-professeur", "3A", "equipe"},
         "« equipe » ne se connecte pas \\(NOLOGIN\\) : .* rien n'est changé\\."},
        {"a group one logs in as",
         {"ajouter-professeur", "3A", "salle"},
         "« salle » est un groupe : ses membres liraient la classe sous son nom ; rien n'est "
         "changé\\."},
        {"a superuser",
         {"ajouter-professeur", "3A", "racine"},
         "« racine » a des droits qu'un professeur ne doit pas avoir \\(SUPERUSER\\) : rien "
         "n'est changé\\."},
        {"a role that makes roles",
         {"ajouter-professeur", "3A", "createur"},
         "« createur » a des droits .* \\(CREATEROLE\\) : rien n'est changé\\."},
        {"a role that makes databases",
         {"ajouter-professeur", "3A", "bases"},
         "« bases » a des droits .* \\(CREATEDB\\) : rien n'est changé\\."},
        {"a role above row-level security",
         {"ajouter-professeur", "3A", "contourne"},
         "« contourne » a des droits .* \\(BYPASSRLS\\) : rien n'est changé\\."},
        {"a replication role",
         {"ajouter-professeur", "3A", "copie"},
         "« copie » a des droits .* \\(REPLICATION\\) : rien n'est changé\\."},
        {"the administrator itself",
         {"ajouter-professeur", "3A", "admin"},
         "« admin » a des droits .* \\(CREATEROLE\\) : rien n'est changé\\."},
        {"a name only case tells from a role's",
         {"ajouter-professeur", "3A", "martin"},
         "« martin » ne se distingue de l'utilisateur « Martin » que par la casse : rien n'est "
         "changé\\."},
        {"an existing group made a student",
         {"ajouter-eleves", "3A", "bob", "salle"},
         "l'utilisateur « salle » existe déjà sur le serveur : aucun élève n'est ajouté\\."},
        {"an existing login made a student",
         {"ajouter-eleves", "3A", "durand"},
         "l'utilisateur « durand » existe déjà sur le serveur : aucun élève n'est ajouté\\."},
        {"the students' group of earlier versions made a student",
         {"ajouter-eleves", "3A", "orbelune_eleves"},
         "« orbelune_eleves » est un rôle d'Orbelune : .*\\."},
    };
    // The refusals share one server, so a role wrongly accepted in one case would still be there
    // for the next.
    for (const Case& c : cases) {
        const CommandRun result = run(c.arguments);
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_TRUE(result.out.isEmpty()) << c.what << ": " << result.out.join(u'\n').toStdString();
        // Fatal, so that first() has a line to read when the pattern is tried.
        ASSERT_EQ(result.err.size(), 1) << c.what << ": " << result.err.join(u'\n').toStdString();
        // Some patterns above replace part of a message with .* but keep the attribute in
        // parentheses, such as CREATEDB. With the anchors on the whole line, a refusal for another
        // attribute does not match.
        const QRegularExpression expected(QStringLiteral("^orbelune-classe : ") + c.line + u'$');
        EXPECT_TRUE(expected.match(result.err.first()).hasMatch())
            << c.what << ": " << result.err.first().toStdString();
        EXPECT_EQ(granted(), before) << c.what;
    }

    // A member of other groups is still a person's login: its groups cannot become it.
    const CommandRun paul = run({"ajouter-professeur", "3A", "paul"});
    // paul is the other side of the salle case: he belongs to salle and equipe, but nobody belongs
    // to him, so no other login can take his name. Membership counts against a teacher in one
    // direction only.
    EXPECT_EQ(paul.status, 0) << paul.err.join(u'\n').toStdString();
    // paul is the only teacher in the table, which also shows that none of the roles refused above
    // was added.
    EXPECT_EQ(admin("SELECT string_agg(role, ' ') FROM orbelune.teachers"), "paul");
}

// Names a school can tell apart: one spelling per class, nothing that does not show, no word
// that SQL or PostgreSQL reads as something else.
TEST_F(ClassCommand, NamesThatCannotBeToldApartAreRefused) {
    // Both halves of the test need the schema: first a name typed in two forms that must be one
    // class, then names that must be refused.
    ASSERT_EQ(run({"schema"}).status, 0);
    // The same visible name in two encodings: here é is one code point, below it is an e followed
    // by a combining accent. Compared code point by code point, the two strings differ.
    const QString composed = QStringLiteral("3\u00E9");    // 3é
    const QString decomposed = QStringLiteral("3e\u0301"); // the same, as macOS types it
    ASSERT_EQ(run({"creer-classe", "3A"}).status, 0);
    // The class is made from the decomposed form, so finding the composed one in the table shows
    // that the command normalises a name before it stores it.
    ASSERT_EQ(run({"creer-classe", decomposed}).status, 0);
    EXPECT_EQ(admin("SELECT string_agg(name, ' ' ORDER BY name) FROM orbelune.classes"),
              QStringLiteral("3A ") + composed);

    // Typed either way, a name is the same class.
    const CommandRun again = run({"creer-classe", composed});
    // Typed in the other form, the name finds the existing class, and the message shows it as
    // stored. Without normalising, this would make a second class that looks just like the first.
    EXPECT_EQ(again.out, QStringList{QStringLiteral("La classe « %1 » existe déjà : rien n'est "
                                                    "changé.")
                                         .arg(composed)});
    // The lookup is tried in the other direction too: the decomposed form is typed in a step that
    // only uses the class, and the student must land in the composed one.
    const CommandRun students = run({"ajouter-eleves", "--sans-mot-de-passe", decomposed, "alice"});
    EXPECT_EQ(students.status, 0) << students.err.join(u'\n').toStdString();
    // The student's row holds the stored spelling of the class, not the typed one, so the two
    // tables agree on the name.
    EXPECT_EQ(admin("SELECT class FROM orbelune.students"), composed);

    // Classes and roles together, because the cases below try both kinds of names: a refused class
    // must not appear on the left of the bar, nor a refused login on the right.
    const QString before = admin("SELECT string_agg(name, ' ' ORDER BY name) FROM "
                                 "orbelune.classes") +
                           u'|' +
                           admin("SELECT string_agg(rolname, ' ' ORDER BY rolname) FROM "
                                 "pg_roles WHERE rolname !~ '^pg_'");
    // The class names fail for two reasons: they differ from 3A only by case or by the form of a
    // character, or they hold something that cannot be seen or read. The user names fail because
    // SQL, PostgreSQL or its configuration gives the word a meaning of its own. Where a character
    // does not show, the expected line names its code point, since printing it would tell the
    // reader nothing.
    const struct Case {
        const char* what;
        // Bytes and not QString, because one case is not valid UTF-8 and a QString could not carry
        // it unchanged. Some literals are cut in two after an escape: a C++ hex escape takes in
        // every hex digit that follows, so the 3 or the A of the name would become part of the
        // byte.
        QByteArrayList arguments;
        // In the case with invalid bytes, the four backslashes before xff are one backslash in the
        // message: C++ halves them, then the regular expression does. That line says argument 2
        // because the step's name is argument 1.
        QString line; // a regular expression for the whole line, after "orbelune-classe : "
    } cases[] = {
        {"a class only case tells from another",
         {"creer-classe", "3a"},
         "la classe « 3a » ne se distingue de la classe « 3A » que par la casse ou la forme de "
         "ses caractères : rien n'est changé\\."},
        {"full-width digits",
         {"creer-classe", "\xEF\xBC\x93"
                          "A"},
         "la classe « ３A » ne se distingue de la classe « 3A » .*\\."},
        {"a class named by case in another step",
         {"ajouter-eleves", "3a", "bob"},
         "la classe « 3a » n'existe pas ; la classe « 3A » existe\\."},
        {"a zero-width space",
         {"creer-classe", "3A\xE2\x80\x8B"},
         "ce nom de classe ne peut pas être gardé : il contient U\\+200B, un caractère qui ne "
         "se voit pas\\."},
        {"a right-to-left override",
         {"creer-classe", "\xE2\x80\xAE"
                          "3A"},
         "ce nom de classe ne peut pas être gardé : il contient U\\+202E, .*\\."},
        {"a tab", {"creer-classe", "3\tA"}, "ce nom de classe .* U\\+0009, .*\\."},
        {"a no-break space",
         {"creer-classe", "3\xC2\xA0"
                          "A"},
         "ce nom de classe .* U\\+00A0, .*\\."},
        {"a Hangul filler",
         {"creer-classe", "3A\xE3\x85\xA4"},
         "ce nom de classe .* U\\+3164, .*\\."},
        {"bytes that are not UTF-8",
         {"creer-classe", "\xFF\xFE"},
         "l'argument 2 n'est pas un texte UTF-8 valide \\(\\\\xff\\\\xfe\\) : rien n'est fait\\."},
        {"two spaces",
         {"creer-classe", "3  A"},
         "« 3  A » ne peut pas être un nom de classe : .*\\."},
        {"a reserved word of SQL",
         {"ajouter-eleves", "3A", "select"},
         "« select » ne peut pas être un nom d'utilisateur : c'est un mot-clé de SQL\\."},
        {"a keyword that may name a function only",
         {"ajouter-professeur", "3A", "left"},
         "« left » ne peut pas être un nom d'utilisateur : c'est un mot-clé de SQL\\."},
        {"a special name",
         {"ajouter-eleves", "3A", "current_user"},
         "« current_user » ne peut pas être un nom d'utilisateur : PostgreSQL le réserve\\."},
        {"everyone", {"ajouter-eleves", "3A", "public"}, "« public » .* PostgreSQL le réserve\\."},
        {"a name of PostgreSQL's own",
         {"ajouter-professeur", "3A", "pg_lecteur"},
         "« pg_lecteur » .* PostgreSQL le réserve\\."},
        {"a word of pg_hba.conf", {"ajouter-eleves", "3A", "all"}, "« all » .*\\."},
    };
    for (const Case& c : cases) {
        // runBytes() is used here instead of run() so that the arguments reach the command as the
        // bytes written in the table.
        const CommandRun result = runBytes(c.arguments);
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_TRUE(result.out.isEmpty()) << c.what << ": " << result.out.join(u'\n').toStdString();
        ASSERT_EQ(result.err.size(), 1) << c.what << ": " << result.err.join(u'\n').toStdString();
        // The pattern is built from Unicode text, so the accents and the full-width digit in the
        // expected lines are compared as characters, not as bytes.
        const QRegularExpression expected(QStringLiteral("^orbelune-classe : ") + c.line + u'$');
        EXPECT_TRUE(expected.match(result.err.first()).hasMatch())
            << c.what << ": " << result.err.first().toStdString();
        // Both queries are the ones that made before, joined in the same order. If one changes,
        // the other place has to change with it, or each case will fail.
        EXPECT_EQ(admin("SELECT string_agg(name, ' ' ORDER BY name) FROM orbelune.classes") + u'|' +
                      admin("SELECT string_agg(rolname, ' ' ORDER BY rolname) FROM pg_roles "
                            "WHERE rolname !~ '^pg_'"),
                  before)
            << c.what;
    }
}

// A school's year: a student in a second group, a student who leaves, a forgotten password, a
// class renamed then removed. Each step, then the same step again, changes the server as it
// says and only then; a refusal changes nothing.
TEST_F(ClassCommand, AClassChangesAsTheSchoolYearGoes) {
    // The starting point for the year: 3A with a teacher and two students, the choir with one
    // student. Most of these steps print passwords, but the test does not keep them; the ones it
    // tries at the end come from the table of steps.
    for (const QStringList& step :
         {QStringList{"schema"}, QStringList{"creer-classe", "3A"},
          QStringList{"creer-classe", "Chorale"}, QStringList{"ajouter-professeur", "3A", "durand"},
          QStringList{"ajouter-eleves", "3A", "alice", "bob"},
          QStringList{"ajouter-eleves", "Chorale", "carol"}}) {
        const CommandRun result = run(step);
        ASSERT_EQ(result.status, 0) << result.err.join(u'\n').toStdString();
    }
    // One series of one question for each student, as their programs send them.
    {
        // The rows go in directly through the server's connection, and the block closes it before
        // the steps begin.
        ClassConnection connection(server.connection());
        // One series for each of the three students, made by a single SELECT over their names, so
        // the number of rows a step erases can be counted by hand.
        connection.run("INSERT INTO orbelune.series(uuid, student, started_at, ended_at, "
                       "questions) SELECT gen_random_uuid(), s, now(), now(), 1 FROM "
                       "unnest(ARRAY['alice', 'bob', 'carol']) s");
        // Each question gets a fresh series uuid, not the one of the series inserted above. The
        // test only looks at which students have rows in each table and never joins the two.
        connection.run("INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, "
                       "mode, tonic, major, expected, outcome) SELECT gen_random_uuid(), "
                       "gen_random_uuid(), s, now(), 0, 48, true, 3, 'right' FROM "
                       "unnest(ARRAY['alice', 'bob', 'carol']) s");
        // The choir's work, which follows the class when it is renamed and goes with it.
        connection.run("INSERT INTO orbelune.assignments(class, title, drill_name, drill_file, "
                       "series, pass_share, due_at, created_by) VALUES ('Chorale', 'Chant', "
                       "'tous', '{}', 1, 0.8, now() + interval '7 days', 'durand')");
    }
    // Five lists with a bar between them, in the order given beside the state field below.
    // concat() skips nulls where || would make the whole text null, so the bars stay when a list
    // is empty: with no class left, the text is |||alice bob|alice bob.
    const auto state = [&] {
        // An empty list reads as nothing.
        return admin("SELECT concat((SELECT string_agg(name, ' ' ORDER BY name) FROM "
                     "orbelune.classes), '|', (SELECT string_agg(role || '@' || class, ' ' ORDER "
                     "BY role, class) FROM orbelune.students), '|', (SELECT string_agg(role || "
                     "'@' || class, ' ') FROM orbelune.teachers), '|', (SELECT "
                     "string_agg(student, ' ' ORDER BY student) FROM orbelune.questions), '|', "
                     "(SELECT string_agg(student, ' ' ORDER BY student) FROM orbelune.series))");
    };
    // The last two lists, the students who have questions and those who have series. Up to the
    // first real removal of a class the steps must leave both alone, so the expected states share
    // this ending.
    const QString rows = QStringLiteral("|alice bob carol|alice bob carol");
    // Fatal: if the start is not as written, none of the states expected below would mean
    // anything.
    ASSERT_EQ(state(), "3A Chorale|alice@3A bob@3A carol@Chorale|durand@3A" + rows);

    // One long story in which each step starts from the state the one before it left, so a step
    // cannot be moved or taken out without rewriting the states after it. Refusals and repeated
    // steps carry the same state as the line before them, which is how the test says that nothing
    // changed.
    const struct Step {
        const char* what;
        QStringList arguments;
        // 0 also for a step that finds its work already done; 2 for a refusal, and for a removal
        // that still lacks --oui.
        int status;
        QStringList out; // a line "NAME\t<password>" stands for a generated password
        // Empty when the step is expected to succeed; the loop then wants nothing on the error
        // output.
        QString err;     // a regular expression for the whole line after "orbelune-classe : "
        // The removal of Chœur shows how to read it. Its students are alice, carol and dan, but
        // alice is still in 3A and dan has no rows, so 1 series and 1 question go, both carol's.
        // bob left earlier and his rows stay, hence alice bob in both lists. Removing 3A without
        // --effacer-resultats then empties the first three lists and keeps those two.
        QString state;   // classes|students@class|teachers@class|questions|series
    } steps[] = {
        {"a student of 3A joins the choir beside a new student",
         {"ajouter-eleves", "Chorale", "alice", "dan"},
         0,
         {"2 élève(s) ajouté(s) à la classe « Chorale » ; leurs mots de passe, affichés cette fois "
          "seulement :",
          "alice\taussi élève de « 3A », son mot de passe ne change pas", "dan\t<password>"},
         {},
         "3A Chorale|alice@3A alice@Chorale bob@3A carol@Chorale dan@Chorale|durand@3A" + rows},
        {"the same again",
         {"ajouter-eleves", "Chorale", "alice"},
         0,
         {"Aucun élève n'est ajouté à la classe « Chorale » : tous en sont déjà élèves.",
          "alice\tdéjà élève de la classe : rien n'est changé"},
         {},
         "3A Chorale|alice@3A alice@Chorale bob@3A carol@Chorale dan@Chorale|durand@3A" + rows},
        {"a student who leaves the school",
         {"retirer-eleve", "3A", "bob"},
         0,
         {"« bob » n'est plus élève de la classe « 3A » ni d'aucune autre ; ses séries et ses "
          "questions restent sur le serveur, il n'en envoie plus."},
         {},
         "3A Chorale|alice@3A alice@Chorale carol@Chorale dan@Chorale|durand@3A" + rows},
        {"the same again",
         {"retirer-eleve", "3A", "bob"},
         0,
         {"« bob » n'est pas élève de la classe « 3A » : rien n'est changé."},
         {},
         "3A Chorale|alice@3A alice@Chorale carol@Chorale dan@Chorale|durand@3A" + rows},
        {"a student who leaves one group of two",
         {"retirer-eleve", "Chorale", "alice"},
         0,
         {"« alice » n'est plus élève de la classe « Chorale » et reste élève de « 3A » ; ses "
          "séries et ses questions restent sur le serveur."},
         {},
         "3A Chorale|alice@3A carol@Chorale dan@Chorale|durand@3A" + rows},
        {"and comes back",
         {"ajouter-eleves", "Chorale", "alice"},
         0,
         {"1 élève(s) ajouté(s) à la classe « Chorale » :",
          "alice\taussi élève de « 3A », son mot de passe ne change pas"},
         {},
         "3A Chorale|alice@3A alice@Chorale carol@Chorale dan@Chorale|durand@3A" + rows},
        {"leaving an unknown class",
         {"retirer-eleve", "4B", "alice"},
         2,
         {},
         "la classe « 4B » n'existe pas\\.",
         "3A Chorale|alice@3A alice@Chorale carol@Chorale dan@Chorale|durand@3A" + rows},
        {"a forgotten password",
         {"nouveau-mot-de-passe", "carol"},
         0,
         {"Le nouveau mot de passe de « carol », affiché cette fois seulement :",
          "carol\t<password>"},
         {},
         "3A Chorale|alice@3A alice@Chorale carol@Chorale dan@Chorale|durand@3A" + rows},
        {"a teacher's forgotten password",
         {"nouveau-mot-de-passe", "durand"},
         0,
         {"Le nouveau mot de passe de « durand », affiché cette fois seulement :",
          "durand\t<password>"},
         {},
         "3A Chorale|alice@3A alice@Chorale carol@Chorale dan@Chorale|durand@3A" + rows},
        {"the administrator's password",
         {"nouveau-mot-de-passe", "admin"},
         2,
         {},
         "« admin » n'est ni un élève ni un professeur d'une classe : son mot de passe n'est pas "
         "changé\\.",
         "3A Chorale|alice@3A alice@Chorale carol@Chorale dan@Chorale|durand@3A" + rows},
        {"a class renamed",
         {"renommer-classe", "Chorale", "Chœur"},
         0,
         {"La classe « Chorale » s'appelle désormais « Chœur »."},
         {},
         "3A Chœur|alice@3A alice@Chœur carol@Chœur dan@Chœur|durand@3A" + rows},
        {"the same again",
         {"renommer-classe", "Chorale", "Chœur"},
         0,
         {"La classe « Chorale » s'appelle déjà « Chœur » : rien n'est changé."},
         {},
         "3A Chœur|alice@3A alice@Chœur carol@Chœur dan@Chœur|durand@3A" + rows},
        {"a class renamed as another",
         {"renommer-classe", "3A", "Chœur"},
         2,
         {},
         "la classe « Chœur » existe déjà : rien n'est changé\\.",
         "3A Chœur|alice@3A alice@Chœur carol@Chœur dan@Chœur|durand@3A" + rows},
        {"a class renamed as one only case tells from another",
         {"renommer-classe", "3A", "chœur"},
         2,
         {},
         "la classe « chœur » ne se distingue de la classe « Chœur » .*\\.",
         "3A Chœur|alice@3A alice@Chœur carol@Chœur dan@Chœur|durand@3A" + rows},
        {"a class removed without confirmation says what it would do",
         {"supprimer-classe", "Chœur"},
         2,
         {},
         "la classe « Chœur » a 0 professeur\\(s\\), 3 élève\\(s\\) et 1 devoir\\(s\\) ; les "
         "séries et les "
         "questions de ses élèves restent sur le serveur \\(--effacer-resultats les efface\\) : "
         "relancez avec --oui pour la supprimer ; rien n'est changé\\.",
         "3A Chœur|alice@3A alice@Chœur carol@Chœur dan@Chœur|durand@3A" + rows},
        {"and what it would erase",
         {"supprimer-classe", "Chœur", "--effacer-resultats"},
         2,
         {},
         "la classe « Chœur » a 0 professeur\\(s\\), 3 élève\\(s\\) et 1 devoir\\(s\\) ; les 1 "
         "série\\(s\\) et 1 "
         "question\\(s\\) de ses élèves qui ne sont d'aucune autre classe seront effacées : "
         "relancez avec --oui pour la supprimer ; rien n'est changé\\.",
         "3A Chœur|alice@3A alice@Chœur carol@Chœur dan@Chœur|durand@3A" + rows},
        {"removed with the rows of its students of no other class",
         {"supprimer-classe", "--oui", "Chœur", "--effacer-resultats"},
         0,
         {"La classe « Chœur » est supprimée, avec 1 série(s) et 1 question(s) de ses élèves."},
         {},
         "3A|alice@3A|durand@3A|alice bob|alice bob"},
        {"the same again",
         {"supprimer-classe", "--oui", "Chœur", "--effacer-resultats"},
         0,
         {"La classe « Chœur » n'existe pas : rien n'est changé."},
         {},
         "3A|alice@3A|durand@3A|alice bob|alice bob"},
        {"a class removed, its rows kept",
         {"supprimer-classe", "3A", "--oui"},
         0,
         {"La classe « 3A » est supprimée ; les séries et les questions de ses élèves restent sur "
          "le serveur."},
         {},
         "|||alice bob|alice bob"},
        {"confirmation for another step",
         {"liste", "3A", "--oui"},
         2,
         {},
         "--oui et --effacer-resultats ne valent que pour supprimer une classe\\.",
         "|||alice bob|alice bob"},
    };
    // The last password printed for each login. alice is never entered: she already has a login
    // when she joins the choir, so her line says that her password does not change.
    QMap<QString, QString> passwords;
    const QRegularExpression password(QStringLiteral("^([a-z]+)\t([a-zA-Z2-9]{16})$"));
    for (const Step& step : steps) {
        const CommandRun result = run(step.arguments);
        EXPECT_EQ(result.status, step.status) << step.what;
        // An empty pattern stands for silence, not for an empty line. Any other pattern must match
        // the single line that was printed.
        if (step.err.isEmpty()) {
            EXPECT_TRUE(result.err.isEmpty())
                << step.what << ": " << result.err.join(u'\n').toStdString();
        } else {
            // Fatal, so that first() is not called on an empty list.
            ASSERT_EQ(result.err.size(), 1)
                << step.what << ": " << result.err.join(u'\n').toStdString();
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^orbelune-classe : ") + step.err + u'$')
                            .match(result.err.first())
                            .hasMatch())
                << step.what << ": " << result.err.first().toStdString();
        }
        // Fatal for the same reason as above: the loop reads both lists at the same index. For a
        // refusal step.out is empty, so this also checks that nothing was printed.
        ASSERT_EQ(result.out.size(), step.out.size())
            << step.what << ": " << result.out.join(u'\n').toStdString();
        for (int i = 0; i < step.out.size(); ++i) {
            // Only lines that end with the placeholder are matched by form. The line for a student
            // who keeps her password is ordinary text and is compared word for word.
            if (!step.out.at(i).endsWith(QStringLiteral("<password>"))) {
                EXPECT_EQ(result.out.at(i), step.out.at(i)) << step.what;
                continue;
            }
            const auto match = password.match(result.out.at(i));
            ASSERT_TRUE(match.hasMatch()) << step.what << ": " << result.out.at(i).toStdString();
            // A password printed later for the same login replaces the earlier one here, as it
            // does on the server.
            passwords[match.captured(1)] = match.captured(2);
        }
        // Checked after refusals too, since a refused step must leave the state it found.
        EXPECT_EQ(state(), step.state) << step.what;
    }

    // The choir's assignment went with it.
    EXPECT_EQ(admin("SELECT count(*) FROM orbelune.assignments"), QStringLiteral("0"));

    // The new passwords log in; nothing keeps them in clear.
    ASSERT_EQ(passwords.keys(), (QStringList{"carol", "dan", "durand"}));
    // Both classes have been removed by now, yet the three logins still open a session: removing a
    // class takes away what its people belong to, not their logins.
    for (auto p = passwords.cbegin(); p != passwords.cend(); ++p) {
        // carol and durand had other passwords from the set-up, which were never kept. Getting in
        // with these shows that the new ones took effect.
        ClassConnection connection(server.connection(p.key()) + " password=" + p.value().toUtf8());
        EXPECT_EQ(connection.value("SELECT current_user"), p.key());
    }
    // The two passwords that were replaced are stored as SCRAM verifiers, like those set when a
    // login is made. The count is 2 only if both are.
    EXPECT_EQ(admin("SELECT count(*) FROM pg_authid WHERE rolname IN ('carol', 'durand') AND "
                    "rolpassword LIKE 'SCRAM-SHA-256$%'"),
              "2");
}

// The manual page names every step and option that the help names.
TEST(ClassCommandManual, NamesEveryStepAndOptionOfTheHelp) {
    // This test needs no server and so does not use the ClassCommand fixture: it reads the
    // program's help and the manual's source file.
    QProcess process;
    process.start(QStringLiteral(ORBELUNE_CLASSE), {QStringLiteral("--help")});
    // A limit of ten seconds, so a program that hangs fails the test instead of blocking the whole
    // run.
    ASSERT_TRUE(process.waitForFinished(10000));
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    QFile page(QStringLiteral(ORBELUNE_CLASSE_MANUAL));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // As groff reads it: "\\-" is a hyphen.
    const QString manual = QString::fromUtf8(page.readAll()).replace(QStringLiteral("\\-"), "-");
    // Holds what both patterns find in the help. A name may appear several times, which only
    // repeats the same check.
    QStringList named;
    // The options, and each step at the start of its line.
    for (const QRegularExpression& word :
         {QRegularExpression(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*")),
          QRegularExpression(QStringLiteral("(?m)^  ([a-z][a-z-]+) "))}) {
        // The first pattern takes options and refuses a -- that follows a letter or another
        // hyphen, so it does not start in the middle of a word. The second works line by line and
        // takes a word after exactly two spaces at the start, which is how the help sets out its
        // steps.
        QRegularExpressionMatchIterator found = word.globalMatch(help);
        while (found.hasNext()) {
            const QRegularExpressionMatch m = found.next();
            // The option pattern has no group, so its last index is 0 and gives the whole match,
            // such as --oui. The step pattern has one, so index 1 gives the word without the
            // spaces around it.
            named += m.captured(m.lastCapturedIndex());
        }
    }
    // as_const keeps the range loop from detaching Qt's shared list, which would copy it for
    // nothing.
    for (const QString& name : std::as_const(named))
        EXPECT_TRUE(manual.contains(name)) << name.toStdString();
    // If the layout of the help changed and the patterns found nothing, the loop above would pass
    // without checking a single name. These known steps and options must be among those found,
    // which keeps the patterns honest.
    for (const char* step : {"retirer-eleve", "nouveau-mot-de-passe", "renommer-classe",
                             "supprimer-classe", "--oui", "--effacer-resultats"})
        EXPECT_TRUE(named.contains(QString::fromLatin1(step))) << step;
}
