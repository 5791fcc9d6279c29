/*
 * Runs the parser against real files, links, pipes and devices and compares whole messages, so
 * that both the order of the steps and the wrapping of each error are pinned down. A helper folds
 * a result into one string, which lets success and failure share one comparison. Each test builds
 * its files in a temporary directory of its own, removed when the test ends. The permission checks
 * may fork, because root would not be refused.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/config/parser.hpp"

namespace orvane::config {
namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X's in the buffer it is given, hence a modifiable string and not a
        // literal.
        std::string tmpl = fs::temp_directory_path().string() + "/orvane-config-XXXXXX";
        path = ::mkdtemp(tmpl.data());
        ::chmod(path.c_str(), 0755);  // the unprivileged child of the permission test must enter it
    }
    ~TempDir() {
        // The error_code overloads are used because a throw from a destructor would end the test
        // program.
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    // name may contain directories, which are created first. The stream is a temporary, closed at
    // the end of its statement, so the content has been handed to the system before the path is
    // returned. Binary mode keeps line ends as given.
    std::string write(const std::string& name, std::string_view content) const {
        std::string p = path + "/" + name;
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::string path;
};

const std::string kHead = "kind: orvane-deployment\nmetadata: {name: web, appVersion: 1.0.0, organization: acme}\n";
// Indented by two blanks so that it continues a spec mapping, and therefore must follow text that
// has opened one.
const std::string kTargets = "  infraTemplate:\n    - {region: EU, cloudletOrg: op, cloudletName: site-1, flavorName: small}\n";

// manifest goes into the YAML verbatim, so a caller can pass a quoted scalar with escapes, as the
// case with a NUL byte does.
std::string k8sFile(const std::string& manifest) {
    return kHead + "spec:\n  k8sApp:\n    manifestFile: " + manifest + "\n" + kTargets;
}

// The error text of a parse, or "ok" and what it yielded.
std::string parse(const std::string& filename) {
    auto r = ConfigParser().ParseFile(filename);
    if (!r) return r.error().text();
    // The path is read back from the returned configuration, so it shows what resolving made of
    // it. Without a manifest both parts are empty and the text is "ok  []", with two blanks.
    return "ok " + r->config->Spec.GetManifestFile() + " [" + r->manifest + "]";
}

TEST(ParseFile, StepsAndTheirMessages) {
    TempDir d;
    const std::string p = d.path;
    // The carriage return, the odd indent and the trailing blank are there to show that the
    // manifest text is passed on byte for byte, neither parsed nor trimmed.
    d.write("k8s/web.yaml", "apiVersion: v1\r\n  kind: Pod \n");
    d.write("one-newline.yaml", "\n");
    d.write("empty-manifest.yaml", "");
    fs::create_directory(p + "/manifest-dir");
    // Two links that point at each other: following either fails with "too many levels of symbolic
    // links", not with "no such file", so it must not be reported as a missing file.
    fs::create_symlink(p + "/loop-a", p + "/loop-b");
    fs::create_symlink(p + "/loop-b", p + "/loop-a");
    // Opening follows the link and finds no target, which gives the same error number, and so the
    // same message, as a missing file.
    fs::create_symlink(p + "/nowhere", p + "/dangling.yaml");
    fs::create_directory(p + "/dir.yaml");

    struct Case {
        // file is a name inside the temporary directory when the case has content to write, and
        // otherwise the path to parse as it stands.
        std::string name, file, content, want;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"no name", "", "", "filename cannot be empty"},
        {"missing", p + "/missing.yaml", "", "configuration file does not exist: " + p + "/missing.yaml"},
        {"dangling link", p + "/dangling.yaml", "", "configuration file does not exist: " + p + "/dangling.yaml"},
        {"directory", p + "/dir.yaml", "",
         "failed to read configuration file " + p + "/dir.yaml: read " + p + "/dir.yaml: is a directory"},
        {"symlink loop", p + "/loop-a", "",
         "failed to read configuration file " + p + "/loop-a: open " + p + "/loop-a: too many levels of symbolic links"},
        {"under a plain file", p + "/k8s/web.yaml/deploy.yaml", "",
         "failed to read configuration file " + p + "/k8s/web.yaml/deploy.yaml: open " + p +
             "/k8s/web.yaml/deploy.yaml: not a directory"},
        {"zero bytes", "empty.yaml", "", "failed to parse configuration file " + p + "/empty.yaml: configuration data cannot be empty"},
        {"one blank line", "blank.yaml", "\n", "configuration validation failed in " + p + "/blank.yaml: kind is required"},
        {"bad YAML", "bad.yaml", "x: [\n",
         "failed to parse configuration file " + p + "/bad.yaml: YAML parsing failed: line 2, column 1: "
         "did not find expected node content (while parsing a flow node at line 2, column 1)"},
        {"relative manifest resolved, text unchanged", "app.yaml", k8sFile("k8s/web.yaml"),
         "ok " + p + "/k8s/web.yaml [apiVersion: v1\r\n  kind: Pod \n]"},
        {"dot segments resolved", "sub/app.yaml", k8sFile("../k8s/./web.yaml"), "ok " + p + "/k8s/web.yaml [apiVersion: v1\r\n  kind: Pod \n]"},
        {"absolute manifest kept", "abs.yaml", k8sFile(p + "/k8s/../k8s/web.yaml"),
         "ok " + p + "/k8s/../k8s/web.yaml [apiVersion: v1\r\n  kind: Pod \n]"},
        {"k8s app without manifest", "nomanifest.yaml", kHead + "spec:\n  k8sApp: {}\n" + kTargets,
         "configuration validation failed in " + p + "/nomanifest.yaml: spec validation failed: k8sApp validation failed: "
         "manifestFile is required"},
        {"manifest missing", "gone.yaml", k8sFile("k8s/gone.yaml"),
         "configuration validation failed in " + p + "/gone.yaml: spec validation failed: k8sApp validation failed: "
         "manifestFile does not exist: " + p + "/k8s/gone.yaml"},
        {"manifest is a directory", "mdir.yaml", k8sFile("manifest-dir"),
         "failed to read manifest files: manifest file validation failed: manifest file cannot be a directory: " + p + "/manifest-dir"},
        {"manifest of zero bytes", "mempty.yaml", k8sFile("empty-manifest.yaml"),
         "failed to read manifest files: manifest file validation failed: manifest file cannot be empty: " + p +
             "/empty-manifest.yaml"},
        {"invalid file with an empty manifest reports the validation fault", "both.yaml",
         kHead + "spec:\n  k8sApp: {manifestFile: empty-manifest.yaml}\n",
         "configuration validation failed in " + p + "/both.yaml: spec validation failed: "
         "infraTemplate is required and must contain at least one target"},
        {"manifest of one newline", "newline.yaml", k8sFile("one-newline.yaml"), "ok " + p + "/one-newline.yaml [\n]"},
        {"manifest symlink loop", "mloop.yaml", k8sFile("loop-a"),
         "failed to read manifest files: manifest file validation failed: cannot access manifest file " + p + "/loop-a: stat " +
             p + "/loop-a: too many levels of symbolic links"},
        {"manifest is /dev/zero", "mzero.yaml", k8sFile("/dev/zero"),
         "failed to read manifest files: manifest file validation failed: manifest file cannot be empty: /dev/zero"},
        {"manifest path with a NUL byte", "nul.yaml", k8sFile("\"one-newline.yaml\\0x\""),
         std::string("failed to read manifest files: manifest file validation failed: cannot access manifest file ") + p +
             "/one-newline.yaml" + '\0' + "x: stat " + p + "/one-newline.yaml" + '\0' + "x: invalid argument"},
        {"docker app without manifest", "docker.yaml", kHead + "spec:\n  dockerApp: {image: nginx}\n" + kTargets, "ok  []"},
        {"docker app with manifest", "docker-m.yaml", kHead + "spec:\n  dockerApp: {image: nginx, manifestFile: one-newline.yaml}\n" + kTargets,
         "ok " + p + "/one-newline.yaml [\n]"},
        {"deployment file is /dev/zero", "/dev/zero", "",
         "failed to read configuration file /dev/zero: read /dev/zero: the file is larger than 64 MiB"},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string file = c.file;
        // Empty content normally means that nothing is written. The case of zero bytes needs a
        // file that exists and is empty, so it is picked out by its name.
        if (!c.content.empty() || c.file.ends_with("empty.yaml")) file = d.write(c.file, c.content);
        EXPECT_EQ(parse(file), c.want) << c.name;
    }
}

// A bare file name has "." as its directory, and the resolved manifest must come out as
// "web.yaml", without a leading "./".
TEST(ParseFile, RelativeFileNameKeepsRelativeManifest) {
    TempDir d;
    d.write("web.yaml", "kind: Pod\n");
    d.write("deploy.yaml", k8sFile("web.yaml"));
    // The working directory belongs to the whole process, so it is put back before the check and
    // before the temporary directory is removed.
    std::string before = fs::current_path();
    fs::current_path(d.path);
    std::string got = parse("deploy.yaml");
    fs::current_path(before);
    EXPECT_EQ(got, "ok web.yaml [kind: Pod\n]");
}

TEST(ParseFile, StreamsAreReadWhole) {
    TempDir d;
    // The manifest is named by its absolute path, because a relative one would resolve against
    // /dev/fd in the first half of the test.
    std::string manifest = d.write("m.yaml", "kind: Pod\n");
    std::string content = k8sFile(manifest);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Closing the write end is what lets the reader see the end of the stream; while it stayed
    // open in this process, the parse would wait for more.
    std::jthread writer([&] {
        for (size_t off = 0; off < content.size(); off += 7)  // small writes: the reader must not stop early
            (void)!::write(fds[1], content.data() + off, std::min<size_t>(7, content.size() - off));
        ::close(fds[1]);
    });
    EXPECT_EQ(parse("/dev/fd/" + std::to_string(fds[0])), "ok " + manifest + " [kind: Pod\n]");
    // Joined while fds[0] is still open, since writing to a pipe that has no reader left raises
    // SIGPIPE.
    writer.join();
    ::close(fds[0]);

    std::string fifo = d.path + "/fifo.yaml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so this needs its own thread; the
    // open inside the parse releases it. The thread is joined at the end of the scope, before the
    // directory is removed.
    std::jthread fifoWriter([&] { std::ofstream(fifo) << content; });
    EXPECT_EQ(parse(fifo), "ok " + manifest + " [kind: Pod\n]");
    ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));  // frees the writer if the parse never opened the FIFO
}

TEST(ParseFile, SizeBounds) {
    TempDir d;
    std::string big = d.path + "/big.yaml";
    {
        // Creates the file, since truncate can only resize one that exists.
        std::ofstream(big) << "";
        // One byte over the bound, 67108865 against 67108864, so the size check ahead of the first
        // read must refuse it.
        ASSERT_EQ(::truncate(big.c_str(), (64 << 20) + 1), 0);  // sparse: nothing is read
    }
    EXPECT_EQ(parse(big), "failed to read configuration file " + big + ": read " + big + ": the file is larger than 64 MiB");

    // The same file as a manifest passes the access check, being neither a directory nor empty,
    // and is stopped by the read.
    std::string file = d.write("app.yaml", k8sFile(big));
    EXPECT_EQ(parse(file), "failed to read manifest files: cannot read manifest file " + big + ": read " + big +
                               ": the file is larger than 64 MiB");
}

// Both files are well under the bound. Their single fault lies at the far end, so the expected
// message can only appear if everything before it was read and decoded.
TEST(ParseFile, TwentyMegabyteFiles) {
    TempDir d;
    std::string many = kHead + "spec:\n  dockerApp: {image: nginx}\n  infraTemplate:\n";
    size_t n = 0;
    while (many.size() < (20u << 20)) {
        many += "    - {region: EU, cloudletOrg: op, cloudletName: site-" + std::to_string(n) + ", flavorName: small}\n";
        ++n;
    }
    // The targets before this one are numbered 0 to n - 1, so the one lacking flavorName has index
    // n, which the message must name.
    many += "    - {region: EU, cloudletOrg: op, cloudletName: last}\n";
    std::string p = d.write("many.yaml", many);
    EXPECT_EQ(parse(p), "configuration validation failed in " + p + ": spec validation failed: infraTemplate[" +
                            std::to_string(n) + "] validation failed: flavorName is required");

    // The double quotes keep the trailing blank, which YAML would strip from a plain scalar. The
    // file has no spec either, yet the metadata fault is the one reported.
    std::string longName = "kind: orvane-deployment\nmetadata:\n  name: \"" + std::string(20u << 20, 'x') + " \"\n";
    p = d.write("long.yaml", longName);
    EXPECT_EQ(parse(p), "configuration validation failed in " + p +
                            ": metadata validation failed: metadata.name cannot have leading/trailing whitespace");
}

// Root reads any file, so the check runs in a child that gave its privileges away.
std::string parseWithoutPrivileges(const std::string& file) {
    if (::geteuid() != 0) return parse(file);
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The group is given up first: once the user has changed, the process may no longer change
        // its group.
        std::string got = (::setgid(65534) == 0 && ::setuid(65534) == 0) ? parse(file) : "setuid failed";
        (void)!::write(fds[1], got.data(), got.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    // Reads until the child's end of the pipe is closed, and before waiting for the child, so that
    // a long result cannot fill the pipe and leave both processes waiting on each other.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return got;
}

TEST(ParseFile, UnreadableFiles) {
    TempDir d;
    // The content plays no part in the result, since the open already fails.
    std::string secret = d.write("secret.yaml", k8sFile("/dev/null"));
    ::chmod(secret.c_str(), 0);
    EXPECT_EQ(parseWithoutPrivileges(secret),
              "failed to read configuration file " + secret + ": open " + secret + ": permission denied");

    // Looking up a file's status needs no read permission on the file itself, so this manifest
    // passes validation and the access check and fails when it is opened.
    std::string manifest = d.write("manifest.yaml", "kind: Pod\n");
    ::chmod(manifest.c_str(), 0);
    std::string file = d.write("app.yaml", k8sFile("manifest.yaml"));
    EXPECT_EQ(parseWithoutPrivileges(file), "failed to read manifest files: cannot read manifest file " + manifest +
                                                ": open " + manifest + ": permission denied");

    // A manifest that cannot even be looked at passes the existence check and fails the access check.
    std::string hidden = d.write("closed/m.yaml", "kind: Pod\n");
    ::chmod((d.path + "/closed").c_str(), 0);
    file = d.write("hidden.yaml", k8sFile("closed/m.yaml"));
    // clang-format off
    EXPECT_EQ(parseWithoutPrivileges(file), "failed to read manifest files: manifest file validation failed: "
                                            "cannot access manifest file " + hidden + ": stat " + hidden + ": permission denied");
    // clang-format on
}

}  // namespace
}  // namespace orvane::config
