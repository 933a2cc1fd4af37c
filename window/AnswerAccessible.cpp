/*
 * Gives the answer label an accessible object that offers its text both as its name and through
 * the text interface. Once the factory is installed, Qt calls it when it needs an interface for an
 * object, and the label is recognised by its object name. An announcement sends two events about
 * the label, and a reader can then query the text, which is fetched from the label at each call.
 */
#include "window/AnswerAccessible.h"

#include <QFontMetrics>
#include <QLabel>

namespace {

// Null leaves the object to Qt's other factories, so other widgets keep their usual interface.
QAccessibleInterface* answerFactory(const QString&, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    if (label && label->objectName() == QLatin1String("Label9"))
        return new AnswerAccessible(label);
    return nullptr;
}

} // namespace

AnswerAccessible::AnswerAccessible(QLabel* label)
    : QAccessibleWidget(label, QAccessible::Notification) {}

void AnswerAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(answerFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void AnswerAccessible::announce(QLabel* label) {
    // Said once, as new text in the label; its showing state follows, for the readers that
    // speak a notification when it shows.
    QAccessibleTextInsertEvent inserted(label, 0, label->text());
    // The event carries the label's current text, so the label must be given the answer before
    // announce() is called.
    QAccessible::updateAccessibility(&inserted);
    QAccessibleEvent shown(label, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

QString AnswerAccessible::shown() const { return static_cast<QLabel*>(widget())->text(); }

QString AnswerAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name)
        return shown();
    return QAccessibleWidget::text(t);
}

// The cast matters: the text interface is a second base at its own address, and a plain this
// passed as void* would point to the wrong part.
void* AnswerAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QString AnswerAccessible::text(int startOffset, int endOffset) const {
    const QString all = shown();
    const int from = qBound(0, startOffset, all.size());
    // A negative end means the end of the text, and other offsets are clamped. With "Degré IV", 6
    // to -1 and 6 to 99 both give "IV", and 7 to 3 gives nothing.
    const int to = endOffset < 0 ? all.size() : qBound(from, endOffset, all.size());
    return all.mid(from, to - from);
}

int AnswerAccessible::characterCount() const { return static_cast<int>(shown().size()); }

void AnswerAccessible::selection(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
}

// In screen coordinates: the left edge is the width of the text before the character, added to the
// corner of the label's contents.
QRect AnswerAccessible::characterRect(int offset) const {
    const QString all = shown();
    if (offset < 0 || offset >= all.size())
        return {};
    const QFontMetrics metrics(widget()->font());
    const QPoint origin = widget()->mapToGlobal(widget()->contentsRect().topLeft());
    return {origin.x() + metrics.horizontalAdvance(all.left(offset)), origin.y(),
            metrics.horizontalAdvance(all.at(offset)), metrics.height()};
}

// Takes a screen point, as characterRect() gives screen rectangles; -1 when no character lies
// under it.
int AnswerAccessible::offsetAtPoint(const QPoint& point) const {
    const QString all = shown();
    for (int k = 0; k < all.size(); ++k)
        if (characterRect(k).contains(point))
            return k;
    return -1;
}

QString AnswerAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = offset;
    *endOffset = offset;
    return {};
}
