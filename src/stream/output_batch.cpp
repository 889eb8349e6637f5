#include "stream/output_batch.hpp"

#include "core/output.hpp"

namespace skorra::stream {

void OutputBatch::flush() {
  if (text_.empty()) return;
  // Cleared first: after a failed write nothing is written twice.
  std::string out;
  out.swap(text_);
  text_.reserve(out.capacity());
  writeStdout(out);
}

}  // namespace skorra::stream
