#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "core/file_io.h"

namespace rirederud::devservice {

// The standard output and error pipes of a child, read as they fill and
// closed when this goes away.
class OutputPipes {
 public:
  // Receives what one read of a pipe gave: which stream (0 output, 1 error) and the bytes.
  using Take = std::function<void(int stream, std::string_view bytes)>;

  OutputPipes(FileHandle output, FileHandle error) : pipes_{std::move(output), std::move(error)} {}

  // Waits up to `wait` for either pipe and hands what came to `take`; a
  // stream that ended is handed nothing and closed. False once both ended.
  bool pump(std::chrono::milliseconds wait, const Take& take);

 private:
  FileHandle pipes_[2];
  bool ended_[2] = {false, false};
};

}  // namespace rirederud::devservice
