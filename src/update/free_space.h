// The room an installation needs on its file system, checked before anything is fetched.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace talmora::update {

// Refuses when the file system of `home` cannot take `need` more bytes, with NotEnoughSpace's
// text, or with the error of asking the file system; changes nothing.
Status EnoughSpace(const std::string& home, int64_t need);

// The refusal's text for `need` bytes against `have`. What is needed is rounded up and what is
// free rounded down, so that a shortfall never reads as two equal figures.
std::string NotEnoughSpace(const std::string& home, int64_t need, int64_t have);

}  // namespace talmora::update
