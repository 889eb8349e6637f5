#include "stream/output_batch.hpp"

#include <errno.h>
#include <unistd.h>

#include <cstdio>

#include "core/files.hpp"
#include "text/error.hpp"

namespace skorra::stream {

// Straight to the descriptor: through stdio a batch larger than its buffer leaves in two writes
// or more, and a reader of the output sees lines cut between them.
void OutputBatch::flush() {
  if (text_.empty()) return;
  int err = 0;
  // Anything stdio still holds goes first, so that standard output keeps its order.
  if (std::fflush(stdout) != 0) err = errno;
  const char* at = text_.data();
  std::size_t left = text_.size();
  while (err == 0 && left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, at, left);
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    if (n == 0) err = EIO;  // a descriptor that takes nothing would be asked forever
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  // Emptied also after a failure: nothing is written twice. The buffer keeps its capacity.
  text_.clear();
  if (err != 0) throw Error("write /dev/stdout: " + systemReason(err));
}

}  // namespace skorra::stream
