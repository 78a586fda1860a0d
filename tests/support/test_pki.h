// A throw-away certificate authority and a server certificate signed by it,
// made at test time with OpenSSL (no key material is kept in the tree).
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct testPKI {
  std::string caPem;    // the authority's certificate
  std::string certPem;  // the server's certificate
  std::string keyPem;   // the server's private key
};

// A server certificate valid for the given DNS names and IP addresses.
testPKI makeTestPKI(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ips);

// The same, signed by an existing authority (certificate and key in PEM).
testPKI issueTestCertificate(const std::string& caPem, const std::string& caKeyPem,
                             const std::vector<std::string>& dnsNames, const std::vector<std::string>& ips);

// The DER bytes of a PEM certificate.
std::string derOf(const std::string& pem);

}  // namespace testing_support
