/*
 * Keeps the state that a backend's window is drawn from and turns the backend's events into clicks
 * on the controller. Controls resolves input against view_, the last sampled controller state with
 * the window's own panels merged in; Click then toggles a panel or calls the app, and samples
 * again. Event handlers do not draw: Present compares the state with the last frame shown and
 * composes a new one when they differ. Attach must come before ShowFirstFrame, Tick and key
 * handling, which use the surface.
 */
#include "window/launcher_window.h"

#include <fmt/format.h>

#include <utility>

#include "platform/atomic_write_unflushed.h"
#include "platform/environment.h"
#include "platform/user_cache.h"
#include "screen/compose.h"
#include "screen/details_box.h"
#include "screen/renderer.h"
#include "ui/layout.h"
#include "ui/panels.h"
#include "ui/view_json.h"
#include "window/controls.h"

namespace talmora::window {

class LauncherWindow::Impl {
 public:
  Impl(ui::App& app, std::unique_ptr<screen::Renderer> renderer)
      : app_(app),
        renderer_(std::move(renderer)),
        view_(app.State()),
        snapshot_(platform::EnvironmentVariable("TALMORA_VIEW_SNAPSHOT").value_or("")) {
    controls_.Sync(view_);
  }

  const render::Image& icon() { return renderer_->icon(); }

  void Attach(Surface& surface, int width, int height) {
    // Borrowed, not owned: the backend's surface must stay alive while this window is used.
    surface_ = &surface;
    width_ = width;
    height_ = height;
    // The state as the window comes up, not as it was while the window system started.
    view_ = Shown();
    controls_.Sync(view_);
  }

  Status ShowFirstFrame(const std::function<void()>& after_first_frame) {
    // A failed frame or a failed OnReady ends the sequence, so the background work does not start
    // and the frame is not saved.
    if (auto drawn = Present(); !drawn) return drawn;
    if (app_.OnReady) {
      if (auto ready = app_.OnReady(); !ready) return ready;  // the window goes with the caller's
    }
    if (after_first_frame) after_first_frame();
    renderer_->SaveFirstFrame();  // last: the health record and the background work come first
    return {};
  }

  bool Tick() {
    ui::View current = Shown();
    // A restart requested during an operation waits: ticks go on until Busy is false.
    if (current.RestartRequested && !current.Busy) return false;
    // tick_ is part of the frame key, so it moves only when there is something new to draw. On a
    // quiet timer it stays at, say, 7 and Present can skip the frame; indeterminate progress
    // raises it to 8 and forces a redraw even when the view is equal.
    if (!(current == view_) || current.Indeterminate()) {
      ++tick_;
      view_ = std::move(current);
      controls_.Sync(view_);
    }
    // Controls appear, move and become enabled under a pointer that stands still.
    if (auto pointer = surface_->Pointer())
      controls_.MouseMoved(layout(), pointer->x, pointer->y, view_);
    return true;
  }

  // Asks the controller directly, because view_ can be as old as the last tick and an operation
  // may have started since.
  bool MayClose() const { return !app_.State().Busy; }

  void Resized(int width, int height) {
    // An empty size is ignored, so the layout keeps the last usable one.
    if (width <= 0 || height <= 0) return;
    width_ = width;
    height_ = height;
  }
  void Minimized(bool minimized) { minimized_ = minimized; }
  void Exposed() {
    minimized_ = false;
    // Without this, an unchanged state would equal the stored key and Present would leave the lost
    // pixels undrawn.
    shown_.reset();
  }
  void MouseMoved(int x, int y) { controls_.MouseMoved(layout(), x, y, view_); }
  void MouseLeft() { controls_.MouseLeft(); }
  void MouseDown(int x, int y) { controls_.MouseDown(layout(), x, y, view_); }
  void MouseUp(int x, int y) { Click(controls_.MouseUp(layout(), x, y, view_)); }
  void Wheel(int lines) {
    if (view_.DetailsOpen) details_.Scroll(lines);
  }

  void KeyDown(const KeyPress& press) {
    switch (press.key) {
      // Unlike the clicking keys, Tab also acts on repeats, so holding it walks through the
      // controls.
      case Key::kTab: controls_.MoveFocus(press.shift ? -1 : +1, view_); break;
      case Key::kEnter:
      case Key::kSpace:
        if (press.repeat) break;
        // Sampled afresh so that the click is judged by what is enabled now, not at the last tick.
        view_ = Shown();
        Click(controls_.Activate(view_));
        break;
      case Key::kEscape:
        if (press.repeat) break;
        view_ = Shown();
        Click(Controls::Escape(view_));
        break;
      case Key::kCopy:
        if (view_.DetailsOpen) surface_->CopyText(view_.Diagnostics());
        break;
      case Key::kUp:
      case Key::kDown:
        if (view_.DetailsOpen) details_.Scroll(press.key == Key::kUp ? -1 : 1);
        break;
      case Key::kPageUp:
      case Key::kPageDown:
        if (view_.DetailsOpen) details_.Scroll(press.key == Key::kPageUp ? -10 : 10);
        break;
    }
  }

  Status Present() {
    // Having nothing to draw on counts as success; shown_ stays as it was.
    if (minimized_ || width_ <= 0 || height_ <= 0) return {};
    const screen::FrameInput input{
        width_, height_, controls_.focus(), controls_.hover(), controls_.pressed(), tick_};
    // With the details closed the line is fixed at -1, so the box's scroll position plays no part
    // in the comparison.
    FrameKey key{input, view_.DetailsOpen ? details_.first_line() : -1, view_};
    if (shown_ && *shown_ == key) return {};
    const render::Image frame = screen::Compose(*renderer_, input, view_, details_);
    if (auto shown = surface_->Show(frame); !shown) return shown;
    // Recorded only after Show succeeds, so a frame that failed is not taken for the one on
    // screen.
    shown_ = key;
    if (!snapshot_.empty()) WriteSnapshot();
    return {};
  }

 private:
  // A panel toggle stays in the window; every other click goes to the controller with the
  // panels it was made among.
  void Click(std::optional<ui::Button> button) {
    // Controls returns no button when an input is not a click, so callers pass its result straight
    // on.
    if (!button) return;
    if (ui::TogglesPanel(*button)) {
      panels_ = ui::Toggle(panels_, *button, Shown());
    } else {
      app_.Click(*button, panels_);
    }
    // The click may have changed the controller or the panels; sampling here shows it in the next
    // frame without waiting for a tick, and Sync moves the focus off a button that is now
    // disabled.
    view_ = Shown();
    controls_.Sync(view_);
  }

  // The controller's view with the window's panels in it: what is drawn, hit and focused.
  ui::View Shown() const { return ui::WithPanels(app_.State(), panels_); }

  // Computed from the current size at each call, so hit tests after a resize use the new
  // positions.
  ui::Layout layout() const { return ui::layoutFor(width_, height_); }

  // Which state the picture on screen shows, for comparing a screenshot with talmora-frame. Not
  // flushed: it is written after every frame, and nothing needs it to outlast a crash.
  void WriteSnapshot() const {
    (void)platform::AtomicWriteUnflushed(
        snapshot_ + ".frame",
        fmt::format("--width {} --height {} --focus {} --hover {} --pressed {} --tick {} "
                    "--details-line {}",
                    width_, height_, ui::ButtonNumber(controls_.focus()),
                    ui::ButtonNumber(controls_.hover()), ui::ButtonNumber(controls_.pressed()),
                    tick_, details_.first_line()),
        0600);
    (void)platform::AtomicWriteUnflushed(snapshot_, ui::EncodeView(view_), 0600);
  }

  // What the last presented frame was drawn for; an equal request reuses it.
  struct FrameKey {
    screen::FrameInput input;
    int details_line = -1;
    ui::View view;
    bool operator==(const FrameKey&) const = default;
  };

  // A reference, so the app must outlive the window.
  ui::App& app_;
  std::unique_ptr<screen::Renderer> renderer_;
  Surface* surface_ = nullptr;
  Controls controls_;
  ui::Panels panels_;
  screen::DetailsBox details_;
  ui::View view_;
  int width_ = 0, height_ = 0;
  int64_t tick_ = 0;
  std::optional<FrameKey> shown_;
  bool minimized_ = false;
  const std::string snapshot_;
};

Result<std::unique_ptr<LauncherWindow>> LauncherWindow::New(ui::App& app) {
  auto renderer = screen::Renderer::New();
  if (!renderer) return Fail(renderer.error());
  // The cache is optional: without a cache directory the window starts all the same. When there is
  // one, it must be in place before PrepareFirstFrame begins its work.
  if (auto cache = platform::UserCacheDir()) {
    (*renderer)->UseFrameCache(render::FrameCache(*cache, platform::ProgramBuildId()));
  }
  (*renderer)->PrepareFirstFrame();
  // std::make_unique cannot reach the private constructor, hence the plain new, owned at once.
  return std::unique_ptr<LauncherWindow>(
      new LauncherWindow(std::make_unique<Impl>(app, std::move(*renderer))));
}

LauncherWindow::LauncherWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here rather than in the header because unique_ptr needs the complete Impl to delete
// it.
LauncherWindow::~LauncherWindow() = default;

const render::Image& LauncherWindow::icon() { return impl_->icon(); }
void LauncherWindow::Attach(Surface& surface, int width, int height) {
  impl_->Attach(surface, width, height);
}
Status LauncherWindow::ShowFirstFrame(const std::function<void()>& after_first_frame) {
  return impl_->ShowFirstFrame(after_first_frame);
}
bool LauncherWindow::Tick() { return impl_->Tick(); }
bool LauncherWindow::MayClose() const { return impl_->MayClose(); }
void LauncherWindow::Resized(int width, int height) { impl_->Resized(width, height); }
void LauncherWindow::Minimized(bool minimized) { impl_->Minimized(minimized); }
void LauncherWindow::Exposed() { impl_->Exposed(); }
void LauncherWindow::MouseMoved(int x, int y) { impl_->MouseMoved(x, y); }
void LauncherWindow::MouseLeft() { impl_->MouseLeft(); }
void LauncherWindow::MouseDown(int x, int y) { impl_->MouseDown(x, y); }
void LauncherWindow::MouseUp(int x, int y) { impl_->MouseUp(x, y); }
void LauncherWindow::Wheel(int lines) { impl_->Wheel(lines); }
void LauncherWindow::KeyDown(const KeyPress& press) { impl_->KeyDown(press); }
Status LauncherWindow::Present() { return impl_->Present(); }

}  // namespace talmora::window
