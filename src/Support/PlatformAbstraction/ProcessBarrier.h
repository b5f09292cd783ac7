// ProcessBarrier: membarrier(2)'s expedited barrier, which makes every running thread of the
// process pass a full memory barrier. It lets a path that runs rarely pay for the store-to-load
// order that a path running on every call would otherwise buy with a locked instruction: the
// frequent side then needs only a compiler barrier between its store and its load.
#ifndef DROVO_SUPPORT_PROCESSBARRIER_H
#define DROVO_SUPPORT_PROCESSBARRIER_H

namespace Drovo::Support::ProcessBarrier
{
    // Registers the process for the expedited barrier (once; later calls answer the first one's
    // result). False where the kernel or a seccomp filter refuses it: the frequent side must then
    // order its store and load itself.
    bool Enable() noexcept;

    // After Enable answered true: returns once every thread of the process has passed a full
    // barrier.
    void Run() noexcept;
}

#endif
