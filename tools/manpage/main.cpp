// orvane-manpage VERSION DATE: prints orvane's manual page, made from its command tree.

#include <string>

#include "internal/adapters/driving/cli/root.hpp"
#include "internal/support/output.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        orvane::support::writeStderr("usage: orvane-manpage VERSION DATE\n");
        return 1;
    }
    orvane::support::writeStdout(orvane::cli::ManPage(argv[1], argv[2]));
    return 0;
}
