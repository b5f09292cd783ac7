// Leak reports of third-party libraries that no test can mend, left out of every test process.
// The leak sanitizer's runtime looks this hook up in the executable at start-up (without it the
// hook is never called); the test support's CMake forces it into every executable that links
// the support library.

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    // c-ares, under gRPC's name resolver, loses the address list it makes up for "localhost".
    return "leak:libcares.so\n";
}
