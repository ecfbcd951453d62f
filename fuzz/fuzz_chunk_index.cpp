// The chunk index as a launcher reads it from a signed target: the input is a release manifest
// (JSON), a line "--8<--", then the index. Whatever the bytes, an index that reads tiles each of
// its files exactly, names manifest files once with their sizes, keeps every compressed range
// in order and bounded, and writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "archive/chunk_index.h"
#include "manifest_input.h"

using namespace talmora;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto input = fuzz::SplitManifestInput({reinterpret_cast<const char*>(data), size});
  if (!input) return 0;
  auto index = archive::DecodeChunkIndex(input->archive, input->manifest);
  if (!index) return 0;
  Check(archive::CheckChunkParams(index->params).has_value());
  std::set<std::string> seen;
  for (const auto& file : index->files) {
    auto listed = input->manifest.Files.find(file.path);
    Check(listed != input->manifest.Files.end() && listed->second.Size == file.size);
    Check(seen.insert(file.path).second);
    int64_t offset = 0, compressed_end = 0;
    for (const auto& chunk : file.chunks) {
      Check(chunk.offset == offset && chunk.length > 0 && chunk.length <= index->params.max_size);
      Check(chunk.compressed_offset >= compressed_end);
      Check(chunk.compressed_length <= 2 * chunk.length + 64);
      offset += chunk.length;
      compressed_end = chunk.compressed_offset + chunk.compressed_length;
    }
    Check(offset == file.size);
  }
  Check(archive::EncodeChunkIndex(*index) == input->archive);
  return 0;
}
