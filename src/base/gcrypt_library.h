// libgcrypt, the cryptography library of the Windows build: initialised once, before its first
// use, by whichever thread comes first. Secure memory is off: we hold no private keys, only
// hashes and public keys, and locked pages would need rights a game launcher does not have.
#pragma once

namespace talmora {

// Safe from any thread; every use of libgcrypt calls it first.
void RequireGcrypt();

}  // namespace talmora
