#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "devservice/platform/toolchains.h"

namespace rirederud::devservice {

// Where the service keeps what it makes (unpacked versions, build caches) and
// where its adapters, which host an entry point in an instance, are.
struct ServicePaths {
  std::filesystem::path state;
  std::filesystem::path adapters;
  // The sandbox program that builds and instances run under; empty when they
  // run as plain processes.
  std::filesystem::path sandbox_program;
  // The toolchains on the search path of the user who started the service,
  // shared by the builds and the instances of one service.
  std::shared_ptr<Toolchains> toolchains = std::make_shared<Toolchains>(service_search_path());

  std::filesystem::path version_folder(const std::string& function_id, std::int64_t version) const {
    return state / "functions" / function_id / ("v" + std::to_string(version));
  }
};

}  // namespace rirederud::devservice
