#pragma once

#include "devservice/state/store.h"

namespace rirederud::devservice {

// Where a version goes once it built: from then on it answers its calls.
class VersionPublisher {
 public:
  virtual ~VersionPublisher() = default;
  virtual void publish(const ServableVersion& version) = 0;
};

}  // namespace rirederud::devservice
