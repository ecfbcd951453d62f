/*
 * Maps a product to its text and back, reading an empty text as the game.
 */
#include "update/product.h"

namespace talmora::update {

Result<Product> ParseProduct(std::string_view text) {
  if (text.empty() || text == ProductName(Product::kGame)) return Product::kGame;
  if (text == ProductName(Product::kLauncher)) return Product::kLauncher;
  return Fail("invalid product");
}

std::string_view ProductName(Product product) {
  switch (product) {
    case Product::kGame: return "game";
    case Product::kLauncher: return "launcher";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

}  // namespace talmora::update
