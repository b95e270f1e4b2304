#pragma once

#include <array>
#include <string_view>

#include "core/result.h"
#include "functionspec/spec_record.h"

namespace rirederud::functionspec {

inline constexpr std::array<std::string_view, 8> node_runtimes{"nodejs20", "nodejs18", "nodejs16", "nodejs14",
                                                               "nodejs12", "nodejs10", "nodejs8",  "nodejs6"};
inline constexpr std::array<std::string_view, 6> python_runtimes{"python312", "python311", "python310",
                                                                 "python39",  "python38",  "python37"};
inline constexpr std::array<std::string_view, 9> go_runtimes{"go122", "go121", "go120", "go119", "go118",
                                                             "go116", "go113", "go112", "go111"};
inline constexpr std::array<std::string_view, 3> java_runtimes{"java21", "java17", "java11"};
inline constexpr std::array<std::string_view, 4> ruby_runtimes{"ruby32", "ruby30", "ruby27", "ruby26"};
inline constexpr std::array<std::string_view, 3> php_runtimes{"php82", "php81", "php74"};
inline constexpr std::array<std::string_view, 2> dotnet_runtimes{"dotnet8", "dotnet6"};

// Every runtime the platform accepts: Node, Python, Go, Java, Ruby, PHP, .NET.
const std::array<std::string_view, 35>& all_runtimes();

// "v" and a major number, optionally ".minor" and ".patch"; only the full
// form may carry a pre-release ("-rc.1") and build ("+build.5") part.
bool is_semantic_version(std::string_view text);

// The platform's rules for a spec: version (defaulted to v1.0.0 when empty),
// required fields, short-name form and a known runtime. Stops at the first
// failure; changes made up to then stay in `spec`.
Status validate(QuelmSpec& spec);

// The rules for the requirements: a request type, upper-cased request, input
// and output types from the known sets, named query parameters (whose empty
// description and example data become "NO_DESC"). Stops at the first failure;
// changes made up to then stay in `spec`.
Status validate_params(QuelmSpec& spec);

}  // namespace rirederud::functionspec
