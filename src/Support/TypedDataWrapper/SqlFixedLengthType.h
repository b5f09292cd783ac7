// SqlFixedLengthType<T>: the holder of one inline value of type T, default-constructed (zero,
// 1900-01-01, 00:00:00, a zero positive interval, an all-zero GUID). The instances are made in
// SqlFixedLengthType.cpp for the types SqlDataFactory maps ZIV codes to; a driver may derive from
// one to supply its own holder through the factory's custom hook.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLFIXEDLENGTHTYPE_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLFIXEDLENGTHTYPE_H

#include "Support/TypedDataWrapper/SqlFixedLengthTypeBase.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"
#include "Support/TypedDataWrapper/ZIVHourMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"

#include <cstdint>

namespace Drovo::Support
{
    template <typename T>
    class SqlFixedLengthType : public SqlFixedLengthTypeBase
    {
    public:
        explicit SqlFixedLengthType(SqlTypeMetadata* in_metadata);
        ~SqlFixedLengthType() override;

        T& GetValue() { return m_value; }
        const T& GetValue() const { return m_value; }

    private:
        // The distance from the base to m_value, taken before either is built.
        static std::uint8_t ValuePosition(SqlFixedLengthType* in_self);

        T m_value;
    };

    extern template class SqlFixedLengthType<std::int8_t>;
    extern template class SqlFixedLengthType<std::uint8_t>;
    extern template class SqlFixedLengthType<std::int16_t>;
    extern template class SqlFixedLengthType<std::uint16_t>;
    extern template class SqlFixedLengthType<std::int32_t>;
    extern template class SqlFixedLengthType<std::uint32_t>;
    extern template class SqlFixedLengthType<std::int64_t>;
    extern template class SqlFixedLengthType<std::uint64_t>;
    extern template class SqlFixedLengthType<float>;
    extern template class SqlFixedLengthType<double>;
    extern template class SqlFixedLengthType<ZIVExactNumericType>;
    extern template class SqlFixedLengthType<ZIVDate>;
    extern template class SqlFixedLengthType<ZIVTime>;
    extern template class SqlFixedLengthType<ZIVTimestamp>;
    extern template class SqlFixedLengthType<ZIVGuid>;
    extern template class SqlFixedLengthType<ZIVSingleFieldInterval>;
    extern template class SqlFixedLengthType<ZIVSecondInterval>;
    extern template class SqlFixedLengthType<ZIVYearMonthInterval>;
    extern template class SqlFixedLengthType<ZIVDayHourInterval>;
    extern template class SqlFixedLengthType<ZIVDayMinuteInterval>;
    extern template class SqlFixedLengthType<ZIVDaySecondInterval>;
    extern template class SqlFixedLengthType<ZIVHourMinuteInterval>;
    extern template class SqlFixedLengthType<ZIVHourSecondInterval>;
    extern template class SqlFixedLengthType<ZIVMinuteSecondInterval>;
}

#endif
