// How a file is opened and whom it lets change it, in the program's own terms; the platform layer
// turns them into what its system takes.
#pragma once

#include <cstdint>

namespace talmora::platform {

// What an open is for; combined with |.
enum class Open : uint32_t {
  kRead = 1u << 0,
  kWrite = 1u << 1,
  kReadWrite = kRead | kWrite,
  kCreate = 1u << 2,           // made when missing
  kNew = (1u << 3) | kCreate,  // made here and now: an existing name, a link too, fails
  kTruncate = 1u << 4,         // emptied when it exists
  kAppend = 1u << 5,           // every write goes to the end, whoever else appends
  kNoFollow = 1u << 6,         // a link in the final name's place fails, also for reading
  kNoWait = 1u << 7,           // the open and what follows never wait for a FIFO's other end
  kDirectory = 1u << 8,        // only a folder is opened
  // While it is open nobody else writes, renames or removes it, where the system can hold a file
  // so (Windows); elsewhere the caller's own checks are all there is.
  kNoOtherWriters = 1u << 9,
};

constexpr Open operator|(Open a, Open b) {
  return static_cast<Open>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
// Whether every bit of `part` is in `set`.
constexpr bool Has(Open set, Open part) {
  return (static_cast<uint32_t>(set) & static_cast<uint32_t>(part)) == static_cast<uint32_t>(part);
}

// Permission bits as they are written everywhere (0600, 0700, 0644): the owner's, the group's and
// everybody else's read, write and run. Where the system has no such bits, a file whose owner
// may not write it is read-only, and the rest does not apply.
using Permissions = uint32_t;

}  // namespace talmora::platform
