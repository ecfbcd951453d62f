#include "tuf/path_pattern.h"

#include <optional>
#include <string>

namespace talmora::tuf {
namespace {

// The classes of the C locale, which knows ASCII only.
bool InClass(std::string_view name, unsigned char c, bool& known) {
  known = true;
  const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z',
             digit = c >= '0' && c <= '9';
  const bool graph = c > 0x20 && c < 0x7f;
  if (name == "alpha") return upper || lower;
  if (name == "alnum") return upper || lower || digit;
  if (name == "digit") return digit;
  if (name == "upper") return upper;
  if (name == "lower") return lower;
  if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c < 0x20 || c == 0x7f;
  if (name == "graph") return graph;
  if (name == "print") return graph || c == ' ';
  if (name == "punct") return graph && !upper && !lower && !digit;
  known = false;
  return false;
}

// Longer than any class name: such a name makes the pattern ill-formed.
constexpr size_t kMaxClassName = 256;

enum class SetOutcome { kMatch, kNoMatch, kNotASet };

// One "[...]" element against one byte; `p` is just past the "[" and, on a match, ends just
// past the "]". kNotASet: the "[" opens no set and is an ordinary byte. An ill-formed set (a
// class of no such name, an unterminated set past the byte's match) matches nothing.
class SetMatcher {
 public:
  SetMatcher(std::string_view pattern, size_t p, unsigned char byte)
      : pattern_(pattern), p_(p), byte_(byte) {}

  SetOutcome Run(size_t& end) {
    const bool negated = At(p_) == '!' || At(p_) == '^';
    if (negated) ++p_;
    auto found = Scan();
    if (found == kUnterminated) return SetOutcome::kNotASet;
    if (found == kIllFormed) return SetOutcome::kNoMatch;
    if (found == kFound && !SkipRest()) return SetOutcome::kNoMatch;
    end = p_;
    return (found == kFound) != negated ? SetOutcome::kMatch : SetOutcome::kNoMatch;
  }

 private:
  enum ScanResult { kFound, kNotFound, kUnterminated, kIllFormed };

  // The pattern as the C string it used to be: its end reads as NUL.
  unsigned char At(size_t i) const {
    return i < pattern_.size() ? static_cast<unsigned char>(pattern_[i]) : 0;
  }

  // Reads members until the byte is found or the closing "]"; p_ then follows what was read.
  ScanResult Scan() {
    unsigned char c = At(p_++);
    for (;;) {
      if (c == '[' && At(p_) == ':') {
        size_t start = p_;
        std::string name;
        bool is_class = true;
        for (;;) {
          if (name.size() == kMaxClassName) return kIllFormed;
          c = At(++p_);
          if (c == ':' && At(p_ + 1) == ']') {
            p_ += 2;
            break;
          }
          if (c < 'a' || c >= 'z') {
            is_class = false;
            break;
          }
          name.push_back(static_cast<char>(c));
        }
        if (is_class) {
          bool known = false;
          if (InClass(name, byte_, known)) return kFound;
          if (!known) return kIllFormed;
          c = At(p_++);
          if (c == ']') return kNotFound;
          continue;
        }
        // Not a class name: the "[" is a member like any other.
        p_ = start;
        c = '[';
        if (auto r = Member(c); r) return *r;
      } else if (c == 0) {
        return kUnterminated;
      } else if (auto r = Member(c); r) {
        return *r;
      }
      if (c == ']') return kNotFound;
    }
  }

  // A collating symbol "[.c.]" whose "." is at the scan's position; the scan goes on after it. The
  // C locale names no collating elements but the bytes themselves: one byte, or ill-formed.
  std::optional<unsigned char> CollatingSymbol() {
    const size_t start = p_;
    size_t length = 0;
    for (;;) {
      const unsigned char c = At(++p_);
      if (c == '.' && At(p_ + 1) == ']') {
        p_ += 2;
        break;
      }
      if (c == 0) return std::nullopt;
      ++length;
    }
    if (length != 1) return std::nullopt;
    return At(start + 1);
  }

  // One member starting with `c` (a byte, "[.c.]", "[=c=]", or a range of them); leaves in `c`
  // the byte after it. A result when the scan ends here.
  std::optional<ScanResult> Member(unsigned char& c) {
    unsigned char low = c;
    bool is_range = false;
    if (c == '[' && At(p_) == '.') {
      auto symbol = CollatingSymbol();
      if (!symbol) return kIllFormed;
      is_range = At(p_) == '-' && At(p_ + 1) != 0;
      low = *symbol;
      if (!is_range && byte_ == low) return kFound;
      c = At(p_++);
    } else if (c == '[' && At(p_) == '=' && At(p_ + 1) != 0 && At(p_ + 2) == '=' &&
               At(p_ + 3) == ']') {
      low = At(p_ + 1);
      p_ += 4;
      if (byte_ == low) return kFound;
      // An equivalence class never starts a range: a "-" after it is a member of its own.
      c = At(p_++);
      return std::nullopt;
    } else {
      is_range = At(p_) == '-' && At(p_ + 1) != 0 && At(p_ + 1) != ']';
      if (!is_range && c == byte_) return kFound;
      c = At(p_++);
    }
    if (c == '-' && At(p_) != ']') {
      unsigned char high = At(p_++);
      if (high == 0) return kIllFormed;
      if (high == '[' && At(p_) == '.') {
        auto symbol = CollatingSymbol();
        if (!symbol) return kIllFormed;
        high = *symbol;
      }
      if (low <= byte_ && byte_ <= high) return kFound;
      c = At(p_++);
    }
    return std::nullopt;
  }

  // After a match: steps over the rest of the set to just past its "]"; false when the set
  // never closes or holds an ill-formed member.
  bool SkipRest() {
    for (;;) {
      unsigned char c = At(p_++);
      if (c == 0) return false;
      if (c == '[' && At(p_) == ':') {
        size_t start = p_;
        size_t length = 0;
        bool closed = false;
        for (;;) {
          unsigned char next = At(++p_);
          if (++length == kMaxClassName) return false;
          if (At(p_) == ':' && At(p_ + 1) == ']') {
            closed = true;
            break;
          }
          if (next < 'a' || next >= 'z') break;
        }
        if (closed) {
          p_ += 2;
        } else {
          p_ = start;
        }
        continue;
      }
      if (c == '[' && At(p_) == '=') {
        if (At(p_ + 1) == 0 || At(p_ + 2) != '=' || At(p_ + 3) != ']') return false;
        p_ += 4;
        continue;
      }
      if (c == '[' && At(p_) == '.') {
        for (;;) {
          unsigned char next = At(++p_);
          if (next == 0) return false;
          if (next == '.' && At(p_ + 1) == ']') break;
        }
        p_ += 2;
        continue;
      }
      if (c == ']') return true;
    }
  }

  std::string_view pattern_;
  size_t p_;
  unsigned char byte_;
};

// Whether the element at `p` (anything but "*") matches `byte`; `p` then follows it.
bool ElementMatches(std::string_view pattern, size_t& p, unsigned char byte) {
  const char c = pattern[p];
  if (c == '?') {
    ++p;
    return true;
  }
  if (c == '[') {
    size_t end = 0;
    switch (SetMatcher(pattern, p + 1, byte).Run(end)) {
      case SetOutcome::kMatch: p = end; return true;
      case SetOutcome::kNoMatch: return false;
      case SetOutcome::kNotASet: break;
    }
  }
  ++p;
  return static_cast<unsigned char>(c) == byte;
}

}  // namespace

bool PathPatternMatches(std::string_view pattern, std::string_view text) {
  // Both used to be C strings: a NUL ends them.
  pattern = pattern.substr(0, pattern.find('\0'));
  text = text.substr(0, text.find('\0'));
  // Every element but "*" matches exactly one byte, so retrying from the last "*" with one byte
  // more for it finds a match if there is one, in time linear in each retry.
  size_t p = 0, t = 0;
  size_t star_p = std::string_view::npos, star_t = 0;
  for (;;) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_t = t;
      continue;
    }
    if (p == pattern.size()) {
      if (t == text.size()) return true;
    } else if (t < text.size() && ElementMatches(pattern, p, static_cast<unsigned char>(text[t]))) {
      ++t;
      continue;
    }
    if (star_p == std::string_view::npos || star_t >= text.size()) return false;
    p = star_p;
    t = ++star_t;
  }
}

}  // namespace talmora::tuf
