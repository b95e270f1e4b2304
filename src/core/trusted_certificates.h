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
  // The variable that named `file`, and SSL_CERT_FILE's value when it is set
  // too but CURL_CA_BUNDLE names the file in its place.
  std::string file_variable;
  std::string overridden_file;

  bool named() const { return !file.empty() || !directory.empty(); }
};

// Which authorities a connection trusts, with the setting that named them,
// for a message about a certificate they did not vouch for: "the system's
// certificate store", or for example "the authorities in /a.pem named by
// CURL_CA_BUNDLE (which overrides SSL_CERT_FILE=/b.pem)".
std::string trusted_certificates_description(const TrustedCertificates& trusted);

// The certificate authorities the environment names, each checked to be
// readable, so that a mistyped path is reported once and by name instead of as
// a failed handshake.
Result<TrustedCertificates> trusted_certificates_from(const Environment& environment);

}  // namespace rirederud
