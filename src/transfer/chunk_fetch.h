// Rebuilding one large file of a build chunk by chunk (archive/chunk_index.h): the chunks already
// in place in the file (an earlier attempt's) stay, the chunks a local file has are copied from
// it, and only the compressed bytes of the rest are fetched from the signed archive by range,
// neighbours merged, each chunk inflated on its own. Every chunk is hashed before it is written
// and a local chunk again as it is read for the copy: nothing unverified lands in the file. The
// file is finally checked whole against its signed size and SHA-256.
//
// A cut rebuild leaves the file at its signed size with every chunk written so far verified in
// place: the next attempt keeps them and fetches the rest. Memory stays bounded by one request
// (kMaxChunkRequest) and the index, whatever the file's size; the file takes its own size on disk
// once.
//
// Errors: kRangesIgnored (the server stopped answering ranges: the caller fetches the file whole);
// "chunk of PATH at N does not verify" (the server's bytes are not the signed chunk); the
// inflater's; "installed file verification failed: PATH"; the range fetch's, the local header's
// and the file system's. One task.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/chunk_index.h"
#include "archive/zip_directory.h"
#include "base/context.h"
#include "base/error.h"
#include "net/http_client.h"
#include "platform/file_io.h"
#include "release/manifest.h"

namespace talmora::transfer {

// The most bytes one request of chunks asks for: merged neighbours beyond it go in another.
inline constexpr int64_t kMaxChunkRequest = 8 * 1024 * 1024;

struct ChunkRebuild {
  std::string url;  // the signed archive
  int64_t length = 0;
  const archive::MappedEntry* entry = nullptr;
  const archive::ChunkedFile* file = nullptr;  // checked against the entry
  archive::ChunkParams params;
  std::string target;                // where the file is rebuilt
  std::vector<std::string> sources;  // local files whose chunks may serve, in order of trust
  // The folder every source and the target lie beneath: no link below it is followed to reach
  // one, so a folder of an installed build replaced by a link never lends bytes from elsewhere,
  // and one of the unfinished build never receives them.
  std::string sources_root;
};

// What the local step left to fetch.
struct LocalChunks {
  std::vector<size_t> missing;  // indexes into the file's chunks
  int kept = 0;                 // already in place in the target
  int copied = 0;               // from a source
  int64_t missing_bytes = 0;    // compressed bytes of the missing chunks
};

// Sizes the target to the file, keeps its chunks that verify in place, copies what the sources
// have. A source that cannot be read is passed over.
Result<LocalChunks> ReuseLocalChunks(const Context& context, const ChunkRebuild& rebuild);

struct ChunkOutcome {
  int fetched = 0;
  int64_t bytes_fetched = 0;  // every byte received, gaps between merged chunks included
  platform::FileInfo stamp;   // the file as it verified whole
};

// Fetches the chunks `local` left missing and checks the whole file. `on_bytes` sees the
// compressed bytes of each chunk as it is written.
Result<ChunkOutcome> FetchMissingChunks(const Context& context, net::HttpClient& client,
                                        const ChunkRebuild& rebuild, const LocalChunks& local,
                                        const release::File& signed_file,
                                        const std::function<void(int64_t)>& on_bytes);

}  // namespace talmora::transfer
