#pragma once

// encryptFile(), which writes an encrypted file in place. The standard methods write the bare
// cipher output (the chunk container, format/chunk_cipher.h), the enhanced ones an
// EnhancedRecord (format/enhanced_record.h).

#include "file_job.h"
#include "format/enhanced_record.h"
#include "methods.h"
#include "prepared_keys.h"

#include <QString>

namespace virellock::engine {

// Replaces the content of the file at path by its encrypted form with the keys (for their
// method, prepared_keys.h), used for this file only and then wiped; the enhanced methods store
// the hint too, the standard ones ignore it.
// Streams the file through a temporary file beside it, reads that back and checks it before it
// replaces the file; on any failure or cancel the file stays as it was.
// A file with more than one name (hard links) is refused: the other names would keep the plain
// content.
[[nodiscard]] JobResult encryptFile(const QString& path, EncryptionKeys keys, const QString& hint,
                                    const JobOptions& options = {});
// The same with keys of this file's own under the run's master (keys.forEncrypting()): fresh
// nonces, no further scrypt call.
[[nodiscard]] JobResult encryptFile(const QString& path, Method method, crypto::MasterKeys& keys,
                                    const QString& hint, const JobOptions& options = {});
// The same for a file that is a run of its own, its keys derived here from the password.
[[nodiscard]] JobResult encryptFile(const QString& path, Method method, const QString& password,
                                    const QString& hint, const JobOptions& options = {});

} // namespace virellock::engine
