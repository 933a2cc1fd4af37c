#pragma once

#include <QPushButton>

// A push button of the window with a keyboard user's manners: Enter and Return press it as
// Space does, and while the keyboard moves the focus (after Tab) the focused button shows a
// frame 2 pixels wide inside its edge. Focus given by the mouse or by the program shows nothing
// more than the style draws, so the window at rest looks as it always has.
class PushButton : public QPushButton {
    Q_OBJECT

public:
    explicit PushButton(QWidget* parent) : QPushButton(parent) {}
    PushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool showsFocusFrame() const;
};
