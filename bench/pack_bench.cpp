// Packs a directory the way `up` does and writes the archive to a file, so that the whole run,
// peak memory included, can be measured from outside.
//   pack_bench DIR OUT

#include <chrono>
#include <cstdio>
#include <exception>
#include <string_view>

#include "pack/pack.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pack_bench DIR OUT\n");
    return 2;
  }
  try {
    const auto start = std::chrono::steady_clock::now();
    const auto result = skorra::pack::packDir(argv[1]);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::FILE* out = std::fopen(argv[2], "wb");
    bool written = out != nullptr;
    for (std::string_view piece : result.archive.pieces())
      written = written && std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
    if (out && std::fclose(out) != 0) written = false;
    if (!written) {
      std::perror(argv[2]);
      return 1;
    }
    std::fprintf(stderr, "packed %lld files into %zu bytes in %.3f s\n",
                 static_cast<long long>(result.files), result.archive.size(), seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
