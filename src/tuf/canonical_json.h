// The canonical JSON form that TUF signatures are made over: object members sorted by key bytes,
// no whitespace, only '"' and '\' escaped in strings, integers only. Linear in the size of the
// document.
#pragma once

#include <string>

#include "base/error.h"
#include "base/json.h"

namespace talmora::tuf {

Result<std::string> CanonicalJson(const Json& value);

}  // namespace talmora::tuf
