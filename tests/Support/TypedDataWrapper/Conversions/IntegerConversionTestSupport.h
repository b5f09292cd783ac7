// Helpers of the integer conversion tests: a listener that records every post, and a runner that
// calls one functor on a value with a target pre-filled with a marker byte, so that a test sees
// exactly which bytes the functor wrote, the length it reported and what it posted.
#ifndef DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTEGERCONVERSIONTESTSUPPORT_H
#define DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTEGERCONVERSIONTESTSUPPORT_H

#include "SqlToCFunctorTestSupport.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Drovo::Support::IntegerConversionTest
{
    inline constexpr unsigned char TARGET_MARKER = 0xCC;
    inline constexpr std::size_t TARGET_SIZE = 64;

    using Test::PostedResult;
    using Test::RecordingConversionListener;

    struct FunctorOutcome
    {
        std::int64_t m_length = 0;
        std::vector<PostedResult> m_posts;
        std::array<unsigned char, TARGET_SIZE> m_target{};

        // True when no byte of the target was written.
        bool TargetUntouched() const
        {
            for (unsigned char byte : m_target)
            {
                if (TARGET_MARKER != byte)
                {
                    return false;
                }
            }
            return true;
        }

        template <typename T>
        T TargetAs() const
        {
            T value;
            std::memcpy(&value, m_target.data(), sizeof(T));
            return value;
        }

        bool PostedOnly(const char* in_key, std::int32_t in_overflowInfo) const
        {
            return (1 == m_posts.size()) && (in_key == m_posts[0].m_key) &&
                   (in_overflowInfo == m_posts[0].m_overflowInfo);
        }
    };

    // Calls in_functor on in_value with a marked target (or none) and in_length as the entry
    // value of the length cell.
    template <typename TFunctor, typename TValue>
    FunctorOutcome RunFunctor(const TFunctor& in_functor, TValue in_value, bool in_withTarget = true,
                              std::int64_t in_length = static_cast<std::int64_t>(TARGET_SIZE))
    {
        FunctorOutcome outcome;
        outcome.m_target.fill(TARGET_MARKER);
        RecordingConversionListener listener;
        outcome.m_length = in_length;
        in_functor(&in_value, sizeof(TValue), in_withTarget ? outcome.m_target.data() : nullptr, &outcome.m_length,
                   &listener);
        outcome.m_posts = listener.m_posts;
        return outcome;
    }
}

#endif
