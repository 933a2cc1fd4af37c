#pragma once

#include <QString>
#include <stdexcept>

// A failure that ends the handler of a click and is shown to the user at the window's edge.
// Its text is the system's own message, without the final period the error box adds.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};
