#include "pack/tar_writer.hpp"

#include <memory>
#include <new>

#include "pack/libarchive_api.hpp"
#include "text/error.hpp"

namespace skorra::pack {

namespace {

struct EntryDeleter {
  void operator()(archive_entry* e) const { libarchive().archive_entry_free(e); }
};

}  // namespace

TarWriter::TarWriter(Sink sink)
    : sink_(std::move(sink)), archive_(libarchive().archive_write_new()) {
  if (!archive_) throw std::bad_alloc();
  // Unblocked output: every write goes straight to the sink, and nothing pads the end.
  if (libarchive().archive_write_set_format_pax_restricted(archive_) != ARCHIVE_OK ||
      libarchive().archive_write_set_bytes_per_block(archive_, 0) != ARCHIVE_OK ||
      libarchive().archive_write_set_bytes_in_last_block(archive_, 1) != ARCHIVE_OK ||
      libarchive().archive_write_open(archive_, this, nullptr, &TarWriter::onWrite, nullptr) !=
          ARCHIVE_OK) {
    const std::string text = libarchive().archive_error_string(archive_)
                                 ? libarchive().archive_error_string(archive_)
                                 : "cannot open the tar writer";
    libarchive().archive_write_free(archive_);
    throw Error(text);
  }
}

TarWriter::~TarWriter() {
  if (!closed_) {
    // Abandoned after a failure: no padding of the unfinished entry (the fatal state skips it),
    // and nothing more reaches the sink, but the close still releases the writer's own state.
    discarding_ = true;
    libarchive().archive_write_fail(archive_);
    libarchive().archive_write_close(archive_);
  }
  libarchive().archive_write_free(archive_);
}

ssize_t TarWriter::onWrite(struct archive*, void* self, const void* buffer, size_t length) {
  auto* w = static_cast<TarWriter*>(self);
  if (w->discarding_) return static_cast<ssize_t>(length);
  try {
    w->sink_({static_cast<const char*>(buffer), length});
    return static_cast<ssize_t>(length);
  } catch (...) {
    w->sinkError_ = std::current_exception();
    return -1;
  }
}

void TarWriter::fail() {
  if (sinkError_) std::rethrow_exception(sinkError_);
  const char* text = libarchive().archive_error_string(archive_);
  throw Error(text ? text : "tar: write failed");
}

void TarWriter::writeHeader(const TarEntry& e) {
  std::unique_ptr<archive_entry, EntryDeleter> entry(libarchive().archive_entry_new());
  if (!entry) throw std::bad_alloc();
  libarchive().archive_entry_copy_pathname(entry.get(), e.path.c_str());
  switch (e.type) {
    case TarEntry::Type::File:
      libarchive().archive_entry_set_filetype(entry.get(), AE_IFREG);
      libarchive().archive_entry_set_size(entry.get(), e.size);
      break;
    case TarEntry::Type::Directory:
      libarchive().archive_entry_set_filetype(entry.get(), AE_IFDIR);
      libarchive().archive_entry_set_size(entry.get(), 0);
      break;
    case TarEntry::Type::Symlink:
      libarchive().archive_entry_set_filetype(entry.get(), AE_IFLNK);
      libarchive().archive_entry_set_size(entry.get(), 0);
      libarchive().archive_entry_copy_symlink(entry.get(), e.linkTarget.c_str());
      break;
  }
  libarchive().archive_entry_set_perm(entry.get(), e.mode & 07777);
  libarchive().archive_entry_set_mtime(entry.get(), e.mtime, 0);
  libarchive().archive_entry_set_uid(entry.get(), 0);
  libarchive().archive_entry_set_gid(entry.get(), 0);
  // A warning (a name that is not valid UTF-8 goes into the pax record as raw bytes) still
  // writes the header.
  if (libarchive().archive_write_header(archive_, entry.get()) < ARCHIVE_WARN) fail();
}

void TarWriter::writeData(std::string_view bytes) {
  while (!bytes.empty()) {
    const la_ssize_t n = libarchive().archive_write_data(archive_, bytes.data(), bytes.size());
    if (n <= 0) fail();
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void TarWriter::close() {
  closed_ = true;
  if (libarchive().archive_write_close(archive_) != ARCHIVE_OK) fail();
}

}  // namespace skorra::pack
