// The window driven with the mouse: the question cycle, the settings menu, clicks that wait
// while sound plays, the error box, and closing the window.
#include "host/Error.h"
#include "records/journal/SeriesRecovery.h"
#include "tests/window/WindowRig.h"
#include "window/Frames.h"
#include "window/MessageBoxes.h"
#include "window/Pictures.h"

#include <QDir>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace {

QPushButton* degreeButton(TForm1& form, int answer) {
    return form.findChild<QPushButton*>(QStringLiteral("Button%1").arg(answer));
}

// The centre of a menu item, in the menu's coordinates.
QPoint itemCentre(QMenu* menu, QAction* item) { return menu->actionGeometry(item).center(); }

// The program's icon, which the task bar shows for each of its windows.
bool isProgramIcon(const QIcon& icon) {
    return !icon.isNull() &&
           icon.pixmap(32, 32).toImage() == Pictures::programIcon().pixmap(32, 32).toImage();
}

} // namespace

class WindowBehaviourTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowRig> rig;

    void start(const QString& logFolder = {}, const QString& journalFolder = {}) {
        rig = std::make_unique<WindowRig>(logFolder, journalFolder);
        QVERIFY(rig->show());
    }

    ExerciseState& state() { return rig->exercise.state; }

    // A log folder that cannot be made: its parent is a file.
    QTemporaryDir elsewhere;
    QString unusableFolder() {
        const QString file = elsewhere.path() + QStringLiteral("/file");
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        return file + QStringLiteral("/Vantelis");
    }

private slots:
    void cleanup() {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        rig.reset();
    }

    // What start-up leaves until the student sees the window (the SoundFont's loading, the
    // question order) runs from the event loop once the window is painted, and once only.
    void whatWaitsForTheWindowRunsOnceAfterItsFirstPaint() {
        rig = std::make_unique<WindowRig>();
        int runs = 0;
        rig->form.afterFirstPaint([&runs] { ++runs; });
        rig->form.show();
        QCOMPARE(runs, 0);
        QVERIFY(QTest::qWaitForWindowExposed(&rig->form));
        QTRY_COMPARE(runs, 1);
        rig->form.repaint();
        QTest::qWait(100);
        QCOMPARE(runs, 1);
    }

    void aWholeQuestionByMouse() {
        start();
        TForm1& f = rig->form;
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        const int answer = state().reponse;
        QVERIFY(state().encours);
        QVERIFY(rig->noteOnCount() > 0); // the cadence played
        QCOMPARE(f.Label3->text(), QStringLiteral("Questions: 1"));
        QVERIFY(!f.BitBtn1->isVisible());
        QVERIFY(f.BitBtn3->isVisible());
        QVERIFY(f.BitBtn4->isVisible());

        QTest::mouseClick(degreeButton(f, answer % 10 + 1), Qt::LeftButton);
        QCOMPARE(f.Label5->text(), QStringLiteral("Fausses : 1"));
        QCOMPARE(f.Label8->text(), QStringLiteral("Moyenne  : 0"));
        QVERIFY(state().encours);

        QTest::mouseClick(degreeButton(f, answer), Qt::LeftButton);
        QCOMPARE(f.Label4->text(), QStringLiteral("Justes : 1"));
        QCOMPARE(f.Label8->text(), QStringLiteral("Moyenne  : 10"));
        QVERIFY(f.Label9->text().startsWith(answer <= 5 ? QStringLiteral("Ton MAJEUR")
                                                        : QStringLiteral("Ton MINEUR")));
        QVERIFY(f.BitBtn1->isVisible());
        QVERIFY(!f.BitBtn3->isVisible());
        QVERIFY(f.BitBtn4->isVisible()); // the last cadence can still be heard again

        // Replay after the question is settled plays it again and changes nothing else.
        rig->recorder.clear();
        QTest::mouseClick(f.BitBtn4, Qt::LeftButton);
        QVERIFY(rig->noteOnCount() > 0);
        QCOMPARE(state().questions, 1);

        // A degree click with no question open plays nothing.
        rig->recorder.clear();
        QTest::mouseClick(f.Button3, Qt::LeftButton);
        QCOMPARE(rig->noteOnCount(), 0);
        QCOMPARE(state().fausses, 1);

        // Labels keep to their texts' size as the texts change.
        for (QLabel* l : {f.Label3, f.Label4, f.Label5, f.Label7, f.Label8, f.Label9})
            QCOMPARE(l->size(), l->sizeHint());
        QCOMPARE(f.Label11->size(), QSize(332, 15));

        // Abandoning the next one shows the answer and brings the question mark back.
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        QTest::mouseClick(f.BitBtn3, Qt::LeftButton);
        QCOMPARE(f.Label6->text(), QStringLiteral("Abandons : 1"));
        QVERIFY(f.BitBtn1->isVisible());
        QVERIFY(!f.BitBtn3->isVisible());
        QVERIFY(!f.Label9->text().isEmpty());
    }

    // Each degree button passes its own number, not the degree on its caption.
    void degreeButtonsPassTheirNumber_data() {
        QTest::addColumn<int>("answer");
        for (int n = 1; n <= 10; ++n)
            QTest::addRow("Button%d", n) << n;
    }

    void degreeButtonsPassTheirNumber() {
        QFETCH(int, answer);
        start();
        TForm1& f = rig->form;
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        state().reponse = answer;
        // The button of the other row with the same caption is a wrong answer.
        const int sameCaption = answer >= 2 && answer <= 5   ? answer + 4
                                : answer >= 6 && answer <= 9 ? answer - 4
                                                             : 0;
        if (sameCaption) {
            QTest::mouseClick(degreeButton(f, sameCaption), Qt::LeftButton);
            QCOMPARE(state().fausses, 1);
        }
        QTest::mouseClick(degreeButton(f, answer), Qt::LeftButton);
        QCOMPARE(state().justes, 1);
        QVERIFY(!state().encours);
    }

    // Clicks made while a cadence sounds wait in the queue and run once the handler is done.
    void clicksDuringSoundWait() {
        start();
        TForm1& f = rig->form;
        bool posted = false;
        rig->clock.onSleep([&](int) {
            if (posted)
                return;
            posted = true;
            postClick(degreeButton(f, state().reponse));
        });
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        // The handler has returned, the reflection clock has started, the answer still waits.
        QCOMPARE(state().justes, 0);
        QVERIFY(state().encours);
        QCoreApplication::processEvents();
        QCOMPARE(state().justes, 1);
    }

    // After a right answer the window handles its pending messages once: a click on the
    // question mark made during the figure runs there, nested, while the answer's handler is
    // still on the stack.
    void clickDuringRightAnswerFigureRunsNested() {
        start();
        TForm1& f = rig->form;
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        bool posted = false;
        rig->clock.onSleep([&](int) {
            if (posted)
                return;
            posted = true;
            postClick(f.BitBtn1); // hidden now; shown again before the messages are handled
        });
        QTest::mouseClick(degreeButton(f, state().reponse), Qt::LeftButton);
        QCOMPARE(state().justes, 1);
        QCOMPARE(state().questions, 2);
        QVERIFY(state().encours);
    }

    // Abandoning lets the window paint the answer and the score before the figure plays.
    void abandonPaintsBeforeItsFigure() {
        start();
        TForm1& f = rig->form;
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        QCoreApplication::processEvents();
        QString painted;
        struct PaintWatch : QObject {
            QString* painted;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Paint)
                    *painted = static_cast<QLabel*>(o)->text();
                return false;
            }
        } watch;
        watch.painted = &painted;
        f.Label9->installEventFilter(&watch);
        QString paintedWhenFigureStarts = QStringLiteral("not played");
        rig->clock.onSleep([&](int) {
            if (paintedWhenFigureStarts == u"not played")
                paintedWhenFigureStarts = painted;
        });
        QTest::mouseClick(f.BitBtn3, Qt::LeftButton);
        QVERIFY(!f.Label9->text().isEmpty());
        QCOMPARE(paintedWhenFigureStarts, f.Label9->text());
    }

    void settingsMenuOpensAboveAndLeftOfTheButton() {
        start();
        TForm1& f = rig->form;
        for (const QPoint place : {f.pos(), QPoint(5, 7)}) {
            f.move(place);
            QTest::mouseClick(f.Button25, Qt::LeftButton);
            QVERIFY(QTest::qWaitForWindowExposed(f.PopupMenu1));
            QCOMPARE(f.PopupMenu1->pos(), place + QPoint(468, 268));
            f.PopupMenu1->close();
        }

        struct Item {
            QAction* action;
            QString caption;
            bool enabled;
        };
        const Item items[] = {{f.fondamentaux, "Accords fondamentaux", true},
                              {f.avecrenversements, "Avec renversements", false},
                              {f.bid, QString(30, u'-'), true},
                              {f.Barmezro1, "Barème à zéro", true},
                              {f.Choixdutimbre1, "Choix du timbre", false}};
        const QList<QAction*> actions = f.PopupMenu1->actions();
        QCOMPARE(actions.size(), 5);
        for (int k = 0; k < 5; ++k) {
            QAction* a = actions[k];
            QCOMPARE(a, items[k].action);
            QCOMPARE(a->text(), items[k].caption);
            QCOMPARE(a->isEnabled(), items[k].enabled);
            QVERIFY(!a->isSeparator());
            QVERIFY(!a->isCheckable());
            QVERIFY(!a->menu());
            QVERIFY(a->shortcut().isEmpty());
        }
    }

    void noMenuOnRightClick() {
        start();
        TForm1& f = rig->form;
        for (QWidget* w : {static_cast<QWidget*>(&f), static_cast<QWidget*>(f.Button25),
                           static_cast<QWidget*>(f.Panel3), static_cast<QWidget*>(f.Label10)}) {
            QTest::mouseClick(w, Qt::RightButton);
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    w->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(w, &event);
            QCoreApplication::processEvents();
            QVERIFY2(!QApplication::activePopupWidget(), qPrintable(w->objectName()));
        }
    }

    // Choosing from the menu with the mouse: the score reset saves the series and starts a new
    // one; the hyphen line and the greyed items do nothing.
    void choosingFromTheMenu() {
        start();
        TForm1& f = rig->form;
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        const auto choose = [&](QAction* item) {
            QTest::mouseClick(f.Button25, Qt::LeftButton);
            QVERIFY(QTest::qWaitForWindowExposed(f.PopupMenu1));
            QTest::mouseClick(f.PopupMenu1, Qt::LeftButton, {}, itemCentre(f.PopupMenu1, item));
            QCoreApplication::processEvents();
        };
        for (QAction* nothing : {f.bid, f.avecrenversements, f.Choixdutimbre1}) {
            choose(nothing);
            f.PopupMenu1->close();
            QCOMPARE(state().questions, 1);
            QCOMPARE(state().drill.tables, ChordTables::RootPosition);
            QVERIFY(rig->logLines().isEmpty());
        }
        choose(f.Barmezro1);
        QVERIFY(!f.PopupMenu1->isVisible());
        QCOMPARE(state().questions, 0);
        QCOMPARE(f.Label3->text(), QStringLiteral("Questions: 0"));
        const QStringList lines = rig->logLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].contains(u" Orbelune , Accords fondamentaux, Questions: 1, Justes: 0"));

        // The mode item ends the series too, even in the mode already in force.
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        choose(f.fondamentaux);
        QCOMPARE(state().questions, 0);
        QCOMPARE(f.Label1->text(), QStringLiteral("Accords fondamentaux"));
        QCOMPARE(rig->logLines().size(), 3);
    }

    void closeButtonSavesAndCloses() {
        start();
        TForm1& f = rig->form;
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        QTest::mouseClick(f.BitBtn5, Qt::LeftButton);
        QVERIFY(!f.isVisible());
        const QStringList lines = rig->logLines();
        QCOMPARE(lines.size(), 2); // saved once, not again by the closing itself
        QVERIFY(lines[1].endsWith(u", Pas de notation"));
    }

    // A failed save by the close button: the error box shows the message and a period, the
    // window stays open with the series as it was, and the program goes on.
    void failedSaveShowsTheErrorBox() {
        const QString folder = unusableFolder();
        QVERIFY(!folder.isEmpty());
        start(folder);
        TForm1& f = rig->form;
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);

        BoxAnswerer box;
        QTest::mouseClick(f.BitBtn5, Qt::LeftButton);
        QVERIFY(box.shown);
        QCOMPARE(box.title, QStringLiteral("Orbelune"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY(isProgramIcon(box.windowIcon));
        QVERIFY(box.okOnly);
        QVERIFY(box.text.startsWith(QStringLiteral("Ne peut créer le fichier ")));
        QVERIFY(box.text.endsWith(u'.'));
        QVERIFY(f.isVisible());
        QCOMPARE(state().questions, 1);

        // The program goes on.
        QTest::mouseClick(f.BitBtn3, Qt::LeftButton);
        QCOMPARE(state().abandons, 1);
    }

    // A close by the window manager (Alt+F4, the task bar) saves the series as BitBtn5 does.
    void windowManagerCloseSavesTheSeries() {
        start();
        TForm1& f = rig->form;
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        QTest::mouseClick(f.BitBtn3, Qt::LeftButton);
        QVERIFY(static_cast<QWidget&>(f).close());
        QVERIFY(!f.isVisible());
        const QStringList lines = rig->logLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].contains(u"Questions: 1, Justes: 0, Fausses: 0, Abandons: 1"));
    }

    // The student can always leave: a close by the window manager whose save fails shows the
    // error once and the window closes; the series waits in its journal, and the next start
    // that can write the log adds its line there.
    void windowManagerCloseWithAFailedSaveClosesAndTheSeriesWaits() {
        const QString folder = unusableFolder();
        QVERIFY(!folder.isEmpty());
        const QString journals = elsewhere.path() + QStringLiteral("/journaux");
        start(folder, journals);
        TForm1& f = rig->form;
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        QTest::mouseClick(f.BitBtn3, Qt::LeftButton);

        {
            BoxAnswerer boxes(BoxAnswerer::Every);
            QVERIFY(static_cast<QWidget&>(f).close());
            QCOMPARE(boxes.count, 1);
            QVERIFY(boxes.text.startsWith(QStringLiteral("Ne peut créer le fichier ")));
        }
        QVERIFY(!f.isVisible());
        rig.reset(); // the program ends

        // The next start, the results folder still blocked, then free.
        ResultsLog blocked(folder);
        QVERIFY_THROWS_EXCEPTION(Error,
                                 SeriesRecovery::recover(journals, blocked, QStringLiteral(".")));
        const QString free = elsewhere.path() + QStringLiteral("/Vantelis");
        ResultsLog log(free);
        SeriesRecovery::recover(journals, log, QStringLiteral("."));
        QFile file(log.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 3); // the header, the series, nothing after
        QVERIFY(lines[1].contains(" Orbelune , Accords fondamentaux, Questions: 1, Justes: 0, "
                                  "Fausses: 0, Abandons: 1"));
        QCOMPARE(QDir(journals).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void windowManagerCloseWithoutQuestionWritesNothing() {
        start();
        QVERIFY(static_cast<QWidget&>(rig->form).close());
        QVERIFY(!QFile::exists(rig->log.path()));
    }

    // The message box, from the window or before it (the no-instrument box at start-up, with
    // no window to take an icon from).
    void messageBoxHasOneOkButton_data() {
        QTest::addColumn<bool>("fromTheWindow");
        QTest::newRow("from the window") << true;
        QTest::newRow("before the window") << false;
    }

    void messageBoxHasOneOkButton() {
        QFETCH(bool, fromTheWindow);
        start();
        BoxAnswerer box;
        const QString text = QStringLiteral("Aucun instrument MIDI n'a été trouvé");
        if (fromTheWindow)
            rig->controls.showMessage(text);
        else
            MessageBoxes::message(nullptr, text);
        QVERIFY(box.shown);
        QVERIFY(box.okOnly);
        QCOMPARE(box.text, text);
        QCOMPARE(box.title, QStringLiteral("Orbelune"));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QVERIFY(isProgramIcon(box.windowIcon));
    }
};

QTEST_MAIN(WindowBehaviourTest)
#include "WindowBehaviourTest.moc"
