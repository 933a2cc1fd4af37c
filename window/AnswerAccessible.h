#pragma once

#include <QAccessibleWidget>

class QLabel;

// What a screen reader is told of the answer label (Label9): a notification, read by its text,
// whose text it can also read as text. The toolkit's bridge to the desktop (AT-SPI) forwards a
// text insertion only from an object that has text; a plain label has none, and a change of
// its name or its showing state is not spoken away from the focus. Runs on the window's thread.
class AnswerAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AnswerAccessible(QLabel* label);

    // Makes the toolkit give the answer label this interface; once, before the window is made.
    static void install();
    // Tells a screen reader that the label now shows this answer, without moving the focus.
    static void announce(QLabel* label);

    QString text(QAccessible::Text t) const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    // The label's text, read only; no caret and no selection.
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    int selectionCount() const override { return 0; }
    void selection(int, int* startOffset, int* endOffset) const override;
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    QString shown() const;
};
