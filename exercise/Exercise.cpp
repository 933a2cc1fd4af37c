// Start-up, series reset and the question order.
#include "Exercise.h"

#include "WindowOperations.h"

Exercise::Exercise(WindowOperations& window, TMidi& midi, Clock& clock, ResultsLog& log,
                   const QString& decimalSeparator)
    : window_(window), midi_(midi), clock_(clock), log_(log), random_(clock),
      decimalSeparator_(decimalSeparator) {}

void Exercise::FormCreate() {
    window_.setSize(640, 480);
    state.mode = 1;
    init();
    window_.setText(QStringLiteral("Label1"), QStringLiteral("Accords fondamentaux"));
}

void Exercise::init() {
    state.questions = 0;
    state.justes = 0;
    state.fausses = 0;
    state.abandons = 0;
    state.encours = false;
    state.notesur20 = 21;
    affiche();
    window_.setVisible(QStringLiteral("BitBtn1"), true);
    window_.setVisible(QStringLiteral("BitBtn4"), false);
    window_.setVisible(QStringLiteral("BitBtn3"), false);
    permute(10);
    state.reflexion = 0;
    state.rang = 1;
    window_.setText(QStringLiteral("Label9"), QString());
}

void Exercise::permute(std::int32_t n) {
    auto& ordre = state.ordre;
    for (int slot = 1; slot <= 40; ++slot)
        ordre[slot] = 100;
    int previous = 0; // no draw yet: the first answer takes its first draw
    for (int i = 1; i <= n; ++i) {
        int d = random_.draw(n) + 1;
        // Waits for the clock to tick to a time that gives another number.
        while (d == previous)
            d = random_.draw(n) + 1;
        previous = d;
        int j = d;
        while (ordre[j] != 100)
            j = j + 1 > n ? 1 : j + 1;
        ordre[j] = i;
    }
    state.rang = 1;
}

std::function<void()> Exercise::handler(const QString& control) {
    static const QString answerButton = QStringLiteral("Button");
    if (control == u"BitBtn1")
        return [this] { BitBtn1Click(); };
    if (control == u"BitBtn3")
        return [this] { BitBtn3Click(); };
    if (control == u"BitBtn4")
        return [this] { BitBtn4Click(); };
    if (control == u"BitBtn5")
        return [this] { BitBtn5Click(); };
    if (control == u"fondamentaux")
        return [this] { fondamentauxClick(); };
    if (control == u"avecrenversements")
        return [this] { avecrenversementsClick(); };
    if (control == u"Barmezro1")
        return [this] { Barmezro1Click(); };
    if (control.startsWith(answerButton)) {
        const QString number = control.mid(answerButton.size());
        const int n = number.toInt();
        // The answer is the button's own number, not the degree on its caption.
        if (n >= 1 && n <= 10 && QString::number(n) == number)
            return [this, n] { jugement(n); };
    }
    return {};
}
