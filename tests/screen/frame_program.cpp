/*
 * Runs a program with its output sent to a file, waits for its end and reads the file back. The
 * file must not exist beforehand, since it is opened as new. Failing to open, start or wait
 * returns -1 with the error's message as output. A "\r" without "\n" after it is kept.
 */
#include "screen/frame_program.h"

#include "platform/files.h"
#include "platform/process.h"

namespace talmora::testing {

FrameRun RunFrame(const std::vector<std::string>& args, const std::string& output_file) {
  FrameRun run;
  auto output =
      platform::OpenFile(output_file, platform::Open::kWrite | platform::Open::kNew, 0600);
  if (!output) return {-1, output.error().message()};
  platform::ProcessSpec spec;
  spec.executable = TALMORA_FRAME_BINARY;
  spec.args = args;
  spec.environment = platform::CurrentEnvironment();
  spec.output = output->get();
  auto process = platform::StartProcess(spec);
  if (!process) return {-1, process.error().message()};
  output->Reset();
  auto exit_code = platform::WaitExitCode(*process);
  if (!exit_code) return {-1, exit_code.error().message()};
  run.exit_code = *exit_code;
  const std::string text = platform::ReadFile(output_file).value_or("");
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    run.output.push_back(text[i]);
  }
  return run;
}

}  // namespace talmora::testing
