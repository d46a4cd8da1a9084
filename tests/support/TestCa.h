// A certificate authority made at test time with OpenSSL, and the server
// certificates the TLS tests need (good, expired, for another host,
// self-signed, from an authority nobody trusts). Keys are new on every run and
// live only in the test's temporary folder.
//
//   std::string why;
//   auto ca = zvtest::TestCa::Make(dir + "/ca", why);
//   zvtest::CertFiles good;
//   ca->Issue(zvtest::CertSpec{}, dir + "/good", good, why);
//   setenv("SSL_CERT_FILE", ca->CertPath().c_str(), 1);   // trust it
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zvtest {

struct CertSpec {
  std::vector<std::string> dnsNames{"localhost"};
  std::vector<std::string> ipAddresses{"127.0.0.1"};
  // Validity, in seconds from now.
  long notBefore = -3600;
  long notAfter = 30L * 24 * 3600;
};

struct CertFiles {
  std::string certificate;  // PEM
  std::string key;          // PEM, unencrypted
};

class TestCa {
 public:
  // A new authority with its self-signed certificate at dir/ca.crt. nullptr
  // (and why) on failure.
  static std::unique_ptr<TestCa> Make(const std::string& dir, std::string& why);
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::string& CertPath() const { return certPath_; }
  // A server certificate signed by this authority, written to base.crt and
  // base.key. 1/0.
  int Issue(const CertSpec& spec, const std::string& base, CertFiles& out, std::string& why);
  // A server certificate that signed itself. 1/0.
  static int SelfSigned(const CertSpec& spec, const std::string& base, CertFiles& out, std::string& why);

  struct Impl;

 private:
  TestCa() = default;
  std::unique_ptr<Impl> impl_;
  std::string certPath_;
};

}  // namespace zvtest
