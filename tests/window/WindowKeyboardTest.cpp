// The window driven with the keyboard: the keys that press buttons, Enter on the focused button,
// keys that wait while sound plays, and the frame that shows the keyboard focus.
#include "exercise/Cadence.h"
#include "exercise/DrillPresets.h"
#include "tests/window/WindowRig.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// The key that answers n: 1 to 9, and 0 for 10.
int answerKey(int answer) { return answer == 10 ? Qt::Key_0 : Qt::Key_0 + answer; }

// The designer names of the buttons clicked while it lives, in order.
class ClickLog {
public:
    explicit ClickLog(TForm1& form) {
        for (QPushButton* button : form.findChildren<QPushButton*>())
            connections_ << QObject::connect(button, &QPushButton::clicked,
                                             [this, button] { clicked << button->objectName(); });
    }
    ~ClickLog() {
        for (const QMetaObject::Connection& c : connections_)
            QObject::disconnect(c);
    }

    QStringList clicked;

private:
    QList<QMetaObject::Connection> connections_;
};

// The pixels of a band `width` pixels wide just inside the rectangle's edge.
QList<QPoint> ring(QRect r, int width) {
    QList<QPoint> points;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (x - r.left() < width || r.right() - x < width || y - r.top() < width ||
                r.bottom() - y < width)
                points << QPoint(x, y);
    return points;
}

bool ringIs(const QImage& image, QRect r, int width, QColor colour) {
    for (const QPoint p : ring(r, width))
        if (image.pixelColor(p) != colour)
            return false;
    return true;
}

} // namespace

class WindowKeyboardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowRig> rig;

    void start(const Drill& drill = {}) {
        rig = std::make_unique<WindowRig>(QString(), QString(), drill);
        QVERIFY(rig->show());
        rig->form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig->form));
    }

    ExerciseState& state() { return rig->exercise.state; }
    TForm1& form() { return rig->form; }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, quint32 scanCode = 0) {
        pressKey(&rig->form, key, modifiers, scanCode);
    }

private slots:
    void cleanup() { rig.reset(); }

    // Each key presses its button, whichever control has the focus, and nothing else.
    void keysPressTheirButton_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<bool>("questionOpen"); // so that the button is shown
        QTest::addColumn<QString>("pressed");   // empty: none

        const auto row = [](const char* name, int key, Qt::KeyboardModifiers modifiers,
                            quint32 scanCode, bool questionOpen, const char* pressed) {
            QTest::newRow(name) << key << modifiers << scanCode << questionOpen
                                << QString::fromLatin1(pressed);
        };
        const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier,
                                    keypad = Qt::KeypadModifier;
        // clang-format off
        row("1", Qt::Key_1, none, 10, true, "Button1");
        row("2", Qt::Key_2, none, 11, true, "Button2");
        row("3", Qt::Key_3, none, 12, true, "Button3");
        row("4", Qt::Key_4, none, 13, true, "Button4");
        row("5", Qt::Key_5, none, 14, true, "Button5");
        row("6", Qt::Key_6, none, 15, true, "Button6");
        row("7", Qt::Key_7, none, 16, true, "Button7");
        row("8", Qt::Key_8, none, 17, true, "Button8");
        row("9", Qt::Key_9, none, 18, true, "Button9");
        row("0", Qt::Key_0, none, 19, true, "Button10");
        row("keypad 1", Qt::Key_1, keypad, 87, true, "Button1");
        row("keypad 5", Qt::Key_5, keypad, 84, true, "Button5");
        row("keypad 6", Qt::Key_6, keypad, 85, true, "Button6");
        row("keypad 0", Qt::Key_0, keypad, 90, true, "Button10");
        row("without a place", Qt::Key_7, none, 0, true, "Button7");
        // A French keyboard: the main row writes & é " ' ( - è _ ç à, its digits with Shift.
        row("AZERTY &", Qt::Key_Ampersand, none, 10, true, "Button1");
        row("AZERTY é", Qt::Key_Eacute, none, 11, true, "Button2");
        row("AZERTY (", Qt::Key_ParenLeft, none, 14, true, "Button5");
        row("AZERTY -", Qt::Key_Minus, none, 15, true, "Button6");
        row("AZERTY à", Qt::Key_Agrave, none, 19, true, "Button10");
        row("AZERTY Shift+1", Qt::Key_1, shift, 10, true, "Button1");
        row("AZERTY Shift+0", Qt::Key_0, shift, 19, true, "Button10");
        row("N", Qt::Key_N, none, 57, false, "BitBtn1");
        row("Shift+N", Qt::Key_N, shift, 57, false, "BitBtn1");
        row("?", Qt::Key_Question, shift, 61, false, "BitBtn1");
        row("AZERTY ?", Qt::Key_Question, shift, 58, false, "BitBtn1");
        row("R", Qt::Key_R, none, 27, true, "BitBtn4");
        row("A", Qt::Key_A, none, 38, true, "BitBtn3");
        // Other keys, and the same keys with a command modifier, press nothing.
        row("Ctrl+1", Qt::Key_1, Qt::ControlModifier, 10, true, "");
        row("Alt+2", Qt::Key_2, Qt::AltModifier, 11, true, "");
        row("Ctrl+AZERTY &", Qt::Key_Ampersand, Qt::ControlModifier, 10, true, "");
        row("Ctrl+N", Qt::Key_N, Qt::ControlModifier, 57, false, "");
        row("Meta+A", Qt::Key_A, Qt::MetaModifier, 38, true, "");
        row("B", Qt::Key_B, none, 56, false, "");
        row("C, a label's key", Qt::Key_C, none, 54, false, "");
        row("keypad Home", Qt::Key_Home, keypad, 79, true, "");
        row("F1", Qt::Key_F1, none, 67, true, "");
        // clang-format on
    }

    void keysPressTheirButton() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(quint32, scanCode);
        QFETCH(bool, questionOpen);
        QFETCH(QString, pressed);
        start();
        if (questionOpen)
            form().BitBtn1->click();
        // The focus anywhere but on the button.
        form().Button25->setFocus();
        ClickLog log(form());
        this->key(key, modifiers, scanCode);
        QCOMPARE(log.clicked, pressed.isEmpty() ? QStringList() : QStringList{pressed});
    }

    // A whole question with the keys only, from the new question to the abandon of the next.
    void aWholeQuestionByKeys() {
        start();
        TForm1& f = form();
        key(Qt::Key_N);
        QVERIFY(state().encours);
        QCOMPARE(f.Label3->text(), QStringLiteral("Questions: 1"));
        QVERIFY(!f.BitBtn1->isVisible());
        const int answer = state().reponse;

        key(answerKey(answer % 10 + 1));
        QCOMPARE(f.Label5->text(), QStringLiteral("Fausses : 1"));

        rig->recorder.clear();
        key(Qt::Key_R);
        QVERIFY(rig->noteOnCount() > 0); // heard again

        key(answerKey(answer), Qt::KeypadModifier);
        QCOMPARE(f.Label4->text(), QStringLiteral("Justes : 1"));
        QVERIFY(!state().encours);
        QVERIFY(f.Label9->text().startsWith(QStringLiteral("Ton M")));

        key(Qt::Key_Question, Qt::ShiftModifier);
        QCOMPARE(state().questions, 2);
        key(Qt::Key_A);
        QCOMPARE(f.Label6->text(), QStringLiteral("Abandons : 1"));
        QVERIFY(f.BitBtn1->isVisible());
    }

    // A key does nothing while its button is hidden, as a click cannot reach it.
    void hiddenButtonsIgnoreTheirKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("questionOpen");
        QTest::newRow("R before any question") << int(Qt::Key_R) << false;
        QTest::newRow("A with no question open") << int(Qt::Key_A) << false;
        QTest::newRow("N during a question") << int(Qt::Key_N) << true;
        QTest::newRow("? during a question") << int(Qt::Key_Question) << true;
    }

    void hiddenButtonsIgnoreTheirKeys() {
        QFETCH(int, key);
        QFETCH(bool, questionOpen);
        start();
        if (questionOpen)
            form().BitBtn1->click();
        const ExerciseState before = state();
        rig->recorder.clear();
        ClickLog log(form());
        this->key(key);
        QVERIFY(log.clicked.isEmpty());
        QCOMPARE(rig->noteOnCount(), 0);
        QCOMPARE(state().questions, before.questions);
        QCOMPARE(state().abandons, before.abandons);
        QCOMPARE(state().encours, before.encours);
    }

    // A drill of fewer answers disables the buttons of the others: neither their click nor their
    // key answers, the mode label names the drill, and the answers it asks work as always.
    void aRestrictedDrillDisablesTheButtonsItDoesNotAsk() {
        start(DrillPresets::chosen(QStringLiteral("directs")));
        QCOMPARE(form().Label1->text(), QStringLiteral("Tons voisins directs"));
        for (int answer = 1; answer <= 10; ++answer)
            QCOMPARE(form().widget(answerButton(answer))->isEnabled(), answer >= 3 && answer <= 8);
        // A disabled button looks it: "III" of the minor keys is drawn otherwise than the major.
        const QImage disabled = form().Button2->grab().toImage();
        const QImage enabled = form().Button6->grab().toImage();
        QVERIFY(disabled != enabled);
        form().BitBtn1->click();
        rig->recorder.clear();
        ClickLog log(form());
        for (const int answer : {1, 2, 9, 10}) {
            key(answerKey(answer));
            QTest::mouseClick(form().widget(answerButton(answer)), Qt::LeftButton);
        }
        QVERIFY(log.clicked.isEmpty());
        QCOMPARE(rig->noteOnCount(), 0);
        QCOMPARE(state().fausses, 0);
        QVERIFY(state().encours);
        key(answerKey(state().reponse));
        QCOMPARE(state().justes, 1);
        // Back to the exercise as it always was, every button enabled.
        form().fondamentaux->trigger();
        QCOMPARE(form().Label1->text(), QStringLiteral("Accords fondamentaux"));
        for (int answer = 1; answer <= 10; ++answer)
            QVERIFY(form().widget(answerButton(answer))->isEnabled());
    }

    // C plays the two cadences the answer label names after a wrong first answer, in a drill
    // that teaches by contrast; elsewhere it does nothing and no description names it.
    void theContrastKeyWorksOnlyInADrillThatAsksForContrast_data() {
        QTest::addColumn<bool>("contrast");
        QTest::newRow("contrast") << true;
        QTest::newRow("the exercise as it always was") << false;
    }

    void theContrastKeyWorksOnlyInADrillThatAsksForContrast() {
        QFETCH(bool, contrast);
        Drill drill;
        drill.tonics = {52};
        drill.contrast = contrast;
        start(drill);
        const QString described = form().Label9->accessibleDescription();
        QCOMPARE(described.contains(QStringLiteral("touche C")), contrast);
        state().ordre[1] = 6; // mi mineur → sol majeur
        key(Qt::Key_N);
        key(answerKey(7));
        // While the question is open, C plays nothing.
        rig->recorder.clear();
        key(Qt::Key_C);
        QCOMPARE(rig->noteOnCount(), 0);
        key(answerKey(6));
        rig->recorder.clear();
        key(Qt::Key_C);
        // The cadence to la mineur, then to sol majeur, from mi mineur, on the MIDI output.
        std::vector<int> expected;
        for (const int degre : {4, 3})
            for (const Cadence::Chord& chord :
                 Cadence::chords(ChordTables::RootPosition, false, 52, degre))
                expected.insert(expected.end(), chord.notes.begin(), chord.notes.end());
        std::vector<int> played;
        for (const auto& e : rig->recorder.events())
            if (e.kind == MidiRecorder::Event::Message && (e.value & 0xF0) == 0x90)
                played.push_back(static_cast<int>((e.value >> 8) & 0x7F));
        QCOMPARE(played, contrast ? expected : std::vector<int>());
        QCOMPARE(form().Label9->text().contains(u'\n'), contrast);
        // Back to the exercise as it always was: C does nothing, and the description is as
        // it always was.
        form().fondamentaux->trigger();
        QVERIFY(!form().Label9->accessibleDescription().contains(QStringLiteral("touche")));
        key(Qt::Key_N);
        key(answerKey(state().reponse % 10 + 1));
        key(answerKey(state().reponse));
        rig->recorder.clear();
        key(Qt::Key_C);
        QCOMPARE(rig->noteOnCount(), 0);
    }

    // A key held down presses its button once.
    void aHeldKeyPressesOnce() {
        start();
        form().BitBtn1->click();
        const int wrong = state().reponse % 10 + 1;
        ClickLog log(form());
        QWindow* handle = form().windowHandle();
        for (const bool repeat : {false, true, true}) {
            QKeyEvent press(QEvent::KeyPress, answerKey(wrong), Qt::NoModifier, QString(), repeat);
            QCoreApplication::sendEvent(handle, &press);
        }
        QCOMPARE(log.clicked.size(), 1);
        QCOMPARE(state().fausses, 1);
    }

    // Keys pressed while a cadence sounds wait in the queue and run once the handler is done,
    // as clicks do.
    void keysDuringSoundWait() {
        start();
        bool posted = false;
        rig->clock.onSleep([&](int) {
            if (posted)
                return;
            posted = true;
            pressKey(&form(), answerKey(state().reponse), Qt::NoModifier, 0, Delivery::Queued);
        });
        key(Qt::Key_N);
        QCOMPARE(state().justes, 0);
        QVERIFY(state().encours);
        QCoreApplication::processEvents();
        QCOMPARE(state().justes, 1);
    }

    // After a right answer the window handles its pending messages once: N pressed during the
    // figure runs there, nested, as a click on the question mark would.
    void keyDuringRightAnswerFigureRunsNested() {
        start();
        key(Qt::Key_N);
        bool posted = false;
        rig->clock.onSleep([&](int) {
            if (posted)
                return;
            posted = true;
            pressKey(&form(), Qt::Key_N, Qt::NoModifier, 0, Delivery::Queued);
        });
        key(answerKey(state().reponse));
        QCOMPARE(state().justes, 1);
        QCOMPARE(state().questions, 2);
        QVERIFY(state().encours);
    }

    // Enter and Return press the focused button, as Space does; with Ctrl they do not.
    void enterPressesTheFocusedButton_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("presses");
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true;
        QTest::newRow("Ctrl+Return")
            << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    }

    void enterPressesTheFocusedButton() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, presses);
        start();
        TForm1& f = form();
        QCOMPARE(QApplication::focusWidget(), f.BitBtn1);
        this->key(key, modifiers);
        QCOMPARE(state().questions, presses ? 1 : 0);
        if (!presses)
            return;
        // And on a degree button: the wrong answer of the lower row's first button, or the
        // right one.
        f.Button6->setFocus();
        this->key(key, modifiers);
        QCOMPARE(state().justes + state().fausses, 1);
        QCOMPARE(state().justes, state().reponse == 6 ? 1 : 0);
    }

    // At rest the window shows the focus as it always has; once the keyboard moves it, the
    // focused button has a frame 2 pixels wide in the highlight colour, and nothing else of the
    // window changes but the two buttons that lost and took the focus.
    void theKeyboardFocusShowsAFrame() {
        start();
        TForm1& f = form();
        const QColor highlight = f.Button1->palette().color(QPalette::Highlight);
        const QImage atRest = f.grab().toImage();
        QVERIFY(!ringIs(atRest, f.BitBtn1->geometry(), 2, highlight));
        QVERIFY(!ringIs(atRest, f.Button1->geometry(), 1, highlight));

        // The mouse gives the focus without a frame.
        QTest::mouseClick(f.Button3, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), f.Button3);
        QVERIFY(!ringIs(f.grab().toImage(), f.Button3->geometry(), 1, highlight));
        f.BitBtn1->setFocus();

        QTest::keyClick(&f, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.Button1);
        const QImage tabbed = f.grab().toImage();
        QVERIFY(ringIs(tabbed, f.Button1->geometry(), 2, highlight));
        QVERIFY(!ringIs(tabbed, f.BitBtn1->geometry(), 1, highlight));
        QCOMPARE(tabbed.size(), atRest.size());
        for (int y = 0; y < atRest.height(); ++y)
            for (int x = 0; x < atRest.width(); ++x) {
                const QPoint p(x, y);
                if (f.Button1->geometry().contains(p) || f.BitBtn1->geometry().contains(p))
                    continue;
                QVERIFY2(atRest.pixel(p) == tabbed.pixel(p),
                         qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
            }

        // On a picture button too, the frame goes round the picture.
        QTest::keyClick(&f, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), f.BitBtn1);
        QVERIFY(ringIs(f.grab().toImage(), f.BitBtn1->geometry(), 2, highlight));
    }
};

QTEST_MAIN(WindowKeyboardTest)
#include "WindowKeyboardTest.moc"
