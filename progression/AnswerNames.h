#pragma once

#include "exercise/Drill.h"

#include <QString>

// The answers as the main window names them, from the drill's answers: buttons 1 to 5 the
// degrees II to VI of a major home key, buttons 6 to 10 the degrees III to VII of a minor one.
namespace AnswerNames {

inline bool major(int button) {
    const DrillAnswer* answer = Drill::numbered(button);
    return answer && answer->majeur;
}

// The degree the button names, 2 to 7; 0 for no button.
inline int degreeOf(int button) {
    const DrillAnswer* answer = Drill::numbered(button);
    return answer ? answer->degre : 0;
}

// "II" for button 1, "VII" for button 10.
inline QString degree(int button) {
    const DrillAnswer* answer = Drill::numbered(button);
    return answer ? answer->caption() : QString();
}

// "tons majeurs" or "tons mineurs".
inline QString homeKeys(bool major) {
    return major ? QStringLiteral("tons majeurs") : QStringLiteral("tons mineurs");
}

} // namespace AnswerNames
