// Work over many independent items on every core of the machine: hashing and unpacking files,
// where one core would leave the disk and the others idle.
#pragma once

#include <cstddef>
#include <functional>

#include "base/error.h"

namespace talmora {

// Calls `work` once for each index below `count`, on up to one thread per core (the caller's
// among them), and returns when all have ended. The first failure stops the items not yet
// begun and is returned; items already running finish. `work` must be safe from several
// threads.
Status ForEachOnAllCores(size_t count, const std::function<Status(size_t index)>& work);

}  // namespace talmora
