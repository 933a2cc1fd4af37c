#pragma once

#include "exercise/Control.h"

#include <QString>

// What the exercise asks of the window, always naming the control. Writing a label only changes
// its text; the window paints it when it next handles its paint messages.
class WindowOperations {
public:
    virtual ~WindowOperations() = default;
    virtual void setText(Control label, const QString& text) = 0;
    virtual void setVisible(Control control, bool shown) = 0;
    virtual void setEnabled(Control control, bool enabled) = 0;
    // The key of a control that no click reaches (the answer label's, in a drill that teaches
    // by contrast) works, or does nothing; its description names it only while it works.
    virtual void offerKey(Control control, bool offered) = 0;
    virtual void setSize(int width, int height) = 0;
    virtual void close() = 0;
    // Lets the window handle the messages pending in its queue once, then returns.
    virtual void processMessages() = 0;
    // A modal message box with one OK button.
    virtual void showMessage(const QString& text) = 0;
};
