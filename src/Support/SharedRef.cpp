/*
 * Backs the header's inline counting with its out-of-line paths: ending the process on a broken
 * count, giving an object a starting count, and deleting it. Release reaches OnFinalRelease with
 * the count already at 0, so the destructor that the delete runs passes its check.
 */
#include "Support/SharedRef.h"

#include "Support/Drovo.h"

namespace Drovo::Support
{
    namespace Impl
    {
        void SyncAssertionFailed(const char* in_function, const char* in_file, int in_line,
                                 const char* in_expression) noexcept
        {
            drovo_abort(in_function, in_file, in_line, "Assertion Failed: %s", in_expression);
        }
    }

    ThreadSafeSharedObject::~ThreadSafeSharedObject()
    {
        if (m_refCount.load(std::memory_order_relaxed))
        {
            Impl::SyncAssertionFailed("Drovo::Support::ThreadSafeSharedObject::~ThreadSafeSharedObject", __FILE__,
                                      __LINE__, "!m_refCount.load(std::memory_order_relaxed)");
        }
    }

    void ThreadSafeSharedObject::OverrideInitialReferenceCount(std::uint32_t in_count) noexcept
    {
        // Check and store are two separate steps, so call this before another thread can reach the
        // object.
        if (HasReferences())
        {
            Impl::SyncAssertionFailed("Drovo::Support::ThreadSafeSharedObject::OverrideInitialReferenceCount", __FILE__,
                                      __LINE__, "!HasReferences()");
        }
        m_refCount.store(in_count, std::memory_order_release);
    }

    void ThreadSafeSharedObject::OnFinalRelease() noexcept
    {
        delete this;
    }
}
