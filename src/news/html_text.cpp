#include "news/html_text.h"

#include <utility>
#include <vector>

#include "base/unicode_category.h"
#include "base/utf8.h"
#include "news/html_character_references.h"

namespace talmora::news {
namespace {

bool Skipped(const std::string& name) {
  return name == "script" || name == "style" || name == "iframe" || name == "svg";
}

bool SetApart(const std::string& name) {
  return name == "p" || name == "li" || name == "br" || name.starts_with('h');
}

bool HasChildren(const HtmlNode* node) {
  return node->kind == HtmlNode::Kind::kElement || node->kind == HtmlNode::Kind::kDocument;
}

// The text under `node`, in document order. The walk keeps its own stack (a page may nest
// thousands of elements deep): each entry is an element being visited and its next child.
void Collect(const HtmlNode* node, size_t budget, std::string& out) {
  struct Visit {
    const HtmlNode* next_child;
    bool apart;
  };
  std::vector<Visit> stack;
  auto enter = [&](const HtmlNode* entered) {
    if (entered == nullptr || out.size() > budget) return;
    switch (entered->kind) {
      case HtmlNode::Kind::kText: out += entered->text; return;
      case HtmlNode::Kind::kElement: {
        if (Skipped(entered->name)) return;
        const bool apart = SetApart(entered->name);
        if (apart) out += ' ';
        stack.push_back({entered->first_child, apart});
        return;
      }
      case HtmlNode::Kind::kDocument: stack.push_back({entered->first_child, false}); return;
      case HtmlNode::Kind::kComment: return;
    }
  };
  enter(node);
  while (!stack.empty()) {
    Visit& top = stack.back();
    if (top.next_child != nullptr) {
      const HtmlNode* child = top.next_child;
      top.next_child = child->next;
      enter(child);  // may grow the stack: `top` is not used after
      continue;
    }
    if (top.apart) out += ' ';
    stack.pop_back();
  }
}

bool Separator(char32_t c) {
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;  // controls become spaces
  switch (CategoryOf(c)) {
    case UnicodeCategory::kCf:  // format characters: soft hyphen, zero-width space, BOM
    case UnicodeCategory::kZs:
    case UnicodeCategory::kZl:
    case UnicodeCategory::kZp: return true;
    default: return false;
  }
}

}  // namespace

std::string ElementName(const HtmlNode* node) {
  if (node == nullptr || node->kind != HtmlNode::Kind::kElement) return "";
  return node->name;
}

bool hasClass(const HtmlNode* node, std::string_view name) {
  if (node == nullptr || node->kind != HtmlNode::Kind::kElement) return false;
  const std::string* attribute = node->Attribute("class");
  if (attribute == nullptr) return false;
  std::string_view value = *attribute;
  // HTML's white space in class lists: space, tab, line feed, form feed, carriage return.
  constexpr std::string_view kSpace = " \t\n\f\r";
  while (!value.empty()) {
    const size_t start = value.find_first_not_of(kSpace);
    if (start == std::string_view::npos) break;
    value.remove_prefix(start);
    const size_t end = value.find_first_of(kSpace);
    if (value.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    value.remove_prefix(end);
  }
  return false;
}

const HtmlNode* find(const HtmlNode* node, const std::function<bool(const HtmlNode*)>& predicate) {
  // Depth first, a node before its children, with the walk's own stack of next children.
  std::vector<const HtmlNode*> stack;
  auto enter = [&](const HtmlNode* entered) {
    if (entered == nullptr || !HasChildren(entered)) return false;
    if (entered->kind != HtmlNode::Kind::kDocument && predicate(entered)) return true;
    stack.push_back(entered->first_child);
    return false;
  };
  if (enter(node)) return node;
  while (!stack.empty()) {
    const HtmlNode* child = stack.back();
    if (child == nullptr) {
      stack.pop_back();
      continue;
    }
    stack.back() = child->next;
    if (enter(child)) return child;
  }
  return nullptr;
}

std::string plain(const HtmlNode* node, size_t limit) {
  std::string raw;
  Collect(node, 8 * limit, raw);
  std::string out;
  size_t characters = 0;
  bool pending_space = false;
  for (size_t at = 0; at < raw.size();) {
    Utf8Rune rune = DecodeUtf8Rune(std::string_view(raw).substr(at));
    if (rune.width == 0) {  // not UTF-8: the replacement character, as the parser would give
      rune = {0xFFFD, 1};
    }
    at += rune.width;
    if (Separator(rune.value)) {
      pending_space = characters > 0;
      continue;
    }
    if (pending_space) {
      if (characters == limit) return out + "…";
      out += ' ';
      ++characters;
      pending_space = false;
    }
    if (characters == limit) return out + "…";
    AppendUtf8(rune.value, out);
    ++characters;
  }
  return out;
}

}  // namespace talmora::news
