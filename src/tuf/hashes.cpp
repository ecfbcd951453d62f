#include "tuf/hashes.h"

#include <openssl/evp.h>

#include "base/hex.h"
#include "tuf/errors.h"

namespace talmora::tuf {

struct MultiHasher::Digest {
  std::string algorithm;
  std::string expected;  // lower case
  EVP_MD_CTX* ctx = nullptr;
  ~Digest() { EVP_MD_CTX_free(ctx); }
};

namespace {

const EVP_MD* Algorithm(const std::string& name) {
  static EVP_MD* const sha224 = EVP_MD_fetch(nullptr, "SHA224", nullptr);
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const sha384 = EVP_MD_fetch(nullptr, "SHA384", nullptr);
  static EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  if (name == "sha224") return sha224;
  if (name == "sha256") return sha256;
  if (name == "sha384") return sha384;
  if (name == "sha512") return sha512;
  return nullptr;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

MultiHasher::~MultiHasher() = default;
MultiHasher::MultiHasher(MultiHasher&&) noexcept = default;
MultiHasher& MultiHasher::operator=(MultiHasher&&) noexcept = default;

Result<MultiHasher> MultiHasher::For(const std::map<std::string, std::string>& expected) {
  if (expected.empty()) return Fail("no hashes to verify against");
  MultiHasher hasher;
  for (const auto& [name, digest] : expected) {
    const EVP_MD* md = Algorithm(name);
    if (md == nullptr) return Fail("unsupported hash algorithm " + name);
    auto entry = std::make_unique<Digest>();
    entry->algorithm = name;
    entry->expected = Lower(digest);
    entry->ctx = EVP_MD_CTX_new();
    if (entry->ctx == nullptr || EVP_DigestInit_ex(entry->ctx, md, nullptr) != 1) {
      return Fail("hash " + name + " unavailable");
    }
    hasher.digests_.push_back(std::move(entry));
  }
  return hasher;
}

void MultiHasher::Update(std::string_view data) {
  for (auto& digest : digests_) EVP_DigestUpdate(digest->ctx, data.data(), data.size());
}

Status MultiHasher::Verify(const std::string& what) {
  for (auto& digest : digests_) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest->ctx, out, &length);
    if (HexEncode({out, length}) != digest->expected) {
      return Fail(
          Error::Wrap(digest->algorithm + " hash of " + what + " does not match its signed value",
                      kLengthOrHashMismatch));
    }
  }
  return {};
}

}  // namespace talmora::tuf
