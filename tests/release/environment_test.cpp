/*
 * Checks how environment names are read and turned into product directories. Text is either
 * accepted as prod, qa or dev, with empty text meaning prod, or refused with an error. The enum
 * values then go through their names and back, and select the directory.
 */
#include "release/environment.h"

#include <gtest/gtest.h>

namespace talmora::release {
namespace {

TEST(Environment, CanonicalNamesAndRefusals) {
  EXPECT_EQ(CanonicalEnvironment("").value(), "prod");
  for (const char* name : {"prod", "qa", "dev"})
    EXPECT_EQ(CanonicalEnvironment(name).value(), name);
  struct Case {
    std::string name, message;
  } refused[] = {
      {"PROD", R"(invalid environment "PROD": choose prod, qa or dev)"},
      {"Prod", R"(invalid environment "Prod": choose prod, qa or dev)"},
      {" prod", R"(invalid environment " prod": choose prod, qa or dev)"},
      {"QA", R"(invalid environment "QA": choose prod, qa or dev)"},
      {"qa\n", R"(invalid environment "qa\n": choose prod, qa or dev)"},
  };
  for (const auto& c : refused) {
    auto result = CanonicalEnvironment(c.name);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST(Environment, ParseAndNameAreInverse) {
  for (auto environment : {Environment::kProd, Environment::kQa, Environment::kDev}) {
    EXPECT_EQ(ParseEnvironment(EnvironmentName(environment)).value(), environment);
  }
  EXPECT_EQ(ParseEnvironment("").value(), Environment::kProd);
  // An unknown name fails instead of falling back to prod as empty text does.
  EXPECT_FALSE(ParseEnvironment("staging"));
}

TEST(GameProduct, DirectoryPerEnvironment) {
  EXPECT_EQ(GameProduct(Environment::kProd), "game");
  EXPECT_EQ(GameProduct(Environment::kQa), "game/qa");
  EXPECT_EQ(GameProduct(Environment::kDev), "game/dev");
}

}  // namespace
}  // namespace talmora::release
