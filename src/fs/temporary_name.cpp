/*
 * Builds and recognizes the temporary names a rewrite uses beside its target. Both functions share
 * namePrefix and the same constants, so any name temporaryPathFor gives is one isTemporaryPathFor
 * accepts for that target.
 */
#include "temporary_name.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace virellock::fs {

namespace {

const QString kMarker = QStringLiteral(".virellock-");
constexpr int kRandomLength = 6;
// The longest name most file systems take: 255 bytes on Linux, 255 UTF-16 units on Windows.
constexpr qsizetype kMaxNameLength = 255;

// Counts in the units the system limits: UTF-16 units on Windows, and elsewhere bytes of the name
// as QFile encodes it, so a non-ASCII name may be cut sooner there.
qsizetype nameLength(QStringView name)
{
#ifdef Q_OS_WIN
    return name.size();
#else
    return QFile::encodeName(name.toString()).size();
#endif
}

// The target's name cut at its end until the temporary name fits, never inside a surrogate
// pair.
QString namePrefix(const QString& targetName)
{
    QString prefix = targetName;
    // The marker and the random part are ASCII, so their sizes are the same in bytes and in units:
    // 11 + 6 = 17, and a 300-character ASCII name is cut to 238. An empty name stays empty.
    while (!prefix.isEmpty() &&
           nameLength(prefix) + kMarker.size() + kRandomLength > kMaxNameLength) {
        prefix.chop(1);
        if (!prefix.isEmpty() && prefix.back().isHighSurrogate())
            prefix.chop(1);
    }
    return prefix;
}

bool isRandomPart(QStringView text)
{
    if (text.size() != kRandomLength)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

} // namespace

QString temporaryPathFor(const QString& targetPath)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QFileInfo target(targetPath);
    QString random;
    // bounded(62) leaves out the array's closing NUL, so each pick is one of the 62 letters and
    // digits.
    for (int i = 0; i < kRandomLength; ++i)
        random +=
            QLatin1Char(kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters) - 1)]);
    return target.absolutePath() + u'/' + namePrefix(target.fileName()) + kMarker + random;
}

bool isTemporaryPathFor(const QString& targetPath, const QString& candidatePath)
{
    const QFileInfo target(targetPath);
    const QFileInfo candidate(candidatePath);
    if (target.absolutePath() != candidate.absolutePath())
        return false;
    const QString expected = namePrefix(target.fileName()) + kMarker;
    const QString name = candidate.fileName();
    // startsWith guarantees the slice starts in range; what follows must be exactly the
    // six-character random part.
    return name.startsWith(expected) && isRandomPart(QStringView(name).sliced(expected.size()));
}

} // namespace virellock::fs
