// Reading an HTML document tree the way the news reader needs: elements by class,
// and plain text with a limit. Pure; safe from any thread on separate trees.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "news/html_tree.h"

namespace talmora::news {

// The element's name in lower case ("section", "my-widget"); "" for other nodes.
std::string ElementName(const HtmlNode* node);

// The value of the node's first "class" attribute split at white space contains `name`.
bool hasClass(const HtmlNode* node, std::string_view name);

// The first element, the node itself included, in document order for which `predicate` holds.
const HtmlNode* find(const HtmlNode* node, const std::function<bool(const HtmlNode*)>& predicate);

// The node's text: script, style, iframe and svg left out; p, li, br and h* elements set apart
// by spaces; control and format characters as spaces; white space collapsed; at most `limit`
// characters, then "…". Collecting stops after 8 × `limit` bytes.
std::string plain(const HtmlNode* node, size_t limit);

}  // namespace talmora::news
