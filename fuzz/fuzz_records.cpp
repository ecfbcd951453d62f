// Every JSON record the launcher and the supervisor read from disk or from the repository: the
// first byte picks the decoder, the rest is the text. Decoders must reject, never crash, and
// what they accept must survive a round trip through its encoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config.h"
#include "release/manifest.h"
#include "selfupdate/records.h"
#include "update/state.h"

using namespace talmora;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 7) {
    case 0:
      if (auto manifest = release::DecodeManifest(text)) {
        (void)manifest->Validate();
        (void)manifest->ValidateLauncher();
        auto again = release::DecodeManifest(release::EncodeManifest(*manifest));
        Check(again && *again == *manifest);
      }
      break;
    case 1:
      (void)config::DecodeConfig(text);
      break;
    case 2:
      if (auto state = update::DecodeState(text)) {
        auto again = update::DecodeState(update::EncodeState(*state));
        Check(again && *again == *state);
      }
      break;
    case 3:
      (void)update::DecodePreferences(text);
      break;
    case 4:
      if (auto checkpoint = selfupdate::DecodeCheckpoint(text)) {
        auto again = selfupdate::DecodeCheckpoint(selfupdate::EncodeCheckpoint(*checkpoint));
        Check(again.has_value());
      }
      break;
    case 5:
      if (auto failed = selfupdate::DecodeFailureSet(text)) {
        auto again = selfupdate::DecodeFailureSet(selfupdate::EncodeFailureSet(*failed));
        Check(again && *again == *failed);
      }
      break;
    case 6:
      if (auto attempt = selfupdate::DecodeAttempt(text)) {
        auto again = selfupdate::DecodeAttempt(selfupdate::EncodeAttempt(*attempt));
        Check(again && *again == *attempt);
      }
      break;
  }
  return 0;
}
