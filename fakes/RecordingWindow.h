#pragma once

#include "exercise/WindowOperations.h"

#include <QStringList>

#include <functional>
#include <map>

// Window operations without a window: each one is kept as a line of text ("text Label3
// \"Questions: 0\"", "show BitBtn1", "pump", …) and the controls' last texts and visibility are
// remembered, for tests and the scenario driver.
class RecordingWindow : public WindowOperations {
public:
    void setText(Control label, const QString& text) override;
    void setVisible(Control control, bool shown) override;
    void setEnabled(Control control, bool enabled) override;
    void offerKey(Control control, bool offered) override;
    void setSize(int width, int height) override;
    void close() override;
    void processMessages() override;
    void showMessage(const QString& text) override;

    // Called with every line as it is recorded.
    void onEvent(std::function<void(const QString&)> listener) { listener_ = std::move(listener); }

    const QStringList& events() const { return events_; }
    void clear() { events_.clear(); }
    QString text(Control control) const {
        const auto found = texts_.find(control);
        return found == texts_.end() ? QString() : found->second;
    }
    bool isShown(Control control) const {
        const auto found = shown_.find(control);
        return found == shown_.end() || found->second;
    }
    // The same, by designer name, as scenarios and tests write them.
    QString text(const QString& control) const { return text(named(control)); }
    bool isShown(const QString& control) const { return isShown(named(control)); }
    bool isEnabled(Control control) const {
        const auto found = enabled_.find(control);
        return found == enabled_.end() || found->second;
    }
    bool keyOffered(Control control) const {
        const auto found = offered_.find(control);
        return found != offered_.end() && found->second;
    }
    bool closed() const { return closed_; }

private:
    static Control named(const QString& control);
    void record(const QString& line);

    QStringList events_;
    std::map<Control, QString> texts_;
    std::map<Control, bool> shown_;
    std::map<Control, bool> enabled_;
    std::map<Control, bool> offered_;
    bool closed_ = false;
    std::function<void(const QString&)> listener_;
};
