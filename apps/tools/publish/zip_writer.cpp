#include "zip_writer.h"

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace talmora::publish {

namespace {

// Whether deflating the file saves enough to be worth it: at least 1/64 of its size. What does
// not compress (packed textures, audio, video) is stored, so that an interrupted transfer of a
// large asset can resume at its byte offset and nobody spends time inflating it.
Result<bool> Compresses(const std::string& source_path) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(source_path.c_str(), "rb"), &std::fclose);
  if (!in) return Fail("read " + source_path);
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return Fail("deflate: out of memory");
  }
  std::vector<unsigned char> input(1 << 20), output(1 << 20);
  uint64_t size = 0, deflated = 0;
  int flush = Z_NO_FLUSH;
  do {
    const size_t n = std::fread(input.data(), 1, input.size(), in.get());
    if (std::ferror(in.get())) {
      deflateEnd(&z);
      return Fail("read " + source_path);
    }
    size += n;
    flush = std::feof(in.get()) ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      deflate(&z, flush);
      deflated += output.size() - z.avail_out;
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return deflated + size / 64 <= size;
}

}  // namespace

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
    auto compresses = Compresses(source_path);
    if (!compresses) {
      zip_discard(archive);
      return Fail(compresses.error());
    }
    if (zip_set_file_compression(archive, at, *compresses ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 *compresses ? 9 : 0) != 0 ||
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
