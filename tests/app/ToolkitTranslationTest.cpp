// The toolkit's own texts follow the locale's language: French for any French locale (the file
// dialog, the standard buttons, the context menus), as the toolkit has them otherwise.
#include "app/ToolkitTranslation.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

struct LocaleCase {
    const char* label;
    const char* locale;
    bool french;
};

const LocaleCase localeCases[] = {
    // label              locale    French texts
    {"France", "fr_FR", true},
    {"Canada (French)", "fr_CA", true},
    {"Switzerland (French)", "fr_CH", true},
    {"United States", "en_US", false},
    {"Germany", "de_DE", false},
};

// What the toolkit shows for these texts of its own, as the application translates them.
struct ToolkitTexts {
    QString lookIn, save, copy;
};

ToolkitTexts toolkitTexts() {
    return {QCoreApplication::translate("QFileDialog", "Look in:"),
            QCoreApplication::translate("QPlatformTheme", "Save"),
            QCoreApplication::translate("QWidgetTextControl", "&Copy")};
}

} // namespace

TEST(ToolkitTranslation, followsTheLocalesLanguage) {
    int argc = 1;
    char name[] = "toolkit_translation_tests";
    char* argv[] = {name, nullptr};
    const QCoreApplication app(argc, argv);
    for (const LocaleCase& c : localeCases) {
        SCOPED_TRACE(c.label);
        {
            const ToolkitTranslation translation{QLocale(QString::fromLatin1(c.locale))};
            EXPECT_EQ(translation.installed(), c.french);
            const ToolkitTexts texts = toolkitTexts();
            EXPECT_EQ(texts.lookIn, c.french ? QStringLiteral("Voir dans :") : "Look in:");
            EXPECT_EQ(texts.save, c.french ? QStringLiteral("Enregistrer") : "Save");
            EXPECT_EQ(texts.copy, c.french ? QStringLiteral("Cop&ier") : "&Copy");
        }
        // Gone with the object: the next case starts from the toolkit's own texts.
        EXPECT_EQ(toolkitTexts().save, QStringLiteral("Save"));
    }
}
