// KExponentialBackoff: paces a retry or poll loop. NextDelay answers the milliseconds to wait
// before the next attempt, drawn within +-jitter around a centre that grows by the factor up to
// the maximum, or -1 once the time limit measured from Start has passed (0 or less: no limit). It
// never sleeps itself. One object serves one loop on one thread.
//
// The clock and the random source can be replaced (tests drive a loop without waiting).
#ifndef DROVO_DRIVER_UTILS_KEXPONENTIALBACKOFF_H
#define DROVO_DRIVER_UTILS_KEXPONENTIALBACKOFF_H

#include "Support/ILogger.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Drovo::Kevra
{
    struct KBackoffSource
    {
        // Milliseconds on a clock that only moves forward; only differences are used, so a change of the
        // wall clock never stretches or cuts a retry time-out.
        std::function<std::int64_t()> m_nowMs;
        // A pseudo-random integer from 0 to 32767.
        std::function<std::int32_t()> m_random;

        // The monotonic clock and the C library's generator.
        static KBackoffSource System();
    };

    class KExponentialBackoff
    {
    public:
        static constexpr std::int32_t RANDOM_MAX = 32767;

        explicit KExponentialBackoff(Support::ILogger* in_log, KBackoffSource in_source = KBackoffSource::System());
        KExponentialBackoff(std::int64_t in_initialDelayMs, std::int64_t in_maxDelayMs, std::int64_t in_timeoutMs,
                            double in_factor, double in_jitterRatio, Support::ILogger* in_log,
                            KBackoffSource in_source = KBackoffSource::System());

        void Start();
        std::int64_t NextDelay();
        bool IsTimedOut() const;
        // in_delayMs cut to what is left of the time limit, plus one millisecond so that the limit
        // has passed once the wait is over: a wait never carries a loop past its limit by a whole
        // step. Unchanged without a limit.
        std::int64_t ClipToTimeLeft(std::int64_t in_delayMs) const;

        double m_factor = 2.0;
        double m_jitterRatio = 0.15;
        std::int64_t m_currentDelayMs = 0;
        std::int64_t m_initialDelayMs = 250;
        std::int64_t m_maxDelayMs = 60000;
        std::int64_t m_startTimeMs = 0;
        std::int64_t m_timeoutMs = 300000;
        Support::ILogger* m_log;

    private:
        KBackoffSource m_source;
    };

    // A new back-off with the defaults; the caller owns it.
    std::unique_ptr<KExponentialBackoff> CreateExponentialBackoff(Support::ILogger* in_log,
                                                                  KBackoffSource in_source = KBackoffSource::System());
}

#endif
