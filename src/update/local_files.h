// What of a build is on this machine already. The unfinished directory of an earlier attempt
// at the same build ("releases/unfinished-<build key>") keeps the files it verified; files of
// the same size and SHA-256 in another build of this installation (current or previous of any
// environment, or another unfinished directory) are copied rather than fetched. Nothing found
// here is trusted: a kept file is hashed again, a copy is hashed after copying.
//
// Errors are the file system's. Runs under the installation lock; one task.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/file_io.h"
#include "release/manifest.h"

namespace talmora::update {

struct LocalPlan {
  std::set<std::string> kept;  // whole and verified in the unfinished directory
  std::map<std::string, platform::FileInfo> stamps;         // the kept files as they verified
  std::map<std::string, int64_t> partial;                   // shorter than signed: bytes present
  std::set<std::string> to_write;                           // everything not kept
  std::map<std::string, std::vector<std::string>> sources;  // copy candidates per path
  int64_t bytes_to_write = 0;  // sizes of to_write, less the partial bytes
};

// Reads only; the unfinished directory must have been cleaned (CleanUnfinished), so that no
// link inside it leads a check elsewhere. `releases` is InstallDir/releases; `state_files` the
// installed-state files whose builds may serve as sources.
LocalPlan PlanLocalFiles(const std::string& releases, const std::string& unfinished,
                         const release::Manifest& manifest,
                         const std::vector<std::string>& state_files);

// PlanLocalFiles from sizes alone, hashing nothing and changing nothing, for telling what an
// update will download before it starts: a file of the signed size in the unfinished directory
// counts as kept, and a source as usable when it is there at its size. The unfinished directory
// need not have been cleaned (nothing is opened through it). No stamps.
LocalPlan EstimateLocalFiles(const std::string& releases, const std::string& unfinished,
                             const release::Manifest& manifest,
                             const std::vector<std::string>& state_files);

// The local files of the path `name` whose chunks may serve a rebuild of it: the file of that
// path in the current and previous build of every installed state, then in the other unfinished
// directories; regular files only, each once. Nothing of them is trusted: a rebuild hashes every
// chunk it takes.
std::vector<std::string> ChunkSources(const std::string& releases, const std::string& unfinished,
                                      const std::string& name,
                                      const std::vector<std::string>& state_files);

// Removes from the unfinished directory everything that is not a manifest file: other files,
// links, special files, directories no manifest file lies in.
Status CleanUnfinished(const std::string& unfinished, const release::Manifest& manifest);

// Gives the unfinished directory the modes of a fresh build before it becomes one: 0700 for it
// and every directory a manifest file lies in, 0700 for the entry, 0600 for the other files.
// Kept and resumed files carry whatever modes the directory was left with.
Status SealModes(const std::string& unfinished, const release::Manifest& manifest);

// Whether every file of the build is still as it was when it verified (`stamps`, by name):
// another program may have written to a file while the rest downloaded. A file whose stamp
// differs, or that has none, is hashed again; one that no longer verifies is removed, whatever
// it is, so that the next attempt fetches or copies it afresh, and named in "installed file
// verification failed: PATH". On all cores; a cancellation ends it at once with the context's
// error and removes nothing.
Status CheckUnchanged(const Context& context, const std::string& unfinished,
                      const release::Manifest& manifest,
                      const std::map<std::string, platform::FileInfo>& stamps);

// Copies `source` to `target` (replacing what is there) when it is a regular file of the signed
// size reached through no link below `root`, then hashes the copy: true when it verifies (`stamp`
// then holds the copy as it verified); a copy that does not is removed.
Result<bool> CopyVerified(const std::string& root, const std::string& source,
                          const std::string& target, const release::File& file,
                          platform::Permissions mode, platform::FileInfo* stamp);

}  // namespace talmora::update
