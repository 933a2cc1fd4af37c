#pragma once

#include "exercise/Control.h"

#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <set>

class Bevel;
class Exercise;
struct OfferedKey;
class Panel;
class QAction;
class QLabel;
class QMenu;
class QPushButton;

// The program's single window: a borderless 640 x 480 window with two rows of degree buttons,
// the picture buttons of the question cycle, the score panel, the settings button with its
// pop-up menu and the close button. It is a view: it shows what the exercise writes through
// WindowControls, and each click runs the exercise's handler bound to that control (Handlers.h);
// it keeps no exercise state of its own. Every component carries its designer name as
// objectName. Keys press the buttons as clicks do (ControlKeys), and a screen reader reads each
// control by its French name and description (ControlDescriptions).
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Binds every control to its handler in the exercise. An error that ends a handler is shown
    // in the error box, and the program goes on with the state as the handler left it.
    void bind(Exercise& exercise);
    // What a close by other means than the close button runs first (the window manager, the
    // end of the session); the window closes however it ends, an error shown in the error box.
    void onClosing(std::function<void()> closing) { closing_ = std::move(closing); }
    // Closes the window once the exercise has ended the series (the close button).
    void closeAfterSeriesEnd();
    // Runs this now, or right after the handler that runs, if one does: a handler is never cut
    // into, though the clock's sleep lets the program's other events through while a cadence
    // sounds (a screen reader's press, a stop signal, the session's end).
    void betweenHandlers(std::function<void()> work);
    // Runs this once, from the event loop, after the window's first paint: what start-up leaves
    // until the student sees the window.
    void afterFirstPaint(std::function<void()> work) { firstPainted_ = std::move(work); }
    // Runs what another window asks of the exercise as a handler of this one is run: never cut
    // into, an error shown in the error box.
    void runHandler(const std::function<void()>& handler) { run(handler); }
    // The key of a control that no click reaches works, or does nothing (ControlKeys); the
    // control's description names it only while it works.
    void offerKey(Control control, bool offered);
    // Puts the answer label where its text fits: a contrast's two parts (a line break between
    // them) beside the answers' rows.
    void placeAnswer();

    // The component of that designer name.
    QWidget* widget(Control control) const;
    QLabel* label(Control control) const;

    // The controls, in their designer order.
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
    QPushButton* BitBtn4;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;
    QPushButton* Button6;
    QPushButton* Button7;
    QPushButton* Button8;
    QPushButton* Button9;
    QPushButton* Button10;
    QMenu* PopupMenu1;
    QAction* fondamentaux;
    QAction* avecrenversements;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QAction* bid;
    Bevel* Bevel1;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    Bevel* Bevel2;
    QLabel* Label9;
    QAction* Choixdutimbre1;
    QAction* Barmezro1;
    QPushButton* BitBtn5;
    Bevel* Bevel3;
    QPushButton* Button25;
    QLabel* Label10;
    QLabel* Label11;
    QLabel* Label12;
    QLabel* Label13;
    Panel* Panel2;
    Panel* Panel3;

public slots:
    void Button25Click();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The keys that press buttons (ControlKeys).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    // Accessible names, descriptions and tooltips (ControlDescriptions, ControlKeys).
    void describeControls();
    void describe(Control which, const QString& name, QString description);
    // The row of a key that works only while offered; null for the keys that always work.
    static const OfferedKey* offered(Control control);
    QAction* action(Control control) const;
    // Runs a handler; an error ends it and is shown in the error box. False when an error
    // ended it. One asked for while another runs waits for it (betweenHandlers), and is taken
    // as done.
    bool run(const std::function<void()>& handler);
    bool runNow(const std::function<void()>& handler);

    std::function<void()> closing_;
    std::function<void()> firstPainted_;
    bool centred_ = false;
    bool closingAfterSeriesEnd_ = false;
    bool running_ = false;
    std::deque<std::function<void()>> waiting_;
    std::set<Control> offeredKeys_;
    std::map<Control, std::function<void()>> keyHandlers_;
};
