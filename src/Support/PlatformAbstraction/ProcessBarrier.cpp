#include "Support/PlatformAbstraction/ProcessBarrier.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Drovo::Support::ProcessBarrier
{
    namespace
    {
        int Membarrier(int in_command) noexcept
        {
            return static_cast<int>(syscall(SYS_membarrier, in_command, 0));
        }
    }

    bool Enable() noexcept
    {
        static const bool s_enabled = (0 == Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED));
        return s_enabled;
    }

    void Run() noexcept
    {
        // A registered process is never refused the expedited barrier; should a kernel do so
        // anyway, the global one (no registration, slower) gives the same order.
        if (0 != Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED))
        {
            Membarrier(MEMBARRIER_CMD_GLOBAL);
        }
    }
}
