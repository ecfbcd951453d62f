// The kinds of verification failure, for callers that act on the kind rather than the text (a
// launcher tells an expired repository from a forged one). Every failure keeps its own text;
// Is(error, kind) recognises the kind through any wrapping.
#pragma once

#include "base/error.h"

namespace talmora::tuf {

// Metadata whose expiry has passed.
extern const Error kExpiredMetadata;
// A version lower than the one trusted, or other than the one the signed metadata names.
extern const Error kRollback;
// Fewer valid signatures by the role's keys than its threshold.
extern const Error kUnsignedMetadata;
// Bytes whose length or hash differs from what the signed metadata gives.
extern const Error kLengthOrHashMismatch;

}  // namespace talmora::tuf
