// Copying the current release of a published tree into a directory that a web server or a CDN
// serves while launchers read it. A launcher reads timestamp.json, then the snapshot it names,
// then the targets metadata, then the archives; whatever it has read must never name a file that
// is not there yet. So the files go in that order backwards: targets, versioned metadata, the
// snapshot, the unversioned copies, and timestamp.json last, each under a temporary name beside
// its place, made durable and renamed over it, so that no reader ever sees part of a file.
//
// Files of earlier releases stay for a grace period after they stop being part of the current
// one (a launcher that read the previous timestamp, or a cache still serving it, needs them),
// then go. WEBROOT/.talmora-deploy.json records since when each one has been left over, and
// WEBROOT/.talmora-deploy.lock keeps two deploys apart.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "base/error.h"

namespace talmora::publish {

struct DeployReport {
  int copied = 0;     // new or changed files put in place
  int unchanged = 0;  // already there with the same content
  int pruned = 0;     // left over for longer than the grace period, removed
  int waiting = 0;    // left over, kept until their grace period ends
};

// Deploys the release published in `dir` into `webroot` (created if absent). `now` is the
// clock the grace period is measured by.
Result<DeployReport> Deploy(const std::string& dir, const std::string& webroot,
                            int64_t keep_seconds, std::time_t now);

}  // namespace talmora::publish
