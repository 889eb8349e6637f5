#include "pack/libarchive_api.hpp"

#include <dlfcn.h>

#include <string>

#include "text/error.hpp"

namespace skorra::pack {
namespace {

// The shared object of libarchive 3, whose interface the header above describes.
constexpr const char* kLibrary = "libarchive.so.13";

LibArchive load() {
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    throw Error(std::string("cannot load ") + kLibrary + ": " + (why ? why : "not found"));
  }
  LibArchive api;
#define SKORRA_LIBARCHIVE_RESOLVE(name)                                  \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, #name)); \
  if (!api.name) throw Error(std::string("cannot load ") + kLibrary + ": no " + #name);
  SKORRA_LIBARCHIVE_FUNCTIONS(SKORRA_LIBARCHIVE_RESOLVE)
#undef SKORRA_LIBARCHIVE_RESOLVE
  // The handle stays open for the life of the process.
  return api;
}

}  // namespace

const LibArchive& libarchive() {
  static const LibArchive api = load();
  return api;
}

}  // namespace skorra::pack
