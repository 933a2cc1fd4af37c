/*
 * Loads Qt's French texts and keeps them installed on the application for as long as the object
 * lives.
 */
#include "app/ToolkitTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

ToolkitTranslation::ToolkitTranslation(const QLocale& locale) {
    // Only the language counts, so fr_CA qualifies like fr_FR.
    if (locale.language() != QLocale::French)
        return;
    // Debian's qt6-translations-l10n puts them where the toolkit says its translations are.
    installed_ = translator_.load(QStringLiteral("qtbase_fr"),
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                 QCoreApplication::installTranslator(&translator_);
}

ToolkitTranslation::~ToolkitTranslation() {
    // The application holds just a pointer to translator_, which is about to be destroyed.
    if (installed_)
        QCoreApplication::removeTranslator(&translator_);
}
