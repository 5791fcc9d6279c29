#include "internal/adapters/internal/http/ca_trust.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "internal/adapters/internal/http/curl_api.hpp"
#include "internal/adapters/internal/http/same_name.hpp"
#include "internal/support/env.hpp"
#include "internal/support/system_file.hpp"

namespace orvane::http::curl {

using support::fail;
using support::Result;

namespace {

constexpr const char* kFileVar = "SSL_CERT_FILE";
constexpr const char* kDirVar = "SSL_CERT_DIR";

// A file read whole, or why it could not be: the reason alone, without the path.
Result<std::string> readBounded(const std::string& path) {
    // Non-blocking, so that a FIFO in its place cannot hang us.
    auto fd = support::openForReading(path, O_NONBLOCK);
    if (!fd) return fail(std::strerror(fd.error()));
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    if (static_cast<std::size_t>(st.st_size) > kMaxCertFileBytes)
        return fail(fmt::format("larger than {} MiB", kMaxCertFileBytes >> 20));
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd->get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) break;  // the file shrank meanwhile
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

// The bytes of a base64 text with white space anywhere; nullopt when it is not base64.
std::optional<std::string> decodeBase64(std::string_view text) {
    std::string out;
    unsigned bits = 0;
    int held = 0;
    bool padded = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* p = c == '\0' ? nullptr : std::strchr(digits, c);
        if (p == nullptr || padded) return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(p - digits);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xff);
        }
    }
    return out;
}

// Whether the bytes are one DER SEQUENCE whose length fits them exactly, as a certificate is:
// libcurl would otherwise refuse the whole bundle on every connection, naming neither.
bool isDerSequence(std::string_view der) {
    if (der.size() < 2 || static_cast<unsigned char>(der[0]) != 0x30) return false;
    const auto first = static_cast<unsigned char>(der[1]);
    std::size_t length = first, header = 2;
    if (first >= 0x80) {
        const std::size_t n = first & 0x7f;
        if (n == 0 || n > 4 || der.size() < 2 + n) return false;
        length = 0;
        for (std::size_t i = 0; i < n; ++i) length = (length << 8) | static_cast<unsigned char>(der[2 + i]);
        header = 2 + n;
    }
    return length > 0 && header + length == der.size();
}

// Appends the certificate blocks of a PEM text (other blocks, keys and CRLs, and text between
// blocks are left out) and returns how many; nullopt when a certificate block is broken.
std::optional<int> appendCertificates(std::string_view text, std::string& out) {
    constexpr std::string_view begin = "-----BEGIN ";
    constexpr std::string_view dashes = "-----";
    int count = 0;
    for (std::size_t at = text.find(begin); at != std::string_view::npos; at = text.find(begin, at)) {
        const std::size_t labelStart = at + begin.size();
        const std::size_t labelEnd = text.find(dashes, labelStart);
        if (labelEnd == std::string_view::npos) break;
        const std::string_view label = text.substr(labelStart, labelEnd - labelStart);
        const std::size_t bodyStart = labelEnd + dashes.size();
        const std::string endLine = fmt::format("-----END {}-----", label);
        const std::size_t bodyEnd = text.find(endLine, bodyStart);
        if (label != "CERTIFICATE" && label != "TRUSTED CERTIFICATE") {
            at = bodyEnd == std::string_view::npos ? bodyStart : bodyEnd + endLine.size();
            continue;
        }
        if (bodyEnd == std::string_view::npos) return std::nullopt;
        auto der = decodeBase64(text.substr(bodyStart, bodyEnd - bodyStart));
        if (!der || !isDerSequence(*der)) return std::nullopt;
        out.append(text.substr(at, bodyEnd + endLine.size() - at));
        out += '\n';
        ++count;
        at = bodyEnd + endLine.size();
    }
    return count;
}

std::string canonical(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
}

support::Status checkTotal(const Trust& t, const char* var, const std::string& path) {
    if (t.bundle.size() <= kMaxTrustBytes) return {};
    return fail(fmt::format("{}: cannot read {}: more than {} MiB of certificates", var, path, kMaxTrustBytes >> 20));
}

support::Status addFile(Trust& t, const std::string& path) {
    auto text = readBounded(path);
    if (!text) return fail(fmt::format("{}: cannot read {}: {}", kFileVar, path, text.error().text()));
    auto n = appendCertificates(*text, t.bundle);
    if (!n) return fail(fmt::format("{}: broken PEM certificate in {}", kFileVar, path));
    if (*n == 0) return fail(fmt::format("{}: no PEM certificate in {}", kFileVar, path));
    return checkTotal(t, kFileVar, path);
}

Result<std::vector<std::string>> entryNames(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return fail(fmt::format("{}: cannot read {}: {}", kDirVar, dir, std::strerror(errno)));
    std::vector<std::string> names;
    bool tooMany = false;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (names.size() == kMaxCertDirEntries) {
            tooMany = true;
            break;
        }
        names.emplace_back(name);
    }
    ::closedir(d);
    if (tooMany) return fail(fmt::format("{}: cannot read {}: more than {} entries", kDirVar, dir, kMaxCertDirEntries));
    std::ranges::sort(names);
    return names;
}

// Every PEM file of the directory: a hashed one (whose links name the same files, read once)
// and a plain one alike.
support::Status addDir(Trust& t, const std::string& dir, std::set<std::string>& seen) {
    auto names = entryNames(dir);
    if (!names) return fail(names.error());
    int found = 0;
    bool readBefore = false;  // a file already read, under another name or in another directory
    for (const auto& name : *names) {
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (const int err = support::statFile(path, st); err != 0) {
            if (err == ENOENT) continue;  // a link whose file is gone, as a stale hashed directory has
            return fail(fmt::format("{}: cannot read {}: {}", kDirVar, path, std::strerror(err)));
        }
        if (!S_ISREG(st.st_mode)) continue;
        if (!seen.insert(canonical(path)).second) {
            readBefore = true;
            continue;
        }
        auto text = readBounded(path);
        if (!text) return fail(fmt::format("{}: cannot read {}: {}", kDirVar, path, text.error().text()));
        auto n = appendCertificates(*text, t.bundle);
        if (!n) return fail(fmt::format("{}: broken PEM certificate in {}", kDirVar, path));
        found += *n;
        if (auto st2 = checkTotal(t, kDirVar, dir); !st2) return st2;
    }
    if (found == 0 && !readBefore) return fail(fmt::format("{}: no PEM certificate in {}", kDirVar, dir));
    return {};
}

}  // namespace

Result<Trust> readTrust(const EnvLookup& env, const std::string& systemBundle) {
    const std::string file = env(kFileVar);
    const std::string dirs = env(kDirVar);
    Trust t;
    if (file.empty() && dirs.empty()) return t;

    std::set<std::string> seen;
    if (!systemBundle.empty()) {
        // Kept as libcurl would read it; when it is missing the extra anchors still apply.
        if (auto text = readBounded(systemBundle)) {
            t.bundle = std::move(*text);
            if (!t.bundle.empty() && t.bundle.back() != '\n') t.bundle += '\n';
            seen.insert(canonical(systemBundle));
        }
    }
    if (!file.empty()) {
        if (auto st = addFile(t, file); !st) return fail(st.error());
        seen.insert(canonical(file));
    }
    // A list separated by colons, as OpenSSL reads the variable.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (end > start) {
            if (auto st = addDir(t, dirs.substr(start, end - start), seen); !st) return fail(st.error());
        }
        start = end + 1;
    }
    return t;
}

namespace {

// The process's trust, read from its environment on the first request and kept.
Result<const Trust*> processTrust(const Api& api) {
    static std::once_flag once;
    static Trust trust;
    static std::optional<support::Error> failure;
    std::call_once(once, [&api] {
        std::string systemBundle;
        if (CURL* probe = api.easy_init()) {
            char* path = nullptr;
            if (api.easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path != nullptr) systemBundle = path;
            api.easy_cleanup(probe);
        }
        auto r = readTrust([](const std::string& name) { return support::getEnvOrDefault(name, ""); }, systemBundle);
        if (r)
            trust = std::move(*r);
        else
            failure = r.error();
    });
    if (failure) return fail(*failure);
    return &trust;
}

// Only HTTPS needs the extra CAs; reading them costs about 30M instructions with the system
// bundle named, which a plain-HTTP call need not pay.
bool isHttps(std::string_view url) { return url.size() >= 8 && sameName(url.substr(0, 8), "https://"); }

}  // namespace

Result<const Trust*> trustFor(const Api& api, std::string_view url) {
    if (!isHttps(url)) return static_cast<const Trust*>(nullptr);
    return processTrust(api);  // read once per process
}

void applyTrust(const Api& api, CURL* easy, const Trust& trust) {
    if (trust.bundle.empty()) return;
    // Not copied: the bundle lives as long as the process's trust.
    curl_blob blob{const_cast<char*>(trust.bundle.data()), trust.bundle.size(), CURL_BLOB_NOCOPY};
    api.easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
}

}  // namespace orvane::http::curl
