/*
 * Releases the calling thread's OpenSSL state through OPENSSL_thread_stop.
 */
#include "thread_state.h"

#include <openssl/crypto.h>

namespace virellock::crypto {

void releaseThreadState()
{
    OPENSSL_thread_stop();
}

} // namespace virellock::crypto
