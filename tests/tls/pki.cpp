/*
 * Makes a throwaway certificate authority with the openssl tool, and three server certificates
 * signed by it, in a temporary directory. testPki() builds the set on first use and shares it for
 * the rest of the process, whose end removes the directory. make() creates the CA first, because
 * sign() needs its certificate and key, and then lays out two CA directories, one plain and one
 * with hash names.
 */
#include "tests/tls/pki.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tests/support/process.hpp"

namespace orvane::tls_e2e {
namespace {

namespace fs = std::filesystem;

struct Owned : Pki {
    ~Owned() {
        // The error_code form reports failure without throwing, which a destructor must not do. It
        // also cleans up when make() throws halfway.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void openssl(const std::string& tool, std::vector<std::string> args) {
    args.insert(args.begin(), tool);
    testing::RunOptions opts;
    opts.timeout = std::chrono::milliseconds(20000);
    auto r = testing::run(args, opts);
    if (r.status != 0) throw std::runtime_error("openssl " + args.at(1) + " failed: " + r.err);
}

const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};

Leaf sign(const std::string& tool, const Pki& p, const std::string& name, const std::string& altNames,
          const std::string& days, int serial) {
    Leaf l{p.dir + "/" + name + ".pem", p.dir + "/" + name + ".key"};
    const std::string csr = p.dir + "/" + name + ".csr";
    const std::string ext = p.dir + "/" + name + ".ext";
    std::ofstream(ext) << "subjectAltName=" << altNames << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    std::vector<std::string> req = {"req", "-keyout", l.key, "-out", csr, "-subj", "/CN=" + name};
    // The key options go right after "req", giving "req -newkey ec ... -nodes -keyout ...". -nodes
    // leaves the key unencrypted, so no passphrase is asked for.
    req.insert(req.begin() + 1, kNewKey.begin(), kNewKey.end());
    openssl(tool, req);
    // A negative number of days gives a certificate whose validity ended before it began.
    openssl(tool, {"x509", "-req", "-in", csr, "-CA", p.caCert, "-CAkey", p.dir + "/ca.key", "-set_serial",
                   std::to_string(serial), "-days", days, "-extfile", ext, "-out", l.cert});
    return l;
}

std::unique_ptr<Owned> make() {
    auto tool = findTool("openssl");
    if (!tool) return nullptr;
    auto p = std::make_unique<Owned>();
    std::string tmpl = fs::temp_directory_path().string() + "/orvane-pki-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    p->dir = tmpl;
    p->caCert = p->dir + "/ca.pem";
    std::vector<std::string> ca = {"req", "-x509", "-keyout", p->dir + "/ca.key", "-out", p->caCert, "-days", "2",
                                   "-subj", "/CN=orvane test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                                   "-addext", "keyUsage=critical,keyCertSign,cRLSign"};
    ca.insert(ca.begin() + 2, kNewKey.begin(), kNewKey.end());
    openssl(*tool, ca);
    p->good = sign(*tool, *p, "good", "IP:127.0.0.1,DNS:localhost", "2", 2);
    // Each bad certificate differs from the good one in what the test is about: wrong-host has
    // valid dates but another name, expired has the right names but dates in the past. So each is
    // refused for its own reason. Serial numbers differ, as one issuer's must.
    p->wrongHost = sign(*tool, *p, "wrong-host", "DNS:wrong.example", "2", 3);
    p->expired = sign(*tool, *p, "expired", "IP:127.0.0.1,DNS:localhost", "-1", 4);

    p->plainDir = p->dir + "/plain";
    p->hashedDir = p->dir + "/hashed";
    for (const auto& d : {p->plainDir, p->hashedDir}) {
        fs::create_directory(d);
        fs::copy_file(p->caCert, d + "/ca.pem");
    }
    openssl(*tool, {"rehash", p->hashedDir});
    // Only the hash names stay, so that nothing but OpenSSL's own layout is found there.
    std::vector<fs::path> links;
    // The links are gathered first because changing a directory while iterating over it may upset
    // the iteration.
    for (const auto& e : fs::directory_iterator(p->hashedDir))
        if (e.is_symlink()) links.push_back(e.path());
    for (const auto& link : links) {
        // Each link points to ca.pem, which is removed below, so a real copy takes its place under
        // the same hash name.
        fs::remove(link);
        fs::copy_file(p->caCert, link);
    }
    fs::remove(p->hashedDir + "/ca.pem");
    if (links.empty()) throw std::runtime_error("openssl rehash made no hash link in " + p->hashedDir);
    return p;
}

}  // namespace

std::optional<std::string> findTool(const std::string& name) {
    std::vector<std::string> dirs;
    if (const char* path = ::getenv("PATH")) {
        std::string s = path;
        // Empty entries are skipped: "/a::/b" yields "/a" and "/b". The fixed directories come
        // after those from PATH, so a tool found through PATH wins.
        for (size_t start = 0; start <= s.size();) {
            size_t end = s.find(':', start);
            if (end == std::string::npos) end = s.size();
            if (end > start) dirs.push_back(s.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const char* d : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) dirs.push_back(d);
    for (const auto& d : dirs) {
        std::string p = d + "/" + name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return std::nullopt;
}

const Pki* testPki() {
    // A null result is kept as well, so a missing openssl is looked up only once; if make()
    // throws, the next call tries again.
    static std::unique_ptr<Owned> pki = make();
    return pki.get();
}

}  // namespace orvane::tls_e2e
