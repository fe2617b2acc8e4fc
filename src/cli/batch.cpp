#include "batch.h"

#include "arguments.h"
#include "crypto/key_derivation.h"
#include "crypto/large_allocations.h"
#include "engine/batch_runner.h"
#include "engine/input_checks.h"
#include "engine/messages.h"
#include "engine/outcome_messages.h"
#include "folder_walk.h"
#include "fs/file_services.h"
#include "fs/leftover_files.h"
#include "password_supply.h"
#include "progress_line.h"
#include "system_names.h"
#include "terminal.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace virellock::cli {

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// A file of the run: its full path, for the command, and its name as the user gave it; or a
// name that is not worked on, with why.
struct Target
{
    QString path;
    QString shown;
    QString refusal;
    // A file a folder walk found, opened only as it was found.
    std::optional<fs::FoundFile> found = {};
};

int usageError(const QString& text)
{
    writeErr(
        QStringLiteral("virellock-cli: %1\nTry 'virellock-cli --help'.\n").arg(printable(text)));
    return kUsage;
}

// The files named, and with recursive what is under the folders named (entriesUnder), in order
// and each once. A folder without recursive is a usage error. A name that is no file at all
// goes to the command, which tells it cannot read it.
std::variant<QList<Target>, UsageError> collectTargets(const QStringList& given, bool recursive)
{
    QList<Target> targets;
    QSet<QString> seen;
    const auto add = [&](const QString& name, const QString& refusal,
                         const std::optional<fs::FoundFile>& found = std::nullopt) {
        // A name that is not UTF-8 would be looked up as another file's, QFileInfo's paths
        // included: it is only itself.
        if (isUndecodableName(name)) {
            if (!seen.contains(name)) {
                seen.insert(name);
                targets.append({QString(), QDir::toNativeSeparators(name), refusal});
            }
            return;
        }
        const QFileInfo info(name);
        const QString canonical = info.canonicalFilePath();
        const QString identity = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
        if (seen.contains(identity))
            return;
        seen.insert(identity);
        targets.append({QDir::toNativeSeparators(info.absoluteFilePath()),
                        QDir::toNativeSeparators(name), refusal, found});
    };
    for (const QString& name : given) {
        if (isUndecodableName(name)) {
            add(name, undecodableNameRefusal());
            continue;
        }
        if (!QFileInfo(name).isDir()) {
            add(name, QString());
            continue;
        }
        if (!recursive)
            return UsageError{
                QStringLiteral("%1 is a folder: add -r to take the files under it").arg(name)};
        for (const FolderEntry& entry : entriesUnder(name))
            add(entry.path, entry.refusal, entry.found);
    }
    return targets;
}

struct Tally
{
    int done = 0;
    int failed = 0;
    // Begun when the signal came, and left as it was.
    int stopped = 0;
    int left = 0;
};

void printSummary(const Tally& tally, bool quiet)
{
    if (quiet)
        return;
    QString text = QStringLiteral("%1 done, %2 failed").arg(tally.done).arg(tally.failed);
    if (interrupted())
        text = QStringLiteral("interrupted: ") + text +
               (tally.stopped > 0 ? QStringLiteral(", %1 interrupted").arg(tally.stopped)
                                  : QString()) +
               QStringLiteral(", %1 not started").arg(tally.left);
    writeErr(text + u'\n');
}

int noPassword(const PasswordSupply& passwords)
{
    if (interrupted())
        return interruptedExitStatus();
    writeErr(QStringLiteral("virellock-cli: no password: %1\n").arg(passwords.error()));
    return kUsage;
}

// What every file would fail alike, as the window checks it before it takes any file: the
// method's cipher, and for encrypting the two typings of the password. Empty when all is well.
QString inputProblem(engine::Direction direction, int methodIndex,
                     const crypto::SecretString* password,
                     const std::optional<crypto::SecretString>& confirmation)
{
    const engine::MethodProblem method = engine::checkMethod(direction, methodIndex);
    if (method != engine::MethodProblem::None)
        return engine::problemText(method, direction);
    if (direction == engine::Direction::Decrypt)
        return {};
    return engine::problemText(engine::checkPasswords(password->view(), confirmation->view()));
}

// A failed file's line: the message the window shows and what it says beneath it, in the same
// words, then the system's own words when it gave any.
QString failureLine(const QString& shown, engine::Direction direction,
                    const engine::JobResult& result)
{
    QString line =
        printable(shown) + QStringLiteral(": ") + engine::failureMessage(direction, result);
    if (const QString reason = engine::failureReason(result); !reason.isEmpty())
        line += u' ' + engine::oneLine(reason);
    if (!result.systemError.isEmpty())
        line += QStringLiteral(" [%1]").arg(result.systemError);
    return line + u'\n';
}

// What the window says beneath its encrypt success, said once for the run beside the summary:
// the method, which the files do not record, and for the MD5 enhanced method that it only
// compresses.
void printEncryptNotes(engine::Method method, const Tally& tally, bool quiet)
{
    if (quiet || tally.done == 0)
        return;
    writeErr(engine::successNotes(engine::Direction::Encrypt, method) + u'\n');
}

int runCommands(const CliOptions& options, const QList<Target>& targets)
{
    PasswordSupply passwords(options.password);
    ProgressLine progress(!options.quiet && standardErrorIsTerminal());
    const engine::Direction direction = options.command == Command::Encrypt
                                            ? engine::Direction::Encrypt
                                            : engine::Direction::Decrypt;
    const int methodIndex = int(options.method);

    // Encrypting takes both typings of the password at once, as the window's boxes give them.
    // Decrypting asks when the first file needs it, after showing that file's hint; a password
    // from elsewhere is read now, so that a missing one is told before any work.
    const crypto::SecretString* password = nullptr;
    std::optional<crypto::SecretString> confirmation;
    if (direction == engine::Direction::Encrypt) {
        password = passwords.password(QStringLiteral("请输入密码:"));
        if (!password)
            return noPassword(passwords);
        confirmation = passwords.confirmation(QStringLiteral("请再次输入密码:"));
        if (!confirmation)
            return noPassword(passwords);
    } else if (!passwords.asksOnTerminal() && !passwords.password(QString())) {
        return noPassword(passwords);
    }
    engine::JobOptions jobOptions;
    jobOptions.checkOnly = options.command == Command::Verify;
    const engine::ProgressReport report = [&progress](const engine::ProgressState& state) {
        if (interrupted())
            return false;
        progress.update(state.done, state.total);
        return true;
    };

    // One run a file: each file gets its own line and stands alone. The keys are the whole
    // command's, made once the password is known: the files it encrypts share one master
    // (one scrypt call), and the masters met decrypting are kept for the files after.
    std::optional<crypto::MasterKeys> keys;
    Tally tally;
    tally.left = int(targets.size());
    bool inputsChecked = false;
    for (qsizetype i = 0; i < targets.size() && !interrupted(); ++i) {
        const Target& target = targets.at(i);
        QString refusal = target.refusal;
        // The window's dialog offers no such name; the file jobs would call it foreign. The
        // system says why: no such file, or a name too long for it.
        if (refusal.isEmpty() && !target.found) {
            if (const std::optional<QString> why = fs::whyNothingAt(target.path))
                refusal = *why;
        }
        if (!refusal.isEmpty()) {
            --tally.left;
            ++tally.failed;
            writeErr(printable(target.shown) + QStringLiteral(": ") + refusal + u'\n');
            continue;
        }
        if (!inputsChecked) {
            const QString problem = inputProblem(direction, methodIndex, password, confirmation);
            if (!problem.isEmpty()) {
                writeErr(QStringLiteral("virellock-cli: %1\n").arg(problem));
                return kFailed;
            }
            inputsChecked = true;
        }
        progress.beginFile(target.shown, int(i), int(targets.size()));
        const QStringList file{target.path};
        jobOptions.foundAs = target.found;
        const fs::FoundFile* found = jobOptions.foundFile();
        const engine::Method method = engine::Method(methodIndex);
        QList<engine::FileResult> results;
        if (direction == engine::Direction::Encrypt) {
            if (!keys)
                keys.emplace(password->view());
            results = engine::encryptFiles(file, method, *keys, options.hint, jobOptions, report);
        } else {
            // The enhanced methods show the file's hint as they ask; a file without a record is
            // not ours, and nothing is asked for it.
            engine::HintRecord hint;
            if (engine::isEnhanced(method))
                hint = engine::findHintRecord(file, found);
            if (engine::isEnhanced(method) && !hint.record) {
                results = hint.filesBefore;
            } else {
                // The MD5 method's payload needs no key: while the password is typed at the
                // terminal, it is restored already.
                std::optional<engine::EarlyRestore> early;
                std::optional<crypto::LargeAllocationReserve> derivationMemory;
                if (!keys && passwords.asksOnTerminal()) {
                    if (method == engine::Method::Md5Enhanced && hint.record)
                        early.emplace(target.path, *hint.record, jobOptions);
                    // The check after the password then finds its memory ready.
                    derivationMemory.emplace(crypto::kScryptMemoryBytes);
                }
                const crypto::SecretString* typed =
                    passwords.password(hint.record ? engine::messages::hintPrompt(hint.record->hint)
                                                   : engine::messages::standardPrompt());
                if (!typed)
                    return noPassword(passwords);
                if (!keys)
                    keys.emplace(typed->view());
                results = engine::decryptFiles(file, method, *keys, hint, jobOptions, report,
                                               early ? &*early : nullptr);
            }
        }
        progress.clear();
        const engine::JobResult& result = results.constFirst().result;
        // Only the file job knows whether the file was done when the signal came: the signal
        // may well come after the new content replaced the file. A file done is reported done,
        // and the loop then ends.
        if (result.outcome == engine::JobOutcome::Cancelled) {
            writeErr(printable(target.shown) +
                     QStringLiteral(": interrupted, the file is as it was\n"));
            --tally.left;
            ++tally.stopped;
            break;
        }
        --tally.left;
        if (result.done()) {
            ++tally.done;
        } else {
            ++tally.failed;
            writeErr(failureLine(target.shown, direction, result));
        }
    }
    if (direction == engine::Direction::Encrypt)
        printEncryptNotes(engine::Method(methodIndex), tally, options.quiet);
    printSummary(tally, options.quiet);
    if (interrupted())
        return interruptedExitStatus();
    return tally.failed > 0 ? kFailed : 0;
}

} // namespace

int run(const QStringList& arguments)
{
    const ParsedArguments parsed = parseArguments(arguments);
    if (std::holds_alternative<ShowHelp>(parsed)) {
        writeOut(helpText());
        return 0;
    }
    if (std::holds_alternative<ShowVersion>(parsed)) {
        writeOut(QStringLiteral("virellock-cli " VIRELLOCK_VERSION "\n"));
        return 0;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed))
        return usageError(error->text);
    const CliOptions& options = std::get<CliOptions>(parsed);
    const auto targets = collectTargets(options.files, options.recursive);
    if (const auto* error = std::get_if<UsageError>(&targets))
        return usageError(error->text);

    catchInterrupts();
    // What rewrites of killed runs left behind, as the window removes at its start; only
    // before commands that rewrite files themselves.
    if (options.command != Command::Verify)
        fs::removeLeftoverFiles();
    return runCommands(options, std::get<QList<Target>>(targets));
}

} // namespace virellock::cli
