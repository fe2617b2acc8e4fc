#pragma once

#include <QString>

namespace virellock::fs {

// The program's named operations for where it runs from, hence their capitalised names: the
// folder that holds the running program, in the platform's notation and without a trailing
// separator, and the program file's name with its extension.
QString GetProgramDirectory();
QString GetProgramFileName();

// Directory, the platform's separator, file name.
QString programFullPath();

} // namespace virellock::fs
