#include "pack/parallel_gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pack/block_arena.hpp"
#include "text/error.hpp"

namespace skorra::pack {

namespace {

constexpr size_t kWindow = 32768;

// No name, comment, extra field or time; XFL 0 (neither the fastest nor the best level);
// OS 3 (Unix).
constexpr unsigned char kHeader[10] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03};

// One chunk of input. Chunks are reused once compressed, so the writer fills memory that is
// already mapped instead of fresh memory for every chunk.
struct Chunk {
  char* data = nullptr;
  size_t size = 0;
};

struct Job {
  std::unique_ptr<Chunk> input;
  const Chunk* previous = nullptr;  // supplies the dictionary; null for the first
  bool last = false;

  std::vector<std::span<char>> output;  // in the output arena, in order
  uLong crc = 0;
  std::string error;
  bool done = false;
};

// Input whose bytes are spread this evenly (already compressed files: images, archives, fonts)
// gains next to nothing from Huffman codes: a probe this even comes from bytes of about 7.94 bits
// or more (a 4 KiB sample reads some 0.045 bits low), where codes shorter than 8 bits save at most
// 0.7%, about what a dynamic block spends on its code table. Text and ordinary binaries stay far
// below this; a probe of random bytes comes out at 7.94 to 7.97.
constexpr size_t kProbe = 4096;
constexpr double kEvenBits = 7.9;
// A switch between storing and deflating ends a block, so short stretches are deflated anyway.
constexpr size_t kStoredRunMin = 2 * kProbe;

bool evenlySpread(const unsigned char* p, size_t n) {
  // The entropy is at most that of the top bit plus 7 bits for the rest, so a share of bytes with
  // the top bit set outside 0.3 to 0.7 keeps it below 7.89 bits. Counting that share is far
  // cheaper than the histogram and settles it for text (almost no such bytes) at once.
  size_t high = 0;
  for (size_t i = 0; i < n; ++i) high += p[i] >> 7;
  if (high * 10 < n * 3 || high * 10 > n * 7) return false;
  uint32_t counts[256] = {};
  for (size_t i = 0; i < n; ++i) ++counts[p[i]];
  // A byte that makes up more than 1/32 of the probe already rules it out (text is far above
  // that), which spares the logarithms for most of what is compressible.
  const uint32_t common = static_cast<uint32_t>(n / 32);
  double bits = 0;
  for (uint32_t c : counts) {
    if (c > common) return false;
    if (c == 0) continue;
    const double f = static_cast<double>(c) / static_cast<double>(n);
    bits -= f * std::log2(f);
  }
  return bits >= kEvenBits;
}

// Evenly spread bytes can still repeat (a random block written several times, the same icon in
// two files side by side), and deflate shrinks those by the number of copies. So a stretch is
// stored only when none of its positions starts 8 bytes that also start somewhere deflate's
// matches still reach. The 8 bytes at every 16th position are kept with where they were, and
// every position of the stretch is looked up: a repeat of 23 bytes or more holds a kept position
// in its earlier copy, a longer one several, so a slot since taken by another value rarely hides
// it. A shorter repeat is found only where a kept position happens to fall in it, but it saves
// deflate a few bytes at most, and a stretch with enough of them to matter has some found.
class RepeatFinder {
 public:
  // The chunk about to be deflated and its dictionary, which deflate's matches reach into too.
  void start(const unsigned char* dict, size_t dictSize, const unsigned char* chunk, size_t size) {
    dict_ = dict;
    dictSize_ = static_cast<int64_t>(dictSize);
    chunk_ = chunk;
    size_ = static_cast<int64_t>(size);
    next_ = -dictSize_;
    cleared_ = false;
  }

  // Whether a position in [from, to) of the chunk starts a repeat. Stretches are asked about in
  // order.
  bool repeats(size_t from, size_t to) {
    if (!cleared_) {
      slots_.assign(kSlots, Slot{0, kNowhere});
      cleared_ = true;
    }
    const auto begin = static_cast<int64_t>(from);
    for (int64_t pos = std::max(next_, align(begin - kReach)); pos < begin; pos += kStride)
      if (uint64_t v; bytesAt(pos, v)) slots_[slot(v)] = {v, pos};
    const int64_t end = std::min(static_cast<int64_t>(to), size_ - 7);
    for (int64_t pos = begin; pos < end; ++pos) {
      uint64_t v;
      std::memcpy(&v, chunk_ + pos, sizeof v);
      Slot& s = slots_[slot(v)];
      if (s.bytes == v && pos - s.pos <= kReach) {
        next_ = align(pos);
        return true;
      }
      if ((pos & (kStride - 1)) == 0) s = {v, pos};
    }
    next_ = align(std::max(begin, end));
    return false;
  }

 private:
  static constexpr int64_t kStride = 16;
  // zlib keeps this much lookahead out of its window, so matches reach a little less than 32 KiB.
  static constexpr int64_t kReach = static_cast<int64_t>(kWindow) - 262;
  static constexpr int kSlotBits = 13;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  static constexpr int64_t kNowhere = INT64_MIN / 2;

  struct Slot {
    uint64_t bytes;
    int64_t pos;  // in the chunk; the dictionary's are negative
  };

  static int64_t align(int64_t pos) { return (pos + kStride - 1) & -kStride; }
  static size_t slot(uint64_t v) { return (v * 0x9e3779b97f4a7c15u) >> (64 - kSlotBits); }

  // The 8 bytes at pos, unless they straddle the seam between the dictionary and the chunk.
  bool bytesAt(int64_t pos, uint64_t& v) const {
    if (pos >= 0 && pos + 8 <= size_) {
      std::memcpy(&v, chunk_ + pos, sizeof v);
      return true;
    }
    if (pos < 0 && pos + 8 <= 0 && pos >= -dictSize_) {
      std::memcpy(&v, dict_ + dictSize_ + pos, sizeof v);
      return true;
    }
    return false;
  }

  const unsigned char* dict_ = nullptr;
  int64_t dictSize_ = 0;
  const unsigned char* chunk_ = nullptr;
  int64_t size_ = 0;
  int64_t next_ = 0;  // the next position to keep
  bool cleared_ = false;
  std::vector<Slot> slots_;
};

// One raw-deflate stream per worker, reset for every chunk.
class Deflater {
 public:
  Deflater(int level, BlockArena& out) : out_(out), level_(level), current_(level) {
    if (deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw Error("gzip: cannot initialise the compressor");
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void run(Job& job) {
    const Chunk& in = *job.input;
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data);
    job.crc = crc32(0, bytes, static_cast<uInt>(in.size));
    // The level outlives a reset; set before the first deflate call, it ends no block.
    if (deflateReset(&z_) != Z_OK || !setLevel(level_)) return fail(job);
    const unsigned char* dict = nullptr;
    size_t dictSize = 0;
    if (job.previous) {
      const Chunk& prev = *job.previous;
      dictSize = std::min(prev.size, kWindow);
      dict = reinterpret_cast<const unsigned char*>(prev.data + prev.size - dictSize);
      if (deflateSetDictionary(&z_, dict, static_cast<uInt>(dictSize)) != Z_OK) return fail(job);
    }
    // The bound covers a finished stream; the sync flush marker and the ends of stored stretches
    // need a few bytes more (and the space grows if it is ever short).
    scratch_.resize(std::max(scratch_.size(), deflateBound(&z_, in.size) + 1024));
    produced_ = 0;
    findStored(dict, dictSize, bytes, in.size);
    const int last = job.last ? Z_FINISH : Z_SYNC_FLUSH;
    size_t pos = 0;
    size_t i = 0;
    do {
      const bool store = i % 2 == 1;
      const size_t end = i < runs_.size() ? runs_[i] : in.size;
      if (!setLevel(store ? 0 : level_) ||
          !compress(bytes + pos, end - pos, end == in.size ? last : Z_NO_FLUSH))
        return fail(job);
      pos = end;
      ++i;
    } while (pos < in.size);
    // The piece goes where the archive is kept, taking exactly its own size; the scratch space
    // stays with the worker.
    out_.allocate(produced_, job.output);
    const char* from = scratch_.data();
    for (std::span<char> s : job.output) {
      std::memcpy(s.data(), from, s.size());
      from += s.size();
    }
  }

 private:
  // Cuts the chunk into runs that alternate between deflating and storing, the first deflated
  // (possibly empty): runs_ holds where each ends. A probe is stored when its bytes are evenly
  // spread and repeat nothing within reach, and only in a stretch of such probes long enough.
  void findStored(const unsigned char* dict, size_t dictSize, const unsigned char* p, size_t size) {
    runs_.clear();
    finder_.start(dict, dictSize, p, size);
    size_t stretch = 0;  // where the current stretch of storable probes began
    for (size_t at = 0;; at += kProbe) {
      const bool storable =
          size - at >= kProbe && evenlySpread(p + at, kProbe) && !finder_.repeats(at, at + kProbe);
      if (storable) continue;
      if (at - stretch >= kStoredRunMin) {
        runs_.push_back(stretch);
        runs_.push_back(at);
      }
      if (size - at < kProbe) break;
      stretch = at + kProbe;
    }
  }

  void room() {
    z_.next_out = reinterpret_cast<Bytef*>(scratch_.data() + produced_);
    z_.avail_out = static_cast<uInt>(scratch_.size() - produced_);
  }
  void grow() { scratch_.resize(scratch_.size() * 2); }

  bool setLevel(int level) {
    if (level == current_) return true;
    for (;;) {
      room();
      // Ends the block so far when the way of compressing changes.
      const int rc = deflateParams(&z_, level, Z_DEFAULT_STRATEGY);
      produced_ = scratch_.size() - z_.avail_out;
      if (rc == Z_OK) break;
      if (rc != Z_BUF_ERROR) return false;
      grow();
    }
    current_ = level;
    return true;
  }

  bool compress(const unsigned char* p, size_t n, int flush) {
    z_.next_in = const_cast<Bytef*>(p);
    z_.avail_in = static_cast<uInt>(n);
    for (;;) {
      room();
      const int rc = deflate(&z_, flush);
      produced_ = scratch_.size() - z_.avail_out;
      if (rc == Z_STREAM_ERROR) return false;
      const bool complete =
          flush == Z_FINISH ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out > 0);
      if (complete) return true;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      grow();
    }
  }

  void fail(Job& job) {
    job.error = std::string("gzip: ") + (z_.msg ? z_.msg : "compression failed");
  }

  BlockArena& out_;
  const int level_;
  int current_;  // the level the stream compresses at now: level_, or 0 while storing
  z_stream z_{};
  std::string scratch_;
  size_t produced_ = 0;
  RepeatFinder finder_;
  std::vector<size_t> runs_;
};

}  // namespace

class ParallelGzip::Impl {
 public:
  explicit Impl(Options options)
      : options_(options),
        maxThreads_(options.threads ? options.threads
                                    : std::max(1u, std::thread::hardware_concurrency())),
        // Enough chunks in flight that the writer (walking and reading files) never waits for a
        // slow chunk while other workers idle; the writer itself never compresses, so it keeps
        // the workers fed.
        maxInFlight_(4 * maxThreads_),
        outArena_(std::make_shared<BlockArena>()),
        out_(outArena_) {
    if (options_.chunkSize == 0) options_.chunkSize = kDefaultChunkSize;
    current_ = newChunk();
    appendOutput({reinterpret_cast<const char*>(kHeader), sizeof kHeader});
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    workAvailable_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  std::span<char> room() {
    return {current_->data + current_->size, options_.chunkSize - current_->size};
  }

  void commit(size_t n) {
    current_->size += n;
    if (current_->size == options_.chunkSize) submit(false);
  }

  void write(std::string_view data) {
    while (!data.empty()) {
      const std::span<char> r = room();
      const size_t n = std::min(data.size(), r.size());
      std::memcpy(r.data(), data.data(), n);
      data.remove_prefix(n);
      commit(n);
    }
  }

  void writeZeros(size_t n) {
    while (n > 0) {
      const std::span<char> r = room();
      const size_t k = std::min(n, r.size());
      std::memset(r.data(), 0, k);
      n -= k;
      commit(k);
    }
  }

  PieceList finish() {
    submit(true);
    collect(0);
    char trailer[8];
    for (int i = 0; i < 4; ++i) {
      trailer[i] = static_cast<char>(crc_ >> (8 * i));
      trailer[4 + i] = static_cast<char>(length_ >> (8 * i));
    }
    appendOutput({trailer, sizeof trailer});
    return std::move(out_);
  }

 private:
  std::unique_ptr<Chunk> newChunk() {
    if (!free_.empty()) {
      std::unique_ptr<Chunk> chunk = std::move(free_.back());
      free_.pop_back();
      return chunk;
    }
    auto chunk = std::make_unique<Chunk>();
    chunk->data = inArena_.allocateContiguous(options_.chunkSize).data();
    return chunk;
  }

  // Bytes of the writer's own (the gzip header and trailer) put into the archive.
  void appendOutput(std::string_view bytes) {
    std::vector<std::span<char>> spans;
    outArena_->allocate(bytes.size(), spans);
    for (std::span<char> s : spans) {
      std::memcpy(s.data(), bytes.data(), s.size());
      bytes.remove_prefix(s.size());
      out_.append({s.data(), s.size()});
    }
  }

  void recycle(std::unique_ptr<Chunk> chunk) {
    if (!chunk) return;
    chunk->size = 0;
    free_.push_back(std::move(chunk));
  }

  void submit(bool last) {
    auto job = std::make_unique<Job>();
    job->input = std::move(current_);
    job->previous = previous_;
    job->last = last;
    previous_ = job->input.get();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(job.get());
      inOrder_.push_back(std::move(job));
      // Threads start as work shows up, so a small archive costs no idle threads.
      if (idle_ == 0 && workers_.size() < maxThreads_) workers_.emplace_back([this] { work(); });
    }
    workAvailable_.notify_one();
    collect(maxInFlight_);
    if (!last) current_ = newChunk();
  }

  // Moves finished chunks' output to the list in their order, waiting until at most `keep` are
  // left in flight.
  void collect(size_t keep) {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (!inOrder_.empty() && inOrder_.front()->done) {
        std::unique_ptr<Job> job = std::move(inOrder_.front());
        inOrder_.pop_front();
        lock.unlock();
        // The chunk before this one was needed only as this job's dictionary; this job's own
        // chunk stays until the next job, whose dictionary it is, has finished too (also when
        // this job failed and a later one may still be running).
        recycle(std::move(held_));
        held_ = std::move(job->input);
        if (!job->error.empty()) throw Error(job->error);
        crc_ = crc32_combine(crc_, job->crc, static_cast<z_off_t>(held_->size));
        length_ += held_->size;
        for (std::span<char> s : job->output) out_.append({s.data(), s.size()});
        lock.lock();
      }
      if (inOrder_.size() <= keep) return;
      jobDone_.wait(lock);
    }
  }

  void runJob(std::unique_ptr<Deflater>& deflater, Job& job) {
    try {
      if (!deflater) deflater = std::make_unique<Deflater>(options_.level, *outArena_);
      deflater->run(job);
    } catch (const std::exception& e) {
      job.error = e.what();
    }
  }

  void work() {
    std::unique_ptr<Deflater> deflater;
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      workAvailable_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (stopping_) return;
      Job* job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      runJob(deflater, *job);
      lock.lock();
      job->done = true;
      jobDone_.notify_one();
    }
  }

  Options options_;
  const unsigned maxThreads_;
  const size_t maxInFlight_;

  const std::shared_ptr<BlockArena> outArena_;  // the archive, outliving the compressor
  BlockArena inArena_;

  // Owned by the writing thread.
  std::unique_ptr<Chunk> current_;
  const Chunk* previous_ = nullptr;  // the last chunk submitted
  std::unique_ptr<Chunk> held_;      // the last collected job's chunk
  std::vector<std::unique_ptr<Chunk>> free_;
  PieceList out_;
  uLong crc_ = crc32(0, nullptr, 0);
  uint64_t length_ = 0;

  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable jobDone_;
  std::deque<Job*> queue_;                    // waiting for a worker
  std::deque<std::unique_ptr<Job>> inOrder_;  // submitted, not yet collected
  std::vector<std::thread> workers_;
  unsigned idle_ = 0;
  bool stopping_ = false;
};

ParallelGzip::ParallelGzip() : ParallelGzip(Options{}) {}
ParallelGzip::ParallelGzip(Options options) : impl_(std::make_unique<Impl>(options)) {}
ParallelGzip::~ParallelGzip() = default;

void ParallelGzip::write(std::string_view data) {
  impl_->write(data);
}
void ParallelGzip::writeZeros(size_t n) {
  impl_->writeZeros(n);
}
std::span<char> ParallelGzip::room() {
  return impl_->room();
}
void ParallelGzip::commit(size_t n) {
  impl_->commit(n);
}
PieceList ParallelGzip::finish() {
  return impl_->finish();
}

}  // namespace skorra::pack
