#pragma once

// What Linux's /proc tells of another process, for tests that hold a program at a system call
// (strace's delay) and act while it waits there.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

namespace virellock::test {

// The child of a process that runs program, 0 while it has none.
inline qint64 childRunning(qint64 pid, const QString& program)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    const QString canonical = QFileInfo(program).canonicalFilePath();
    for (const QByteArray& child : children.readAll().split(' ')) {
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(child.trimmed())) == canonical)
            return child.trimmed().toLongLong();
    }
    return 0;
}

// A system call a thread of a process is in: its number and its first argument.
struct SystemCall
{
    long number = -1;
    qlonglong firstArgument = 0;
};

// The calls the threads of the process are in, as /proc shows them while a tracer holds them
// at their start; threads that run or sleep elsewhere are left out.
inline QList<SystemCall> systemCallsOf(qint64 pid)
{
    QList<SystemCall> calls;
    const QString tasks = QStringLiteral("/proc/%1/task/").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile call(tasks + task + QStringLiteral("/syscall"));
        if (!call.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = call.readAll().split(' ');
        bool number = false, argument = false;
        const long called = fields.first().trimmed().toLong(&number);
        const qlonglong first = fields.size() > 1 ? fields.at(1).toLongLong(&argument, 0) : 0;
        if (number && argument)
            calls.append({called, first});
    }
    return calls;
}

} // namespace virellock::test
