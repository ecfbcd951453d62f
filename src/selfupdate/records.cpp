/*
 * Keeps file access apart from the JSON forms of the supervisor's records. ReadRecord passes the
 * text from readJSON to one of the decoders, and the encoders produce the text that callers hand
 * to writeJSON. A decoder returns either a whole record or an error, so a partly decoded record
 * never reaches a caller.
 */
#include "selfupdate/records.h"

#include "base/json.h"
#include "base/json_writer.h"
#include "platform/atomic_write.h"
#include "platform/files.h"

namespace talmora::selfupdate {
namespace {

const char* TypeName(const Json& value) {
  if (value.is_object()) return "object";
  if (value.is_array()) return "array";
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "bool";
  if (value.is_number()) return "number";
  return "null";
}

// Names the JSON type found and the type wanted: an array in place of the failure set gives "json:
// cannot unmarshal array into value of type map[string]bool".
Error Unmarshal(const Json& value, std::string_view type) {
  return Error("json: cannot unmarshal " + std::string(TypeName(value)) + " into value of type " +
               std::string(type));
}

}  // namespace

Result<std::string> readJSON(const std::string& path) {
  // As the launcher opens its own files: a FIFO planted here must not stall the supervisor while
  // it holds boot.lock, nor a link send it to read a record from elsewhere.
  auto file = platform::OpenRegular(path);
  // Passed on unchanged because ReadRecord looks for ENOENT in it; without that code, a first run
  // with no records would look like a damaged one.
  if (!file) return Fail(file.error());
  std::string text;
  auto read = platform::ReadChunks(file->get(), path, [&text](std::string_view chunk) -> Status {
    // Tested before the append, so the text never grows past the limit: a file of exactly 4194304
    // bytes is read, one byte more fails.
    if (static_cast<int64_t>(text.size() + chunk.size()) > kMaxRecordBytes) {
      return Fail("launcher state exceeds limit");
    }
    text.append(chunk);
    return {};
  });
  if (!read) return Fail(read.error());
  return text;
}

Status writeJSON(const std::string& path, std::string_view text) {
  return platform::AtomicWrite(path, text, 0600);
}

Result<Checkpoint> DecodeCheckpoint(std::string_view text) {
  auto json = ParseJson(text);
  if (!json) return Fail(json.error());
  auto object = ObjectDecoder::Open(*json, "checkpoint");
  if (!object) return Fail(object.error());
  Checkpoint checkpoint;
  if (auto read = object->Read("highest", checkpoint.Highest); !read) return Fail(read.error());
  auto good = object->Member("good");
  if (!good) return Fail(good.error());
  // Without this member the checkpoint keeps its default build but also the highest sequence
  // already read, which still sets the floor for staged builds.
  if (*good != nullptr) {
    auto candidate = ObjectDecoder::Open(**good, "LauncherCandidate");
    if (!candidate) return Fail(candidate.error());
    if (auto read = candidate->Read("Directory", checkpoint.Good.Directory); !read) {
      return Fail(read.error());
    }
    auto manifest = candidate->Member("Manifest");
    if (!manifest) return Fail(manifest.error());
    if (*manifest != nullptr) {
      auto decoded = release::ManifestFromJson(**manifest);
      if (!decoded) return Fail(decoded.error());
      checkpoint.Good.Manifest = std::move(*decoded);
    }
  }
  return checkpoint;
}

// The key spellings, "Directory" and "Manifest" with capitals, must match those DecodeCheckpoint
// asks for, or a confirmed build would not be found again on the next run.
std::string EncodeCheckpoint(const Checkpoint& checkpoint) {
  JsonWriter writer;
  writer.BeginObject().Key("highest").Int(checkpoint.Highest).Key("good").BeginObject();
  writer.Key("Directory").String(checkpoint.Good.Directory).Key("Manifest");
  release::WriteManifest(writer, checkpoint.Good.Manifest);
  writer.EndObject().EndObject();
  return writer.Take();
}

Result<FailureSet> DecodeFailureSet(std::string_view text) {
  auto json = ParseJson(text);
  if (!json) return Fail(json.error());
  // Tested ahead of the object check so that null gets its own message. The update check accepts
  // null by catching it before it calls this decoder.
  if (json->is_null()) return Fail("invalid launcher failure record");
  if (!json->is_object()) return Fail(Unmarshal(*json, "map[string]bool"));
  FailureSet failed;
  for (const auto& [key, value] : json->items()) {
    // One wrong value rejects the whole set: {"12:a.zip":1} fails as a number, since dropping the
    // entry could let a failed build start again.
    if (!value.is_boolean()) return Fail(Unmarshal(value, "bool"));
    failed[key] = value.get<bool>();
  }
  return failed;
}

std::string EncodeFailureSet(const FailureSet& failed) {
  JsonWriter writer;
  writer.BeginObject();
  // The map iterates in key order, so equal sets give identical text.
  for (const auto& [key, value] : failed) writer.Key(key).Bool(value);
  writer.EndObject();
  return writer.Take();
}

Result<std::string> DecodeAttempt(std::string_view text) {
  auto json = ParseJson(text);
  if (!json) return Fail(json.error());
  // Null is refused here too. An empty string decodes normally, which is why RecoverAttempt also
  // checks that the file exists before it holds a build back.
  if (!json->is_string()) return Fail(Unmarshal(*json, "string"));
  return json->get<std::string>();
}

std::string EncodeAttempt(const std::string& key) {
  JsonWriter writer;
  writer.String(key);
  return writer.Take();
}

}  // namespace talmora::selfupdate
