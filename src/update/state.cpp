/*
 * Converts the player's settings, a single installed build and an environment's current and
 * previous builds to and from JSON text. The decoders share one path: parse the text, open it as
 * an object, read member by member and return the first error, with the download limit as the one
 * lenient exception. An installed build has the same shape alone and inside the state, so
 * WriteInstalled and InstalledFromJson serve both forms.
 */
#include "update/state.h"

#include <algorithm>

#include "base/json_writer.h"

namespace talmora::update {
namespace {

// Writes one whole object and no key of its own, so it can stand at the top level or follow a Key
// call in EncodeState.
void WriteInstalled(JsonWriter& writer, const InstalledState& value) {
  writer.BeginObject();
  writer.Key("directory").String(value.Directory);
  writer.Key("manifest");
  release::WriteManifest(writer, value.Manifest);
  writer.EndObject();
}

}  // namespace

Result<Preferences> DecodePreferences(std::string_view text, std::string* ignored) {
  auto json = ParseJson(text);
  if (!json) return Fail(json.error());
  auto object = ObjectDecoder::Open(*json, "preferences");
  if (!object) return Fail(object.error());
  Preferences value;
  if (auto read = object->Read("environment", value.Environment); !read) return Fail(read.error());
  // The limit only ever slows downloads down: a value we did not write is set aside, not trusted
  // and not fatal.
  auto limit = object->Member("download_limit");
  // A failed lookup and an absent member both leave the limit at 0, and `ignored` is not written.
  if (!limit || *limit == nullptr) return value;
  auto rate = JsonInt64(**limit, "download_limit");
  // 0 is accepted separately because the table does not hold it. 5242880 (5 << 20) is found and
  // kept; 5000000 is not, so the limit stays 0 and the value is reported. A member that does not
  // read as an integer takes the same branch.
  if (rate && (*rate == 0 || std::ranges::find(kDownloadLimits, *rate) != kDownloadLimits.end())) {
    value.DownloadLimit = *rate;
  } else if (ignored != nullptr) {
    *ignored = "settings.json: download_limit " + (*limit)->dump() +
               " is not an offered limit; downloads are not limited by it";
  }
  return value;
}

std::string EncodePreferences(const Preferences& value) {
  JsonWriter writer;
  writer.BeginObject();
  // Leaving 0 out loses nothing, as the decoder starts from 0 when the member is absent.
  if (value.DownloadLimit > 0) writer.Key("download_limit").Int(value.DownloadLimit);
  writer.Key("environment").String(value.Environment).EndObject();
  return writer.Take();
}

Result<InstalledState> InstalledFromJson(const Json& json) {
  auto object = ObjectDecoder::Open(json, "installed");
  if (!object) return Fail(object.error());
  InstalledState value;
  if (auto read = object->Read("directory", value.Directory); !read) return Fail(read.error());
  auto manifest = object->Member("manifest");
  if (!manifest) return Fail(manifest.error());
  // An absent manifest is no error: the build keeps a default one. A present manifest that does
  // not decode fails the whole build.
  if (*manifest != nullptr) {
    auto decoded = release::ManifestFromJson(**manifest);
    if (!decoded) return Fail(decoded.error());
    value.Manifest = std::move(*decoded);
  }
  return value;
}

std::string EncodeInstalled(const InstalledState& value) {
  JsonWriter writer;
  WriteInstalled(writer, value);
  return writer.Take();
}

Result<InstalledState> DecodeInstalled(std::string_view text) {
  auto json = ParseJson(text);
  if (!json) return Fail(json.error());
  return InstalledFromJson(*json);
}

Result<State> DecodeState(std::string_view text) {
  auto json = ParseJson(text);
  if (!json) return Fail(json.error());
  auto object = ObjectDecoder::Open(*json, "state");
  if (!object) return Fail(object.error());
  // An absent member stays absent; a present one must decode.
  auto read = [&object](const char* key) -> Result<std::optional<InstalledState>> {
    auto member = object->Member(key);
    if (!member) return Fail(member.error());
    if (*member == nullptr) return std::optional<InstalledState>{};
    auto decoded = InstalledFromJson(**member);
    if (!decoded) return Fail(decoded.error());
    return std::optional<InstalledState>{std::move(*decoded)};
  };
  auto current = read("current");
  if (!current) return Fail(current.error());
  auto previous = read("previous");
  if (!previous) return Fail(previous.error());
  // The two absences differ: without "current" the state gets an empty InstalledState, without
  // "previous" it holds nullopt. EncodeState writes "current" in either case, so decoding {} and
  // encoding it again adds that member.
  return State{current->value_or(InstalledState{}), std::move(*previous)};
}

std::string EncodeState(const State& value) {
  JsonWriter writer(2);
  writer.BeginObject();
  writer.Key("current");
  WriteInstalled(writer, value.Current);
  if (value.Previous) {
    writer.Key("previous");
    WriteInstalled(writer, *value.Previous);
  }
  writer.EndObject();
  return writer.Take();
}

}  // namespace talmora::update
