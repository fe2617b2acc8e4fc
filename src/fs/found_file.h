#pragma once

// A file that a walk through a folder found, to be opened later as it was found. Between the
// walk and the work on a file the program may wait at a password prompt for as long as the
// person likes, and anyone who may write in a folder of the tree can meanwhile put a symbolic
// link or another file in its place: opened again by its path, that would lead the rewrite to
// a file outside the tree, one the person never chose. So a found file is opened only the way
// the walk went (from the folder named, through each subfolder and to the file without
// following a link) and only while it is the very file the walk saw (openFoundFile(),
// source_file.h).

#include "file_identity.h"

#include <QString>
#include <QStringList>

namespace virellock::fs {

struct FoundFile
{
    // The folder named, as it was given: a link there is followed, as for any name given.
    QString top;
    // The names from the top folder down to the file, the file's last.
    QStringList beneath;
    FileIdentity identity;

    // The file's path: top and the names beneath it.
    QString path() const;
};

} // namespace virellock::fs
