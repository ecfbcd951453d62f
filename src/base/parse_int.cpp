/*
 * Checks the syntax itself and leaves conversion and the range check to std::from_chars.
 */
#include "base/parse_int.h"

#include <charconv>

#include "base/quote.h"

namespace talmora {

Result<int64_t> ParseInt64(std::string_view text) {
  auto failure = [text](std::string_view why) {
    return Fail("strconv.ParseInt: parsing " + Quote(text) + ": " + std::string(why));
  };
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  // The check runs after one sign is removed, so "+-5" fails on its second sign. It also rejects
  // empty text, so text[0] below exists.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return failure("invalid syntax");
  }
  // from_chars takes a minus sign but no plus sign.
  std::string_view number = text[0] == '+' ? text.substr(1) : text;
  int64_t value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // "9223372036854775807" is the largest value that passes; one more ends here.
  if (error == std::errc::result_out_of_range) return failure("value out of range");
  if (error != std::errc() || end != number.data() + number.size())
    return failure("invalid syntax");
  return value;
}

}  // namespace talmora
