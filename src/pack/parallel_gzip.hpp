#pragma once
// A gzip compressor (one RFC 1952 member) that deflates on several threads while its caller
// keeps writing.
//
// The input is cut into chunks. Each chunk is deflated on its own, primed with the last 32 KiB of
// the chunk before it as the dictionary, so matches reach back across chunk borders as in a
// one-thread stream; all but the last end with a sync flush (a byte-aligned empty stored block),
// which makes their outputs concatenate into one valid DEFLATE stream. The CRCs combine without
// re-reading the data. Memory stays bounded: at most four chunks per thread are in flight, and
// the writer waits when they are all busy.
//
// The writing thread only fills chunks: checksums, deflating and copying the output out of the
// workers' scratch space all happen on the workers. Callers that read from files can fill the
// current chunk in place (room, then commit) instead of reading into a buffer of their own.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "pack/piece_list.hpp"

namespace skorra::pack {

class ParallelGzip {
 public:
  static constexpr size_t kDefaultChunkSize = size_t{512} << 10;

  struct Options {
    int level = 6;
    // Larger chunks spend less time on priming each one with its dictionary.
    size_t chunkSize = kDefaultChunkSize;
    unsigned threads = 0;  // 0: one per hardware thread
  };

  ParallelGzip();
  explicit ParallelGzip(Options options);
  ~ParallelGzip();
  ParallelGzip(const ParallelGzip&) = delete;
  ParallelGzip& operator=(const ParallelGzip&) = delete;

  void write(std::string_view data);
  void writeZeros(size_t n);
  // The free part of the current chunk, never empty. Fill a prefix of it and commit that many
  // bytes; bytes past the commit are not part of the stream.
  std::span<char> room();
  void commit(size_t n);

  // Compresses what is left and returns the whole member as its pieces in order. Throws
  // skorra::Error when the compressor failed. Nothing may be written afterwards.
  PieceList finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skorra::pack
