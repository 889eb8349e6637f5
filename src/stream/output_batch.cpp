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
  // Anything stdio still holds goes first, so that standard output keeps its order.
  int err = std::fflush(stdout) != 0 ? errno : 0;
  if (err == 0) err = writeAll(STDOUT_FILENO, text_);
  // Emptied also after a failure: nothing is written twice. The buffer keeps its capacity.
  text_.clear();
  if (err != 0) throw Error("write /dev/stdout: " + systemReason(err));
}

}  // namespace skorra::stream
