#pragma once

// The message a file's run ends with, by its direction and how its job ended.

#include "direction.h"
#include "file_job.h"
#include "methods.h"

#include <QString>

namespace virellock::engine {

// The success text, followed for encrypting by the lines beneath it: the method used, which
// the file does not record, and for the MD5 enhanced method that it only compresses.
QString successMessage(Direction direction, Method method);

// The lines beneath the success text alone, which a closing message for several files puts
// beneath its count; empty for decrypting.
QString successNotes(Direction direction, Method method);

// For a file that failed: whether it is not ours (unreadable, foreign, damaged), its password
// was refused, or the new content could not be written. Encrypting says only that it failed.
QString failureMessage(Direction direction, const JobResult& result);

// What is said beneath a failure's text, one thing a line: why the file could not be rewritten,
// and what could be told about a refused file. Empty when there is nothing to say.
QString failureReason(const JobResult& result);

// Lines said on one line, as a list of files and the command line show them.
QString oneLine(const QString& lines);

} // namespace virellock::engine
