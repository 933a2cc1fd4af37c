// "Revoir mes questions" in the progression window, on the offscreen platform: reached by the
// keyboard, the period's questions newest first and their filters, each row's words, the
// results log's series said to have no questions, the cadences heard through the port (whole,
// at half tempo, a chord alone), the two keyboards side by side, the staff's drawing, and the
// names and descriptions read by a screen reader.
#include "progression/ReviewPane.h"
#include "exercise/Cadence.h"
#include "exercise/DrillFile.h"
#include "exercise/Exercise.h"
#include "exercise/KeyNames.h"
#include "fakes/MidiRecorder.h"
#include "fakes/RecordingWindow.h"
#include "fakes/SimulatedClock.h"
#include "progression/CadenceReplay.h"
#include "progression/KeyboardPicture.h"
#include "progression/ProgressionWindow.h"
#include "progression/StaffPicture.h"
#include "records/history/History.h"
#include "records/history/HistoryRecorder.h"
#include "records/journal/SeriesJournal.h"
#include "records/log/ResultsLog.h"
#include "sound/Umidi.h"
#include "tests/support/HistoryFile.h"
#include "tests/support/ReadingsEnded.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QUuid>

#include <memory>

namespace {

struct Asked {
    int tonic;
    int expected;
    QList<int> wrong;
    enum { Right, GivenUp, LeftOpen } end;
};

// One series of root-position questions that ended `daysAgo` days before now, a minute apart.
void play(HistoryRecorder& recorder, int daysAgo, const QList<Asked>& questions) {
    const QDateTime start = QDateTime::currentDateTime().addDays(-daysAgo).addSecs(-3600);
    recorder.seriesStarted(start);
    SeriesFigures figures{1, 0, 0, 0, 0, 0, 21};
    for (const Asked& q : questions) {
        recorder.questionAsked(start.addSecs(60 * figures.questions), 1, q.tonic, q.expected <= 5,
                               q.expected);
        ++figures.questions;
        for (const int button : q.wrong)
            recorder.wrongAnswer(button);
        figures.fausses += q.wrong.size();
        if (q.end != Asked::LeftOpen) {
            recorder.questionSettled(q.end == Asked::Right, 5);
            (q.end == Asked::Right ? figures.justes : figures.abandons) += 1;
        }
    }
    recorder.seriesEnded(start.addSecs(60 * figures.questions), figures);
}

} // namespace

class ReviewPaneTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HistoryFile> file;
    std::unique_ptr<History> history;
    QString log;
    std::unique_ptr<SimulatedClock> clock;
    std::unique_ptr<MidiRecorder> recorder;
    std::unique_ptr<TMidi> port;

    std::unique_ptr<ProgressionWindow> open() {
        auto window = std::make_unique<ProgressionWindow>(*history, log, port.get());
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            return nullptr;
        // The pane, reached from the keyboard.
        QTest::keyClick(window.get(), Qt::Key_R, Qt::AltModifier);
        return readingsEnded(window.get()) ? std::move(window) : nullptr;
    }

    static QStringList column(QTableView* view, int column) {
        QStringList out;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            out += view->model()->index(row, column).data().toString();
        return out;
    }

    static void filterBy(QWidget* window, const char* name) {
        auto* filter = window->findChild<QComboBox*>(QStringLiteral("reviewFilter"));
        QVERIFY(filter);
        const int index = filter->findText(QString::fromUtf8(name));
        QVERIFY(index >= 0);
        filter->setCurrentIndex(index);
        QVERIFY(readingsEnded(window));
    }

    std::vector<std::uint32_t> messages() const {
        std::vector<std::uint32_t> out;
        for (const auto& e : recorder->events())
            if (e.kind == MidiRecorder::Event::Message)
                out.push_back(e.value);
        return out;
    }

    static std::vector<std::uint32_t> noteOns(const std::vector<int>& notes) {
        std::vector<std::uint32_t> out;
        for (const int note : notes)
            out.push_back(MidiMessage::noteOn(static_cast<std::uint8_t>(note)));
        return out;
    }
    static std::vector<std::uint32_t> noteOffs(const std::vector<int>& notes) {
        std::vector<std::uint32_t> out;
        for (const int note : notes)
            out.push_back(MidiMessage::noteOff(static_cast<std::uint8_t>(note)));
        return out;
    }

    // A results log of one series, older than the history.
    void writeLog() const {
        QFile logFile(log);
        QVERIFY(logFile.open(QIODevice::WriteOnly));
        logFile.write("R\xE9sultat des tests\r\n"
                      "2023-01-09 17:00:00 Orbelune , Avec renversements, Questions: 12, "
                      "Justes: 9, Fausses: 4, Abandons: 3, Rapidit\xE9: 8,5 sec., Note: 11,25\r\n");
    }

private slots:
    void init() {
        file = std::make_unique<HistoryFile>();
        history = std::make_unique<History>(file->path);
        log = file->folder.filePath(QStringLiteral("Résultats.txt"));
        clock = std::make_unique<SimulatedClock>(QDateTime::currentDateTime());
        recorder = std::make_unique<MidiRecorder>();
        port = std::make_unique<TMidi>(*recorder, *clock, [](const QString&) {});
        HistoryRecorder kept(*history);
        play(kept, 1,
             {
                 {50, 5, {}, Asked::Right},     // ré majeur → si mineur, right at once
                 {52, 6, {8, 1}, Asked::Right}, // mi mineur → sol majeur, after V and II
                 {50, 8, {}, Asked::GivenUp},   // ré mineur → la mineur, given up at once
                 {45, 4, {3}, Asked::GivenUp},  // la majeur → mi majeur, after IV
                 {48, 1, {2}, Asked::LeftOpen}, // do majeur → ré mineur, after III
             });
        play(kept, 20, {{40, 10, {}, Asked::Right}}); // mi mineur → ré majeur
    }
    void cleanup() {
        port.reset();
        recorder.reset();
        clock.reset();
        history.reset();
        file.reset();
    }

    void listsThePeriodsQuestionsNewestFirstAndFilters() {
        const auto window = open();
        QVERIFY(window);
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabs"));
        QVERIFY(tabs);
        QCOMPARE(tabs->currentWidget(), window->findChild<ReviewPane*>());
        auto* view = window->findChild<QTableView*>(QStringLiteral("reviewList"));
        QVERIFY(view && view->isVisible());

        struct Case {
            const char* filter;
            QStringList keys;
            QStringList answers;
        } cases[] = {
            {"toutes",
             {"do majeur → ré mineur : degré II, le relatif de la sous-dominante",
              "la majeur → mi majeur : degré V, la dominante",
              "ré mineur → la mineur : degré V, la dominante",
              "mi mineur → sol majeur : degré III, le relatif",
              "ré majeur → si mineur : degré VI, le relatif",
              "mi mineur → ré majeur : degré VII, le relatif de la dominante"},
             {"III, puis série interrompue", "IV, puis abandon", "abandon sans réponse",
              "V, II des tons majeurs, puis III juste", "VI, juste du premier coup",
              "VII, juste du premier coup"}},
            {"manquées du premier coup",
             {"do majeur → ré mineur : degré II, le relatif de la sous-dominante",
              "la majeur → mi majeur : degré V, la dominante",
              "ré mineur → la mineur : degré V, la dominante",
              "mi mineur → sol majeur : degré III, le relatif"},
             {"III, puis série interrompue", "IV, puis abandon", "abandon sans réponse",
              "V, II des tons majeurs, puis III juste"}},
            {"abandonnées",
             {"la majeur → mi majeur : degré V, la dominante",
              "ré mineur → la mineur : degré V, la dominante"},
             {"IV, puis abandon", "abandon sans réponse"}},
        };
        for (const Case& c : cases) {
            filterBy(window.get(), c.filter);
            QCOMPARE(column(view, 2), c.keys);
            QCOMPARE(column(view, 3), c.answers);
        }

        // When each was asked, newest first, to the minute.
        filterBy(window.get(), "toutes");
        const QStringList asked = column(view, 0);
        QCOMPARE(asked.size(), 6);
        for (int row = 1; row < asked.size(); ++row)
            QVERIFY(QDateTime::fromString(asked[row - 1], QStringLiteral("dd/MM/yyyy HH:mm")) >
                    QDateTime::fromString(asked[row], QStringLiteral("dd/MM/yyyy HH:mm")));
        QCOMPARE(column(view, 1).first(), QStringLiteral("fondamentaux"));

        // The period chosen in the window holds for the pane.
        auto* periods = window->findChild<QComboBox*>(QStringLiteral("period"));
        periods->setCurrentIndex(periods->findText(QStringLiteral("7 jours")));
        QVERIFY(readingsEnded(window.get()));
        QCOMPARE(view->model()->rowCount(), 5);
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("reviewNotice"))->isVisible(), false);
    }

    // A long history is read a page at a time as the list is scrolled down: the pages follow
    // one another newest first, with none left out.
    void readsALongHistoryPageByPage() {
        {
            HistoryRecorder kept(*history);
            QList<Asked> many;
            for (int i = 0; i < 450; ++i)
                many.append({40 + i % 15, 1 + i % 10, {}, Asked::Right});
            play(kept, 3, many);
        }
        const auto window = open();
        QVERIFY(window);
        filterBy(window.get(), "toutes");
        auto* view = window->findChild<QTableView*>(QStringLiteral("reviewList"));
        QVERIFY(view);
        QVERIFY(view->model()->rowCount() < 456);
        // Each page comes from the reading thread, once asked by the scrolling.
        QVERIFY(QTest::qWaitFor(
            [view] {
                view->scrollToBottom();
                return !view->model()->canFetchMore({}) && view->model()->rowCount() == 456;
            },
            10000));
        QCOMPARE(view->model()->rowCount(), 456);
        // The long series' questions, a minute apart, from the last asked; after the five of
        // the day before and before the one of twenty days ago.
        for (int row = 5; row < 455; ++row) {
            const int i = 449 - (row - 5);
            QCOMPARE(view->model()->index(row, 2).data().toString(),
                     KeyNames::question(40 + i % 15, (1 + i % 10) <= 5,
                                        (1 + i % 10) <= 5 ? 2 + i % 10 : (1 + i % 10) - 3));
        }
    }

    void saysWhatTheResultsLogDoesNotKeep() {
        writeLog();
        {
            const auto window = open();
            QVERIFY(window);
            auto* notice = window->findChild<QLabel*>(QStringLiteral("reviewNotice"));
            QVERIFY(notice && notice->isVisible());
            QCOMPARE(notice->text(),
                     QStringLiteral("1 série de cette période vient du journal des résultats, "
                                    "qui ne garde pas ses questions : elle n'est pas ici."));
        }
        // A period of the log's series alone still says so, beside the empty list.
        history.reset();
        file = std::make_unique<HistoryFile>();
        history = std::make_unique<History>(file->path);
        log = file->folder.filePath(QStringLiteral("Résultats.txt"));
        writeLog();
        const auto logOnly = open();
        QVERIFY(logOnly);
        QCOMPARE(logOnly->findChild<QLabel*>(QStringLiteral("reviewNotice"))->text(),
                 QStringLiteral("1 série de cette période vient du journal des résultats, qui ne "
                                "garde pas ses questions : elle n'est pas ici.\nAucune question "
                                "pour cette période."));
    }

    void playsTheCadenceAskedAndTheOneAnsweredThroughThePort() {
        const auto window = open();
        QVERIFY(window);
        auto* view = window->findChild<QTableView*>(QStringLiteral("reviewList"));
        auto* keyboard = window->findChild<KeyboardPicture*>(QStringLiteral("keyboard"));
        auto* stop = window->findChild<QPushButton*>(QStringLiteral("stopReplay"));
        QVERIFY(view && keyboard && stop);
        filterBy(window.get(), "toutes");
        view->setFocus();
        view->selectRow(3); // mi mineur → sol majeur, first answered V: si mineur
        const KeyNames::Key home = KeyNames::homeKey(52, false);
        const auto asked = Cadence::chords(1, false, 52, 3);

        recorder->clear();
        // A mnemonic presses its button for a moment, then clicks it.
        QTest::keyClick(window.get(), Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(!messages().empty());
        std::vector<std::uint32_t> on;
        for (const int note : asked[0].notes)
            on.push_back(MidiMessage::noteOn(static_cast<std::uint8_t>(note)));
        QCOMPARE(messages(), on);
        QVERIFY(stop->isEnabled());
        QCOMPARE(keyboard->accessibleDescription(),
                 KeyboardPicture::description(Cadence::chords(1, false, 52, 3), home,
                                              *KeyNames::newKey(home, 3)));

        // Escape stops it: the chord held is released.
        recorder->clear();
        QTest::keyClick(view, Qt::Key_Escape);
        std::vector<std::uint32_t> off;
        for (const int note : asked[0].notes)
            off.push_back(MidiMessage::noteOff(static_cast<std::uint8_t>(note)));
        QCOMPARE(messages(), off);
        QVERIFY(!stop->isEnabled());

        // The first answer, V from E minor: the cadence to B minor, on the keyboard beside
        // the asked one, which stays.
        auto* answerKeyboard =
            window->findChild<KeyboardPicture*>(QStringLiteral("answerKeyboard"));
        QVERIFY(answerKeyboard && answerKeyboard->isVisible());
        const QString answered = KeyboardPicture::description(Cadence::chords(1, false, 52, 5),
                                                              home, *KeyNames::newKey(home, 5));
        QCOMPARE(answerKeyboard->accessibleDescription(), answered);
        recorder->clear();
        QTest::keyClick(window.get(), Qt::Key_M, Qt::AltModifier);
        QTRY_VERIFY(stop->isEnabled());
        QCOMPARE(answerKeyboard->accessibleDescription(), answered);
        QCOMPARE(keyboard->accessibleDescription(),
                 KeyboardPicture::description(Cadence::chords(1, false, 52, 3), home,
                                              *KeyNames::newKey(home, 3)));
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("answerKeyboardCaption"))->text(),
                 QStringLiteral("Cadence de ma réponse : mi mineur → si mineur"));
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("keyboardCaption"))->text(),
                 QStringLiteral("Cadence posée : mi mineur → sol majeur"));
        QCOMPARE(messages(), on); // the same home chord starts it
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(!stop->isEnabled());

        // Leaving the pane for the figures stops the cadence.
        recorder->clear();
        QTest::keyClick(window.get(), Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(stop->isEnabled());
        recorder->clear();
        QTest::keyClick(window.get(), Qt::Key_F, Qt::AltModifier);
        QTRY_COMPARE(messages(), off);
        QVERIFY(!stop->isEnabled());
        QTest::keyClick(window.get(), Qt::Key_R, Qt::AltModifier);
        QTRY_VERIFY(view->isVisible());

        // Given up before any answer: no answer to hear, nor to show.
        view->selectRow(2);
        QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("listenAnswer"))->isEnabled());
        QCOMPARE(answerKeyboard->accessibleDescription(),
                 QStringLiteral("Aucune question choisie."));
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("answerKeyboardCaption"))->text(),
                 QStringLiteral("Aucune réponse donnée"));
        QVERIFY(window->findChild<QPushButton*>(QStringLiteral("listenAsked"))->isEnabled());
    }

    // Without a port, or with a port that found no MIDI output, nothing is heard and both
    // listening buttons say why; a port given once the window shows (the window opened alone
    // opens its port then) is heard as one given at the start.
    void theButtonsSayWhetherACadenceCanBeHeard_data() {
        QTest::addColumn<int>("outputs"); // -1: no port at all
        QTest::addColumn<bool>("givenOnceShown");
        QTest::addColumn<bool>("heard");
        QTest::newRow("no port") << -1 << false << false;
        QTest::newRow("a port without output") << 0 << false << false;
        QTest::newRow("a port without output, given once shown") << 0 << true << false;
        QTest::newRow("a port given once shown") << 1 << true << true;
    }
    void theButtonsSayWhetherACadenceCanBeHeard() {
        QFETCH(int, outputs);
        QFETCH(bool, givenOnceShown);
        QFETCH(bool, heard);
        port.reset();
        recorder = std::make_unique<MidiRecorder>(std::max(outputs, 0));
        QStringList reports;
        if (outputs >= 0)
            port = std::make_unique<TMidi>(*recorder, *clock,
                                           [&reports](const QString& text) { reports << text; });
        std::unique_ptr<TMidi> later = givenOnceShown ? std::move(port) : nullptr;
        const auto window = open();
        QVERIFY(window);
        if (later)
            window->playThrough(*later);
        recorder->clear();

        const QString silent =
            QStringLiteral("Aucun instrument MIDI n'a été trouvé : la cadence ne peut être "
                           "entendue.");
        for (const char* name : {"listenAsked", "listenAnswer"}) {
            auto* button = window->findChild<QPushButton*>(QString::fromLatin1(name));
            QCOMPARE(button->isEnabled(), heard);
            QCOMPARE(button->toolTip(), button->accessibleDescription());
            QCOMPARE(button->toolTip() == silent, !heard);
        }
        QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("stopReplay"))->isEnabled());
        // The keyboard still shows the question chosen.
        QVERIFY(window->findChild<KeyboardPicture*>()->accessibleDescription().startsWith(
            QStringLiteral("Accord de départ, do majeur : do mi sol, basse ")));
        // The port's own report of a missing output is left to whoever made it.
        QCOMPARE(reports.size(), outputs == 0 ? 1 : 0);

        QTest::keyClick(window.get(), Qt::Key_C, Qt::AltModifier);
        if (heard) {
            // The newest question's first chord: do majeur, the home key.
            QTRY_VERIFY(!messages().empty());
            const auto asked = Cadence::chords(1, true, 48, 2);
            std::vector<std::uint32_t> on;
            for (const int note : asked[0].notes)
                on.push_back(MidiMessage::noteOn(static_cast<std::uint8_t>(note)));
            QCOMPARE(messages(), on);
            QVERIFY(window->findChild<QPushButton*>(QStringLiteral("stopReplay"))->isEnabled());
        } else {
            QTest::qWait(50);
            QCOMPARE(messages(), std::vector<std::uint32_t>());
        }
        // The port outlives the window, whose replay hands it back its hook as it goes.
    }

    // Each chord of the asked cadence alone, by a click on it on the staff or by its key, and
    // the whole cadence at half its tempo.
    void playsEachChordAloneAndTheCadenceSlowly() {
        const auto window = open();
        QVERIFY(window);
        auto* view = window->findChild<QTableView*>(QStringLiteral("reviewList"));
        auto* staff = window->findChild<StaffPicture*>(QStringLiteral("staff"));
        QVERIFY(view && staff && staff->isVisible());
        filterBy(window.get(), "toutes");
        view->setFocus();
        view->selectRow(3); // mi mineur → sol majeur
        const auto asked = Cadence::chords(1, false, 52, 3);
        QCOMPARE(staff->accessibleDescription(),
                 QStringLiteral("Armure de sol majeur : 1 dièse (fa). Accord de départ : mi en clé "
                                "de fa ; mi sol si mi en clé de sol. Septième de dominante : ré en "
                                "clé de fa ; la do fa dièse en clé de sol. Arrivée : sol en clé de "
                                "fa ; si ré sol en clé de sol."));

        // Where the staff draws each chord, by its colour; a click there plays it alone.
        const QImage drawn = staff->grab().toImage();
        // To look at the drawing: ORBELUNE_STAFF_PICTURE=staff.png
        if (qEnvironmentVariableIsSet("ORBELUNE_STAFF_PICTURE"))
            drawn.save(qEnvironmentVariable("ORBELUNE_STAFF_PICTURE"));
        for (int chord = 0; chord < 3; ++chord) {
            const QColor colour = KeyboardPicture::chordColour(chord);
            long sumX = 0, count = 0, sumY = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    if (drawn.pixelColor(x, y) == colour) {
                        sumX += x;
                        sumY += y;
                        ++count;
                    }
            QVERIFY2(count > 20, "the chord is drawn in its colour");
            recorder->clear();
            // The chord held before is released first.
            std::vector<std::uint32_t> expected =
                chord > 0 ? noteOffs(asked[chord - 1].notes) : std::vector<std::uint32_t>();
            for (const std::uint32_t m : noteOns(asked[chord].notes))
                expected.push_back(m);
            QTest::mouseClick(
                staff, Qt::LeftButton, {},
                QPoint(static_cast<int>(sumX / count), static_cast<int>(sumY / count)));
            QCOMPARE(messages(), expected);
        }

        // Alt+1 to Alt+3: the chord alone, the one held before released first; then nothing more.
        QTest::keyClick(window.get(), Qt::Key_2, Qt::AltModifier);
        recorder->clear();
        QTest::keyClick(window.get(), Qt::Key_1, Qt::AltModifier);
        std::vector<std::uint32_t> expected = noteOffs(asked[1].notes);
        for (const std::uint32_t m : noteOns(asked[0].notes))
            expected.push_back(m);
        QCOMPARE(messages(), expected);
        recorder->clear();
        QTRY_COMPARE_WITH_TIMEOUT(messages(), noteOffs(asked[0].notes), 10000);
        QTest::qWait(100);
        QCOMPARE(messages(), noteOffs(asked[0].notes));

        // At half tempo the first chord is held twice its 2000 ms: a late timer can only hold it
        // longer.
        recorder->clear();
        QElapsedTimer held;
        held.start();
        QTest::keyClick(window.get(), Qt::Key_L, Qt::AltModifier);
        QTRY_VERIFY(!messages().empty());
        QCOMPARE(messages(), noteOns(asked[0].notes));
        QTRY_VERIFY_WITH_TIMEOUT(messages().size() > asked[0].notes.size(), 20000);
        QVERIFY(held.elapsed() >= 2 * asked[0].duration);
        std::vector<std::uint32_t> second = noteOns(asked[0].notes);
        for (const std::uint32_t m : noteOffs(asked[0].notes))
            second.push_back(m);
        for (const std::uint32_t m : noteOns(asked[1].notes))
            second.push_back(m);
        QCOMPARE(messages(), second);
        QTest::keyClick(view, Qt::Key_Escape);
    }

    // Every question's chords fit the staff, at its smallest and at its usual size: none cut at
    // an edge, each chord (its accidentals too) clear of the others.
    void everyCadenceFitsTheStaff() {
        StaffPicture staff;
        for (const QSize size : {staff.minimumSize(), staff.sizeHint()}) {
            staff.resize(size);
            for (const int mode : {1, 2})
                for (int answer = 1; answer <= 10; ++answer)
                    for (int tonic = 40; tonic <= 54; ++tonic) {
                        const bool major = answer <= 5;
                        const int degree = major ? answer + 1 : answer - 3;
                        const KeyNames::Key home = KeyNames::homeKey(tonic, major);
                        staff.setCadence(Cadence::chords(mode, major, tonic, degree), home,
                                         *KeyNames::newKey(home, degree));
                        const QImage drawn =
                            staff.grab().toImage().convertToFormat(QImage::Format_RGB32);
                        const QString where = QStringLiteral("%1×%2, mode %3, answer %4, tonic %5")
                                                  .arg(size.width())
                                                  .arg(size.height())
                                                  .arg(mode)
                                                  .arg(answer)
                                                  .arg(tonic);
                        int previousRight = -1;
                        for (int chord = 0; chord < 3; ++chord) {
                            const QRgb colour = KeyboardPicture::chordColour(chord).rgb();
                            QRect ink;
                            for (int y = 0; y < drawn.height(); ++y) {
                                const auto* line =
                                    reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
                                for (int x = 0; x < drawn.width(); ++x)
                                    if (line[x] == colour)
                                        ink |= QRect(x, y, 1, 1);
                            }
                            QVERIFY2(!ink.isEmpty(), qPrintable(where));
                            QVERIFY2(ink.top() > 0 && ink.bottom() < drawn.height() - 1,
                                     qPrintable(where));
                            QVERIFY2(ink.left() > previousRight, qPrintable(where));
                            previousRight = ink.right();
                        }
                        QVERIFY2(previousRight < drawn.width() - 1, qPrintable(where));
                    }
        }
    }

    // A question is heard again as its drill asked it: the chord tables and lengths of the
    // installed drill its series names; those of the exercise as it always was in its mode
    // when the drill is not installed here (a teacher's file).
    void replaysAQuestionAsItsDrillAskedIt_data() {
        QTest::addColumn<QString>("drill");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("tables");
        QTest::addColumn<QList<int>>("lengths");
        QTest::newRow("slower tempo")
            << QStringLiteral("Tempo lent") << 1 << 1 << QList<int>{3000, 1500, 2250};
        QTest::newRow("inversions")
            << QStringLiteral("Avec renversements") << 2 << 2 << QList<int>{2000, 1000, 1500};
        QTest::newRow("not installed, in mode 2")
            << QStringLiteral("Exercice du professeur") << 2 << 2 << QList<int>{2000, 1000, 1500};
    }
    void replaysAQuestionAsItsDrillAskedIt() {
        QFETCH(QString, drill);
        QFETCH(int, mode);
        QFETCH(int, tables);
        QFETCH(QList<int>, lengths);
        {
            // The newest question, missed at first: la mineur → do majeur, the relative.
            HistoryRecorder kept(*history);
            const QDateTime start = QDateTime::currentDateTime().addSecs(-600);
            kept.seriesStarted(start);
            kept.questionAsked(start.addSecs(5), mode, 45, false, 6);
            kept.wrongAnswer(7);
            kept.questionSettled(true, 4);
            SeriesFigures figures{mode, 1, 1, 1, 0, 4, 10};
            figures.drill = drill;
            kept.seriesEnded(start.addSecs(10), figures);
        }
        const auto window = open();
        QVERIFY(window);
        auto* replay = window->findChild<CadenceReplay*>(QStringLiteral("cadenceReplay"));
        QVERIFY(replay);
        const auto chords = Cadence::chords(chordTablesOf(tables), false, 45, 3,
                                            ChordLengths{lengths[0], lengths[1], lengths[2]});

        recorder->clear();
        QTest::keyClick(window.get(), Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(replay->playing());
        // Each step sounds the next chord, for the length it returns, in simulated time.
        std::vector<std::uint32_t> heard;
        std::vector<int> durations;
        for (int wait = 0; wait >= 0;) {
            wait = replay->step();
            durations.push_back(wait);
        }
        heard = messages();
        std::vector<std::uint32_t> expected;
        for (std::size_t c = 0; c < chords.size(); ++c) {
            if (c > 0)
                for (const int note : chords[c - 1].notes)
                    expected.push_back(MidiMessage::noteOff(static_cast<std::uint8_t>(note)));
            for (const int note : chords[c].notes)
                expected.push_back(MidiMessage::noteOn(static_cast<std::uint8_t>(note)));
        }
        for (const int note : chords[2].notes)
            expected.push_back(MidiMessage::noteOff(static_cast<std::uint8_t>(note)));
        QCOMPARE(heard, expected);
        QCOMPARE(durations, (std::vector<int>{lengths[1], lengths[2], -1}));
        QCOMPARE(window->findChild<KeyboardPicture*>(QStringLiteral("keyboard"))
                     ->accessibleDescription(),
                 KeyboardPicture::description(chords, KeyNames::homeKey(45, false),
                                              *KeyNames::newKey(KeyNames::homeKey(45, false), 3)));
    }

    // A teacher's drill, not installed, kept in the history with its series: its questions are
    // heard again on its instrument, set before the first note, its tables and its lengths.
    // Installed, it would be heard as the whole exercise of its mode, on the piano.
    void replaysATeachersDrillOnItsInstrument() {
        Drill teachers;
        teachers.name = QStringLiteral("Exercice du professeur");
        teachers.tables = ChordTables::Inversions;
        teachers.lengths = ChordLengths{2500, 1250, 1875};
        teachers.program = 19;
        {
            // The newest question: la mineur → do majeur, the relative.
            HistoryRecorder kept(*history);
            const QDateTime start = QDateTime::currentDateTime().addSecs(-300);
            kept.seriesStarted(start, QUuid::createUuid(), teachers.name,
                               DrillFile::write(teachers));
            kept.questionAsked(start.addSecs(5), 2, 45, false, 6);
            kept.wrongAnswer(7); // missed at first, as the list shows by default
            kept.questionSettled(true, 4);
            SeriesFigures figures{2, 1, 1, 1, 0, 4, 10};
            figures.drill = teachers.name;
            kept.seriesEnded(start.addSecs(10), figures);
        }
        const auto window = open();
        QVERIFY(window);
        auto* replay = window->findChild<CadenceReplay*>(QStringLiteral("cadenceReplay"));
        QVERIFY(replay);
        const auto chords =
            Cadence::chords(ChordTables::Inversions, false, 45, 3, teachers.lengths);

        recorder->clear();
        QTest::keyClick(window.get(), Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(replay->playing());
        std::vector<int> durations;
        for (int wait = 0; wait >= 0;) {
            wait = replay->step();
            durations.push_back(wait);
        }
        std::vector<std::uint32_t> expected{MidiMessage::programChange(19)};
        for (std::size_t c = 0; c < chords.size(); ++c) {
            if (c > 0)
                for (const int note : chords[c - 1].notes)
                    expected.push_back(MidiMessage::noteOff(static_cast<std::uint8_t>(note)));
            for (const int note : chords[c].notes)
                expected.push_back(MidiMessage::noteOn(static_cast<std::uint8_t>(note)));
        }
        for (const int note : chords[2].notes)
            expected.push_back(MidiMessage::noteOff(static_cast<std::uint8_t>(note)));
        QCOMPARE(messages(), expected);
        QCOMPARE(durations, (std::vector<int>{1250, 1875, -1}));
    }

    // The messages of a cadence heard again, stepped through in simulated time, and the length
    // of each chord after the first.
    std::pair<std::vector<std::uint32_t>, std::vector<int>> replayed(QWidget* window) {
        auto* replay = window->findChild<CadenceReplay*>(QStringLiteral("cadenceReplay"));
        if (!replay)
            return {};
        recorder->clear();
        QTest::keyClick(window, Qt::Key_C, Qt::AltModifier);
        if (!QTest::qWaitFor([replay] { return replay->playing(); }))
            return {};
        std::vector<int> durations;
        for (int wait = 0; wait >= 0;) {
            wait = replay->step();
            durations.push_back(wait);
        }
        return {messages(), durations};
    }

    static std::vector<std::uint32_t> cadenceMessages(const std::array<Cadence::Chord, 3>& chords) {
        std::vector<std::uint32_t> out;
        for (std::size_t c = 0; c < chords.size(); ++c) {
            if (c > 0)
                for (const std::uint32_t m : noteOffs(chords[c - 1].notes))
                    out.push_back(m);
            for (const std::uint32_t m : noteOns(chords[c].notes))
                out.push_back(m);
        }
        for (const std::uint32_t m : noteOffs(chords[2].notes))
            out.push_back(m);
        return out;
    }

    // A teacher's drill file played by the exercise, the history then closed: in a later
    // session, where the file is not, its question is heard again on the file's instrument,
    // tables and lengths, and the list names the drill where the whole exercise's rows name
    // their chords.
    void replaysATeachersDrillFileInALaterSession() {
        const Drill teachers = DrillFile::read(
            R"({"version": 1, "nom": "Relatifs lents", "reponses": [{"ton": "mineur", "degre": 3}, {"ton": "mineur", "degre": 4}],
                "toniques": [45], "accords": "renversements", "durees": [2500, 1250, 1875],
                "instrument": 19})",
            QStringLiteral("relatifs.json"));
        int asked = 0;
        {
            SimulatedClock played(QDateTime::currentDateTime().addSecs(-120));
            MidiRecorder output;
            output.attach(played);
            TMidi midi(output, played, [](const QString&) {});
            RecordingWindow form;
            ResultsLog results(file->folder.filePath(QStringLiteral("Vantelis")));
            SeriesJournal journal(file->folder.filePath(QStringLiteral("journaux")));
            Exercise exercise(form, midi, played, results, journal, QStringLiteral(","));
            HistoryRecorder kept(*history);
            exercise.observe(kept);
            exercise.startWith(teachers);
            exercise.FormCreate();
            exercise
                .BitBtn1Click(); // from la mineur, the relative (button 6) or the subdominant (7)
            asked = exercise.state.reponse;
            exercise.jugement(asked == 6 ? 7 : 6);
            exercise.jugement(asked);
            exercise.Barmezro1Click();
            QVERIFY(history->waitForWrites());
        }
        history = std::make_unique<History>(file->path);

        const auto window = open();
        QVERIFY(window);
        auto* view = window->findChild<QTableView*>(QStringLiteral("reviewList"));
        QVERIFY(view);
        QCOMPARE(column(view, 1).first(), QStringLiteral("Relatifs lents"));
        QCOMPARE(column(view, 1).last(), QStringLiteral("fondamentaux"));
        const auto [heard, durations] = replayed(window.get());
        std::vector<std::uint32_t> expected{MidiMessage::programChange(19)};
        for (const std::uint32_t m : cadenceMessages(Cadence::chords(
                 ChordTables::Inversions, false, 45, asked == 6 ? 3 : 4, teachers.lengths)))
            expected.push_back(m);
        QCOMPARE(heard, expected);
        QCOMPARE(durations, (std::vector<int>{1250, 1875, -1}));
    }

    // A kept drill this version cannot read (a later format) is heard as the whole exercise of
    // its mode, on the piano, and the review says so once, however often its questions are
    // chosen.
    void replaysAnUnreadableKeptDrillAsItsModesAndSaysSo() {
        {
            HistoryRecorder kept(*history);
            const QDateTime start = QDateTime::currentDateTime().addSecs(-300);
            for (const int minute : {0, 1}) {
                kept.seriesStarted(start.addSecs(60 * minute), QUuid::createUuid(),
                                   QStringLiteral("Exercice futur"),
                                   R"({"version": 2, "nom": "Exercice futur", "mesures": 4})");
                kept.questionAsked(start.addSecs(60 * minute + 5), 2, 45, false, 6);
                kept.wrongAnswer(7);
                kept.questionSettled(true, 4);
                SeriesFigures figures{2, 1, 1, 1, 0, 4, 10};
                figures.drill = QStringLiteral("Exercice futur");
                kept.seriesEnded(start.addSecs(60 * minute + 10), figures);
            }
        }
        const auto window = open();
        QVERIFY(window);
        auto* view = window->findChild<QTableView*>(QStringLiteral("reviewList"));
        QVERIFY(view);
        view->selectRow(1);
        view->selectRow(0);
        const QString said = QStringLiteral(
            "Exercice « Exercice futur » : version 2 inconnue : ce programme lit la version 1 : "
            "ses questions sont rejouées comme l'exercice entier de leur mode.");
        const QString notice = window->findChild<QLabel*>(QStringLiteral("reviewNotice"))->text();
        QCOMPARE(notice.count(said), 1);
        const auto [heard, durations] = replayed(window.get());
        QCOMPARE(heard, cadenceMessages(Cadence::chords(ChordTables::Inversions, false, 45, 3,
                                                        ChordLengths{})));
        QCOMPARE(durations, (std::vector<int>{dominantLength, arrivalLength, -1}));
    }

    void screenReadersFindEveryPartByItsName() {
        const auto window = open();
        QVERIFY(window);
        struct Part {
            const char* name;
            const char* accessibleName;
        } parts[] = {
            {"reviewFilter", "Questions montrées"},
            {"reviewList", "Questions de la période"},
            {"keyboard", "Accords sur le clavier"},
            {"answerKeyboard", "Accords de ma réponse sur le clavier"},
            {"staff", "Accords sur la portée"},
        };
        for (const Part& p : parts) {
            auto* widget = window->findChild<QWidget*>(QString::fromLatin1(p.name));
            QVERIFY2(widget, p.name);
            QCOMPARE(widget->accessibleName(), QString::fromUtf8(p.accessibleName));
            QVERIFY2(widget->isVisible(), p.name);
        }
        for (const char* name : {"listenAsked", "listenSlowly", "listenAnswer", "stopReplay"}) {
            auto* button = window->findChild<QPushButton*>(QString::fromLatin1(name));
            QVERIFY2(button && !button->accessibleDescription().isEmpty(), name);
            QCOMPARE(button->toolTip(), button->accessibleDescription());
        }
        // The newest question first: do majeur → ré mineur.
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("reviewDetail"))->text(),
                 QStringLiteral("do majeur → ré mineur : degré II, le relatif de la "
                                "sous-dominante. Première réponse : III, soit mi mineur (le "
                                "relatif de la dominante)."));
    }
};

QTEST_MAIN(ReviewPaneTest)
#include "ReviewPaneTest.moc"
