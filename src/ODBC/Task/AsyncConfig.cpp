/*
 * Keeps one process-wide flag per function id in a fixed table, which AllowAsync writes and
 * IsAsyncAllowed reads. The flags are atomics, so both may be called from several threads without
 * a lock.
 */
#include "ODBC/Task/AsyncConfig.h"

#include "Support/DrovoAbort.h"

#include <atomic>

namespace Drovo::ODBC
{
    namespace
    {
        constexpr std::size_t FUNCTION_COUNT = AsyncConfig::MAX_ID - AsyncConfig::MIN_ID + 1;
        // 31 - 0 + 1 = 32, the number of initialisers in s_flags. Widening the id range without
        // extending that list would zero-fill the new entries, which reads as NOT_ALLOWED; this
        // stops the build instead.
        static_assert(32 == FUNCTION_COUNT);

        constexpr std::int32_t ALLOWED = -1;
        constexpr std::int32_t NOT_ALLOWED = 0;

        // Constant-initialised, so the flags are in place before any code of the library runs; ids 18
        // and 19 (SQLNumParams, SQLNumResultCols) always answer at once.
        constinit std::atomic<std::int32_t> s_flags[FUNCTION_COUNT] = {
            ALLOWED, ALLOWED, ALLOWED, ALLOWED, ALLOWED, ALLOWED, ALLOWED, ALLOWED,     ALLOWED,     ALLOWED, ALLOWED,
            ALLOWED, ALLOWED, ALLOWED, ALLOWED, ALLOWED, ALLOWED, ALLOWED, NOT_ALLOWED, NOT_ALLOWED, ALLOWED, ALLOWED,
            ALLOWED, ALLOWED, ALLOWED, ALLOWED, ALLOWED, ALLOWED, ALLOWED, ALLOWED,     ALLOWED,     ALLOWED,
        };
    }

    void AsyncConfig::AllowAsync(std::int32_t in_functionID, bool in_allow)
    {
        DROVO_ASSERT((MIN_ID <= in_functionID) && (in_functionID <= MAX_ID));
        // The id is the index itself, which holds because MIN_ID is 0. Relaxed order is enough
        // since no other data is published through the flag.
        s_flags[static_cast<std::size_t>(in_functionID)].store(in_allow ? ALLOWED : NOT_ALLOWED,
                                                               std::memory_order_relaxed);
    }

    bool AsyncConfig::IsAsyncAllowed(std::int32_t in_functionID)
    {
        DROVO_ASSERT((MIN_ID <= in_functionID) && (in_functionID <= MAX_ID));
        return ALLOWED == s_flags[static_cast<std::size_t>(in_functionID)].load(std::memory_order_relaxed);
    }
}
