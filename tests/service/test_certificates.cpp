/*
 * Makes a self-signed authority and a server certificate signed by it, each with a fresh P-256
 * key, and writes them as PEM files. The authority has to come first, because the server
 * certificate takes its issuer name, its authority key identifier and its signature from it. The
 * authority's private key is never written, so no further certificate can be signed once the
 * function returns. Failures travel up as null pointers or false and become a short text for the
 * caller.
 */
#include "service/test_certificates.hpp"

#include <cstdio>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace korvendil::test_service {

namespace {

// These deleters let every early return below release the OpenSSL objects.
struct KeyDeleter { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertDeleter { void operator()(X509* c) const { X509_free(c); } };
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

Key make_key() { return Key(EVP_EC_gen("P-256")); }

bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Gives the extension code both certificates: "hash" reads the subject's public key, and
    // "keyid" reads the issuer's subject key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores its own copy, so this one is freed whether or not adding it worked.
    X509_EXTENSION_free(ext);
    return ok;
}

Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial, bool ca) {
    Cert cert(X509_new());
    if (!cert) return nullptr;
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starts an hour in the past, so a small clock difference does not make the certificate not
    // yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // Without an issuer the certificate names itself as issuer. Its subject must already be filled
    // in, as it is copied just below.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = true;
    if (ca) {
        ok = add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        ok = add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
             add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
             add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    if (!ok || X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) return nullptr;
    return cert;
}

// Writes the certificate when there is one, else the private key, without encryption.
bool write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    bool ok = cert != nullptr ? PEM_write_X509(file, cert) == 1
                              : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose stands first so that the file is closed even after a failed write, and an error while
    // flushing counts as failure too.
    return std::fclose(file) == 0 && ok;
}

}  // namespace

std::string make_test_certificates(const std::filesystem::path& dir, TestCertificates& out) {
    Key ca_key = make_key();
    Key server_key = make_key();
    if (!ca_key || !server_key) return "key generation failed";
    Cert ca = make_cert(ca_key.get(), "KORVENDIL test authority", nullptr, ca_key.get(), 1, true);
    if (!ca) return "authority certificate failed";
    Cert server = make_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2, false);
    if (!server) return "server certificate failed";
    out.ca_file = dir / "ca.pem";
    out.cert_file = dir / "server.pem";
    out.key_file = dir / "server-key.pem";
    if (!write_pem(out.ca_file, ca.get(), nullptr) || !write_pem(out.cert_file, server.get(), nullptr) ||
        !write_pem(out.key_file, nullptr, server_key.get())) {
        return "writing the certificates failed";
    }
    return {};
}

}  // namespace korvendil::test_service
