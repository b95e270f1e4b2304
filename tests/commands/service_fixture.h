#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/context.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"

namespace rirederud::commands {

// A handler's world: a home directory holding a key file, a fake service on
// loopback as the API base, and output captured in memory.
class ServiceCommandTest : public ::testing::Test {
 protected:
  static constexpr const char* api_key = "qf-test-key-3b1f9c2d7e";

  ServiceCommandTest() : context(out, err) {
    context.env.set("HOME", home.path().string());
    context.working_directory = home.path();
    context.build.api_base_url = service.base_url();
    std::ofstream(home.path() / ".rirederud") << "apikey: " << api_key << "\nenv: rirederud\n";
  }

  void remove_key_file() { std::filesystem::remove(home.path() / ".rirederud"); }

  // Whatever happened, the key never reaches the user's screen.
  void TearDown() override {
    EXPECT_EQ(out.str().find(api_key), std::string::npos) << out.str();
    EXPECT_EQ(err.str().find(api_key), std::string::npos) << err.str();
  }

  testing::TempDir home;
  testing::FakeService service;
  std::ostringstream out;
  std::ostringstream err;
  Context context;
};

}  // namespace rirederud::commands
