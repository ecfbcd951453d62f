#include "platform/rotating_file.h"

#include <algorithm>

#include "base/path.h"
#include "platform/file_io.h"
#include "platform/files.h"

namespace talmora::platform {
namespace {

std::string OlderName(const std::string& path) { return path + ".1"; }

// Read as well as write: a cut reads the newest lines back.
Result<FileHandle> OpenForAppend(const std::string& path, bool truncate) {
  const Open how = Open::kReadWrite | Open::kAppend | Open::kCreate;
  return OpenFile(path, truncate ? how | Open::kTruncate : how, 0600);
}

std::string LimitText(int64_t limit) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  if (limit % kMiB == 0) return std::to_string(limit / kMiB) + " MiB";
  return std::to_string(limit) + " bytes";
}

// The whole lines of `tail`, the last bytes of a file: what follows its first line feed, unless
// `tail` already begins a line.
std::string_view WholeLines(std::string_view tail, bool at_line_start) {
  if (at_line_start) return tail;
  const size_t end_of_first = tail.find('\n');
  return end_of_first == std::string_view::npos ? std::string_view()
                                                : tail.substr(end_of_first + 1);
}

}  // namespace

Result<RotatingFile> RotatingFile::Open(std::string path, int64_t limit, bool truncate,
                                        LineFormat format) {
  if (truncate) {
    if (auto removed = RemoveFile(OlderName(path)); !removed) return Fail(removed.error());
  }
  auto fd = OpenForAppend(path, truncate);
  if (!fd) return Fail(fd.error());
  auto info = Stat(fd->get(), path);
  if (!info) return Fail(info.error());
  if (!format) format = [](std::string_view text) { return std::string(text) + "\n"; };
  return RotatingFile(std::move(path), limit, std::move(format), std::move(*fd), info->size);
}

Status RotatingFile::Append(std::string_view data) {
  // The file's own size, not only what we wrote: another process may append to it, or cut it.
  if (auto info = Stat(fd_.get(), path_)) size_ = info->size;
  const auto incoming = static_cast<int64_t>(data.size());
  Status kept_within;
  if (size_ > 0 && size_ + incoming > limit_) {
    if (auto turned = Rotate(incoming); !turned) kept_within = Cut(turned.error(), incoming);
  }
  // Even when the bound could not be kept, the line is not lost.
  int64_t written = 0;
  auto status = WriteAll(fd_.get(), data, path_, &written);
  size_ += written;
  return status ? kept_within : status;
}

Status RotatingFile::Rotate(int64_t incoming) {
  // Another process writing the same log may have turned it already: then the name holds its
  // fresh file, which is ours to continue, not to push over the lines it just turned.
  auto ours = Stat(fd_.get(), path_);
  auto named = StatName(path_);
  if (ours && named && named->regular &&
      (ours->device != named->device || ours->inode != named->inode)) {
    auto current = OpenForAppend(path_, false);
    if (!current) return Fail(current.error());
    auto info = Stat(current->get(), path_);
    if (!info) return Fail(info.error());
    fd_ = std::move(*current);
    size_ = info->size;
    if (size_ == 0 || size_ + incoming <= limit_) return {};
  }
  // The descriptor keeps pointing at the renamed file, so nothing written so far is lost even
  // when opening the fresh one fails: then the cut keeps "NAME.1" within the bound.
  if (auto renamed = RenameFile(path_, OlderName(path_)); !renamed) return renamed;
  auto fresh = OpenForAppend(path_, false);
  if (!fresh) return Fail(fresh.error());
  fd_ = std::move(*fresh);
  size_ = 0;
  return {};
}

Status RotatingFile::Cut(const Error& why, int64_t incoming) {
  const std::string name = path::Base(path_);
  const std::string note =
      format_(name + " cannot turn into " + name + ".1 (" + why.message() +
              "): its older lines are dropped to keep it within " + LimitText(limit_));
  auto info = Stat(fd_.get(), path_);
  if (!info) return Fail(info.error());
  const int64_t room =
      std::clamp<int64_t>(limit_ - incoming - static_cast<int64_t>(note.size()), 0, limit_ / 2);
  const int64_t keep_from = info->size - std::min(info->size, room);
  std::string tail;
  if (keep_from < info->size) {
    // From one byte earlier: a line feed there means the kept part begins a line.
    const int64_t read_from = keep_from > 0 ? keep_from - 1 : 0;
    auto read =
        ReadAt(fd_.get(), read_from, info->size - read_from, path_, [&](std::string_view chunk) {
          tail.append(chunk);
          return Status{};
        });
    if (!read) return read;
  }
  std::string_view kept = tail;
  if (keep_from > 0 && !tail.empty()) kept = WholeLines(kept.substr(1), tail.front() == '\n');
  if (auto emptied = Truncate(fd_.get(), 0, path_); !emptied) return emptied;
  size_ = 0;
  int64_t written = 0;
  // The note first, where the dropped lines were.
  auto status = WriteAll(fd_.get(), note + std::string(kept), path_, &written);
  size_ = written;
  return status;
}

}  // namespace talmora::platform
