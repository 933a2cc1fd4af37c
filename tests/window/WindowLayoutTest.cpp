// The window's look as the user first sees it: every control's place, size, text, font,
// colours, visibility and tab order, the stacking of frames, panels and buttons, the pictures.
#include "exercise/ScoreTexts.h"
#include "tests/window/WindowRig.h"
#include "window/Frames.h"

#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

// The same value as `black` in controls_data(). On a label it is compared with the WindowText role
// of the palette, on a push button with ButtonText.
const QColor windowText = QColor(0, 0, 0);
// Both the window's own background and the fill of the labels that are not transparent, so such a
// label shows no edge against the window.
const QColor golden(254, 208, 101);
const QColor lightViolet(228, 168, 255);

// A font as the window names it, and the free face that stands in for it.
struct Face {
    // The name asked for, which QFont::family() gives back even when that face is not installed.
    // Empty means that the control's font is not checked.
    QString family;
    // Checked twice in controls(): on the font asked for and, through QFontInfo, on the face
    // really used.
    int pixels;
    bool bold;
    QString standIn;
};
const Face fontA{"MS Sans Serif", 11, true, "DejaVu Sans"};
const Face fontB{"MS Sans Serif", 16, true, "DejaVu Sans"};
const Face fontC{"Comic Sans MS", 9, false, "Comic Neue"};
const Face windowFont{"Comic Sans MS", 11, false, "Comic Neue"};
// Its empty family makes controls() skip the font checks, for the frames, the panels and the
// picture buttons, which show no text.
const Face none{};

// Stands for a width or height in a box. QRect keeps it: QRect(0, 0, -1, -1).width() is -1, and
// translated() moves the corner without touching the size.
constexpr int autoSize = -1;

} // namespace

// Lets a Face travel in a QVariant, which addColumn<Face> and QFETCH need. It has to stand at
// global scope, after the type and before its first use in the test class.
Q_DECLARE_METATYPE(Face)

class WindowLayoutTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowRig> rig;

private slots:
    // QtTest runs this before each test function and again before each data row, so no row sees
    // the texts, focus or open question left by another. If show() fails here, the test function
    // itself is not run.
    void init() {
        rig = std::make_unique<WindowRig>();
        QVERIFY(rig->show());
    }
    // Runs after a failed check too, so the old window is gone before init() builds the next one.
    void cleanup() { rig.reset(); }

    void theWindow() {
        TForm1& form = rig->form;
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(form.objectName(), QStringLiteral("Form1"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Orbelune"));
        QCOMPARE(form.size(), QSize(640, 480));
        QCOMPARE(form.minimumSize(), QSize(640, 480));
        // With the minimum equal to the maximum, the window cannot be resized, which the fixed
        // positions in controls_data() rely on.
        QCOMPARE(form.maximumSize(), QSize(640, 480));
        QCOMPARE(form.palette().color(QPalette::Window), golden);
        QCOMPARE(form.font().family(), windowFont.family);
        QCOMPARE(QFontInfo(form.font()).pixelSize(), windowFont.pixels);
        QCOMPARE(QFontInfo(form.font()).family(), windowFont.standIn);
        QVERIFY(form.windowIcon().availableSizes().contains(QSize(32, 32)));
        // Centred on the whole screen.
        const QRect screen = form.screen()->geometry();
        // On a screen of 1920 by 1080 this is (640, 300). The halves are whole numbers, rounded
        // down when the screen's size is odd.
        QCOMPARE(form.pos(), QPoint((screen.width() - 640) / 2, (screen.height() - 480) / 2));
    }

    // One row for each control. The row's name is the control's object name, by which controls()
    // finds it, so a renamed control needs its row renamed too.
    void controls_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("box"); // width and height autoSize: sized to the text
        QTest::addColumn<QString>("text");
        QTest::addColumn<Face>("font");
        QTest::addColumn<QColor>("colour");     // the text's colour
        QTest::addColumn<QColor>("background"); // invalid: transparent, or a picture
        QTest::addColumn<bool>("shown");

        // The typed parameters turn literals and {} into the exact column types, which QTest
        // requires of streamed values: "Relatif" becomes a QString, {} an empty text or an invalid
        // colour.
        const auto row = [](const char* name, const char* kind, QRect box, const QString& text,
                            const Face& font, QColor colour, QColor background, bool shown) {
            QTest::newRow(name) << kind << box << text << font << colour << background << shown;
        };
        const QColor blue(0, 0, 255), red(255, 0, 0), black(0, 0, 0), white(255, 255, 255);
        // A default QColor is invalid, and controls() tests isValid(). Qt::transparent would not
        // do here, as it is a valid colour with zero alpha.
        const QColor transparent;
        // A box at the origin sized to its text; each label row moves it to its own corner.
        const QRect label(0, 0, autoSize, autoSize);
        const auto at = [](int left, int top, int width, int height) {
            return QRect(left, top, width, height);
        };
        // clang-format off
        row("Bevel3",  "lowered frame",     at(3, 4, 634, 473),     {}, none, {}, transparent, true);
        // A hidden control is still checked for its place, size and style.
        row("Bevel1",  "raised frame",      at(83, 52, 205, 32),    {}, none, {}, transparent, false);
        row("Label1",  "transparent label", label.translated(114, 61), "Accords fondamentaux", fontA, blue, transparent, true);
        row("Label10", "label",             label.translated(91, 107), "Tons MAJEURS vers le degré N°", fontA, blue, golden, true);
        // The buttons' boxes are in the window's coordinates, not the panel's: this panel covers x
        // from 11 to 376, and its buttons run from 22 to 363.
        row("Panel3",  "panel",             at(11, 125, 366, 84),   {}, none, {}, lightViolet, true);
        row("Button1", "push button",       at(22, 134, 66, 66),    "II",  fontB, windowText, {}, true);
        row("Button2", "push button",       at(91, 134, 66, 66),    "III", fontB, windowText, {}, true);
        row("Button3", "push button",       at(160, 134, 66, 66),   "IV",  fontB, windowText, {}, true);
        row("Button4", "push button",       at(229, 134, 66, 66),   "V",   fontB, windowText, {}, true);
        row("Button5", "push button",       at(298, 134, 66, 66),   "VI",  fontB, windowText, {}, true);
        // Its top, 208, is the last pixel row of Panel3 (125 + 84 - 1), so the two overlap by one
        // line and their order in stacking() matters.
        row("Label2",  "transparent label", label.translated(317, 208), "Relatif", fontC, black, transparent, true);
        row("Label13", "label",             label.translated(95, 221), "Tons MINEURS vers le degré N°", fontA, blue, golden, true);
        row("Panel2",  "panel",             at(11, 240, 366, 86),   {}, none, {}, lightViolet, true);
        row("Button6", "push button",       at(22, 250, 66, 66),    "III", fontB, windowText, {}, true);
        row("Button7", "push button",       at(91, 250, 66, 66),    "IV",  fontB, windowText, {}, true);
        row("Button8", "push button",       at(160, 250, 66, 66),   "V",   fontB, windowText, {}, true);
        row("Button9", "push button",       at(229, 250, 66, 66),   "VI",  fontB, windowText, {}, true);
        // The upper row steps by 69 pixels, from 22 to 298. The last button here is at 299, one
        // pixel off that step.
        row("Button10", "push button",      at(299, 250, 66, 66),   "VII", fontB, windowText, {}, true);
        row("Label12", "label",             label.translated(41, 327), "Relatif", fontC, windowText, golden, true);
        row("Button25", "push button",      at(496, 332, 105, 25),  "Paramètres", windowFont, windowText, {}, true);
        row("Label9",  "transparent label", label.translated(98, 343), "", fontA, black, transparent, true);
        row("Bevel2",  "raised frame",      at(288, 364, 337, 85),  {}, none, {}, transparent, true);
        row("Label4",  "label",             label.translated(300, 376), "Justes : 0",   fontA, red, golden, true);
        row("Label5",  "label",             label.translated(300, 400), "Fausses : 0",  fontA, red, golden, true);
        row("Label6",  "label",             label.translated(300, 424), "Abandons : 0", fontA, red, golden, true);
        row("Label3",  "label",             label.translated(452, 376), "Questions: 0", fontA, red, golden, true);
        row("Label7",  "label",             label.translated(452, 400), "Réflexion moy.: ", fontA, red, golden, true);
        row("Label8",  "label",             label.translated(452, 424), "Note  :", fontA, red, golden, true);
        // Picture buttons give no colour, as controls() checks their icon instead. This one and
        // BitBtn3 appear once a question is open, as the tabOrder() rows show.
        row("BitBtn4", "picture button",    at(16, 376, 65, 65),    {}, none, {}, {}, false);
        row("BitBtn3", "picture button",    at(97, 375, 68, 66),    {}, none, {}, {}, false);
        row("BitBtn1", "picture button",    at(179, 375, 66, 66),   {}, none, {}, {}, true);
        row("BitBtn2", "picture button",    at(537, 171, 50, 50),   {}, none, {}, {}, false);
        row("BitBtn5", "picture button",    at(608, 8, 25, 25),     {}, none, {}, {}, true);
        // The one label with a size of its own, so it is compared with the box and must centre its
        // text.
        row("Label11", "fixed label",       at(20, 452, 332, 15),   " Orbelune ", fontA, white, QColor(12, 1, 222), true);
        // clang-format on
    }

    void controls() {
        QFETCH(QString, kind);
        QFETCH(QRect, box);
        QFETCH(QString, text);
        QFETCH(Face, font);
        QFETCH(QColor, colour);
        QFETCH(QColor, background);
        QFETCH(bool, shown);

        auto* control = rig->form.findChild<QWidget*>(QTest::currentDataTag());
        // Stops the row here when no control has that name; the lines below would follow a null
        // pointer.
        QVERIFY(control);
        // Every control lies directly on the window, the degree buttons on no panel.
        QCOMPARE(control->parentWidget(), &rig->form);
        // A child counts as visible only when its window is shown too, which init() has seen to.
        QCOMPARE(control->isVisible(), shown);
        QCOMPARE(control->pos(), box.topLeft());
        // Looking at the width is enough, because the rows give autoSize to both dimensions or to
        // neither.
        if (box.width() == autoSize)
            QCOMPARE(control->size(), control->sizeHint());
        else
            QCOMPARE(control->size(), box.size());

        // The last word of the kind picks the checks, the first word a variant. A kind that ends
        // in none of "frame", "panel" or "label" is taken for a button.
        if (kind.endsWith(u"frame")) {
            auto* bevel = qobject_cast<Bevel*>(control);
            QVERIFY(bevel);
            QCOMPARE(bevel->style(), kind.startsWith(u"lowered") ? Bevel::Lowered : Bevel::Raised);
        } else if (kind == u"panel") {
            auto* panel = qobject_cast<Panel*>(control);
            QVERIFY(panel);
            QCOMPARE(panel->colour(), background);
            QCOMPARE(panel->focusPolicy(), Qt::NoFocus);
        } else if (kind.endsWith(u"label")) {
            auto* label = qobject_cast<QLabel*>(control);
            QVERIFY(label);
            QCOMPARE(label->text(), text);
            QCOMPARE(label->palette().color(QPalette::WindowText), colour);
            // A label without a background must leave its fill off, so that what lies beneath
            // shows through.
            QCOMPARE(label->autoFillBackground(), background.isValid());
            if (background.isValid())
                QCOMPARE(label->palette().color(QPalette::Window), background);
            if (kind == u"fixed label")
                QCOMPARE(label->alignment(), Qt::AlignCenter);
        } else {
            auto* button = qobject_cast<QPushButton*>(control);
            QVERIFY(button);
            QCOMPARE(button->text(), text);
            if (kind == u"picture button")
                QVERIFY(!button->icon().isNull());
            else
                QCOMPARE(button->palette().color(QPalette::ButtonText), colour);
        }

        if (!font.family.isEmpty()) {
            QCOMPARE(control->font().family(), font.family);
            QCOMPARE(control->font().pixelSize(), font.pixels);
            QCOMPARE(control->font().bold(), font.bold);
            const QFontInfo used(control->font());
            QCOMPARE(used.family(), font.standIn);
            QCOMPARE(used.pixelSize(), font.pixels);
        }
    }

    // The free faces come close to the faces' metrics: the headings keep their width within a
    // few pixels and their height.
    void headingsKeepTheirSize() {
        // Widths from 179 to 195 pass here, and from 178 to 194 for the lower heading.
        QVERIFY(qAbs(rig->form.Label10->width() - 187) <= 8);
        QVERIFY(qAbs(rig->form.Label13->width() - 186) <= 8);
        QCOMPARE(rig->form.Label10->height(), 13);
    }

    // The answer label of a drill that teaches by contrast names two keys, too long for the
    // line under the answers: every such text, for every question the tables can ask and every
    // wrong first answer, lies whole in the free space right of the answers' rows, within the
    // window's frame, clear of every other control.
    void theContrastFitsBesideTheAnswers() {
        TForm1& f = rig->form;
        // Kept before the loop, since a long text moves the label; the end of the test expects it
        // back here.
        const QPoint oneLine = f.Label9->pos();
        // The frame is 634 by 473 at (3, 4). Without its 2-pixel border, the room left is 630 by
        // 469 at (5, 6).
        const QRect inside = f.Bevel3->geometry().adjusted(2, 2, -2, -2);
        for (int tonic = 40; tonic <= 54; ++tonic)
            for (const DrillAnswer& asked : Drill::allAnswers())
                for (int first = 1; first <= Drill::answerCount; ++first) {
                    // The right answer cannot be a wrong first answer, so there is no such text.
                    if (first == asked.number)
                        continue;
                    const QString text =
                        ScoreTexts::contrast(tonic, asked.majeur, asked.degre, first);
                    // Set through the controls, not on the label itself, and measured at once: the
                    // label must be placed by the time the call returns.
                    rig->controls.setText(Control::Label9, text);
                    const QRect box = f.Label9->geometry();
                    QVERIFY2(inside.contains(box), qPrintable(text));
                    // Its whole text shows: the box is as tall as the wrapped text.
                    QCOMPARE(box.height(), f.Label9->heightForWidth(box.width()));
                    // Bevel3 is left out because it surrounds the whole window, and hidden
                    // controls because they cover nothing, such as BitBtn2 at (537, 171).
                    for (QWidget* other : f.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                        if (other != f.Label9 && other != f.Bevel3 && other->isVisible())
                            QVERIFY2(!box.intersects(other->geometry()),
                                     qPrintable(other->objectName() + u' ' + text));
                }
        // The solution alone, on its line again.
        rig->controls.setText(Control::Label9, ScoreTexts::answer(true, 6));
        // Counts only after the loop: a short text must undo both the move and the wrapping that
        // the long ones caused.
        QCOMPARE(f.Label9->pos(), oneLine);
        QVERIFY(!f.Label9->wordWrap());
    }

    // Frames and labels lie beneath the panels, the panels beneath the buttons.
    void stacking() {
        TForm1& f = rig->form;
        // Qt keeps sibling widgets in this list from the bottom of the stack to the top, and
        // raise() and lower() reorder it, so a greater index lies above.
        const QObjectList& order = f.children();
        const auto below = [&](QWidget* a, QWidget* b) {
            return order.indexOf(a) < order.indexOf(b);
        };
        // The casts give the list a single element type, which the loop needs because the controls
        // are of different classes.
        for (QWidget* low : {static_cast<QWidget*>(f.Label2), static_cast<QWidget*>(f.Label12),
                             static_cast<QWidget*>(f.Bevel3), static_cast<QWidget*>(f.Label10)})
            for (QWidget* panel :
                 {static_cast<QWidget*>(f.Panel2), static_cast<QWidget*>(f.Panel3)})
                QVERIFY2(below(low, panel), qPrintable(low->objectName()));
        // The first and last button of each row, each against both panels.
        for (QWidget* b : {f.Button1, f.Button5, f.Button6, f.Button10})
            for (QWidget* panel :
                 {static_cast<QWidget*>(f.Panel2), static_cast<QWidget*>(f.Panel3)})
                QVERIFY2(below(panel, b), qPrintable(b->objectName()));
        // Where a degree button covers its panel, a click reaches the button.
        QCOMPARE(f.childAt(f.Button5->geometry().center()), f.Button5);
        // childAt() gives the topmost visible child at a point in the window. The centre, (331,
        // 282), lies inside Panel2 as well, so a panel raised above the button would be found
        // instead.
        QCOMPARE(f.childAt(f.Button10->geometry().center()), f.Button10);
    }

    // Tab moves among the shown buttons in the window's order, then over the score's figures
    // (for a screen reader's user), and goes round.
    void tabOrder_data() {
        QTest::addColumn<bool>("questionOpen");
        // Starts with the control that has the focus before any Tab and ends with the same one,
        // which proves the round is closed.
        QTest::addColumn<QStringList>("order");
        const QStringList score{"Label3", "Label4", "Label5", "Label6", "Label7", "Label8"};
        // 20 names, so 19 presses of Tab: 13 buttons, 6 score labels, then the first button again.
        QTest::newRow("at start") << false
                                  << QStringList{"BitBtn1", "Button1", "Button2",  "Button3",
                                                 "Button4", "Button5", "Button6",  "Button7",
                                                 "Button8", "Button9", "Button10", "BitBtn5",
                                                 "Button25"} +
                                         score + QStringList{"BitBtn1"};
        // BitBtn1 is hidden while a question is open and leaves the round; BitBtn3 and BitBtn4
        // come in at its head.
        QTest::newRow("question open")
            << true
            << QStringList{"BitBtn3", "BitBtn4",  "Button1", "Button2", "Button3",
                           "Button4", "Button5",  "Button6", "Button7", "Button8",
                           "Button9", "Button10", "BitBtn5", "Button25"} +
                   score + QStringList{"BitBtn3"};
    }

    void tabOrder() {
        QFETCH(bool, questionOpen);
        QFETCH(QStringList, order);
        TForm1& f = rig->form;
        f.activateWindow();
        // Until the window is active, QApplication::focusWidget() may be null, and the names below
        // are read straight from it.
        QVERIFY(QTest::qWaitForWindowActive(&f));
        if (questionOpen) {
            QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
            // The click hides the button that had the focus, so the starting point is set by hand.
            f.BitBtn3->setFocus();
        }
        // The first name is read before any Tab, hence the loop from 1.
        QStringList seen{QApplication::focusWidget()->objectName()};
        for (int k = 1; k < order.size(); ++k) {
            QTest::keyClick(&f, Qt::Key_Tab);
            seen << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(seen, order);
    }

    // The five button pictures at their sizes, the bottom-left pixel's colour transparent.
    void pictures_data() {
        QTest::addColumn<QSize>("size");
        // Must lie inside the drawing, as pictures() expects full alpha there. Move it if a
        // picture changes.
        QTest::addColumn<QPoint>("opaque"); // a pixel of the drawing
        QTest::newRow("BitBtn1") << QSize(64, 64) << QPoint(32, 20);
        QTest::newRow("BitBtn3") << QSize(64, 61) << QPoint(32, 8);
        QTest::newRow("BitBtn4") << QSize(64, 64) << QPoint(32, 32);
        QTest::newRow("BitBtn5") << QSize(18, 18) << QPoint(9, 9);
        QTest::newRow("BitBtn2") << QSize(48, 48) << QPoint(24, 5);
    }

    void pictures() {
        QFETCH(QSize, size);
        QFETCH(QPoint, opaque);
        auto* button = rig->form.findChild<QPushButton*>(QTest::currentDataTag());
        QCOMPARE(button->iconSize(), size);
        // An icon may give back a smaller picture than asked for, but does not enlarge one, so the
        // size check below also finds a picture that is too small.
        const QImage picture = button->icon().pixmap(size).toImage();
        QCOMPARE(picture.size(), size);
        // Rows count from 0 at the top: for BitBtn3, 61 high, this is pixel (0, 60).
        QCOMPARE(qAlpha(picture.pixel(0, size.height() - 1)), 0);
        QCOMPARE(qAlpha(picture.pixel(opaque)), 255);
    }

    void pictureEdgesAndDepths() {
        // Question mark: blue top and left lines are transparent, the dark-green bottom and
        // right lines are not.
        const QImage question = rig->form.BitBtn1->icon().pixmap(64, 64).toImage();
        QCOMPARE(qAlpha(question.pixel(30, 0)), 0);
        QCOMPARE(qAlpha(question.pixel(0, 30)), 0);
        // 63 is the last row and column of a 64-pixel picture.
        QCOMPARE(question.pixelColor(30, 63), QColor(0, 100, 0));
        QCOMPARE(question.pixelColor(63, 30), QColor(0, 100, 0));

        // Colour depths of the files: 24-bit, 256 colours, 16 colours.
        QCOMPARE(QImage(":/pictures/question.png").format(), QImage::Format_RGB32);
        // RGB32 has no alpha, so the transparent pixels seen in the button icons are not stored in
        // such a file.
        QCOMPARE(QImage(":/pictures/question2.png").format(), QImage::Format_RGB32);
        for (const char* file :
             {":/pictures/stop.png", ":/pictures/loudspeaker.png", ":/pictures/organ.png"}) {
            const QImage image(file);
            QCOMPARE(image.format(), QImage::Format_Indexed8);
            // The size of the colour table, an upper bound: a file with fewer colours passes too.
            QVERIFY(image.colorCount() <= 256);
        }
        const QImage cross(":/pictures/cross.png");
        // Twice as wide as high, while the icon of BitBtn5 is 18 by 18.
        QCOMPARE(cross.size(), QSize(36, 18));
        QVERIFY(cross.colorCount() <= 16);
        QCOMPARE(QImage(":/pictures/organ.png").size(), QSize(32, 32));

        // The close button's disabled image is the cross's outline, another picture.
        const QIcon close = rig->form.BitBtn5->icon();
        // Asks the icon for each mode directly, so the button need not be disabled.
        QVERIFY(close.pixmap(18, 18, QIcon::Normal).toImage() !=
                close.pixmap(18, 18, QIcon::Disabled).toImage());
    }
};

// Makes the application object that widgets need and runs the private slots. The moc file is
// included after it because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(WindowLayoutTest)
#include "WindowLayoutTest.moc"
