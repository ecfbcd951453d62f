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
  // noscript is not among them: without scripting the parser reads its content as markup.
  return OneOf(name,
               {"iframe", "noembed", "noframes", "script", "style", "textarea", "title", "xmp"});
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
  if (OneOf(name, {"applet", "caption", "html", "marquee", "object", "table", "template"}))
    return true;
  if (name == "td" || name == "th") return kind != "tr" && kind != "td|th";
  if (kind == "p") return name == "button";
  if (kind == "li") return name == "ol" || name == "ul";
  return false;
}

// Elements the parser never closes for the end tag of an ordinary element inside them, and
// past which a formatting element's end tag moves it instead of closing what lies between.
bool Special(std::string_view name) {
  return OneOf(
      name,
      {"address",  "applet",     "area",     "article",    "aside",    "base",     "basefont",
       "bgsound",  "blockquote", "body",     "br",         "button",   "caption",  "center",
       "col",      "colgroup",   "dd",       "details",    "dir",      "div",      "dl",
       "dt",       "embed",      "fieldset", "figcaption", "figure",   "footer",   "form",
       "frame",    "frameset",   "h1",       "h2",         "h3",       "h4",       "h5",
       "h6",       "head",       "header",   "hgroup",     "hr",       "html",     "iframe",
       "img",      "input",      "isindex",  "keygen",     "li",       "link",     "listing",
       "main",     "marquee",    "menu",     "menuitem",   "meta",     "nav",      "noembed",
       "noframes", "noscript",   "object",   "ol",         "p",        "param",    "plaintext",
       "pre",      "script",     "search",   "section",    "select",   "source",   "style",
       "summary",  "table",      "tbody",    "td",         "template", "textarea", "tfoot",
       "th",       "thead",      "title",    "tr",         "track",    "ul",       "wbr",
       "xmp"});
}

// Elements whose end tag closes them with whatever is open inside, up to the edge of a scope.
// The end tags of other special elements close only an element that is innermost.
bool ClosedInScope(std::string_view name) {
  return OneOf(
      name,
      {"address",    "applet",  "article", "aside",  "blockquote", "button",  "caption", "center",
       "dd",         "details", "dialog",  "dir",    "div",        "dl",      "dt",      "fieldset",
       "figcaption", "figure",  "footer",  "form",   "h1",         "h2",      "h3",      "h4",
       "h5",         "h6",      "header",  "hgroup", "li",         "listing", "main",    "marquee",
       "menu",       "nav",     "object",  "ol",     "p",          "pre",     "search",  "section",
       "summary",    "table",   "tbody",   "td",     "template",   "tfoot",   "th",      "thead",
       "tr",         "ul"});
}

// Start tags that first close an open paragraph (a table does so only in standards mode, and
// keeping the paragraph open is the safe side).
bool ClosesParagraph(std::string_view name) {
  return OneOf(
      name,
      {"address", "article",   "aside", "blockquote", "center",   "dd",         "details", "dialog",
       "dir",     "div",       "dl",    "dt",         "fieldset", "figcaption", "figure",  "footer",
       "form",    "h1",        "h2",    "h3",         "h4",       "h5",         "h6",      "header",
       "hgroup",  "hr",        "li",    "listing",    "main",     "menu",       "nav",     "ol",
       "p",       "plaintext", "pre",   "search",     "section",  "summary",    "ul",      "xmp"});
}

// Elements that the parser reopens, once closed by something else, before later content.
bool Formatting(std::string_view name) {
  return OneOf(name, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike",
                      "strong", "tt", "u"});
}

// Elements after which formatting opened before them is not reopened inside them.
bool FormattingMarker(std::string_view name) {
  return OneOf(name, {"applet", "caption", "marquee", "object", "td", "template", "th"});
}

// Inside svg and math the elements that hold HTML again.
bool IntegrationPoint(std::string_view name) {
  return OneOf(
      name, {"annotation-xml", "desc", "foreignobject", "mi", "mn", "mo", "ms", "mtext", "title"});
}

// HTML start tags that end svg or math content around them.
bool LeavesForeign(std::string_view name) {
  return OneOf(name, {"b",     "big",     "blockquote", "body", "br",     "center", "code", "dd",
                      "div",   "dl",      "dt",         "em",   "embed",  "font",   "h1",   "h2",
                      "h3",    "h4",      "h5",         "h6",   "head",   "hr",     "i",    "img",
                      "li",    "listing", "menu",       "meta", "nobr",   "ol",     "p",    "pre",
                      "ruby",  "s",       "small",      "span", "strike", "strong", "sub",  "sup",
                      "table", "tt",      "u",          "ul",   "var"});
}

// The open elements, innermost last, and the formatting elements the parser would reopen, as
// far as a cheap model of the parser's rules goes. Wherever the model is unsure it keeps an
// element open: the depth it reports is never below the parser's.
class OpenElements {
 public:
  size_t depth() const { return stack_.size(); }
  // New elements here are svg or math ones (self-closing, no raw text).
  bool foreign() const {
    return !stack_.empty() && stack_.back().foreign && !IntegrationPoint(stack_.back().name);
  }

  // Before a start tag `name`: svg or math content ends at an HTML element.
  void StartTag(std::string_view name) {
    if (name == "svg" || name == "math" || !LeavesForeign(name)) return;
    while (foreign()) Pop();
  }

  void Push(std::string name, std::string_view attributes) {
    const bool foreign = name == "svg" || name == "math" || this->foreign();
    size_t formatting = kNone;
    if (!foreign && Formatting(name)) formatting = AddFormatting(name, attributes);
    if (!foreign && FormattingMarker(name)) list_.push_back({{}, {}, kNone, true});
    stack_.push_back({std::move(name), foreign, formatting});
    if (formatting != kNone) list_[formatting].open = stack_.size() - 1;
  }

  // Before content: the formatting elements closed by something else than their end tag open
  // again, innermost last (up to the depth past which the page is refused anyway).
  void Reopen() {
    size_t first = list_.size();
    while (first > 0 && !list_[first - 1].marker && list_[first - 1].open == kNone) --first;
    for (size_t k = first; k < list_.size() && stack_.size() <= kMaxNesting; ++k) {
      if (list_[k].gone) continue;
      stack_.push_back({list_[k].name, false, k});
      list_[k].open = stack_.size() - 1;
    }
  }

  // The closing that a new element implies (see Closes()): a list item or term only past
  // address, div and p among special elements, an option only when it is the innermost.
  void Implied(std::string_view kind) {
    if (kind == "option") {
      if (!stack_.empty() && stack_.back().name == kind && !stack_.back().foreign) Pop();
      return;
    }
    // Rows and cells outside a table are ignored by the parser, so they close nothing.
    if ((kind == "tr" || kind == "td|th") && !TableOpen()) return;
    if (kind != "li" && kind != "dd|dt") return CloseInScope(kind);
    const auto names = Names(kind);
    for (size_t k = stack_.size(); k-- > 0;) {
      const Open& open = stack_[k];
      if (!open.foreign && std::find(names.begin(), names.end(), open.name) != names.end())
        return PopTo(k);
      if (open.foreign || (open.special && !OneOf(open.name, {"address", "div", "p"}))) return;
    }
  }

  bool TableOpen() const {
    return std::any_of(stack_.begin(), stack_.end(),
                       [](const Open& open) { return !open.foreign && open.name == "table"; });
  }

  // An end tag `name`.
  void EndTag(std::string_view name) {
    // The document's own elements stay open to its end.
    if (OneOf(name, {"body", "html"})) return;
    if (ClosedInScope(name)) return CloseInScope(name);
    if (Formatting(name)) return CloseFormatting(name);
    // Any other end tag closes its element only when no special element is open inside it.
    for (size_t k = stack_.size(); k-- > 0;) {
      if (stack_[k].name == name && !stack_[k].foreign) return PopTo(k);
      if (stack_[k].special || stack_[k].foreign) return;
    }
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Open {
    std::string name;
    bool foreign = false;
    size_t formatting = kNone;  // its entry in list_
    bool special = !foreign && Special(name);
  };
  struct Reopenable {
    std::string name, attributes;
    size_t open = kNone;  // where it is on the stack; kNone while closed
    bool marker = false;
    bool gone = false;
  };

  // The parser keeps at most three alike entries after the last marker.
  size_t AddFormatting(const std::string& name, std::string_view attributes) {
    size_t alike = 0;
    for (size_t k = list_.size(); k-- > 0 && !list_[k].marker;) {
      if (list_[k].gone || list_[k].name != name || list_[k].attributes != attributes) continue;
      if (++alike == 3) {
        Forget(k);
        break;
      }
    }
    list_.push_back({name, std::string(attributes)});
    return list_.size() - 1;
  }

  void Forget(size_t entry) {
    list_[entry].gone = true;
    if (list_[entry].open != kNone) stack_[list_[entry].open].formatting = kNone;
    list_[entry].open = kNone;
    while (!list_.empty() && list_.back().gone) list_.pop_back();
  }

  void Pop() {
    Open top = std::move(stack_.back());
    stack_.pop_back();
    if (top.formatting != kNone) list_[top.formatting].open = kNone;
    if (!top.foreign && FormattingMarker(top.name)) {
      while (!list_.empty() && !list_.back().marker) list_.pop_back();
      if (!list_.empty()) list_.pop_back();
    }
  }

  void PopTo(size_t k) {
    while (stack_.size() > k) Pop();
  }

  // Closes the innermost open element that `kind` (a name, "dd|dt" or "td|th") matches and
  // everything inside it, unless the edge of a scope comes first.
  void CloseInScope(std::string_view kind) {
    const auto names = Names(kind);
    for (size_t k = stack_.size(); k-- > 0;) {
      if (!stack_[k].foreign &&
          std::find(names.begin(), names.end(), stack_[k].name) != names.end()) {
        return PopTo(k);
      }
      if (ScopeEdge(kind, stack_[k].name) ||
          (stack_[k].foreign && IntegrationPoint(stack_[k].name))) {
        return;
      }
    }
  }

  // A formatting element's end tag closes it with what lies inside; past a special element the
  // parser moves it inward instead, kept here as the innermost element.
  void CloseFormatting(std::string_view name) {
    for (size_t k = stack_.size(); k-- > 0;) {
      const Open& open = stack_[k];
      if (!open.foreign && open.name == name) {
        bool special_inside = false;
        for (size_t j = k + 1; j < stack_.size(); ++j) special_inside |= stack_[j].special;
        if (!special_inside) {
          const size_t entry = stack_[k].formatting;
          PopTo(k);
          if (entry != kNone) Forget(entry);
          return;
        }
        Open moved = std::move(stack_[k]);
        stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(k));
        for (size_t j = k; j < stack_.size(); ++j) {
          if (stack_[j].formatting != kNone) list_[stack_[j].formatting].open = j;
        }
        stack_.push_back(std::move(moved));
        if (stack_.back().formatting != kNone)
          list_[stack_.back().formatting].open = stack_.size() - 1;
        return;
      }
      if (ScopeEdge(name, open.name) || open.foreign) break;
    }
    // Not open: the parser forgets it if it would reopen it.
    for (size_t k = list_.size(); k-- > 0 && !list_[k].marker;) {
      if (!list_[k].gone && list_[k].name == name && list_[k].open == kNone) return Forget(k);
    }
  }

  std::vector<Open> stack_;
  std::vector<Reopenable> list_;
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
        while (i < page.size() && kSpace.find(page[i]) == std::string_view::npos && page[i] != '>')
          ++i;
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

// Just after the comment whose text begins at `from` (after its "<!--"), or the end. "<!-->"
// and "<!--->" are whole comments; a comment also ends at "--!>".
size_t CommentEnd(std::string_view page, size_t from) {
  const std::string_view text = page.substr(from);
  if (text.starts_with(">")) return from + 1;
  if (text.starts_with("->")) return from + 2;
  const size_t plain = text.find("-->");
  const size_t bang = text.find("--!>");
  if (plain == std::string_view::npos && bang == std::string_view::npos) return page.size();
  if (bang == std::string_view::npos || (plain != std::string_view::npos && plain < bang)) {
    return from + plain + 3;
  }
  return from + bang + 4;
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
      i = CommentEnd(page, i + 4);
      ++shape.tags;
    } else if (rest.starts_with("<!") || rest.starts_with("<?") ||
               (rest.size() > 2 && rest[1] == '/' && !IsLetter(rest[2]))) {
      // A doctype, or what the parser reads as a comment up to the first ">".
      const size_t end = page.find('>', i + 2);
      i = end == std::string_view::npos ? page.size() : end + 1;
      ++shape.tags;
    } else if (rest.size() > 2 && rest[1] == '/' && IsLetter(rest[2])) {
      const std::string name = TagName(page, i + 2);
      i = ReadTag(page, i).end;
      ++shape.tags;
      open.EndTag(name);
    } else if (rest.size() > 1 && IsLetter(rest[1])) {
      std::string name = TagName(page, i + 1);
      const Tag tag = ReadTag(page, i);
      const std::string_view attributes =
          page.substr(i + 1 + name.size(), tag.end - i - 1 - name.size());
      i = tag.end;
      ++shape.tags;
      shape.attributes = std::max(shape.attributes, tag.attributes);
      open.StartTag(name);
      if (const std::string_view kind = Closes(name); !kind.empty()) open.Implied(kind);
      if (ClosesParagraph(name) && !open.foreign()) open.Implied("p");
      open.Reopen();
      const bool foreign = open.foreign() || name == "svg" || name == "math";
      shape.nesting = std::max(shape.nesting, open.depth() + 1);
      if (RawText(name) && !foreign) {
        i = RawTextEnd(page, i, name);
      } else if (name == "plaintext" && !foreign) {
        i = page.size();
      } else if (!Void(name) && !(tag.self_closing && foreign) &&
                 (foreign || !OneOf(name, {"body", "head", "html"}))) {
        open.Push(std::move(name), attributes);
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
  if (shape.attributes > kMaxAttributes)
    return Fail("news page has an element with too many attributes");
  return {};
}

}  // namespace talmora::news
