/*
 * Adds the hexadecimal forms of the digest, including a one-call version for data in memory.
 */
#include "base/sha256.h"

#include "base/hex.h"

namespace talmora {

std::string Sha256::FinishHex() { return HexEncode(Finish()); }

std::string Sha256Hex(std::string_view data) {
  Sha256 hash;
  hash.Update(data);
  return hash.FinishHex();
}

}  // namespace talmora
