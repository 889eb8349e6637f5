#pragma once
// libarchive is loaded when the first archive is written, not when the client starts: the library
// and those it depends on (XML, Unicode tables, several compressors) add more than a millisecond
// to every start, and only `up` writes an archive.

#include <archive.h>
#include <archive_entry.h>

namespace skorra::pack {

#define SKORRA_LIBARCHIVE_FUNCTIONS(X)       \
  X(archive_write_new)                       \
  X(archive_write_set_format_pax_restricted) \
  X(archive_write_set_bytes_per_block)       \
  X(archive_write_set_bytes_in_last_block)   \
  X(archive_write_open)                      \
  X(archive_write_header)                    \
  X(archive_write_data)                      \
  X(archive_write_fail)                      \
  X(archive_write_close)                     \
  X(archive_write_free)                      \
  X(archive_error_string)                    \
  X(archive_entry_new)                       \
  X(archive_entry_free)                      \
  X(archive_entry_copy_pathname)             \
  X(archive_entry_copy_symlink)              \
  X(archive_entry_set_filetype)              \
  X(archive_entry_set_size)                  \
  X(archive_entry_set_perm)                  \
  X(archive_entry_set_mtime)                 \
  X(archive_entry_set_uid)                   \
  X(archive_entry_set_gid)

struct LibArchive {
#define SKORRA_LIBARCHIVE_POINTER(name) decltype(&::name) name = nullptr;
  SKORRA_LIBARCHIVE_FUNCTIONS(SKORRA_LIBARCHIVE_POINTER)
#undef SKORRA_LIBARCHIVE_POINTER
};

// The library's functions, loaded on first use (thread-safe); throws skorra::Error when the
// library or one of its functions cannot be found.
const LibArchive& libarchive();

}  // namespace skorra::pack
