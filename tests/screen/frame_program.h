// talmora-frame run as the screen's tests run it, on either system: its exit status and what it
// printed (standard output and error together), each line ending in "\n" as written on Linux
// (Windows programs write "\r\n").
#pragma once

#include <string>
#include <vector>

namespace talmora::testing {

struct FrameRun {
  int exit_code = -1;  // -1 when it could not be started or waited for
  std::string output;
};

// Runs TALMORA_FRAME_BINARY with `args`; its output goes through the file `output_file`.
FrameRun RunFrame(const std::vector<std::string>& args, const std::string& output_file);

}  // namespace talmora::testing
