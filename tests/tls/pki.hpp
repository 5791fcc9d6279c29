#pragma once
// A throwaway certificate authority for the TLS tests, made with the openssl command in a
// temporary directory that goes away with the process.

#include <optional>
#include <string>

namespace orvane::tls_e2e {

struct Leaf {
    std::string cert, key;  // PEM files
};

struct Pki {
    std::string dir;
    std::string caCert;     // the CA certificate, PEM
    std::string hashedDir;  // the CA certificate under its subject hash (openssl rehash)
    std::string plainDir;   // the CA certificate as ca.pem, without hash links
    Leaf good;              // for 127.0.0.1 and localhost
    Leaf wrongHost;         // for wrong.example only
    Leaf expired;           // for 127.0.0.1, no longer valid
};

// The full path of a program found in PATH or the usual system directories, if any.
std::optional<std::string> findTool(const std::string& name);

// The process's PKI, made on first use; null when openssl is missing. Throws when openssl fails.
const Pki* testPki();

}  // namespace orvane::tls_e2e
