#include "update/state.h"

#include "base/json_writer.h"

namespace talmora::update {
namespace {

void WriteInstalled(JsonWriter& writer, const installed& value) {
  writer.BeginObject();
  writer.Key("directory").String(value.Directory);
  writer.Key("manifest");
  release::WriteManifest(writer, value.Manifest);
  writer.EndObject();
}

}  // namespace

Result<preferences> DecodePreferences(std::string_view text) {
  auto json = ParseJson(text);
  if (!json) return Fail(json.error());
  auto object = ObjectDecoder::Open(*json, "preferences");
  if (!object) return Fail(object.error());
  preferences value;
  if (auto read = object->Read("environment", value.Environment); !read) return Fail(read.error());
  return value;
}

std::string EncodePreferences(const preferences& value) {
  JsonWriter writer;
  writer.BeginObject().Key("environment").String(value.Environment).EndObject();
  return writer.Take();
}

Result<installed> InstalledFromJson(const Json& json) {
  auto object = ObjectDecoder::Open(json, "installed");
  if (!object) return Fail(object.error());
  installed value;
  if (auto read = object->Read("directory", value.Directory); !read) return Fail(read.error());
  auto manifest = object->Member("manifest");
  if (!manifest) return Fail(manifest.error());
  if (*manifest != nullptr) {
    auto decoded = release::ManifestFromJson(**manifest);
    if (!decoded) return Fail(decoded.error());
    value.Manifest = std::move(*decoded);
  }
  return value;
}

std::string EncodeInstalled(const installed& value) {
  JsonWriter writer;
  WriteInstalled(writer, value);
  return writer.Take();
}

Result<state> DecodeState(std::string_view text) {
  auto json = ParseJson(text);
  if (!json) return Fail(json.error());
  auto object = ObjectDecoder::Open(*json, "state");
  if (!object) return Fail(object.error());
  state value;
  auto current = object->Member("current");
  if (!current) return Fail(current.error());
  if (*current != nullptr) {
    auto decoded = InstalledFromJson(**current);
    if (!decoded) return Fail(decoded.error());
    value.Current = std::move(*decoded);
  }
  auto previous = object->Member("previous");
  if (!previous) return Fail(previous.error());
  if (*previous != nullptr) {
    auto decoded = InstalledFromJson(**previous);
    if (!decoded) return Fail(decoded.error());
    value.Previous = std::move(*decoded);
  }
  return value;
}

std::string EncodeState(const state& value) {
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
