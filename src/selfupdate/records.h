// The supervisor's records in ".launcher": the checkpoint ("confirmed.json"), the failure set
// ("failed.json") and the attempt ("attempt.json"). Each is compact JSON, replaced atomically
// with 0600, and read whole with a limit of 4 MiB tested before decoding. Decoding is pure;
// reading and writing are the only file operations. Safe from any thread.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "selfupdate/launcher_candidates.h"

namespace talmora::selfupdate {

inline constexpr int64_t kMaxRecordBytes = 4'194'304;

struct Checkpoint {
  int64_t Highest = 0;     // "highest": highest sequence ever confirmed
  LauncherCandidate Good;  // "good": the build confirmed most recently

  // A good build counts only with a positive sequence.
  bool HasGood() const { return Good.Manifest.Sequence > 0; }
};

// Candidate keys that must never be started again; a key that is absent or false is not failed.
using FailureSet = std::map<std::string, bool>;

// The whole record at `path`. Errors: the system's (a missing file keeps ENOENT recognisable)
// and "launcher state exceeds limit" for a file over 4 MiB.
Result<std::string> readJSON(const std::string& path);
// Replaces the record at `path` with `text` (AtomicWrite, 0600).
Status writeJSON(const std::string& path, std::string_view text);

// The record at `path` decoded, or `absent` when there is no file; readJSON's errors otherwise.
template <typename T, typename Decode>
Result<T> ReadRecord(const std::string& path, T absent, Decode decode) {
  auto text = readJSON(path);
  if (!text) {
    if (text.error().system_code() == ENOENT) return absent;
    return Fail(text.error());
  }
  return decode(*text);
}

Result<Checkpoint> DecodeCheckpoint(std::string_view text);
std::string EncodeCheckpoint(const Checkpoint& checkpoint);

// JSON null is "invalid launcher failure record".
Result<FailureSet> DecodeFailureSet(std::string_view text);
// Keys in ascending byte order.
std::string EncodeFailureSet(const FailureSet& failed);

Result<std::string> DecodeAttempt(std::string_view text);
std::string EncodeAttempt(const std::string& key);

}  // namespace talmora::selfupdate
