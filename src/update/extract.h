// Unpacking a release archive into a new build directory, exactly as the signed manifest says:
// only its files, each once, regular, of the signed size, hashed while written.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "release/manifest.h"

namespace talmora::update {

inline constexpr int64_t kMaxZipEntries = 10000;

Status extract(const Context& context, const std::string& archive, const std::string& target,
               const release::Manifest& manifest);

}  // namespace talmora::update
