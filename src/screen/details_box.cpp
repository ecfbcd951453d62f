#include "screen/details_box.h"

#include <algorithm>

#include "render/font.h"
#include "render/line_break.h"
#include "render/palette.h"
#include "render/utf8.h"

namespace talmora::screen {
namespace {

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

void DetailsBox::Draw(render::Renderer& renderer, render::Image& frame, const ui::Layout& layout,
                      const std::string& text) {
  const render::Canvas canvas{&frame, layout, &renderer};
  const ui::DesignRect box = ui::kDetailsBox;
  canvas.box(box.x, box.y, box.width, box.height, 0, render::colorPanel);
  render::Face& face = renderer.face(false, 14 * layout.Scale);
  const auto lines = DetailsLines(face, text, static_cast<int64_t>((box.width - 2 * kPadding) * layout.Scale));
  line_count_ = static_cast<int>(lines.size());
  visible_lines_ = std::max(1, static_cast<int>((box.height - kPadding) / kLineHeight));
  first_line_ = std::clamp(first_line_, 0, std::max(0, line_count_ - visible_lines_));
  // Lines are clipped to the box: the frame outside it keeps its pixels.
  render::Image inside = render::Image::Filled(static_cast<int>(frame.width), static_cast<int>(frame.height), {0, 0, 0, 0});
  const render::Canvas text_canvas{&inside, layout, &renderer};
  for (int i = 0; i < visible_lines_ && first_line_ + i < line_count_; ++i) {
    text_canvas.text(box.x + kPadding, box.y + kPadding + 14 + kLineHeight * i, 14, false,
                     lines[static_cast<size_t>(first_line_ + i)], render::colorSecondary);
  }
  const ui::PixelRect r = layout.rect(box);
  for (int64_t y = std::max<int64_t>(r.top, 0); y < std::min<int64_t>(r.bottom, frame.height); ++y) {
    for (int64_t x = std::max<int64_t>(r.left, 0); x < std::min<int64_t>(r.right, frame.width); ++x) {
      const uint8_t* p = inside.Row(static_cast<int>(y)) + x * 4;
      if (p[3] != 0) {
        render::Blend(frame.Row(static_cast<int>(y)) + x * 4, {p[0], p[1], p[2], 255}, p[3]);
      }
    }
  }
}

void DetailsBox::Scroll(int lines) {
  first_line_ = std::clamp(first_line_ + lines, 0, std::max(0, line_count_ - visible_lines_));
}

}  // namespace talmora::screen
