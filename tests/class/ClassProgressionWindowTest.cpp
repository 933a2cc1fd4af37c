// The class's progression read from a real PostgreSQL server as a teacher: only the classes
// they teach, a line per student with the figures of the period, the class's answers, a
// student's own window on a double click, and the class's questions as CSV.
#include "class/ClassProgressionWindow.h"
#include "class/AssignmentDialog.h"
#include "class/ClassReader.h"
#include "class/ClassReading.h"
#include "exercise/Cadence.h"
#include "exercise/DrillPresets.h"
#include "fakes/MidiRecorder.h"
#include "fakes/SimulatedClock.h"
#include "host/Error.h"
#include "progression/CadenceReplay.h"
#include "progression/ConfusionTable.h"
#include "progression/ReviewPane.h"
#include "records/class/ClassConnection.h"
#include "sound/Umidi.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/SilentServer.h"

#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

struct Question {
    const char* student;
    int daysAgo;
    int expected;
    const char* wrong;
    const char* outcome;
};

// Alice and Bob in 3A, Carol in 4B; each question in a series of its own, its grade 20 when
// right at once, else 10.
const Question questions[] = {
    {"alice", 1, 1, "", "right"},  {"alice", 2, 1, "2", "right"}, {"alice", 3, 6, "", "abandoned"},
    {"alice", 40, 3, "", "right"}, {"bob", 1, 2, "", "right"},    {"bob", 5, 2, "", "right"},
    {"carol", 1, 1, "", "right"},
};

// Waits for the window's readings to end: its notice says "Lecture…" meanwhile.
bool readingsEnded(QWidget* window) {
    auto* notice = window->findChild<QLabel*>(QStringLiteral("notice"));
    return notice && QTest::qWaitFor([notice] { return notice->text() != u"Lecture…"; }, 20000);
}

QString cellText(QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

} // namespace

class ClassProgressionWindowTest : public QObject {
    Q_OBJECT

private:
    PostgresServer* server_ = nullptr;
    std::unique_ptr<ClassConnection> teacher_;
    QByteArray teacherConnection_;

private slots:
    // Fills the dialog with an assignment of the drill "directs".
    static void fill(AssignmentDialog* dialog, const QString& title, double passMark,
                     const char* kind) {
        auto* drill = dialog->findChild<QComboBox*>(QStringLiteral("assignmentDrill"));
        drill->setCurrentIndex(drill->findData(QStringLiteral("directs")));
        auto* passKind = dialog->findChild<QComboBox*>(QStringLiteral("assignmentPassKind"));
        passKind->setCurrentIndex(passKind->findText(QString::fromUtf8(kind), Qt::MatchStartsWith));
        dialog->findChild<QDoubleSpinBox*>(QStringLiteral("assignmentPassMark"))
            ->setValue(passMark);
        dialog->findChild<QLineEdit*>(QStringLiteral("assignmentTitle"))->setText(title);
    }

    // The dialog's notice once its step has ended, the dialog still open.
    static QString refusal(AssignmentDialog* dialog) {
        // Given, the dialog closes and is gone.
        const QPointer<AssignmentDialog> open(dialog);
        auto* give = dialog->findChild<QPushButton*>(QStringLiteral("giveAssignment"));
        auto* notice = dialog->findChild<QLabel*>(QStringLiteral("assignmentDialogNotice"));
        give->click();
        if (!QTest::qWaitFor(
                [&open, give] { return !open || !open->isVisible() || give->isEnabled(); }, 20000))
            return QStringLiteral("<no end>");
        return open && open->isVisible() ? notice->text() : QStringLiteral("<given>");
    }

    void initTestCase() {
        if (!PostgresServer::unavailable().isEmpty())
            QSKIP(qPrintable(PostgresServer::unavailable()));
        server_ = &PostgresServer::shared();
        QCOMPARE(
            server_->startWithClasses({{"3A", {"alice", "bob"}, {"durand"}}, {"4B", {"carol"}}}),
            QString());
        ClassConnection admin(server_->connection());
        for (const Question& q : questions) {
            const QString at =
                QDateTime::currentDateTimeUtc().addDays(-q.daysAgo).toString(Qt::ISODate);
            const bool first = QByteArray(q.wrong).isEmpty() && QByteArray(q.outcome) == "right";
            const QString series =
                admin.value("INSERT INTO orbelune.series(uuid, student, started_at, ended_at, "
                            "mode, questions, \"right\", wrong, abandons, reflection_s, grade) "
                            "VALUES (gen_random_uuid(), $1, $2::timestamptz - interval '1 "
                            "minute', $2, 1, 1, $3, $4, $5, 4, $6) RETURNING uuid",
                            {q.student, at, QByteArray(q.outcome) == "right" ? 1 : 0,
                             QByteArray(q.wrong).isEmpty() ? 0 : 1,
                             QByteArray(q.outcome) == "abandoned" ? 1 : 0, first ? 20 : 10});
            admin.run("INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, mode, "
                      "tonic, major, expected, wrong_answers, outcome, reflection_s) VALUES "
                      "(gen_random_uuid(), $1, $2, $3::timestamptz - interval '30 seconds', 1, "
                      "47, true, $4, $5, $6, 4)",
                      {series, q.student, at, q.expected, q.wrong, q.outcome});
        }
        teacherConnection_ = server_->login(QStringLiteral("durand"));
        teacher_ = std::make_unique<ClassConnection>(teacherConnection_);
    }

    void teacherSeesTheirClassStudentByStudent() {
        ClassProgressionWindow window(teacherConnection_);
        QVERIFY(readingsEnded(&window));
        auto* classes = window.findChild<QComboBox*>(QStringLiteral("class"));
        QVERIFY(classes);
        QCOMPARE(classes->count(), 1); // 4B is not theirs
        QCOMPARE(classes->currentText(), QStringLiteral("3A"));
        auto* period = window.findChild<QComboBox*>(QStringLiteral("period"));
        QCOMPARE(period->currentText(), QStringLiteral("7 jours"));
        auto* students = window.findChild<QTableWidget*>(QStringLiteral("students"));
        QVERIFY(students);
        QCOMPARE(students->rowCount(), 2);
        const QStringList alice{"alice", "3", "3", "33,3 %", "13,3", "4,0 s"};
        const QStringList bob{"bob", "2", "2", "100,0 %", "20,0", "4,0 s"};
        for (int column = 0; column < alice.size(); ++column) {
            QCOMPARE(cellText(students, 0, column), alice.at(column));
            QCOMPARE(cellText(students, 1, column), bob.at(column));
        }
        QVERIFY(cellText(students, 0, 6)
                    .contains(QDateTime::currentDateTime().addDays(-1).toString(
                        QStringLiteral("dd/MM/yyyy"))));

        // The class's answers: I twice (once at the first answer), II twice, VI given up.
        auto* confusion = window.findChild<ConfusionTable*>(QStringLiteral("confusion"));
        const auto cell = [confusion](int expected, int given) {
            const QTableWidgetItem* item =
                confusion->item(ConfusionTable::rowOf(expected), ConfusionTable::columnOf(given));
            return item ? item->text() : QStringLiteral("<no cell>");
        };
        QCOMPARE(cell(1, 1), QStringLiteral("2"));
        QCOMPARE(cell(1, 2), QStringLiteral("1"));
        QCOMPARE(cell(2, 2), QStringLiteral("2"));
        QCOMPARE(cell(6, 11), QStringLiteral("1"));
        QCOMPARE(cell(3, 3), QString()); // 40 days ago

        // Everything: Alice's question of 40 days ago counts.
        period->setCurrentIndex(2);
        QVERIFY(readingsEnded(&window));
        QCOMPARE(cellText(students, 0, 1), QStringLiteral("4"));
        QCOMPARE(cellText(students, 0, 3), QStringLiteral("50,0 %"));
        QCOMPARE(cell(3, 3), QStringLiteral("1"));

        // A double click opens the student's own progression, read from the server.
        window.openStudent(0);
        QWidget* own = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("ProgressionEleve"))
                own = w;
        QVERIFY(own);
        QVERIFY(readingsEnded(own));
        QCOMPARE(own->windowTitle(), QStringLiteral("Progression de alice — Orbelune"));
        QCOMPARE(own->findChild<QLabel*>(QStringLiteral("totals"))->text(),
                 QStringLiteral("Séries : 3    Questions : 3    Justes : 2    Fausses : 1    "
                                "Abandons : 1"));

        // Its review, as the student's own: the questions of the period on the server, newest
        // first, filtered as the student filters them; none of Bob's.
        auto* tabs = own->findChild<QTabWidget*>(QStringLiteral("tabs"));
        QVERIFY(tabs);
        tabs->setCurrentWidget(own->findChild<ReviewPane*>());
        auto* view = own->findChild<QTableView*>(QStringLiteral("reviewList"));
        QVERIFY(view && view->isVisible());
        auto* filter = own->findChild<QComboBox*>(QStringLiteral("reviewFilter"));
        const auto keys = [view, own](const char* shown, QComboBox* choice) {
            choice->setCurrentIndex(choice->findText(QString::fromUtf8(shown)));
            QStringList out;
            if (!readingsEnded(own))
                return out;
            QTest::qWait(100);
            for (int row = 0; row < view->model()->rowCount(); ++row)
                out += view->model()->index(row, 2).data().toString();
            return out;
        };
        const QString second = QStringLiteral("si majeur → do dièse mineur : degré II, le "
                                              "relatif de la sous-dominante");
        // The questions are asked from si majeur: button 6 is named there as III.
        const QString third = QStringLiteral("si majeur → ré dièse mineur : degré III, le "
                                             "relatif de la dominante");
        QCOMPARE(keys("toutes", filter), (QStringList{second, second, third}));
        QCOMPARE(keys("manquées du premier coup", filter), (QStringList{second, third}));
        QCOMPARE(keys("abandonnées", filter), QStringList{third});
    }

    void classQuestionsAreExportedWithTheStudentFirst() {
        // Eve has not practised yet: she has a line of her own.
        ClassConnection admin(server_->connection());
        admin.run("INSERT INTO orbelune.students(role, class) VALUES ('eve', '3A')");
        ClassReader reader(*teacher_);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("3A.csv"));
        const std::optional<QString> failure = reader.exportCsv(QStringLiteral("3A"), file);
        admin.run("DELETE FROM orbelune.students WHERE role = 'eve'");
        QCOMPARE(failure, std::nullopt);
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines.first(), QStringLiteral("Élève,Posée le,Série,Accords,Ton de départ,Réponse "
                                               "attendue,Réponses fausses,Issue,Réflexion (s),"
                                               "Réécoutes"));
        QCOMPARE(lines.at(1), QStringLiteral("eve,,,,,,,aucune question,,"));
        // 40 days ago, first; in the local time of this machine, without offset.
        const QDateTime asked = QDateTime::fromString(lines.at(2).section(u',', 1, 1),
                                                      QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(asked.isValid(), qPrintable(lines.at(2)));
        QVERIFY(qAbs(asked.daysTo(QDateTime::currentDateTime()) - 40) <= 1);
        QVERIFY2(lines.at(2).startsWith(QStringLiteral("alice,")), qPrintable(lines.at(2)));
        QVERIFY2(lines.at(2).endsWith(QStringLiteral(
                     ",fondamentaux,si majeur,\"IV, la sous-dominante\",,juste,4,0")),
                 qPrintable(lines.at(2)));
        QCOMPARE(lines.filter(QStringLiteral("carol")).size(), 0);
        QCOMPARE(reader.exportCsv(QStringLiteral("4B"), file),
                 QStringLiteral("La classe « 4B » n'existe pas ou ne vous est pas ouverte"));
    }

    // The window open while the students practise: their new rows show by themselves within
    // seconds, and at once on F5, in the cells already there, the line selected kept; a server
    // that goes away leaves the figures shown and says why, until it answers again.
    void theViewFollowsTheServerWhileOpen() {
        // Each on a connection of its own: the server goes away and comes back meanwhile.
        const auto practise = [this] {
            ClassConnection admin(server_->connection());
            admin.run("INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, mode, "
                      "tonic, major, expected, wrong_answers, outcome, reflection_s) VALUES "
                      "(gen_random_uuid(), gen_random_uuid(), 'bob', now(), 1, 47, true, 2, '', "
                      "'right', 4)");
        };
        const auto removePractice = [this] {
            ClassConnection admin(server_->connection());
            admin.run("DELETE FROM orbelune.questions WHERE student = 'bob' AND asked_at > now() - "
                      "interval '1 hour'");
            admin.run("UPDATE orbelune.answer_counts SET questions = 2 WHERE student = 'bob'");
        };
        ClassProgressionWindow window(teacherConnection_, QStringLiteral("3A"), nullptr,
                                      std::chrono::milliseconds(300));
        window.show();
        QVERIFY(readingsEnded(&window));
        auto* students = window.findChild<QTableWidget*>(QStringLiteral("students"));
        auto* notice = window.findChild<QLabel*>(QStringLiteral("notice"));
        QCOMPARE(cellText(students, 1, 2), QStringLiteral("2"));
        students->selectRow(1);
        QTableWidgetItem* const bobsName = students->item(1, 0);
        QTableWidgetItem* const bobsQuestions = students->item(1, 2);

        practise();
        QTRY_COMPARE_WITH_TIMEOUT(cellText(students, 1, 2), QStringLiteral("3"), 5000);
        QCOMPARE(students->item(1, 0), bobsName);
        QCOMPARE(students->item(1, 2), bobsQuestions);
        QCOMPARE(students->currentRow(), 1);
        QVERIFY(notice->isHidden());

        // Gone, then back: the figures stay, the failure is said, then cleared.
        server_->kill();
        QTRY_VERIFY_WITH_TIMEOUT(
            notice->text().startsWith(QStringLiteral("Le serveur de la classe ne peut être lu : ")),
            15000);
        QVERIFY(!notice->isHidden());
        QCOMPARE(cellText(students, 1, 2), QStringLiteral("3"));
        QVERIFY(server_->start());
        QTRY_VERIFY_WITH_TIMEOUT(notice->isHidden(), 20000);
        QCOMPARE(cellText(students, 1, 2), QStringLiteral("3"));
        QCOMPARE(students->currentRow(), 1);
        removePractice();

        // F5 reads at once, without waiting for the timer.
        ClassProgressionWindow still(teacherConnection_, QStringLiteral("3A"), nullptr,
                                     std::chrono::hours(1));
        still.show();
        QVERIFY(readingsEnded(&still));
        auto* stillStudents = still.findChild<QTableWidget*>(QStringLiteral("students"));
        QCOMPARE(cellText(stillStudents, 1, 2), QStringLiteral("2"));
        practise();
        QTest::qWait(500);
        QCOMPARE(cellText(stillStudents, 1, 2), QStringLiteral("2"));
        QTest::keyClick(&still, Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(cellText(stillStudents, 1, 2), QStringLiteral("3"), 5000);
        removePractice();
    }

    // The window's own export: its dialog offers a file named after the class in the home
    // folder, which receives the class's questions, and the notice says where.
    void theWindowExportsTheClass() {
        QTemporaryDir home;
        const QByteArray formerHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        const QString file = home.filePath(QStringLiteral("orbelune-classe-3A.csv"));
        ClassProgressionWindow window(teacherConnection_, QStringLiteral("3A"), nullptr,
                                      std::chrono::hours(1));
        window.show();
        QVERIFY(readingsEnded(&window));
        // The dialog is modal: it is answered once it shows.
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&answer] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                answer.stop();
                static_cast<QDialog*>(dialog)->accept();
            }
        });
        answer.start(20);
        window.findChild<QPushButton*>(QStringLiteral("export"))->click();
        qputenv("HOME", formerHome);
        auto* notice = window.findChild<QLabel*>(QStringLiteral("notice"));
        QTRY_COMPARE_WITH_TIMEOUT(notice->text(),
                                  QStringLiteral("Les questions de la classe « 3A » sont "
                                                 "exportées dans %1.")
                                      .arg(file),
                                  10000);
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll().count("\r\n"), 7);
        // Said until another choice, not only until the next reading.
        const QString said = notice->text();
        QTest::keyClick(&window, Qt::Key_F5);
        QTest::qWait(1000);
        QCOMPARE(notice->text(), said);
    }

    // Whatever a reading throws ends that reading alone, told to its receiver, never the
    // program; the next reading is served as before.
    void aReadingThatFailsOtherwiseThanByTheServerEndsAlone() {
        const struct {
            const char* label;
            std::function<void()> fault;
            QString told;
        } cases[] = {
            {"the program's error", [] { throw Error(QStringLiteral("le tableau est vide")); },
             QStringLiteral("le tableau est vide")},
            {"the library's exception", [] { throw std::length_error("vector::reserve"); },
             QStringLiteral("erreur inattendue (vector::reserve)")},
            {"memory", [] { throw std::bad_alloc(); },
             QStringLiteral("erreur inattendue (std::bad_alloc)")},
            {"no exception class", [] { throw 7; }, QStringLiteral("erreur inattendue")},
        };
        ClassReading reading(teacherConnection_);
        QObject receiver;
        for (const auto& c : cases) {
            std::optional<QString> failed;
            reading.read(
                &receiver, [&c](ClassReader&) { c.fault(); },
                [&failed](const QString& failure) { failed = failure; });
            std::optional<QString> after;
            QStringList classes;
            reading.read(
                &receiver, [&classes](ClassReader& reader) { classes = reader.classes(); },
                [&after](const QString& failure) { after = failure; });
            QVERIFY2(QTest::qWaitFor([&after] { return after.has_value(); }, 10000), c.label);
            QCOMPARE(failed, std::optional(c.told));
            QCOMPARE(after, std::optional(QString()));
            QCOMPARE(classes, QStringList{QStringLiteral("3A")});
        }
    }

    // A server that takes the connection and never answers: the window is made and shown at
    // once, says "Lecture…", paints and takes the keyboard all along, then tells the failure
    // once the connection gives up; a window closed meanwhile ends at once.
    void windowAnswersWhileTheServerDoesNotAnswer() {
        const SilentServer silent;
        QElapsedTimer clock;
        clock.start();
        auto window =
            std::make_unique<ClassProgressionWindow>(silent.connection() + " connect_timeout=3");
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        auto* notice = window->findChild<QLabel*>(QStringLiteral("notice"));
        QCOMPARE(notice->text(), QStringLiteral("Lecture…"));
        QVERIFY(notice->isVisible());

        // The window's thread is free: a timer of 20 ms keeps its pace, the window paints, a key
        // changes the period.
        int ticks = 0;
        QTimer pace;
        connect(&pace, &QTimer::timeout, [&ticks] { ++ticks; });
        pace.start(20);
        QTest::qWait(1500);
        QVERIFY2(ticks >= 40, qPrintable(QString::number(ticks)));
        QVERIFY(!window->grab().isNull());
        auto* period = window->findChild<QComboBox*>(QStringLiteral("period"));
        period->setFocus();
        QTest::keyClick(period, Qt::Key_Down);
        QCOMPARE(period->currentIndex(), 1);
        QCOMPARE(notice->text(), QStringLiteral("Lecture…"));

        QTRY_VERIFY_WITH_TIMEOUT(notice->text() != u"Lecture…", 10000);
        QCOMPARE(notice->text(), QStringLiteral("Le serveur de la classe ne peut être lu : le "
                                                "serveur ne répond pas à temps."));
        QVERIFY(notice->isVisible());
        QCOMPARE(window->findChild<QComboBox*>(QStringLiteral("class"))->count(), 0);

        // Closed while it waits for the server: it ends without waiting for it.
        auto waiting = std::make_unique<ClassProgressionWindow>(silent.connection());
        waiting->show();
        QTest::qWait(300);
        clock.restart();
        waiting.reset();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }

    // A real full disk: a small file system of the test's own, filled up before the export; its
    // mount lives and dies with the child, in a mount namespace of the child's own. The child
    // reaches the server on a connection of its own.
    void classExportOnAFullDiskKeepsTheFormerFileWhole() {
        QTemporaryDir folder;
        const QString disk = folder.filePath(QStringLiteral("disque"));
        QVERIFY(QDir().mkpath(disk));
        const QString file = disk + QStringLiteral("/3A.csv");
        const QByteArray connection = server_->login(QStringLiteral("durand"));
        ChildProcess child([&] {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", disk.toUtf8().constData(), "tmpfs", 0, "size=256k") != 0)
                ::_exit(77);
            QFile former(file);
            if (!former.open(QIODevice::WriteOnly) || former.write("ancienne\r\n") != 10)
                throw Error(QStringLiteral("the former file could not be written"));
            former.close();
            const int filler = ::open((disk + QStringLiteral("/plein")).toUtf8().constData(),
                                      O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const QByteArray block(4096, 'x');
            while (::write(filler, block.constData(), block.size()) > 0) {
            }
            ::close(filler);
            ClassConnection own(connection);
            ClassReader reader(own);
            const std::optional<QString> failure = reader.exportCsv(QStringLiteral("3A"), file);
            QFile kept(file);
            if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != "ancienne\r\n")
                throw Error(QStringLiteral("the former file was changed"));
            const QStringList left = QDir(disk).entryList(QDir::AllEntries | QDir::Hidden |
                                                          QDir::System | QDir::NoDotAndDotDot);
            if (left != QStringList{QStringLiteral("3A.csv"), QStringLiteral("plein")})
                throw Error(QStringLiteral("left: ") + left.join(u' '));
            throw Error(failure.value_or(QStringLiteral("written")));
        });
        const QString outcome = child.wait();
        if (outcome == u"exit status 77")
            QSKIP("needs the right to mount a file system of the test's own");
        QCOMPARE(
            outcome,
            QStringLiteral("Le fichier « %1 » ne peut être écrit : le disque est plein").arg(file));
    }

    // A row no version of the program writes, which a server took before its checks: the
    // window shows the class's figures all the same, and one line says how many rows it set
    // aside. Last, since it leaves the row there.
    void aRowThatCannotBeReadIsSetAsideAndToldOnce() {
        ClassConnection admin(server_->connection());
        admin.run("ALTER TABLE orbelune.questions DROP CONSTRAINT questions_within_limits");
        admin.run("INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, mode, "
                  "tonic, major, expected, wrong_answers, outcome) VALUES (gen_random_uuid(), "
                  "gen_random_uuid(), 'bob', 'infinity', 1, 47, true, 1, '', 'right')");
        ClassProgressionWindow window(teacherConnection_);
        QVERIFY(readingsEnded(&window));
        auto* notice = window.findChild<QLabel*>(QStringLiteral("notice"));
        QCOMPARE(notice->text(), QStringLiteral("Le serveur de la classe a 1 ligne(s) "
                                                "illisible(s), laissée(s) hors des chiffres."));
        QVERIFY(!notice->isHidden());
        auto* students = window.findChild<QTableWidget*>(QStringLiteral("students"));
        QCOMPARE(students->rowCount(), 2);
        QCOMPARE(cellText(students, 1, 0), QStringLiteral("bob"));
        QCOMPARE(cellText(students, 1, 2), QStringLiteral("2"));
    }
    // Last, since it adds rows: the class's assignment, a line per student, the series of its
    // drill counted, a student whose program never reached the server told apart from one
    // silent for days.
    void eachAssignmentShowsALinePerStudent() {
        {
            ClassConnection admin(server_->connection());
            admin.run("INSERT INTO orbelune.assignments(class, title, drill_name, drill_file, "
                      "series, pass_share, created_at, due_at, created_by) VALUES ('3A', "
                      "'Voisins', 'Tons voisins directs', '{}', 1, 0.8, now() - interval '2 "
                      "days', now() + interval '2 days', 'durand'), ('4B', 'Autre classe', 'x', "
                      "'{}', 1, 0.8, now() - interval '2 days', now() + interval '2 days', "
                      "'martin')");
            const QString series = admin.value(
                "INSERT INTO orbelune.series(uuid, student, started_at, ended_at, mode, "
                "questions, grade, drill) VALUES (gen_random_uuid(), 'alice', now() - interval "
                "'1 day 1 minute', now() - interval '1 day', 1, 1, 20, 'Tons voisins directs') "
                "RETURNING uuid");
            admin.run("INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, mode, "
                      "tonic, major, expected, outcome) VALUES (gen_random_uuid(), $1, 'alice', "
                      "now() - interval '1 day', 1, 47, true, 4, 'right')",
                      {series});
            admin.run("INSERT INTO orbelune.contacts VALUES ('bob', '2026-12-30T10:00:00Z')");
        }
        ClassProgressionWindow window(teacherConnection_);
        QVERIFY(readingsEnded(&window));
        auto* notice = window.findChild<QLabel*>(QStringLiteral("assignmentNotice"));
        QVERIFY(QTest::qWaitFor([notice] { return notice->text() != u"Lecture…"; }, 20000));
        auto* chosen = window.findChild<QComboBox*>(QStringLiteral("assignment"));
        QCOMPARE(chosen->count(), 1); // 4B's is not theirs
        QCOMPARE(chosen->currentText(), QStringLiteral("Voisins"));
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("assignmentStudents"));
        QCOMPARE(table->rowCount(), 2);
        const auto line = [table](int row) {
            QStringList texts;
            for (int column = 0; column < table->columnCount(); ++column)
                texts << cellText(table, row, column);
            texts.removeAt(4); // the last series, in this machine's time zone
            return texts.join(u'|');
        };
        QCOMPARE(line(0), QStringLiteral("alice|1 / 1|oui|100 %|non|jamais"));
        QCOMPARE(line(1), QStringLiteral("bob|0 / 1|non|—|non|pas de contact depuis le ") +
                              QDateTime(QDate(2026, 12, 30), QTime(10, 0), QTimeZone::utc())
                                  .toLocalTime()
                                  .toString(QStringLiteral("dd/MM/yyyy HH:mm")));
        QCOMPARE(cellText(table, 1, 4), QStringLiteral("aucune"));
    }

    // The teacher gives work from the view, through the command's own checks: a refusal is
    // shown in the dialog, which stays open and changes nothing; the work given shows in the
    // view's assignments, given under the teacher's name, and "Retirer ce devoir" removes it.
    // A class the teacher does not teach is refused, as the server's row-level security hides
    // it from them.
    void teacherGivesAndRemovesWorkFromTheView() {
        ClassProgressionWindow window(teacherConnection_, QStringLiteral("3A"));
        window.show();
        QVERIFY(readingsEnded(&window));
        auto* chosen = window.findChild<QComboBox*>(QStringLiteral("assignment"));
        auto* assignmentNotice = window.findChild<QLabel*>(QStringLiteral("assignmentNotice"));
        QVERIFY(QTest::qWaitFor(
            [assignmentNotice] { return assignmentNotice->text() != u"Lecture…"; }, 20000));
        const int before = chosen->count();
        window.findChild<QPushButton*>(QStringLiteral("giveAssignment"))->click();
        auto* dialog = window.findChild<AssignmentDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        auto* student = dialog->findChild<QComboBox*>(QStringLiteral("assignmentStudent"));
        QTRY_COMPARE_WITH_TIMEOUT(student->count(), 3, 20000);
        QCOMPARE(student->itemText(0), QStringLiteral("toute la classe"));
        student->setCurrentIndex(student->findText(QStringLiteral("bob")));

        const struct {
            const char* label;
            double passMark;
            const char* kind;
            int dueDays;
            const char* refused;
        } refusals[] = {
            {"a grade above 20", 25, "/20", 7,
             "Le devoir n'est pas donné : la note de réussite « 25/20 » n'est pas entre 0 et "
             "20 : rien n'est changé."},
            {"a due date past", 80, "%", -1, "est passée : rien n'est changé."},
        };
        auto* due = dialog->findChild<QDateTimeEdit*>(QStringLiteral("assignmentDue"));
        for (const auto& r : refusals) {
            fill(dialog, QStringLiteral("Voisins du jeudi"), r.passMark, r.kind);
            due->setDateTime(QDateTime::currentDateTime().addDays(r.dueDays));
            const QString said = refusal(dialog);
            QVERIFY2(said.endsWith(QString::fromUtf8(r.refused)),
                     qPrintable(QStringLiteral("%1: %2").arg(r.label, said)));
        }
        // A teacher's file of a later format never reaches a student.
        QTemporaryDir folder;
        QFile later(folder.filePath(QStringLiteral("futur.json")));
        QVERIFY(later.open(QIODevice::WriteOnly));
        later.write(R"({"version": 2, "nom": "Futur"})");
        later.close();
        dialog->chooseDrillFile(later.fileName());
        due->setDateTime(QDateTime::currentDateTime().addDays(3));
        const QString laterSaid = refusal(dialog);
        QVERIFY2(laterSaid.contains(u"version 2 inconnue"), qPrintable(laterSaid));
        ClassConnection admin(server_->connection());
        QCOMPARE(admin.value("SELECT count(*) FROM orbelune.assignments WHERE title = 'Voisins "
                             "du jeudi'"),
                 QStringLiteral("0"));

        fill(dialog, QStringLiteral("Voisins du jeudi"), 12.5, "/20");
        due->setDateTime(QDateTime::currentDateTime().addDays(3));
        QCOMPARE(refusal(dialog), QStringLiteral("<given>"));
        QCOMPARE(admin.value("SELECT concat_ws('|', class, student, drill_name, series, "
                             "pass_grade, created_by) FROM orbelune.assignments WHERE title = "
                             "'Voisins du jeudi'"),
                 QStringLiteral("3A|bob|Tons voisins directs|3|12.5|durand"));
        QTRY_COMPARE_WITH_TIMEOUT(chosen->count(), before + 1, 20000);
        const int given = chosen->findText(QStringLiteral("Voisins du jeudi (pour bob)"));
        QVERIFY(given >= 0);

        chosen->setCurrentIndex(given);
        window.findChild<QPushButton*>(QStringLiteral("removeAssignment"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(chosen->count(), before, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(assignmentNotice->text().contains(u"est retiré."), 20000);
        QCOMPARE(admin.value("SELECT count(*) FROM orbelune.assignments WHERE title = 'Voisins "
                             "du jeudi'"),
                 QStringLiteral("0"));

        // 4B is Martin's: to Durand, no such class.
        ClassReading reading(teacherConnection_);
        AssignmentDialog other(reading, {QStringLiteral("4B")}, QStringLiteral("4B"));
        other.show();
        fill(&other, QStringLiteral("Pas ma classe"), 80, "%");
        QCOMPARE(refusal(&other),
                 QStringLiteral("Le devoir n'est pas donné : la classe « 4B » n'existe pas."));
        QCOMPARE(admin.value("SELECT count(*) FROM orbelune.assignments WHERE class = '4B' AND "
                             "title = 'Pas ma classe'"),
                 QStringLiteral("0"));
    }

    // A question played in an installed drill is heard again from the teacher's window as the
    // student's own review hears it: that drill's chord tables and lengths, its name in the
    // "Accords" column, read from the drill of its series on the server.
    void theTeachersReviewReplaysAQuestionAsItsDrillAskedIt_data() {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("chordsShown");
        QTest::newRow("slower tempo") << QStringLiteral("lent") << QStringLiteral("Tempo lent");
        // The exercise as it always was in its mode is named by its chord tables.
        QTest::newRow("inversions")
            << QStringLiteral("renversements") << QStringLiteral("renversements");
    }
    void theTeachersReviewReplaysAQuestionAsItsDrillAskedIt() {
        QFETCH(QString, preset);
        QFETCH(QString, chordsShown);
        const Drill drill = DrillPresets::chosen(preset);
        const int mode = static_cast<int>(drill.tables);
        ClassConnection admin(server_->connection());
        // Bob's newest question, missed at first: la mineur → do majeur, the relative.
        const QString series = admin.value(
            "INSERT INTO orbelune.series(uuid, student, started_at, ended_at, mode, questions, "
            "\"right\", wrong, abandons, reflection_s, grade, drill) VALUES (gen_random_uuid(), "
            "'bob', now() - interval '2 minutes', now() - interval '1 minute', $1, 1, 1, 1, 0, 4, "
            "10, $2) RETURNING uuid",
            {mode, drill.name});
        admin.run("INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, mode, "
                  "tonic, major, expected, wrong_answers, outcome, reflection_s) VALUES "
                  "(gen_random_uuid(), $1, 'bob', now() - interval '90 seconds', $2, 45, false, "
                  "6, '7', 'right', 4)",
                  {series, mode});
        const auto removed = qScopeGuard([&admin, &series] {
            admin.run("DELETE FROM orbelune.questions WHERE series_uuid = $1", {series});
            admin.run("DELETE FROM orbelune.series WHERE uuid = $1", {series});
        });

        SimulatedClock clock(QDateTime::currentDateTime());
        MidiRecorder recorder;
        TMidi port(recorder, clock, [](const QString&) {});
        ClassProgressionWindow window(teacherConnection_);
        window.playThrough(port);
        QVERIFY(readingsEnded(&window));
        window.openStudent(1);
        QWidget* own = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("ProgressionEleve") && w->isVisible() &&
                w->windowTitle().contains(u"bob"))
                own = w;
        QVERIFY(own);
        QVERIFY(readingsEnded(own));
        auto* tabs = own->findChild<QTabWidget*>(QStringLiteral("tabs"));
        tabs->setCurrentWidget(own->findChild<ReviewPane*>());
        QVERIFY(readingsEnded(own));
        auto* view = own->findChild<QTableView*>(QStringLiteral("reviewList"));
        QTRY_VERIFY_WITH_TIMEOUT(view->model()->rowCount() > 0, 20000);
        QCOMPARE(view->model()->index(0, 1).data().toString(), chordsShown);
        view->setCurrentIndex(view->model()->index(0, 0));

        auto* replay = own->findChild<CadenceReplay*>(QStringLiteral("cadenceReplay"));
        QVERIFY(replay);
        recorder.clear();
        auto* listen = own->findChild<QPushButton*>(QStringLiteral("listenAsked"));
        QVERIFY(listen);
        listen->click();
        QTRY_VERIFY(replay->playing());
        std::vector<int> durations;
        for (int wait = 0; wait >= 0;) {
            wait = replay->step();
            durations.push_back(wait);
        }
        std::vector<std::uint32_t> heard;
        for (const auto& e : recorder.events())
            if (e.kind == MidiRecorder::Event::Message)
                heard.push_back(e.value);
        const auto chords = Cadence::chords(drill.tables, false, 45, 3, drill.lengths);
        std::vector<std::uint32_t> expected;
        for (std::size_t c = 0; c < chords.size(); ++c) {
            if (c > 0)
                for (const int note : chords[c - 1].notes)
                    expected.push_back(MidiMessage::noteOff(static_cast<std::uint8_t>(note)));
            for (const int note : chords[c].notes)
                expected.push_back(MidiMessage::noteOn(static_cast<std::uint8_t>(note)));
        }
        for (const int note : chords.back().notes)
            expected.push_back(MidiMessage::noteOff(static_cast<std::uint8_t>(note)));
        QCOMPARE(heard, expected);
        QCOMPARE(durations, (std::vector<int>{drill.lengths.dominant, drill.lengths.arrival, -1}));
    }
};

QTEST_MAIN(ClassProgressionWindowTest)
#include "ClassProgressionWindowTest.moc"
