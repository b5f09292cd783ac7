/*
 * Computes the waits of a retry or poll loop from two pieces of state, the current centre and the
 * start time, which Start sets and both constructors initialise through it. NextDelay checks the
 * limit, draws a delay around the centre and then grows the centre for the following call.
 * ClipToTimeLeft can then shorten that delay; it changes no state. Time and randomness come only
 * through the KBackoffSource.
 */
#include "Driver/Utils/KExponentialBackoff.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KExponentialBackoff";
    }

    KBackoffSource KBackoffSource::System()
    {
        return KBackoffSource{[]
                              {
                                  return std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                      .count();
                              },
                              []
                              {
                                  // The remainder folds the generator's range, whose upper end
                                  // depends on the C library, into 0 to RANDOM_MAX, the range
                                  // NextDelay divides by.
                                  return static_cast<std::int32_t>(std::rand() % (KExponentialBackoff::RANDOM_MAX + 1));
                              }};
    }

    KExponentialBackoff::KExponentialBackoff(Support::ILogger* in_log, KBackoffSource in_source)
        : m_log(in_log), m_source(std::move(in_source))
    {
        // Start calls m_nowMs, so the source must already be in place and hold a callable clock.
        Start();
    }

    KExponentialBackoff::KExponentialBackoff(std::int64_t in_initialDelayMs, std::int64_t in_maxDelayMs,
                                             std::int64_t in_timeoutMs, double in_factor, double in_jitterRatio,
                                             Support::ILogger* in_log, KBackoffSource in_source)
        : m_factor(in_factor), m_jitterRatio(in_jitterRatio), m_initialDelayMs(in_initialDelayMs),
          m_maxDelayMs(in_maxDelayMs), m_timeoutMs(in_timeoutMs), m_log(in_log), m_source(std::move(in_source))
    {
        Start();
    }

    void KExponentialBackoff::Start()
    {
        // Calling Start again reuses the object for a new loop: the centre returns to the initial
        // delay and the time limit counts from now. The initial delay is not capped here, so one
        // above the maximum is used once as it is.
        m_currentDelayMs = m_initialDelayMs;
        m_startTimeMs = m_source.m_nowMs();
        DEBUG_LOG(m_log, NS, CLASS, CLASS, "StartTime: %lld", static_cast<long long>(m_startTimeMs));
    }

    std::int64_t KExponentialBackoff::NextDelay()
    {
        const std::int64_t elapsed = m_source.m_nowMs() - m_startTimeMs;
        DEBUG_LOG(m_log, NS, CLASS, CLASS, "ElapsedTime: %lld Timeout: %lld", static_cast<long long>(elapsed),
                  static_cast<long long>(m_timeoutMs));
        // Reads the clock again; the elapsed value above serves only the log. A loop must test for
        // -1 before clipping, since ClipToTimeLeft turns it into 0 when there is a limit.
        if (IsTimedOut())
        {
            return -1;
        }
        const double centre = static_cast<double>(m_currentDelayMs);
        const double jitter = centre * m_jitterRatio;
        const double low = centre - jitter;
        const double random = static_cast<double>(m_source.m_random());
        // With centre 250 and ratio 0.15, low is 212.5 and the width 76: random 0 gives 212 and
        // 32767 gives 288 after truncation.
        const auto delay = static_cast<std::int64_t>(
            (random / static_cast<double>(RANDOM_MAX)) * ((centre + jitter) - low + 1.0) + low);
        // Grown after the draw, so the first delay lies around the initial one. The defaults give
        // centres 250, 500, 1000 and so on, with 60000 in place of 64000 at the ninth. The cap
        // holds for the centre only: jitter can still lift a delay to 69001.
        m_currentDelayMs = static_cast<std::int64_t>(static_cast<double>(m_currentDelayMs) * m_factor);
        if (m_currentDelayMs > m_maxDelayMs)
        {
            m_currentDelayMs = m_maxDelayMs;
        }
        return delay;
    }

    bool KExponentialBackoff::IsTimedOut() const
    {
        // Strictly greater: at exactly the limit another attempt is still allowed.
        return (m_timeoutMs > 0) && ((m_source.m_nowMs() - m_startTimeMs) > m_timeoutMs);
    }

    std::int64_t KExponentialBackoff::ClipToTimeLeft(std::int64_t in_delayMs) const
    {
        if (m_timeoutMs <= 0)
        {
            return in_delayMs;
        }
        // With a limit of 300000 and 299900 elapsed, left is 101, so a delay of 250 becomes 101
        // and the wait ends at 300001, where IsTimedOut is true.
        const std::int64_t left = m_timeoutMs - (m_source.m_nowMs() - m_startTimeMs) + 1;
        // The inner max keeps the upper bound at 0 or more, because std::clamp is undefined when
        // its bounds cross. Past the limit, left is 0 or negative and the result is 0.
        return std::clamp<std::int64_t>(left, 0, std::max<std::int64_t>(in_delayMs, 0));
    }

    std::unique_ptr<KExponentialBackoff> CreateExponentialBackoff(Support::ILogger* in_log, KBackoffSource in_source)
    {
        return std::make_unique<KExponentialBackoff>(in_log, std::move(in_source));
    }
}
