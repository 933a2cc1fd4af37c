// orbelune-classe: sets a class up on the school's PostgreSQL server. Every step is one
// transaction; a refused one says why in one line on standard error and ends with status 2,
// the server left as it was.
#include "classadmin/Assignments.h"
#include "classadmin/ClassAdmin.h"
#include "host/Error.h"
#include "records/class/ClassConnection.h"

#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <cstdio>

namespace {

// The step names and their arguments appear again in the table in main and in the functions that
// run the steps; a change here must be made there too.
const char* const usage =
    "Usage : orbelune-classe [--connexion CHAÎNE] ÉTAPE\n"
    "Prépare les classes d'Orbelune sur le serveur PostgreSQL de l'école.\n"
    "\n"
    "Étapes :\n"
    "  schema                                  crée le schéma d'Orbelune ou le met à jour\n"
    "  creer-classe CLASSE                     crée une classe\n"
    "  ajouter-professeur CLASSE NOM [--sans-mot-de-passe]\n"
    "                                          fait de NOM un professeur de la classe\n"
    "  ajouter-eleves CLASSE NOM… [--sans-mot-de-passe]\n"
    "                                          crée un utilisateur par élève et l'inscrit\n"
    "  liste CLASSE                            liste les professeurs et les élèves\n"
    "  devoir CLASSE EXERCICE SÉRIES RÉUSSITE ÉCHÉANCE TITRE [--eleve NOM]\n"
    "                                          donne un devoir à la classe (ou à un élève) :\n"
    "                                          EXERCICE installé ou fichier, RÉUSSITE 12/20 ou\n"
    "                                          80%, ÉCHÉANCE 2027-01-15 ou 2027-01-15T18:00\n"
    "  devoirs CLASSE                          liste les devoirs de la classe\n"
    "  retirer-devoir NUMÉRO                   retire un devoir\n"
    "  retirer-eleve CLASSE NOM                retire l'élève de la classe (ses résultats\n"
    "                                          restent sur le serveur)\n"
    "  nouveau-mot-de-passe NOM                donne un nouveau mot de passe à un élève ou\n"
    "                                          à un professeur\n"
    "  renommer-classe CLASSE NOUVEAU          renomme une classe\n"
    "  supprimer-classe CLASSE [--effacer-resultats] [--oui]\n"
    "                                          dit ce que la suppression ferait, et la fait\n"
    "                                          avec --oui ; les résultats des élèves restent\n"
    "                                          sur le serveur sans --effacer-resultats\n"
    "\n"
    "Les mots de passe créés sont affichés une seule fois. Sans --sans-mot-de-passe, chacun en\n"
    "reçoit un ; avec, l'école les authentifie autrement (pg_hba.conf).\n"
    "Le serveur est celui du service « orbelune » (pg_service.conf, PGSERVICEFILE), ou celui\n"
    "que --connexion décrit à la manière de libpq (\"service=orbelune user=admin\").\n";

// Bytes as a shell would write them back: printable ASCII as is, the others as \xHH.
QString printable(const char* bytes) {
    QString text;
    for (const char* b = bytes; *b; ++b) {
        // Plain char may be signed, and a byte such as 0xE9 would then be negative and fail both
        // the range test and the formatting. As unsigned it is written \xe9.
        const auto byte = static_cast<unsigned char>(*b);
        text += byte >= 0x20 && byte < 0x7F
                    ? QString(QLatin1Char(static_cast<char>(byte)))
                    : QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return text;
}

// Handed to ClassAdmin and Assignments as their output. Results go to standard output and refusals
// to standard error, so a list of new passwords can be redirected while errors stay on screen.
void say(const QString& line) { std::fputs(qUtf8Printable(line + u'\n'), stdout); }

// Adds the program's name and the final period that Error messages leave out, so `why` must not
// end with one. Returns the exit status, which lets main write `return refuse(...)`.
int refuse(const QString& why) {
    std::fputs(qUtf8Printable(QStringLiteral("orbelune-classe : ") + why + QStringLiteral(".\n")),
               stderr);
    return 2;
}

QString serverFailure(const ServerFailure& failure) {
    switch (failure.kind()) {
    case ServerFailure::Kind::Unreachable:
        return QStringLiteral("le serveur ne peut être joint (%1)").arg(failure.message());
    case ServerFailure::Kind::Denied:
        return failure.message();
    case ServerFailure::Kind::Lost:
        return QStringLiteral("la connexion au serveur est perdue (%1) : rien n'est changé")
            .arg(failure.message());
    // Leaves the switch to be split below between missing rights and other refusals. With no
    // default case, a compiler can warn when a new Kind is not handled here.
    case ServerFailure::Kind::Refused:
        break;
    }
    if (failure.forbidden())
        return QStringLiteral("le serveur refuse, faute de droits (%1) : rien n'est changé")
            .arg(failure.message());
    return QStringLiteral("le serveur refuse (%1) : rien n'est changé").arg(failure.message());
}

// Takes "--eleve NOM" out of the arguments; false when the name is missing.
bool takeStudent(QStringList& arguments, QString& student) {
    // Only the first --eleve is taken. A second one stays among the arguments, where main refuses
    // it as an unknown option.
    const auto at = arguments.indexOf(QStringLiteral("--eleve"));
    if (at < 0)
        return true;
    if (at + 1 >= arguments.size())
        return false;
    // Copied before the removal, which takes out the option and its value together and shifts the
    // rest: "devoirs --eleve lea 5A" leaves "devoirs 5A".
    student = arguments.at(at + 1);
    arguments.remove(at, 2);
    return true;
}

void runAssignmentStep(Assignments assignments, const QString& step, const QStringList& arguments,
                       const QString& student) {
    // The at() calls rely on the argument count that main has already checked, six for this step.
    // The student goes in second place, between the class and the exercise, and is empty when
    // --eleve was not given.
    if (step == QStringLiteral("devoir"))
        assignments.set({arguments.at(0), student, arguments.at(1), arguments.at(2),
                         arguments.at(3), arguments.at(4), arguments.at(5)});
    else if (step == QStringLiteral("devoirs"))
        assignments.list(arguments.at(0));
    else
        assignments.remove(arguments.at(0));
}

// What the options said, wherever they stood on the command line. misplacedOption has refused
// those that do not suit the step, so each step reads only the fields it needs.
struct StepOptions {
    ClassAdmin::Passwords passwords;
    ClassAdmin::Rows rows;
    bool confirmed;
    QString student;
};

// The steps that change what the school set up.
void runChangeStep(ClassAdmin& admin, const QString& step, const QStringList& arguments,
                   const StepOptions& options) {
    // The last branch takes whatever the tests before it did not match, and it removes a class. A
    // step added to the table in main therefore needs its own branch here or in runStep.
    if (step == QStringLiteral("retirer-eleve"))
        admin.removeStudent(arguments.at(0), arguments.at(1));
    else if (step == QStringLiteral("nouveau-mot-de-passe"))
        admin.resetPassword(arguments.at(0));
    else if (step == QStringLiteral("renommer-classe"))
        admin.renameClass(arguments.at(0), arguments.at(1));
    else
        admin.removeClass(arguments.at(0), options.rows, options.confirmed);
}

// Runs one step, its arguments checked. Throws.
void runStep(ClassConnection& connection, const QString& step, const QStringList& arguments,
             const StepOptions& options) {
    // Holds a reference to the connection, which main keeps alive until this function has
    // returned.
    ClassAdmin admin(connection, say);
    // Each step takes its arguments by position. For ajouter-eleves the first is the class and all
    // the others are students: "5A lea tom" adds lea and tom to 5A.
    if (step == QStringLiteral("schema"))
        admin.migrateSchema();
    else if (step == QStringLiteral("creer-classe"))
        admin.createClass(arguments.at(0));
    else if (step == QStringLiteral("ajouter-professeur"))
        admin.addTeacher(arguments.at(0), arguments.at(1), options.passwords);
    else if (step == QStringLiteral("ajouter-eleves"))
        admin.addStudents(arguments.at(0), arguments.mid(1), options.passwords);
    else if (step == QStringLiteral("liste"))
        admin.listClass(arguments.at(0));
    else if (step == QStringLiteral("devoir") || step == QStringLiteral("devoirs") ||
             step == QStringLiteral("retirer-devoir"))
        runAssignmentStep(Assignments(connection, admin, say), step, arguments, options.student);
    else
        runChangeStep(admin, step, arguments, options);
}

// Why an option given does not go with the step; empty when each does.
QString misplacedOption(const QString& step, bool makesUsers, const StepOptions& options) {
    // An option with no effect is refused, not ignored, so nobody believes it was applied. This
    // covers nouveau-mot-de-passe too, whose table entry says false: that step always makes a
    // password.
    if (!makesUsers && options.passwords == ClassAdmin::Passwords::None)
        return QStringLiteral("--sans-mot-de-passe ne vaut que pour ajouter des utilisateurs");
    if (!options.student.isEmpty() && step != QStringLiteral("devoir"))
        return QStringLiteral("--eleve ne vaut que pour donner un devoir");
    if ((options.confirmed || options.rows == ClassAdmin::Rows::Erased) &&
        step != QStringLiteral("supprimer-classe"))
        return QStringLiteral("--oui et --effacer-resultats ne valent que pour supprimer une "
                              "classe");
    return {};
}

} // namespace

// Works on one list that shrinks: the connection, then the options, then the step are taken out,
// and what is left are the step's own arguments. The connection is opened only after the whole
// command line has been accepted, so a typing mistake is reported even when the server is down.
int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        // Names are stored and shown as UTF-8: bytes that are not would come back as "�".
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Stateless makes a sequence cut short at the end of the argument an error; otherwise the
        // decoder would keep it while waiting for more bytes.
        const QString argument = utf8.decode(QByteArrayView(argv[i]));
        if (utf8.hasError())
            return refuse(QStringLiteral("l'argument %1 n'est pas un texte UTF-8 valide (%2) : "
                                         "rien n'est fait")
                              .arg(i)
                              .arg(printable(argv[i])));
        arguments += argument;
    }
    // Looked for anywhere and before any other check, so help is given even when the rest of the
    // line is wrong.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    QByteArray connectionString = ClassConnection::serviceConnection();
    // Recognised only in first place; further on, it is refused with the unknown options.
    if (!arguments.isEmpty() && arguments.first() == QStringLiteral("--connexion")) {
        if (arguments.size() < 2)
            return refuse(QStringLiteral("--connexion attend une chaîne de connexion"));
        connectionString = arguments.at(1).toUtf8();
        arguments.remove(0, 2);
    }
    QString student; // of an assignment given to one student
    // Has to come before the search for unknown options, which would otherwise stop at --eleve.
    if (!takeStudent(arguments, student))
        return refuse(QStringLiteral("--eleve attend le nom d'un élève"));
    auto passwords = ClassAdmin::Passwords::Generated;
    // removeAll returns how many it removed, so an option given twice counts the same as once, and
    // none is left to be taken for an argument.
    if (arguments.removeAll(QStringLiteral("--sans-mot-de-passe")) > 0)
        passwords = ClassAdmin::Passwords::None;
    const bool confirmed = arguments.removeAll(QStringLiteral("--oui")) > 0;
    const bool erase = arguments.removeAll(QStringLiteral("--effacer-resultats")) > 0;
    if (arguments.isEmpty())
        return refuse(QStringLiteral("aucune étape n'est donnée (orbelune-classe --help)"));
    // The known options are gone by now, so a leading dash marks a mistake. This applies to every
    // argument: a class name or a title that begins with a dash is refused as well.
    for (const QString& argument : std::as_const(arguments))
        if (argument.startsWith(u'-'))
            return refuse(
                QStringLiteral("option inconnue : %1 (orbelune-classe --help)").arg(argument));

    const QString step = arguments.takeFirst();
    // The bounds count what follows the step once the options are removed. `passwords` marks the
    // steps that accept --sans-mot-de-passe.
    struct Step {
        const char* name;
        int minimum;
        int maximum; // -1: no limit
        bool passwords;
    };
    // ajouter-eleves needs at least two arguments, the class and one student, and has no upper
    // limit. The bounds must cover each position that the step's branch reads with at().
    static constexpr Step steps[] = {
        {"schema", 0, 0, false},
        {"creer-classe", 1, 1, false},
        {"ajouter-professeur", 2, 2, true},
        {"ajouter-eleves", 2, -1, true},
        {"liste", 1, 1, false},
        {"devoir", 6, 6, false},
        {"devoirs", 1, 1, false},
        {"retirer-devoir", 1, 1, false},
        {"retirer-eleve", 2, 2, false},
        {"nouveau-mot-de-passe", 1, 1, false},
        {"renommer-classe", 2, 2, false},
        {"supprimer-classe", 1, 1, false},
    };
    const Step* known = nullptr;
    for (const Step& s : steps)
        if (step == QString::fromUtf8(s.name))
            known = &s;
    if (!known)
        return refuse(QStringLiteral("étape inconnue : %1 (orbelune-classe --help)").arg(step));
    // The maximum is compared only when it is not negative; otherwise -1 would refuse any number
    // of students.
    if (arguments.size() < known->minimum ||
        (known->maximum >= 0 && arguments.size() > known->maximum))
        return refuse(QStringLiteral("l'étape %1 n'attend pas %2 argument(s) "
                                     "(orbelune-classe --help)")
                          .arg(step)
                          .arg(arguments.size()));
    const StepOptions options{passwords, erase ? ClassAdmin::Rows::Erased : ClassAdmin::Rows::Kept,
                              confirmed, student};
    if (const QString why = misplacedOption(step, known->passwords, options); !why.isEmpty())
        return refuse(why);

    // The connection is opened inside the try, so a server that cannot be reached is reported like
    // a failed step. A ServerFailure needs its kind put into words, while an Error already carries
    // its sentence; both end with status 2.
    try {
        ClassConnection connection(connectionString);
        runStep(connection, step, arguments, options);
    } catch (const ServerFailure& failure) {
        return refuse(serverFailure(failure));
    } catch (const Error& e) {
        return refuse(e.message());
    }
    return 0;
}
