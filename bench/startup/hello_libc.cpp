// A hello-world that loads only the C library: the floor of any process's start-up.
#include <unistd.h>

int main() { return write(1, "Hello, world!\n", 14) == 14 ? 0 : 1; }
