/*
 * Builds throwaway X.509 certificates and their P-256 keys with OpenSSL and writes them as PEM
 * files. Each certificate passes through the same stages: NewKey, NewCert for the unsigned body,
 * AddExtension for each extension, then X509_sign, after which nothing in the body may change. The
 * authority's key and certificate stay in memory in Impl, where Issue takes them to sign server
 * certificates; SelfSigned needs no authority. A failed step leaves a message in why.
 */
#include "tests/support/TestCa.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>

namespace zvtest {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key NewKey() { return Key(EVP_EC_gen("P-256")); }

// The context names issuer and subject because some values are computed from them: "hash" digests
// the subject's public key, "keyid" copies the issuer's key identifier. X509_add_ext stores a
// copy, so ext is freed whether or not adding worked.
bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for subject's key, unsigned; issuerCert null: issued by itself.
Cert NewCert(EVP_PKEY* key, const std::string& commonName, X509* issuerCert, long notBefore, long notAfter) {
  Cert c(X509_new());
  if (!c) return nullptr;
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the serial within 8 bytes as a positive DER integer, without a
  // leading zero byte: a first byte of 0xE9 becomes 0x69.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.get()));
  BN_free(bn);
  // The version field counts from zero, so 2 means X.509 v3, the version that permits extensions.
  X509_set_version(c.get(), 2);
  X509_gmtime_adj(X509_getm_notBefore(c.get()), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), notAfter);
  X509_set_pubkey(c.get(), key);
  // name points into the certificate and is not freed here. It must be filled before the issuer is
  // set below, since X509_set_issuer_name copies the name as it is then.
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Zelvo test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(c.get(), issuerCert != nullptr ? X509_get_subject_name(issuerCert) : name);
  return c;
}

std::string AltNames(const CertSpec& spec) {
  std::string s;
  for (const std::string& d : spec.dnsNames) s += (s.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const std::string& a : spec.ipAddresses) s += (s.empty() ? "" : ",") + std::string("IP:") + a;
  return s;
}

// Writes one object per file: the certificate if cert is given, otherwise the key.
bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  bool ok = cert != nullptr ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose comes first in the expression so that the file is closed even after a failed write; its
  // result counts because buffered data may fail only then.
  ok = std::fclose(f) == 0 && ok;
  if (key != nullptr) ::chmod(path.c_str(), 0600);
  return ok;
}

bool WritePair(const std::string& base, X509* cert, EVP_PKEY* key, CertFiles& out) {
  out.certificate = base + ".crt";
  out.key = base + ".key";
  return WritePem(out.certificate, cert, nullptr) && WritePem(out.key, nullptr, key);
}

}  // namespace

struct TestCa::Impl {
  Key key;
  Cert cert;
};

// Defined here, where Impl is complete, as the unique_ptr to it needs.
TestCa::~TestCa() = default;

std::unique_ptr<TestCa> TestCa::Make(const std::string& dir, std::string& why) {
  ::mkdir(dir.c_str(), 0700);
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<TestCa> ca(new TestCa());
  ca->impl_ = std::make_unique<Impl>();
  Impl& i = *ca->impl_;
  i.key = NewKey();
  if (!i.key) {
    why = "no key for the test authority";
    return nullptr;
  }
  i.cert = NewCert(i.key.get(), "Zelvo test authority", nullptr, -3600, 30L * 24 * 3600);
  // The subject key identifier is needed later: Issue's "keyid" extension is taken from it.
  // Signing comes last because the signature covers the extensions.
  if (!i.cert || !AddExtension(i.cert.get(), i.cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(i.cert.get(), i.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExtension(i.cert.get(), i.cert.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(i.cert.get(), i.key.get(), EVP_sha256()) == 0) {
    why = "the test authority's certificate could not be made";
    return nullptr;
  }
  ca->certPath_ = dir + "/ca.crt";
  if (!WritePem(ca->certPath_, i.cert.get(), nullptr)) {
    why = "cannot write " + ca->certPath_;
    return nullptr;
  }
  return ca;
}

int TestCa::Issue(const CertSpec& spec, const std::string& base, CertFiles& out, std::string& why) {
  Key key = NewKey();
  // The first DNS name becomes the common name, or the first address if there is none; the spec
  // must therefore hold at least one of either.
  const std::string cn = spec.dnsNames.empty() ? spec.ipAddresses.front() : spec.dnsNames.front();
  Cert c = key ? NewCert(key.get(), cn, impl_->cert.get(), spec.notBefore, spec.notAfter) : nullptr;
  if (!c || !AddExtension(c.get(), impl_->cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(c.get(), impl_->cert.get(), NID_subject_alt_name, AltNames(spec)) ||
      !AddExtension(c.get(), impl_->cert.get(), NID_ext_key_usage, "serverAuth") ||
      !AddExtension(c.get(), impl_->cert.get(), NID_authority_key_identifier, "keyid") ||
      X509_sign(c.get(), impl_->key.get(), EVP_sha256()) == 0 || !WritePair(base, c.get(), key.get(), out)) {
    why = "the server certificate " + base + " could not be made";
    return 0;
  }
  return 1;
}

int TestCa::SelfSigned(const CertSpec& spec, const std::string& base, CertFiles& out, std::string& why) {
  Key key = NewKey();
  const std::string cn = spec.dnsNames.empty() ? spec.ipAddresses.front() : spec.dnsNames.front();
  Cert c = key ? NewCert(key.get(), cn, nullptr, spec.notBefore, spec.notAfter) : nullptr;
  // The certificate is its own issuer and its own key signs it, so no authority vouches for it.
  if (!c || !AddExtension(c.get(), c.get(), NID_subject_alt_name, AltNames(spec)) ||
      X509_sign(c.get(), key.get(), EVP_sha256()) == 0 || !WritePair(base, c.get(), key.get(), out)) {
    why = "the self-signed certificate " + base + " could not be made";
    return 0;
  }
  return 1;
}

}  // namespace zvtest
