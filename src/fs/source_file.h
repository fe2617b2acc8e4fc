#pragma once

// Opening a user's file to read it. A path may name a FIFO, a device, a socket or a folder as
// well as a file; QFile would block in open() on a FIFO that no one writes to (and hold back the
// signal that should end the program) and reads a device without end. Only a regular file is
// opened, and nothing waits to find out what the path names.

#include "failure_reason.h"
#include "found_file.h"

#include <QFile>
#include <QString>

namespace virellock::fs {

struct SourceOpening
{
    bool opened = false;
    QString failure;    // why not, when not opened, for the log
    FailureCause cause; // the same, for the person
};

// Opens file (its name set) for reading with the extra mode flags, such as
// QIODevice::Unbuffered, when its name leads to a regular file; a symbolic link is followed.
// Anything else is refused with the reason "not a regular file" before it is opened for
// reading, and file stays closed.
[[nodiscard]] SourceOpening openSourceFile(QFile& file, QIODevice::OpenMode extra = {});

// Opens the file a folder walk found (found_file.h) for reading, as openSourceFile() does.
// Never through a symbolic link (POSIX: at no name from the folder named down; Windows: at the
// file's own name), and only while it is the file the walk saw: a link, a folder or another
// file in its place, or a file gone since, is refused with the reason FileChanged, and file
// stays closed.
[[nodiscard]] SourceOpening openFoundFile(QFile& file, const FoundFile& found,
                                          QIODevice::OpenMode extra = {});

// As openFoundFile() when found is given, else as openSourceFile() by the file's name.
[[nodiscard]] SourceOpening openSourceFile(QFile& file, const FoundFile* found,
                                           QIODevice::OpenMode extra = {});

} // namespace virellock::fs
