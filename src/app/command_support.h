#pragma once

// What the encrypt and decrypt commands share: the error box, the choice of the files, running
// the file work off the GUI thread behind the host's progress dialog and the message that ends
// them.

#include "command_outcome.h"
#include "engine/direction.h"
#include "engine/input_checks.h"
#include "engine/messages.h"
#include "engine/outcome_messages.h"
#include "host_services.h"

#include <QFileInfo>

#include <algorithm>

namespace virellock::app {

inline void showError(HostServices& host, const QString& text)
{
    host.ShowMessageBox(text, MessageStyle::Error, engine::messages::errorTitle());
}

// Whether the method of that index can be used here; when it cannot, says why in an error box.
inline bool methodReady(HostServices& host, engine::Direction direction, int methodIndex)
{
    const engine::MethodProblem problem = engine::checkMethod(direction, methodIndex);
    if (problem == engine::MethodProblem::None)
        return true;
    showError(host, engine::problemText(problem, direction));
    return false;
}

// The files a command works on: those it was given, else those the user chooses in the
// dialog; nothing when the dialog is cancelled.
inline std::optional<QStringList> takeFiles(HostServices& host, const QStringList& given,
                                            const FileDialogOptions& dialog)
{
    if (!given.isEmpty())
        return given;
    std::optional<QStringList> chosen = host.ChooseFiles(dialog);
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    return chosen;
}

// A file's name, followed by what is said of it when anything is, on the one line.
inline QString nameWith(const QString& path, const QString& said)
{
    const QString name = QFileInfo(path).fileName();
    return said.isEmpty() ? name : name + QStringLiteral(": ") + engine::oneLine(said);
}

// Logs each file's result and ends the command with its one message: for one file, the text of
// how it ended, as ever, and beneath it why it failed (and what the refused file could tell)
// or what its success comes with (for encrypting, the method used: successMessage());
// for several, the success text when all are done, followed by the names of the files that
// came with a warning and the warning, else each failure text followed by the names of the
// files that failed so, one a line, each with why, when there is something to say. Failures of
// different kinds (a decryption that meets a foreign file and a wrong password) keep their own
// texts, in groups separated by an empty line, in the order the files came: each says what to do
// about its files. Silent once a file was cancelled, whatever the files before it did.
inline CommandResult reportRun(HostServices& host, engine::Direction direction,
                               engine::Method method, const QStringList& files,
                               QList<engine::FileResult> results)
{
    namespace messages = engine::messages;
    const char* command = direction == engine::Direction::Encrypt ? "encrypt" : "decrypt";
    QList<std::pair<QString, QStringList>> failures; // text, file names with reasons
    QStringList warnings;                            // file names with warnings
    QString said; // the reason or the warning, when there is one file
    for (const auto& [path, result] : std::as_const(results)) {
        engine::logJobResult(command, path, result);
        if (result.outcome == engine::JobOutcome::Cancelled)
            continue;
        if (result.done()) {
            if (!result.warning.isEmpty())
                warnings.append(nameWith(path, result.warning));
            said = result.warning;
            continue;
        }
        const QString text = engine::failureMessage(direction, result);
        auto group = std::find_if(failures.begin(), failures.end(),
                                  [&text](const auto& entry) { return entry.first == text; });
        if (group == failures.end())
            group = failures.insert(failures.end(), {text, {}});
        said = engine::failureReason(result);
        group->second.append(nameWith(path, said));
    }
    if (engine::anyCancelled(results))
        return {CommandOutcome::Cancelled, std::move(results)};
    const QString succeeded = engine::successMessage(direction, method);
    if (files.size() == 1) {
        const QString text = failures.isEmpty() ? succeeded : failures.constFirst().first;
        const QString shown = said.isEmpty() ? text : text + u'\n' + said;
        if (failures.isEmpty()) {
            host.ShowMessageBox(shown, MessageStyle::Information, messages::successTitle());
            return {CommandOutcome::Succeeded, std::move(results)};
        }
        showError(host, shown);
        return {CommandOutcome::Failed, std::move(results)};
    }
    if (failures.isEmpty()) {
        warnings.prepend(succeeded);
        host.ShowMessageBox(warnings.join(u'\n'), MessageStyle::Information,
                            messages::successTitle());
        return {CommandOutcome::Succeeded, std::move(results)};
    }
    QStringList paragraphs;
    for (const auto& [text, names] : failures)
        paragraphs.append(text + u'\n' + names.join(u'\n'));
    showError(host, paragraphs.join(QStringLiteral("\n\n")));
    return {CommandOutcome::Failed, std::move(results)};
}

// Runs the files' work off the GUI thread, under one host.RunWithProgress() with the given
// title, whose Cancel the work's progress report carries. Returns the results of the files
// started, in order; every file failed when the host did not run the work at all.
inline QList<engine::FileResult> runBehindProgress(
    HostServices& host, const QString& title, const QStringList& files,
    const std::function<QList<engine::FileResult>(const engine::ProgressReport&)>& work)
{
    QList<engine::FileResult> results;
    host.RunWithProgress(title,
                         [&](const engine::ProgressReport& report) { results = work(report); });
    if (results.isEmpty()) {
        for (const QString& file : files)
            results.append({file,
                            {engine::JobOutcome::WriteFailed, engine::JobStep::None,
                             QStringLiteral("the host did not run the job")}});
    }
    return results;
}

} // namespace virellock::app
