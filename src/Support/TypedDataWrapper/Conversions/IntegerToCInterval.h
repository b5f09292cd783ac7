// SQL integer (51..58) to the single-field C intervals DAY, HOUR, MINUTE, MONTH, SECOND and YEAR:
// an interval of that one field, written into the 28-byte ODBC interval structure (cleared first,
// type and sign set, fraction always 0). The interval leading precision is fixed at construction;
// a value with more digits than it, or a magnitude above 999999999, posts "IntervalFieldOverflow"
// (info 1 for a negative value, else 0). A null target receives nothing and nothing is posted.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTEGERTOCINTERVAL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTEGERTOCINTERVAL_H

#include "Support/TypedDataWrapper/Conversions/IntegerToCTypeSets.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"

#include <cstdint>
#include <type_traits>

namespace Drovo::Support
{
    // Body without a functor, for an integer storage T and a single-field C interval type.
    template <typename T, std::int32_t CType>
    void ConvertIntegerToInterval(const void* in_source, void* out_target, std::int64_t* io_targetLength,
                                  std::uint64_t in_leadingPrecision, IConversionListener* in_listener);

    template <std::int32_t SqlType, std::int32_t CType>
    class SqlToCFunctor<SqlType, CType,
                        std::enable_if_t<IsSqlIntegerType(SqlType) && IsCSingleFieldIntervalType(CType)>>
    {
    public:
        // The seconds precision matters only to INTERVAL SECOND targets and not to integer
        // sources, whose fraction is always 0; it is kept for the builders that pass it.
        explicit SqlToCFunctor(std::uint64_t in_leadingPrecision, std::int16_t in_secondsPrecision = 0)
            : m_leadingPrecision(in_leadingPrecision), m_secondsPrecision(in_secondsPrecision)
        {
        }

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;

        std::uint64_t GetLeadingPrecision() const { return m_leadingPrecision; }
        std::int16_t GetSecondsPrecision() const { return m_secondsPrecision; }

    private:
        std::uint64_t m_leadingPrecision;
        std::int16_t m_secondsPrecision;
    };
}

#endif
