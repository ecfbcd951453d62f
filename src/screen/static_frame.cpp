#include "screen/static_frame.h"

#include <algorithm>
#include <thread>

#include "render/canvas.h"
#include "screen/palette.h"
#include "screen/style.h"
#include "ui/screen_text.h"

namespace talmora::screen {
namespace {

using render::Image;

void Emblem(Image& frame, const ui::Layout& layout, const Image& emblem) {
  const ui::PixelRect r = layout.rect(ui::kEmblem);
  Composite(frame,
            Resample(emblem, 0, 0, emblem.width, emblem.height, static_cast<int>(r.Width()),
                     static_cast<int>(r.Height())),
            static_cast<int>(r.left), static_cast<int>(r.top));
}

// The key art cropped to the hero panel's shape (centred, full height) and scaled to `panel`.
Image CroppedArt(const Image& art, const ui::PixelRect& panel) {
  const ui::DesignRect hero = ui::kHeroPanel;
  const int x0 = 0, x1 = art.width, y0 = 0, y1 = art.height;
  const int cw = (y1 - y0) * static_cast<int>(hero.width) / static_cast<int>(hero.height);
  int crop_left = x0 + ((x1 - x0) - cw) / 2, crop_right = x0 + ((x1 - x0) + cw) / 2;
  if (crop_right < crop_left) std::swap(crop_left, crop_right);
  return Resample(art, crop_left, y0, crop_right - crop_left, y1 - y0,
                  static_cast<int>(panel.Width()), static_cast<int>(panel.Height()));
}

// Darkens the picture toward the background: 40 % at the top left, 12 % at the top right and up
// to 98 % at the bottom left, so that the hero's text stays readable on any art.
void Shade(Image& hero) {
  const int wp = hero.width, hp = hero.height;
  for (int r = 0; r < hp; ++r) {
    uint8_t* row = hero.Row(r);
    const double vertical = static_cast<double>(r) * r * 0.58 / (static_cast<double>(hp) * hp);
    for (int c = 0; c < wp; ++c) {
      const double g = (1 - static_cast<double>(c) / wp) * 0.28 + 0.12 + vertical;
      uint8_t* p = row + static_cast<size_t>(c) * 4;
      p[0] = static_cast<uint8_t>(colorBackground.r * g + p[0] * (1 - g));
      p[1] = static_cast<uint8_t>(colorBackground.g * g + p[1] * (1 - g));
      p[2] = static_cast<uint8_t>(colorBackground.b * g + p[2] * (1 - g));
      p[3] = 255;
    }
  }
}

// The key art as the hero panel shows it: cropped, scaled and shaded. Touches nothing but its
// arguments, so it runs beside the painting of the rest of the frame.
Image HeroArt(const Image& art, const ui::PixelRect& panel) {
  Image hero = CroppedArt(art, panel);
  Shade(hero);
  return hero;
}

// The hero panel's rounded corners: a mask of the frame's size, lined up with it.
Image PanelMask(const Image& frame, const render::Canvas& c) {
  Image mask = Image::Filled(frame.width, frame.height, {0, 0, 0, 0});
  render::Canvas{&mask, c.scaling, c.faces}.Box(ui::kHeroPanel, kStyle.panel_radius,
                                                {255, 255, 255, 255});
  return mask;
}

void HeroText(const render::Canvas& c) {
  c.Box(60, 137, 202, 26, kStyle.pill_radius, {21, 35, 44, 255});
  c.Box(73, 147, kStyle.dot_size, kStyle.dot_size, kStyle.dot_size / 2, colorAccent);
  c.Text(87, 155, 10, true, ui::kHeroKicker, colorAccent);
  c.Text(62, 371, 43, true, ui::kGameName, colorText);
  c.Box(63, 391, 38, 2, 1, colorAccent);
  c.Text(62, 428, 19, false, ui::kHeroTagline, colorText);
  c.Text(62, 456, 13, false, ui::kHeroMotto, colorSecondary);
  c.Text(62, 500, 10, true, ui::kHeroStage, colorSecondary);
}

}  // namespace

Image DrawStaticFrame(render::Faces& faces, int width, int height, const ui::Layout& layout,
                      const Image& emblem, const Image& art,
                      const std::function<void()>& meanwhile) {
  if (width <= 0 || height <= 0) return Image::Filled(width, height, colorBackground);
  const ui::PixelRect panel = layout.rect(ui::kHeroPanel);
  const bool has_panel = panel.Width() > 0 && panel.Height() > 0;
  Image hero;
  std::jthread scaling;
  if (has_panel) scaling = std::jthread([&] { hero = HeroArt(art, panel); });
  Image frame = Image::Filled(width, height, colorBackground);
  const render::Canvas c{&frame, layout, &faces};
  Emblem(frame, layout, emblem);
  c.Text(80, 43, 16, true, ui::kGameName, colorText);
  c.Text(80, 61, 9, false, ui::kLauncherTitle, colorMuted);
  c.Box(ui::kHeaderRule, 0, colorBorder);
  const Image mask = has_panel ? PanelMask(frame, c) : Image{};
  if (meanwhile) meanwhile();
  if (has_panel) {
    scaling.join();
    // The scaled art placed at the panel's corner, inside the mask.
    Composite(frame, hero, static_cast<int>(panel.left), static_cast<int>(panel.top), &mask);
  }
  HeroText(c);
  c.Box(ui::kFooterRule, 0, colorBorder);
  return frame;
}

}  // namespace talmora::screen
