#pragma once

#include <functional>
#include <string_view>

#include "core/result.h"

namespace rirederud::project::templates {

// The child's end of the pipe to its parent.
class ParentChannel {
 public:
  explicit ParentChannel(int fd) : fd_(fd) {}
  // False once the parent is no longer listening.
  bool send_text(std::string_view text) const;
  bool send_error(std::string_view message) const;

 private:
  int fd_;
};

using ChildWork = std::function<Status(const ParentChannel&)>;

// Runs `work` in a forked child process, so that it can be stopped at any
// moment, even deep inside library code that offers no way out. Text the child
// sends goes to `on_text` as it arrives; the child's Status comes back as the
// result. Once `stop_requested` answers true the child is killed at once and
// the error is "interrupted". The child never outlives this call, nor, on
// Linux, this process.
Status run_in_stoppable_child(const ChildWork& work, const std::function<void(std::string_view)>& on_text,
                              const std::function<bool()>& stop_requested);

}  // namespace rirederud::project::templates
