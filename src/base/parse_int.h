// Decimal integers from text, with the strictness and messages of Go's strconv.ParseInt: an
// optional sign, then digits only.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace talmora {

// Errors: `strconv.ParseInt: parsing "TEXT": invalid syntax` and `... value out of range`.
Result<int64_t> ParseInt64(std::string_view text);

}  // namespace talmora
