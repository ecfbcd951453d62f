// The element categories the HTML standard's tree construction consults: special elements,
// the edges of the default scope, the integration points of svg and MathML content and the
// start tags that leave it. Pure.
#pragma once

#include <string_view>

#include "news/html_tree.h"

namespace talmora::news {

// Elements whose end tags and blocks the parser treats apart (the standard's "special").
bool Special(const HtmlNode& node);

// Elements past which "has an element in scope" stops looking.
bool ScopeBoundary(const HtmlNode& node);

// svg foreignObject, desc and title; MathML annotation-xml holding HTML.
bool HtmlIntegrationPoint(const HtmlNode& node);

// MathML mi, mo, mn, ms and mtext.
bool MathMlTextIntegrationPoint(const HtmlNode& node);

// HTML start tags that close open svg or math content.
bool BreaksOutOfForeign(std::string_view name);

}  // namespace talmora::news
