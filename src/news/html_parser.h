// A news page read into its document tree by the HTML standard's rules (tokenizer and tree
// construction, scripting off), with the reader's bounds built in: how deeply elements nest,
// how many tags and comments the page has, how many attributes one tag carries and how much
// memory the tree takes. A page past any bound is refused as soon as it is passed, so no page
// costs more than a fraction of a second; parsing also stops when its context ends. Pure; safe
// from any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "news/html_tree.h"

namespace talmora::news {

// Far deeper than real pages nest (rarely beyond 30 levels) and far more tags than a page of
// posts carries.
inline constexpr size_t kMaxNesting = 256;
inline constexpr size_t kMaxTags = 50'000;
inline constexpr size_t kMaxAttributes = 256;
// The tree of a real news page of 4 MiB stays well inside this.
inline constexpr size_t kMaxTreeBytes = 40u << 20;

struct HtmlLimits {
  size_t nesting = kMaxNesting;        // open elements, html and body included
  size_t tags = kMaxTags;              // start and end tags, comments and DOCTYPEs
  size_t attributes = kMaxAttributes;  // written on one start tag
  size_t bytes = kMaxTreeBytes;        // the decoded page and the tree
};

// Errors: "news page nests elements too deeply", "news page has too many tags", "news page has
// an element with too many attributes", "news page is too large to read", or the context's.
Result<HtmlTree> ParseHtml(std::string_view page, const Context& context,
                           const HtmlLimits& limits = {});

}  // namespace talmora::news
