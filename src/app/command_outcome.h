#pragma once

#include "engine/batch_runner.h"

#include <QList>

namespace virellock::app {

// How an encrypt or decrypt command ended, for whoever started it; the user has been told
// already, in the command's one message.
enum class CommandOutcome
{
    // Before it took its files: a check failed, the user answered No to the question, or the
    // open-file dialog was cancelled. Nothing was touched.
    Stopped,
    // After it took its files: the password prompt or the progress dialog was cancelled. The
    // file at work when it was cancelled, and those after it, are untouched; those before it
    // are done.
    Cancelled,
    // Every file is done.
    Succeeded,
    // At least one file failed, and is untouched; the others are done.
    Failed,
};

// The outcome, and how each file started ended and why, in the order of the files.
struct CommandResult
{
    CommandOutcome outcome = CommandOutcome::Stopped;
    QList<engine::FileResult> files;
};

} // namespace virellock::app
