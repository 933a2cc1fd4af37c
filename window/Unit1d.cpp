#include "window/Unit1d.h"

#include "exercise/Drill.h"
#include "exercise/Handlers.h"
#include "host/Error.h"
#include "window/AnswerAccessible.h"
#include "window/ControlDescriptions.h"
#include "window/ControlKeys.h"
#include "window/Frames.h"
#include "window/MessageBoxes.h"
#include "window/Pictures.h"
#include "window/PushButton.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <utility>

namespace {

const QColor golden(254, 208, 101);
const QColor lightViolet(228, 168, 255);
const QColor deepBlue(12, 1, 222);
// Where the answer label stands: its one line under the answers' rows; a contrast's lines on
// their right, level with their top, up to the window's frame.
constexpr QPoint answerAt(98, 343);
constexpr QPoint contrastAt(392, 125);
constexpr int contrastWidth = 232;

// The faces the window names are not free; these free faces stand in for them, close in
// metrics and in spirit: DejaVu Sans is as wide and as tall as the bitmap sans serif face (a
// bold 11-pixel line of the upper row's heading is 192 pixels wide against 187, 13 high), and
// Comic Neue is a rounded casual face. A machine that has the named faces uses them.
void substituteFaces() {
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"));
    QFont::insertSubstitution(QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"));
}

// Heights are in pixels, so that nothing grows with the screen's resolution.
QFont face(const QString& family, int pixels, bool bold) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont fontA() { return face(QStringLiteral("MS Sans Serif"), 11, true); }
QFont fontB() { return face(QStringLiteral("MS Sans Serif"), 16, true); }
QFont fontC() { return face(QStringLiteral("Comic Sans MS"), 9, false); }
QFont windowFont() { return face(QStringLiteral("Comic Sans MS"), 11, false); }

template <typename W> W* named(W* widget, Control control) {
    widget->setObjectName(name(control));
    return widget;
}

Bevel* frame(QWidget* window, Control name, Bevel::Style style, QRect geometry) {
    auto* bevel = named(new Bevel(style, window), name);
    bevel->setGeometry(geometry);
    return bevel;
}

enum class Fill { Transparent, Background };

// A label that sizes itself to its text (WindowControls::setText keeps it so).
QLabel* newLabel(QWidget* window, Control name, QPoint at, const QFont& font, QColor colour,
                 Fill fill, const QString& text = {}) {
    auto* l = named(new QLabel(text, window), name);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    // A transparent label draws only its text on the window's background; the others fill
    // their box with the window's colour, which they take from the window.
    l->setAutoFillBackground(fill == Fill::Background);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->move(at);
    l->adjustSize();
    return l;
}

Panel* panel(QWidget* window, Control name, QRect geometry) {
    auto* p = named(new Panel(lightViolet, window), name);
    p->setGeometry(geometry);
    return p;
}

QPushButton* button(QWidget* window, Control name, QRect geometry, const QString& text,
                    const QFont& font) {
    auto* b = named(new PushButton(text, window), name);
    b->setGeometry(geometry);
    b->setFont(font);
    return b;
}

// Push buttons in font B write in the window-text colour; the button of an answer that the drill
// does not ask is disabled, and greyed as the style greys it.
QPushButton* degreeButton(QWidget* window, Control name, QPoint at, const QString& caption) {
    auto* b = button(window, name, QRect(at, QSize(66, 66)), caption, fontB());
    QPalette palette = b->palette();
    const QColor greyed = palette.color(QPalette::Disabled, QPalette::ButtonText);
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::WindowText));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, greyed);
    b->setPalette(palette);
    return b;
}

// A button that shows a picture centred on its face, and no text.
QPushButton* pictureButton(QWidget* window, Control name, QRect geometry, const QString& picture,
                           int images = 1) {
    auto* b = named(new PushButton(window), name);
    b->setGeometry(geometry);
    b->setIcon(Pictures::glyph(picture, images));
    b->setIconSize(Pictures::glyphSize(picture, images));
    return b;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    substituteFaces();
    AnswerAccessible::install();
    setObjectName(name(Control::Form1));
    setWindowTitle(QStringLiteral("Orbelune"));
    setWindowIcon(Pictures::programIcon());
    setFont(windowFont());
    QPalette background = palette();
    background.setColor(QPalette::Window, golden);
    setPalette(background);
    setAutoFillBackground(true);
    setFixedSize(640, 480);

    buildControls();
    buildMenu();
    describeControls();
    connect(Button25, &QPushButton::clicked, this, &TForm1::Button25Click);
}

TForm1::~TForm1() = default;

void TForm1::buildControls() {
    // Frames and labels lie on the window's surface, beneath the panels; the panels lie beneath
    // the buttons, which are the window's children too.
    Bevel3 = frame(this, Control::Bevel3, Bevel::Lowered, {3, 4, 634, 473});
    Bevel1 = frame(this, Control::Bevel1, Bevel::Raised, {83, 52, 205, 32});
    Bevel1->hide();
    const QFont a = fontA(), c = fontC();
    Label1 = newLabel(this, Control::Label1, {114, 61}, a, Qt::blue, Fill::Transparent);
    Label10 = newLabel(this, Control::Label10, {91, 107}, a, Qt::blue, Fill::Background,
                       QStringLiteral("Tons MAJEURS vers le degré N°"));
    Label2 = newLabel(this, Control::Label2, {317, 208}, c, Qt::black, Fill::Transparent,
                      QStringLiteral("Relatif"));
    Label13 = newLabel(this, Control::Label13, {95, 221}, a, Qt::blue, Fill::Background,
                       QStringLiteral("Tons MINEURS vers le degré N°"));
    Label12 = newLabel(this, Control::Label12, {41, 327}, c, palette().color(QPalette::WindowText),
                       Fill::Background, QStringLiteral("Relatif"));
    Label9 = newLabel(this, Control::Label9, answerAt, a, Qt::black, Fill::Transparent);
    Bevel2 = frame(this, Control::Bevel2, Bevel::Raised, {288, 364, 337, 85});
    Label4 = newLabel(this, Control::Label4, {300, 376}, a, Qt::red, Fill::Background);
    Label5 = newLabel(this, Control::Label5, {300, 400}, a, Qt::red, Fill::Background);
    Label6 = newLabel(this, Control::Label6, {300, 424}, a, Qt::red, Fill::Background);
    Label3 = newLabel(this, Control::Label3, {452, 376}, a, Qt::red, Fill::Background);
    Label7 = newLabel(this, Control::Label7, {452, 400}, a, Qt::red, Fill::Background);
    Label8 = newLabel(this, Control::Label8, {452, 424}, a, Qt::red, Fill::Background);
    // The title bar of the score panel keeps its size and centres its text.
    Label11 = newLabel(this, Control::Label11, {20, 452}, a, Qt::white, Fill::Background,
                       QStringLiteral(" Orbelune "));
    Label11->setFixedSize(332, 15);
    Label11->setAlignment(Qt::AlignCenter);
    QPalette blue = Label11->palette();
    blue.setColor(QPalette::Window, deepBlue);
    Label11->setPalette(blue);

    Panel3 = panel(this, Control::Panel3, {11, 125, 366, 84});
    Panel2 = panel(this, Control::Panel2, {11, 240, 366, 86});

    // The degree buttons, captioned by the answers they give, with Button10 one pixel right of
    // Button5.
    const auto answer = [this](int number, QPoint at) {
        return degreeButton(this, answerButton(number), at, Drill::numbered(number)->caption());
    };
    Button1 = answer(1, {22, 134});
    Button2 = answer(2, {91, 134});
    Button3 = answer(3, {160, 134});
    Button4 = answer(4, {229, 134});
    Button5 = answer(5, {298, 134});
    Button6 = answer(6, {22, 250});
    Button7 = answer(7, {91, 250});
    Button8 = answer(8, {160, 250});
    Button9 = answer(9, {229, 250});
    Button10 = answer(10, {299, 250});
    Button25 =
        button(this, Control::Button25, {496, 332, 105, 25}, QStringLiteral("Paramètres"), font());

    // The question cycle's three buttons differ in size and top, as they always have.
    BitBtn4 =
        pictureButton(this, Control::BitBtn4, {16, 376, 65, 65}, QStringLiteral("loudspeaker.png"));
    BitBtn3 = pictureButton(this, Control::BitBtn3, {97, 375, 68, 66}, QStringLiteral("stop.png"));
    BitBtn1 =
        pictureButton(this, Control::BitBtn1, {179, 375, 66, 66}, QStringLiteral("question.png"));
    BitBtn2 =
        pictureButton(this, Control::BitBtn2, {537, 171, 50, 50}, QStringLiteral("question2.png"));
    BitBtn2->hide();
    BitBtn5 =
        pictureButton(this, Control::BitBtn5, {608, 8, 25, 25}, QStringLiteral("cross.png"), 2);

    // After the buttons, the score: a screen reader's user reaches each figure with Tab, and
    // hears it by its text. A label draws no sign of the focus, so the window looks the same.
    for (QLabel* score : {Label3, Label4, Label5, Label6, Label7, Label8})
        score->setFocusPolicy(Qt::TabFocus);
    QWidget* const tabOrder[] = {BitBtn1, BitBtn2,  BitBtn3, BitBtn4,  Button1, Button2,
                                 Button3, Button4,  Button5, Button6,  Button7, Button8,
                                 Button9, Button10, BitBtn5, Button25, Label3,  Label4,
                                 Label5,  Label6,   Label7,  Label8};
    for (std::size_t k = 1; k < std::size(tabOrder); ++k)
        setTabOrder(tabOrder[k - 1], tabOrder[k]);
    BitBtn1->setFocus();
}

void TForm1::buildMenu() {
    PopupMenu1 = named(new QMenu(this), Control::PopupMenu1);
    // The menu keeps the toolkit's colours rather than the window's golden background.
    PopupMenu1->setPalette(QApplication::palette(PopupMenu1));
    const auto item = [this](Control name, const QString& caption, bool enabled) {
        QAction* action = named(PopupMenu1->addAction(caption), name);
        action->setEnabled(enabled);
        return action;
    };
    // The two modes' items, named as the drills they start.
    fondamentaux = item(Control::fondamentaux, tablesName(ChordTables::RootPosition), true);
    avecrenversements =
        item(Control::avecrenversements, tablesName(ChordTables::Inversions), false);
    // An ordinary item that does nothing, not a separator line.
    bid = item(Control::bid, QString(30, u'-'), true);
    Barmezro1 = item(Control::Barmezro1, QStringLiteral("Barème à zéro"), true);
    Choixdutimbre1 = item(Control::Choixdutimbre1, QStringLiteral("Choix du timbre"), false);
}

void TForm1::describeControls() {
    for (const ControlDescription& d : controlDescriptions)
        describe(d.control, d.name ? QString::fromUtf8(d.name) : QString(),
                 QString::fromUtf8(d.description));
    for (const DrillAnswer& answer : Drill::allAnswers())
        describe(answerButton(answer.number), answerName(answer), answerDescription(answer));
}

const OfferedKey* TForm1::offered(Control control) {
    for (const OfferedKey& key : offeredKeys)
        if (key.control == control)
            return &key;
    return nullptr;
}

void TForm1::describe(Control which, const QString& name, QString description) {
    QWidget* control = which == Control::Form1 ? this : widget(which);
    const QString keys = ControlKeys::names(which);
    if (const OfferedKey* key = offered(which)) {
        if (offeredKeys_.contains(which))
            description +=
                QStringLiteral(" ; touche %1 : %2").arg(keys, QString::fromUtf8(key->description));
    } else if (!keys.isEmpty()) {
        description += QStringLiteral(" ; touche ") + keys;
    }
    control->setAccessibleDescription(description);
    if (name.isNull())
        return;
    control->setAccessibleName(name);
    // The tooltip names the key, for whoever finds the buttons with the mouse first.
    if (qobject_cast<QPushButton*>(control))
        control->setToolTip(keys.isEmpty() ? name
                                           : name + QStringLiteral(" (touche ") + keys + u')');
}

void TForm1::offerKey(Control control, bool offered) {
    if (offered)
        offeredKeys_.insert(control);
    else
        offeredKeys_.erase(control);
    for (const ControlDescription& d : controlDescriptions)
        if (d.control == control)
            describe(d.control, d.name ? QString::fromUtf8(d.name) : QString(),
                     QString::fromUtf8(d.description));
}

void TForm1::placeAnswer() {
    // The contrast's two keys, too long for the line under the answers, go to the free space on
    // their right, wrapped at its width; the solution alone keeps its line.
    const bool contrast = Label9->text().contains(u'\n');
    Label9->setWordWrap(contrast);
    if (contrast) {
        Label9->setGeometry(
            QRect(contrastAt, QSize(contrastWidth, Label9->heightForWidth(contrastWidth))));
    } else {
        Label9->adjustSize();
        Label9->move(answerAt);
    }
}

void TForm1::bind(Exercise& exercise) {
    for (const Handler& handler : keyHandlers)
        keyHandlers_[handler.control] = [this, &exercise, &handler] {
            run([&exercise, &handler] { handler.run(exercise); });
        };
    for (const Handler& handler : handlers) {
        const auto clicked = [this, &exercise, &handler] {
            run([&exercise, &handler] { handler.run(exercise); });
        };
        if (QAction* item = action(handler.control))
            connect(item, &QAction::triggered, this, clicked);
        else
            connect(qobject_cast<QPushButton*>(widget(handler.control)), &QPushButton::clicked,
                    this, clicked);
    }
}

void TForm1::Button25Click() {
    // The menu hangs from a corner 28 pixels left of and 64 pixels above the button, taken
    // from where the window stands now.
    PopupMenu1->popup(QPoint(x() + Button25->x() - 28, y() + Button25->y() - 64));
}

void TForm1::betweenHandlers(std::function<void()> work) {
    if (running_) {
        waiting_.push_back(std::move(work));
        return;
    }
    running_ = true;
    work();
    while (!waiting_.empty()) {
        const std::function<void()> next = std::move(waiting_.front());
        waiting_.pop_front();
        next();
    }
    running_ = false;
}

bool TForm1::run(const std::function<void()>& handler) {
    if (running_) {
        betweenHandlers([this, handler] { runNow(handler); });
        return true;
    }
    bool done = false;
    betweenHandlers([this, &handler, &done] { done = runNow(handler); });
    return done;
}

bool TForm1::runNow(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const Error& error) {
        MessageBoxes::error(this, error.message());
    } catch (const std::exception& error) {
        MessageBoxes::error(this, QString::fromLocal8Bit(error.what()));
    }
    return false;
}

QWidget* TForm1::widget(Control control) const {
    auto* found = findChild<QWidget*>(name(control), Qt::FindDirectChildrenOnly);
    Q_ASSERT_X(found, "TForm1::widget", qPrintable(name(control)));
    return found;
}

QLabel* TForm1::label(Control control) const {
    auto* found = qobject_cast<QLabel*>(widget(control));
    Q_ASSERT_X(found, "TForm1::label", qPrintable(name(control)));
    return found;
}

QAction* TForm1::action(Control control) const {
    return PopupMenu1->findChild<QAction*>(name(control), Qt::FindDirectChildrenOnly);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // The buttons leave these keys to the window, whichever of them has the focus.
    const std::optional<Control> control = ControlKeys::pressedBy(*event);
    // A key the window does not offer now is any other key, as it is in the drills without it.
    if (!control || (offered(*control) && !offeredKeys_.contains(*control))) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A key held down presses its button once, as the mouse would.
    if (event->isAutoRepeat())
        return;
    // A control that no click reaches runs its key's handler.
    if (offered(*control)) {
        if (const auto handler = keyHandlers_.find(*control); handler != keyHandlers_.end())
            handler->second();
        return;
    }
    // A hidden button cannot be clicked; its key does nothing either.
    auto* button = qobject_cast<QPushButton*>(widget(*control));
    if (button->isVisible() && button->isEnabled())
        button->click();
}

void TForm1::closeAfterSeriesEnd() {
    closingAfterSeriesEnd_ = true;
    close();
    closingAfterSeriesEnd_ = false;
}

bool TForm1::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Queued, so that it runs once the paint is on the screen.
    if (event->type() == QEvent::Paint && firstPainted_)
        QTimer::singleShot(0, this, std::exchange(firstPainted_, {}));
    return handled;
}

void TForm1::showEvent(QShowEvent* event) {
    // Centred on the whole screen when first shown; never moved afterwards.
    if (!centred_) {
        const QRect screen = this->screen()->geometry();
        move(screen.x() + (screen.width() - width()) / 2,
             screen.y() + (screen.height() - height()) / 2);
        centred_ = true;
    }
    QWidget::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A close by other means than BitBtn5 (the window manager's close command, the task bar,
    // the end of the session) would lose the running series: it ends the series as BitBtn5
    // does. The student can always leave: a failed save shows its error once and the window
    // closes all the same, the series staying in its journal for the next start to log.
    if (!closingAfterSeriesEnd_ && closing_)
        run(closing_);
    event->accept();
}
