/*
 * Builds the running program's folder, file name and full path from QCoreApplication, with the
 * folder in native separators.
 */
#include "program_location.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace virellock::fs {

QString GetProgramDirectory()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString GetProgramFileName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString programFullPath()
{
    return GetProgramDirectory() + QDir::separator() + GetProgramFileName();
}

} // namespace virellock::fs
