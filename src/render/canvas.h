// The drawing primitives of the 2-D layer, in design units mapped onto the target image by a
// Scaling: anti-aliased boxes with curved corners, one line of text, text fitted to a width with
// "…", and wrapped text. Nothing is drawn outside the target image nor outside the canvas's clip
// rectangle (a sub-canvas from Clipped); empty rectangles draw nothing. Passed by value; used by
// the thread that owns the faces.
//
// Every primitive takes its arguments in one order: where (x, y of the top left corner or of the
// text's baseline, then the width), how (the size, then bold, or the number of lines), what (the
// text), and last the colour.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/geometry.h"
#include "render/faces.h"
#include "render/image.h"

namespace talmora::render {

struct Canvas {
  Image* target;
  Scaling scaling;
  Faces* faces;
  std::optional<PixelRect> clip = std::nullopt;  // pixels; none: the whole image

  // The same canvas drawing only inside `r` (and inside this one's clip).
  Canvas Clipped(const DesignRect& r) const;

  void Box(double x, double y, double w, double h, double radius, Rgba colour) const;
  void Box(const DesignRect& r, double radius, Rgba colour) const {
    Box(r.x, r.y, r.width, r.height, radius, colour);
  }
  void Text(double x, double y, double size, bool bold, std::string_view text, Rgba colour) const;
  void Fitted(double x, double y, double max_width, double size, bool bold, std::string_view text,
              Rgba colour) const;
  // Regular text of size 14, at most `max_lines` lines 22 units apart, the last one ending in
  // "…" when the text goes on.
  void Wrapped(double x, double y, double width, int max_lines, std::string_view text,
               Rgba colour) const;

  // The advance width of `text` in design units (not rounded), as the buttons centre labels.
  double Advance(double size, bool bold, std::string_view text) const;

 private:
  // The pixels that may be drawn: the image, within the clip rectangle.
  PixelRect Bounds() const;
};

}  // namespace talmora::render
