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

int main(int argc, char** argv) {
  using namespace talmora;
  std::string width = "1200", height = "780", focus = "-1", hover = "-1", pressed = "-1",
              tick = "0", details_line = "0";
  std::string where;
  FlagSet flags("talmora-frame");
  flags.String("width", &width, "1200", "client width in pixels");
  flags.String("height", &height, "780", "client height in pixels");
  flags.String("focus", &focus, "-1", "focused button, -1 for none");
  flags.String("hover", &hover, "-1", "hovered button, -1 for none");
  flags.String("pressed", &pressed, "-1", "pressed button, -1 for none");
  flags.String("tick", &tick, "0", "animation tick");
  flags.String("details-line", &details_line, "0", "first line shown in the details box");
  flags.String("where", &where, "", "print the centre of the control with this label");
  auto parsed = flags.Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed || flags.Rest().size() != (where.empty() ? 2u : 1u)) {
    std::cerr << "usage: talmora-frame [--width W] [--height H] [--focus I] [--hover I] "
                 "[--pressed I] [--tick N] [--details-line N] VIEW.json OUT.png\n"
                 "       talmora-frame [--width W] [--height H] --where LABEL VIEW.json\n";
    return 2;
  }
  int w, h, f, ho, p, line;
  long long t;
  try {
    w = std::stoi(width), h = std::stoi(height), f = std::stoi(focus), ho = std::stoi(hover);
    p = std::stoi(pressed), t = std::stoll(tick), line = std::stoi(details_line);
  } catch (const std::exception&) {
    std::cerr << "talmora-frame: numbers expected\n";
    return 2;
  }
  if (w < 0 || h < 0 || w > 16384 || h > 16384 || t < 0 || line < 0) {
    std::cerr << "talmora-frame: width and height must be 0 to 16384, tick and details line not "
                 "negative\n";
    return 2;
  }
  auto text = platform::ReadFile(flags.Rest()[0]);
  auto view = text ? ui::DecodeView(*text) : Fail(text.error());
  if (!view) {
    std::cerr << view.error().message() << '\n';
    return 1;
  }
  if (!where.empty()) {
    const auto buttons = ui::layoutFor(w, h).Buttons(*view);
    for (ui::Button b : ui::kButtons) {
      if (view->Visible(b) && ui::buttonLabel(b, *view) == where) {
        const ui::PixelRect& r = buttons[ui::Index(b)];
        std::cout << (r.left + r.right) / 2 << ' ' << (r.top + r.bottom) / 2 << '\n';
        return 0;
      }
    }
    std::cerr << "talmora-frame: no visible control labelled \"" << where << "\"\n";
    return 1;
  }
  auto renderer = screen::Renderer::New();
  if (!renderer) {
    std::cerr << renderer.error().message() << '\n';
    return 1;
  }
  screen::DetailsBox details(line);
  const screen::FrameInput input{
      w, h, ui::ButtonFromNumber(f), ui::ButtonFromNumber(ho), ui::ButtonFromNumber(p), t};
  const render::Image frame = screen::Compose(**renderer, input, *view, details);
  auto png = render::EncodePng(frame);
  if (!png) {
    std::cerr << png.error().message() << '\n';
    return 1;
  }
  if (auto written = platform::AtomicWrite(
          flags.Rest()[1],
          std::string_view(reinterpret_cast<const char*>(png->data()), png->size()), 0644);
      !written) {
    std::cerr << written.error().message() << '\n';
    return 1;
  }
  return 0;
}
