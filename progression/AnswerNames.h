#pragma once

#include <QString>

// The answers as the main window names them: buttons 1 to 5 the degrees II to VI of a major
// home key, buttons 6 to 10 the degrees III to VII of a minor one.
namespace AnswerNames {

inline constexpr const char* degrees[10] = {"II",  "III", "IV", "V",  "VI",
                                            "III", "IV",  "V",  "VI", "VII"};

inline bool major(int button) { return button <= 5; }

// "II" for button 1, "VII" for button 10.
inline QString degree(int button) { return QString::fromLatin1(degrees[button - 1]); }

// "tons majeurs" or "tons mineurs".
inline QString homeKeys(bool major) {
    return major ? QStringLiteral("tons majeurs") : QStringLiteral("tons mineurs");
}

} // namespace AnswerNames
