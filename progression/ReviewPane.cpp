/*
 * Lists the questions of a period page by page and, for the one selected, draws and plays the
 * cadence asked and the one the first answer leads to. load() empties the list and asks for the
 * first page; showFirstPage restarts the list with it and with a function that fetches the next
 * ones. Each change of row goes through select(), which sets askedHeard_ and answerHeard_, from
 * which showListening enables the buttons. Late answers are dropped by two counters, asked_ in the
 * pane and generation_ in the list. The play methods rebuild the chords from the row's drill,
 * found by drillOf(), and need the replay that playThrough makes.
 */
#include "progression/ReviewPane.h"

#include "exercise/Cadence.h"
#include "exercise/DrillFile.h"
#include "exercise/DrillPresets.h"
#include "exercise/KeyNames.h"
#include "host/Error.h"
#include "host/LoggingCategories.h"
#include "progression/AnswerNames.h"
#include "progression/CadenceReplay.h"
#include "progression/KeyboardPicture.h"
#include "progression/QuestionPages.h"
#include "progression/StaffPicture.h"
#include "sound/Umidi.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <vector>

namespace {

// In the order of QuestionFilter.
constexpr const char* filterNames[] = {"manquées du premier coup", "abandonnées", "toutes"};
// In the order of Column. Their number is repeated as 4 in columnCount and headerData, so a column
// added here must be counted there too.
constexpr const char* columnNames[] = {"Posée le", "Accords", "Question", "Réponses"};
enum Column { AskedAt, Chords, Keys, Answers };

using AnswerNames::degreeOf;

using KeyNames::answerButton;

// The answers in the order given, and how the question ended.
QString answersText(const AskedQuestion& q) {
    QStringList wrong;
    for (const int button : q.wrongAnswers)
        wrong += answerButton(button, q.major);
    const QString before = wrong.join(QStringLiteral(", "));
    // With wrong answers A and B and C expected, a question ended right reads "A, B, puis C
    // juste"; without wrong ones, "C, juste du premier coup".
    switch (q.outcome) {
    case Outcome::Right:
        return before.isEmpty() ? QStringLiteral("%1, juste du premier coup")
                                      .arg(answerButton(q.expected, q.major))
                                : QStringLiteral("%1, puis %2 juste")
                                      .arg(before, answerButton(q.expected, q.major));
    case Outcome::Abandoned:
        return before.isEmpty() ? QStringLiteral("abandon sans réponse")
                                : QStringLiteral("%1, puis abandon").arg(before);
    case Outcome::Open:
        // Leaves the switch for the return below, which also serves an outcome that matches no
        // case.
        break;
    }
    return before.isEmpty() ? QStringLiteral("série interrompue sans réponse")
                            : QStringLiteral("%1, puis série interrompue").arg(before);
}

// The three chords of the question's home key to the new key on that degree, as its drill
// played them: its tables and its chord lengths (its instrument is the port's to set).
std::array<Cadence::Chord, 3> chordsAsAsked(const Drill& drill, const AskedQuestion& q,
                                            int degree) {
    return Cadence::chords(drill.tables, q.major, q.tonic, degree, drill.lengths);
}

// The chord tables of a question of the whole exercise; the drill's name for another drill,
// whose tables alone would not say what was asked.
QString chordsText(const AskedQuestion& q) {
    // A mode that is not known has no tables, so a drill's name is then shown as it is. A name
    // equal to that of the mode's tables says no more than the mode, and the plain word below is
    // used.
    const std::optional<ChordTables> tables = knownTables(q.mode);
    if (!q.drill.isEmpty() && (!tables || q.drill != tablesName(*tables)))
        return q.drill;
    return q.mode == 1 ? QStringLiteral("fondamentaux") : QStringLiteral("renversements");
}

QString askedAtText(const AskedQuestion& q) {
    return QDateTime::fromMSecsSinceEpoch(q.askedAtMs)
        .toLocalTime()
        .toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

} // namespace

// The questions that the filter keeps, read a page at a time as the list is scrolled down to
// them: a period of many thousands opens as fast as one of a few. A page is asked of the
// reading thread and added once it comes.
class ReviewList : public QAbstractTableModel {
public:
    using Delivery = std::function<void(const QList<AskedQuestion>& page)>;
    // Asks for `count` questions from the one at `offset`, delivered on the window's thread.
    using Pages = std::function<void(int offset, int count, Delivery delivery)>;
    // The size asked for is also the test for the end: a page shorter than this is the last.
    // load() asks for its first page with the same constant, so that start() can judge it in the
    // same way.
    static constexpr int pageSize = 200;

    using QAbstractTableModel::QAbstractTableModel;

    // Forgets the questions read, and starts again from the first page, read already; no pages:
    // nothing more to read.
    void start(Pages pages, const QList<AskedQuestion>& first) {
        beginResetModel();
        // Pages asked for before this point carry the older number and are dropped when they
        // arrive.
        ++generation_;
        pages_ = std::move(pages);
        questions_ = first;
        // 200 questions read may be followed by more, 199 may not. A period of exactly 200 costs
        // one more request, which comes back empty and closes the list.
        complete_ = !pages_ || first.size() < pageSize;
        // Cleared here because the answer still awaited, if there is one, returns early without
        // clearing it; the new list could otherwise fetch nothing more.
        fetching_ = false;
        endResetModel();
    }
    // Null for a row outside the list, including the -1 of an invalid index. The pointer goes into
    // questions_ and holds until a page is added or the list restarts, so callers use it at once
    // and do not keep it.
    const AskedQuestion* at(int row) const {
        return row >= 0 && row < questions_.size() ? &questions_[row] : nullptr;
    }

    // The view asks this as it is scrolled towards the end. It answers no while a page is on its
    // way, or the same offset would be asked for twice.
    bool canFetchMore(const QModelIndex& parent) const override {
        return !parent.isValid() && !complete_ && !fetching_ && pages_;
    }
    void fetchMore(const QModelIndex& parent) override {
        if (!canFetchMore(parent))
            return;
        // Set before the request is made, so that it already holds whenever the answer comes.
        fetching_ = true;
        // The number of questions held is the offset of the next one: with 400 held, this asks for
        // those at 400 to 599.
        pages_(static_cast<int>(questions_.size()), pageSize,
               [this, generation = generation_](const QList<AskedQuestion>& more) {
                   // A page of a list started again since is not this list's.
                   if (generation != generation_)
                       return;
                   fetching_ = false;
                   // Judged before the empty page is turned away, since an empty page too means
                   // that the end is reached.
                   complete_ = more.size() < pageSize;
                   if (more.isEmpty())
                       return;
                   // With 200 rows held and 50 more, rows 200 to 249 are announced. An empty page
                   // would announce a last row before the first, hence the return above.
                   beginInsertRows({}, static_cast<int>(questions_.size()),
                                   static_cast<int>(questions_.size() + more.size() - 1));
                   questions_.append(more);
                   endInsertRows();
               });
    }
    // A table's cells have no children, so a valid parent has no rows; Qt expects this of table
    // models.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(questions_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 4;
    }
    // The accessible text is the same as the text displayed. Other roles get nothing, and the view
    // falls back on its own defaults.
    QVariant data(const QModelIndex& index, int role) const override {
        const AskedQuestion* q = at(index.row());
        if (!q || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
            return {};
        switch (index.column()) {
        case AskedAt:
            return askedAtText(*q);
        case Chords:
            return chordsText(*q);
        case Keys:
            return KeyNames::question(q->tonic, q->major, degreeOf(q->expected));
        case Answers:
            return answersText(*q);
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
            return QString::fromUtf8(columnNames[section]);
        return {};
    }

private:
    Pages pages_;
    QList<AskedQuestion> questions_;
    // True until start() says otherwise, so a list just made asks for nothing.
    bool complete_ = true;
    bool fetching_ = false;
    // Raised by each start(); a request remembers the value it was made under.
    quint64 generation_ = 0;
};

// Reads nothing by itself: load() runs when the filter changes, or when a period has been given
// and the pane is visible. The pages are kept by reference, and the port may be null, in which
// case the buttons stay disabled and say why.
ReviewPane::ReviewPane(QuestionPages& pages, TMidi* port, QWidget* parent)
    : QWidget(parent), pages_(pages) {
    setObjectName(QStringLiteral("review"));

    filter_ = new QComboBox;
    filter_->setObjectName(QStringLiteral("reviewFilter"));
    filter_->setAccessibleName(QStringLiteral("Questions montrées"));
    for (const char* name : filterNames)
        filter_->addItem(QString::fromUtf8(name));
    auto* filterLabel = new QLabel(QStringLiteral("&Questions :"));
    filterLabel->setBuddy(filter_);

    notice_ = new QLabel;
    notice_->setObjectName(QStringLiteral("reviewNotice"));
    notice_->setWordWrap(true);

    list_ = new ReviewList(this);
    view_ = new QTableView;
    view_->setObjectName(QStringLiteral("reviewList"));
    view_->setAccessibleName(QStringLiteral("Questions de la période"));
    view_->setAccessibleDescription(
        QStringLiteral("La plus récente en premier : quand elle a été posée, ses accords, les "
                       "deux tons et le degré, les réponses données dans l'ordre."));
    // Comes before the connection to selectionModel() below, since setModel gives the view a new
    // selection model.
    view_->setModel(list_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->verticalHeader()->hide();
    // Fixed heights and widths: nothing is measured over the rows, however many.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    const QFontMetrics metrics = fontMetrics();
    // The widths are measured on sample texts, a date in zeros and long names, plus a margin of 16
    // pixels; the last column takes what is left.
    view_->setColumnWidth(AskedAt,
                          metrics.horizontalAdvance(QStringLiteral("00/00/0000 00:00")) + 16);
    view_->setColumnWidth(Chords, metrics.horizontalAdvance(QStringLiteral("renversements")) + 16);
    view_->setColumnWidth(
        Keys, metrics.horizontalAdvance(QStringLiteral(
                  "fa dièse majeur → la dièse mineur : degré III, le relatif de la dominante")) +
                  16);
    view_->horizontalHeader()->setStretchLastSection(true);
    // When no row is current the index is invalid and its row is -1, which select() takes as
    // "nothing chosen".
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { select(current.row()); });
    // Connected after the entries were added: the first addItem changes the current index, and
    // would already start a reading.
    connect(filter_, &QComboBox::currentIndexChanged, this, &ReviewPane::load);

    detail_ = new QLabel;
    detail_->setObjectName(QStringLiteral("reviewDetail"));
    detail_->setWordWrap(true);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    listenAsked_ = new QPushButton(QStringLiteral("Écouter la &cadence"));
    listenAsked_->setObjectName(QStringLiteral("listenAsked"));
    listenAnswer_ = new QPushButton(QStringLiteral("Écouter &ma réponse"));
    listenAnswer_->setObjectName(QStringLiteral("listenAnswer"));
    stop_ = new QPushButton(QStringLiteral("&Arrêter"));
    stop_->setObjectName(QStringLiteral("stopReplay"));
    stop_->setAccessibleDescription(QStringLiteral("Arrête la cadence qui joue (Alt+A ou Échap)"));
    stop_->setToolTip(stop_->accessibleDescription());
    connect(listenAsked_, &QPushButton::clicked, this, &ReviewPane::playAsked);
    connect(listenAnswer_, &QPushButton::clicked, this, &ReviewPane::playAnswer);
    connect(stop_, &QPushButton::clicked, this, &ReviewPane::stop);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Limits the shortcut to the focus being inside the pane. With the focus elsewhere in the
    // window, Escape is left to the window itself.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &ReviewPane::stop);

    caption_ = new QLabel;
    caption_->setObjectName(QStringLiteral("keyboardCaption"));
    keyboard_ = new KeyboardPicture;
    keyboard_->setObjectName(QStringLiteral("keyboard"));
    listenSlowly_ = new QPushButton(QStringLiteral("Écouter &lentement"));
    listenSlowly_->setObjectName(QStringLiteral("listenSlowly"));
    connect(listenSlowly_, &QPushButton::clicked, this, &ReviewPane::playSlowly);
    answerCaption_ = new QLabel;
    answerCaption_->setObjectName(QStringLiteral("answerKeyboardCaption"));
    answerKeyboard_ = new KeyboardPicture;
    answerKeyboard_->setObjectName(QStringLiteral("answerKeyboard"));
    answerKeyboard_->setAccessibleName(QStringLiteral("Accords de ma réponse sur le clavier"));
    staff_ = new StaffPicture;
    staff_->setObjectName(QStringLiteral("staff"));
    connect(staff_, &StaffPicture::chordClicked, this, &ReviewPane::playChord);
    // The chords count from 0 and the keys from 1: Alt+1 plays chord 0 and Alt+3 chord 2. The
    // staff reports a clicked chord to the same playChord.
    for (const int chord : {0, 1, 2}) {
        auto* key = new QShortcut(QKeySequence(Qt::AltModifier | (Qt::Key_1 + chord)), this);
        key->setContext(Qt::WidgetWithChildrenShortcut);
        connect(key, &QShortcut::activated, this, [this, chord] { playChord(chord); });
    }

    auto* top = new QHBoxLayout;
    top->addWidget(filterLabel);
    top->addWidget(filter_);
    top->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(listenAsked_);
    buttons->addWidget(listenSlowly_);
    buttons->addWidget(listenAnswer_);
    buttons->addWidget(stop_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(notice_);
    layout->addWidget(view_, 1);
    layout->addWidget(detail_);
    layout->addLayout(buttons);
    // The staff, then the asked cadence's keyboard beside the first answer's.
    auto* pictures = new QHBoxLayout;
    auto* staffColumn = new QVBoxLayout;
    staffColumn->addWidget(new QLabel(QStringLiteral("Cadence posée, sur la portée")));
    staffColumn->addWidget(staff_, 1);
    auto* askedColumn = new QVBoxLayout;
    askedColumn->addWidget(caption_);
    askedColumn->addWidget(keyboard_, 1);
    auto* answerColumn = new QVBoxLayout;
    answerColumn->addWidget(answerCaption_);
    answerColumn->addWidget(answerKeyboard_, 1);
    for (QVBoxLayout* column : {staffColumn, askedColumn, answerColumn})
        pictures->addLayout(column, 1);
    layout->addLayout(pictures);
    // Comes after all the widgets are made, since it clears them. It also sets both heard flags,
    // which showListening reads.
    select(-1);
    if (port)
        playThrough(*port);
    else
        showListening();
}

// Defined here, where CadenceReplay is a complete type, as the destruction of a unique_ptr to it
// requires.
ReviewPane::~ReviewPane() = default;

void ReviewPane::playThrough(TMidi& port) {
    // The earlier replay goes while its own port is still the one in port_; its connection to
    // showPlaying goes with it.
    replay_.reset();
    port_ = &port;
    // The pane is its QObject parent and replay_ owns it too. Members are destroyed before the
    // base class deletes its children, and a QObject leaves its parent as it goes, so it is
    // deleted once.
    replay_ = std::make_unique<CadenceReplay>(port, this);
    replay_->setObjectName(QStringLiteral("cadenceReplay"));
    connect(replay_.get(), &CadenceReplay::finished, this, &ReviewPane::showPlaying);
    showListening();
}

// replay_ is tested first because port_ is set together with it in playThrough. A port without a
// handle counts as no instrument.
bool ReviewPane::heard() const { return replay_ && port_->Handle; }

// Brings the three listening buttons in line with the instrument and the row chosen. It must run
// after either changes: playThrough calls it for the port, select() for the flags. Without an
// instrument, the descriptions give the reason in place of what the button does.
void ReviewPane::showListening() {
    const QString asked = QStringLiteral("Rejoue la cadence de la question choisie, telle "
                                         "qu'elle a été posée (Alt+C)");
    const QString answer = QStringLiteral("Joue la cadence qui mène, depuis le même ton, au ton "
                                          "de ma première réponse (Alt+M)");
    const QString silent =
        QStringLiteral("Aucun instrument MIDI n'a été trouvé : la cadence ne peut être entendue.");
    listenAsked_->setAccessibleDescription(heard() ? asked : silent);
    listenAnswer_->setAccessibleDescription(heard() ? answer : silent);
    listenSlowly_->setAccessibleDescription(
        heard()
            ? QStringLiteral("Rejoue la cadence de la question choisie à demi-vitesse (Alt+L) ; "
                             "Alt+1, Alt+2 et Alt+3 jouent chacun de ses accords seul")
            : silent);
    for (QPushButton* button : {listenAsked_, listenSlowly_, listenAnswer_})
        button->setToolTip(button->accessibleDescription());
    listenAsked_->setEnabled(heard() && askedHeard_);
    listenSlowly_->setEnabled(heard() && askedHeard_);
    listenAnswer_->setEnabled(heard() && answerHeard_);
    showPlaying();
}

// While the pane is hidden it is merely marked stale: a period changed three times behind another
// tab costs one reading, made by showEvent.
void ReviewPane::showPeriod(const std::optional<QDateTime>& from, int loggedSeries) {
    from_ = from;
    loggedSeries_ = loggedSeries;
    stale_ = true;
    if (isVisible())
        load();
}

void ReviewPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_)
        load();
}

// A cadence does not go on playing once its tab is left.
void ReviewPane::hideEvent(QHideEvent* event) {
    stop();
    QWidget::hideEvent(event);
}

// Starts the list over for the period and filter in force. Called by showPeriod, by showEvent and
// by a change of filter; the result comes to showFirstPage.
void ReviewPane::load() {
    stale_ = false;
    const quint64 asked = ++asked_;
    // With no pages function the list counts as complete, so the view asks for nothing while the
    // first page is awaited.
    list_->start({}, {});
    // Called by hand: when a model is reset, the selection model forgets its current row without
    // emitting a signal.
    select(-1);
    notice_->setText(QStringLiteral("Lecture…"));
    notice_->setVisible(true);
    // The index of the entry is the value of the filter, which ties filterNames to the order of
    // the enumeration.
    const auto filter = static_cast<QuestionFilter>(filter_->currentIndex());
    struct FirstPage {
        QList<AskedQuestion> questions;
        bool anyOfThePeriod = false;
        QString problem;
    };
    auto first = std::make_shared<FirstPage>();
    pages_.readQuestions(
        this,
        [first, filter, from = from_](const QuestionPages::Reader& questions) {
            try {
                first->questions = questions(from, filter, 0, ReviewList::pageSize);
                // The second query runs when a narrower filter found nothing, and asks for one
                // question of any kind. It tells a period without questions from one that has
                // some, but none of the kind chosen.
                first->anyOfThePeriod = !first->questions.isEmpty() ||
                                        (filter != QuestionFilter::All &&
                                         !questions(from, QuestionFilter::All, 0, 1).isEmpty());
            } catch (const Error& e) {
                first->problem = e.message();
            }
        },
        [this, first, filter, asked](const QString& failure) {
            // Changing the filter twice in a row makes two requests; the first answer carries the
            // smaller number and is ignored.
            if (asked == asked_)
                showFirstPage(filter, first->questions, first->anyOfThePeriod,
                              failure.isEmpty() ? first->problem : failure);
        });
}

void ReviewPane::showFirstPage(QuestionFilter filter, const QList<AskedQuestion>& questions,
                               bool anyOfThePeriod, const QString& problem) {
    // The filter and the start are copied, so the next pages continue the query that gave the
    // first one even if from_ or the filter changes meanwhile. An offset has a meaning within one
    // query alone.
    const auto pages = [this, filter, from = from_](int offset, int count,
                                                    ReviewList::Delivery delivery) {
        // The page is filled on the reading thread and delivered on the pane's. If the reading
        // fails it stays empty, which the list takes as its end.
        auto page = std::make_shared<QList<AskedQuestion>>();
        pages_.readQuestions(
            this,
            [page, filter, from, offset, count](const QuestionPages::Reader& questions) {
                try {
                    *page = questions(from, filter, offset, count);
                } catch (const Error&) {
                    // The list ends there; the first page said why the history cannot be read.
                }
            },
            [page, delivery = std::move(delivery)](const QString&) { delivery(*page); });
    };
    // After a problem the list gets no pages function, so scrolling does not repeat a reading that
    // has just failed.
    list_->start(problem.isEmpty() ? ReviewList::Pages(pages) : ReviewList::Pages(), questions);

    QStringList notices;
    if (loggedSeries_ > 0)
        notices += loggedSeries_ == 1
                       ? QStringLiteral("1 série de cette période vient du journal des résultats, "
                                        "qui ne garde pas ses questions : elle n'est pas ici.")
                       : QStringLiteral("%1 séries de cette période viennent du journal des "
                                        "résultats, qui ne garde pas leurs questions : elles ne "
                                        "sont pas ici.")
                             .arg(loggedSeries_);
    // The list already holds the first page here, so its row count tells whether there is anything
    // to show. After a problem, an empty list is not reported as an empty period.
    if (list_->rowCount() == 0 && problem.isEmpty())
        notices += filter == QuestionFilter::All || !anyOfThePeriod
                       ? QStringLiteral("Aucune question pour cette période.")
                       : QStringLiteral("Aucune question de ce genre pour cette période.");
    // Put before the other notices, as it explains why the list is empty.
    if (!problem.isEmpty())
        notices.prepend(QStringLiteral("Les questions ne peuvent être lues : %1.").arg(problem));
    notice_->setText(notices.join(u'\n'));
    notice_->setVisible(!notices.isEmpty());
    qCDebug(lcProgression) << "review: first page shown," << list_->rowCount() << "questions";
    // Selecting the row changes the current one, which brings select(0) through the connection
    // made in the constructor. An empty list emits nothing, so the details are cleared directly.
    if (list_->rowCount() > 0)
        view_->selectRow(0);
    else
        select(-1);
}

void ReviewPane::select(int row) {
    // What is playing belongs to the row being left.
    stop();
    const AskedQuestion* q = list_->at(row);
    if (!q) {
        detail_->clear();
        caption_->clear();
        keyboard_->clear();
        answerCaption_->clear();
        answerKeyboard_->clear();
        staff_->clear();
        askedHeard_ = answerHeard_ = false;
        showListening();
        return;
    }
    const KeyNames::Key home = KeyNames::homeKey(q->tonic, q->major);
    const std::optional<Drill> drill = drillOf(*q);
    // A damaged row's question of no known mode is told, but it has no cadence to show.
    const std::optional<KeyNames::Key> asked =
        drill ? KeyNames::newKey(home, degreeOf(q->expected)) : std::nullopt;
    QString text = KeyNames::question(q->tonic, q->major, degreeOf(q->expected)) + u'.';
    const std::optional<int> first = q->firstAnswer();
    bool answerHeard = false;
    if (!first) {
        // answerHeard stays false on this path, so the button for the answer is disabled while the
        // cadence asked can still be played.
        text += QStringLiteral(" Aucune réponse donnée.");
    } else if (*first == q->expected) {
        text += QStringLiteral(" Première réponse juste.");
        // A right first answer leads to the key asked, so playing "my answer" gives the same
        // cadence as the question.
        answerHeard = true;
    } else if (const auto answered = KeyNames::newKey(home, degreeOf(*first)); answered && drill) {
        text += QStringLiteral(" Première réponse : %1, soit %2 (%3).")
                    .arg(answerButton(*first, q->major), KeyNames::name(*answered),
                         KeyNames::relation(q->major, degreeOf(*first)));
        // The new key was found and there is a drill to take the chords from: both are needed to
        // play it. Otherwise the answer is told in words and the button stays disabled.
        answerHeard = true;
    } else {
        text += QStringLiteral(" Première réponse : %1, degré sans cadence depuis %2.")
                    .arg(answerButton(*first, q->major), KeyNames::name(home));
    }
    detail_->setText(text);
    if (asked) {
        caption_->setText(QStringLiteral("Cadence posée : %1 → %2")
                              .arg(KeyNames::name(home), KeyNames::name(*asked)));
        keyboard_->setCadence(chordsAsAsked(*drill, *q, degreeOf(q->expected)), home, *asked);
        staff_->setCadence(chordsAsAsked(*drill, *q, degreeOf(q->expected)), home, *asked);
    } else {
        staff_->clear();
    }
    showAnswerKeyboard(*q);
    askedHeard_ = asked.has_value();
    // A right first answer sets answerHeard without looking at the drill, so the cadence asked
    // must exist as well.
    answerHeard_ = asked && answerHeard;
    showListening();
}

// Draws the first answer's cadence when it was wrong and leads to a key. In the other cases the
// keyboard is cleared and the caption says why, or stays empty when the degree has no cadence or
// no drill is known.
void ReviewPane::showAnswerKeyboard(const AskedQuestion& q) {
    const std::optional<int> first = q.firstAnswer();
    const KeyNames::Key home = KeyNames::homeKey(q.tonic, q.major);
    const std::optional<Drill> drill = drillOf(q);
    const std::optional<KeyNames::Key> answered =
        first && drill ? KeyNames::newKey(home, degreeOf(*first)) : std::nullopt;
    if (!first || *first == q.expected || !answered) {
        answerCaption_->setText(!first                 ? QStringLiteral("Aucune réponse donnée")
                                : *first == q.expected ? QStringLiteral("Première réponse juste")
                                                       : QString());
        answerKeyboard_->clear();
        return;
    }
    answerCaption_->setText(QStringLiteral("Cadence de ma réponse : %1 → %2")
                                .arg(KeyNames::name(home), KeyNames::name(*answered)));
    answerKeyboard_->setCadence(chordsAsAsked(*drill, q, degreeOf(*first)), home, *answered);
}

// Looks the question up again from the current row instead of keeping a pointer to it, which an
// added page could invalidate. Each condition is tested anew before anything is sent to the port.
void ReviewPane::playAsked() {
    const AskedQuestion* q = list_->at(view_->currentIndex().row());
    if (!heard() || !q)
        return;
    const KeyNames::Key home = KeyNames::homeKey(q->tonic, q->major);
    const std::optional<KeyNames::Key> asked = KeyNames::newKey(home, degreeOf(q->expected));
    const std::optional<Drill> drill = drillOf(*q);
    if (!asked || !drill)
        return;
    const auto chords = chordsAsAsked(*drill, *q, degreeOf(q->expected));
    caption_->setText(QStringLiteral("Cadence posée : %1 → %2")
                          .arg(KeyNames::name(home), KeyNames::name(*asked)));
    keyboard_->setCadence(chords, home, *asked);
    // The instrument is set on the port before the first chord, since the chords themselves carry
    // their notes and lengths but not the drill's program.
    port_->Program(static_cast<std::uint8_t>(drill->program));
    replay_->play(chords);
    showPlaying();
}

void ReviewPane::playAnswer() {
    const AskedQuestion* q = list_->at(view_->currentIndex().row());
    if (!heard() || !q || !q->firstAnswer())
        return;
    // Same home key, tables and lengths as the question, with the degree of the first answer in
    // place of the one expected: the two cadences differ by where they lead.
    const int degree = degreeOf(*q->firstAnswer());
    const KeyNames::Key home = KeyNames::homeKey(q->tonic, q->major);
    const std::optional<KeyNames::Key> answered = KeyNames::newKey(home, degree);
    const std::optional<Drill> drill = drillOf(*q);
    if (!answered || !drill)
        return;
    port_->Program(static_cast<std::uint8_t>(drill->program));
    replay_->play(chordsAsAsked(*drill, *q, degree));
    showPlaying();
}

void ReviewPane::playSlowly() {
    const AskedQuestion* q = list_->at(view_->currentIndex().row());
    const std::optional<Drill> drill = q ? drillOf(*q) : std::nullopt;
    // askedHeard_ stands for the test of the new key that playAsked makes: select() sets it when
    // the row has both a key and a drill.
    if (!heard() || !q || !askedHeard_ || !drill)
        return;
    std::vector<Cadence::Chord> chords;
    // Each chord is taken by value, so the doubling applies to this copy: a duration of 500
    // becomes 1000 here, and playAsked still builds its chords at their own length.
    for (Cadence::Chord chord : chordsAsAsked(*drill, *q, degreeOf(q->expected))) {
        chord.duration *= 2;
        chords.push_back(std::move(chord));
    }
    port_->Program(static_cast<std::uint8_t>(drill->program));
    replay_->playChords(std::move(chords));
    showPlaying();
}

void ReviewPane::playChord(int chord) {
    const AskedQuestion* q = list_->at(view_->currentIndex().row());
    const std::optional<Drill> drill = q ? drillOf(*q) : std::nullopt;
    // The index is checked before it is used on a std::array, whose operator[] does not check it.
    // The valid values are 0, 1 and 2.
    if (!heard() || !q || !askedHeard_ || !drill || chord < 0 || chord > 2)
        return;
    port_->Program(static_cast<std::uint8_t>(drill->program));
    replay_->playChords(
        std::vector<Cadence::Chord>{chordsAsAsked(*drill, *q, degreeOf(q->expected))[chord]});
    showPlaying();
}

// May be called at any moment, even before a port was given: select() and hideEvent do so without
// testing.
void ReviewPane::stop() {
    if (replay_)
        replay_->stop();
}

// Run after each start and when the replay reports its end, so that the stop button is enabled
// while something plays.
void ReviewPane::showPlaying() { stop_->setEnabled(replay_ && replay_->playing()); }

// Prefers the definition kept with the question, as long as it reads and its tables are those of
// the question's mode. Otherwise it falls back on the drill recorded under that name and mode. The
// result may be none, and callers then show and play no cadence.
std::optional<Drill> ReviewPane::drillOf(const AskedQuestion& q) {
    if (!q.drillDefinition.isEmpty()) {
        // Definitions already read are kept by their content: many rows of one drill cost one
        // parse.
        auto kept = kept_.find(q.drillDefinition);
        if (kept == kept_.end()) {
            std::optional<Drill> read;
            try {
                read = DrillFile::read(q.drillDefinition, q.drill);
            } catch (const Error& e) {
                // Kept by a later version, in a format this one does not read: said once.
                QString said = notice_->text();
                if (!said.isEmpty())
                    said += u'\n';
                notice_->setText(said + QStringLiteral("%1 : ses questions sont rejouées comme "
                                                       "l'exercice entier de leur mode.")
                                            .arg(e.message()));
                notice_->setVisible(true);
                qCDebug(lcProgression) << "review: a kept drill does not read:" << e.message();
            }
            // A failed reading is stored too, as an empty optional, so the same definition is not
            // parsed again and its notice is not repeated.
            kept = kept_.emplace(q.drillDefinition, std::move(read)).first;
        }
        // The comparison relies on the values of the tables' enumeration being the numbers used
        // for the modes.
        if (kept->second && static_cast<int>(kept->second->tables) == q.mode)
            return kept->second;
    }
    return DrillPresets::recorded(q.drill, q.mode);
}
