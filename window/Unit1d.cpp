#include "Unit1d.h"

#include "Error.h"
#include "Frames.h"
#include "MessageBoxes.h"
#include "Pictures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include <stdexcept>

namespace {

const QColor golden(254, 208, 101);
const QColor lightViolet(228, 168, 255);
const QColor deepBlue(12, 1, 222);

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

template <typename W> W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

Bevel* frame(QWidget* window, const char* name, Bevel::Style style, QRect geometry) {
    auto* bevel = named(new Bevel(style, window), name);
    bevel->setGeometry(geometry);
    return bevel;
}

enum class Fill { Transparent, Background };

// A label that sizes itself to its text (TForm1::setText keeps it so).
QLabel* label(QWidget* window, const char* name, QPoint at, const QFont& font, QColor colour,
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

Panel* panel(QWidget* window, const char* name, QRect geometry) {
    auto* p = named(new Panel(lightViolet, window), name);
    p->setGeometry(geometry);
    return p;
}

QPushButton* button(QWidget* window, const char* name, QRect geometry, const QString& text,
                    const QFont& font) {
    auto* b = named(new QPushButton(text, window), name);
    b->setGeometry(geometry);
    b->setFont(font);
    return b;
}

// Push buttons in font B write in the window-text colour.
QPushButton* degreeButton(QWidget* window, const char* name, QPoint at, const QString& caption) {
    auto* b = button(window, name, QRect(at, QSize(66, 66)), caption, fontB());
    QPalette palette = b->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::WindowText));
    b->setPalette(palette);
    return b;
}

// A button that shows a picture centred on its face, and no text.
QPushButton* pictureButton(QWidget* window, const char* name, QRect geometry,
                           const QString& picture, int images = 1) {
    auto* b = named(new QPushButton(window), name);
    b->setGeometry(geometry);
    b->setIcon(Pictures::glyph(picture, images));
    b->setIconSize(Pictures::glyphSize(picture, images));
    return b;
}

} // namespace

TForm1::TForm1(TMidi& midi, Clock& clock, ResultsLog& log, const QString& decimalSeparator,
               QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      exercise_(*this, midi, clock, log, decimalSeparator) {
    substituteFaces();
    setObjectName(QStringLiteral("Form1"));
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
    bindHandlers();
    exercise_.FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::buildControls() {
    // Frames and labels lie on the window's surface, beneath the panels; the panels lie beneath
    // the buttons, which are the window's children too.
    Bevel3 = frame(this, "Bevel3", Bevel::Lowered, {3, 4, 634, 473});
    Bevel1 = frame(this, "Bevel1", Bevel::Raised, {83, 52, 205, 32});
    Bevel1->hide();
    const QFont a = fontA(), c = fontC();
    Label1 = label(this, "Label1", {114, 61}, a, Qt::blue, Fill::Transparent);
    Label10 = label(this, "Label10", {91, 107}, a, Qt::blue, Fill::Background,
                    QStringLiteral("Tons MAJEURS vers le degré N°"));
    Label2 = label(this, "Label2", {317, 208}, c, Qt::black, Fill::Transparent,
                   QStringLiteral("Relatif"));
    Label13 = label(this, "Label13", {95, 221}, a, Qt::blue, Fill::Background,
                    QStringLiteral("Tons MINEURS vers le degré N°"));
    Label12 = label(this, "Label12", {41, 327}, c, palette().color(QPalette::WindowText),
                    Fill::Background, QStringLiteral("Relatif"));
    Label9 = label(this, "Label9", {98, 343}, a, Qt::black, Fill::Transparent);
    Bevel2 = frame(this, "Bevel2", Bevel::Raised, {288, 364, 337, 85});
    Label4 = label(this, "Label4", {300, 376}, a, Qt::red, Fill::Background);
    Label5 = label(this, "Label5", {300, 400}, a, Qt::red, Fill::Background);
    Label6 = label(this, "Label6", {300, 424}, a, Qt::red, Fill::Background);
    Label3 = label(this, "Label3", {452, 376}, a, Qt::red, Fill::Background);
    Label7 = label(this, "Label7", {452, 400}, a, Qt::red, Fill::Background);
    Label8 = label(this, "Label8", {452, 424}, a, Qt::red, Fill::Background);
    // The title bar of the score panel keeps its size and centres its text.
    Label11 = label(this, "Label11", {20, 452}, a, Qt::white, Fill::Background,
                    QStringLiteral(" Orbelune "));
    Label11->setFixedSize(332, 15);
    Label11->setAlignment(Qt::AlignCenter);
    QPalette blue = Label11->palette();
    blue.setColor(QPalette::Window, deepBlue);
    Label11->setPalette(blue);

    Panel3 = panel(this, "Panel3", {11, 125, 366, 84});
    Panel2 = panel(this, "Panel2", {11, 240, 366, 86});

    // The degree buttons, with Button10 one pixel right of Button5.
    Button1 = degreeButton(this, "Button1", {22, 134}, QStringLiteral("II"));
    Button2 = degreeButton(this, "Button2", {91, 134}, QStringLiteral("III"));
    Button3 = degreeButton(this, "Button3", {160, 134}, QStringLiteral("IV"));
    Button4 = degreeButton(this, "Button4", {229, 134}, QStringLiteral("V"));
    Button5 = degreeButton(this, "Button5", {298, 134}, QStringLiteral("VI"));
    Button6 = degreeButton(this, "Button6", {22, 250}, QStringLiteral("III"));
    Button7 = degreeButton(this, "Button7", {91, 250}, QStringLiteral("IV"));
    Button8 = degreeButton(this, "Button8", {160, 250}, QStringLiteral("V"));
    Button9 = degreeButton(this, "Button9", {229, 250}, QStringLiteral("VI"));
    Button10 = degreeButton(this, "Button10", {299, 250}, QStringLiteral("VII"));
    Button25 = button(this, "Button25", {496, 332, 105, 25}, QStringLiteral("Paramètres"), font());

    // The question cycle's three buttons differ in size and top, as they always have.
    BitBtn4 = pictureButton(this, "BitBtn4", {16, 376, 65, 65}, QStringLiteral("loudspeaker.png"));
    BitBtn3 = pictureButton(this, "BitBtn3", {97, 375, 68, 66}, QStringLiteral("stop.png"));
    BitBtn1 = pictureButton(this, "BitBtn1", {179, 375, 66, 66}, QStringLiteral("question.png"));
    BitBtn2 = pictureButton(this, "BitBtn2", {537, 171, 50, 50}, QStringLiteral("question2.png"));
    BitBtn2->hide();
    BitBtn5 = pictureButton(this, "BitBtn5", {608, 8, 25, 25}, QStringLiteral("cross.png"), 2);

    QWidget* const tabOrder[] = {BitBtn1, BitBtn2,  BitBtn3, BitBtn4, Button1, Button2,
                                 Button3, Button4,  Button5, Button6, Button7, Button8,
                                 Button9, Button10, BitBtn5, Button25};
    for (std::size_t k = 1; k < std::size(tabOrder); ++k)
        setTabOrder(tabOrder[k - 1], tabOrder[k]);
    BitBtn1->setFocus();
}

void TForm1::buildMenu() {
    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    // The menu keeps the toolkit's colours rather than the window's golden background.
    PopupMenu1->setPalette(QApplication::palette(PopupMenu1));
    const auto item = [this](const char* name, const QString& caption, bool enabled) {
        QAction* action = named(PopupMenu1->addAction(caption), name);
        action->setEnabled(enabled);
        return action;
    };
    fondamentaux = item("fondamentaux", QStringLiteral("Accords fondamentaux"), true);
    avecrenversements = item("avecrenversements", QStringLiteral("Avec renversements"), false);
    // An ordinary item that does nothing, not a separator line.
    bid = item("bid", QString(30, u'-'), true);
    Barmezro1 = item("Barmezro1", QStringLiteral("Barème à zéro"), true);
    Choixdutimbre1 = item("Choixdutimbre1", QStringLiteral("Choix du timbre"), false);
}

void TForm1::bindHandlers() {
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
    connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
    connect(Button25, &QPushButton::clicked, this, &TForm1::Button25Click);
    connect(fondamentaux, &QAction::triggered, this, &TForm1::fondamentauxClick);
    connect(avecrenversements, &QAction::triggered, this, &TForm1::avecrenversementsClick);
    connect(Barmezro1, &QAction::triggered, this, &TForm1::Barmezro1Click);
}

void TForm1::BitBtn1Click() { click(QStringLiteral("BitBtn1")); }
void TForm1::BitBtn3Click() { click(QStringLiteral("BitBtn3")); }
void TForm1::BitBtn4Click() { click(QStringLiteral("BitBtn4")); }
void TForm1::BitBtn5Click() { click(QStringLiteral("BitBtn5")); }
void TForm1::Button1Click() { click(QStringLiteral("Button1")); }
void TForm1::Button2Click() { click(QStringLiteral("Button2")); }
void TForm1::Button3Click() { click(QStringLiteral("Button3")); }
void TForm1::Button4Click() { click(QStringLiteral("Button4")); }
void TForm1::Button5Click() { click(QStringLiteral("Button5")); }
void TForm1::Button6Click() { click(QStringLiteral("Button6")); }
void TForm1::Button7Click() { click(QStringLiteral("Button7")); }
void TForm1::Button8Click() { click(QStringLiteral("Button8")); }
void TForm1::Button9Click() { click(QStringLiteral("Button9")); }
void TForm1::Button10Click() { click(QStringLiteral("Button10")); }
void TForm1::fondamentauxClick() { click(QStringLiteral("fondamentaux")); }
void TForm1::avecrenversementsClick() { click(QStringLiteral("avecrenversements")); }
void TForm1::Barmezro1Click() { click(QStringLiteral("Barmezro1")); }

void TForm1::Button25Click() {
    // The menu hangs from a corner 28 pixels left of and 64 pixels above the button, taken
    // from where the window stands now.
    PopupMenu1->popup(QPoint(x() + Button25->x() - 28, y() + Button25->y() - 64));
}

void TForm1::click(const QString& control) {
    if (const auto handler = exercise_.handler(control))
        run(handler);
}

bool TForm1::run(const std::function<void()>& handler) {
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

QWidget* TForm1::controlNamed(const QString& name) const {
    auto* widget = findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    if (!widget)
        throw std::logic_error("the window has no control " + name.toStdString());
    return widget;
}

void TForm1::setText(const QString& control, const QString& text) {
    auto* l = qobject_cast<QLabel*>(controlNamed(control));
    if (!l)
        throw std::logic_error(control.toStdString() + " is not a label");
    l->setText(text);
    // Every label but the score panel's title sizes itself to its text.
    if (l != Label11)
        l->adjustSize();
}

void TForm1::setVisible(const QString& control, bool shown) {
    controlNamed(control)->setVisible(shown);
}

void TForm1::enable(const QString& control) { controlNamed(control)->setEnabled(true); }

void TForm1::setSize(int width, int height) { setFixedSize(width, height); }

void TForm1::close() {
    closingAfterSeriesEnd_ = true;
    QWidget::close();
    closingAfterSeriesEnd_ = false;
}

void TForm1::processMessages() { QApplication::processEvents(); }

void TForm1::showMessage(const QString& text) { MessageBoxes::message(this, text); }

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
    // does, and a failed save keeps the window open.
    if (closingAfterSeriesEnd_) {
        event->accept();
        return;
    }
    const bool saved = run([this] {
        if (exercise_.state.questions > 0)
            exercise_.Sauveresul();
    });
    if (saved)
        event->accept();
    else
        event->ignore();
}
