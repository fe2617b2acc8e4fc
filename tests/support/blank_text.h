#pragma once

#include <QString>
#include <QStringView>

namespace virellock::test {

// The text without its blanks: ASCII spaces, tabs and the ideographic space U+3000 that a
// Chinese input method types. What a text of blanks alone leaves empty.
inline QString removeAllSpaces(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (c != u' ' && c != u'\t' && c != QChar(0x3000))
            result.append(c);
    }
    return result;
}

} // namespace virellock::test
