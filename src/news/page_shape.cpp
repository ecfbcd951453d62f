#include "news/page_shape.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace talmora::news {
namespace {

constexpr std::string_view kSpace = " \t\n\f\r";

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements that never hold content.
bool Void(std::string_view name) {
  return OneOf(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr",
                      "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Elements whose content is text up to their own end tag: no tags inside.
bool RawText(std::string_view name) {
  return OneOf(name, {"iframe", "noembed", "noframes", "noscript", "script", "style", "textarea",
                      "title", "xmp"});
}

// The element a new `name` closes when one is open: the same kind of list item, cell or
// paragraph. Empty when a new `name` closes nothing.
std::string_view Closes(std::string_view name) {
  if (OneOf(name, {"p", "li", "option", "tr"})) return name;
  if (name == "dd" || name == "dt") return "dd|dt";
  if (name == "td" || name == "th") return "td|th";
  return {};
}

// The element names that `kind` (a name, "dd|dt" or "td|th") stands for; the second may be
// empty.
std::array<std::string_view, 2> Names(std::string_view kind) {
  if (kind == "dd|dt") return {"dd", "dt"};
  if (kind == "td|th") return {"td", "th"};
  return {kind, {}};
}

// Elements that an end tag, or a new paragraph, list item or cell, never closes past: what the
// parser calls the edges of a scope. A new row or cell still closes the cell it is in.
bool ScopeEdge(std::string_view kind, std::string_view name) {
  if (OneOf(name, {"applet", "caption", "html", "marquee", "object", "table", "template"})) return true;
  if (name == "td" || name == "th") return kind != "tr" && kind != "td|th";
  if (kind == "p") return name == "button";
  if (kind == "li") return name == "ol" || name == "ul";
  return false;
}

// The open elements, innermost last, with how many of each name are open so that an end tag
// for an element that is not open costs nothing.
class OpenElements {
 public:
  size_t depth() const { return names_.size(); }
  bool foreign() const { return foreign_ > 0; }

  void Push(std::string name) {
    ++open_[name];
    if (name == "svg" || name == "math") ++foreign_;
    names_.push_back(std::move(name));
  }
  // Closes the innermost open element that `kind` matches and everything inside it, unless the
  // edge of a scope comes first.
  void CloseTo(std::string_view kind) {
    const auto names = Names(kind);
    const bool open = std::any_of(names.begin(), names.end(), [this](std::string_view name) {
      return !name.empty() && open_.find(std::string(name)) != open_.end();
    });
    if (!open) return;
    for (auto it = names_.rbegin(); it != names_.rend(); ++it) {
      if (std::find(names.begin(), names.end(), *it) != names.end()) break;
      if (ScopeEdge(kind, *it)) return;
    }
    while (!names_.empty()) {
      const std::string name = std::move(names_.back());
      names_.pop_back();
      if (--open_[name] == 0) open_.erase(name);
      if (name == "svg" || name == "math") --foreign_;
      if (std::find(names.begin(), names.end(), name) != names.end()) return;
    }
  }

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, size_t> open_;
  size_t foreign_ = 0;
};

struct Tag {
  size_t end = 0;  // just after its ">"
  size_t attributes = 0;
  bool self_closing = false;  // ends in "/>"
};

// The tag that starts at `at` (on its "<"). Quoted attribute values may hold ">".
Tag ReadTag(std::string_view page, size_t at) {
  Tag tag;
  size_t i = at + 1;
  bool in_name = true;  // the tag's own name comes first
  while (i < page.size() && page[i] != '>') {
    if (kSpace.find(page[i]) != std::string_view::npos || page[i] == '/') {
      in_name = false;
      ++i;
      continue;
    }
    if (!in_name && page[i] != '=') {
      // An attribute name: up to white space, "/", "=" or ">".
      ++tag.attributes;
      in_name = true;
      while (i < page.size() && kSpace.find(page[i]) == std::string_view::npos && page[i] != '/' &&
             page[i] != '=' && page[i] != '>') {
        ++i;
      }
      in_name = false;
      continue;
    }
    if (page[i] == '=') {
      i = page.find_first_not_of(kSpace, i + 1);
      if (i == std::string_view::npos) return {page.size(), tag.attributes, false};
      if (page[i] == '"' || page[i] == '\'') {
        const size_t close = page.find(page[i], i + 1);
        if (close == std::string_view::npos) return {page.size(), tag.attributes, false};
        i = close + 1;
      } else {
        while (i < page.size() && kSpace.find(page[i]) == std::string_view::npos && page[i] != '>') ++i;
      }
      continue;
    }
    ++i;
  }
  tag.self_closing = i < page.size() && i > at + 1 && page[i - 1] == '/';
  tag.end = std::min(i + 1, page.size());
  return tag;
}

// Where the end tag "</name" of a raw-text element opened before `from` begins, or the end.
size_t RawTextEnd(std::string_view page, size_t from, std::string_view name) {
  for (size_t i = page.find("</", from); i != std::string_view::npos; i = page.find("</", i + 2)) {
    if (page.size() - i - 2 < name.size()) break;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) same = Lower(page[i + 2 + k]) == name[k];
    if (same) return i;
  }
  return page.size();
}

std::string TagName(std::string_view page, size_t from) {
  std::string name;
  for (size_t i = from; i < page.size() && kSpace.find(page[i]) == std::string_view::npos &&
                        page[i] != '/' && page[i] != '>';
       ++i) {
    name += Lower(page[i]);
  }
  return name;
}

}  // namespace

PageShape MeasurePage(std::string_view page) {
  PageShape shape;
  OpenElements open;
  size_t i = 0;
  while ((i = page.find('<', i)) != std::string_view::npos && shape.tags <= kMaxTags &&
         shape.nesting <= kMaxNesting && shape.attributes <= kMaxAttributes) {
    const std::string_view rest = page.substr(i);
    if (rest.starts_with("<!--")) {
      const size_t end = page.find("-->", i + 4);
      i = end == std::string_view::npos ? page.size() : end + 3;
      ++shape.tags;
    } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
      const size_t end = page.find('>', i);
      i = end == std::string_view::npos ? page.size() : end + 1;
      ++shape.tags;
    } else if (rest.size() > 2 && rest[1] == '/' && IsLetter(rest[2])) {
      const std::string name = TagName(page, i + 2);
      i = ReadTag(page, i).end;
      ++shape.tags;
      open.CloseTo(name);
    } else if (rest.size() > 1 && IsLetter(rest[1])) {
      std::string name = TagName(page, i + 1);
      const Tag tag = ReadTag(page, i);
      i = tag.end;
      ++shape.tags;
      shape.attributes = std::max(shape.attributes, tag.attributes);
      if (const std::string_view kind = Closes(name); !kind.empty()) open.CloseTo(kind);
      shape.nesting = std::max(shape.nesting, open.depth() + 1);
      if (RawText(name)) {
        i = RawTextEnd(page, i, name);
      } else if (name == "plaintext") {
        i = page.size();
      } else if (!Void(name) && !(tag.self_closing && open.foreign())) {
        open.Push(std::move(name));
      }
    } else {
      ++i;
    }
  }
  return shape;
}

Status CheckPageShape(std::string_view page) {
  const PageShape shape = MeasurePage(page);
  if (shape.nesting > kMaxNesting) return Fail("news page nests elements too deeply");
  if (shape.tags > kMaxTags) return Fail("news page has too many tags");
  if (shape.attributes > kMaxAttributes) return Fail("news page has an element with too many attributes");
  return {};
}

}  // namespace talmora::news
