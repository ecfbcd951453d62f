// Plain file-system operations, with errors that name the operation and the path
// ("open /x/launcher.json: no such file or directory").
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace talmora::platform {

// Opens with open(2) flags; close-on-exec is always added.
Result<UniqueFd> OpenFile(const std::string& path, int flags, mode_t mode = 0);

// The whole content of a file.
Result<std::string> ReadFile(const std::string& path);

// Reads `fd` to its end in blocks of up to 1 MiB, handing each to `sink`; an error from `sink`
// stops the reading and is returned. `path` names the file in errors.
Status ReadChunks(int fd, const std::string& path,
                  const std::function<Status(std::string_view)>& sink);

// Writes all of `data` to `fd`.
Status WriteAll(int fd, std::string_view data, const std::string& path);

// Creates `path` and every missing parent with `mode`; an existing directory is success.
Status MakeDirs(const std::string& path, mode_t mode);

// `path` made absolute against the current working directory, and cleaned.
Result<std::string> AbsolutePath(const std::string& path);

// The path of the running executable.
Result<std::string> ExecutablePath();

}  // namespace talmora::platform
