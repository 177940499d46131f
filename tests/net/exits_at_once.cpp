// Stands in for a server that fails at once, on every platform.
int main() { return 1; }
