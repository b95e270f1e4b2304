#pragma once

#include "core/result.h"

namespace rirederud::capability {

// What a command may need beyond the program itself. The libraries behind a
// capability are heavy to load (libcurl and libgit2 with their TLS, Kerberos,
// LDAP and SSH chains cost more than the whole rest of a run), so each lives
// in a module loaded only when a command needs it.
enum class Capability { http, git };

// The table of functions that provides the capability, of the type its user's
// header declares for it (service::HttpModule, project::templates::GitModule).
// Loaded once per process on first use and kept for its life. The error is
// one line naming the module and why it cannot be used.
Result<const void*> provide(Capability capability);

}  // namespace rirederud::capability
