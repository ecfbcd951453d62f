// The one line breaker: where a text is cut into lines that fit a width in pixels with a face.
// A line ends after the last space that fits (the space itself belongs to neither line; a space
// at the start of a line is never a break), inside a word wider than the whole line, or at a
// line feed; every line takes at least one character, even one that does not fit. Widths are
// measured as whole pixels rounded up, as everything the canvas draws. Wrapped text on the
// canvas and the details box both break here. Used by one thread (the face's cache).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "render/font.h"

namespace talmora::render {

struct LineBreak {
  size_t end = 0;   // the line is the text's characters [0, end)
  size_t next = 0;  // the next line starts here: after the space or line feed at `end`, if any
};

// The first line of `text` within `width` pixels.
LineBreak BreakLine(Face& face, std::u32string_view text, int64_t width);

// Every line of `text` within `width` pixels; an empty text, or one ending in a line feed, ends
// with an empty line.
std::vector<std::u32string> BreakLines(Face& face, std::u32string_view text, int64_t width);

// Runs of white space (Unicode's, line breaks included) as single spaces, none at either end.
std::u32string JoinWords(std::u32string_view text);

}  // namespace talmora::render
