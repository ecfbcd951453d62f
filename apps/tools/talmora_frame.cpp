// talmora-frame: renders one frame of the launcher window to a PNG, for any state of the view,
// without a server or a window. For designers, translators, reviewers and the tests.
//
//   talmora-frame [--width W] [--height H] [--focus I] [--hover I] [--pressed I] [--tick N]
//                 [--details-line N] VIEW.json OUT.png
//   talmora-frame [--width W] [--height H] --where LABEL VIEW.json
//
// With --where it renders nothing and prints "X Y", the centre of the visible control labelled
// LABEL (for example "Restart to update"), for scripts that drive the window; exit status 1
// when no visible control has that label.
//
// The frame is composed as the window composes it, the details box included (scrolled to show
// line N first, as far as the diagnostics allow).
//
// VIEW.json is one object whose keys are the View's field names ("Status", "Busy",
// "DownloadRate", "News" with "Count" and "Items" of "Title", "Summary", "Date", "URL", ...); a
// missing key is the field's zero value; an unknown key or a wrong type is an error naming it.
// Exit status 0, 1 for an error, 2 for a malformed command line.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/flags.h"
#include "platform/atomic_write.h"
#include "platform/files.h"
#include "screen/compose.h"
#include "screen/renderer.h"
#include "ui/layout.h"
#include "ui/view.h"
#include "ui/view_json.h"

namespace {

using namespace talmora;

// The command line, read and checked.
struct FrameArgs {
  int width = 0, height = 0, focus = -1, hover = -1, pressed = -1, details_line = 0;
  long long tick = 0;
  std::string where;  // empty: render
  std::string view_file;
  std::string out_file;  // when rendering
};

// The command line, or nothing after the usage or the fault is printed (exit status 2).
std::optional<FrameArgs> ReadArgs(int argc, char** argv) {
  std::string width = "1200", height = "780", focus = "-1", hover = "-1", pressed = "-1",
              tick = "0", details_line = "0";
  FrameArgs args;
  FlagSet flags("talmora-frame");
  flags.String("width", &width, "1200", "client width in pixels");
  flags.String("height", &height, "780", "client height in pixels");
  flags.String("focus", &focus, "-1", "focused button, -1 for none");
  flags.String("hover", &hover, "-1", "hovered button, -1 for none");
  flags.String("pressed", &pressed, "-1", "pressed button, -1 for none");
  flags.String("tick", &tick, "0", "animation tick");
  flags.String("details-line", &details_line, "0", "first line shown in the details box");
  flags.String("where", &args.where, "", "print the centre of the control with this label");
  auto parsed = flags.Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed || flags.Rest().size() != (args.where.empty() ? 2u : 1u)) {
    std::cerr << "usage: talmora-frame [--width W] [--height H] [--focus I] [--hover I] "
                 "[--pressed I] [--tick N] [--details-line N] VIEW.json OUT.png\n"
                 "       talmora-frame [--width W] [--height H] --where LABEL VIEW.json\n";
    return std::nullopt;
  }
  try {
    args.width = std::stoi(width), args.height = std::stoi(height);
    args.focus = std::stoi(focus), args.hover = std::stoi(hover);
    args.pressed = std::stoi(pressed), args.tick = std::stoll(tick);
    args.details_line = std::stoi(details_line);
  } catch (const std::exception&) {
    std::cerr << "talmora-frame: numbers expected\n";
    return std::nullopt;
  }
  if (args.width < 0 || args.height < 0 || args.width > 16384 || args.height > 16384 ||
      args.tick < 0 || args.details_line < 0) {
    std::cerr << "talmora-frame: width and height must be 0 to 16384, tick and details line not "
                 "negative\n";
    return std::nullopt;
  }
  args.view_file = flags.Rest()[0];
  if (args.where.empty()) args.out_file = flags.Rest()[1];
  return args;
}

// Prints the centre of the visible control labelled `args.where`; the exit status.
int PrintWhere(const FrameArgs& args, const ui::View& view) {
  const auto buttons = ui::layoutFor(args.width, args.height).Buttons(view);
  for (ui::Button b : ui::kButtons) {
    if (view.Visible(b) && ui::buttonLabel(b, view) == args.where) {
      const ui::PixelRect& r = buttons[ui::Index(b)];
      std::cout << (r.left + r.right) / 2 << ' ' << (r.top + r.bottom) / 2 << '\n';
      return 0;
    }
  }
  std::cerr << "talmora-frame: no visible control labelled \"" << args.where << "\"\n";
  return 1;
}

// Renders the frame as the window composes it and writes it as a PNG.
Status WriteFrame(const FrameArgs& args, const ui::View& view) {
  auto renderer = screen::Renderer::New();
  if (!renderer) return Fail(renderer.error());
  screen::DetailsBox details(args.details_line);
  const screen::FrameInput input{args.width,
                                 args.height,
                                 ui::ButtonFromNumber(args.focus),
                                 ui::ButtonFromNumber(args.hover),
                                 ui::ButtonFromNumber(args.pressed),
                                 args.tick};
  const render::Image frame = screen::Compose(**renderer, input, view, details);
  auto png = render::EncodePng(frame);
  if (!png) return Fail(png.error());
  return platform::AtomicWrite(
      args.out_file, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()),
      0644);
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = ReadArgs(argc, argv);
  if (!args) return 2;
  auto text = platform::ReadFile(args->view_file);
  auto view = text ? ui::DecodeView(*text) : Fail(text.error());
  if (!view) {
    std::cerr << view.error().message() << '\n';
    return 1;
  }
  if (!args->where.empty()) return PrintWhere(*args, *view);
  if (auto written = WriteFrame(*args, *view); !written) {
    std::cerr << written.error().message() << '\n';
    return 1;
  }
  return 0;
}
