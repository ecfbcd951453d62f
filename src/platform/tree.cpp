/*
 * Walks and removes trees through open Directory handles, reaching each child by its name in the
 * parent instead of by a full path. WalkTree and RemoveTree open the starting folder and leave the
 * recursion to Walk and RemoveContents. A failure at any depth is passed straight up, so a removal
 * that fails midway leaves the rest in place.
 */
#include "platform/tree.h"

#include <cerrno>

#include "base/path.h"
#include "platform/file_io.h"
#include "platform/files.h"

namespace talmora::platform {
namespace {

// `prefix` is the path of `folder` below the root, empty for the root itself: "b" found in "a" is
// visited as "a/b". Every level keeps its folder open while those below it are walked.
Status Walk(const Directory& folder, const std::string& prefix,
            const std::function<bool(const TreeEntry&)>& visit) {
  auto entries = folder.List();
  if (!entries) return Fail(entries.error());
  for (const auto& entry : *entries) {
    TreeEntry seen{prefix.empty() ? entry.name : prefix + "/" + entry.name, entry.kind};
    // For anything but a folder the answer of `visit` makes no difference.
    if (!visit(seen) || entry.kind != Directory::Kind::kDirectory) continue;
    auto child = folder.Child(entry.name);
    if (!child) return Fail(child.error());
    if (auto walked = Walk(*child, seen.relative, visit); !walked) return walked;
  }
  return {};
}

// Empties `folder`: files and links removed, folders emptied and then removed.
Status RemoveContents(const Directory& folder) {
  auto entries = folder.List();
  if (!entries) return Fail(entries.error());
  for (const auto& entry : *entries) {
    if (entry.kind != Directory::Kind::kDirectory) {
      if (auto removed = folder.Remove(entry.name); !removed) return removed;
      continue;
    }
    {
      // Closed before its removal: Windows removes no folder that is still open.
      auto child = folder.Child(entry.name);
      if (!child) return Fail(child.error());
      if (auto emptied = RemoveContents(*child); !emptied) return emptied;
    }
    if (auto removed = folder.RemoveDir(entry.name); !removed) return removed;
  }
  return {};
}

}  // namespace

Status WalkTree(const std::string& root, const std::function<bool(const TreeEntry&)>& visit) {
  auto folder = Directory::Open(root);
  if (!folder) return Fail(folder.error());
  return Walk(*folder, "", visit);
}

Status RemoveTree(const std::string& path) {
  const std::string cleaned = path::Clean(path);
  // Links in the leading folders are followed; only the last name is taken as it stands.
  auto parent = Directory::Open(path::Dir(cleaned), Directory::Link::kFollow);
  if (!parent) {
    if (parent.error().system_code() == ENOENT) return {};
    return Fail(parent.error());
  }
  const std::string name = path::Base(cleaned);
  auto entry = parent->Stat(name);
  if (!entry) {
    if (entry.error().system_code() == ENOENT) return {};
    return Fail(entry.error());
  }
  // A file or a link is removed by itself, without being opened.
  if (entry->kind != Directory::Kind::kDirectory) return parent->Remove(name);
  {
    auto folder = parent->Child(name);
    if (!folder) return Fail(folder.error());
    if (auto emptied = RemoveContents(*folder); !emptied) return emptied;
  }
  return parent->RemoveDir(name);
}

std::optional<int64_t> RegularFileSize(const std::string& path) {
  auto file = OpenFile(path, Open::kRead | Open::kNoFollow | Open::kNoWait);
  if (!file) return std::nullopt;
  // Asked of the open file, so the kind and the size belong to the same file.
  auto info = Stat(file->get(), path);
  if (!info || !info->regular) return std::nullopt;
  return info->size;
}

}  // namespace talmora::platform
