// A loopback HTTP server for a directory: each file streamed from disk, "Range: bytes=N-"
// honoured, nothing outside the directory reachable. For development, the demo and benchmarks.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace talmora::tools {

// Serves `root` on 127.0.0.1:`port` (0: any free port) until the process ends. `ready` gets
// the port once the server listens. Returns false when it cannot listen. With `only`, just the
// files below those subdirectories of `root` are served, and never a file named "*.pem" or
// "*.key"; everything else is 404.
bool ServeDirectory(const std::string& root, int port, const std::function<void(int)>& ready,
                    const std::vector<std::string>& only = {});

}  // namespace talmora::tools
