// The platform this binary was built for, in the release manifests' naming. A constant.
#pragma once

#include <string_view>

namespace talmora::platform {

#if defined(_WIN32)
inline constexpr std::string_view kHostPlatform = "windows-amd64";
#else
inline constexpr std::string_view kHostPlatform = "linux-amd64";
#endif

}  // namespace talmora::platform
