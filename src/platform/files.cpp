/*
 * Opens and reads whole files on top of the platform layer's open, stat and chunk reader. The
 * guarded path refuses a final link, checks the type on the open handle and caps the bytes it
 * gathers; the plain read follows links and has no cap. The error values that both platform files
 * wrap are defined here too.
 */
#include "platform/files.h"

#include "platform/file_io.h"

namespace talmora::platform {

const Error kLinkRefused("refusing to write through a symbolic link");
const Error kNotRegular("not a regular file");

namespace {

Error NotRegular(const std::string& path) {
  return Error::Wrap("open " + path + ": " + kNotRegular.message(), kNotRegular);
}

}  // namespace

Result<FileHandle> OpenRegular(const std::string& path) {
  auto file = OpenFile(path, Open::kRead | Open::kNoWait | Open::kNoFollow);
  if (!file) {
    if (IsSymlink(path)) {
      return Fail(Error::Wrap("open " + path + ": is a symbolic link", kLinkRefused));
    }
    return Fail(file.error());
  }
  auto info = Stat(file->get(), path);
  if (!info) return Fail(info.error());
  // OpenFile lets folders through, so they are refused here.
  if (!info->regular) return Fail(NotRegular(path));
  return file;
}

Result<std::string> ReadRegularFile(const std::string& path, int64_t limit,
                                    const Error& too_large) {
  auto file = OpenRegular(path);
  if (!file) return Fail(file.error());
  auto info = Stat(file->get(), path);
  if (!info) return Fail(info.error());
  if (info->size > limit) return Fail(too_large);
  std::string content;
  // It may still grow while read.
  auto read = ReadChunks(file->get(), path, [&](std::string_view chunk) -> Status {
    // Checked before the append: with a limit of 10, 8 bytes held and a chunk of 4 make 12 and
    // fail, while exactly 10 passes.
    if (static_cast<int64_t>(content.size() + chunk.size()) > limit) return Fail(too_large);
    content.append(chunk);
    return {};
  });
  if (!read) return Fail(read.error());
  return content;
}

Result<std::string> ReadFile(const std::string& path) {
  auto file = OpenFile(path, Open::kRead);
  if (!file) return Fail(file.error());
  std::string content;
  // The size only saves reallocations, so a failed stat or a size of 0 does not stop the read.
  if (auto info = Stat(file->get(), path); info && info->size > 0) {
    content.reserve(static_cast<size_t>(info->size));
  }
  auto read = ReadChunks(file->get(), path, [&content](std::string_view chunk) -> Status {
    content.append(chunk);
    return {};
  });
  if (!read) return Fail(read.error());
  return content;
}

}  // namespace talmora::platform
