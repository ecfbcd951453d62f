/*
 * Turns a View into JSON text and back. For decoding, a ViewReader over each JSON object notes
 * every key it is asked for, and its Unknown() then refuses any key that was not asked for, so it
 * has to run after the last read. Encoding writes the same keys by hand. A field added to View
 * therefore needs a line in both DecodeView() and EncodeView(); with only the second, the decoder
 * would refuse the encoder's own output.
 */
#include "ui/view_json.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "base/json_writer.h"

namespace talmora::ui {
namespace {

// Reads typed fields from one JSON object. It keeps a reference, so the object must outlive the
// reader. `where` is the path put before a key in errors: with "News." a bad Count is reported as
// "News.Count".
class ViewReader {
 public:
  explicit ViewReader(const Json& object, std::string where)
      : object_(object), where_(std::move(where)) {}

  // A missing or null key leaves `out` untouched, so the field keeps the default it has in View:
  // FetchSize stays -1, not 0.
  template <typename T>
  Status Read(const char* key, T& out) {
    seen_.push_back(key);
    auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) return {};
    // The accepted JSON type is chosen at compile time from T. The last branch serves the integer
    // fields and refuses 1.5. A double takes any number, whole ones included, which matters
    // because EncodeView() writes DownloadRate as an integer.
    const bool ok = [&] {
      if constexpr (std::is_same_v<T, bool>)
        return found->is_boolean();
      else if constexpr (std::is_same_v<T, std::string>)
        return found->is_string();
      else if constexpr (std::is_same_v<T, double>)
        return found->is_number();
      else
        return found->is_number_integer();
    }();
    if (!ok) return Fail("view: " + where_ + key + " has the wrong type");
    out = found->get<T>();
    return {};
  }
  // A text field that names one of an enumeration: "" or absent is none; `parse` turns any
  // other text into a value or none, which is an error naming the key.
  template <typename T, typename Parse>
  Status ReadName(const char* key, std::optional<T>& out, Parse parse) {
    std::string text;
    // `text` starts empty and Read() leaves it so for a missing key, which makes missing, null and
    // "" all mean none.
    if (auto read = Read(key, text); !read) return read;
    if (text.empty()) return {};
    out = parse(text);
    if (!out) return Fail("view: " + where_ + key + " has an unknown value");
    return {};
  }
  // A key read by hand: known, not reported as unknown.
  void Mark(const char* key) { seen_.push_back(key); }
  // Call this after the last Read, ReadName or Mark on the object; a key not yet noted by then
  // would be reported as unknown. It stops at the first such key.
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

}  // namespace

// Any error abandons the half-filled view, so a caller gets either a complete View or an error.
Result<View> DecodeView(std::string_view text) {
  auto json = ParseJson(text);
  if (!json) return Fail(json.error());
  if (!json->is_object()) return Fail("view: not a JSON object");
  View v;
  ViewReader r(*json, "");
  // The braces run every read, left to right, before the loop body starts. All keys are thus noted
  // even when an early one fails, and the error returned is the first in this list's order.
  for (auto read : {r.Read("Cancelled", v.Cancelled),
                    r.Read("Status", v.Status),
                    r.Read("Version", v.Version),
                    r.ReadName("Action", v.Action, update::ParseAction),
                    r.Read("Configured", v.Configured),
                    r.Read("Busy", v.Busy),
                    r.Read("Failed", v.Failed),
                    r.Read("Cancelling", v.Cancelling),
                    r.Read("Paused", v.Paused),
                    r.Read("Done", v.Done),
                    r.Read("Total", v.Total),
                    r.ReadName("Phase", v.Phase, update::ParsePhase),
                    r.Read("AvailableVersion", v.AvailableVersion),
                    r.Read("DownloadSize", v.DownloadSize),
                    r.Read("FetchSize", v.FetchSize),
                    r.Read("UpdateAvailable", v.UpdateAvailable),
                    r.Read("NeedsRepair", v.NeedsRepair),
                    r.Read("DownloadRate", v.DownloadRate),
                    r.Read("RemainingSeconds", v.RemainingSeconds),
                    r.Read("NewsNote", v.NewsNote),
                    r.Read("OpeningNews", v.OpeningNews),
                    r.Read("OpeningLog", v.OpeningLog),
                    r.Read("LauncherVersion", v.LauncherVersion),
                    r.Read("CurrentLauncherVersion", v.CurrentLauncherVersion),
                    r.Read("RestartRequested", v.RestartRequested),
                    r.ReadName("Environment", v.Environment,
                               [](std::string_view text) -> std::optional<release::Environment> {
                                 // ReadName() expects an optional, so the parser's own error is
                                 // dropped here and replaced by one that names the key.
                                 auto parsed = release::ParseEnvironment(text);
                                 return parsed ? std::optional(*parsed) : std::nullopt;
                               }),
                    r.Read("DownloadLimit", v.DownloadLimit),
                    r.Read("SettingsOpen", v.SettingsOpen),
                    r.Read("DetailsOpen", v.DetailsOpen),
                    r.Read("InstallDir", v.InstallDir),
                    r.Read("AuxNote", v.AuxNote)}) {
    if (!read) return Fail(read.error());
  }
  // Stays null when News is missing, and the block that reads the feed is then skipped, leaving
  // the default feed.
  Json news;
  if (auto found = json->find("News"); found != json->end() && !found->is_null()) {
    if (!found->is_object()) return Fail("view: News has the wrong type");
    news = *found;
  }
  // News was fetched by hand above, so it has to be noted before Unknown() runs.
  r.Mark("News");
  if (auto unknown = r.Unknown(); !unknown) return Fail(unknown.error());
  if (news.is_object()) {
    ViewReader n(news, "News.");
    int64_t count = 0;
    if (auto read = n.Read("Count", count); !read) return Fail(read.error());
    Json items = Json::array();
    if (auto found = news.find("Items"); found != news.end() && !found->is_null()) {
      // The bound keeps the index into v.News.Items below at 0 or 1.
      if (!found->is_array() || found->size() > 2)
        return Fail("view: News.Items has the wrong type");
      items = *found;
    }
    n.Mark("Items");
    if (auto unknown = n.Unknown(); !unknown) return Fail(unknown.error());
    // Checked while still 64 bits wide: 4294967297 cast to a 32-bit int first would become 1 and
    // pass.
    if (count < 0 || count > 2) return Fail("view: News.Count must be 0, 1 or 2");
    v.News.Count = static_cast<int>(count);
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i].is_object()) return Fail("view: News.Items has the wrong type");
      // The index becomes part of the path, so a bad title in the first item reads "view:
      // News.Items.0.Title has the wrong type".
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

namespace {

// The text of an enumerated field: its name, or "" for none.
template <typename T, typename Name>
std::string NameOf(const std::optional<T>& value, Name name) {
  // "" is what ReadName() takes as none, so an empty optional survives the round trip.
  return value ? std::string(name(*value)) : std::string();
}

}  // namespace

// Writes every field, defaults included, so the text shows the whole state without knowledge of
// the defaults. The names written for Action, Phase and Environment have to be ones their parsers
// accept, or DecodeView() refuses the result.
std::string EncodeView(const View& v) {
  JsonWriter w;
  w.BeginObject();
  w.Key("Cancelled")
      .Bool(v.Cancelled)
      .Key("Status")
      .String(v.Status)
      .Key("Version")
      .String(v.Version);
  w.Key("Action")
      .String(NameOf(v.Action, update::ActionName))
      .Key("Configured")
      .Bool(v.Configured)
      .Key("Busy")
      .Bool(v.Busy);
  w.Key("Failed").Bool(v.Failed).Key("Cancelling").Bool(v.Cancelling).Key("Paused").Bool(v.Paused);
  w.Key("Done").Int(v.Done);
  w.Key("Total").Int(v.Total).Key("Phase").String(NameOf(v.Phase, update::PhaseText));
  w.Key("AvailableVersion").String(v.AvailableVersion).Key("DownloadSize").Int(v.DownloadSize);
  w.Key("FetchSize").Int(v.FetchSize);
  w.Key("UpdateAvailable").Bool(v.UpdateAvailable).Key("NeedsRepair").Bool(v.NeedsRepair);
  // Rates are drawn as whole bytes per second.
  w.Key("DownloadRate").Int(static_cast<int64_t>(v.DownloadRate));
  w.Key("RemainingSeconds").Int(v.RemainingSeconds);
  w.Key("News").BeginObject().Key("Count").Int(v.News.Count).Key("Items").BeginArray();
  // Goes over all of Items, not just the first Count of them.
  for (const auto& item : v.News.Items) {
    w.BeginObject().Key("Title").String(item.Title).Key("Summary").String(item.Summary);
    w.Key("Date").String(item.Date).Key("URL").String(item.URL).EndObject();
  }
  // Closes the array and then the News object, the reverse of how they were opened; the keys that
  // follow belong to the view again.
  w.EndArray().EndObject();
  w.Key("NewsNote").String(v.NewsNote).Key("OpeningNews").Bool(v.OpeningNews);
  w.Key("OpeningLog").Bool(v.OpeningLog);
  w.Key("LauncherVersion").String(v.LauncherVersion);
  w.Key("CurrentLauncherVersion").String(v.CurrentLauncherVersion);
  w.Key("RestartRequested")
      .Bool(v.RestartRequested)
      .Key("Environment")
      .String(NameOf(v.Environment, release::EnvironmentName));
  w.Key("DownloadLimit").Int(v.DownloadLimit);
  w.Key("SettingsOpen").Bool(v.SettingsOpen).Key("DetailsOpen").Bool(v.DetailsOpen);
  w.Key("InstallDir").String(v.InstallDir).Key("AuxNote").String(v.AuxNote);
  w.EndObject();
  return w.Take();
}

}  // namespace talmora::ui
