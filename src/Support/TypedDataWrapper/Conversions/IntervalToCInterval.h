// Interval values into the ODBC interval structure. A day-time SQL interval converts into any
// day-time C interval and a year-month one into any year-month C interval, by field arithmetic:
// the target's leading field takes every source unit down to its own, the following fields the
// whole units left over, the fraction is copied unchanged when the target has seconds.
//
// - The whole 28-byte structure is written on every call (type, sign, fields) and the length is
//   28; a null target only receives the length.
// - After writing: a non-zero part the target cannot hold posts "FractionalTrunc" (0 negative,
//   1 otherwise); a leading field with more digits than the target's leading precision (or
//   beyond 32 bits) posts "IntervalFieldOverflow" (1 negative, 0 otherwise), the value written.
// - Every functor takes the target's and the source's leading precisions; only the target's is
//   read.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTERVALTOCINTERVAL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTERVALTOCINTERVAL_H

#include "Support/TypedDataWrapper/Conversions/IntervalToCTypes.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"

#include <cstdint>
#include <type_traits>

namespace Drovo::Support
{
    template <std::int32_t SqlType, std::int32_t CType>
    inline constexpr bool IsIntervalToIntervalPair = (IsDayTimeSqlInterval(SqlType) && IsDayTimeCInterval(CType)) ||
                                                     (IsYearMonthSqlInterval(SqlType) && IsYearMonthCInterval(CType));

    // The leading precision a target takes when its C type is the default type.
    inline constexpr std::uint64_t INTERVAL_DEFAULT_TARGET_LEADING_PRECISION = 2;

    template <std::int32_t SqlType, std::int32_t CType>
    class SqlToCFunctor<SqlType, CType, std::enable_if_t<IsIntervalToIntervalPair<SqlType, CType>>>
    {
    public:
        explicit SqlToCFunctor(std::uint64_t in_targetLeadingPrecision = INTERVAL_DEFAULT_TARGET_LEADING_PRECISION,
                               std::uint64_t in_sourceLeadingPrecision = INTERVAL_DEFAULT_TARGET_LEADING_PRECISION)
            : m_targetLeadingPrecision(in_targetLeadingPrecision), m_sourceLeadingPrecision(in_sourceLeadingPrecision)
        {
        }

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

        std::uint64_t GetTargetLeadingPrecision() const { return m_targetLeadingPrecision; }
        std::uint64_t GetSourceLeadingPrecision() const { return m_sourceLeadingPrecision; }

    private:
        std::uint64_t m_targetLeadingPrecision;
        std::uint64_t m_sourceLeadingPrecision;
    };
}

#endif
