// The details box: the diagnostics as lines in the details rectangle, in the regular face at 14
// design units, colorSecondary on colorPanel, wrapped at the box's width and scrolled by whole
// lines when they do not fit. Drawn on top of a frame; used by the window's thread.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "render/canvas.h"
#include "render/font.h"

namespace talmora::screen {

// The text's lines, each broken at spaces (or inside a word) to fit `width` pixels.
std::vector<std::string> DetailsLines(render::Face& face, const std::string& text, int64_t width);

class DetailsBox {
 public:
  // Scrolled to show `first_line` first, as far as the text allows once it is drawn.
  explicit DetailsBox(int first_line = 0) : first_line_(std::max(first_line, 0)) {}
  // Draws `text` at the details rectangle of the canvas's design space.
  void Draw(const render::Canvas& canvas, const std::string& text);
  // Scrolls by `lines` (negative: up), within what the last drawing showed.
  void Scroll(int lines);
  int first_line() const { return first_line_; }

 private:
  int first_line_ = 0;
  int line_count_ = 0;
  int visible_lines_ = 0;
};

}  // namespace talmora::screen
