// One source file as the archive reads it: opened once, its bytes handed to libzip and hashed on
// the way, so that the digest the manifest signs is the digest of exactly what the archive holds.
// A file that is not the one listed when packing began, or that changes while it is read (a
// build or a sync still writing it), is refused rather than packed half old and half new.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/sha256.h"
#include "platform/unique_fd.h"

namespace talmora::publish {

// What tells one version of a file from another without reading it. Every write moves the
// change time, which no user can set back; the modification time and the size are checked too,
// for file systems whose change time is coarse.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;

  static FileStamp Of(const struct stat& info);
  bool operator==(const FileStamp&) const = default;
};

// A file to pack: where to read it and what it was when the build was listed.
struct SourceFile {
  std::string path;
  FileStamp listed;
};

// The length and SHA-256 of what the archive read.
struct PackedFile {
  int64_t size = 0;
  std::string sha256;
};

class PackedSource {
 public:
  // `name` is the file's path in the build, which errors name.
  PackedSource(std::string name, SourceFile file);
  ~PackedSource();
  PackedSource(const PackedSource&) = delete;
  PackedSource& operator=(const PackedSource&) = delete;

  // A libzip source reading this file; it refers to this object, which must outlive the
  // archive's zip_close or zip_discard.
  zip_source_t* Create(zip_t* archive);

  // Once the archive was written: the file as it went in. Fails with the error that stopped the
  // reading ("source file changed while packing: PATH", PATH the quoted name, for a file that
  // was not the listed one or changed meanwhile), or when the archive never read it to its end.
  Result<PackedFile> Packed() const;
  // Whether reading stopped with an error.
  bool failed() const { return failure_.has_value(); }

 private:
  static zip_int64_t Callback(void* self, void* data, zip_uint64_t length,
                              zip_source_cmd_t command);
  zip_int64_t Open();
  zip_int64_t Read(void* data, zip_uint64_t length);
  // Whether the open file still is the listed one, unchanged.
  bool Unchanged();
  zip_int64_t RefuseChanged();
  // Stops the reading: libzip gets `zip_error`, Packed() gives `why`.
  zip_int64_t Refuse(int zip_error, int system_error, Error why);

  std::string name_;
  SourceFile file_;
  platform::UniqueFd fd_;
  Sha256 hash_;
  int64_t read_ = 0;
  std::optional<PackedFile> packed_;  // set at the end of a read that passed every check
  std::optional<Error> failure_;
  zip_error_t error_;
};

}  // namespace talmora::publish
