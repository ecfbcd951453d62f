// The publisher's news as the launcher shows it: at most two posts, in page order.
#pragma once

#include <array>
#include <string>

namespace talmora::news {

struct Item {
  std::string Title;  // plain text, white space collapsed
  std::string Summary;
  std::string Date;
  std::string URL;  // absolute, accepted by ValidLink

  bool operator==(const Item&) const = default;
};

struct Feed {
  std::array<Item, 2> Items;
  int Count = 0;  // how many leading Items are filled

  bool operator==(const Feed&) const = default;
};

}  // namespace talmora::news
