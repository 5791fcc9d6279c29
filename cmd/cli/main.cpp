// The entry: runs the command line; the wiring makes the client and the services only once an
// app or instance action is about to run, from the endpoint and credentials that won. Making
// them sends nothing: the first request is the command's own.

#include "internal/adapters/driving/cli/root.hpp"
#include "internal/wiring/platform.hpp"

int main(int argc, char** argv) { return orvane::cli::Execute(argc, argv, orvane::wiring::NewConsoleServices); }
