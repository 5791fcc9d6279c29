#pragma once
// The certificate authorities that server certificates are checked against: the system store,
// plus the file named by SSL_CERT_FILE and the directories named by SSL_CERT_DIR, which
// operators set for a private platform CA as other command-line tools honour them.
// Verification itself is always on; nothing here can turn it off.

#include <curl/curl.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace orvane::http::curl {

struct Api;

// Bounds on what is read: per file, in all, and entries per directory.
inline constexpr std::size_t kMaxCertFileBytes = 8u << 20;
inline constexpr std::size_t kMaxTrustBytes = 64u << 20;
inline constexpr std::size_t kMaxCertDirEntries = 10000;

struct Trust {
    // PEM certificates given to libcurl in place of its CA file: the system bundle, then the
    // extra ones. Empty when neither variable is set, and libcurl's defaults apply untouched.
    std::string bundle;
};

// The value of a variable, empty when unset.
using EnvLookup = std::function<std::string(const std::string&)>;

// Reads the anchors the environment names. systemBundle is libcurl's CA file (empty: none);
// it is kept first, as it is, so the system store stays trusted. The default CA directory
// needs no copy: libcurl keeps using it beside the bundle. Failures name the variable and
// the path: "SSL_CERT_FILE: cannot read /x: No such file or directory".
support::Result<Trust> readTrust(const EnvLookup& env, const std::string& systemBundle);

// The trust a request to url is checked against: the process's (read from its environment
// on the first HTTPS request and kept) for HTTPS, none (null) for plain HTTP.
support::Result<const Trust*> trustFor(const Api& api, std::string_view url);

// Sets the handle's CA options; needed after every reset of the handle. trust outlives it.
void applyTrust(const Api& api, CURL* easy, const Trust& trust);

}  // namespace orvane::http::curl
