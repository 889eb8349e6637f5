#pragma once
// A gzip compressor (one RFC 1952 member) that deflates on several threads while its caller
// keeps writing.
//
// The input is cut into chunks. Each chunk is deflated on its own, primed with the last 32 KiB of
// the chunk before it as the dictionary, so matches reach back across chunk borders as in a
// one-thread stream; all but the last end with a sync flush (a byte-aligned empty stored block),
// which makes their outputs concatenate into one valid DEFLATE stream. The CRCs combine without
// re-reading the data. Memory stays bounded: at most eight chunks per thread are in flight, and
// the writer waits when they are all busy.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace skorra::pack {

class ParallelGzip {
 public:
  struct Options {
    int level = 6;
    size_t chunkSize = size_t{256} << 10;
    unsigned threads = 0;  // 0: one per hardware thread
  };

  ParallelGzip();
  explicit ParallelGzip(Options options);
  ~ParallelGzip();
  ParallelGzip(const ParallelGzip&) = delete;
  ParallelGzip& operator=(const ParallelGzip&) = delete;

  void write(std::string_view data);
  // Compresses what is left and returns the whole member. Throws skorra::Error when the
  // compressor failed. Nothing may be written afterwards.
  std::string finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skorra::pack
