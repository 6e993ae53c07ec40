#pragma once
// A self-signed certificate made at test time with the openssl command, for TLS
// tests on loopback. Being self-signed, the certificate is its own trust anchor.
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace ovrana::testing {

struct TestCertificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};

// `subject_alt_names` as openssl takes them, e.g. "DNS:localhost,IP:127.0.0.1".
inline TestCertificate make_certificate(const std::filesystem::path& folder, const std::string& subject_alt_names) {
  std::filesystem::create_directories(folder);
  TestCertificate made{folder / "cert.pem", folder / "key.pem"};
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=ovrana-test -addext "
      "subjectAltName=" +
      subject_alt_names +
      " -addext basicConstraints=critical,CA:TRUE"
      " -keyout '" +
      made.key.string() + "' -out '" + made.cert.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
  return made;
}

}  // namespace ovrana::testing
