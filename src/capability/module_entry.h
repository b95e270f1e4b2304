#pragma once

namespace rirederud::capability {

// What a module's entry function gives the program. The stamp must equal the
// program's own: a module left from another build would otherwise be called
// through function tables of another shape.
struct ModuleEntry {
  const char* interface_stamp;
  const void* functions;
};

}  // namespace rirederud::capability

// Declares the entry function a module exports under the C name `name`.
#define RIREDERUD_MODULE_ENTRY(name) \
  extern "C" __attribute__((visibility("default"))) const rirederud::capability::ModuleEntry* name()
