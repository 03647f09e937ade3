#pragma once
// The interface language of the desktop, decided in one place. The program's own texts are
// Spanish; the error report, the log's labels and the progress and preview windows follow the
// desktop: Spanish when its language is Spanish, English otherwise.

#include <QString>

namespace quarvel::kit {

// True when the user's desktop language is Spanish (LANGUAGE, then LC_ALL, LC_MESSAGES,
// LANG, then the system locale).
bool spanishDesktop();

// The Spanish or the English text, by the desktop language.
QString tr2(const char* es, const char* en);

// Loads Qt's own translations (standard buttons, file, print and message dialogs) for the
// language decided above: Spanish on a Spanish desktop, Qt's English otherwise. Calling it
// again replaces what an earlier call loaded. Returns false when Spanish was wanted and Qt's
// Spanish translations are not installed.
bool InstallQtTranslations();

}  // namespace quarvel::kit
