/*
 * Works out which files of a build can be reused from disk, and prepares and checks the unfinished
 * directory that they end up in. Planning sorts the manifest's files into kept and still to write,
 * then looks for copy sources for the latter; CopyVerified turns such a source into a hashed file.
 * CleanUnfinished has to run before PlanLocalFiles, which opens files by path there. Stamps link
 * the steps: a file's state is recorded when it verifies, and CheckUnchanged later compares it
 * with the disk to avoid a second hash.
 */
#include "update/local_files.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/parallel.h"
#include "base/path.h"
#include "base/sha256.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "platform/tree.h"
#include "release/safe_path.h"
#include "transfer/file_match.h"
#include "update/engine.h"
#include "update/install_layout.h"
#include "update/state.h"
#include "update/verify.h"

namespace talmora::update {

namespace {

// The size of the regular file at `path`, links not followed; -1 when there is none.
int64_t RegularSize(const std::string& path) {
  // The -1 matches no signed size and fails the `> 0` tests, so a missing file, a link and a
  // directory all count as nothing there.
  return platform::RegularFileSize(path).value_or(-1);
}

// The file at `path` as it is while it verifies against `file`; nothing when it does not.
std::optional<platform::FileInfo> VerifiedStamp(const Context& context, const std::string& path,
                                                const release::File& file) {
  auto opened = platform::OpenFile(
      path, platform::Open::kRead | platform::Open::kNoFollow | platform::Open::kNoWait);
  if (!opened) return std::nullopt;
  // Taken before the hash: a write made while hashing then leaves the file different from its
  // stamp, and CheckUnchanged hashes it again.
  auto before = platform::Stat(opened->get(), path);
  if (!before || !transfer::OpenFileMatches(opened->get(), path, file.Size, file.SHA256, context))
    return std::nullopt;
  return *before;
}

// Planning hashes under the background context, so a cancellation does not cut it short.
std::optional<platform::FileInfo> VerifiedStamp(const std::string& path,
                                                const release::File& file) {
  return VerifiedStamp(Context::Background(), path, file);
}

}  // namespace

namespace {

// What the unfinished directory already holds: files that verify (or, for an estimate, have
// the signed size) are kept, shorter ones are partial, everything else is still to write.
LocalPlan SortUnfinished(const std::string& unfinished, const release::Manifest& manifest,
                         bool estimate) {
  LocalPlan plan;
  for (const auto& [name, file] : manifest.Files) {
    const std::string at = path::Join(unfinished, name);
    const int64_t size = RegularSize(at);
    if (size == file.Size) {
      if (estimate) {
        plan.kept.insert(name);
        continue;
      }
      // The right size with the wrong content falls through to a full rewrite, with no partial
      // entry, since nothing tells which bytes are good.
      if (auto stamp = VerifiedStamp(at, file)) {
        plan.kept.insert(name);
        plan.stamps[name] = *stamp;
        continue;
      }
    }
    plan.to_write.insert(name);
    plan.bytes_to_write += file.Size;
    // With a signed size of 100, a file of 40 bytes adds 100 and takes off 40, leaving 60 to
    // write. One of 120 bytes, or an empty one, counts the full 100 and is not partial.
    if (size > 0 && size < file.Size) {
      plan.partial[name] = size;
      plan.bytes_to_write -= size;
    }
  }
  return plan;
}

// The builds that the installed states name (current and previous of each), with a usable
// directory name; a state that cannot be read names none.
std::vector<InstalledState> InstalledBuilds(const std::vector<std::string>& state_files) {
  std::vector<InstalledState> builds;
  for (const auto& state_file : state_files) {
    auto text = platform::ReadFile(state_file);
    // An unreadable or undecodable state costs only possible sources, so it is skipped and
    // planning goes on.
    if (!text) continue;
    auto state = DecodeState(*text);
    if (!state) continue;
    if (validDirectory(state->Current.Directory)) builds.push_back(std::move(state->Current));
    if (state->Previous && validDirectory(state->Previous->Directory)) {
      builds.push_back(std::move(*state->Previous));
    }
  }
  return builds;
}

// Sources by content (size and SHA-256): the files of the builds that the installed states name.
using FilesByContent = std::map<std::pair<int64_t, std::string>, std::vector<std::string>>;

// Built from the recorded manifests alone, without looking at the disk: a listed path may be gone
// or changed. Keying by content lets a file serve under another name than the one it has in the
// new build.
FilesByContent InstalledFilesByContent(const std::string& releases,
                                       const std::vector<std::string>& state_files) {
  FilesByContent by_content;
  for (const InstalledState& build : InstalledBuilds(state_files)) {
    for (const auto& [name, file] : build.Manifest.Files) {
      // The name comes from a state file and is joined to a path, so one that is not a safe path
      // is left out.
      if (!release::SafePath(name)) continue;
      by_content[{file.Size, file.SHA256}].push_back(
          path::Join(path::Join(releases, build.Directory), name));
    }
  }
  return by_content;
}

// The unfinished directories of other attempts, real directories only.
std::vector<std::string> OtherUnfinishedDirs(const std::string& releases,
                                             const std::string& unfinished) {
  std::vector<std::string> others;
  std::vector<platform::Directory::Entry> entries;
  // `releases` itself may be a link, but the entries below it must be real directories. If it
  // cannot be opened or listed, there are simply no other attempts to copy from.
  if (auto folder = platform::Directory::Open(releases, platform::Directory::Link::kFollow)) {
    if (auto listed = folder->List()) entries = std::move(*listed);
  }
  for (const auto& entry : entries) {
    const std::string at = path::Join(releases, entry.name);
    if (IsUnfinishedName(entry.name) && at != unfinished &&
        entry.kind == platform::Directory::Kind::kDirectory) {
      others.push_back(at);
    }
  }
  return others;
}

}  // namespace

namespace {

// Shared by the plan and the estimate; `estimate` replaces hashing with size checks. Sources from
// installed builds come before those from unfinished directories.
LocalPlan PlanFiles(const std::string& releases, const std::string& unfinished,
                    const release::Manifest& manifest, const std::vector<std::string>& state_files,
                    bool estimate) {
  LocalPlan plan = SortUnfinished(unfinished, manifest, estimate);
  // With everything kept there is nothing to find sources for, so the state files and `releases`
  // are not read.
  if (plan.to_write.empty()) return plan;

  const FilesByContent by_content = InstalledFilesByContent(releases, state_files);
  // Other unfinished directories: same path and size; the hash after copying decides.
  const std::vector<std::string> others = OtherUnfinishedDirs(releases, unfinished);
  for (const auto& name : plan.to_write) {
    const release::File& file = manifest.Files.at(name);
    // This creates the entry even when no source turns up, so each name in `to_write` has a list,
    // possibly an empty one.
    auto& sources = plan.sources[name];
    if (auto found = by_content.find({file.Size, file.SHA256}); found != by_content.end()) {
      for (const auto& source : found->second) {
        // Without the hash after copying, a source counts only when it is there at its size.
        if (estimate && RegularSize(source) != file.Size) continue;
        // Two state files may name the same build, which would list its files twice.
        if (std::find(sources.begin(), sources.end(), source) == sources.end())
          sources.push_back(source);
      }
    }
    for (const auto& other : others) {
      const std::string source = path::Join(other, name);
      if (RegularSize(source) == file.Size) sources.push_back(source);
    }
  }
  return plan;
}

}  // namespace

LocalPlan PlanLocalFiles(const std::string& releases, const std::string& unfinished,
                         const release::Manifest& manifest,
                         const std::vector<std::string>& state_files) {
  return PlanFiles(releases, unfinished, manifest, state_files, /*estimate=*/false);
}

LocalPlan EstimateLocalFiles(const std::string& releases, const std::string& unfinished,
                             const release::Manifest& manifest,
                             const std::vector<std::string>& state_files) {
  return PlanFiles(releases, unfinished, manifest, state_files, /*estimate=*/true);
}

std::vector<std::string> ChunkSources(const std::string& releases, const std::string& unfinished,
                                      const std::string& name,
                                      const std::vector<std::string>& state_files) {
  std::vector<std::string> sources;
  auto add = [&](const std::string& source) {
    // The size need not be the signed one, because a different version of the file can still share
    // chunks with the new one. Missing and empty files have none to offer.
    if (RegularSize(source) > 0 && std::ranges::find(sources, source) == sources.end()) {
      sources.push_back(source);
    }
  };
  for (const InstalledState& build : InstalledBuilds(state_files)) {
    add(path::Join(path::Join(releases, build.Directory), name));
  }
  for (const auto& other : OtherUnfinishedDirs(releases, unfinished)) {
    add(path::Join(other, name));
  }
  return sources;
}

Status CleanUnfinished(const std::string& unfinished, const release::Manifest& manifest) {
  std::set<std::string> directories;
  for (const auto& [name, file] : manifest.Files) {
    // For "a/b/c.bin" this collects "a/b" and "a", stopping at "." because the names are relative.
    for (std::string parent = path::Dir(name); parent != "." && !parent.empty();
         parent = path::Dir(parent)) {
      directories.insert(parent);
    }
  }
  std::vector<std::string> strays;
  // Kind and name must both fit: a directory where a manifest file belongs is a stray, and so is a
  // file where a directory belongs. Strays are only collected here, so the tree does not change
  // during the walk and a failed walk removes nothing.
  auto walked = platform::WalkTree(unfinished, [&](const platform::TreeEntry& entry) {
    const bool directory = entry.kind == platform::Directory::Kind::kDirectory;
    const bool wanted = directory ? directories.contains(entry.relative)
                                  : entry.kind == platform::Directory::Kind::kFile &&
                                        manifest.Files.contains(entry.relative);
    if (!wanted) strays.push_back(path::Join(unfinished, entry.relative));
    return wanted;
  });
  if (!walked) return Fail(walked.error());
  for (const auto& stray : strays) {
    if (auto removed = platform::RemoveTree(stray); !removed) return removed;
  }
  return {};
}

Status SealModes(const std::string& unfinished, const release::Manifest& manifest) {
  // The mode is set through a handle opened without following links, so it lands on the file that
  // was opened and not on a link's target.
  auto seal = [](const std::string& path, platform::Open how,
                 platform::Permissions mode) -> Status {
    auto handle =
        platform::OpenFile(path, how | platform::Open::kNoFollow | platform::Open::kNoWait);
    if (!handle) return Fail(handle.error());
    return platform::SetMode(handle->get(), mode, path);
  };
  std::set<std::string> directories{unfinished};
  for (const auto& [name, file] : manifest.Files) {
    const std::string path = path::Join(unfinished, name);
    if (auto sealed = seal(path, platform::Open::kRead, name == manifest.Entry ? 0700 : 0600);
        !sealed)
      return sealed;
    // Parents keep `unfinished` as their prefix, so comparing lengths is enough to stop there. It
    // is already in the set, and a directory shared by several files is sealed once.
    for (std::string parent = path::Dir(path); parent.size() > unfinished.size();
         parent = path::Dir(parent)) {
      directories.insert(parent);
    }
  }
  for (const auto& directory : directories) {
    if (auto sealed = seal(directory, platform::Open::kRead | platform::Open::kDirectory, 0700);
        !sealed)
      return sealed;
  }
  return {};
}

Status CheckUnchanged(const Context& context, const std::string& unfinished,
                      const release::Manifest& manifest,
                      const std::map<std::string, platform::FileInfo>& stamps) {
  // The parallel loop works by index, which a map does not offer. The pointers stay valid because
  // the manifest is not changed meanwhile.
  std::vector<const std::pair<const std::string, release::File>*> files;
  for (const auto& entry : manifest.Files) files.push_back(&entry);
  return ForEachOnAllCores(files.size(), [&](size_t index) -> Status {
    const auto& [name, file] = *files[index];
    const std::string path = path::Join(unfinished, name);
    if (auto stamp = stamps.find(name); stamp != stamps.end()) {
      auto opened = platform::OpenFile(
          path, platform::Open::kRead | platform::Open::kNoFollow | platform::Open::kNoWait);
      if (opened) {
        // An equal stamp stands in for the hash. A failed open or stat, or a different stamp, is
        // not yet an error and leads to the full check below.
        if (auto now = platform::Stat(opened->get(), path); now && *now == stamp->second) return {};
      }
    }
    if (VerifiedStamp(context, path, file)) return {};
    // A cancelled hash also comes back as nothing, so the context is asked before anything is
    // deleted; otherwise a cancellation could remove a good file.
    if (auto live = context.Err(); !live) return live;
    // Whatever is there now goes, a directory too (a link is removed, never its target).
    if (auto removed = platform::RemoveTree(path); !removed) return removed;
    return Fail("installed file verification failed: " + name);
  });
}

// False means that this source gave no verified copy, which leaves the caller free to try another.
// An error means that preparing, closing or removing the target failed. `stamp` is written only
// when the result is true.
Result<bool> CopyVerified(const std::string& root, const std::string& source,
                          const std::string& target, const release::File& file,
                          platform::Permissions mode, platform::FileInfo* stamp) {
  auto in = platform::OpenBeneath(root, source, platform::Open::kRead | platform::Open::kNoWait);
  if (!in) return false;
  auto info = platform::Stat(in->get(), source);
  // Checked before the target is touched, so an unsuitable source leaves a partial file there as
  // it was.
  if (!info || !info->regular || info->size != file.Size) return false;
  if (auto made = platform::MakeDirs(path::Dir(target), 0700); !made) return Fail(made.error());
  // The old file is removed rather than overwritten, so the copy starts as a new file and keeps no
  // bytes of it.
  if (auto removed = platform::RemoveFile(target); !removed) return Fail(removed.error());
  auto out = platform::OpenFile(
      target, platform::Open::kReadWrite | platform::Open::kNew | platform::Open::kNoFollow, mode);
  if (!out) return Fail(out.error());
  // On POSIX systems the umask can strip bits from the mode given at creation, so it is set once
  // more on the open file.
  if (auto changed = platform::SetMode(out->get(), mode, target); !changed)
    return Fail(changed.error());
  bool copied =
      static_cast<bool>(platform::CopyBytes(in->get(), out->get(), file.Size, source, target));
  // Taken before the hash, so that any write after it shows at the commit.
  auto copy_stamp = platform::Stat(out->get(), target);
  copied = copied && copy_stamp.has_value();
  if (copied) {
    Sha256 hash;
    // The hash is read back from the target and not taken from the source, so it covers the bytes
    // that were written, even if the source changed during the copy.
    copied = static_cast<bool>(platform::ReadAt(out->get(), 0, file.Size, target,
                                                [&](std::string_view chunk) -> Status {
                                                  hash.Update(chunk);
                                                  return {};
                                                })) &&
             hash.FinishHex() == file.SHA256;
  }
  if (!copied) {
    // Closed before the removal, since some platforms refuse to delete an open file.
    out->Reset();
    if (auto removed = platform::RemoveFile(target); !removed) return Fail(removed.error());
    return false;
  }
  platform::StartWriteback(out->get(), 0, 0);
  // A failed close is an error even though the hash matched, and `stamp` then stays unset.
  if (auto closed = out->Close(target); !closed) return Fail(closed.error());
  *stamp = *copy_stamp;
  return true;
}

}  // namespace talmora::update
