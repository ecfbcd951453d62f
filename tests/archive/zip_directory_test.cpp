// The directory reader on records built by hand: what no packer writes but a hostile one could.
#include "archive/zip_directory.h"

#include <gtest/gtest.h>

#include "base/sha256.h"

namespace talmora::archive {
namespace {

TEST(ZipDirectory, ASlotEndsAtTheCentralDirectoryWhateverAnotherRecordClaims) {
  release::Manifest manifest;
  manifest.Files = {{"data/a.pak", {10, Sha256Hex("0123456789")}}};
  const ZipEnd end{.directory_offset = 100, .directory_size = 50, .entries = 2};
  std::vector<ZipEntry> entries(2);
  entries[0].name = "data/a.pak";
  entries[0].method = kStored;
  entries[0].size = entries[0].compressed_size = 10;
  entries[0].local_offset = 0;
  entries[1].name = "data/";  // a directory entry, never fetched, placed far past the archive
  entries[1].local_offset = 1'000'000;
  auto mapped = MapEntries(entries, end, manifest);
  ASSERT_TRUE(mapped) << mapped.error().message();
  ASSERT_EQ(mapped->size(), 1u);
  EXPECT_EQ(mapped->front().slot_end, 100);
}

}  // namespace
}  // namespace talmora::archive
