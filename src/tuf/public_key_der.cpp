/*
 * Turns a PEM public key or a DER signature into plain byte vectors. The PEM path cuts out the
 * text between the two markers, decodes its Base64 and hands the DER to ParseSubjectPublicKeyInfo,
 * which picks the key type by object identifier. Both DER paths open one DerReader per nesting
 * level: Next hands out the contents of an element, a new reader walks them, and Done makes sure
 * that nothing is left over. The spans only view the input, so results are copied into vectors
 * before they are returned. A fault at any step gives an empty optional.
 */
#include "tuf/public_key_der.h"

#include <algorithm>
#include <array>

namespace talmora::tuf {
namespace {

constexpr uint8_t kSequence = 0x30, kInteger = 0x02, kBitString = 0x03, kNull = 0x05,
                  kObjectId = 0x06;

// Object identifiers, as their DER contents.
constexpr std::array<uint8_t, 9> kRsaEncryption = {0x2a, 0x86, 0x48, 0x86, 0xf7,
                                                   0x0d, 0x01, 0x01, 0x01};
constexpr std::array<uint8_t, 7> kEcPublicKey = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
constexpr std::array<uint8_t, 8> kPrime256v1 = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
constexpr std::array<uint8_t, 3> kEd25519 = {0x2b, 0x65, 0x70};

using Bytes = std::span<const uint8_t>;

// Reads DER elements one after another from a span.
class DerReader {
 public:
  explicit DerReader(Bytes data) : data_(data) {}
  bool Done() const { return data_.empty(); }

  // The contents of the next element, which must carry `tag`.
  std::optional<Bytes> Next(uint8_t tag) {
    // data_ moves on only at the end, so a failed read consumes nothing.
    if (data_.size() < 2 || data_[0] != tag) return std::nullopt;
    size_t length = data_[1];
    size_t header = 2;
    if (length >= 0x80) {
      // In the long form the low seven bits count the length bytes that follow: 82 01 0a gives
      // count 2, length 266 and header 4.
      const size_t count = length & 0x7f;
      // Indefinite lengths are BER, not DER; four bytes of length are far more than a key needs.
      if (count == 0 || count > 4 || data_.size() < 2 + count || data_[2] == 0) return std::nullopt;
      length = 0;
      for (size_t i = 0; i < count; ++i) length = (length << 8) | data_[2 + i];
      if (length < 0x80) return std::nullopt;  // the short form was due
      header += count;
    }
    // The header is known to fit by now, so the subtraction cannot wrap, whereas header + length
    // could overflow a 32-bit size_t.
    if (data_.size() - header < length) return std::nullopt;
    Bytes contents = data_.subspan(header, length);
    data_ = data_.subspan(header + length);
    return contents;
  }

  // A non-negative INTEGER in its shortest form, without its sign byte.
  std::optional<std::vector<uint8_t>> NextUnsigned() {
    auto contents = Next(kInteger);
    if (!contents || contents->empty() || ((*contents)[0] & 0x80) != 0) return std::nullopt;
    // A leading zero is due only where the next byte would otherwise read as negative: 00 80
    // yields 80, while 00 7f is refused.
    if (contents->size() > 1 && (*contents)[0] == 0) {
      if (((*contents)[1] & 0x80) == 0) return std::nullopt;  // a zero byte it did not need
      *contents = contents->subspan(1);
    }
    return std::vector<uint8_t>(contents->begin(), contents->end());
  }

 private:
  Bytes data_;
};

template <size_t N>
bool Equal(Bytes bytes, const std::array<uint8_t, N>& expected) {
  // The size is compared first, so std::equal cannot run past the end of `expected`.
  return bytes.size() == N && std::equal(bytes.begin(), bytes.end(), expected.begin());
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 with white space anywhere and "=" padding only at the end.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0, padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = Base64Value(c);
    // A digit after "=" is refused here, which is what keeps the padding at the end.
    if (value < 0 || padding > 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    // Four digits of six bits make three bytes: "AQID" gives 01 02 03.
    if (++count % 4 == 0) {
      out.push_back(static_cast<uint8_t>(bits >> 16));
      out.push_back(static_cast<uint8_t>(bits >> 8));
      out.push_back(static_cast<uint8_t>(bits));
      bits = 0;
    }
  }
  const int rest = count % 4;
  // One digit left over holds six bits, too few for a byte. Two need "==" and three need "=", so
  // "QQ==" passes and "QQ" does not; a full last group takes no padding.
  if (rest == 1 || (rest == 0 && padding != 0) || (rest != 0 && rest + padding != 4)) {
    return std::nullopt;
  }
  // Two digits hold 12 bits, of which the upper 8 are the byte.
  if (rest == 2) out.push_back(static_cast<uint8_t>(bits >> 4));
  // Three digits hold 18 bits: "AQI=" leaves 1032, whose shifts by 10 and 2 give 01 and 02.
  if (rest == 3) {
    out.push_back(static_cast<uint8_t>(bits >> 10));
    out.push_back(static_cast<uint8_t>(bits >> 2));
  }
  return out;
}

std::optional<PublicKeyInfo> ParseSubjectPublicKeyInfo(Bytes der) {
  DerReader outer(der);
  auto info = outer.Next(kSequence);
  if (!info || !outer.Done()) return std::nullopt;
  DerReader fields(*info);
  auto algorithm = fields.Next(kSequence);
  auto key_bits = fields.Next(kBitString);
  // The bit string holds whole bytes: its first byte, the count of unused bits, is zero.
  if (!algorithm || !key_bits || !fields.Done() || key_bits->empty() || (*key_bits)[0] != 0) {
    return std::nullopt;
  }
  Bytes key = key_bits->subspan(1);
  DerReader identifier(*algorithm);
  auto oid = identifier.Next(kObjectId);
  if (!oid) return std::nullopt;
  PublicKeyInfo result;
  if (Equal(*oid, kRsaEncryption)) {
    // RSA takes a NULL parameter, which must be present and empty.
    auto null = identifier.Next(kNull);
    if (!null || !null->empty() || !identifier.Done()) return std::nullopt;
    DerReader outer_key(key);
    auto rsa = outer_key.Next(kSequence);
    if (!rsa || !outer_key.Done()) return std::nullopt;
    DerReader numbers(*rsa);
    auto modulus = numbers.NextUnsigned();
    auto exponent = numbers.NextUnsigned();
    if (!modulus || !exponent || !numbers.Done()) return std::nullopt;
    result.kind = PublicKeyInfo::Kind::kRsa;
    result.modulus = std::move(*modulus);
    result.exponent = std::move(*exponent);
    return result;
  }
  if (Equal(*oid, kEcPublicKey)) {
    auto curve = identifier.Next(kObjectId);
    if (!curve || !Equal(*curve, kPrime256v1) || !identifier.Done() || key.empty()) {
      return std::nullopt;
    }
    result.kind = PublicKeyInfo::Kind::kEcP256;
    result.point.assign(key.begin(), key.end());
    return result;
  }
  if (Equal(*oid, kEd25519)) {
    // Ed25519 has no parameters at all, so even a NULL is refused.
    if (!identifier.Done() || key.size() != 32) return std::nullopt;
    result.kind = PublicKeyInfo::Kind::kEd25519;
    result.point.assign(key.begin(), key.end());
    return result;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PublicKeyInfo> ParsePublicKeyPem(std::string_view pem) {
  constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
  constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
  size_t begin = pem.find(kBegin);
  // The marker opens a line.
  while (begin != std::string_view::npos && begin != 0 && pem[begin - 1] != '\n') {
    begin = pem.find(kBegin, begin + 1);
  }
  if (begin == std::string_view::npos) return std::nullopt;
  begin += kBegin.size();
  // The search starts past the opening marker, so an end marker earlier in the text is passed
  // over.
  const size_t end = pem.find(kEnd, begin);
  if (end == std::string_view::npos) return std::nullopt;
  auto der = DecodeBase64(pem.substr(begin, end - begin));
  if (!der) return std::nullopt;
  return ParseSubjectPublicKeyInfo(*der);
}

// For example, 30 06 02 01 01 02 01 02 gives r = 01 and s = 02.
std::optional<EcdsaSignature> ParseEcdsaSignatureDer(std::span<const uint8_t> der) {
  DerReader outer(der);
  auto sequence = outer.Next(kSequence);
  if (!sequence || !outer.Done()) return std::nullopt;
  DerReader numbers(*sequence);
  auto r = numbers.NextUnsigned();
  auto s = numbers.NextUnsigned();
  if (!r || !s || !numbers.Done()) return std::nullopt;
  return EcdsaSignature{std::move(*r), std::move(*s)};
}

}  // namespace talmora::tuf
