#include "pack/parallel_gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "pack/segmented_buffer.hpp"
#include "text/error.hpp"

namespace skorra::pack {

namespace {

constexpr size_t kWindow = 32768;

// No name, comment, extra field or time; XFL 0 (neither the fastest nor the best level);
// OS 3 (Unix).
constexpr unsigned char kHeader[10] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03};

struct Job {
  std::shared_ptr<const std::string> input;
  std::shared_ptr<const std::string> previous;  // supplies the dictionary; null for the first
  bool last = false;

  std::string output;
  uLong crc = 0;
  std::string error;
  bool done = false;
};

// One raw-deflate stream per worker, reset for every chunk.
class Deflater {
 public:
  explicit Deflater(int level) {
    if (deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw Error("gzip: cannot initialise the compressor");
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void run(Job& job) {
    const std::string& in = *job.input;
    job.crc = crc32(0, reinterpret_cast<const Bytef*>(in.data()), static_cast<uInt>(in.size()));
    if (deflateReset(&z_) != Z_OK) return fail(job);
    if (job.previous) {
      const std::string& prev = *job.previous;
      const size_t n = std::min(prev.size(), kWindow);
      if (deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(prev.data() + prev.size() - n),
                               static_cast<uInt>(n)) != Z_OK)
        return fail(job);
    }
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    // The bound covers a finished stream; the sync flush marker needs a few bytes more.
    scratch_.resize(std::max(scratch_.size(), deflateBound(&z_, in.size()) + 64));
    size_t produced = 0;
    const int flush = job.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(scratch_.data() + produced);
      z_.avail_out = static_cast<uInt>(scratch_.size() - produced);
      const int rc = deflate(&z_, flush);
      produced = scratch_.size() - z_.avail_out;
      if (rc == Z_STREAM_ERROR) return fail(job);
      const bool complete = job.last ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out > 0);
      if (complete) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(job);
      scratch_.resize(scratch_.size() * 2);
    }
    job.output.assign(scratch_.data(), produced);
  }

 private:
  void fail(Job& job) {
    job.error = std::string("gzip: ") + (z_.msg ? z_.msg : "compression failed");
  }

  z_stream z_{};
  std::string scratch_;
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
        maxInFlight_(8 * maxThreads_) {
    if (options_.chunkSize == 0) options_.chunkSize = size_t{256} << 10;
    newChunk();
    out_.append({reinterpret_cast<const char*>(kHeader), sizeof kHeader});
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    workAvailable_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  void write(std::string_view data) {
    while (!data.empty()) {
      const size_t n = std::min(data.size(), options_.chunkSize - current_->size());
      current_->append(data.data(), n);
      data.remove_prefix(n);
      if (current_->size() == options_.chunkSize) submit(false);
    }
  }

  std::string finish() {
    submit(true);
    collect(0);
    unsigned char trailer[8];
    for (int i = 0; i < 4; ++i) {
      trailer[i] = static_cast<unsigned char>(crc_ >> (8 * i));
      trailer[4 + i] = static_cast<unsigned char>(length_ >> (8 * i));
    }
    out_.append({reinterpret_cast<const char*>(trailer), sizeof trailer});
    return out_.take();
  }

 private:
  void newChunk() {
    auto chunk = std::make_shared<std::string>();
    chunk->reserve(options_.chunkSize);
    current_ = std::move(chunk);
  }

  void submit(bool last) {
    auto job = std::make_shared<Job>();
    job->input = current_;
    job->previous = previous_;
    job->last = last;
    previous_ = current_;
    if (!last) newChunk();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(job);
      inOrder_.push_back(job);
      // Threads start as work shows up, so a small archive costs no idle threads.
      if (idle_ == 0 && workers_.size() < maxThreads_) workers_.emplace_back([this] { work(); });
    }
    workAvailable_.notify_one();
    collect(maxInFlight_);
  }

  // Moves finished chunks to the output in their order, waiting until at most `keep` are left.
  void collect(size_t keep) {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (!inOrder_.empty() && inOrder_.front()->done) {
        std::shared_ptr<Job> job = std::move(inOrder_.front());
        inOrder_.pop_front();
        lock.unlock();
        if (!job->error.empty()) throw Error(job->error);
        out_.append(job->output);
        crc_ = crc32_combine(crc_, job->crc, static_cast<z_off_t>(job->input->size()));
        length_ += job->input->size();
        lock.lock();
      }
      if (inOrder_.size() <= keep) return;
      jobDone_.wait(lock);
    }
  }

  void runJob(std::unique_ptr<Deflater>& deflater, Job& job) {
    try {
      if (!deflater) deflater = std::make_unique<Deflater>(options_.level);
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
      std::shared_ptr<Job> job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      runJob(deflater, *job);
      lock.lock();
      job->done = true;
      jobDone_.notify_all();
    }
  }

  Options options_;
  const unsigned maxThreads_;
  const size_t maxInFlight_;

  std::shared_ptr<std::string> current_;
  std::shared_ptr<const std::string> previous_;
  SegmentedBuffer out_;
  uLong crc_ = crc32(0, nullptr, 0);
  uint64_t length_ = 0;

  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable jobDone_;
  std::deque<std::shared_ptr<Job>> queue_;    // waiting for a worker
  std::deque<std::shared_ptr<Job>> inOrder_;  // submitted, not yet collected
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
std::string ParallelGzip::finish() {
  return impl_->finish();
}

}  // namespace skorra::pack
