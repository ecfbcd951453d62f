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

// What a decoder accepts, its encoder writes back to the same value.
template <typename Decode, typename Encode>
void RoundTrip(std::string_view text, Decode decode, Encode encode) {
  if (auto value = decode(text)) {
    auto again = decode(encode(*value));
    Check(again && *again == *value);
  }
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
    case 1: (void)config::DecodeConfig(text); break;
    case 2: RoundTrip(text, update::DecodeState, update::EncodeState); break;
    case 3: (void)update::DecodePreferences(text); break;
    case 4:
      if (auto checkpoint = selfupdate::DecodeCheckpoint(text)) {
        auto again = selfupdate::DecodeCheckpoint(selfupdate::EncodeCheckpoint(*checkpoint));
        Check(again.has_value());
      }
      break;
    case 5: RoundTrip(text, selfupdate::DecodeFailureSet, selfupdate::EncodeFailureSet); break;
    case 6: RoundTrip(text, selfupdate::DecodeAttempt, selfupdate::EncodeAttempt); break;
  }
  return 0;
}
