// The drawing primitives of the renderer, in design units mapped by a Layout: anti-aliased boxes
// with curved corners, one line of text, text fitted to a width with "…", and wrapped text.
// Everything outside the target image is clipped; empty rectangles draw nothing.
#pragma once

#include <string>
#include <string_view>

#include "render/image.h"
#include "ui/layout.h"

namespace talmora::render {

class Renderer;

struct Canvas {
  Image* target;
  ui::Layout layout;
  Renderer* renderer;

  void box(double x, double y, double w, double h, double radius, Rgba colour) const;
  void text(double x, double y, double size, bool bold, std::string_view text, Rgba colour) const;
  void fitted(bool bold, std::string_view text, double x, double y, double max_width, double size,
              Rgba colour) const;
  void wrapped(std::string_view text, int max_lines, double x, double y, double width,
               Rgba colour) const;

  // The advance width of `text` in design units (not rounded), as the buttons centre labels.
  double advance(bool bold, double size, std::string_view text) const;
};

}  // namespace talmora::render
