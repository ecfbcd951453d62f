// The range fetch's reading of a served archive: end records, central directory and local headers
// matched to a signed manifest, with the bytes a server sends. The input is a release manifest
// (JSON), a line "--8<--", then the archive. Whatever the bytes, every entry it maps lies inside
// the archive, belongs to the manifest once, and its data lies inside its slot.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "archive/entry_stream.h"
#include "archive/zip_directory.h"
#include "manifest_input.h"
#include "release/manifest.h"

using namespace talmora;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto input = fuzz::SplitManifestInput({reinterpret_cast<const char*>(data), size});
  if (!input) return 0;
  const release::Manifest* manifest = &input->manifest;
  const std::string_view archive = input->archive;
  const auto length = static_cast<int64_t>(archive.size());

  const std::string_view tail =
      archive.substr(archive.size() - std::min<size_t>(archive.size(), archive::kTailRead));
  auto end = archive::ReadZipEnd(tail, length);
  if (!end) return 0;
  Check(end->directory_offset >= 0 && end->directory_size >= 0 &&
        end->directory_offset + end->directory_size <= length);
  auto entries =
      archive::ReadZipDirectory(archive.substr(static_cast<size_t>(end->directory_offset),
                                               static_cast<size_t>(end->directory_size)),
                                *end);
  if (!entries) return 0;
  auto mapped = archive::MapEntries(*entries, *end, *manifest);
  if (!mapped) return 0;

  std::set<std::string> seen;
  for (const auto& entry : *mapped) {
    Check(manifest->Files.contains(entry.name) && seen.insert(entry.name).second);
    Check(entry.local_offset >= 0 && entry.local_offset < entry.slot_end &&
          entry.slot_end <= length);
    size_t needed = 0;
    const std::string_view slot =
        archive.substr(static_cast<size_t>(entry.local_offset),
                       static_cast<size_t>(entry.slot_end - entry.local_offset));
    auto header = archive::ReadLocalHeader(slot, entry, &needed);
    if (header && header->data_offset >= 0) {
      Check(header->data_offset > entry.local_offset);
      Check(header->data_offset + entry.compressed_size <= entry.slot_end);
    }
  }
  return 0;
}
