// A loopback HTTP server for a directory: each file streamed from disk, one range per request
// honoured as base/range_header.h says, nothing outside the directory reachable. For
// development, the demo and benchmarks.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace talmora::publish {

// Serves `root` on 127.0.0.1:`port` (0: any free port) until the process ends. `ready` gets
// the port once the server listens. Returns false when it cannot listen. With `only`, just the
// files below those subdirectories of `root` are served, and never a file named "*.pem" or
// "*.key"; everything else is 404. `sent_bytes`, when set, hears of every block of a file sent
// (the file's path and the block's size), on the server's threads.
bool ServeDirectory(const std::string& root, int port, const std::function<void(int)>& ready,
                    const std::vector<std::string>& only = {},
                    const std::function<void(const std::string&, size_t)>& sent_bytes = {});

}  // namespace talmora::publish
