// orbelune-classe run as the school's administrator runs it, against a real PostgreSQL server:
// each step, then each step again, and the refusals, one line each with status 2 and the
// server left as it was.
#include "records/class/ClassConnection.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/QtPrinting.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct CommandRun {
    int status = -1;
    QStringList out;
    QStringList err;
};

struct ClassCommand : ::testing::Test {
    void SetUp() override {
        if (!PostgresServer::unavailable().isEmpty())
            GTEST_SKIP() << PostgresServer::unavailable().toStdString();
        ASSERT_EQ(server.startEmpty(), QString());
        // The administrator's service, as a school's lab image would install it.
        QFile file(folder.filePath(QStringLiteral("pg_service.conf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[orbelune]\nhost=" + server.socketFolder().toUtf8() +
                   "\ndbname=orbelune\nuser=postgres\n");
    }

    CommandRun run(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGSERVICEFILE"),
                           folder.filePath(QStringLiteral("pg_service.conf")));
        environment.insert(QStringLiteral("PGSYSCONFDIR"), folder.path());
        environment.insert(QStringLiteral("HOME"), folder.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ORBELUNE_CLASSE), arguments);
        CommandRun result;
        if (!process.waitForFinished(60000))
            return result;
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out =
            QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        result.err =
            QString::fromUtf8(process.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        return result;
    }

    QString admin(const char* sql) {
        ClassConnection connection(server.connection());
        return connection.value(sql);
    }

    QTemporaryDir folder;
    PostgresServer& server = PostgresServer::shared();
};

} // namespace

TEST_F(ClassCommand, EachStepDoesItsWorkOnceAndAgainChangesNothing) {
    const struct Step {
        const char* what;
        QStringList arguments;
        QStringList out; // a line "<password>" stands for a generated password
    } steps[] = {
        {"schema", {"schema"}, {"Le schéma d'Orbelune est créé (version 2)."}},
        {"schema again", {"schema"}, {"Le schéma d'Orbelune est déjà à jour (version 2)."}},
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
         {"Classe « 3A » :", "professeur\tdurand", "élève\talice\t0 questions\tjamais",
          "élève\tbob\t0 questions\tjamais", "élève\tcarol\t0 questions\tjamais"}},
    };
    QMap<QString, QString> passwords;
    const QRegularExpression password(QStringLiteral("^([a-z]+)\t([a-zA-Z2-9]{16})$"));
    for (const Step& step : steps) {
        const CommandRun result = run(step.arguments);
        EXPECT_EQ(result.status, 0) << step.what << ": " << result.err.join(u'\n').toStdString();
        EXPECT_TRUE(result.err.isEmpty()) << step.what;
        ASSERT_EQ(result.out.size(), step.out.size())
            << step.what << ": " << result.out.join(u'\n').toStdString();
        for (int i = 0; i < step.out.size(); ++i) {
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
    EXPECT_EQ(QSet<QString>(passwords.cbegin(), passwords.cend()).size(), 3);
    for (auto p = passwords.cbegin(); p != passwords.cend(); ++p) {
        ClassConnection connection(server.connection(p.key()) + " password=" + p.value().toUtf8());
        EXPECT_EQ(connection.value("SELECT current_user"), p.key());
    }
    EXPECT_EQ(admin("SELECT string_agg(rolname, ' ' ORDER BY rolname) FROM pg_authid WHERE "
                    "rolpassword LIKE 'SCRAM-SHA-256$%'"),
              QStringLiteral("alice bob durand"));
    EXPECT_EQ(admin("SELECT string_agg(r.rolname || '>' || g.rolname, ' ' ORDER BY r.rolname) "
                    "FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member "
                    "JOIN pg_roles g ON g.oid = m.roleid WHERE g.rolname LIKE 'orbelune%'"),
              QStringLiteral("alice>orbelune_eleves bob>orbelune_eleves carol>orbelune_eleves "
                             "durand>orbelune_professeurs"));
}

TEST_F(ClassCommand, BadInputGetsOneLineAndStatusTwoAndChangesNothing) {
    // Before the schema, each class step says to make it first.
    const CommandRun early = run({"creer-classe", "3A"});
    EXPECT_EQ(early.status, 2);
    EXPECT_EQ(early.err, QStringList{"orbelune-classe : le serveur n'a pas le schéma d'Orbelune : "
                                     "lancez d'abord « orbelune-classe schema »."});
    ASSERT_EQ(run({"schema"}).status, 0);
    ASSERT_EQ(run({"creer-classe", "3A"}).status, 0);
    ASSERT_EQ(run({"ajouter-eleves", "--sans-mot-de-passe", "3A", "alice"}).status, 0);
    ASSERT_EQ(server.superuser({"ALTER ROLE alice PASSWORD 'alice-secret'"}), QString());
    const QString alice = QStringLiteral("host='%1' dbname=orbelune user=alice "
                                         "password=alice-secret")
                              .arg(server.socketFolder());
    const QString state = QStringLiteral(
        "SELECT (SELECT string_agg(rolname, ' ' ORDER BY rolname) FROM pg_roles WHERE rolname "
        "!~ '^pg_'), (SELECT string_agg(name, ' ') FROM orbelune.classes), (SELECT "
        "string_agg(role || '@' || class, ' ') FROM orbelune.students)");
    const auto serverState = [&] {
        ClassConnection connection(server.connection());
        const ServerRows rows = connection.run(state.toUtf8().constData());
        return rows.text(0, 0) + u'|' + rows.text(0, 1) + u'|' + rows.text(0, 2);
    };
    const QString before = serverState();

    const struct Case {
        const char* what;
        QStringList arguments;
        QString line; // a regular expression for the whole line, after "orbelune-classe : "
    } cases[] = {
        {"unknown class", {"ajouter-eleves", "4B", "bob"}, "la classe « 4B » n'existe pas\\."},
        {"existing student among new ones",
         {"ajouter-eleves", "3A", "bob", "alice"},
         "l'utilisateur « alice » existe déjà sur le serveur : aucun élève n'est ajouté\\."},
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
         "le serveur ne peut être joint \\(.*alice.*\\)\\."},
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
    for (const Case& c : cases) {
        const CommandRun result = run(c.arguments);
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_TRUE(result.out.isEmpty()) << c.what << ": " << result.out.join(u'\n').toStdString();
        ASSERT_EQ(result.err.size(), 1) << c.what << ": " << result.err.join(u'\n').toStdString();
        const QRegularExpression expected(QStringLiteral("^orbelune-classe : ") + c.line + u'$');
        EXPECT_TRUE(expected.match(result.err.first()).hasMatch())
            << c.what << ": " << result.err.first().toStdString();
        EXPECT_EQ(serverState(), before) << c.what;
    }

    // A server of a later version is left alone.
    {
        ClassConnection connection(server.connection());
        connection.run("UPDATE orbelune.schema_version SET version = 7");
    }
    for (const QStringList& arguments :
         {QStringList{"schema"}, QStringList{"creer-classe", "5C"}}) {
        const CommandRun result = run(arguments);
        EXPECT_EQ(result.status, 2);
        ASSERT_EQ(result.err.size(), 1);
        EXPECT_TRUE(result.err.first().startsWith(
            "orbelune-classe : le schéma du serveur (version 7) vient d'une version plus récente"))
            << result.err.first().toStdString();
    }
    EXPECT_EQ(admin("SELECT version FROM orbelune.schema_version"), QStringLiteral("7"));
    EXPECT_EQ(serverState(), before);
}
