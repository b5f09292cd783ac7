// HandleGenerator: hands out the small numbers that stand for ODBC handles. Values start at 1
// (0, the null handle, is never given), freed values are reused first in, first out before any
// new value is minted, and GenerateHandle throws HY014 "TooManyHandles" when no value is left.
// Thread-safe. Each value must be given back exactly once; giving back a value that was never
// handed out ends the process.
#ifndef DROVO_ODBC_DRIVER_HANDLEGENERATOR_H
#define DROVO_ODBC_DRIVER_HANDLEGENERATOR_H

#include "Support/CriticalSection.h"
#include "Support/ProcessLocks.h"

#include <cstdint>
#include <vector>

namespace Drovo::ODBC
{
    template <typename THandle>
    class HandleGenerator
    {
    public:
        // in_maxHandle: the largest value that may be handed out; in_firstHandle: the first one.
        HandleGenerator(std::uint64_t in_maxHandle, std::uint64_t in_firstHandle);

        HandleGenerator(const HandleGenerator&) = delete;
        HandleGenerator& operator=(const HandleGenerator&) = delete;

        THandle GenerateHandle();
        void RemoveHandle(THandle in_handle);

    private:
        // First in, first out from two stacks: pushes go to the input vector, pops drain the
        // output vector, which is refilled (reversed) from the input when it runs dry.
        class Queue
        {
        public:
            Queue() : m_inputVec(&m_first), m_outputVec(&m_second) {}
            Queue(const Queue&) = delete;
            Queue& operator=(const Queue&) = delete;

            void Push(THandle in_value);
            THandle Pop();
            bool IsEmpty() const { return m_first.empty() && m_second.empty(); }

        private:
            std::vector<THandle> m_first;
            std::vector<THandle> m_second;
            std::vector<THandle>* m_inputVec;
            std::vector<THandle>* m_outputVec;
        };

        Support::CriticalSection m_lock;
        Support::ProcessLock m_lockEntry{"handle generator", Support::ProcessLockRank::Leaf, m_lock};
        Queue m_queue;
        std::uint64_t m_maxHandle;
        std::uint64_t m_nextHandle;
    };

    extern template class HandleGenerator<void*>;
}

#endif
