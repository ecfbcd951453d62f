// The installation tail of Run: reuse of identical builds, download and unpacking into a new
// build directory, and activation.
//
// InstallBuild fails with the download's, the unpacker's or the file system's errors, or the
// context's cancellation. A failure leaves the installed state and the records as they were and
// removes the unfinished build directory; a downloaded archive stays for the next attempt. Runs
// on the task of Run, under its installation lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "net/http_client.h"
#include "update/engine.h"
#include "update/signed_release.h"

namespace talmora::update {

// Reports through `listener`.
Status InstallBuild(const Engine& engine, const Listener& listener, const Context& context,
                    net::HttpClient& client, Action action, const SignedRelease& release,
                    const std::optional<State>& old_state);

// What an unfinished earlier attempt at `release` left: the bytes of the files in its unfinished
// build directory, or of its partial archive, whichever way this engine transfers. Looks at sizes
// only; the install verifies what it keeps.
int64_t KeptBytes(const Engine& engine, const SignedRelease& release);

// How many bytes installing `release` would download, after what is on disk: 0 when a build of
// the same content is there, else what the archive mode or the range plan would fetch, judged
// from sizes and the signed manifests (nothing hashed) and, when ranges are to come, the
// archive's central directory (one range request of its tail). The install still verifies all
// it keeps, and fetches more when it finds damage. Errors: the context's; a map that cannot be
// read counts the whole archive.
Result<int64_t> FetchSize(const Engine& engine, const Context& context, net::HttpClient& client,
                          const SignedRelease& release);

// A verified build on disk with the signed manifest's content, if there is one.
std::optional<InstalledState> reuse(const Engine& engine, const release::Manifest& manifest);

// The build's record (game only): which directory holds the verified build of its key, for
// reuse by any environment. A record may name a directory that is gone: reuse verifies.
Status RecordBuild(const Engine& engine, const InstalledState& record);
// The engine's installed state with `record` as current and the old current as Previous.
Status MakeCurrent(const Engine& engine, const InstalledState& record,
                   const std::optional<State>& old_state);
// Records the build (game only) and makes it current, keeping the old current as Previous.
Status activate(const Engine& engine, const InstalledState& record,
                const std::optional<State>& old_state);

}  // namespace talmora::update
