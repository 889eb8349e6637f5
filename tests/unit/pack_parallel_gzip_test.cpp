#include "pack/parallel_gzip.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using skorra::pack::ParallelGzip;

// Inflates one gzip member and checks that it is the whole input.
std::string gunzip(const std::string& gz) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 31), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[65536];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END) << (z.msg ? z.msg : "");
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the member";
  inflateEnd(&z);
  return out;
}

std::string gzipOneThread(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// Text-like data that compresses the way source trees do, with repeats far apart.
std::string textLike(size_t n, unsigned seed) {
  static const char* words[] = {"return", "const",  "std::string", "value",  "if",        "else",
                                "{",      "}",      "(",           ")",      "for",       "int",
                                "auto",   "=",      ";",           "\n",     "namespace", "include",
                                "  ",     "vector", "size_t",      "nullptr"};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> pick(0, std::size(words) - 1);
  std::string s;
  while (s.size() < n) {
    s += words[pick(rng)];
    s += ' ';
  }
  s.resize(n);
  return s;
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string compress(const std::string& data, ParallelGzip::Options options, size_t pieces = 7) {
  ParallelGzip gz(options);
  // Uneven write sizes, so writes straddle chunk borders.
  size_t pos = 0, step = 1;
  while (pos < data.size()) {
    const size_t n = std::min(data.size() - pos, step);
    gz.write(std::string_view(data).substr(pos, n));
    pos += n;
    step = step * pieces % 100003 + 1;
  }
  return gz.finish().joined();
}

TEST(ParallelGzip, RoundTripsAcrossChunkBordersAndThreadCounts) {
  struct Case {
    size_t size;
    size_t chunk;
    unsigned threads;
  };
  const Case cases[] = {
      {0, 1024, 1},    {1, 1024, 4},     {1023, 1024, 2},     {1024, 1024, 2},
      {1025, 1024, 2}, {40000, 1000, 3}, {3 << 20, 65536, 8}, {(3 << 20) + 7, 1 << 20, 0}};
  for (const Case& c : cases) {
    for (const std::string& data : {textLike(c.size, 1), randomBytes(c.size, 2)}) {
      const std::string gz = compress(data, {6, c.chunk, c.threads});
      EXPECT_EQ(gunzip(gz), data) << "size " << c.size << " chunk " << c.chunk;
    }
  }
}

TEST(ParallelGzip, HeaderCarriesNoNameNoTimeAndTrailerHoldsCrcAndLength) {
  const std::string data = textLike(300000, 3);
  const std::string gz = compress(data, {6, 32768, 4});
  const unsigned char header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
  ASSERT_GE(gz.size(), 18u);
  EXPECT_EQ(gz.substr(0, 10), std::string(reinterpret_cast<const char*>(header), 10));
  const auto le32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(gz[at + i]);
    return v;
  };
  EXPECT_EQ(le32(gz.size() - 8),
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  EXPECT_EQ(le32(gz.size() - 4), data.size());
}

TEST(ParallelGzip, SizeStaysWithinOnePercentOfOneThreadGzip) {
  // Small chunks make the cost of chunk borders visible: without the previous chunk as the
  // dictionary every border would start from an empty window.
  const std::string data = textLike(8 << 20, 4) + randomBytes(1 << 20, 5) + textLike(2 << 20, 6);
  const std::string one = gzipOneThread(data);
  const std::string many = compress(data, {6, 128 << 10, 8});
  EXPECT_EQ(gunzip(many), data);
  EXPECT_LT(static_cast<double>(many.size()), 1.01 * static_cast<double>(one.size()))
      << many.size() << " vs " << one.size();
}

TEST(ParallelGzip, GzipToolAcceptsTheOutput) {
  const std::string data = textLike(5 << 20, 7) + randomBytes(700000, 8);
  const std::string gz = compress(data, {6, 256 << 10, 0});
  char path[] = "/tmp/skorra-gzip-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, gz.data(), gz.size()), static_cast<ssize_t>(gz.size()));
  close(fd);
  EXPECT_EQ(std::system((std::string("gzip -t ") + path).c_str()), 0);
  FILE* p = popen((std::string("gzip -dc ") + path + " | wc -c").c_str(), "r");
  ASSERT_NE(p, nullptr);
  unsigned long long n = 0;
  EXPECT_EQ(fscanf(p, "%llu", &n), 1);
  pclose(p);
  EXPECT_EQ(n, data.size());
  unlink(path);
}

TEST(ParallelGzip, IncompressibleStretchesAmidTextRoundTripAtTheSameSize) {
  // Already compressed content (random bytes here) is stored rather than searched; stretches
  // shorter and longer than what is worth storing, across chunk borders and at the very end,
  // between text that still deflates.
  std::string data;
  unsigned seed = 20;
  for (size_t n : {5000, 8192, 8191, 300000, 70000, 3, 12288, 40000}) {
    data += textLike(30000 + n % 7000, seed++);
    data += randomBytes(n, seed++);
  }
  data += randomBytes(100000, seed++);
  const std::string one = gzipOneThread(data);
  for (unsigned threads : {1u, 4u}) {
    const std::string gz = compress(data, {6, 65536, threads});
    EXPECT_EQ(gunzip(gz), data) << threads << " threads";
    EXPECT_LT(static_cast<double>(gz.size()), 1.01 * static_cast<double>(one.size()))
        << threads << " threads: " << gz.size() << " vs " << one.size();
  }
}

TEST(ParallelGzip, RepeatedRandomBlocksShrinkAsInOneThreadGzip) {
  // High-entropy bytes that repeat within the window (a random block written several times, or
  // identical small compressed files side by side in the archive, a header between them) look
  // incompressible byte by byte, yet deflate shrinks them by the number of copies.
  struct Case {
    size_t block;
    int copies;
    size_t gap;  // text between the copies, as a tar header stands between two files
  };
  const Case cases[] = {{1024, 8, 0},  {2048, 8, 0},    {5000, 6, 0},   {16384, 4, 0},
                        {30000, 3, 0}, {3000, 10, 512}, {9000, 5, 512}, {20000, 4, 512}};
  unsigned seed = 40;
  for (const Case& c : cases) {
    const std::string block = randomBytes(c.block, seed++);
    std::string data = textLike(4000, seed++);
    for (int i = 0; i < c.copies; ++i) {
      data += block;
      data += textLike(c.gap, seed++);
    }
    data += textLike(4000, seed++);
    const std::string one = gzipOneThread(data);
    for (const ParallelGzip::Options options :
         {ParallelGzip::Options{6, 65536, 1}, ParallelGzip::Options{6, 40000, 3},
          ParallelGzip::Options{}}) {
      const std::string gz = compress(data, options);
      EXPECT_EQ(gunzip(gz), data);
      EXPECT_LT(gz.size(), data.size() / 2) << c.block << " bytes x " << c.copies;
      EXPECT_LT(static_cast<double>(gz.size()), 1.01 * static_cast<double>(one.size()))
          << c.block << " bytes x " << c.copies << ", chunk " << options.chunkSize << ": "
          << gz.size() << " vs " << one.size();
      if (options.threads != 1) {
        EXPECT_EQ(gz, compress(data, {6, options.chunkSize, 1})) << "not as on one thread";
      }
    }
  }
}

TEST(ParallelGzip, NearlyEvenBytesThatDeflateStillShrinksAreNotStored) {
  // Input that a byte count alone could take for already compressed data, yet deflate shrinks:
  // by shorter codes for the commoner bytes, or by repeats too short and too scattered to
  // change the count.
  std::mt19937 rng(60);
  std::vector<double> weights;
  for (int b = 0; b < 256; ++b) weights.push_back(std::exp(-1.5 * b / 255));
  std::discrete_distribution<int> lean(weights.begin(), weights.end());
  // About 7.87 bits per byte (a probe of it reads some 7.83): Huffman codes save over 1%.
  std::string skewed(1 << 20, '\0');
  for (char& c : skewed) c = static_cast<char>(lean(rng));
  // Random pieces of lo to hi bytes, some of them copies of bytes up to 32,000 back.
  const auto scattered = [&](size_t lo, size_t hi, double copied) {
    std::string s = randomBytes(40000, 61);
    std::uniform_int_distribution<size_t> length(lo, hi), distance(hi, 32000);
    std::bernoulli_distribution copy(copied);
    while (s.size() < (1 << 20)) {
      const size_t n = length(rng);
      if (copy(rng))
        s += s.substr(s.size() - distance(rng), n);
      else
        s += randomBytes(n, static_cast<unsigned>(rng()));
    }
    return s;
  };
  const struct {
    const char* name;
    std::string data;
  } cases[] = {{"skewed", skewed},
               {"6-12 bytes, half copied", scattered(6, 12, 0.5)},
               {"20-40 bytes, a third copied", scattered(20, 40, 0.3)}};
  for (const auto& c : cases) {
    const std::string one = gzipOneThread(c.data);
    for (unsigned threads : {1u, 4u}) {
      const std::string gz = compress(c.data, {6, 65536, threads});
      EXPECT_EQ(gunzip(gz), c.data) << c.name;
      EXPECT_LT(static_cast<double>(gz.size()), 1.01 * static_cast<double>(one.size()))
          << c.name << ", " << threads << " threads: " << gz.size() << " vs " << one.size();
    }
  }
}

TEST(ParallelGzip, FillingInPlaceMatchesWriting) {
  // Input placed straight into the compressor's chunks, in uneven amounts, with runs of zeros
  // between: the same member as writing the bytes.
  const std::string data = textLike(2 << 20, 9);
  ParallelGzip gz({6, 16384, 3});
  std::string fed;
  size_t pos = 0, step = 1;
  while (pos < data.size()) {
    const std::span<char> room = gz.room();
    ASSERT_FALSE(room.empty());
    const size_t n = std::min({room.size(), data.size() - pos, step});
    std::copy_n(data.data() + pos, n, room.data());
    gz.commit(n);
    fed.append(data, pos, n);
    pos += n;
    step = step * 31 % 40009 + 1;
    if (step % 7 == 0) {
      gz.writeZeros(step);
      fed.append(step, '\0');
    }
  }
  const std::string gzIn = gz.finish().joined();
  EXPECT_EQ(gunzip(gzIn), fed);
  EXPECT_EQ(gzIn, compress(fed, {6, 16384, 3}));
}

TEST(ParallelGzip, ReusedChunksNeverLendAStaleDictionary) {
  // Many more chunks than may be in flight, so chunk buffers are reused many times over, with
  // data whose matches reach back into the chunk before: a chunk handed out again while a later
  // one still used it as its dictionary would corrupt the stream.
  const std::string data = textLike(6 << 20, 10);
  for (unsigned threads : {1u, 2u, 5u}) {
    const std::string gz = compress(data, {6, 4096, threads});
    EXPECT_EQ(gunzip(gz), data) << threads << " threads";
    EXPECT_EQ(gz, compress(data, {6, 4096, 1})) << threads << " threads";
  }
}

TEST(ParallelGzip, OutputIsKeptAsPiecesInOrder) {
  const std::string data = textLike(1 << 20, 11);
  ParallelGzip gz({6, 65536, 4});
  gz.write(data);
  const skorra::pack::PieceList pieces = gz.finish();
  // The header, at least one piece per chunk, the trailer.
  EXPECT_GE(pieces.pieces().size(), 1u + 17u + 1u);
  EXPECT_EQ(pieces.pieces().front(), std::string_view("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
  EXPECT_EQ(pieces.pieces().back().size(), 8u);
  size_t total = 0;
  for (std::string_view p : pieces.pieces()) total += p.size();
  EXPECT_EQ(pieces.size(), total);
  EXPECT_EQ(gunzip(pieces.joined()), data);
}

TEST(ParallelGzip, AbandonedCompressorStopsItsThreads) {
  // Destroying a compressor that never finished (packing failed) must neither hang nor crash.
  for (int i = 0; i < 20; ++i) {
    ParallelGzip gz({6, 4096, 4});
    gz.write(randomBytes(100000, i));
  }
  SUCCEED();
}

}  // namespace
