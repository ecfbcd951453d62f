// A news page's document tree, built by gumbo inside memory of its own. Every block gumbo takes
// comes from a budget: a page whose tree would outgrow it, or whose context ends while it is
// being parsed, stops the parser at its next allocation and is refused. The tree is released
// block by block without walking it (gumbo's own clean-up recurses once per nesting level).
// Pages pass CheckPageShape first, which bounds the parser's time. One document per thread;
// pure otherwise.
#pragma once

#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace talmora::news {

// The tree of a real news page of 4 MiB stays well inside this.
inline constexpr size_t kMaxTreeBytes = 40u << 20;

class HtmlDocument {
 public:
  // Errors: "news page is too large to read" past the memory budget; the context's error when
  // it ends first.
  static Result<HtmlDocument> Parse(std::string_view page, const Context& context,
                                    size_t budget = kMaxTreeBytes);

  const GumboNode* root() const { return output_->document; }

 private:
  struct Arena;
  struct ArenaDeleter {
    void operator()(Arena* arena) const;
  };
  HtmlDocument(std::unique_ptr<Arena, ArenaDeleter> arena, GumboOutput* output)
      : arena_(std::move(arena)), output_(output) {}

  std::unique_ptr<Arena, ArenaDeleter> arena_;
  GumboOutput* output_;
};

}  // namespace talmora::news
