#pragma once

#include <string>

#include "core/context.h"
#include "core/result.h"

namespace rirederud {

// Certificate authorities the user names in place of the system's store, as
// most TLS tools take them: CURL_CA_BUNDLE or else SSL_CERT_FILE names a file
// of certificates, SSL_CERT_DIR a directory of them. Empty means the system's
// default for that part.
struct TrustedCertificates {
  std::string file;
  std::string directory;

  bool named() const { return !file.empty() || !directory.empty(); }
};

// The certificate authorities the environment names, each checked to be
// readable, so that a mistyped path is reported once and by name instead of as
// a failed handshake.
Result<TrustedCertificates> trusted_certificates_from(const Environment& environment);

}  // namespace rirederud
