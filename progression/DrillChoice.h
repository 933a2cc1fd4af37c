#pragma once

#include "exercise/Drill.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

// The drills installed with the program, each by its title, with what it asks, and a button
// that starts the one chosen in the exercise's window (its running series ends as a change of
// mode ends one). Made on the window's thread; the start runs there too.
class DrillChoice : public QWidget {
    Q_OBJECT

public:
    explicit DrillChoice(std::function<void(const Drill&)> start, QWidget* parent = nullptr);

private:
    void showChosen();
    void startChosen();

    std::function<void(const Drill&)> start_;
    QListWidget* list_;
    QLabel* description_;
    QPushButton* play_;
};
