#pragma once

#include "fs/atomic_file_writer.h"

#include <QByteArrayView>
#include <QString>

#include <algorithm>

namespace virellock::test {

// Replaces the whole content of a file through the atomic writer, creating it if missing: the
// new content is read back and compared before it replaces the old. False, with the file as it
// was, on any failure, and for a read-only file.
inline bool writeWholeFile(const QString& path, QByteArrayView bytes)
{
    fs::AtomicFileWriter writer(path);
    if (!writer.open(bytes.size()) ||
        writer.device().write(bytes.data(), bytes.size()) != bytes.size())
        return false;
    qsizetype checked = 0;
    const bool same = writer.readBack([&](QByteArrayView piece) {
        if (piece != bytes.sliced(checked, std::min(piece.size(), bytes.size() - checked)))
            return false;
        checked += piece.size();
        return true;
    });
    return same && checked == bytes.size() && writer.commit();
}

} // namespace virellock::test
