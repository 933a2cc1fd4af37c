// Drill files as a teacher writes them, and as they go wrong: each wrong file is refused whole
// with one French line that names it and what is wrong.
#include "exercise/DrillFile.h"
#include "exercise/DrillPresets.h"
#include "host/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The message of the error that reading these bytes throws; empty when they read.
QString refusal(const QByteArray& bytes) {
    // A file that reads when it should be refused gives an empty string, which then fails the
    // comparison with its expected message. Only Error is caught: another type of exception leaves
    // this function and fails the test that called it.
    try {
        DrillFile::read(bytes, QStringLiteral("niveau.json"));
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

// The members of an object without its braces or a trailing comma, so that a case can append more
// fields, each starting with its own comma. With a version and a name, this one list is all a file
// needs to be read.
const QByteArray oneAnswer = R"("reponses": [{"ton": "majeur", "degre": 6}])";

// Wraps the given fields in an object whose version and name are right, so that a refusal can only
// come from the fields. They must not start with a comma, as the opening text already ends with
// one, and must not be empty, which would leave that comma before the closing brace.
QByteArray drill(const QByteArray& fields) {
    return R"({"version": 1, "nom": "Le relatif", )" + fields + "}";
}

} // namespace

// Each optional field is given a value other than the one it has when left out, so a field that
// the reader skipped would show here.
TEST(DrillFile, ReadsEveryFieldOfAFullFile) {
    // The name has spaces around it, and the answers and the tonics are both out of order: what is
    // read must come back trimmed and sorted.
    const Drill d = DrillFile::read(R"({
        "version": 1,
        "nom": "  Relatifs lents  ",
        "description": "Le relatif seul, depuis les deux modes.",
        "reponses": [{"ton": "mineur", "degre": 3}, {"ton": "majeur", "degre": 6}],
        "toniques": [52, 45],
        "accords": "renversements",
        "durees": [4000, 2000, 3000],
        "instrument": 19,
        "questions": 12,
        "ordre": "cible",
        "contraste": true
    })",
                                    QStringLiteral("f.json"));
    EXPECT_EQ(d.name, u"Relatifs lents");
    EXPECT_EQ(d.description, u"Le relatif seul, depuis les deux modes.");
    ASSERT_EQ(d.answers.size(), 2u);
    // Major degrees II to VI are answers 1 to 5 and minor degrees III to VII are 6 to 10. The file
    // lists minor III (6) before major VI (5), and they come back as 5, 6.
    EXPECT_EQ(d.answers[0].number, 5); // in the order of the buttons
    EXPECT_EQ(d.answers[1].number, 6);
    EXPECT_EQ(d.tonics, (std::vector<int>{45, 52}));
    EXPECT_EQ(d.tables, ChordTables::Inversions);
    EXPECT_EQ(d.lengths, (ChordLengths{4000, 2000, 3000}));
    EXPECT_EQ(d.program, 19);
    EXPECT_EQ(d.seriesLength, 12);
    EXPECT_EQ(d.choice, QuestionChoice::Targeted);
    EXPECT_TRUE(d.contrast);
}

// What the history keeps of a drill reads back as that drill, every field: a teacher's full
// file, one that leaves all out, and every installed drill.
TEST(DrillFile, AWrittenDrillReadsBackTheSame) {
    // The two drills written here must stay first, at positions 0 and 1: the last check of the
    // loop tells them from the installed ones by position alone.
    std::vector<std::pair<QString, Drill>> drills{
        {QStringLiteral("full file"), DrillFile::read(drill(R"(
            "description": "Le relatif seul.",
            "reponses": [{"ton": "mineur", "degre": 3}, {"ton": "majeur", "degre": 6}],
            "toniques": [45, 52], "accords": "renversements", "durees": [4000, 2000, 3000],
            "instrument": 19, "questions": 12, "ordre": "cible", "contraste": true)"),
                                                      QStringLiteral("f.json"))},
        {QStringLiteral("all left out"), DrillFile::read(drill(oneAnswer), QStringLiteral("f"))},
    };
    // Appended after the two files, so that each installed drill stands at position 2 or later.
    for (const DrillPresets::Preset& preset : DrillPresets::all())
        drills.emplace_back(preset.name, preset.drill);
    for (std::size_t k = 0; k < drills.size(); ++k) {
        const auto& [what, d] = drills[k];
        // The second argument is the name an error would give as its source. A written drill that
        // the reader refuses throws here and fails the test.
        const Drill back = DrillFile::read(DrillFile::write(d), QStringLiteral("historique"));
        // An answer's number stands for its home mode and degree together, so equal lists of
        // numbers mean the same answers in the same order.
        const auto numbers = [](const Drill& x) {
            std::vector<int> out;
            for (const DrillAnswer& a : x.answers)
                out.push_back(a.number);
            return out;
        };
        EXPECT_EQ(back.name, d.name) << what.toStdString();
        EXPECT_EQ(back.description, d.description) << what.toStdString();
        EXPECT_EQ(numbers(back), numbers(d)) << what.toStdString();
        EXPECT_EQ(back.tonics, d.tonics) << what.toStdString();
        EXPECT_EQ(back.tables, d.tables) << what.toStdString();
        EXPECT_EQ(back.lengths, d.lengths) << what.toStdString();
        EXPECT_EQ(back.program, d.program) << what.toStdString();
        // A drill without a series length must come back without one: writing it as 0 would not
        // do, since the reader refuses a file with 0 questions.
        EXPECT_EQ(back.seriesLength, d.seriesLength) << what.toStdString();
        EXPECT_EQ(back.choice, d.choice) << what.toStdString();
        EXPECT_EQ(back.contrast, d.contrast) << what.toStdString();
        // Only the installed drills go without their definition.
        EXPECT_EQ(DrillPresets::isInstalled(back), k >= 2) << what.toStdString();
    }
}

// The file holds just the version, the name and one answer, so everything checked below comes from
// the defaults.
TEST(DrillFile, WhatAFileLeavesOutIsTheExerciseAsItAlwaysWas) {
    const Drill d = DrillFile::read(drill(oneAnswer), QStringLiteral("f.json"));
    const Drill standard = Drill::standard();
    EXPECT_EQ(d.tonics, standard.tonics);
    EXPECT_EQ(d.tables, standard.tables);
    EXPECT_EQ(d.lengths, standard.lengths);
    // From here on the defaults are written out rather than taken from the standard drill, so a
    // change to that drill alone cannot move what a file means by leaving these fields out.
    EXPECT_EQ(d.program, 0);
    EXPECT_FALSE(d.seriesLength);
    EXPECT_EQ(d.choice, QuestionChoice::Shuffle);
    EXPECT_FALSE(d.contrast);
}

TEST(DrillFile, AWrongFileIsRefusedWithOneLineNamingTheFileAndWhatIsWrong) {
    // Some cases have several things wrong, and the one message expected fixes which is reported:
    // the later version also has an unknown field and no name, yet only its version is named.
    // Limits are tried one step outside, such as tonics 39 and 55, instrument 128 and a name of
    // 101 characters. Major degree VII is within 2 to 7 but has no cadence, so it has a message of
    // its own.
    const struct {
        const char* label;
        // Bytes rather than a QString, since one case holds a lone E9 byte that is not valid
        // UTF-8. Positions in a message count from 1: the cut-off JSON text has 14 characters, so
        // its error is at 15, just past the end.
        QByteArray bytes;
        const char* message; // after "Exercice « niveau.json » : "
    } cases[] = {
        {"not UTF-8",
         drill(oneAnswer + R"(, "description": "caf)"
                           "\xE9"
                           R"(")"),
         "le fichier n'est pas un texte UTF-8"},
        {"not JSON", "{\"version\": 1,", "JSON mal formé, au caractère 15"},
        {"a list", "[1, 2]", "un objet JSON { … } est attendu"},
        {"no version", R"({"nom": "x"})", "champ « version » manquant"},
        {"later version", R"({"version": 2, "tempo": 3})",
         "version 2 inconnue : ce programme lit la version 1"},
        {"unknown field", drill(oneAnswer + R"(, "tempo": 60)"), "champ inconnu « tempo »"},
        {"no name", R"({"version": 1, )" + oneAnswer + "}", "champ « nom » manquant"},
        {"blank name", R"({"version": 1, "nom": " ", )" + oneAnswer + "}",
         "« nom » doit être un texte non vide"},
        {"comma in the name", R"({"version": 1, "nom": "Relatifs, lents", )" + oneAnswer + "}",
         "« nom » ne peut contenir ni virgule ni saut de ligne : il figure dans le journal des "
         "résultats"},
        {"line break in the name", R"({"version": 1, "nom": "Relatifs\nlents", )" + oneAnswer + "}",
         "« nom » ne peut contenir ni virgule ni saut de ligne : il figure dans le journal des "
         "résultats"},
        {"name too long",
         QByteArray(R"({"version": 1, "nom": ")") + QByteArray(101, 'a') + R"(", )" + oneAnswer +
             "}",
         "« nom » a plus de 100 caractères"},
        {"no answers", drill(R"("toniques": [40])"), "champ « reponses » manquant"},
        {"empty answers", drill(R"("reponses": [])"), "« reponses » est vide"},
        {"answers not a list", drill(R"("reponses": "tous")"), "« reponses » doit être une liste"},
        {"answer not an object", drill(R"("reponses": ["VI"])"),
         "réponse 1 : un objet { \"ton\", \"degre\" } est attendu"},
        {"answer's unknown field",
         drill(R"("reponses": [{"ton": "majeur", "degre": 6}, {"ton": "majeur", "degree": 5}])"),
         "réponse 2 : champ inconnu « degree »"},
        {"answer's mode", drill(R"("reponses": [{"ton": "Majeur", "degre": 6}])"),
         "réponse 1 : « ton » doit valoir « majeur » ou « mineur »"},
        {"degree out of range", drill(R"("reponses": [{"ton": "majeur", "degre": 8}])"),
         "réponse 1 : « degre » doit être un degré de 2 à 7"},
        {"degree as text", drill(R"("reponses": [{"ton": "majeur", "degre": "VI"}])"),
         "réponse 1 : « degre » doit être un degré de 2 à 7"},
        {"degree not whole", drill(R"("reponses": [{"ton": "majeur", "degre": 5.5}])"),
         "réponse 1 : « degre » doit être un degré de 2 à 7"},
        {"unplayable from major", drill(R"("reponses": [{"ton": "majeur", "degre": 7}])"),
         "réponse 1 : le degré VII d'un ton majeur n'a pas de cadence"},
        {"unplayable from minor", drill(R"("reponses": [{"ton": "mineur", "degre": 2}])"),
         "réponse 1 : le degré II d'un ton mineur n'a pas de cadence"},
        {"answer twice",
         drill(R"("reponses": [{"ton": "majeur", "degre": 6}, {"ton": "majeur", "degre": 6}])"),
         "réponse 2 : en double"},
        {"tonic too low", drill(oneAnswer + R"(, "toniques": [39])"),
         "« toniques » : chaque tonique est une note MIDI de 40 à 54"},
        {"tonic too high", drill(oneAnswer + R"(, "toniques": [40, 55])"),
         "« toniques » : chaque tonique est une note MIDI de 40 à 54"},
        {"no tonic", drill(oneAnswer + R"(, "toniques": [])"), "« toniques » est vide"},
        {"tonic twice", drill(oneAnswer + R"(, "toniques": [45, 45])"), "tonique 45 en double"},
        {"unknown tables", drill(oneAnswer + R"(, "accords": "jazz")"),
         "« accords » doit valoir « fondamentaux » ou « renversements »"},
        {"unknown order", drill(oneAnswer + R"(, "ordre": "aleatoire")"),
         "« ordre » doit valoir « melange » ou « cible »"},
        {"contrast as a word", drill(oneAnswer + R"(, "contraste": "oui")"),
         "« contraste » doit valoir true ou false"},
        {"contrast as a number", drill(oneAnswer + R"(, "contraste": 1)"),
         "« contraste » doit valoir true ou false"},
        {"two lengths", drill(oneAnswer + R"(, "durees": [2000, 1000])"),
         "« durees » : trois durées en millisecondes, de 100 à 10000, sont attendues"},
        {"a length too short", drill(oneAnswer + R"(, "durees": [2000, 0, 1500])"),
         "« durees » : trois durées en millisecondes, de 100 à 10000, sont attendues"},
        {"instrument", drill(oneAnswer + R"(, "instrument": 128)"),
         "« instrument » : un programme General MIDI de 0 à 127 est attendu"},
        {"no question", drill(oneAnswer + R"(, "questions": 0)"),
         "« questions » : de 1 à 1000 questions sont attendues"},
    };
    // The whole message is compared, so the name given to the reader and the absence of any
    // further line are checked in every case.
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.bytes),
                  QStringLiteral("Exercice « niveau.json » : ") + QString::fromUtf8(c.message))
            << c.label;
}

TEST(DrillFile, AFileThatIsNotThereOrTooLargeIsRefusedByItsPath) {
    // The folder and what it holds are deleted when this object goes out of scope, so it must
    // outlive every load below.
    const QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("absent.json"));
    const QString large = folder.filePath(QStringLiteral("grand.json"));
    QFile file(large);
    // Fatal on failure: without the file, the size case would meet a missing file instead.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A valid drill but for its size: 70000 characters of description exceed 64 Kio, which is
    // 65536 bytes, so nothing else can cause the refusal.
    file.write(drill(oneAnswer + ", \"description\": \"" + QByteArray(70000, 'a') + "\""));
    // Closing writes out what is still buffered, so that the file has its full size on disk when
    // it is loaded.
    file.close();
    // The messages are built at run time because they quote the full path, and the temporary
    // folder's name changes from run to run.
    const struct {
        QString path, message;
    } cases[] = {
        {missing, QStringLiteral("Exercice « %1 » : fichier introuvable").arg(missing)},
        {folder.path(),
         QStringLiteral("Exercice « %1 » : ce n'est pas un fichier").arg(folder.path())},
        {large, QStringLiteral("Exercice « %1 » : trop grand pour un exercice (plus de 64 Kio)")
                    .arg(large)},
    };
    for (const auto& c : cases) {
        try {
            DrillFile::load(c.path);
            // Reached only if the load did not throw. The failure is not fatal, so the remaining
            // paths are still tried.
            ADD_FAILURE() << c.path.toStdString() << " read";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

TEST(DrillFile, ACommandLineNamesAnInstalledDrillOrAFile) {
    // The command line takes the drill's short name, while the drill itself carries its title.
    EXPECT_EQ(DrillPresets::chosen(QStringLiteral("directs")).name, u"Tons voisins directs");
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("relatif.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(drill(oneAnswer));
    // The file is read back by its path just below, so its contents must be on disk by now.
    file.close();
    EXPECT_EQ(DrillPresets::chosen(path).name, u"Le relatif");
    try {
        // One letter short of an installed name: the start of a name is not enough to choose a
        // drill, and as no such file exists either, the message must rule out both.
        DrillPresets::chosen(QStringLiteral("direct"));
        ADD_FAILURE() << "an unknown name read";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Exercice « direct » inconnu : ni un exercice "
                                                  "installé (orbelune --liste-exercices), ni un "
                                                  "fichier"));
    }
}
