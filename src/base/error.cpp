#include "base/error.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace talmora {
namespace {

// The system's text for `code`, the same on every platform: the C libraries agree on the common
// codes, and where one has no text of its own (MinGW's says "Unknown error" for these) ours is
// the one the other gives.
std::string SystemText(int code) {
  static constexpr struct {
    int code;
    const char* text;
  } kTexts[] = {
      {ELOOP, "Too many levels of symbolic links"},
      {ETIMEDOUT, "Connection timed out"},
      {ECANCELED, "Operation canceled"},
      {EOVERFLOW, "Value too large for defined data type"},
      {ETXTBSY, "Text file busy"},
      {ENOTSUP, "Operation not supported"},
      {EOPNOTSUPP, "Operation not supported"},
      {ECONNREFUSED, "Connection refused"},
      {EWOULDBLOCK, "Resource temporarily unavailable"},
  };
  for (const auto& known : kTexts) {
    if (known.code == code) return known.text;
  }
  return std::strerror(code);
}

}  // namespace

Error::Error(std::string message)
    : node_(std::make_shared<const Node>(Node{std::move(message), 0, nullptr})) {}

Error Error::System(int code, std::string_view operation) {
  // The system's texts are capitalised sentences; our error texts are lower case throughout.
  std::string text = SystemText(code);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  std::string message = operation.empty() ? text : std::string(operation) + ": " + text;
  return Error(std::make_shared<const Node>(Node{std::move(message), code, nullptr}));
}

Error Error::Wrap(std::string message, const Error& cause) {
  return Error(std::make_shared<const Node>(Node{std::move(message), 0, cause.node_}));
}

int Error::system_code() const {
  for (const Node* node = node_.get(); node != nullptr; node = node->cause.get()) {
    if (node->code != 0) return node->code;
  }
  return 0;
}

bool Is(const Error& error, const Error& target) {
  for (const Error::Node* node = error.node_.get(); node != nullptr; node = node->cause.get()) {
    if (node == target.node_.get()) return true;
  }
  return false;
}

Error Wrap(std::string_view prefix, const Error& cause) {
  return Error::Wrap(std::string(prefix) + cause.message(), cause);
}

}  // namespace talmora
