// A page's document tree as the HTML parser builds it: elements with their attributes and the
// text between them; comments are kept without their text (they separate text nodes), DOCTYPEs
// are not. The tree owns its nodes in one store,
// so releasing it never walks the tree; walks over it keep their own stack. Read-only once
// built; safe from any thread then.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "news/html_tokenizer.h"

namespace talmora::news {

struct HtmlNode {
  enum class Kind { kDocument, kElement, kText, kComment };  // comments keep no text
  enum class Space { kHtml, kSvg, kMathMl };                 // an element's namespace

  Kind kind = Kind::kElement;
  Space space = Space::kHtml;
  std::string name;  // an element's local name, in lower case
  std::vector<HtmlAttribute> attributes;
  std::string text;  // a text node's characters, UTF-8

  HtmlNode* parent = nullptr;
  HtmlNode* first_child = nullptr;
  HtmlNode* last_child = nullptr;
  HtmlNode* previous = nullptr;
  HtmlNode* next = nullptr;

  // The value of the attribute `name`, or null.
  const std::string* Attribute(std::string_view name) const;
  bool Is(std::string_view element_name) const {
    return kind == Kind::kElement && space == Space::kHtml && name == element_name;
  }
};

class HtmlTree {
 public:
  HtmlTree();
  const HtmlNode* root() const { return root_; }
  HtmlNode* root() { return root_; }

  // A new node, not yet in the tree.
  HtmlNode* Add(HtmlNode::Kind kind);

  // `child` (taken out of where it is) as the last child of `parent`, or before `before`.
  static void Append(HtmlNode* parent, HtmlNode* child);
  static void InsertBefore(HtmlNode* before, HtmlNode* child);
  static void Remove(HtmlNode* node);

 private:
  std::unique_ptr<std::deque<HtmlNode>> nodes_;
  HtmlNode* root_;
};

}  // namespace talmora::news
