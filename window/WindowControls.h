#pragma once

#include "exercise/WindowOperations.h"

class TForm1;

// The window operations that the exercise asks for, done on the window's controls.
class WindowControls : public WindowOperations {
public:
    explicit WindowControls(TForm1& form) : form_(form) {}

    void setText(Control label, const QString& text) override;
    void setVisible(Control control, bool shown) override;
    void setEnabled(Control control, bool enabled) override;
    void offerKey(Control control, bool offered) override;
    void setSize(int width, int height) override;
    // Closes the window once the exercise has ended the series (BitBtn5).
    void close() override;
    void processMessages() override;
    void showMessage(const QString& text) override;

private:
    TForm1& form_;
};
