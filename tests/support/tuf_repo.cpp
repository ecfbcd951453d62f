/*
 * Hands each batch of operations to a Node script; a nonzero exit becomes a fatal test failure
 * showing the script's stderr.
 */
#include "support/tuf_repo.h"

#include <gtest/gtest.h>

#include "support/process.h"

namespace talmora::testing {

void TufRepo::Apply(const std::string& operations_json) const {
  auto result = RunProcess("/usr/bin/env",
                           {"node", TALMORA_TUF_TOOLS "/tufrepo.js", directory_, operations_json});
  ASSERT_EQ(result.exit_code, 0) << "tufrepo.js failed: " << result.err;
}

}  // namespace talmora::testing
