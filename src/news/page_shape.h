// A cheap look at a news page's markup before the HTML parser builds a tree of it: how many tags
// it has, how deeply its elements nest and how many attributes one element carries. The
// parser's work grows with the product of tags and nesting (and with the square of one
// element's attributes) and its clean-up recurses once per nesting level, so an unsigned page
// from outside is refused here when either is beyond anything a real news page needs. One pass
// over the bytes, constant stack; pure, safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"

namespace talmora::news {

// Far deeper than real pages nest (rarely beyond 30 levels) and far more tags than a page of
// posts carries, yet small enough that the parser's tree stays a few tens of MiB and its
// scope searches, which walk the open elements for many tags, a fraction of a second.
inline constexpr size_t kMaxNesting = 256;
inline constexpr size_t kMaxTags = 50'000;
// The parser compares each attribute with those before it on the same element.
inline constexpr size_t kMaxAttributes = 256;

struct PageShape {
  size_t tags = 0;        // start and end tags and comments
  size_t nesting = 0;     // the deepest element nesting seen
  size_t attributes = 0;  // the most attributes on one start tag
};

// The page's shape, an estimate on the safe side: the parser's rules for end tags, implied
// closing, reopened formatting and svg or math content are followed only as far as they close
// elements; where it is unsure an element stays open. Stops counting once a limit is passed.
PageShape MeasurePage(std::string_view page);

// "news page nests elements too deeply", "news page has too many tags" or "news page has an
// element with too many attributes" when a limit is passed.
Status CheckPageShape(std::string_view page);

}  // namespace talmora::news
