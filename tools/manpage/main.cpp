// orvane-manpage VERSION DATE: prints orvane's manual page, made from its command tree.

#include <cstdio>
#include <string>

#include "internal/adapters/driving/cli/root.hpp"
#include "internal/support/output.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: orvane-manpage VERSION DATE\n", stderr);
        return 1;
    }
    orvane::support::writeStdout(orvane::cli::ManPage(argv[1], argv[2]));
    return 0;
}
