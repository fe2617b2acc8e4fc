/*
 * Turns virellock-cli's argument list into options, a help or version request, or a usage error,
 * and holds the help text. parseArguments lets QCommandLineParser split the arguments, then checks
 * them in a fixed order, returning at the first problem: parse errors, help, version, options
 * given twice, the command, the method, the hint, the password source and the files. The hint
 * checks rely on the method being settled before them.
 */
#include "arguments.h"

#include "system_names.h"

#include <QCommandLineParser>

namespace virellock::cli {

namespace {

// The -m names, by method index.
const char* const kMethodNames[] = {"des", "rc4", "des-enhanced", "rc4-enhanced", "md5-enhanced"};

// Matches exactly and case-sensitively: 'Encrypt' is no command.
std::optional<Command> commandFromName(const QString& name)
{
    if (name == QLatin1String("encrypt"))
        return Command::Encrypt;
    if (name == QLatin1String("decrypt"))
        return Command::Decrypt;
    if (name == QLatin1String("verify"))
        return Command::Verify;
    // Any other name leaves no command, which parseArguments turns into a usage error.
    return std::nullopt;
}

} // namespace

std::optional<engine::Method> methodFromArgument(const QString& value)
{
    // kMethodNames must have at least engine::kMethodCount entries, one per index. The number is
    // compared as text, so '2' names des-enhanced but '02' or ' 2' match nothing; the name is
    // compared ignoring case, so 'RC4' gives method 1.
    for (int index = 0; index < engine::kMethodCount; ++index) {
        if (value == QString::number(index) ||
            value.compare(QLatin1String(kMethodNames[index]), Qt::CaseInsensitive) == 0)
            return engine::methodFromIndex(index);
    }
    return std::nullopt;
}

ParsedArguments parseArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Compacted single-dash words make '-rq' mean '-r -q'; long options take two dashes.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Options may follow the command and the files, as in 'encrypt a.txt -q'; a '--' still ends
    // option parsing, so names that start with a dash can be given after it.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // The descriptions are left empty since helpText is written by hand; the value names only mark
    // these options as taking a value.
    const QCommandLineOption method({QStringLiteral("m"), QStringLiteral("method")}, QString(),
                                    QStringLiteral("METHOD"));
    const QCommandLineOption hint(QStringLiteral("hint"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption recursive(
        QStringList{QStringLiteral("r"), QStringLiteral("recursive")});
    const QCommandLineOption quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")});
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), QString(),
                                          QStringLiteral("FILE"));
    const QCommandLineOption passwordFd(QStringLiteral("password-fd"), QString(),
                                        QStringLiteral("N"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")});
    parser.addOptions({method, hint, recursive, quiet, passwordFile, passwordFd, help, version});

    // An unknown option, or an option missing its value, fails here, before help or version are
    // looked at.
    if (!parser.parse(arguments))
        return UsageError{parser.errorText()};
    // Help, then version, win over everything after: '-h' with no command still prints the help.
    if (parser.isSet(help))
        return ShowHelp{};
    if (parser.isSet(version))
        return ShowVersion{};
    // values() has one entry per occurrence, so '-m 1 -m 2' is refused rather than one of them
    // silently kept; names().last() is the long name, such as 'method'.
    for (const QCommandLineOption* once : {&method, &hint, &passwordFile, &passwordFd}) {
        if (parser.values(*once).size() > 1)
            return UsageError{
                QStringLiteral("--%1 given more than once").arg(once->names().last())};
    }

    // The first positional argument is the command; those left are the files.
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return UsageError{QStringLiteral("no command: encrypt, decrypt or verify")};
    CliOptions options;
    const QString commandName = positional.takeFirst();
    const std::optional<Command> command = commandFromName(commandName);
    if (!command)
        return UsageError{
            QStringLiteral("unknown command '%1': encrypt, decrypt or verify").arg(commandName)};
    options.command = *command;
    // Without -m the default method from CliOptions stays.
    if (parser.isSet(method)) {
        const std::optional<engine::Method> chosen = methodFromArgument(parser.value(method));
        if (!chosen)
            return UsageError{QStringLiteral("unknown method '%1': 0 to 4, or des, rc4, "
                                             "des-enhanced, rc4-enhanced, md5-enhanced")
                                  .arg(parser.value(method))};
        options.method = *chosen;
    }
    // The method is settled above, so --hint is judged against it wherever -m stood on the line.
    if (parser.isSet(hint)) {
        if (options.command != Command::Encrypt)
            return UsageError{QStringLiteral("--hint goes with encrypt only")};
        // Nothing would store it: refused rather than dropped without a word.
        if (!engine::storesHint(options.method))
            return UsageError{QStringLiteral(
                "--hint goes with an enhanced method only: des and rc4 store no hint")};
        options.hint = parser.value(hint);
        if (isUndecodableName(options.hint))
            return UsageError{QStringLiteral("the hint is not valid UTF-8")};
        // The length is QString::size, in UTF-16 code units, so a character outside the Basic
        // Multilingual Plane counts twice.
        if (options.hint.size() > kMaxHintLength)
            return UsageError{
                QStringLiteral("the hint is longer than %1 characters").arg(kMaxHintLength)};
    }
    if (parser.isSet(passwordFile) && parser.isSet(passwordFd))
        return UsageError{QStringLiteral("--password-file and --password-fd exclude each other")};
    if (parser.isSet(passwordFile)) {
        options.password.file = parser.value(passwordFile);
        if (isUndecodableName(*options.password.file))
            return UsageError{QStringLiteral("--password-file: ") + undecodableNameRefusal()};
    }
    if (parser.isSet(passwordFd)) {
        bool number = false;
        // toInt fails on an empty value, on '3x' and on values past int's range, leaving number
        // false; 0 passes.
        const int descriptor = parser.value(passwordFd).toInt(&number);
        if (!number || descriptor < 0)
            return UsageError{QStringLiteral("--password-fd takes a file descriptor number, not "
                                             "'%1'")
                                  .arg(parser.value(passwordFd))};
        options.password.descriptor = descriptor;
    }
    // Flags without values: their presence is all that is read.
    options.recursive = parser.isSet(recursive);
    options.quiet = parser.isSet(quiet);
    options.files = positional;
    // A command with no file after it, such as 'decrypt' alone, is refused here.
    if (options.files.isEmpty())
        return UsageError{QStringLiteral("no FILE given")};
    return options;
}

QString helpText()
{
    // Every line ends with a line end, the last included, so the caller prints the text as it is.
    return QStringLiteral(
        "Usage: virellock-cli encrypt [-m METHOD] [--hint TEXT] [OPTION]... FILE...\n"
        "       virellock-cli decrypt [-m METHOD] [OPTION]... FILE...\n"
        "       virellock-cli verify [-m METHOD] [OPTION]... FILE...\n"
        "       virellock-cli --help | --version\n"
        "\n"
        "Encrypts or decrypts files in place with a password, as the Virellock window does.\n"
        "verify tells whether each file decrypts with the password, and changes nothing.\n"
        "\n"
        "Methods (-m), by number or name:\n"
        "  0  des            DES标准加密法\n"
        "  1  rc4            RC4标准加密法\n"
        "  2  des-enhanced   DES增强加密法: a password check and a hint\n"
        "  3  rc4-enhanced   RC4增强加密法: a password check and a hint\n"
        "  4  md5-enhanced   MD5增强加密法, the default: compression only, the content is not\n"
        "                    secret\n"
        "Decrypt and verify with the method the file was encrypted with.\n"
        "\n"
        "Options:\n"
        "  -m, --method METHOD    the method, 0 to 4 or its name (default md5-enhanced)\n"
        "      --hint TEXT        encrypt: the password-forgotten hint that the enhanced\n"
        "                         methods store in the file, readable by anyone; refused\n"
        "                         with des and rc4, which store none\n"
        "  -r, --recursive        take the regular files under each FILE that is a folder;\n"
        "                         symbolic links are left out, anything else that cannot be\n"
        "                         taken is reported as failed\n"
        "      --password-file FILE\n"
        "                         the password is the first line of FILE, a regular file or\n"
        "                         a pipe, not a terminal\n"
        "      --password-fd N    the password is the first line read from descriptor N, open\n"
        "                         when the program starts and not a terminal\n"
        "  -q, --quiet            no progress and no summary; failures are still reported\n"
        "  -h, --help             show this help and exit\n"
        "  -V, --version          show the version and exit\n"
        "\n"
        "The password is asked on the terminal without echo, twice to encrypt, once for all\n"
        "the files; or it is the first line (without its line end) of --password-file,\n"
        "--password-fd or standard input when that is not a terminal. A carriage return\n"
        "counts as part of the line end only right before it or at the end of the input;\n"
        "anywhere else in the line it is refused. It is never taken from an argument.\n"
        "\n"
        "Each file stands alone: one that fails is left as it was, and the others go on.\n"
        "A name that is not valid UTF-8 cannot be handled, and fails.\n"
        "Exit status: 0 every file done, 1 some file failed, 2 usage error (no password\n"
        "included), 130 interrupted by Ctrl-C (the file at work is left as it was, unless\n"
        "it is reported done).\n"
        "\n"
        "See virellock-cli(1).\n");
}

} // namespace virellock::cli
