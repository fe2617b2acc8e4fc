#pragma once

namespace virellock::crypto {

// Puts OpenSSL's large allocations (scrypt's 64 MiB above all) on transparent huge pages where
// the system offers them on request (Linux's "madvise" mode, the common default). scrypt reads
// its memory at random: on 4 KiB pages a derivation spends about as long on page faults as on
// hashing, and a batch of small files waits for little else. Call it first thing in main(),
// before anything has used OpenSSL; later, or elsewhere than Linux, it does nothing, and says
// so by returning false.
bool useHugePagesForLargeAllocations();

} // namespace virellock::crypto
