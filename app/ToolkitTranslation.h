#pragma once

#include <QLocale>
#include <QTranslator>

// The toolkit's own texts (file dialogs, standard buttons, context menus) in French, like every
// text of the program, when the locale is French; in any other locale they stay as the toolkit
// has them. Made after the application object, which it installs itself on, and kept as long.
class ToolkitTranslation {
public:
    explicit ToolkitTranslation(const QLocale& locale = QLocale::system());
    ~ToolkitTranslation();
    ToolkitTranslation(const ToolkitTranslation&) = delete;
    ToolkitTranslation& operator=(const ToolkitTranslation&) = delete;

    // Whether the French texts were found and installed.
    bool installed() const { return installed_; }

private:
    QTranslator translator_;
    bool installed_ = false;
};
