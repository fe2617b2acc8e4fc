#pragma once

// The message a file's run ends with, by its direction and how its job ended.

#include "direction.h"
#include "file_job.h"

#include <QString>

namespace virellock::engine {

QString successMessage(Direction direction);

// For a file that failed: whether it is not ours (unreadable, foreign, damaged), its password
// was refused, or the new content could not be written. Encrypting says only that it failed.
QString failureMessage(Direction direction, const JobResult& result);

} // namespace virellock::engine
