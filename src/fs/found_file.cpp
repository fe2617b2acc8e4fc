/*
 * Joins top and each name with one slash, so "/" and "a" give "/a".
 */
#include "found_file.h"

namespace virellock::fs {

QString FoundFile::path() const
{
    QString joined = top;
    for (const QString& name : beneath) {
        if (!joined.endsWith(u'/'))
            joined += u'/';
        joined += name;
    }
    return joined;
}

} // namespace virellock::fs
