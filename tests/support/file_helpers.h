#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace virellock::test {

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The whole content of a file; nothing when it cannot be read, which is told apart from an
// empty file.
inline std::optional<QByteArray> readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return content;
}

// The same, for a comparison: a file that cannot be read compares unequal to any content.
inline QByteArray readFile(const QString& path)
{
    return readWholeFile(path).value_or(QByteArrayLiteral("<unreadable>"));
}

// Every entry of a folder, hidden ones included: a temporary file left behind shows here.
inline QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

inline void makeReadOnly(const QString& path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

// A second name for the same file.
inline bool makeHardLink(const QString& existing, const QString& newName)
{
#ifdef Q_OS_WIN
    return CreateHardLinkW(
        reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(newName).utf16()),
        reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(existing).utf16()), nullptr);
#else
    return ::link(QFile::encodeName(existing).constData(),
                  QFile::encodeName(newName).constData()) == 0;
#endif
}

} // namespace virellock::test
