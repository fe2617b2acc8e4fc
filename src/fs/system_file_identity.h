#pragma once

// A file's identity (file_identity.h) from what the system tells of it.

#include "file_identity.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace virellock::fs {

#ifdef Q_OS_WIN
inline FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information)
{
    return {information.dwVolumeSerialNumber,
            (quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}
#else
inline FileIdentity identityOf(const struct stat& status)
{
    return {quint64(status.st_dev), quint64(status.st_ino)};
}
#endif

} // namespace virellock::fs
