/*
 * Turns a run of archive bytes, arriving in chunks of whatever size, into files checked against
 * the manifest. Feed hands each chunk to Step, a state machine that, for the job at next_, skips
 * to its start, gathers its local header and passes its data on to Data. Begin opens the output
 * file, and Complete checks size and hash before the name is recorded. position_ is the archive
 * offset of the next unread byte and only grows, so jobs must come in archive order. Finish tells
 * at the end whether every job was done.
 */
#include "archive/entry_stream.h"

#include <zlib.h>

#include <algorithm>

#include "archive/zip_directory.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/sha256.h"
#include "platform/files.h"

namespace talmora::archive {
namespace {

constexpr size_t kInflateBlock = 256 * 1024;

// The sizes a local header's zip64 extra field gives for saturated fields.
bool LocalZip64(std::string_view extra, uint64_t& size, uint64_t& compressed) {
  // An extra field is a 2-byte id, a 2-byte length and that many bytes; one to three bytes left at
  // the end are too few for another and are ignored.
  for (size_t at = 0; at + 4 <= extra.size();) {
    const auto id = Little(extra, at, 2);
    const auto length = static_cast<size_t>(Little(extra, at + 2, 2));
    if (at + 4 + length > extra.size()) return false;
    if (id == kZip64ExtraId) {
      size_t next = at + 4;
      for (uint64_t* value : {&size, &compressed}) {
        // Only saturated values are present, so the position moves on for those alone: with just
        // the compressed size saturated, it is read from the field's first 8 bytes.
        if (*value != kSaturated32) continue;
        if (next + 8 > at + 4 + length) return false;
        *value = Little(extra, next, 8);
        next += 8;
      }
      return true;
    }
    at += 4 + length;
  }
  // Without a zip64 field the values stand as they are, unless one of them needed it.
  return size != kSaturated32 && compressed != kSaturated32;
}

}  // namespace

// Meant to be called again with a longer `header`: a data_offset of -1 is no error but asks for
// `needed` bytes in total. That is 30 at first, then the full length: a 5-byte name and a 20-byte
// extra field make 55, so an entry at offset 1000 has its data at 1055.
Result<LocalHeader> ReadLocalHeader(std::string_view header, const MappedEntry& entry,
                                    size_t* needed) {
  *needed = kLocalHeaderFixedSize;
  if (header.size() < kLocalHeaderFixedSize) return LocalHeader{-1};
  const Error differs("ZIP local header differs from the central directory: " + Quote(entry.name));
  const auto flags = static_cast<uint16_t>(Little(header, 6, 2));
  const auto name_length = static_cast<size_t>(Little(header, 26, 2));
  const auto extra_length = static_cast<size_t>(Little(header, 28, 2));
  // Bit 0 of the flags marks encryption. The name's length is compared here, so a wrong one is
  // refused before more bytes are asked for.
  if (Little(header, 0, 4) != kLocalSignature || (flags & 1) != 0 ||
      Little(header, 8, 2) != entry.method || name_length != entry.name.size()) {
    return Fail(differs);
  }
  *needed = kLocalHeaderFixedSize + name_length + extra_length;
  if (header.size() < *needed) return LocalHeader{-1};
  if (header.substr(kLocalHeaderFixedSize, name_length) != entry.name) return Fail(differs);
  // With a data descriptor the sizes come after the data, so the header's own size fields are
  // compared only without one.
  if ((flags & kDataDescriptor) == 0) {
    uint64_t compressed = Little(header, 18, 4);
    uint64_t size = Little(header, 22, 4);
    if (!LocalZip64(header.substr(kLocalHeaderFixedSize + name_length, extra_length), size,
                    compressed) ||
        compressed != static_cast<uint64_t>(entry.compressed_size) ||
        size != static_cast<uint64_t>(entry.file->Size)) {
      return Fail(differs);
    }
  }
  const int64_t data_offset = entry.local_offset + static_cast<int64_t>(*needed);
  // The local extra field may be longer than the central one, and its length is first known here,
  // so the data is held against the slot again.
  if (data_offset > entry.slot_end || entry.compressed_size > entry.slot_end - data_offset) {
    return Fail(differs);
  }
  return LocalHeader{data_offset};
}

// The file being written for the current job. Begin makes it and Complete drops it; one still
// there in the destructor is a file that was cut short. It lives on the heap, so zlib's state
// keeps its address.
struct EntryStream::Output {
  // Points into jobs_, which neither grows nor shrinks after construction.
  const EntryJob* job = nullptr;
  std::string path;
  platform::FileHandle fd;
  Sha256 hash;
  // Uncompressed bytes in the file, counting those a resumed job started with.
  int64_t produced = 0;
  // Set only once inflateInit2 has succeeded, so that inflateEnd runs for a started stream alone.
  bool inflating = false;
  bool ended = false;
  z_stream z{};
  std::vector<char> buffer;

  ~Output() {
    if (inflating) inflateEnd(&z);
  }
};

EntryStream::EntryStream(std::string directory, const release::Manifest& manifest,
                         std::vector<EntryJob> jobs, int64_t start)
    : directory_(std::move(directory)),
      manifest_(manifest),
      jobs_(std::move(jobs)),
      position_(start) {}

EntryStream::~EntryStream() {
  // A file left half-written by a failure stays for the next attempt only when it can resume
  // (stored); its bytes are made durable so that the resume can trust their count.
  if (output_ && output_->fd.valid()) {
    if (output_->job->entry->method == kStored) {
      (void)platform::Sync(output_->fd.get(), output_->path);
    } else {
      (void)platform::RemoveFile(output_->path);
    }
  }
}

// Steps may take nothing and only change phase, so the loop watches the bytes left. For a stream
// from 90, a job at 100 and a 12-byte name with no extra field, a 50-byte chunk gives 10 bytes to
// the skip, 30 to the fixed header and 10 to the name; the next chunk brings the last 2.
Status EntryStream::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    if (auto stepped = Step(bytes); !stepped) {
      return stepped;
    }
  }
  // An empty file has no data after its local header, and its range may end right there: a
  // header that these bytes completed is read now, or the entry would never be written.
  if (next_ < jobs_.size() && phase_ == Phase::kHeader &&
      jobs_[next_].entry->compressed_size == 0) {
    // If the header is still incomplete, this call takes zero bytes and changes nothing.
    return Step(bytes);
  }
  return {};
}

Status EntryStream::Step(std::string_view& bytes) {
  if (next_ >= jobs_.size()) {  // the rest of the range carries nothing we need
    position_ += static_cast<int64_t>(bytes.size());
    bytes = {};
    return {};
  }
  const EntryJob& job = jobs_[next_];
  switch (phase_) {
    case Phase::kSkip: {
      // The bytes this job needs have already gone by, and the stream cannot go back.
      if (position_ > job.start()) return Fail("range stream out of order");
      const auto skip =
          static_cast<size_t>(std::min<int64_t>(job.start() - position_, bytes.size()));
      bytes.remove_prefix(skip);
      position_ += static_cast<int64_t>(skip);
      if (position_ == job.start()) {
        header_.clear();
        // The data's place is known, so the stream enters the data directly. With data at 5000,
        // 1000 bytes long and 400 of them in the file, start() is 5400 and 600 are left.
        if (job.data_offset >= 0) {
          data_left_ = job.entry->compressed_size - job.resume;
          phase_ = Phase::kData;
          return Begin();
        }
        phase_ = Phase::kHeader;
      }
      return {};
    }
    case Phase::kHeader: {
      size_t needed = 0;
      auto header = ReadLocalHeader(header_, *job.entry, &needed);
      if (!header) return Fail(header.error());
      if (header->data_offset < 0) {
        // Never takes more than the header needs, so the first data byte stays in `bytes` for the
        // data phase.
        const size_t take = std::min(needed - header_.size(), bytes.size());
        header_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        position_ += static_cast<int64_t>(take);
        return {};
      }
      if (position_ != header->data_offset) return Fail("range stream out of order");
      if (job.resume > 0) {  // a stored file that continues: what it has passes by
        // Setting data_offset moves start() from the local header to the first byte the file
        // lacks; the second pass through kSkip then ends in the data phase.
        jobs_[next_].data_offset = header->data_offset;
        phase_ = Phase::kSkip;
        return {};
      }
      data_left_ = job.entry->compressed_size;
      phase_ = Phase::kData;
      return Begin();
    }
    case Phase::kData: return Data(bytes);
    // Takes no bytes; it only moves on to the next job.
    case Phase::kDone:
      ++next_;
      phase_ = Phase::kSkip;
      return {};
  }
  return {};
}

// Opens the current job's file; data_left_ must be set before, as the last step here reads it.
Status EntryStream::Begin() {
  const EntryJob& job = jobs_[next_];
  const std::string& name = job.entry->name;
  output_ = std::make_unique<Output>();
  output_->job = &job;
  output_->path = path::Join(directory_, name);
  const std::string& target = output_->path;
  if (auto made = platform::MakeDirs(path::Dir(target), 0700); !made) return made;
  const platform::Permissions mode = name == manifest_.Entry ? 0700 : 0600;
  if (job.resume > 0) {
    auto file = platform::OpenFile(target, platform::Open::kReadWrite | platform::Open::kNoFollow);
    if (!file) return Fail(file.error());
    // Anything beyond the resume point is cut off, so the file holds exactly the bytes counted.
    // They are then hashed again, because the signed hash covers the whole file.
    if (auto cut = platform::Truncate(file->get(), job.resume, target); !cut) return cut;
    if (auto hashed = platform::ReadAt(file->get(), 0, job.resume, target,
                                       [this](std::string_view chunk) -> Status {
                                         output_->hash.Update(chunk);
                                         return {};
                                       });
        !hashed) {
      return hashed;
    }
    if (auto sought = platform::Seek(file->get(), job.resume, target); !sought) return sought;
    output_->fd = std::move(*file);
    output_->produced = job.resume;
  } else {
    if (auto removed = platform::RemoveFile(target); !removed) return removed;
    auto file = platform::OpenFile(
        target, platform::Open::kWrite | platform::Open::kNew | platform::Open::kNoFollow, mode);
    if (!file) return Fail(file.error());
    // The umask may have taken bits from the mode given at creation.
    if (auto changed = platform::SetMode(file->get(), mode, target); !changed) return changed;
    output_->fd = std::move(*file);
  }
  if (job.entry->method == kDeflated) {
    if (inflateInit2(&output_->z, -MAX_WBITS) != Z_OK) return Fail("inflate: out of memory");
    output_->inflating = true;
    output_->buffer.resize(kInflateBlock);
  }
  // With no data to come, Data would never call Complete. This finishes empty stored files and
  // resumed ones that had everything; a deflated entry without data fails there, since its stream
  // never ended.
  if (data_left_ == 0) return Complete();
  return {};
}

Status EntryStream::Data(std::string_view& bytes) {
  Output& out = *output_;
  const MappedEntry& entry = *out.job->entry;
  const int64_t size = entry.file->Size;
  const Error mismatch("installed file verification failed: " + entry.name);
  std::string_view input =
      bytes.substr(0, static_cast<size_t>(std::min<int64_t>(data_left_, bytes.size())));
  // Counted before use: the inflate loop reads data_left_ == 0 as the sign that this was the last
  // input.
  bytes.remove_prefix(input.size());
  position_ += static_cast<int64_t>(input.size());
  data_left_ -= static_cast<int64_t>(input.size());
  // With a signed size of 1000 and 900 bytes produced, a block of 150 fails before any of it is
  // hashed or written.
  auto put = [&](std::string_view block) -> Status {
    // Never a byte past the signed size, whatever the archive would unpack to.
    if (static_cast<int64_t>(block.size()) > size - out.produced) return Fail(mismatch);
    out.hash.Update(block);
    if (auto written = platform::WriteAll(out.fd.get(), block, out.path); !written) return written;
    out.produced += static_cast<int64_t>(block.size());
    return {};
  };
  if (!out.inflating) {
    if (auto stored = put(input); !stored) return stored;
  } else {
    out.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    out.z.avail_in = static_cast<uInt>(input.size());
    // After the last input the loop goes on without any, since inflate may still hold output that
    // did not fit the block.
    while (out.z.avail_in > 0 || (data_left_ == 0 && !out.ended)) {
      if (out.ended) return Fail(mismatch);  // data after the end of the deflate stream
      out.z.next_out = reinterpret_cast<Bytef*>(out.buffer.data());
      out.z.avail_out = static_cast<uInt>(out.buffer.size());
      const int result = inflate(&out.z, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return Fail(mismatch);
      const size_t made = out.buffer.size() - out.z.avail_out;
      if (auto inflated = put({out.buffer.data(), made}); !inflated) return inflated;
      if (result == Z_STREAM_END) out.ended = true;
      // No progress: either more input must come, or the deflate stream is cut short. Without this
      // break the latter would loop forever; Complete then rejects it because `ended` is false.
      if (result == Z_BUF_ERROR || (made == 0 && result != Z_STREAM_END)) break;
    }
  }
  if (data_left_ == 0) return Complete();
  return {};
}

Status EntryStream::Complete() {
  Output& out = *output_;
  const MappedEntry& entry = *out.job->entry;
  const bool whole = (!out.inflating || out.ended) && out.produced == entry.file->Size &&
                     out.hash.FinishHex() == entry.file->SHA256;
  if (!whole) {
    // Even a stored file is removed here, so that no later attempt resumes from bytes that failed
    // the check.
    out.fd.Reset();
    (void)platform::RemoveFile(out.path);
    output_.reset();
    return Fail("installed file verification failed: " + entry.name);
  }
  platform::StartWriteback(out.fd.get(), 0, 0);
  // Taken from the open descriptor after the last write, so it describes the file that was hashed
  // and not whatever has the path by then.
  auto stamp = platform::Stat(out.fd.get(), out.path);
  if (!stamp) return Fail(stamp.error());
  if (auto closed = out.fd.Close(out.path); !closed) return closed;
  written_.push_back(entry.name);
  stamps_[entry.name] = *stamp;
  output_.reset();
  phase_ = Phase::kDone;
  return {};
}

Status EntryStream::Finish() {
  // The last job rests in kDone when no bytes follow it to drive another Step, so it is counted
  // here.
  if (next_ < jobs_.size() && phase_ == Phase::kDone) {
    ++next_;
    phase_ = Phase::kSkip;
  }
  if (next_ < jobs_.size()) return Fail("incomplete download; retry to resume");
  return {};
}

}  // namespace talmora::archive
