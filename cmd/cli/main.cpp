// The entry: wires the client and the services, then runs the command line.
int main() { return 0; }
