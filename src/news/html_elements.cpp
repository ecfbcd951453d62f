/*
 * Answers yes-or-no questions about one element or tag name by looking it up in fixed lists of
 * lower-case names. The tests on nodes weigh the namespace as well as the name, so an svg or
 * MathML element is not mistaken for an HTML one that shares its name. Special and ScopeBoundary
 * both lean on the two integration point tests for content outside HTML. Nothing is changed or
 * remembered between calls.
 */
#include "news/html_elements.h"

#include <algorithm>
#include <initializer_list>

namespace talmora::news {
namespace {

bool Among(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool Special(const HtmlNode& node) {
  if (node.kind != HtmlNode::Kind::kElement) return false;
  // Foreign elements do not reach the name list below: an svg style element is not special
  // although an HTML one is, while an svg title is, as an integration point.
  if (node.space == HtmlNode::Space::kSvg || node.space == HtmlNode::Space::kMathMl)
    return HtmlIntegrationPoint(node) || MathMlTextIntegrationPoint(node) ||
           (node.space == HtmlNode::Space::kMathMl && node.name == "annotation-xml");
  return Among(
      node.name,
      {"address", "applet",     "area",     "article",    "aside",     "base",     "basefont",
       "bgsound", "blockquote", "body",     "br",         "button",    "caption",  "center",
       "col",     "colgroup",   "dd",       "details",    "dir",       "div",      "dl",
       "dt",      "embed",      "fieldset", "figcaption", "figure",    "footer",   "form",
       "frame",   "frameset",   "h1",       "h2",         "h3",        "h4",       "h5",
       "h6",      "head",       "header",   "hgroup",     "hr",        "html",     "iframe",
       "img",     "input",      "keygen",   "li",         "link",      "listing",  "main",
       "marquee", "menu",       "meta",     "nav",        "noembed",   "noframes", "noscript",
       "object",  "ol",         "p",        "param",      "plaintext", "pre",      "script",
       "search",  "section",    "select",   "source",     "style",     "summary",  "table",
       "tbody",   "td",         "template", "textarea",   "tfoot",     "th",       "thead",
       "title",   "tr",         "track",    "ul",         "wbr",       "xmp"});
}

bool ScopeBoundary(const HtmlNode& node) {
  if (node.space != HtmlNode::Space::kHtml)
    return HtmlIntegrationPoint(node) || MathMlTextIntegrationPoint(node) ||
           (node.space == HtmlNode::Space::kMathMl && node.name == "annotation-xml");
  // p and div are absent, so a scope search looks through them but stops at a table cell.
  return Among(node.name,
               {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"});
}

bool HtmlIntegrationPoint(const HtmlNode& node) {
  if (node.space == HtmlNode::Space::kSvg)
    return Among(node.name, {"foreignobject", "desc", "title"});
  if (node.space != HtmlNode::Space::kMathMl || node.name != "annotation-xml") return false;
  const std::string* encoding = node.Attribute("encoding");
  if (encoding == nullptr) return false;
  std::string lower = *encoding;
  // Only A to Z are folded, so Text/HTML matches text/html whatever the locale is.
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == "text/html" || lower == "application/xhtml+xml";
}

bool MathMlTextIntegrationPoint(const HtmlNode& node) {
  return node.space == HtmlNode::Space::kMathMl &&
         Among(node.name, {"mi", "mo", "mn", "ms", "mtext"});
}

bool BreaksOutOfForeign(std::string_view name) {
  // font is left out because its name alone does not decide: TreeBuilder::Foreign also looks for a
  // color, face or size attribute.
  return Among(
      name, {"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
             "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
             "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
             "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
             "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"});
}

}  // namespace talmora::news
