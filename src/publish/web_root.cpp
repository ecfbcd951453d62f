/*
 * Resolves slash-separated relative paths against one open directory handle and reads, lists,
 * replaces or removes what they name. ReadChunks, Put and Remove first ask Parent for the
 * directory holding the last component, then act on that single name inside it. Read is built on
 * ReadChunks, and Files recurses through ListInto. Errors are reworded with the path as deploy
 * shows it but keep their system code, because callers compare that code with ENOENT to tell
 * absence from failure.
 */
#include "publish/web_root.h"

#include <cerrno>

#include "base/hex.h"
#include "base/random.h"
#include "platform/file_io.h"
#include "platform/files.h"

namespace talmora::publish {
namespace {

using platform::Directory;

Error LinkRefused(const std::string& path) {
  return Error(path + " is a symbolic link; deploy never writes or removes through links");
}

// The platform names the path as it opened it; deploy names it as below the web root, in its own
// words, keeping the system's reason.
Error Reworded(const Error& error, const std::string& operation) {
  // Building the error from the code, not just its text, lets the ENOENT tests further up still
  // work. An error without a code is wrapped, so its own message survives behind the operation.
  const int code = error.system_code();
  return code != 0 ? Error::System(code, operation) : Wrap(operation + ": ", error);
}

// Splits at every slash and keeps empty parts: "a/b" gives "a" and "b", "a/" gives "a" and "".
// Even an empty string gives one part, so Parent may call back() unchecked.
std::vector<std::string> Components(const std::string& relative) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    const size_t slash = relative.find('/', start);
    const size_t end = slash == std::string::npos ? relative.size() : slash;
    parts.push_back(relative.substr(start, end - start));
    // After the last part `end` is the size, so this steps one past it and ends the loop.
    start = end + 1;
  }
  return parts;
}

// `name` in `parent` as a directory, made when `create` says so; never through a link.
Result<Directory> OpenDirectory(const Directory& parent, const std::string& name, bool create,
                                const std::string& shown) {
  if (create) {
    auto made = parent.MakeDir(name, 0755);
    if (!made) return Fail(Reworded(made.error(), "make " + shown));
    // A new directory is an entry in its parent, so the parent is flushed as well; when MakeDir
    // reports false there is no new entry to flush.
    if (*made) {
      if (auto synced = parent.Sync(); !synced) {
        return Fail(Reworded(synced.error(), "sync the directory holding " + shown));
      }
    }
  }
  // Opened in a separate step even after MakeDir, so a link already sitting under the name is
  // refused here.
  auto child = parent.Child(name);
  if (!child) {
    if (Is(child.error(), platform::kLinkRefused)) return Fail(LinkRefused(shown));
    return Fail(Reworded(child.error(), "open " + shown));
  }
  return child;
}

// Never waits: a FIFO under the name fails at once as not a regular file.
Result<platform::FileHandle> OpenFileAt(const Directory& parent, const std::string& name,
                                        const std::string& shown) {
  auto file = parent.OpenRegular(name);
  if (!file) {
    if (Is(file.error(), platform::kLinkRefused)) return Fail(LinkRefused(shown));
    if (Is(file.error(), platform::kNotRegular)) return Fail(shown + " is not a regular file");
    return Fail(Reworded(file.error(), "open " + shown));
  }
  return file;
}

// Appends to `files`: `relative` prefixes the results, `shown` only the error messages. One link
// or special file fails the whole listing. Each level keeps its directory open while the levels
// below it are read.
Status ListInto(const Directory& directory, const std::string& relative, const std::string& shown,
                std::vector<std::string>& files) {
  auto names = directory.Names();
  if (!names) return Fail(Reworded(names.error(), "read " + shown));
  std::vector<std::string> subdirectories;
  for (const auto& name : *names) {
    auto entry = directory.Stat(name);
    if (!entry) return Fail(Reworded(entry.error(), "stat " + shown + "/" + name));
    switch (entry->kind) {
      case Directory::Kind::kLink: return Fail(LinkRefused(shown + "/" + name));
      case Directory::Kind::kDirectory: subdirectories.push_back(name); break;
      case Directory::Kind::kFile: files.push_back(relative + "/" + name); break;
      case Directory::Kind::kOther:
        return Fail(shown + "/" + name + " is neither a file nor a directory");
    }
  }
  // Descending after the loop puts a directory's own files before those of its subdirectories.
  // OpenDirectory checks for a link again, in case the name was swapped since the Stat.
  for (const auto& name : subdirectories) {
    auto child = OpenDirectory(directory, name, false, shown + "/" + name);
    if (!child) return Fail(child.error());
    if (auto inner = ListInto(*child, relative + "/" + name, shown + "/" + name, files); !inner) {
      return inner;
    }
  }
  return {};
}

}  // namespace

Result<WebRoot> WebRoot::Open(const std::string& path) {
  if (auto made = platform::MakeDirs(path, 0755); !made) return Fail(made.error());
  // The web root is the operator's choice and may be reached through a link; nothing below it is.
  auto root = Directory::Open(path, Directory::Link::kFollow);
  if (!root) return Fail(root.error());
  return WebRoot(path, std::move(*root));
}

// For "targets/game/x.zip" this opens "targets", then "game" inside it, and sets `name` to
// "x.zip"; a single component returns root_ and leaves `below` empty. The returned pointer refers
// to root_ or into `below`, so the caller must keep `below` alive and unchanged while using it.
Result<const Directory*> WebRoot::Parent(const std::string& relative, bool create,
                                         std::string& name, std::optional<Directory>& below) const {
  auto parts = Components(relative);
  name = parts.back();
  parts.pop_back();
  const Directory* current = &root_;
  std::string shown = path_;
  for (const auto& part : parts) {
    shown += "/" + part;
    auto next = OpenDirectory(*current, part, create, shown);
    if (!next) return Fail(next.error());
    // `next` is already open, so the directory it was opened from can be replaced; only the
    // deepest one stays open.
    below = std::move(*next);
    current = &*below;
  }
  return current;
}

Result<std::vector<std::string>> WebRoot::Files(const std::string& top) const {
  std::vector<std::string> files;
  auto directory = OpenDirectory(root_, top, false, path_ + "/" + top);
  if (!directory) {
    // Only a missing `top` counts as empty. An entry that vanishes during the listing is an error
    // from ListInto.
    if (directory.error().system_code() == ENOENT) return files;
    return Fail(directory.error());
  }
  if (auto listed = ListInto(*directory, top, path_ + "/" + top, files); !listed) {
    return Fail(listed.error());
  }
  return files;
}

Result<std::vector<std::string>> WebRoot::TopTemporaries() const {
  auto entries = root_.List();
  if (!entries) return Fail(Reworded(entries.error(), "read " + path_));
  std::vector<std::string> found;
  for (const auto& entry : *entries) {
    // A link or directory with the prefix is skipped here, not refused. Temporaries in
    // subdirectories are not found by this, but Files lists them like other files.
    if (entry.name.starts_with(kTemporaryPrefix) && entry.kind == Directory::Kind::kFile) {
      found.push_back(entry.name);
    }
  }
  return found;
}

Result<bool> WebRoot::ReadChunks(const std::string& relative,
                                 const std::function<Status(std::string_view)>& sink) const {
  std::string name;
  std::optional<Directory> below;
  auto parent = Parent(relative, false, name, below);
  if (!parent) {
    // A missing directory on the way means the file is absent too; a refused link remains an
    // error.
    if (parent.error().system_code() == ENOENT) return false;
    return Fail(parent.error());
  }
  auto file = OpenFileAt(**parent, name, path_ + "/" + relative);
  if (!file) {
    if (file.error().system_code() == ENOENT) return false;
    return Fail(file.error());
  }
  if (auto read = platform::ReadChunks(file->get(), path_ + "/" + relative, sink); !read) {
    return Fail(read.error());
  }
  return true;
}

Result<std::string> WebRoot::Read(const std::string& relative, int64_t limit) const {
  std::string content;
  auto found = ReadChunks(relative, [&](std::string_view chunk) -> Status {
    // Comparing with the room left avoids a sum that could overflow when `limit` is INT64_MAX.
    // With a limit of 10 and 8 bytes held, a chunk of 2 fits and one of 3 fails before it is
    // appended.
    if (static_cast<int64_t>(chunk.size()) > limit - static_cast<int64_t>(content.size())) {
      return Fail(path_ + "/" + relative + " exceeds limit");
    }
    content.append(chunk);
    return Status{};
  });
  if (!found) return Fail(found.error());
  if (!*found) return Fail(Error::System(ENOENT, "open " + path_ + "/" + relative));
  return content;
}

Status WebRoot::Put(const std::string& relative,
                    const std::function<Status(const Writer& write)>& fill) const {
  const std::string shown = path_ + "/" + relative;
  std::string name;
  std::optional<Directory> below;
  auto found = Parent(relative, true, name, below);
  if (!found) return Fail(found.error());
  const Directory& parent = **found;
  // A failed Stat is passed over, since a name that does not exist yet is the normal case for a
  // new file.
  if (auto existing = parent.Stat(name); existing && existing->kind != Directory::Kind::kFile) {
    return Fail(existing->kind == Directory::Kind::kLink ? LinkRefused(shown)
                                                         : Error(shown + " is not a regular file"));
  }
  auto suffix = RandomBytes(8);
  if (!suffix) return Fail(suffix.error());
  // Eight random bytes give 16 hex digits after the prefix, which keeps the name clear of
  // leftovers and of other writers.
  const std::string temporary = std::string(kTemporaryPrefix) + HexEncode(*suffix);
  // Metadata and targets are public: the web server's user must be able to read them.
  auto out = parent.CreateNew(temporary, 0644);
  if (!out) return Fail(Reworded(out.error(), "create a file beside " + shown));
  Status written =
      fill([&](std::string_view chunk) { return platform::WriteAll(out->get(), chunk, shown); });
  // The mode given at creation is subject to the umask on POSIX, so it is set again explicitly.
  if (written) written = platform::SetMode(out->get(), 0644, shown);
  // Content must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file. Close is checked too, as a write error may surface only there.
  if (written) written = platform::Sync(out->get(), shown);
  if (written) written = out->Close(shown);
  if (written) {
    if (auto renamed = parent.Rename(temporary, name); !renamed) {
      written = Fail(Reworded(renamed.error(), "rename into " + shown));
    }
  }
  if (!written) {
    (void)parent.Remove(temporary);
    return written;
  }
  // The rename lives in the directory: durable only once the directory is flushed.
  if (auto synced = parent.Sync(); !synced) {
    // The new content already stands under its name at this point; the error means only that its
    // durability is unconfirmed.
    return Fail(Reworded(synced.error(), "sync the directory of " + shown));
  }
  return {};
}

// Unlike ReadChunks, absence is an error here, whether a directory on the way or the file itself
// is missing.
Status WebRoot::Remove(const std::string& relative) const {
  std::string name;
  std::optional<Directory> below;
  auto parent = Parent(relative, false, name, below);
  if (!parent) return Fail(parent.error());
  if (auto removed = (*parent)->Remove(name); !removed) {
    return Fail(Reworded(removed.error(), "remove " + path_ + "/" + relative));
  }
  return {};
}

}  // namespace talmora::publish
