// kevra_storage_read_helper: serves the storage read channel of a process where gRPC cannot
// (KHelperChannel.h). It is a new program, so its gRPC starts whole: it loads the module named on its
// command line and serves the channel of its socket (Helper/KHelperServe.h). It ends when the socket
// closes: the channel's end, or the end of the process that started it.
//
// Usage (by the module only): kevra_storage_read_helper <module path>, with the socket as
// descriptor 3.
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/Helper/KHelperServe.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KStorageReadWire.h"

#include <cstdio>

#include <dlfcn.h>
#include <unistd.h>

namespace
{
    using namespace Drovo::Kevra::HighThroughputAPI;
    namespace Wire = StorageRead::Wire;

    constexpr int CALLS = Wire::HELPER_CALL_FD;
}

int main(int argc, char** argv)
{
    if (2 != argc)
    {
        std::fprintf(stderr, "%s is started by the Corvalyn ODBC driver's storage read module only\n",
                     (0 < argc) ? argv[0] : "kevra_storage_read_helper");
        return 2;
    }
    // Detached at once: the process that started this one waits only for this first process, and
    // nothing is left for the application to reap.
    const pid_t detached = ::fork();
    if (0 != detached)
    {
        ::_exit((0 < detached) ? 0 : 1);
    }

    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const auto entry = (nullptr == library)
                           ? nullptr
                           : reinterpret_cast<KStorageReadModuleEntry>(::dlsym(library, STORAGE_READ_MODULE_ENTRY));
    const KStorageReadModule* module = (nullptr == entry) ? nullptr : entry();
    if ((nullptr == module) || (STORAGE_READ_MODULE_ABI != module->m_abi))
    {
        return 1;
    }
    // gRPC's lines would reach the application's standard error: they are dropped, and what fails
    // reaches the driver as the status of its call.
    module->m_routeLog(nullptr);
    StorageRead::ServeChannel(*module, CALLS);
    // Nothing this process holds outlives it, and the clean-ups at exit (gRPC's, c-ares', OpenSSL's)
    // would only race gRPC's idle threads: the helper ends here, as a process killed would.
    std::fflush(stderr);
    ::_exit(0);
}
