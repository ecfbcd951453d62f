// Work over many independent items on every core of the machine: hashing and unpacking files,
// where one core would leave the disk and the others idle.
#pragma once

#include <cstddef>
#include <functional>

#include "base/error.h"

namespace talmora {

// Calls `work` once for each index below `count`, on up to one thread per core (the caller's
// among them), and returns when all have ended. Items begin in index order; after a failure no
// item past it begins, and the failure of the lowest index is returned, so the error does not
// depend on timing or on the number of cores: it is the one a single thread working in order
// would give. `work` must be safe from several threads.
Status ForEachOnAllCores(size_t count, const std::function<Status(size_t index)>& work);

}  // namespace talmora
