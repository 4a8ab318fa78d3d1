// A certificate authority and a server certificate for 127.0.0.1 and
// localhost, made fresh for each test run.
#pragma once

#include <filesystem>
#include <string>

namespace korvendil::test_service {

struct TestCertificates {
    std::filesystem::path ca_file;    // the authority's certificate, PEM
    std::filesystem::path cert_file;  // the server's certificate, PEM
    std::filesystem::path key_file;   // the server's private key, PEM
};

// Writes ca.pem, server.pem and server-key.pem into `dir`. Returns an empty
// text on success, else what failed.
std::string make_test_certificates(const std::filesystem::path& dir, TestCertificates& out);

}  // namespace korvendil::test_service
