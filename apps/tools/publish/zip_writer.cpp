#include "zip_writer.h"

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <deque>
#include <vector>

#include "platform/file_io.h"
#include "platform/files.h"

namespace talmora::publish {

namespace {

// Whether deflating the file saves enough to be worth it: at least 1/64 of its size. What does
// not compress (packed textures, audio, video) is stored, so that an interrupted transfer of a
// large asset can resume at its byte offset and nobody spends time inflating it. Only the choice
// comes from this reading: what the archive holds, and its digest, come from the packing.
Result<bool> Compresses(const std::string& source_path) {
  auto in = platform::OpenRegular(source_path);
  if (!in) return Fail(in.error());
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return Fail("deflate: out of memory");
  }
  std::vector<unsigned char> output(1 << 20);
  uint64_t size = 0, deflated = 0;
  auto deflate_all = [&](std::string_view input, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    do {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      deflate(&z, flush);
      deflated += output.size() - z.avail_out;
    } while (z.avail_out == 0);
  };
  auto read = platform::ReadChunks(in->get(), source_path, [&](std::string_view chunk) -> Status {
    size += chunk.size();
    deflate_all(chunk, Z_NO_FLUSH);
    return {};
  });
  if (read) deflate_all({}, Z_FINISH);
  deflateEnd(&z);
  if (!read) return Fail(read.error());
  return deflated + size / 64 <= size;
}

}  // namespace

Result<std::map<std::string, PackedFile>> WriteZip(const std::string& out,
                                                   const std::map<std::string, SourceFile>& files,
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
  // libzip reads the sources in zip_close; each refers to its reader here until then.
  std::deque<PackedSource> readers;
  for (const auto& [name, file] : files) {
    zip_source_t* source = readers.emplace_back(name, file).Create(archive);
    if (source == nullptr) return failed("read " + file.path);
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return failed("add " + name);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    const zip_uint32_t mode = S_IFREG | (name == entry ? 0700 : 0600);
    auto compresses = Compresses(file.path);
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
  if (zip_close(archive) != 0) {
    for (const PackedSource& reader : readers) {
      if (reader.failed()) {
        zip_discard(archive);
        return Fail(reader.Packed().error());
      }
    }
    return failed("write " + out);
  }
  std::map<std::string, PackedFile> packed;
  auto reader = readers.begin();
  for (const auto& [name, file] : files) {
    auto read = (reader++)->Packed();
    if (!read) return Fail(read.error());
    packed.emplace(name, std::move(*read));
  }
  return packed;
}

}  // namespace talmora::publish
