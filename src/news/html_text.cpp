#include "news/html_text.h"

#include <utf8proc.h>

#include <cctype>
#include <utility>
#include <vector>

namespace talmora::news {
namespace {

bool Skipped(const std::string& name) {
  return name == "script" || name == "style" || name == "iframe" || name == "svg";
}

bool SetApart(const std::string& name) {
  return name == "p" || name == "li" || name == "br" || name.starts_with('h');
}

const GumboVector* Children(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: return &node->v.element.children;
    case GUMBO_NODE_DOCUMENT: return &node->v.document.children;
    default: return nullptr;
  }
}

const GumboNode* Child(const GumboVector& children, unsigned i) {
  return static_cast<const GumboNode*>(children.data[i]);
}

// The text under `node`, in document order. The walk keeps its own stack (a page may nest
// thousands of elements deep): each entry is an element being visited and its next child.
void Collect(const GumboNode* node, size_t budget, std::string& out) {
  struct Visit {
    const GumboNode* node;
    unsigned next_child;
    bool apart;
  };
  std::vector<Visit> stack;
  auto enter = [&](const GumboNode* entered) {
    if (entered == nullptr || out.size() > budget) return;
    switch (entered->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA: out += entered->v.text.text; return;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const std::string name = ElementName(entered);
        if (Skipped(name)) return;
        const bool apart = SetApart(name);
        if (apart) out += ' ';
        stack.push_back({entered, 0, apart});
        return;
      }
      case GUMBO_NODE_DOCUMENT: stack.push_back({entered, 0, false}); return;
      default: return;
    }
  };
  enter(node);
  while (!stack.empty()) {
    Visit& top = stack.back();
    const GumboVector& children = *Children(top.node);
    if (top.next_child < children.length) {
      enter(Child(children, top.next_child++));  // may grow the stack: `top` is not used after
      continue;
    }
    if (top.apart) out += ' ';
    stack.pop_back();
  }
}

bool Separator(utf8proc_int32_t c) {
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;  // controls become spaces
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_CF:  // format characters: soft hyphen, zero-width space, BOM
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return true;
    default: return false;
  }
}

}  // namespace

std::string ElementName(const GumboNode* node) {
  if (node == nullptr || (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)) {
    return "";
  }
  const GumboElement& element = node->v.element;
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece original = element.original_tag;
  gumbo_tag_from_original_text(&original);
  std::string name(original.data, original.length);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool hasClass(const GumboNode* node, std::string_view name) {
  if (node == nullptr || node->type != GUMBO_NODE_ELEMENT) return false;
  const GumboAttribute* attribute = gumbo_get_attribute(&node->v.element.attributes, "class");
  if (attribute == nullptr) return false;
  std::string_view value = attribute->value;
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

const GumboNode* find(const GumboNode* node,
                      const std::function<bool(const GumboNode*)>& predicate) {
  // Depth first, a node before its children, with the walk's own stack of (node, next child).
  std::vector<std::pair<const GumboNode*, unsigned>> stack;
  auto enter = [&](const GumboNode* entered) {
    if (entered == nullptr || Children(entered) == nullptr) return false;
    if (entered->type != GUMBO_NODE_DOCUMENT && predicate(entered)) return true;
    stack.emplace_back(entered, 0);
    return false;
  };
  if (enter(node)) return node;
  while (!stack.empty()) {
    auto& [parent, next_child] = stack.back();
    const GumboVector& children = *Children(parent);
    if (next_child == children.length) {
      stack.pop_back();
      continue;
    }
    const GumboNode* child = Child(children, next_child++);
    if (enter(child)) return child;
  }
  return nullptr;
}

std::string plain(const GumboNode* node, size_t limit) {
  std::string raw;
  Collect(node, 8 * limit, raw);
  std::string out;
  size_t characters = 0;
  bool pending_space = false;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(raw.data());
  for (size_t at = 0; at < raw.size();) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t length =
        utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(raw.size() - at), &c);
    if (length <= 0) {  // not UTF-8: the replacement character, as the parser would give
      c = 0xFFFD;
      length = 1;
    }
    at += static_cast<size_t>(length);
    if (Separator(c)) {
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
    utf8proc_uint8_t encoded[4];
    out.append(reinterpret_cast<const char*>(encoded),
               static_cast<size_t>(utf8proc_encode_char(c, encoded)));
    ++characters;
  }
  return out;
}

}  // namespace talmora::news
