// Which repository addresses the launcher will talk to: HTTPS anywhere, plain HTTP only to this
// machine's loopback addresses and only when the configuration allows it. Applied to the
// configured URLs and again to every redirect. Pure and safe from any thread.
//
// Errors: "invalid repository URL" (unparsable, user information, a query or a fragment) and
// "repository requires HTTPS (HTTP loopback needs allow_local_http)".
#pragma once

#include <string_view>

#include "base/error.h"

namespace talmora::net {

Status validURL(std::string_view url, bool allow_local_http);

}  // namespace talmora::net
