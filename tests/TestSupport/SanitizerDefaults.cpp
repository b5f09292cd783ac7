// Reports about third-party libraries that no test can mend, left out of every test process.
// The sanitizer runtimes look these hooks up in the executable at start-up (a runtime that is not
// there never calls them); the test support's CMake forces them into every executable that links
// the support library.
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    // GCC 12's runtime guesses where a block of dynamic TLS begins from the 16 bytes before it, as
    // glibc 2.19 laid them out; a block that glibc 2.36 happens to place 16 bytes into a page is
    // read as a made-up range, and the leak check at exit dies on it ("Tracer caught signal 11",
    // "DTLS 16 at 0x0002000001a3-..."), in about one exit in ten of a process whose gRPC threads
    // took TLS of a loaded library. Without the interception those blocks are ordinary heap blocks,
    // reached from each thread's own TLS, so the leak check still sees through them.
    return "intercept_tls_get_addr=0";
}

namespace
{
    // The process as it started: a child of fork has another id.
    const pid_t s_startedAs = ::getpid();
}

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    // c-ares, under gRPC's name resolver, loses the address list it makes up for "localhost".
    // GTK and the libraries under it (fontconfig, D-Bus, GLib) keep process-wide caches that they
    // never free; the setup view's tests load them. gRPC's event engine starts its pool's threads
    // again after each fork of the process: the argument handed to one that has not run yet when
    // the process exits is lost (seen after some hundreds of forks in one test process).
#define DROVO_LSAN_ALWAYS                                                                                              \
    "leak:libcares.so\n"                                                                                               \
    "leak:grpc_event_engine::experimental::ThreadPool::StartThread\n"                                                  \
    "leak:libfontconfig.so\n"                                                                                          \
    "leak:libdbus-1.so\n"                                                                                              \
    "leak:libglib-2.0.so\n"                                                                                            \
    "leak:libgobject-2.0.so\n"                                                                                         \
    "leak:libgio-2.0.so\n"                                                                                             \
    "leak:libgtk-3.so\n"                                                                                               \
    "leak:libgdk-3.so\n"                                                                                               \
    "leak:libpango\n"                                                                                                  \
    "leak:libcairo.so\n"
    // A child of fork has only the thread that forked: what the parent's other threads alone
    // reached (gRPC's threads, their OpenSSL state) is reached by nothing in the child, and the
    // waits that fork makes anew in the child (their parent's waiters are not there) are left as
    // they were on purpose. Neither can be freed by the child; its leak check at exit leaves them.
    static const char* const s_forkChild = DROVO_LSAN_ALWAYS "leak:libgrpc.so\n"
                                                             "leak:libgpr.so\n"
                                                             "leak:libcrypto.so\n"
                                                             "leak:Drovo::Support::ProcessWait::ProcessWait\n"
                                                             "leak:AliveWorks\n";
    return (::getpid() != s_startedAs) ? s_forkChild : DROVO_LSAN_ALWAYS;
#undef DROVO_LSAN_ALWAYS
}

extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    // Debian's gRPC, Abseil, protobuf and OpenSSL are not built for ThreadSanitizer: the hand-offs
    // between gRPC's threads go through synchronisation it cannot see (Abseil's futex mutexes,
    // gRPC's own atomics), so every buffer, message and TLS record that crosses them looks raced.
    return "called_from_lib:libgrpc.so.29\n"
           "called_from_lib:libgpr.so.29\n"
           "called_from_lib:libgrpc++.so.1.51\n"
           "race:libgrpc.so\n"
           "race:libgrpc++.so\n"
           "race:libgpr.so\n"
           "race:libabsl_\n"
           "race:libprotobuf-lite.so\n"
           "race:libupb.so\n"
           "race:grpc::internal::\n"
           "race:libcrypto.so\n"
           "race:libssl.so\n"
           // glibc frees a dynamic TLS block when a gRPC thread ends; TSan cannot see that the
           // thread is gone.
           "race:dl_deallocate_tls\n"
           // GTK, GLib and fontconfig (loaded by the setup view's tests) hand their caches between
           // their own worker threads through synchronisation built without ThreadSanitizer.
           "called_from_lib:libfontconfig.so.1\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n"
           "called_from_lib:libgtk-3.so.0\n"
           "called_from_lib:libgdk-3.so.0\n"
           "called_from_lib:libgdk_pixbuf-2.0.so.0\n"
           "called_from_lib:libpango-1.0.so.0\n"
           // A GTK library unlocks what another took through GLib's own futex locks: every mutex
           // report under the view's calls into GTK is one of those.
           "mutex:libkevra_setup_view.so\n"
           "mutex:libgdk_pixbuf-2.0.so\n"
           "mutex:libglib-2.0.so\n"
           "mutex:libpango\n"
           "race:libfontconfig.so\n"
           "race:libglib-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libgtk-3.so\n"
           "race:libgdk-3.so\n"
           "race:libpango\n"
           "race:libcairo.so\n"
           // Xlib's display lock, cairo's and GLX's are taken and given back inside those libraries,
           // all on the view's one thread; with the driver's connection lock held around a prompt,
           // their order looks inverted to a tool that sees only part of their calls.
           "deadlock:libX11.so\n"
           "deadlock:libcairo.so\n"
           "deadlock:libGLX.so\n";
}
