/*
 * Splits the command line into the part handed to QApplication and the file names the program
 * opens. The constructor records each argument's text, taken from Windows' UTF-16 command line
 * when that lines up with argv and otherwise decoded from argv's bytes. It then cuts the Qt part
 * at the first "--" after the program name. files() must run after QApplication has removed its
 * own options: it maps each pointer Qt left back to its index in argv, adds everything after the
 * separator, and turns those indexes into texts.
 */
#include "program_arguments.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cstring>
#include <memory>

#ifdef Q_OS_WIN
#include <cstdlib>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>
#endif

namespace virellock::app {

namespace {

Q_LOGGING_CATEGORY(argumentLog, "virellock.arguments")

std::optional<QString> decodedName(const char* argument)
{
    const QByteArray bytes(argument);
    QString name = QFile::decodeName(bytes);
    // Bytes that do not encode back to themselves get no text, so files() leaves that argument
    // out.
    if (QFile::encodeName(name) != bytes)
        return std::nullopt;
    return name;
}

#ifdef Q_OS_WIN
// The arguments as Windows holds them, in UTF-16: argv is in the ANSI code page, which loses
// every character outside it. Only when argv is the C runtime's own (or Qt's copy of it), so
// that the two lists match one for one.
std::optional<QStringList> systemWideArguments(int argc, char** argv)
{
    if (!__argv || __argc != argc)
        return std::nullopt;
    for (int index = 0; index < argc; ++index) {
        if (argv[index] != __argv[index] && std::strcmp(argv[index], __argv[index]) != 0)
            return std::nullopt;
    }
    int count = 0;
    const std::unique_ptr<wchar_t*, decltype(&LocalFree)> wide(
        CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    // The count must equal argc, or the wide texts could not be paired with argv by index.
    if (!wide || count != argc)
        return std::nullopt;
    QStringList arguments;
    for (int index = 0; index < count; ++index)
        arguments.append(QString::fromWCharArray(wide.get()[index]));
    return arguments;
}
#endif

} // namespace

#ifdef Q_OS_WIN
ProgramArguments::ProgramArguments(int argc, char** argv)
    : ProgramArguments(argc, argv, systemWideArguments(argc, argv))
{}

ProgramArguments::ProgramArguments(int argc, char** argv, const QStringList& wideArguments)
    : ProgramArguments(argc, argv, std::optional<QStringList>(wideArguments))
{}
#else
ProgramArguments::ProgramArguments(int argc, char** argv)
    : ProgramArguments(argc, argv, std::nullopt)
{}
#endif

ProgramArguments::ProgramArguments(int argc, char** argv,
                                   const std::optional<QStringList>& wideArguments)
    : m_arguments(argv, argv + argc)
{
    // A wide list of any other length is ignored, and argv's bytes are decoded instead.
    const bool wide = wideArguments && wideArguments->size() == argc;
    for (int index = 0; index < argc; ++index) {
        if (wide)
            m_texts.emplace_back(wideArguments->at(index));
        else
            m_texts.push_back(decodedName(argv[index]));
    }
    // The search starts at index 1 (0 when argc is 0), so a program named "--" is no separator.
    // For example, {prog, -style, x, --, -style} gives m_separator 3, and Qt sees prog -style x.
    const auto separator =
        std::find_if(m_arguments.begin() + std::min(argc, 1), m_arguments.end(),
                     [](const char* argument) { return std::strcmp(argument, "--") == 0; });
    m_separator = std::size_t(separator - m_arguments.begin());
    m_qtArguments.assign(m_arguments.begin(), separator);
    m_qtArgumentCount = int(m_qtArguments.size());
    // QApplication expects the array to end with a null pointer, which the count leaves out.
    m_qtArguments.push_back(nullptr);
}

QStringList ProgramArguments::files() const
{
    std::vector<std::size_t> indexes;
    // Qt keeps what it leaves in order, as the same pointers; the program's name stays first.
    for (int position = 1; position < m_qtArgumentCount; ++position) {
        const auto found =
            std::find(m_arguments.begin(), m_arguments.end(), m_qtArguments[position]);
        // A pointer not found among argv's is skipped.
        if (found != m_arguments.end())
            indexes.push_back(std::size_t(found - m_arguments.begin()));
    }
    // Without a "--", m_separator equals the size and this adds nothing.
    for (std::size_t index = m_separator + 1; index < m_arguments.size(); ++index)
        indexes.push_back(index);

    QStringList files;
    for (std::size_t index : indexes) {
        if (m_texts[index]) {
            files.append(*m_texts[index]);
        } else {
            // The bytes are percent-encoded for the log, slashes kept, so text that does not
            // decode still prints.
            qCWarning(argumentLog, "Left out argument %zu, which is no file name here: %s", index,
                      QByteArray(m_arguments[index]).toPercentEncoding("/").constData());
        }
    }
    return files;
}

} // namespace virellock::app
