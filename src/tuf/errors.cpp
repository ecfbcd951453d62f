/*
 * Defines the error kinds that verification failures wrap, so callers can recognise the kind
 * behind differing texts.
 */
#include "tuf/errors.h"

namespace talmora::tuf {

const Error kExpiredMetadata("metadata has expired");
const Error kRollback("metadata version is not the one expected");
const Error kUnsignedMetadata("metadata is not signed by enough keys");
const Error kLengthOrHashMismatch("length or hash differs from the signed value");

}  // namespace talmora::tuf
