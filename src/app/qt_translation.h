#pragma once

#include <QString>

namespace virellock::app {

// Where the program keeps Qt's Chinese translation of its own texts: in its resources, built in.
QString qtTranslationPath();

// Qt's own texts (the Yes and No of a question, OK and Cancel, the labels and buttons of its
// file dialog, the menus of a text box) in Chinese, whatever the system's language, as all of
// the program's texts are: installs the translation built into the program on the running
// application, and makes Chinese (China) the default locale. False should the translation be
// missing; Qt then shows its texts in English.
bool installQtTranslation();

} // namespace virellock::app
