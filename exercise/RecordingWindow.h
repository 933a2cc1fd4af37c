#pragma once

#include "WindowOperations.h"

#include <QHash>
#include <QStringList>

#include <functional>

// Window operations without a window: each one is kept as a line of text ("text Label3
// \"Questions: 0\"", "show BitBtn1", "pump", …) and the controls' last texts and visibility are
// remembered, for tests and the scenario driver.
class RecordingWindow : public WindowOperations {
public:
    void setText(const QString& control, const QString& text) override;
    void setVisible(const QString& control, bool shown) override;
    void enable(const QString& control) override;
    void setSize(int width, int height) override;
    void close() override;
    void processMessages() override;
    void showMessage(const QString& text) override;

    // Called with every line as it is recorded.
    void onEvent(std::function<void(const QString&)> listener) { listener_ = std::move(listener); }

    const QStringList& events() const { return events_; }
    void clear() { events_.clear(); }
    QString text(const QString& control) const { return texts_.value(control); }
    bool isShown(const QString& control) const { return shown_.value(control, true); }
    bool closed() const { return closed_; }

private:
    void record(const QString& line);

    QStringList events_;
    QHash<QString, QString> texts_;
    QHash<QString, bool> shown_;
    bool closed_ = false;
    std::function<void(const QString&)> listener_;
};
