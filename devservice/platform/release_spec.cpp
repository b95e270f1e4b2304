/*
 * Turns a function's spec text into the release record the store keeps. The spec is decoded, then
 * checked by the platform's two validators in turn, and the first failure's error is returned as
 * it is.
 */
#include "devservice/platform/release_spec.h"

#include "devservice/platform/browser_access.h"
#include "functionspec/spec_file.h"
#include "functionspec/validation.h"
#include "json/record.h"

namespace rirederud::devservice {

Result<FunctionRelease> read_release_spec(std::string_view spec_text) {
  auto spec = functionspec::decode_spec(spec_text);
  if (!spec) return spec.error();
  if (auto valid = functionspec::validate(*spec); !valid) return valid.error();
  if (auto valid = functionspec::validate_params(*spec); !valid) return valid.error();

  FunctionRelease release;
  release.name = spec->short_name;
  release.description = spec->description;
  release.runtime = spec->runtime;
  release.entry_point = spec->entry_point;
  // Which pages may call the function is the service's own setting, kept
  // beside the requirement the program knows.
  auto origins = BrowserAccess::origins_in_spec(spec_text);
  if (!origins) return origins.error();
  // The origins come from the raw spec text, not the decoded spec. They are merged into the
  // re-encoded requirements. A spec whose origins cannot be read fails at this point, after
  // validation has passed.
  release.requirements_json = BrowserAccess::with_origins(json::encode(*spec->requirements), *origins);
  release.tags = spec->tags;
  release.ai = spec->ai;
  return release;
}

}  // namespace rirederud::devservice
