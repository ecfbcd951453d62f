#include "release/environment.h"

#include "base/quote.h"

namespace talmora::release {

Result<std::string> Environment(std::string_view name) {
  if (name.empty()) return std::string("prod");
  if (name == "prod" || name == "qa" || name == "dev") return std::string(name);
  return Fail("invalid environment " + Quote(name) + ": choose prod, qa or dev");
}

Result<std::string> GameProduct(std::string_view environment) {
  auto name = Environment(environment);
  if (!name) return Fail(name.error());
  if (*name == "prod") return std::string("game");
  return "game/" + *name;
}

}  // namespace talmora::release
