// Single-field intervals (DAY, HOUR, MINUTE, MONTH, SECOND, YEAR) into C numbers: the eleven
// integer types and the ODBC numeric structure. The value is the field with its sign.
//
// Integer targets: the length is the functor's capacity (the target's buffer length); a
// capacity below the type's size posts "NumericValOutOfRange" (2); a value outside the type
// posts it with 0 (above) or 1 (below; any negative value, zero included, for unsigned types);
// nothing is written then. A SECOND value with a non-zero fraction posts "FractionalTrunc"
// (0 negative, 1 otherwise) after the whole seconds were written.
//
// NUMERIC targets: a value whose whole digits exceed precision - scale posts
// "NumericValOutOfRange" (1 negative, 0 otherwise) and writes nothing. Otherwise the structure
// is cleared and written: for the sources without seconds with precision = the source's leading
// precision and scale 0; for SECOND with the target's precision and scale, the fraction (in
// units of 10^-fp) scaled to that scale, dropped digits posting "FractionalTrunc", and a
// fraction with more digits than fp posting "IntervalFieldOverflow" (2). The length is 19 when
// a value was written.
//
// A null target receives only the length.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTERVALTOCNUMBER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTERVALTOCNUMBER_H

#include "Support/TypedDataWrapper/Conversions/IntervalToCTypes.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"

#include <cstdint>
#include <type_traits>

namespace Drovo::Support
{
    constexpr bool IsIntervalToIntegerTarget(std::int32_t in_cType)
    {
        return (in_cType >= ZIV_C_STINYINT) && (in_cType <= ZIV_C_LONG);
    }

    template <std::int32_t SqlType, std::int32_t CType>
    inline constexpr bool IsIntervalToIntegerPair = IsSingleFieldSqlInterval(SqlType) &&
                                                    IsIntervalToIntegerTarget(CType);

    template <std::int32_t SqlType, std::int32_t CType>
    class SqlToCFunctor<SqlType, CType, std::enable_if_t<IsIntervalToIntegerPair<SqlType, CType>>>
    {
    public:
        explicit SqlToCFunctor(std::int64_t in_capacity) : m_capacity(in_capacity) {}

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

        std::int64_t GetCapacity() const { return m_capacity; }

    private:
        std::int64_t m_capacity;
    };

    // One constructor for every source: the source's leading precision is read by the sources
    // without seconds, its seconds precision by SECOND.
    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_NUMERIC, std::enable_if_t<IsSingleFieldSqlInterval(SqlType)>>
    {
    public:
        SqlToCFunctor(std::int16_t in_targetPrecision, std::int16_t in_targetScale,
                      std::uint64_t in_sourceLeadingPrecision, std::int16_t in_sourceSecondsPrecision)
            : m_targetPrecision(in_targetPrecision), m_targetScale(in_targetScale),
              m_sourceLeadingPrecision(in_sourceLeadingPrecision), m_sourceSecondsPrecision(in_sourceSecondsPrecision)
        {
        }

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

        std::int16_t GetTargetPrecision() const { return m_targetPrecision; }
        std::int16_t GetTargetScale() const { return m_targetScale; }
        std::uint64_t GetSourceLeadingPrecision() const { return m_sourceLeadingPrecision; }
        std::int16_t GetSourceSecondsPrecision() const { return m_sourceSecondsPrecision; }

    private:
        std::int16_t m_targetPrecision;
        std::int16_t m_targetScale;
        std::uint64_t m_sourceLeadingPrecision;
        std::int16_t m_sourceSecondsPrecision;
    };
}

#endif
