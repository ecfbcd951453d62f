/*
 * Cuts text into lines for a pixel width and tidies white space. BreakLines calls BreakLine again
 * and again on what is left of the text, dropping each line and its separator from the front.
 */
#include "render/line_break.h"

#include <algorithm>

namespace talmora::render {
namespace {

bool IsSpace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

LineBreak BreakLine(Face& face, std::u32string_view text, int64_t width) {
  const size_t feed = std::min(text.find(U'\n'), text.size());
  // The prefix's width grows by one character's kerning and advance at a time: the same sum
  // Face::Measure makes, without measuring every prefix again.
  int64_t measured = 0;
  size_t fit = 0, space = 0;
  for (; fit < feed; ++fit) {
    const int64_t kerning = fit > 0 ? face.Kerning(text[fit - 1], text[fit]) : 0;
    const int64_t wider = measured + kerning + face.GlyphFor(text[fit]).advance;
    if (WholePixels(wider) > width) break;
    measured = wider;
    if (text[fit] == ' ') space = fit;
  }
  size_t end = fit;
  // At the feed or the end of the text the line is complete. Otherwise it is cut at the last
  // space, where 0 stands for none, or before the character that did not fit. For "ab cdef" with
  // room for five characters, fit is 5 and space 2, giving {2, 3}.
  if (fit < feed) end = space > 0 ? space : std::max<size_t>(fit, 1);
  const bool skip = end < text.size() && (text[end] == ' ' || (end == feed && text[end] == '\n'));
  return {end, end + (skip ? 1 : 0)};
}

std::vector<std::u32string> BreakLines(Face& face, std::u32string_view text, int64_t width) {
  std::vector<std::u32string> lines;
  for (;;) {
    const LineBreak line = BreakLine(face, text, width);
    lines.emplace_back(text.substr(0, line.end));
    // Read before the prefix goes: "a\n" leaves nothing, yet still owes a last empty line.
    const bool feed = line.end < text.size() && text[line.end] == '\n';
    text.remove_prefix(line.next);
    if (text.empty() && !feed) return lines;
  }
}

std::u32string JoinWords(std::u32string_view text) {
  std::u32string out;
  for (char32_t c : text) {
    if (IsSpace(c)) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace talmora::render
