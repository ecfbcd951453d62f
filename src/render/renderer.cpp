/*
 * Paints the launcher window in layers. Draw works out the layout, copies the static frame, then
 * adds the panels, texts and buttons the View asks for; later shapes cover earlier ones, so the
 * order of calls matters. Positions given to the Canvas are design coordinates, which the layout
 * turns into pixels. DrawControl starts from a finished frame instead and repaints a single button
 * through the same button method. A frame cache has to be handed over before the first Draw, and
 * SaveFirstFrame called after it.
 */
#include "render/renderer.h"

#include <algorithm>
#include <cmath>

#include "branding/assets.h"
#include "render/palette.h"
#include "ui/screen_text.h"

namespace talmora::render {

using ui::View;

Result<std::unique_ptr<Renderer>> Renderer::New() {
  std::unique_ptr<Renderer> renderer(new Renderer());
  auto faces = Faces::New(branding::RegularFont(), branding::BoldFont());
  if (!faces) return Fail(faces.error());
  renderer->faces_ = std::move(*faces);
  // The pictures are decoded when a static frame is first drawn, and only then: a start that
  // reads its frame from the cache never needs them. Their headers are checked here.
  if (auto emblem = CheckPngHeader(branding::EmblemPng()); !emblem) return Fail(emblem.error());
  if (auto art = CheckWebpHeader(branding::KeyArtWebp()); !art) return Fail(art.error());
  return renderer;
}

// A failed decode is kept as an empty image, so it is not tried again at each static frame.
const Image& Renderer::icon() {
  if (!icon_) icon_ = DecodePng(branding::EmblemPng()).value_or(Image{});
  return *icon_;
}

const Image& Renderer::art() {
  if (!art_) art_ = DecodeWebp(branding::KeyArtWebp()).value_or(Image{});
  return *art_;
}

// Stores only a frame that was drawn: staticFrame drops the cache when it loads from it. The cache
// is released in either case, so calling this before a frame exists loses the chance to store one,
// and a second call does nothing.
void Renderer::SaveFirstFrame() {
  if (first_frame_cache_ && base_) first_frame_cache_->Store(*base_);
  first_frame_cache_.reset();
}

Renderer::~Renderer() { Close(); }

void Renderer::Close() {
  // The faces are null when New fails on the fonts, and the destructor still comes through here.
  if (faces_) faces_->Close();
}

// The result refers to base_, which a call with another size replaces, so a caller that wants to
// draw on it takes a copy.
const Image& Renderer::staticFrame(int width, int height, const ui::Layout& layout) {
  if (base_ && base_->width == std::max(width, 0) && base_->height == std::max(height, 0)) return *base_;
  if (first_frame_cache_) {
    // On a miss the cache is kept, so that SaveFirstFrame can store the frame drawn below.
    if (auto cached = first_frame_cache_->Load(width, height)) {
      first_frame_cache_.reset();  // nothing to store
      base_ = std::move(*cached);
      return *base_;
    }
  }
  Image frame = Image::Filled(width, height, colorBackground);
  Canvas canvas{&frame, layout, faces_.get()};
  // An empty frame skips the decoding and scaling of the pictures.
  if (!frame.Empty()) {
    const ui::PixelRect emblem = layout.rect(ui::kEmblem);
    const Image& emblem_image = icon();
    Composite(frame, Resample(emblem_image, 0, 0, emblem_image.width, emblem_image.height,
                              static_cast<int>(emblem.Width()), static_cast<int>(emblem.Height())),
              static_cast<int>(emblem.left), static_cast<int>(emblem.top));
  }
  canvas.text(80, 43, 16, true, "TALMORA", colorText);
  canvas.text(80, 61, 9, false, "L A U N C H E R", colorMuted);
  canvas.box(32, 84, 1136, 1, 0, colorBorder);

  const ui::PixelRect panel = layout.rect(ui::kHeroPanel);
  if (!frame.Empty() && panel.Width() > 0 && panel.Height() > 0) {
    const Image& key_art = art();
    const int x0 = 0, x1 = key_art.width, y0 = 0, y1 = key_art.height;
    // The width that gives the art the panel's 720:416 shape at its full height, cut evenly from
    // both sides. Art of 1920 × 832 gives 1440, so columns 240 to 1680 are used.
    const int cw = (y1 - y0) * 720 / 416;
    int crop_left = x0 + ((x1 - x0) - cw) / 2, crop_right = x0 + ((x1 - x0) + cw) / 2;
    if (crop_right < crop_left) std::swap(crop_left, crop_right);
    const int wp = static_cast<int>(panel.Width()), hp = static_cast<int>(panel.Height());
    Image hero = Resample(key_art, crop_left, y0, crop_right - crop_left, y1 - y0, wp, hp);
    for (int r = 0; r < hp; ++r) {
      uint8_t* row = hero.Row(r);
      // Darkening towards the bottom grows with the square of the row, from 0 to just under 0.58.
      const double vertical = static_cast<double>(r) * r * 0.58 / (static_cast<double>(hp) * hp);
      for (int c = 0; c < wp; ++c) {
        // The share of background colour in the pixel: 0.40 at the top left, falling to about 0.12
        // at the top right, and nearly 0.98 at the bottom left, behind the taglines. It stays
        // below 1, so the mixed channels stay within a byte.
        const double g = (1 - static_cast<double>(c) / wp) * 0.28 + 0.12 + vertical;
        uint8_t* p = row + static_cast<size_t>(c) * 4;
        p[0] = static_cast<uint8_t>(colorBackground.r * g + p[0] * (1 - g));
        p[1] = static_cast<uint8_t>(colorBackground.g * g + p[1] * (1 - g));
        p[2] = static_cast<uint8_t>(colorBackground.b * g + p[2] * (1 - g));
        p[3] = 255;
      }
    }
    // The hero is a plain rectangle; this mask of the frame's size, opaque only inside the rounded
    // box, gives it the panel's corners.
    Image mask = Image::Filled(width, height, {0, 0, 0, 0});
    Canvas{&mask, layout, faces_.get()}.box(32, 110, 720, 416, 12, {255, 255, 255, 255});
    // The mask lines up with the frame: the hero image is placed at the panel's corner.
    Composite(frame, hero, static_cast<int>(panel.left), static_cast<int>(panel.top), &mask);
  }

  canvas.box(60, 137, 202, 26, 13, {21, 35, 44, 255});
  canvas.box(73, 147, 6, 6, 3, colorAccent);
  canvas.text(87, 155, 10, true, "A UNIVERSE IN THE MAKING", colorAccent);
  canvas.text(62, 371, 43, true, "TALMORA", colorText);
  canvas.box(63, 391, 38, 2, 1, colorAccent);
  canvas.text(62, 428, 19, false, "Build your place among the stars.", colorText);
  canvas.text(62, 456, 13, false, "Explore. Build. Shape the frontier.", colorSecondary);
  canvas.text(62, 500, 10, true, "PRE-ALPHA  /  AN EVOLVING UNIVERSE", colorSecondary);
  canvas.box(32, 739, 1136, 1, 0, colorBorder);
  base_ = std::move(frame);
  return *base_;
}

Image Renderer::Draw(int width, int height, std::optional<ui::Button> focus,
                     std::optional<ui::Button> hover, std::optional<ui::Button> pressed,
                     int64_t tick, const View& view) {
  const ui::Layout layout = ui::layoutFor(width, height);
  // Faces are kept per pixel size, so those of the old scale would only take up memory.
  if (layout.Scale != scale_) {
    Close();
    scale_ = layout.Scale;
  }
  // A copy, so that nothing drawn below gets into the static frame.
  Image frame = staticFrame(width, height, layout);
  const Canvas c{&frame, layout, faces_.get()};

  c.box(778, 31, 110, 27, 13, colorPanel);
  c.fitted(false, view.EnvironmentLabel(), 791, 49, 85, 11, colorAccent);
  c.text(908, 49, 10, false, "PRE-ALPHA", colorMuted);

  // Settings win when both are open. With neither open, the hero of the static frame stays
  // visible.
  if (view.SettingsOpen) {
    settings(c, view);
  } else if (view.DetailsOpen) {
    c.box(32, 110, 720, 416, 12, colorPanel);
    c.text(60, 150, 23, true, "Installation details", colorText);
    c.text(60, 180, 13, false, "Diagnostic information · scrollable, Ctrl+C copies", colorSecondary);
    c.wrapped(view.Diagnostics(), 12, 60, 218, 664, colorSecondary);
  }

  // A border is two nested boxes: the second is inset by one unit on each side, with a radius
  // smaller by one.
  c.box(776, 110, 392, 416, 12, colorBorder);
  c.box(777, 111, 390, 414, 11, colorPanel);

  const ui::Badge badge = ui::StatusBadge(view);
  const Rgba badge_colour = badge.tone == ui::Tone::Ready       ? colorReady
                            : badge.tone == ui::Tone::Attention ? colorAttention
                                                                : colorAccent;
  c.box(803, 141, 6, 6, 3, badge_colour);
  c.fitted(true, badge.text, 817, 149, 325, 10, badge_colour);
  c.fitted(true, view.Heading(), 802, 197, 340, 27, colorText);
  c.wrapped(view.Message(), 2, 802, 228, 340, colorSecondary);
  c.box(802, 276, 340, 1, 0, colorBorder);

  const ui::Fact first = ui::FirstFact(view);
  c.fitted(false, first.label, 802, 308, 238, 12, colorSecondary);
  c.fitted(true, first.value, 1050, 308, 92, 14, colorText);

  if (!ui::ShowsProgress(view)) {
    const ui::Fact second = ui::SecondFact(view);
    c.text(802, 337, 12, false, second.label, colorMuted);
    c.fitted(false, second.value, 1050, 337, 92, 12, colorSecondary);
  } else {
    c.box(802, 329, 340, 5, 2, colorBorder);
    if (view.Total < 1) {
      // With no known total, a block of 100 units moves 12 units a tick and starts over after 20.
      // Its offset is at most 228, so it ends at 328 of the track's 340; tick 25 puts it at 60.
      c.box(802 + static_cast<double>(tick % 20) * 12, 329, 100, 5, 2, colorAccent);
    } else {
      // Total is at least 1 here, so the division is sound. The clamp keeps the bar in its track
      // when Done passes Total; 3 of 4 fills 255 units.
      const double f = std::clamp(static_cast<double>(view.Done) / view.Total, 0.0, 1.0);
      c.box(802, 329, f * 340, 5, 2, colorAccent);
    }
    c.fitted(false, ui::ProgressNote(view), 802, 361, 200, 12, colorSecondary);
    c.fitted(false, ui::RemainingNote(view), 1018, 361, 124, 12, colorSecondary);
  }
  c.fitted(false, ui::Reassurance(view), 802, 505, 340, 11, colorMuted);

  c.text(32, 571, 11, true, "FROM THE FRONTIER", colorSecondary);
  c.fitted(false, view.NewsNote, 208, 571, 836, 11, colorMuted);
  if (view.News.Count == 0) {
    c.box(32, 591, 1136, 119, 9, colorPanel);
    c.text(54, 632, 17, true, "News from Talmora", colorText);
    c.text(54, 665, 13, false,
           "Recent articles will appear here. Your game actions are always available independently.",
           colorSecondary);
  }
  // Drawn after the panels, since the buttons lie on top of them. An empty optional equals no
  // button, so no state is shown for it.
  for (ui::Button b : ui::kButtons) button(c, b, b == focus, b == hover, b == pressed, view);
  c.fitted(false, ui::LauncherVersionNote(view), 32, 762, 340, 10, colorMuted);
  c.fitted(false, ui::KeyboardHint(view), 802, 762, 366, 11, colorSecondary);
  return frame;
}

// Draws only the panel and its texts; the controls on it come later, from Draw's loop over the
// buttons.
void Renderer::settings(const Canvas& c, const View& view) {
  c.box(32, 110, 720, 416, 12, colorPanel);
  c.text(60, 150, 23, true, "Launcher settings", colorText);
  c.text(60, 180, 13, false, "Manage your installation and choose a game environment.", colorSecondary);
  c.text(60, 217, 11, true, "ENVIRONMENT", colorAccent);
  c.box(60, 296, 664, 1, 0, colorBorder);
  c.text(60, 390, 11, true, "INSTALLATION", colorAccent);
  c.fitted(false, view.InstallDir, 60, 418, 664, 13, colorSecondary);
  c.fitted(false, view.AuxNote, 60, 449, 664, 12, colorAttention);
  c.text(60, 495, 12, false, "Identical verified builds are shared across environments.", colorMuted);
}

// Settles the colours first, each rule overriding those before it, then draws border, fill, focus
// ring and content. Hover, press and focus show only on an enabled button, and a hidden one draws
// nothing.
void Renderer::button(const Canvas& c, ui::Button index, bool focused, bool hovered,
                      bool pressed, const View& view) {
  if (!view.Visible(index)) return;
  const ui::DesignRect r = ui::designButtons(view)[ui::Index(index)];
  const bool enabled = view.Enabled(index);
  const ui::Button p = view.primary();
  const ui::Role role = ui::ControlOf(index).role;
  Rgba border = colorBorder, fill = colorPanel, label = colorText;
  const bool quiet =
      role == ui::Role::kQuiet || (index == ui::Button::kPlay && p != ui::Button::kPlay);
  // Border and fill in the window's background colour leave only the label to be seen.
  if (quiet) border = fill = colorBackground;
  if (!enabled) label = colorMuted;
  // Comes after the muted label, so a disabled primary button gets its own colours instead.
  if (index == p) {
    if (enabled) {
      border = fill = colorAccent;
      label = colorBackground;
    } else {
      border = fill = colorPrimaryDisabled;
      label = colorSecondary;
    }
  }
  if (enabled && hovered) {
    border = colorAccent;
    // The primary button keeps its accent fill under the pointer.
    if (index != p) fill = colorHoverFill;
  }
  // After hover, because a pressed button is usually hovered too and the pressed fill has to win.
  if (enabled && pressed) fill = colorPressedFill;
  c.box(r.x, r.y, r.width, r.height, 7, border);
  c.box(r.x + 1, r.y + 1, r.width - 2, r.height - 2, 6, fill);
  if (enabled && focused) {
    // The ring is one unit wide, three units inside the edge: an accent box with the fill drawn
    // again over its middle.
    c.box(r.x + 3, r.y + 3, r.width - 6, r.height - 6, 4, colorAccent);
    c.box(r.x + 4, r.y + 4, r.width - 8, r.height - 8, 3, fill);
  }
  if (role == ui::Role::kArticle) {
    const news::Item& item = ui::ArticleOf(index, view);
    c.text(r.x + 22, r.y + 25, 9, true, "LATEST NEWS", colorAccent);
    c.fitted(false, item.Date, r.x + r.width - 170, r.y + 25, 148, 10, colorSecondary);
    c.fitted(true, item.Title, r.x + 22, r.y + 56, r.width - 75, 19, colorText);
    c.fitted(false, item.Summary, r.x + 22, r.y + 87, r.width - 44, 12, colorSecondary);
    c.text(r.x + r.width - 38, r.y + 59, 22, false, "›", colorSecondary);
    return;
  }
  // The chosen environment is marked by its label alone, even when its button is disabled.
  if (role == ui::Role::kEnvironment && view.Environment == ui::ButtonEnvironment(index)) {
    label = colorAccent;
  }
  const std::string text = ui::buttonLabel(index, view);
  const bool bold = index == p;
  const double size = bold ? 17 : 14;
  const double lw = c.advance(bold, size, text);
  // Text is placed by its baseline, so it goes 0.35 of the size below the middle to look centred.
  // A height of 44 at size 14 gives 22 + 4.9 = 26.9 below the top.
  const double baseline = r.y + r.height * 0.5 + 0.35 * size;
  // Keeps 9 units free on both sides: a button 120 wide has room for 102, and a longer label is
  // handed to fitted instead of being centred.
  if (lw > r.width - 18) {
    c.fitted(bold, text, r.x + 9, baseline, r.width - 18, size, label);
  } else {
    c.text(r.x + (r.width - lw) * 0.5, baseline, size, bold, text, label);
  }
}

Image Renderer::DrawControl(const Image& frame, int width, int height, ui::Button index,
                            bool focused, bool hovered, bool pressed, const View& view) {
  const ui::Layout layout = ui::layoutFor(width, height);
  const ui::PixelRect r = layout.Buttons(view)[ui::Index(index)];
  // Clamped to the frame so that the row copies stay inside it. A button partly outside gives a
  // smaller image, one wholly outside an empty one.
  const int left = static_cast<int>(std::clamp<int64_t>(r.left, 0, frame.width));
  const int top = static_cast<int>(std::clamp<int64_t>(r.top, 0, frame.height));
  const int right = static_cast<int>(std::clamp<int64_t>(r.right, 0, frame.width));
  const int bottom = static_cast<int>(std::clamp<int64_t>(r.bottom, 0, frame.height));
  Image part = Image::Filled(right - left, bottom - top, {0, 0, 0, 0});
  for (int y = top; y < bottom; ++y) {
    std::copy(frame.Row(y) + static_cast<size_t>(left) * 4, frame.Row(y) + static_cast<size_t>(right) * 4,
              part.Row(y - top));
  }
  // Hover alone is not drawn here: the pixels come back as the frame has them. `hovered` counts
  // only together with focus or a press.
  if (!focused && !pressed) return part;
  // Drawn in the frame's coordinates, shifted so the button's corner is the image's corner.
  ui::Layout shifted = layout;
  shifted.OffsetX -= left;
  shifted.OffsetY -= top;
  button(Canvas{&part, shifted, faces_.get()}, index, focused, hovered, pressed, view);
  return part;
}

}  // namespace talmora::render
