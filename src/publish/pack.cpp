#include "publish/pack.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "archive/zip_writer.h"
#include "base/quote.h"
#include "base/sha256.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "release/safe_path.h"

namespace talmora::publish {
namespace {

// One source file as the archive reads it: opened at the first pass, read from its start again
// at a second one, hashed during each, so the digest is that of the pass the archive keeps.
class PackedSource final : public archive::EntrySource {
 public:
  // `name` is the file's path in the build, which errors name.
  PackedSource(const std::string& name, const SourceFile& file) : name_(name), file_(file) {}

  Status Read(const std::function<Status(std::string_view)>& sink) override {
    packed_.reset();
    if (!fd_.valid()) {
      // Without waiting and without following a link: what was listed as a regular file may
      // have been replaced by a FIFO or a link since.
      auto opened = platform::OpenRegular(file_.path);
      if (!opened) return Fail(opened.error());
      fd_ = std::move(*opened);
      if (!Unchanged()) return Fail(Changed());
      platform::AdviseSequential(fd_.get());
    } else if (auto sought = platform::Seek(fd_.get(), 0, file_.path); !sought) {
      return sought;
    }
    Sha256 hash;
    int64_t read = 0;
    auto passed =
        platform::ReadChunks(fd_.get(), file_.path, [&](std::string_view chunk) -> Status {
          read += static_cast<int64_t>(chunk.size());
          if (read > file_.listed.size) return Fail(Changed());
          hash.Update(chunk);
          return sink(chunk);
        });
    if (!passed) return passed;
    // The end: the bytes read must be the whole listed file, and it must still be that file.
    if (read != file_.listed.size || !Unchanged()) return Fail(Changed());
    packed_ = PackedFile{read, hash.FinishHex(), {}};
    return {};
  }

  // The file as the archive took it, once the archive holds it.
  const std::optional<PackedFile>& packed() const { return packed_; }

 private:
  // Whether the open file still is the listed one, unchanged. A descriptor that cannot be
  // looked at is not one to trust either.
  bool Unchanged() const {
    auto now = platform::Stat(fd_.get(), file_.path);
    return now && *now == file_.listed;
  }
  Error Changed() const { return Error("source file changed while packing: " + Quote(name_)); }

  const std::string& name_;
  const SourceFile& file_;
  platform::FileHandle fd_;
  std::optional<PackedFile> packed_;
};

}  // namespace

Result<std::map<std::string, SourceFile>> ListSourceFiles(const std::string& source) {
  namespace fs = std::filesystem;
  std::map<std::string, SourceFile> files;
  std::error_code error;
  fs::recursive_directory_iterator it(source, error), end;
  if (error) return Fail(Error::System(error.value(), "read " + source));
  for (; it != end; it.increment(error)) {
    if (error) return Fail(Error::System(error.value(), "read " + source));
    const std::string relative = it->path().lexically_relative(source).generic_string();
    const auto type = it->symlink_status(error).type();
    if (error) return Fail(Error::System(error.value(), "stat " + it->path().string()));
    if (type == fs::file_type::symlink) return Fail("source file is a link: " + Quote(relative));
    if (type == fs::file_type::directory) continue;
    auto info = platform::StatName(it->path().string());
    if (!info) return Fail(info.error());
    if (!info->regular) return Fail("source file is not a regular file: " + Quote(relative));
    if (relative.size() > release::kMaxPathBytes) {
      return Fail(fmt::format("source path is too long (more than {} bytes): {}",
                              release::kMaxPathBytes, Quote(relative)));
    }
    if (!release::SafePath(relative)) return Fail("source path is not safe: " + Quote(relative));
    files[relative] = {it->path().string(), *info};
  }
  return files;
}

Result<std::map<std::string, PackedFile>> PackArchive(
    const std::string& out, const std::map<std::string, SourceFile>& files,
    const std::string& entry, bool in_chunks) {
  auto writer = archive::ZipWriter::Create(out);
  if (!writer) return Fail(writer.error());
  std::map<std::string, PackedFile> packed;
  for (const auto& [name, file] : files) {
    PackedSource source(name, file);
    const uint32_t mode = name == entry ? 0700 : 0600;
    std::vector<archive::FileChunk> chunks;
    const bool cut = in_chunks && file.listed.size >= archive::kMinChunkedFileSize;
    if (auto added = writer->Add(name, file.listed.size, mode, source, cut ? &chunks : nullptr);
        !added) {
      return Fail(added.error());
    }
    if (!source.packed())
      return Fail("pack " + Quote(name) + ": the archive did not read all of it");
    PackedFile& done = packed.emplace(name, *source.packed()).first->second;
    done.chunks = std::move(chunks);
  }
  if (auto finished = writer->Finish(); !finished) return Fail(finished.error());
  return packed;
}

}  // namespace talmora::publish
