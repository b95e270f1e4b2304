#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <sstream>
#include <string>

#include "devservice/server.h"

namespace rirederud::devservice::testing {

// The development service started in this process with this source tree's
// adapters, and a client that sends `key` with every call. Targets are sent
// exactly as written, already encoded as the program encodes them.
class RunningServiceTest : public ::testing::Test {
 protected:
  void start_service(ServiceOptions options, const std::string& key) {
    options.adapters_directory = RIREDERUD_SOURCE_DIR "/devservice/platform/adapters";
    auto started = RunningService::start(options, log_);
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
    client_->set_default_headers({{"x-qf-apikey", key}});
    client_->set_url_encode(false);
  }

  std::ostringstream log_;
  std::unique_ptr<RunningService> service_;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace rirederud::devservice::testing
