/*
 * Hashes one stream with each listed algorithm and compares the results with the expected hex
 * digests. For builds the set, Update feeds every chunk to each hash, and Verify, which finishes
 * the hashes and so comes last, stops at the first mismatch.
 */
#include "tuf/hashes.h"

#include "base/hex.h"
#include "base/named_hash.h"
#include "tuf/errors.h"

namespace talmora::tuf {

struct MultiHasher::Digest {
  std::string algorithm;
  std::string expected;  // lower case
  std::unique_ptr<NamedHash> hash;
};

namespace {

// Only A to F change, which is enough for hex: "AB12" becomes "ab12".
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// Defaulted here, where Digest is complete, because unique_ptr needs the full type to delete it.
MultiHasher::~MultiHasher() = default;
MultiHasher::MultiHasher(MultiHasher&&) noexcept = default;
MultiHasher& MultiHasher::operator=(MultiHasher&&) noexcept = default;

Result<MultiHasher> MultiHasher::For(const std::map<std::string, std::string>& expected) {
  // With no digests, Verify's loop would have nothing to compare and would succeed for any data.
  if (expected.empty()) return Fail("no hashes to verify against");
  MultiHasher hasher;
  for (const auto& [name, digest] : expected) {
    auto entry = std::make_unique<Digest>();
    entry->algorithm = name;
    entry->expected = Lower(digest);
    entry->hash = NamedHash::Start(name);
    if (entry->hash == nullptr) return Fail("unsupported hash algorithm " + name);
    hasher.digests_.push_back(std::move(entry));
  }
  return hasher;
}

void MultiHasher::Update(std::string_view data) {
  for (auto& digest : digests_) digest->hash->Update(data);
}

Status MultiHasher::Verify(const std::string& what) {
  for (auto& digest : digests_) {
    if (HexEncode(digest->hash->Finish()) != digest->expected) {
      return Fail(
          Error::Wrap(digest->algorithm + " hash of " + what + " does not match its signed value",
                      kLengthOrHashMismatch));
    }
  }
  return {};
}

}  // namespace talmora::tuf
