#pragma once

#include "engine/decrypted_file.h"
#include "engine/methods.h"

namespace virellock::test {

// Restores a file encrypted by the method, as the decrypt command does once the password is
// known to be right: the enhanced methods check it on the way.
inline engine::JobResult restoreFile(const QString& file, int method, const QString& password,
                                     const engine::JobOptions& options = {})
{
    const engine::Method m = *engine::methodFromIndex(method);
    if (!engine::isEnhanced(m))
        return decryptStandardFile(file, *engine::cipherOf(m), password, options);
    const engine::EnhancedRecordReading reading = engine::readEnhancedRecordOrFailure(file);
    if (!reading.record)
        return reading.failure;
    return restoreEnhancedFile(file, m, *reading.record, password, options);
}

} // namespace virellock::test
