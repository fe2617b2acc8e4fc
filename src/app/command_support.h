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
#include "run_summary.h"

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

// How a file ended, as the closing message tells it: for a failure, its failure text and why
// (and what the refused file could tell).
inline FileReport fileReport(engine::Direction direction, const engine::FileResult& file)
{
    const engine::JobResult& result = file.result;
    FileReport report{QFileInfo(file.path).fileName(), FileReport::Ended::Done, {}, {}};
    if (result.outcome == engine::JobOutcome::Cancelled) {
        report.ended = FileReport::Ended::Cancelled;
    } else if (result.done()) {
        report.said = result.warning;
    } else {
        report.ended = FileReport::Ended::Failed;
        report.text = engine::failureMessage(direction, result);
        report.said = engine::failureReason(result);
    }
    return report;
}

inline CommandOutcome outcomeOf(const QList<engine::FileResult>& results)
{
    if (engine::anyCancelled(results))
        return CommandOutcome::Cancelled;
    const bool allDone =
        std::all_of(results.begin(), results.end(),
                    [](const engine::FileResult& file) { return file.result.done(); });
    return allDone ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}

// Logs each file's result and ends the command with its one message. For one file, the text of
// how it ended, as ever, and beneath it why it failed (and what the refused file could tell) or
// what its success comes with (for encrypting, the method used: successMessage()); silent when it
// was cancelled. For several, the count of those done and each failure with why
// (run_summary.h).
inline CommandResult reportRun(HostServices& host, engine::Direction direction,
                               engine::Method method, const QStringList& files,
                               QList<engine::FileResult> results)
{
    const char* command = direction == engine::Direction::Encrypt ? "encrypt" : "decrypt";
    QList<FileReport> reports;
    for (const engine::FileResult& file : std::as_const(results)) {
        engine::logJobResult(command, file.path, file.result);
        reports.append(fileReport(direction, file));
    }
    const CommandOutcome outcome = outcomeOf(results);
    if (files.size() > 1) {
        if (const std::optional<ClosingMessage> message = severalFilesMessage(
                direction, files.size(), reports, engine::successNotes(direction, method)))
            host.ShowMessageBox(message->text, message->style, message->title);
    } else if (outcome != CommandOutcome::Cancelled && !reports.isEmpty()) {
        const FileReport& file = reports.constFirst();
        const bool done = file.ended == FileReport::Ended::Done;
        const QString text = done ? engine::successMessage(direction, method) : file.text;
        const QString shown = file.said.isEmpty() ? text : text + u'\n' + file.said;
        if (done)
            host.ShowMessageBox(shown, MessageStyle::Information, engine::messages::successTitle());
        else
            showError(host, shown);
    }
    return {outcome, std::move(results)};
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
