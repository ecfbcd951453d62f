#include "zip_writer.h"

#include <sys/stat.h>
#include <zip.h>

namespace talmora::publish {

Status WriteZip(const std::string& out, const std::map<std::string, std::string>& files,
                const std::string& entry) {
  int error = 0;
  zip_t* archive = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return Fail("cannot create " + out);
  auto failed = [&](const std::string& what) {
    std::string message = what + ": " + zip_strerror(archive);
    zip_discard(archive);
    return Fail(message);
  };
  constexpr time_t kFixedTime = 1767225600;  // 2026-01-01: builds differ by content only
  for (const auto& [name, source_path] : files) {
    zip_source_t* source = zip_source_file(archive, source_path.c_str(), 0, -1);
    if (source == nullptr) return failed("read " + source_path);
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return failed("add " + name);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    const zip_uint32_t mode = S_IFREG | (name == entry ? 0700 : 0600);
    if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 9) != 0 ||
        zip_file_set_mtime(archive, at, kFixedTime, 0) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, mode << 16) != 0) {
      return failed("add " + name);
    }
  }
  // libzip writes to a temporary file and renames it: a failure leaves no half archive.
  if (zip_close(archive) != 0) return failed("write " + out);
  return {};
}

}  // namespace talmora::publish
