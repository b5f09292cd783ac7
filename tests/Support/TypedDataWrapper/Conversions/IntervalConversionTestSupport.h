// Helpers of the interval conversion tests: a listener that records every post, a type-erased
// call of any functor, and a run that calls it with a target pre-filled with a marker byte so
// that a test sees exactly what was written, the length reported and what was posted.
#ifndef DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTERVALCONVERSIONTESTSUPPORT_H
#define DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTERVALCONVERSIONTESTSUPPORT_H

#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Drovo::Support::IntervalConvTest
{
    inline constexpr unsigned char MARKER = 0xCC;
    inline constexpr std::size_t TARGET_BYTES = 96;

    // One post as (key, info): the overflow info for the overflow keys, the truncation info for
    // "FractionalTrunc", -1 otherwise.
    struct Post
    {
        std::string Key;
        std::int32_t Info = -1;

        bool operator==(const Post&) const = default;
    };

    inline std::ostream& operator<<(std::ostream& io_stream, const Post& in_post)
    {
        return io_stream << in_post.Key << "(" << in_post.Info << ")";
    }

    // The object representation of a value, to compare with what a functor wrote.
    template <typename T>
    std::vector<unsigned char> Bytes(const T& in_value)
    {
        std::vector<unsigned char> bytes(sizeof(T));
        std::memcpy(bytes.data(), &in_value, sizeof(T));
        return bytes;
    }

    inline const Post NONE_POSTED{};
    inline Post Overflow(std::int32_t in_info)
    {
        return {"NumericValOutOfRange", in_info};
    }
    inline Post FieldOverflow(std::int32_t in_info)
    {
        return {"IntervalFieldOverflow", in_info};
    }
    inline Post Truncation(std::int32_t in_info)
    {
        return {"FractionalTrunc", in_info};
    }
    inline Post InvalidChar()
    {
        return {"InvalidCharValForCast", -1};
    }

    class RecordingListener : public IConversionListener
    {
    public:
        void Post(const ConversionResult& in_result) override
        {
            IntervalConvTest::Post post{in_result.GetMessageKey().GetAsUTF8(), -1};
            const ConversionState state = in_result.GetConversionState();
            if (CONV_FRACTIONAL_TRUNCATION == state)
            {
                post.Info = in_result.GetFractionalTruncationInfo();
            }
            else if ((CONV_NUMERIC_OUT_OF_RANGE == state) || (CONV_INTERVAL_FIELD_OVERFLOW == state))
            {
                post.Info = in_result.GetOverflowInfo();
            }
            m_posts.push_back(post);
        }

        std::vector<IntervalConvTest::Post> m_posts;
    };

    using AnyFunctor = std::function<void(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*)>;

    // Wraps a functor (kept alive by the returned call) into a plain call.
    template <typename TFunctor>
    AnyFunctor Erase(TFunctor&& in_functor)
    {
        auto functor = std::make_shared<std::decay_t<TFunctor>>(std::move(in_functor));
        return [functor](const void* in_source, std::int64_t in_sourceLength, void* out_target,
                         std::int64_t* io_targetLength, IConversionListener* in_listener)
        {
            (*functor)(in_source, in_sourceLength, out_target, io_targetLength, in_listener);
        };
    }

    struct Outcome
    {
        std::int64_t Length = 0;
        std::vector<IntervalConvTest::Post> Posts;
        std::array<unsigned char, TARGET_BYTES> Target{};

        bool Untouched() const
        {
            for (unsigned char byte : Target)
            {
                if (MARKER != byte)
                {
                    return false;
                }
            }
            return true;
        }

        // The last post (what a retaining listener keeps), or NONE_POSTED.
        IntervalConvTest::Post Last() const { return Posts.empty() ? NONE_POSTED : Posts.back(); }

        template <typename T>
        T As() const
        {
            T value;
            std::memcpy(&value, Target.data(), sizeof(T));
            return value;
        }

        std::string Text() const { return std::string(reinterpret_cast<const char*>(Target.data())); }
    };

    // Calls the functor on the source bytes; in_length is the entry value of the length cell.
    inline Outcome Convert(const AnyFunctor& in_functor, const void* in_source, std::int64_t in_sourceLength,
                           std::int64_t in_length = static_cast<std::int64_t>(TARGET_BYTES), bool in_withTarget = true)
    {
        Outcome outcome;
        outcome.Target.fill(MARKER);
        outcome.Length = in_length;
        RecordingListener listener;
        in_functor(in_source, in_sourceLength, in_withTarget ? outcome.Target.data() : nullptr, &outcome.Length,
                   &listener);
        outcome.Posts = listener.m_posts;
        return outcome;
    }

    // The interval structure as (type, sign, five day-second fields or two year-month fields).
    struct IntervalImage
    {
        std::int32_t Type = 0;
        std::int16_t Sign = 0;
        std::uint32_t Fields[5] = {};

        bool operator==(const IntervalImage&) const = default;
    };

    inline std::ostream& operator<<(std::ostream& io_stream, const IntervalImage& in_image)
    {
        io_stream << "type " << in_image.Type << " sign " << in_image.Sign << " fields";
        for (std::uint32_t field : in_image.Fields)
        {
            io_stream << " " << field;
        }
        return io_stream;
    }

    inline IntervalImage ImageOf(const Outcome& in_outcome)
    {
        const CIntervalStruct record = in_outcome.As<CIntervalStruct>();
        IntervalImage image;
        image.Type = static_cast<std::int32_t>(record.interval_type);
        image.Sign = record.interval_sign;
        image.Fields[0] = record.intval.day_second.day;
        image.Fields[1] = record.intval.day_second.hour;
        image.Fields[2] = record.intval.day_second.minute;
        image.Fields[3] = record.intval.day_second.second;
        image.Fields[4] = record.intval.day_second.fraction;
        return image;
    }

    inline IntervalImage DaySecond(std::int32_t in_type, std::int16_t in_sign, std::uint32_t in_day,
                                   std::uint32_t in_hour = 0, std::uint32_t in_minute = 0, std::uint32_t in_second = 0,
                                   std::uint32_t in_fraction = 0)
    {
        return {in_type, in_sign, {in_day, in_hour, in_minute, in_second, in_fraction}};
    }

    inline IntervalImage YearMonth(std::int32_t in_type, std::int16_t in_sign, std::uint32_t in_year,
                                   std::uint32_t in_month)
    {
        return {in_type, in_sign, {in_year, in_month, 0, 0, 0}};
    }
}

#endif
