// The shell-style pattern of one segment of a delegated path ("*.zip", "build-?", "[a-f]*"),
// matched as the C library's fnmatch(3) does in the C locale with FNM_NOESCAPE and no other flag,
// which is what delegations have always been matched with: bytes, not characters; a backslash is
// an ordinary character; a leading dot needs no explicit match. Our own code, so that every
// platform matches alike. Pure.
#pragma once

#include <string_view>

namespace talmora::tuf {

// Whether `text` as a whole matches `pattern`: "*" any run of bytes, "?" any one byte, "[...]"
// one byte of a set ("!" or "^" first negates it; ranges "a-z" by byte value; the classes
// "[:alpha:]" and the rest of the C locale's; "[=c=]" and "[.c.]" the byte c). A "[" that opens
// no well-formed set is an ordinary byte; a malformed class name matches nothing.
bool PathPatternMatches(std::string_view pattern, std::string_view text);

}  // namespace talmora::tuf
