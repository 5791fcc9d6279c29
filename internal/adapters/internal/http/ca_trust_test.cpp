/*
 * Checks how readTrust builds the certificate bundle from SSL_CERT_FILE and SSL_CERT_DIR, and what
 * it reports when it cannot. The helpers wrap short made-up content in DER and PEM, Dir puts it
 * into a temporary directory, and readWith calls readTrust with a map in place of the process
 * environment. Results are compared as text, so the tests pin order, removal of duplicates and the
 * wording of errors. No connection is made, so a short tag can stand for a whole certificate.
 */
#include "internal/adapters/internal/http/ca_trust.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace orvane::http::curl {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Packs up to three bytes into 24 bits and takes four 6-bit digits from them, highest first.
std::string base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        // A group of n bytes yields n + 1 digits, the rest being padding: with one byte left, i +
        // k passes the size at k = 2, which gives two digits and "==".
        for (std::size_t k = 0; k < 4; ++k) out += i + k <= bytes.size() ? digits[(v >> (18 - 6 * k)) & 63] : '=';
        // A full line is 64 digits plus its newline, so the size modulo 65 is 64 just when a line
        // has filled up.
        if (out.size() % 65 == 64) out += '\n';
    }
    return out;
}

// A DER SEQUENCE of the given content: the reader checks the PEM framing and the outer DER
// length only; libcurl parses what is inside. Content of 128 bytes or more has a long length.
std::string der(const std::string& content) {
    std::string d = "\x30";
    if (content.size() < 0x80) {
        d += static_cast<char>(content.size());
    } else {
        // 0x82 says that two length bytes follow, high byte first: 300 is written as 01 2C. Two
        // bytes hold lengths up to 65535.
        d += "\x82";
        d += static_cast<char>(content.size() >> 8);
        d += static_cast<char>(content.size() & 0xff);
    }
    return d + content;
}

std::string block(const std::string& label, const std::string& bytes) {
    return "-----BEGIN " + label + "-----\n" + base64(bytes) + "\n-----END " + label + "-----\n";
}

// The tag makes each certificate's text distinct, so a bundle can be compared with the
// concatenation expected of it.
std::string cert(const std::string& tag) { return block("CERTIFICATE", der(tag)); }
// These blocks are as well formed as a certificate's, so only their label can make the reader
// leave them out.
const std::string kKey = block("PRIVATE KEY", der("key"));
const std::string kCrl = block("X509 CRL", der("crl"));

struct Dir {
    std::string path;
    Dir() {
        // mkdtemp replaces the six X in place, so tmpl holds the real path only after the call.
        std::string tmpl = fs::temp_directory_path().string() + "/orvane-trust-XXXXXX";
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~Dir() { fs::remove_all(path); }
    // Creates missing parents, so that names such as "plain/b.pem" work. The stream is a
    // temporary, closed at the end of its statement, so the text is in the file before the path is
    // returned.
    std::string write(const std::string& name, const std::string& text) const {
        fs::create_directories(fs::path(path + "/" + name).parent_path());
        std::ofstream(path + "/" + name, std::ios::binary) << text;
        return path + "/" + name;
    }
    std::string sub(const std::string& name) const {
        fs::create_directories(path + "/" + name);
        return path + "/" + name;
    }
};

// A name missing from vars reads as empty, which is how EnvLookup reports an unset variable. The
// real environment is not touched, so settings on the machine cannot change a result.
support::Result<Trust> readWith(std::map<std::string, std::string> vars, const std::string& systemBundle) {
    return readTrust(
        [&](const std::string& name) {
            auto it = vars.find(name);
            return it == vars.end() ? std::string() : it->second;
        },
        systemBundle);
}

TEST(Trust, NothingSetLeavesTheDefaultsUntouched) {
    Dir d;
    // The system bundle exists here, yet the result stays empty: it is copied only when there is
    // something to add to it.
    auto r = readWith({}, d.write("system.crt", cert("sys")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bundle, "");
}

TEST(Trust, TheFileAddsItsCertificatesAfterTheSystemBundle) {
    Dir d;
    const std::string system = d.write("system.crt", cert("sys"));  // no trailing newline needed
    // The 300 bytes become 304 with the DER header, thus 408 digits: six lines of 64 and one of
    // 24.
    const std::string longer = cert(std::string(300, 'L'));         // a long DER length, several lines
    // The leading text, the key and the CRL must all be missing from the bundle, while the
    // certificates around them keep their order.
    const std::string file = d.write("ca.pem", "comment line\n" + cert("one") + kKey + longer + kCrl);
    auto r = readWith({{"SSL_CERT_FILE", file}}, system);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->bundle, cert("sys") + cert("one") + longer);

    // Without a system bundle (none built in, or gone) the extra anchors still apply.
    auto alone = readWith({{"SSL_CERT_FILE", file}}, d.path + "/missing.crt");
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->bundle, cert("one") + longer);
}

TEST(Trust, TheDirectoryGivesEveryPemFileOnceHashedOrNot) {
    Dir d;
    const std::string system = d.write("system.crt", cert("sys"));
    const std::string plain = d.sub("plain");
    // Written before a.crt but expected after it, so the order must come from the names, not from
    // creation.
    d.write("plain/b.pem", cert("b"));
    d.write("plain/a.crt", cert("a") + kKey);
    // In a directory, files without a certificate and subdirectories are passed over; as
    // SSL_CERT_FILE such a file would be an error.
    d.write("plain/README", "not a certificate");
    d.write("plain/revoked.r0", kCrl);
    d.sub("plain/nested");

    // A hashed directory: links by subject hash to the files, one dangling, and the system
    // bundle itself, as /etc/ssl/certs has them.
    const std::string hashed = d.sub("hashed");
    const std::string c = d.write("hashed/c.pem", cert("c"));
    fs::create_symlink(c, hashed + "/1a2b3c4d.0");
    fs::create_symlink(d.path + "/gone.pem", hashed + "/99999999.0");
    fs::create_symlink(system, hashed + "/ca-certificates.crt");

    // The empty entry between the two colons is skipped, and naming plain a second time adds
    // nothing. The links in hashed add no second copy of c or of the system certificate, and the
    // dangling one is no error.
    auto r = readWith({{"SSL_CERT_DIR", plain + ":" + hashed + "::" + plain}}, system);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->bundle, cert("sys") + cert("a") + cert("b") + cert("c"));

    // Duplicates are dropped across the two variables as well: c comes from the file and again
    // from the directory.
    auto both = readWith({{"SSL_CERT_FILE", c}, {"SSL_CERT_DIR", hashed}}, system);
    ASSERT_TRUE(both) << both.error().text();
    EXPECT_EQ(both->bundle, cert("sys") + cert("c"));
}

TEST(Trust, AnUnreadableBundleNamesTheVariableAndThePath) {
    Dir d;
    const std::string empty = d.write("empty.pem", "");
    const std::string keyOnly = d.write("key.pem", kKey);
    const std::string unended = d.write("unended.pem", "-----BEGIN CERTIFICATE-----\nMIIAAAA\n");
    const std::string garbled = d.write("garbled.pem", "-----BEGIN CERTIFICATE-----\nMII*AAA\n-----END CERTIFICATE-----\n");
    const std::string hollow = d.write("hollow.pem", "-----BEGIN CERTIFICATE-----\n\n-----END CERTIFICATE-----\n");
    // The header announces 300 bytes, but after the cut only 196 follow its own four.
    const std::string cutShort = d.write("short.pem", block("CERTIFICATE", der(std::string(300, 'x')).substr(0, 200)));
    // The opposite case: one byte remains after the end that the DER length gives.
    const std::string trailing = d.write("trailing.pem", block("CERTIFICATE", der("ab") + "c"));
    // The length is right and only the tag is not a SEQUENCE. The literal is split because a hex
    // escape takes every hex digit after it, and would swallow "ab".
    const std::string notSequence = d.write("octets.pem", block("CERTIFICATE", "\x04\x02"
                                                                               "ab"));
    // More digits after padding must be refused, even though each half is valid base64 by itself.
    const std::string afterPad = d.write("pad.pem", "-----BEGIN CERTIFICATE-----\nMAA=MAA=\n-----END CERTIFICATE-----\n");
    const std::string big = d.write("big.pem", "");
    // Extends the empty file to one byte over the limit without writing 8 MiB of data.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxCertFileBytes + 1)), 0);
    const std::string fifo = d.path + "/fifo.pem";
    // Opening a FIFO with no writer for plain blocking reading would hang, so this case also shows
    // that the reader does not wait on one.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string emptyDir = d.sub("emptydir");
    const std::string badDir = d.sub("baddir");
    // The good file sorts first, yet the broken one beside it fails the whole directory, and the
    // error names that file.
    d.write("baddir/ok.pem", cert("ok"));
    d.write("baddir/zz.pem", "-----BEGIN CERTIFICATE-----\nMAA=\n");
    const std::string goodDir = d.sub("gooddir");
    d.write("gooddir/ok.pem", cert("ok"));
    const std::string missing = d.path + "/missing";

    // The limits appear as literal text here, so changing kMaxCertFileBytes means changing the 8
    // MiB message too. The reasons for failed reads are the operating system's own words.
    const struct {
        std::string var, value, want;
    } cases[] = {
        {"SSL_CERT_FILE", missing, "SSL_CERT_FILE: cannot read " + missing + ": No such file or directory"},
        {"SSL_CERT_FILE", d.path, "SSL_CERT_FILE: cannot read " + d.path + ": Is a directory"},
        {"SSL_CERT_FILE", fifo, "SSL_CERT_FILE: cannot read " + fifo + ": not a regular file"},
        {"SSL_CERT_FILE", big, "SSL_CERT_FILE: cannot read " + big + ": larger than 8 MiB"},
        {"SSL_CERT_FILE", empty, "SSL_CERT_FILE: no PEM certificate in " + empty},
        {"SSL_CERT_FILE", keyOnly, "SSL_CERT_FILE: no PEM certificate in " + keyOnly},
        {"SSL_CERT_FILE", unended, "SSL_CERT_FILE: broken PEM certificate in " + unended},
        {"SSL_CERT_FILE", garbled, "SSL_CERT_FILE: broken PEM certificate in " + garbled},
        {"SSL_CERT_FILE", hollow, "SSL_CERT_FILE: broken PEM certificate in " + hollow},
        {"SSL_CERT_FILE", cutShort, "SSL_CERT_FILE: broken PEM certificate in " + cutShort},
        {"SSL_CERT_FILE", trailing, "SSL_CERT_FILE: broken PEM certificate in " + trailing},
        {"SSL_CERT_FILE", notSequence, "SSL_CERT_FILE: broken PEM certificate in " + notSequence},
        {"SSL_CERT_FILE", afterPad, "SSL_CERT_FILE: broken PEM certificate in " + afterPad},
        {"SSL_CERT_DIR", missing, "SSL_CERT_DIR: cannot read " + missing + ": No such file or directory"},
        {"SSL_CERT_DIR", empty, "SSL_CERT_DIR: cannot read " + empty + ": Not a directory"},
        {"SSL_CERT_DIR", emptyDir, "SSL_CERT_DIR: no PEM certificate in " + emptyDir},
        {"SSL_CERT_DIR", badDir, "SSL_CERT_DIR: broken PEM certificate in " + badDir + "/zz.pem"},
        {"SSL_CERT_DIR", goodDir + ":" + missing, "SSL_CERT_DIR: cannot read " + missing + ": No such file"},
    };
    for (const auto& c : cases) {
        auto r = readWith({{c.var, c.value}}, "");
        // Must stop the test when it fails, since the next line reads an error that exists only in
        // a failed result.
        ASSERT_FALSE(r) << c.var << "=" << c.value;
        EXPECT_THAT(r.error().text(), HasSubstr(c.want)) << c.var << "=" << c.value;
    }
}

TEST(Trust, ADirectoryWithTooManyEntriesIsRefused) {
    Dir d;
    const std::string many = d.sub("many");
    // The bound is inclusive, which makes 10001 files, one more than allowed.
    for (std::size_t i = 0; i <= kMaxCertDirEntries; ++i) {
        int fd = ::open((many + "/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    auto r = readWith({{"SSL_CERT_DIR", many}}, "");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "SSL_CERT_DIR: cannot read " + many + ": more than 10000 entries");
}

}  // namespace
}  // namespace orvane::http::curl
