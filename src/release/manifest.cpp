/*
 * Decodes, checks and encodes release manifests. DecodeManifest parses text and hands it to
 * ManifestFromJson, which checks JSON types but not meaning; a caller must run Validate or
 * ValidateLauncher before relying on the values. Encoding goes through WriteManifest and
 * WriteFiles, which write whatever they are given.
 */
#include "release/manifest.h"

#include <unordered_set>

#include "base/ascii.h"
#include "base/hex.h"
#include "base/quote.h"
#include "release/environment.h"
#include "release/safe_path.h"

namespace talmora::release {
namespace {

// With std::equal_to<>, is_transparent lets the set be searched by string_view, so the parent walk
// in Validate needs no string per lookup.
struct TransparentHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using PathSet = std::unordered_set<std::string, TransparentHash, std::equal_to<>>;

bool ValidDigest(std::string_view digest) {
  // 64 hex digits are the 32 bytes of a SHA-256; HexDecode serves only to check the characters.
  return digest.size() == 64 && HexDecode(digest).has_value();
}

Result<File> FileFromJson(const Json& value) {
  auto object = ObjectDecoder::Open(value, "File");
  if (!object) return Fail(object.error());
  File file;
  if (auto read = object->Read("size", file.Size); !read) return Fail(read.error());
  if (auto read = object->Read("sha256", file.SHA256); !read) return Fail(read.error());
  return file;
}

}  // namespace

std::string LauncherEntry(std::string_view platform) {
  return platform == "windows-amd64" ? "talmora-launcher-ui.exe" : "talmora-launcher-ui";
}

Status Manifest::Validate() const {
  if (auto environment = release::CanonicalEnvironment(Environment); !environment) {
    return Fail(environment.error());
  }
  if (Schema != 1 || !ValidVersion(Version) ||
      (Platform != "linux-amd64" && Platform != "windows-amd64")) {
    return Fail("unsupported manifest schema, version or platform");
  }
  if (!SafePath(Archive) || !SafePath(Entry) || Files.empty() ||
      static_cast<int64_t>(Files.size()) > kMaxManifestFiles) {
    return Fail("invalid package paths or file count");
  }
  // Exact match, including case, unlike the collision checks below.
  if (!Files.contains(Entry)) return Fail("entry point is not in the package");

  PathSet seen;
  seen.reserve(Files.size());
  int64_t total = 0;
  for (const auto& [name, file] : Files) {
    // Map keys differ by bytes, yet "Data/a" and "data/A" would be one file on a case-insensitive
    // file system. Comparing lowercase forms refuses such a pair on every platform.
    std::string lower = AsciiLower(std::string(name));
    // `total` never exceeds kMaxTotalSize, so the subtraction cannot go negative or overflow, as
    // adding an untrusted size first could. Negative sizes are ruled out before it.
    if (!SafePath(name) || seen.contains(lower) || !ValidDigest(file.SHA256) || file.Size < 0 ||
        file.Size > kMaxTotalSize - total) {
      return Fail("invalid package file " + Quote(name));
    }
    total += file.Size;
    seen.insert(std::move(lower));
  }
  // Walks up from each path: "a/b/c" looks for "a/b", then "a", and fails if either is itself a
  // file. It needs the complete set, because in byte order "A/x" comes before the "a" it collides
  // with.
  for (const std::string& name : seen) {
    std::string_view parent = name;
    for (auto slash = parent.rfind('/'); slash != std::string_view::npos;
         slash = parent.rfind('/')) {
      parent = parent.substr(0, slash);
      if (seen.contains(parent)) return Fail("file/directory collision: " + std::string(parent));
    }
  }
  return {};
}

Status Manifest::ValidateLauncher() const {
  if (auto valid = Validate(); !valid) return valid;
  // Validate has already limited Platform to two values, so LauncherEntry's fallback can only mean
  // linux-amd64. A count of two, with both names found below, leaves no room for an extra file.
  if (!Environment.empty() || Sequence <= 0 || Entry != LauncherEntry(Platform) ||
      Files.size() != 2) {
    return Fail("invalid launcher identity or payload");
  }
  for (const std::string& name : {Entry, std::string(kNoticesFile)}) {
    auto found = Files.find(name);
    if (found == Files.end() || found->second.Size < 1 ||
        found->second.Size > kMaxLauncherFileSize) {
      return Fail("invalid launcher file " + name);
    }
  }
  return {};
}

Status CheckLauncherArchiveSize(int64_t size) {
  if (size > kMaxLauncherArchiveSize) return Fail("launcher archive exceeds limit");
  return {};
}

Result<Manifest> ManifestFromJson(const Json& value) {
  auto object = ObjectDecoder::Open(value, "Manifest");
  if (!object) return Fail(object.error());
  Manifest manifest;
  // The braced list runs all the reads, left to right, before the loop starts; the first failure
  // in that order is the one returned.
  for (auto read :
       {object->Read("environment", manifest.Environment),
        object->Read("sequence", manifest.Sequence), object->Read("schema", manifest.Schema),
        object->Read("version", manifest.Version), object->Read("platform", manifest.Platform),
        object->Read("archive", manifest.Archive), object->Read("entry", manifest.Entry)}) {
    if (!read) return Fail(read.error());
  }
  auto files = object->Member("files");
  if (!files) return Fail(files.error());
  // A null pointer leaves Files empty and decoding still succeeds; it is Validate that refuses a
  // manifest without files.
  if (*files != nullptr) {
    if (!(*files)->is_object()) {
      return Fail(object->TypeError("files", **files, "map[string]File"));
    }
    for (const auto& [name, entry] : (*files)->items()) {
      auto file = FileFromJson(entry);
      if (!file) return Fail(file.error());
      manifest.Files.emplace(name, std::move(*file));
    }
  }
  return manifest;
}

Result<Manifest> DecodeManifest(std::string_view text) {
  auto json = ParseJson(text);
  if (!json) return Fail(json.error());
  return ManifestFromJson(*json);
}

void WriteManifest(JsonWriter& writer, const Manifest& manifest) {
  writer.BeginObject();
  if (!manifest.Environment.empty()) writer.Key("environment").String(manifest.Environment);
  if (manifest.Sequence != 0) writer.Key("sequence").Int(manifest.Sequence);
  writer.Key("schema").Int(manifest.Schema);
  writer.Key("version").String(manifest.Version);
  writer.Key("platform").String(manifest.Platform);
  writer.Key("archive").String(manifest.Archive);
  writer.Key("entry").String(manifest.Entry);
  writer.Key("files");
  WriteFiles(writer, manifest.Files);
  writer.EndObject();
}

// Public on its own so that the files object can be written without the rest of a manifest;
// WriteManifest uses it right after the "files" key.
void WriteFiles(JsonWriter& writer, const std::map<std::string, File>& files) {
  writer.BeginObject();
  for (const auto& [name, file] : files) {
    writer.Key(name).BeginObject();
    writer.Key("size").Int(file.Size);
    writer.Key("sha256").String(file.SHA256);
    writer.EndObject();
  }
  writer.EndObject();
}

std::string EncodeManifest(const Manifest& manifest, int indent) {
  JsonWriter writer(indent);
  WriteManifest(writer, manifest);
  return writer.Take();
}

}  // namespace talmora::release
