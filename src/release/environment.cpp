/*
 * Maps environment names to the enum and back, and derives the game's folder from it;
 * CanonicalEnvironment is a round trip through both mappings, which is how an empty name becomes
 * "prod".
 */
#include "release/environment.h"

#include "base/quote.h"

namespace talmora::release {

Result<Environment> ParseEnvironment(std::string_view name) {
  if (name.empty() || name == "prod") return Environment::kProd;
  if (name == "qa") return Environment::kQa;
  if (name == "dev") return Environment::kDev;
  return Fail("invalid environment " + Quote(name) + ": choose prod, qa or dev");
}

std::string_view EnvironmentName(Environment environment) {
  switch (environment) {
    case Environment::kProd: return "prod";
    case Environment::kQa: return "qa";
    case Environment::kDev: return "dev";
  }
  // Reached only by a value outside the three enumerators, since each of those returns inside the
  // switch.
  return "prod";
}

Result<std::string> CanonicalEnvironment(std::string_view name) {
  auto environment = ParseEnvironment(name);
  if (!environment) return Fail(environment.error());
  return std::string(EnvironmentName(*environment));
}

std::string GameProduct(Environment environment) {
  if (environment == Environment::kProd) return "game";
  return "game/" + std::string(EnvironmentName(environment));
}

}  // namespace talmora::release
