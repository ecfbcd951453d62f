// talmora-frame: renders one frame of the launcher window to a PNG, for any state of the view,
// without a server or a window. For designers, translators, reviewers and the tests.
//
//   talmora-frame [--width W] [--height H] [--focus I] [--hover I] [--pressed I] [--tick N]
//                 VIEW.json OUT.png
//
// VIEW.json is one object whose keys are the View's field names ("Status", "Busy",
// "DownloadRate", "News" with "Count" and "Items" of "Title", "Summary", "Date", "URL", ...); a
// missing key is the field's zero value; an unknown key or a wrong type is an error naming it.
// Exit status 0, 1 for an error, 2 for a malformed command line.
#include <iostream>
#include <string>
#include <vector>

#include "base/flags.h"
#include "base/json.h"
#include "platform/atomic_write.h"
#include "platform/files.h"
#include "render/renderer.h"

namespace talmora {
namespace {

class ViewReader {
 public:
  explicit ViewReader(const Json& object, std::string where) : object_(object), where_(std::move(where)) {}

  template <typename T>
  Status Read(const char* key, T& out) {
    seen_.push_back(key);
    auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) return {};
    const bool ok = [&] {
      if constexpr (std::is_same_v<T, bool>) return found->is_boolean();
      else if constexpr (std::is_same_v<T, std::string>) return found->is_string();
      else if constexpr (std::is_same_v<T, double>) return found->is_number();
      else return found->is_number_integer();
    }();
    if (!ok) return Fail("view: " + where_ + key + " has the wrong type");
    out = found->get<T>();
    return {};
  }
  // A key read by hand: known, not reported as unknown.
  void Mark(const char* key) { seen_.push_back(key); }
  Status Unknown() const {
    for (const auto& [key, value] : object_.items()) {
      if (std::find(seen_.begin(), seen_.end(), key) == seen_.end()) {
        return Fail("view: unknown key " + where_ + key);
      }
    }
    return {};
  }

 private:
  const Json& object_;
  std::string where_;
  std::vector<std::string> seen_;
};

Result<ui::View> DecodeView(std::string_view text) {
  auto json = ParseJson(text);
  if (!json) return Fail(json.error());
  if (!json->is_object()) return Fail("view: not a JSON object");
  ui::View v;
  ViewReader r(*json, "");
  for (auto read : {r.Read("Cancelled", v.Cancelled), r.Read("Status", v.Status),
                    r.Read("Version", v.Version), r.Read("Action", v.Action),
                    r.Read("Configured", v.Configured), r.Read("Busy", v.Busy),
                    r.Read("Failed", v.Failed), r.Read("Cancelling", v.Cancelling),
                    r.Read("Done", v.Done), r.Read("Total", v.Total), r.Read("Phase", v.Phase),
                    r.Read("AvailableVersion", v.AvailableVersion),
                    r.Read("DownloadSize", v.DownloadSize),
                    r.Read("UpdateAvailable", v.UpdateAvailable),
                    r.Read("NeedsRepair", v.NeedsRepair), r.Read("DownloadRate", v.DownloadRate),
                    r.Read("RemainingSeconds", v.RemainingSeconds),
                    r.Read("NewsNote", v.NewsNote), r.Read("OpeningNews", v.OpeningNews),
                    r.Read("LauncherVersion", v.LauncherVersion),
                    r.Read("CurrentLauncherVersion", v.CurrentLauncherVersion),
                    r.Read("RestartRequested", v.RestartRequested),
                    r.Read("Environment", v.Environment), r.Read("SettingsOpen", v.SettingsOpen),
                    r.Read("DetailsOpen", v.DetailsOpen), r.Read("InstallDir", v.InstallDir),
                    r.Read("AuxNote", v.AuxNote)}) {
    if (!read) return Fail(read.error());
  }
  Json news;
  if (auto found = json->find("News"); found != json->end() && !found->is_null()) {
    if (!found->is_object()) return Fail("view: News has the wrong type");
    news = *found;
  }
  r.Mark("News");
  if (auto unknown = r.Unknown(); !unknown) return Fail(unknown.error());
  if (news.is_object()) {
    ViewReader n(news, "News.");
    int64_t count = 0;
    if (auto read = n.Read("Count", count); !read) return Fail(read.error());
    Json items = Json::array();
    if (auto found = news.find("Items"); found != news.end() && !found->is_null()) {
      if (!found->is_array() || found->size() > 2) return Fail("view: News.Items has the wrong type");
      items = *found;
    }
    n.Mark("Items");
    if (auto unknown = n.Unknown(); !unknown) return Fail(unknown.error());
    if (count < 0 || count > 2) return Fail("view: News.Count must be 0, 1 or 2");
    v.News.Count = static_cast<int>(count);
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i].is_object()) return Fail("view: News.Items has the wrong type");
      ViewReader item(items[i], "News.Items." + std::to_string(i) + ".");
      news::Item& out = v.News.Items[i];
      for (auto read : {item.Read("Title", out.Title), item.Read("Summary", out.Summary),
                        item.Read("Date", out.Date), item.Read("URL", out.URL)}) {
        if (!read) return Fail(read.error());
      }
      if (auto unknown = item.Unknown(); !unknown) return Fail(unknown.error());
    }
  }
  return v;
}

}  // namespace
}  // namespace talmora

int main(int argc, char** argv) {
  using namespace talmora;
  std::string width = "1200", height = "780", focus = "-1", hover = "-1", pressed = "-1", tick = "0";
  FlagSet flags("talmora-frame");
  flags.String("width", &width, "1200", "client width in pixels");
  flags.String("height", &height, "780", "client height in pixels");
  flags.String("focus", &focus, "-1", "focused button, -1 for none");
  flags.String("hover", &hover, "-1", "hovered button, -1 for none");
  flags.String("pressed", &pressed, "-1", "pressed button, -1 for none");
  flags.String("tick", &tick, "0", "animation tick");
  auto parsed = flags.Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed || flags.Rest().size() != 2) {
    std::cerr << "usage: talmora-frame [--width W] [--height H] [--focus I] [--hover I] "
                 "[--pressed I] [--tick N] VIEW.json OUT.png\n";
    return 2;
  }
  int w, h, f, ho, p;
  long long t;
  try {
    w = std::stoi(width), h = std::stoi(height), f = std::stoi(focus), ho = std::stoi(hover);
    p = std::stoi(pressed), t = std::stoll(tick);
  } catch (const std::exception&) {
    std::cerr << "talmora-frame: numbers expected\n";
    return 2;
  }
  if (w < 0 || h < 0 || w > 16384 || h > 16384 || t < 0) {
    std::cerr << "talmora-frame: width and height must be 0 to 16384, tick not negative\n";
    return 2;
  }
  auto text = platform::ReadFile(flags.Rest()[0]);
  auto view = text ? DecodeView(*text) : Fail(text.error());
  if (!view) {
    std::cerr << view.error().message() << '\n';
    return 1;
  }
  auto renderer = render::Renderer::New();
  if (!renderer) {
    std::cerr << renderer.error().message() << '\n';
    return 1;
  }
  render::Image frame = (*renderer)->Draw(w, h, f, ho, p, t, *view);
  // The window draws focus and the pressed look per control on top of the frame.
  for (int i = 0; i < ui::buttonCount; ++i) {
    if (i != f && i != p) continue;
    render::Image part = (*renderer)->DrawControl(frame, w, h, i, i == f, i == ho, i == p, *view);
    const ui::PixelRect r = ui::layoutFor(w, h).Buttons(*view)[static_cast<size_t>(i)];
    for (int y = 0; y < part.height; ++y) {
      std::copy(part.Row(y), part.Row(y) + static_cast<size_t>(part.width) * 4,
                frame.Row(static_cast<int>(std::max<int64_t>(r.top, 0)) + y) +
                    static_cast<size_t>(std::max<int64_t>(r.left, 0)) * 4);
    }
  }
  auto png = render::EncodePng(frame);
  if (!png) {
    std::cerr << png.error().message() << '\n';
    return 1;
  }
  if (auto written = platform::AtomicWrite(flags.Rest()[1], std::string_view(reinterpret_cast<const char*>(png->data()), png->size()), 0644); !written) {
    std::cerr << written.error().message() << '\n';
    return 1;
  }
  return 0;
}
