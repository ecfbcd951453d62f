/*
 * Builds the window's image in two layers: a static frame kept in base_ for the current size, and
 * the view's parts painted on a copy of it. The static frame comes from the first source that has
 * it: base_, the frame preloaded by the preparing thread, the frame cache, or a fresh drawing. The
 * preparing thread writes the same members that the accessors read, so each of those accessors
 * joins it first. The cache is held only until it has supplied a frame or SaveFirstFrame has run.
 */
#include "screen/renderer.h"

#include <algorithm>

#include "branding/assets.h"
#include "screen/button.h"
#include "screen/palette.h"
#include "screen/panels.h"
#include "screen/static_frame.h"
#include "screen/status_card.h"
#include "screen/style.h"
#include "ui/screen_text.h"

namespace talmora::screen {
namespace {

using render::Canvas;
using render::Image;
using ui::View;

void EnvironmentPill(const Canvas& c, const View& view) {
  c.Box(778, 31, 110, 27, kStyle.pill_radius, colorPanel);
  c.Fitted(791, 49, 85, 11, false, view.EnvironmentLabel(), colorAccent);
  c.Text(908, 49, 10, false, ui::kGameStage, colorMuted);
}

void NewsStrip(const Canvas& c, const View& view) {
  c.Text(32, 571, kStyle.section_size, true, ui::kNewsHeading, colorSecondary);
  c.Fitted(208, 571, 836, 11, false, view.NewsNote, colorMuted);
  if (view.News.Count > 0) return;  // the news cards are buttons
  c.Box(ui::kNewsStrip, kStyle.news_radius, colorPanel);
  c.Text(54, 632, 17, true, ui::kNoNewsTitle, colorText);
  c.Text(54, 665, 13, false, ui::kNoNewsNote, colorSecondary);
}

void Footer(const Canvas& c, const View& view) {
  c.Fitted(32, 762, 340, 10, false, ui::LauncherVersionNote(view), colorMuted);
  c.Fitted(802, 762, 366, 11, false, ui::KeyboardHint(view), colorSecondary);
}

}  // namespace

Result<std::unique_ptr<Renderer>> Renderer::New() {
  std::unique_ptr<Renderer> renderer(new Renderer());
  auto faces = render::Faces::New(branding::RegularFont(), branding::BoldFont());
  if (!faces) return Fail(faces.error());
  renderer->faces_ = std::move(*faces);
  // The pictures are decoded when a static frame is first drawn, and only then: a start that
  // reads its frame from the cache never needs them. Their headers are checked here.
  if (auto emblem = render::CheckPngHeader(branding::EmblemPng()); !emblem)
    return Fail(emblem.error());
  if (auto art = render::CheckWebpHeader(branding::KeyArtWebp()); !art) return Fail(art.error());
  return renderer;
}

// Joining first keeps two preparing threads from writing the same members. The lambda holds its
// own copy of the cache handle.
void Renderer::PrepareFirstFrame() {
  FinishPreparing();
  preparing_ = std::jthread([this, cache = first_frame_cache_] {
    icon_ = render::DecodePng(branding::EmblemPng()).value_or(Image{});
    if (cache) latest_frame_ = cache->LoadLatest();
    // With a stored frame the key art stays undecoded; if the window then has another size and the
    // cache has no frame for it, art() decodes it on demand.
    if (latest_frame_) {
      latest_frame_spare_ = *latest_frame_;
    } else {
      art_ = render::DecodeWebp(branding::KeyArtWebp()).value_or(Image{});
    }
  });
}

// A thread that was never started or is already joined is not joinable, so repeated calls cost
// next to nothing.
void Renderer::FinishPreparing() {
  if (preparing_.joinable()) preparing_.join();
}

const Image& Renderer::icon() {
  FinishPreparing();
  // A failed decode is kept as an empty picture, so it is not tried again on each call.
  if (!icon_) icon_ = render::DecodePng(branding::EmblemPng()).value_or(Image{});
  return *icon_;
}

const Image& Renderer::art() {
  FinishPreparing();
  if (!art_) art_ = render::DecodeWebp(branding::KeyArtWebp()).value_or(Image{});
  return *art_;
}

// Stores base_ only while the cache is still held: staticFrame lets go of it when the frame was
// read from there, so a loaded frame is not written back. After the reset further calls store
// nothing.
void Renderer::SaveFirstFrame() {
  FinishPreparing();
  if (first_frame_cache_ && base_) first_frame_cache_->Store(*base_);
  first_frame_cache_.reset();
}

Renderer::~Renderer() {
  // The thread writes into this object, so it has to end before the members are torn down.
  FinishPreparing();
  Close();
}

void Renderer::Close() {
  if (faces_) faces_->Close();
}

const Image& Renderer::staticFrame(int width, int height, const ui::Layout& layout) {
  FinishPreparing();
  // A negative size counts as 0 here, so asking again for -1 by 600 finds a base_ of 0 by 600.
  if (base_ && base_->width == std::max(width, 0) && base_->height == std::max(height, 0))
    return *base_;
  // From here on base_ is replaced, and the old spare has the old size.
  spare_frame_.reset();
  if (first_frame_cache_) {
    std::optional<Image> cached;
    if (latest_frame_ && latest_frame_->width == width && latest_frame_->height == height) {
      cached = std::move(latest_frame_);
      spare_frame_ = std::move(latest_frame_spare_);
    } else {
      cached = first_frame_cache_->Load(width, height);
    }
    // The preloaded pair serves the first request only; if its size was wrong, the memory is
    // released here.
    latest_frame_.reset();
    latest_frame_spare_.reset();
    if (cached) {
      first_frame_cache_.reset();  // nothing to store
      base_ = std::move(*cached);
      return *base_;
    }
  }
  // An empty frame needs no pictures: they are not decoded for it.
  if (width <= 0 || height <= 0) {
    base_ = Image::Filled(width, height, colorBackground);
    return *base_;
  }
  // The spare is made while the key art is being scaled, when this thread would only wait.
  base_ = DrawStaticFrame(*faces_, width, height, layout, icon(), art(),
                          [&] { spare_frame_ = Image::Filled(width, height, colorBackground); });
  return *base_;
}

// Returns a new image and leaves base_ untouched, so the parts below always start from a clean
// static frame. They are painted in order, later ones over earlier ones.
Image Renderer::Draw(int width, int height, std::optional<ui::Button> focus,
                     std::optional<ui::Button> hover, std::optional<ui::Button> pressed,
                     int64_t tick, const View& view) {
  const ui::Layout layout = ui::layoutFor(width, height);
  if (layout.Scale != scale_) {
    // scale_ starts at 0, so the first drawing normally comes through here too. It must happen
    // before staticFrame, which may already draw text at the new scale.
    Close();  // the faces' pixel sizes follow the scale
    scale_ = layout.Scale;
  }
  const Image& base = staticFrame(width, height, layout);
  Image frame;
  // The spare serves one frame, because its memory leaves with the returned image; later frames
  // copy base_ into fresh memory until a new static frame brings another spare.
  if (spare_frame_ && spare_frame_->pixels.size() == base.pixels.size()) {
    frame = std::move(*spare_frame_);
    spare_frame_.reset();
    std::copy(base.pixels.begin(), base.pixels.end(), frame.pixels.begin());
  } else {
    frame = base;
  }
  const Canvas c{&frame, layout, faces_.get()};
  EnvironmentPill(c, view);
  // Settings win when both flags are set.
  if (view.SettingsOpen) {
    DrawSettingsPanel(c, view);
  } else if (view.DetailsOpen) {
    DrawDetailsPanel(c, view);
  }
  DrawStatusCard(c, view, tick);
  NewsStrip(c, view);
  // In index order: a later button paints over an earlier one where they overlap.
  for (ui::Button b : ui::kButtons) DrawButton(c, b, b == focus, b == hover, b == pressed, view);
  Footer(c, view);
  return frame;
}

Image Renderer::DrawControl(const Image& frame, int width, int height, ui::Button index,
                            bool focused, bool hovered, bool pressed, const View& view) {
  const ui::Layout layout = ui::layoutFor(width, height);
  const ui::PixelRect r = layout.Buttons(view)[ui::Index(index)];
  // Clamping keeps the copy inside the frame: a button from -5 to 40 gives columns 0 to 40, and
  // one wholly to the right of the frame gives a part of width 0.
  const int left = static_cast<int>(std::clamp<int64_t>(r.left, 0, frame.width));
  const int top = static_cast<int>(std::clamp<int64_t>(r.top, 0, frame.height));
  const int right = static_cast<int>(std::clamp<int64_t>(r.right, 0, frame.width));
  const int bottom = static_cast<int>(std::clamp<int64_t>(r.bottom, 0, frame.height));
  Image part = Image::Filled(right - left, bottom - top, {0, 0, 0, 0});
  for (int y = top; y < bottom; ++y) {
    std::copy(frame.Row(y) + static_cast<size_t>(left) * 4,
              frame.Row(y) + static_cast<size_t>(right) * 4, part.Row(y - top));
  }
  // Hover alone adds nothing here: the part is then the frame's own pixels.
  if (!focused && !pressed) return part;
  // Drawn in the frame's coordinates, shifted so the button's corner is the image's corner.
  ui::Layout shifted = layout;
  // The clamped corner is used, not the button's own, so the drawing lines up with the copied
  // pixels: with left at 120, frame column 120 lands on column 0.
  shifted.OffsetX -= left;
  shifted.OffsetY -= top;
  DrawButton(Canvas{&part, shifted, faces_.get()}, index, focused, hovered, pressed, view);
  return part;
}

}  // namespace talmora::screen
