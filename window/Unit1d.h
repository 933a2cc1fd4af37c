#pragma once

#include "Exercise.h"
#include "WindowOperations.h"

#include <QWidget>

#include <functional>

class Bevel;
class Clock;
class Panel;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class ResultsLog;
class TMidi;

// The program's single window: a borderless 640 x 480 window with two rows of degree buttons,
// the picture buttons of the question cycle, the score panel, the settings button with its
// pop-up menu and the close button. It owns the exercise and forwards every click to it; it
// keeps no exercise state of its own. Every control carries its designer name as objectName.
class TForm1 : public QWidget, public WindowOperations {
    Q_OBJECT

public:
    // Builds the controls, then runs the creation handler FormCreate.
    TForm1(TMidi& midi, Clock& clock, ResultsLog& log, const QString& decimalSeparator,
           QWidget* parent = nullptr);
    ~TForm1() override;

    Exercise& exercise() { return exercise_; }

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

    // What the exercise asks of the window.
    void setText(const QString& control, const QString& text) override;
    void setVisible(const QString& control, bool shown) override;
    void enable(const QString& control) override;
    void setSize(int width, int height) override;
    // Closes the window once the exercise has ended the series (BitBtn5).
    void close() override;
    void processMessages() override;
    void showMessage(const QString& text) override;
    using QWidget::setVisible;

public slots:
    void BitBtn1Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button25Click();
    void fondamentauxClick();
    void avecrenversementsClick();
    void Barmezro1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    void bindHandlers();
    // Runs what a click on the named control starts in the exercise.
    void click(const QString& control);
    // Runs a handler; an error ends it, is shown in the error box, and the program goes on with
    // the state as the handler left it. False when an error ended it.
    bool run(const std::function<void()>& handler);
    QWidget* controlNamed(const QString& name) const;

    Exercise exercise_;
    bool centred_ = false;
    bool closingAfterSeriesEnd_ = false;
};
