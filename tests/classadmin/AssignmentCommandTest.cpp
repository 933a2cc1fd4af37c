// orbelune-classe's assignments, run as a school runs them: given, listed, removed, each step
// again harmless, and the refusals, one line each with status 2 and the server left as it was.
#include "tests/classadmin/ClassCommand.h"
#include "tests/support/QtPrinting.h"

#include <QDate>
#include <QRegularExpression>

#include <ostream>

namespace {

// The fixture gives each of its tests the same start: a server with the schema, classes 3A and 4B,
// alice and bob in 3A, carol in 4B, and no assignment. Tests then go through run() for the command
// and through assignments() for what the table holds, so that the printed words and the stored
// rows are checked apart from each other.
struct AssignmentCommand : ClassCommand {
    void SetUp() override {
        ClassCommand::SetUp();
        // A skip or a fatal failure in the parent's set-up only returns from that function.
        // Without this check the steps below would still run, on a server that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The order counts: the classes need the schema, and the students need their class. No
        // passwords are made, because no test here logs in as a student.
        for (const QStringList& step :
             {QStringList{"schema"}, QStringList{"creer-classe", "3A"},
              QStringList{"creer-classe", "4B"},
              QStringList{"ajouter-eleves", "--sans-mot-de-passe", "3A", "alice", "bob"},
              QStringList{"ajouter-eleves", "--sans-mot-de-passe", "4B", "carol"}})
            ASSERT_EQ(run(step).status, 0) << step.join(u' ').toStdString();
    }

    // One text for the whole table, in order of id. The inner coalesce calls matter because ||
    // with a null gives null, and string_agg leaves null rows out: an assignment for the whole
    // class has no student, so without its '*' it would vanish. The outer coalesce turns the null
    // of an empty table into an empty text.
    QString assignments() {
        return admin("SELECT coalesce(string_agg(id || ':' || class || ':' || coalesce(student, "
                     "'*') || ':' || title || ':' || drill_name || ':' || series || ':' || "
                     "coalesce(pass_grade::text, '') || ':' || coalesce(pass_share::text, ''), "
                     "' ' ORDER BY id), '') FROM orbelune.assignments");
    }

    // A due date ahead, as the command takes it.
    static QString inDays(int days) {
        // Counted from today, so the date stays ahead (or behind, for a negative count) whenever
        // the test runs. It has no time of day, which leaves the command to choose one.
        return QDate::currentDate().addDays(days).toString(Qt::ISODate);
    }
};

} // namespace

TEST_F(AssignmentCommand, AnAssignmentIsGivenListedAndRemovedEachStepOnce) {
    // Taken once, so that the arguments and the expected lines name the same day even if midnight
    // passes during the test. It is four days ahead, whatever the weekday.
    const QString friday = inDays(4);
    const QString file = folder.filePath(QStringLiteral("relatifs.json"));
    {
        // The block ends the QFile's life, which flushes and closes it before the command has to
        // read it.
        QFile drill(file);
        ASSERT_TRUE(drill.open(QIODevice::WriteOnly));
        drill.write(R"({"version": 1, "nom": "Relatifs", "reponses": [{"ton": "majeur", "degre": 6},
                    {"ton": "mineur", "degre": 3}]})");
    }
    // The steps share one server and build on each other, so their order is part of the test.
    // Giving the same assignment twice adds no row, yet the next one is number 3, so numbers may
    // have gaps. A due date without a time is listed as 23:59, one with T18:00 as 18:00, and a
    // grade typed 12,5/20 comes back as 12.5/20.
    const struct Step {
        const char* what;
        QStringList arguments;
        QStringList out;
    } steps[] = {
        {"an installed drill for the class",
         {"devoir", "3A", "directs", "3", "80%", friday, "Voisins directs"},
         {"Le devoir n° 1 « Voisins directs » est donné à la classe « 3A »."}},
        {"the same again",
         {"devoir", "3A", "directs", "3", "80%", friday, "Voisins directs"},
         {"Le devoir « Voisins directs » est déjà donné à la classe « 3A » : rien n'est changé."}},
        {"a teacher's file for one student",
         {"devoir", "3A", file, "2", "12,5/20", friday + "T18:00", "Relatifs", "--eleve", "bob"},
         {"Le devoir n° 3 « Relatifs » est donné à « bob » (classe « 3A »)."}},
        {"listed",
         {"devoirs", "3A"},
         {"Devoirs de la classe « 3A » :",
          "3\tbob\tRelatifs\tRelatifs\t2 série(s)\t12.5/20\t" + friday + " 18:00",
          "1\ttoute la classe\tVoisins directs\tTons voisins directs\t3 série(s)\t80%\t" + friday +
              " 23:59"}},
        {"another class has none", {"devoirs", "4B"}, {"La classe « 4B » n'a aucun devoir."}},
        {"removed", {"retirer-devoir", "1"}, {"Le devoir n° 1 est retiré."}},
        {"removed again",
         {"retirer-devoir", "1"},
         {"Le devoir n° 1 n'existe pas : rien n'est changé."}},
    };
    for (const Step& step : steps) {
        const CommandRun result = run(step.arguments);
        EXPECT_EQ(result.status, 0) << step.what << ": " << result.err.join(u'\n').toStdString();
        EXPECT_EQ(result.out, step.out) << step.what;
    }
    // Number 1 is gone and only bob's is left: 2 series, a pass grade of 12.5, and nothing after
    // the last colon because a grade was given and no share. The first Relatifs is the title
    // argument, the second the name inside the drill file.
    EXPECT_EQ(assignments(), QStringLiteral("3:3A:bob:Relatifs:Relatifs:2:12.5:"));
    // The drill is kept whole, as its file says it.
    EXPECT_EQ(admin("SELECT drill_file FROM orbelune.assignments WHERE id = 3").left(12),
              QStringLiteral("{\"version\": "));
}

TEST_F(AssignmentCommand, BadAssignmentsGetOneLineAndStatusTwoAndChangeNothing) {
    // One assignment is there first, so the comparison with before would also show a refused
    // command that removed or altered a row, not just one that added a row.
    ASSERT_EQ(run({"devoir", "3A", "directs", "3", "80%", inDays(4), "Déjà là"}).status, 0);
    const QString before = assignments();
    const QString later = folder.filePath(QStringLiteral("futur.json"));
    {
        // The JSON is well formed and has a name, so it is the version number that gets it
        // refused.
        QFile drill(later);
        ASSERT_TRUE(drill.open(QIODevice::WriteOnly));
        drill.write(R"({"version": 2, "nom": "Futur", "reponses": []})");
    }
    const QString ahead = inDays(4);
    // The giving cases start from arguments like those accepted above and spoil one of them, so
    // the expected line shows which check answered. The ends of the ranges count: 0/20 is refused
    // although the message says between 0 and 20, and so are 0 series. Midnight today stands for a
    // due date that is past though its day is not.
    const struct Case {
        const char* what;
        QStringList arguments;
        QString line; // a regular expression for the whole line, after "orbelune-classe : "
    } cases[] = {
        {"a due date past",
         {"devoir", "3A", "directs", "3", "80%", inDays(-1), "Hier"},
         "l'échéance « .* » est passée : rien n'est changé\\."},
        {"earlier today",
         {"devoir", "3A", "directs", "3", "80%",
          QDate::currentDate().toString(Qt::ISODate) + "T00:00", "Ce matin"},
         "l'échéance « .* » est passée : rien n'est changé\\."},
        {"no date",
         {"devoir", "3A", "directs", "3", "80%", "vendredi", "T"},
         "l'échéance « vendredi » n'est pas une date .*"},
        {"a grade above 20",
         {"devoir", "3A", "directs", "3", "21/20", ahead, "T"},
         "la note de réussite « 21/20 » n'est pas entre 0 et 20 : rien n'est changé\\."},
        {"a grade of nothing",
         {"devoir", "3A", "directs", "3", "0/20", ahead, "T"},
         "la note de réussite « 0/20 » n'est pas entre 0 et 20 : rien n'est changé\\."},
        {"a share above all",
         {"devoir", "3A", "directs", "3", "120%", ahead, "T"},
         "la part de réussite « 120% » n'est pas entre 0 et 100 % : rien n'est changé\\."},
        {"a pass mark of no kind",
         {"devoir", "3A", "directs", "3", "12", ahead, "T"},
         "la réussite « 12 » n'est ni une note sur 20 .*"},
        {"no series",
         {"devoir", "3A", "directs", "0", "80%", ahead, "T"},
         "le nombre de séries « 0 » n'est pas un nombre de 1 à 100 : rien n'est changé\\."},
        {"an unknown drill",
         {"devoir", "3A", "relatifs", "3", "80%", ahead, "T"},
         "Exercice « relatifs » inconnu : .*"},
        {"a drill file missing",
         {"devoir", "3A", "/nulle/part.json", "3", "80%", ahead, "T"},
         "Exercice « /nulle/part.json » : fichier introuvable\\."},
        {"a drill of a later format",
         {"devoir", "3A", later, "3", "80%", ahead, "T"},
         "Exercice « .*futur.json » : version 2 inconnue : .*"},
        {"an unknown class",
         {"devoir", "5C", "directs", "3", "80%", ahead, "T"},
         "la classe « 5C » n'existe pas\\."},
        {"a student of another class",
         {"devoir", "3A", "directs", "3", "80%", ahead, "T", "--eleve", "carol"},
         "« carol » n'est pas un élève de la classe « 3A » : rien n'est changé\\."},
        {"an empty title",
         {"devoir", "3A", "directs", "3", "80%", ahead, " "},
         "le titre « +» doit tenir en 1 à 200 caractères visibles : rien n'est changé\\."},
        {"a student for another step",
         {"devoirs", "3A", "--eleve", "bob"},
         "--eleve ne vaut que pour donner un devoir\\."},
        {"a missing argument",
         {"devoir", "3A", "directs", "3", "80%", ahead},
         "l'étape devoir n'attend pas 5 argument\\(s\\) .*"},
        {"no number",
         {"retirer-devoir", "premier"},
         "« premier » n'est pas un numéro de devoir .*"},
        {"an unknown class listed", {"devoirs", "9Z"}, "la classe « 9Z » n'existe pas\\."},
    };
    for (const Case& c : cases) {
        const CommandRun result = run(c.arguments);
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_TRUE(result.out.isEmpty()) << c.what << ": " << result.out.join(u'\n').toStdString();
        // Fatal, because first() below needs a line to read. It ends the whole test, so later
        // cases do not run.
        ASSERT_EQ(result.err.size(), 1) << c.what << ": " << result.err.join(u'\n').toStdString();
        const QRegularExpression expected(QStringLiteral("^orbelune-classe : ") + c.line + u'$');
        EXPECT_TRUE(expected.match(result.err.first()).hasMatch())
            << c.what << ": " << result.err.first().toStdString();
        // Compared after each case rather than once at the end, so a failure names the case that
        // changed the table.
        EXPECT_EQ(assignments(), before) << c.what;
    }
}
