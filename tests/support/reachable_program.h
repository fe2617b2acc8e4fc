#pragma once

// A test that runs one of the project's programs as another user (nobody) needs a copy that
// user can reach: the build folder may lie in a clone no one else may enter (root's home
// folder is 0700).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <memory>

namespace virellock::test {

// A copy of the program in a folder of the system's temporary folder that everyone may enter,
// made once a test process and removed when it ends; empty when it cannot be made. The
// project's own libraries are linked in statically, so the copy runs wherever it lies.
inline QString reachableCopyOf(const QString& program)
{
    // The owner may write; everyone may read and run, or enter.
    constexpr QFileDevice::Permissions kOpenToAll =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
        QFileDevice::ExeOther;
    static std::unique_ptr<QTemporaryDir> folder;
    static QHash<QString, QString> copies;
    if (const auto found = copies.constFind(program); found != copies.cend())
        return found.value();
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                 QStringLiteral("/virellock-programs-XXXXXX"));
        if (!folder->isValid() || !QFile::setPermissions(folder->path(), kOpenToAll))
            return {};
    }
    const QString copy = folder->filePath(QFileInfo(program).fileName());
    if (!QFile::copy(program, copy) || !QFile::setPermissions(copy, kOpenToAll))
        return {};
    copies.insert(program, copy);
    return copy;
}

} // namespace virellock::test
