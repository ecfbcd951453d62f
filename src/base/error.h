// Errors are values. An Error carries its text, an optional wrapped cause and an identity.
// Copies share the identity, so a sentinel defined once can be recognised with Is() through any
// number of wrappings ("prefix: " + cause keeps the cause reachable).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace talmora {

class Error {
 public:
  // A new error with its own identity.
  explicit Error(std::string message);

  // An error reported by the operating system; `code` is the errno value.
  static Error System(int code, std::string_view operation);

  // `message` is the whole text of the new error; `cause` stays recognisable through it.
  static Error Wrap(std::string message, const Error& cause);

  const std::string& message() const { return node_->message; }
  // The errno value carried by this error or by any error it wraps; 0 when none does.
  int system_code() const;

  friend bool Is(const Error& error, const Error& target);

 private:
  struct Node {
    std::string message;
    int code = 0;
    std::shared_ptr<const Node> cause;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  std::shared_ptr<const Node> node_;
};

// True when `error` is `target` or wraps it, at any depth.
bool Is(const Error& error, const Error& target);

// prefix + cause's text, keeping the cause recognisable: the "%w" of a message.
Error Wrap(std::string_view prefix, const Error& cause);

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace talmora
