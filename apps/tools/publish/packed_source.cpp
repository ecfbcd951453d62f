#include "packed_source.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/quote.h"
#include "platform/file_io.h"
#include "platform/files.h"

namespace talmora::publish {
namespace {

int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

FileStamp FileStamp::Of(const struct stat& info) {
  return {info.st_dev, info.st_ino, static_cast<int64_t>(info.st_size), Nanoseconds(info.st_mtim),
          Nanoseconds(info.st_ctim)};
}

PackedSource::PackedSource(std::string name, SourceFile file)
    : name_(std::move(name)), file_(std::move(file)) {
  zip_error_init(&error_);
}

PackedSource::~PackedSource() { zip_error_fini(&error_); }

zip_source_t* PackedSource::Create(zip_t* archive) {
  return zip_source_function(archive, &PackedSource::Callback, this);
}

Result<PackedFile> PackedSource::Packed() const {
  if (failure_) return Fail(*failure_);
  if (!packed_) return Fail("pack " + Quote(name_) + ": the archive did not read all of it");
  return *packed_;
}

zip_int64_t PackedSource::Callback(void* self, void* data, zip_uint64_t length,
                                   zip_source_cmd_t command) {
  auto* source = static_cast<PackedSource*>(self);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      // Neither seeking nor reopening: libzip reads the file once, from start to end.
      return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_STAT: {
      // The listed size, so that the archive's layout (zip64 or not) is decided before reading;
      // a file that no longer has it is refused while read.
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error_);
      if (stat == nullptr) return -1;
      zip_stat_init(stat);
      stat->size = static_cast<zip_uint64_t>(source->file_.listed.size);
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN: return source->Open();
    case ZIP_SOURCE_READ: return source->Read(data, length);
    case ZIP_SOURCE_CLOSE: source->fd_.Reset(); return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&source->error_, data, length);
    case ZIP_SOURCE_FREE: return 0;  // the object belongs to the writer
    default: zip_error_set(&source->error_, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

zip_int64_t PackedSource::Open() {
  // Without waiting and without following a link: what was listed as a regular file may have
  // been replaced by a FIFO or a link since.
  auto file = platform::OpenRegular(file_.path);
  if (!file) return Refuse(ZIP_ER_OPEN, file.error().system_code(), file.error());
  fd_ = std::move(*file);
  read_ = 0;
  packed_.reset();
  hash_.Finish();  // a fresh digest
  if (!Unchanged()) return RefuseChanged();
  platform::AdviseSequential(fd_.get());
  return 0;
}

zip_int64_t PackedSource::Read(void* data, zip_uint64_t length) {
  const auto wanted =
      static_cast<size_t>(std::min<zip_uint64_t>(length, std::numeric_limits<ssize_t>::max()));
  ssize_t n = 0;
  do {
    n = ::read(fd_.get(), data, wanted);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int code = errno;
    return Refuse(ZIP_ER_READ, code, Error::System(code, "read " + file_.path));
  }
  read_ += n;
  if (read_ > file_.listed.size) return RefuseChanged();
  if (n > 0) {
    hash_.Update(data, static_cast<size_t>(n));
    return n;
  }
  // The end: the bytes read must be the whole listed file, and it must still be that file.
  if (read_ != file_.listed.size || !Unchanged()) return RefuseChanged();
  packed_ = PackedFile{read_, hash_.FinishHex()};
  return 0;
}

bool PackedSource::Unchanged() {
  // A descriptor that fstat refuses is not one to trust either.
  struct stat info {};
  return ::fstat(fd_.get(), &info) == 0 && FileStamp::Of(info) == file_.listed;
}

zip_int64_t PackedSource::RefuseChanged() {
  return Refuse(ZIP_ER_INCONS, 0, Error("source file changed while packing: " + Quote(name_)));
}

zip_int64_t PackedSource::Refuse(int zip_error, int system_error, Error why) {
  zip_error_set(&error_, zip_error, system_error);
  failure_ = std::move(why);
  return -1;
}

}  // namespace talmora::publish
