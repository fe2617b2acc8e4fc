#pragma once

// Telling a person why a decryption refused a file, where the format lets the program know: the
// file does not record its method, but a refused file still says a good deal once it is read
// again with what the run already has.
//
// - The selector is in every chunk's tag and the MAC key does not depend on it: when the chosen
//   cipher's first tag fails, the other cipher's tag over the same chunk (one HMAC, no key
//   derivation) tells whether the file is the other cipher's output under this password.
// - An enhanced record is recognisable by its layout (three values that fill the file exactly,
//   a 64-byte password check), and one that is cut short or runs on by the lengths it declares.
// - A payload of the MD5 method begins with zstd's frame magic; a DES or RC4 payload with the
//   scrypt salt of the record's password check.
// - A first chunk that authenticates and a later one that does not make a damaged (or, at the
//   end, cut short) file, not a wrong password.
// - No output of the program is shorter than 64 bytes, or far from random without a record.
//
// Nothing here writes: the file stays refused, and the person chooses again.

#include "crypto/master_key.h"
#include "file_job.h"
#include "methods.h"
#include "refusal_findings.h"

#include <QString>

namespace virellock::engine {

// What can be told about the file at path, which a decryption with the chosen method refused
// (refusal, BadInput; nothing for any other outcome). found: the file as a folder walk found
// it, opened again only that way (JobOptions::foundAs), or null. keys: the run's, with the masters
// it met; null when no password was typed. Derives no master the run has not derived already, but
// one: an enhanced record read with a standard method, whose password check costs one scrypt call,
// to tell which enhanced method the file needs.
[[nodiscard]] RefusalFindings diagnoseRefusal(const QString& path, const fs::FoundFile* found,
                                              Method chosen, crypto::MasterKeys* keys,
                                              const JobResult& refusal);

// The same for a file read with an enhanced method that holds no record (JobStep::Record),
// refused before any password was asked for; the enhanced methods all read it alike.
[[nodiscard]] RefusalFindings diagnoseMissingRecord(const QString& path, const fs::FoundFile* found,
                                                    const JobResult& refusal);

} // namespace virellock::engine
