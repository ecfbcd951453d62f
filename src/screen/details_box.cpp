/*
 * Breaks the details text into lines that fit the box and draws those in view from the scroll
 * position. Draw recomputes the line counts each time, and Scroll takes its limits from the latest
 * Draw.
 */
#include "screen/details_box.h"

#include <algorithm>

#include "render/font.h"
#include "render/line_break.h"
#include "render/utf8.h"
#include "screen/palette.h"
#include "ui/layout.h"

namespace talmora::screen {
namespace {

constexpr double kTextSize = 14;
constexpr double kLineHeight = 20;
constexpr double kPadding = 8;

}  // namespace

std::vector<std::string> DetailsLines(render::Face& face, const std::string& text, int64_t width) {
  std::vector<std::string> out;
  for (const std::u32string& line : render::BreakLines(face, render::DecodeUtf8(text), width)) {
    out.push_back(render::EncodeUtf8(line));
  }
  return out;
}

void DetailsBox::Draw(const render::Canvas& canvas, const std::string& text) {
  const ui::DesignRect box = ui::kDetailsBox;
  canvas.Box(box, 0, colorPanel);
  const double scale = canvas.scaling.Scale;
  render::Face& face = canvas.faces->FaceFor(false, kTextSize * scale);
  // The face and the width are both multiplied by the scale, so lines are measured at the size
  // they are drawn.
  const auto lines =
      DetailsLines(face, text, static_cast<int64_t>((box.width - 2 * kPadding) * scale));
  line_count_ = static_cast<int>(lines.size());
  // At least one line counts as visible, however low the box; a height of 208 gives 200 / 20 = 10.
  visible_lines_ = std::max(1, static_cast<int>((box.height - kPadding) / kLineHeight));
  // The text may have shrunk since the last scroll. With 30 lines and 10 visible the first line is
  // at most 20; text that fits entirely starts at 0.
  first_line_ = std::clamp(first_line_, 0, std::max(0, line_count_ - visible_lines_));
  // Lines are clipped to the box: the frame outside it keeps its pixels.
  const render::Canvas inside = canvas.Clipped(box);
  for (int i = 0; i < visible_lines_ && first_line_ + i < line_count_; ++i) {
    inside.Text(box.x + kPadding, box.y + kPadding + kTextSize + kLineHeight * i, kTextSize, false,
                lines[static_cast<size_t>(first_line_ + i)], colorSecondary);
  }
}

void DetailsBox::Scroll(int lines) {
  first_line_ = std::clamp(first_line_ + lines, 0, std::max(0, line_count_ - visible_lines_));
}

}  // namespace talmora::screen
