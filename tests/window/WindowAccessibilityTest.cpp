// The window as a screen reader finds it through the toolkit's accessibility interfaces: every
// control's French name and description, the keys in the tooltips, the score read by its text,
// and the answer announced when a question settles.
#include "tests/window/WindowRig.h"
#include "window/Frames.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

namespace {

QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

QString nameOf(QObject* object) { return accessible(object)->text(QAccessible::Name); }
QString descriptionOf(QObject* object) {
    return accessible(object)->text(QAccessible::Description);
}

// The accessibility events of the window, as a screen reader would receive them: the kind of
// event, the object, the object's name at that moment and the text an insertion carries.
struct HeardEvent {
    QAccessible::Event type;
    QObject* object;
    QString name;
    QString inserted;
};
QList<HeardEvent> heard;

void hear(QAccessibleEvent* event) {
    QAccessibleInterface* iface = event->accessibleInterface();
    const QString inserted = event->type() == QAccessible::TextInserted
                                 ? static_cast<QAccessibleTextInsertEvent*>(event)->textInserted()
                                 : QString();
    heard << HeardEvent{event->type(), event->object(),
                        iface ? iface->text(QAccessible::Name) : QString(), inserted};
}

} // namespace

class WindowAccessibilityTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowRig> rig;

    void start() {
        rig = std::make_unique<WindowRig>();
        QVERIFY(rig->show());
    }

    TForm1& form() { return rig->form; }

    // What was announced of the answer label since the last question was asked.
    QStringList answerAnnouncements() const {
        QStringList said;
        for (const HeardEvent& e : heard)
            if (e.object == rig->form.Label9 && e.type == QAccessible::ObjectShow)
                said << e.name;
        return said;
    }
    // The texts inserted into the answer label, as the desktop's bridge forwards them.
    QStringList answerInsertions() const {
        QStringList inserted;
        for (const HeardEvent& e : heard)
            if (e.object == rig->form.Label9 && e.type == QAccessible::TextInserted)
                inserted << e.inserted;
        return inserted;
    }

private slots:
    // Events reach a screen reader only while one is active, which the toolkit's platform
    // learns from the desktop; this test stands in for that.
    void initTestCase() {
        QPlatformAccessibility* platform =
            QGuiApplicationPrivate::platformIntegration()->accessibility();
        QVERIFY(platform);
        platform->setActive(true);
        QVERIFY(QAccessible::isActive());
    }

    void init() {
        heard.clear();
        QAccessible::installUpdateHandler(hear);
    }
    void cleanup() {
        QAccessible::installUpdateHandler(nullptr);
        rig.reset();
    }

    // Every button is named by what it does, its key in the description and in the tooltip.
    void buttonsAreNamed_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key"); // empty: none
        const auto row = [](const char* button, const char* name, const char* key) {
            QTest::newRow(button) << QString::fromUtf8(name) << QString::fromUtf8(key);
        };
        row("Button1", "Degré II, tons majeurs", "1");
        row("Button2", "Degré III, tons majeurs", "2");
        row("Button3", "Degré IV, tons majeurs", "3");
        row("Button4", "Degré V, tons majeurs", "4");
        row("Button5", "Degré VI, tons majeurs", "5");
        row("Button6", "Degré III, tons mineurs", "6");
        row("Button7", "Degré IV, tons mineurs", "7");
        row("Button8", "Degré V, tons mineurs", "8");
        row("Button9", "Degré VI, tons mineurs", "9");
        row("Button10", "Degré VII, tons mineurs", "0");
        row("BitBtn1", "Nouvelle question", "N ou ?");
        row("BitBtn4", "Réécouter", "R");
        row("BitBtn3", "Abandonner", "A");
        row("BitBtn5", "Quitter", "");
        row("Button25", "Paramètres", "");
    }

    void buttonsAreNamed() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        start();
        auto* button = form().findChild<QPushButton*>(QTest::currentDataTag());
        QVERIFY(button);
        QAccessibleInterface* iface = accessible(button);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), name);
        const QString description = iface->text(QAccessible::Description);
        QVERIFY(!description.isEmpty());
        QVERIFY(description != name);
        if (key.isEmpty()) {
            QCOMPARE(button->toolTip(), name);
            QVERIFY2(!description.contains(u"touche"), qPrintable(description));
        } else {
            QCOMPARE(button->toolTip(), name + QStringLiteral(" (touche ") + key + u')');
            QVERIFY2(description.endsWith(QStringLiteral("touche ") + key),
                     qPrintable(description));
        }
    }

    // Nothing a screen reader can reach is left without a name and a description: the window,
    // every button, every panel and every label that shows a text; a label is read by its
    // text, as the score changes.
    void nothingIsNameless() {
        start();
        TForm1& f = form();
        QCOMPARE(nameOf(&f), QStringLiteral("Orbelune"));
        QVERIFY(!descriptionOf(&f).isEmpty());
        QList<QWidget*> controls;
        for (QPushButton* b : f.findChildren<QPushButton*>())
            controls << b;
        for (Panel* p : f.findChildren<Panel*>())
            controls << p;
        QCOMPARE(controls.size(), 18);
        for (QWidget* w : controls) {
            QVERIFY2(!nameOf(w).isEmpty(), qPrintable(w->objectName()));
            QVERIFY2(!descriptionOf(w).isEmpty(), qPrintable(w->objectName()));
        }
        QCOMPARE(nameOf(f.Panel3), QStringLiteral("Tons majeurs"));
        QCOMPARE(nameOf(f.Panel2), QStringLiteral("Tons mineurs"));

        const auto labelsReadTheirText = [&f] {
            const QList<QLabel*> labels = f.findChildren<QLabel*>();
            QCOMPARE(labels.size(), 13);
            for (QLabel* l : labels) {
                QCOMPARE(nameOf(l), l->text());
                QVERIFY2(!descriptionOf(l).isEmpty(), qPrintable(l->objectName()));
            }
        };
        labelsReadTheirText();
        f.BitBtn1->click();
        f.BitBtn3->click();
        QCOMPARE(nameOf(f.Label6), QStringLiteral("Abandons : 1"));
        QVERIFY(nameOf(f.Label9).startsWith(QStringLiteral("Ton M")));
        labelsReadTheirText();
    }

    // When a question settles, its answer is announced once; asking a question, which empties
    // the answer, announces nothing.
    void theAnswerIsAnnouncedWhenTheQuestionSettles_data() {
        QTest::addColumn<bool>("abandoned");
        QTest::newRow("right answer") << false;
        QTest::newRow("abandoned") << true;
    }

    void theAnswerIsAnnouncedWhenTheQuestionSettles() {
        QFETCH(bool, abandoned);
        start();
        TForm1& f = form();
        for (int question = 1; question <= 2; ++question) {
            heard.clear();
            f.BitBtn1->click();
            QVERIFY(answerAnnouncements().isEmpty());
            QVERIFY(answerInsertions().isEmpty());
            const int answer = rig->exercise.state.reponse;
            f.findChild<QPushButton*>(QStringLiteral("Button%1").arg(answer % 10 + 1))->click();
            QVERIFY(answerAnnouncements().isEmpty()); // a wrong answer settles nothing
            if (abandoned)
                f.BitBtn3->click();
            else
                f.findChild<QPushButton*>(QStringLiteral("Button%1").arg(answer))->click();
            QVERIFY(!f.Label9->text().isEmpty());
            QCOMPARE(answerAnnouncements(), QStringList{f.Label9->text()});
            // A notification with text, which the bridge forwards as inserted text.
            QCOMPARE(answerInsertions(), QStringList{f.Label9->text()});
            QAccessibleInterface* notification = accessible(f.Label9);
            QCOMPARE(notification->role(), QAccessible::Notification);
            QVERIFY(notification->textInterface());
            QCOMPARE(notification->textInterface()->text(0, -1), f.Label9->text());
            QCOMPARE(notification->textInterface()->characterCount(), f.Label9->text().size());
            QVERIFY(!f.Label9->hasFocus());
        }
    }

    // After the buttons, Tab reaches the score's figures, each read with its heading.
    void tabReachesTheScoreAfterTheButtons() {
        start();
        TForm1& f = form();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.Button25->setFocus(Qt::TabFocusReason);
        const QList<QLabel*> score = {f.Label3, f.Label4, f.Label5, f.Label6, f.Label7, f.Label8};
        for (QLabel* label : score) {
            QTest::keyClick(&f, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), label);
            QCOMPARE(nameOf(label), label->text());
            QVERIFY2(accessible(label)->state().focusable, qPrintable(label->objectName()));
        }
        QCOMPARE(nameOf(f.Label4), QStringLiteral("Justes : 0"));
        QTest::keyClick(&f, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.BitBtn1);
    }
};

QTEST_MAIN(WindowAccessibilityTest)
#include "WindowAccessibilityTest.moc"
