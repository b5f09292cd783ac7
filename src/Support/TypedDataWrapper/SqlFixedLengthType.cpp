/*
 * Builds holders that keep one value of type T inside themselves and tell their base part where
 * that value lies and how large it is. The constructor measures the distance from the base part to
 * the value and passes it on with sizeof(T); the base's GetBuffer later adds that distance to its
 * own address. The member definitions are visible only here, so the explicit instantiations at the
 * end supply the code for the types that the header declares extern.
 */
#include "Support/TypedDataWrapper/SqlFixedLengthType.h"

#include "Support/Drovo.h"

#include <cstddef>

namespace Drovo::Support
{
    // Both base arguments are computed before the base exists, and m_value is built after it. The
    // empty parentheses value-initialise m_value, so plain numbers start at zero. For ZIVTimestamp
    // the base receives the length 16.
    template <typename T>
    SqlFixedLengthType<T>::SqlFixedLengthType(SqlTypeMetadata* in_metadata)
        : SqlFixedLengthTypeBase(static_cast<std::uint32_t>(sizeof(T)), ValuePosition(this), in_metadata), m_value()
    {
    }

    template <typename T>
    SqlFixedLengthType<T>::~SqlFixedLengthType() = default;

    template <typename T>
    std::uint8_t SqlFixedLengthType<T>::ValuePosition(SqlFixedLengthType* in_self)
    {
        // A static helper, as no member function may run before the base is built; only addresses
        // are taken, nothing is read.
        const std::ptrdiff_t position =
            reinterpret_cast<const std::uint8_t*>(&in_self->m_value) -
            reinterpret_cast<const std::uint8_t*>(static_cast<SqlFixedLengthTypeBase*>(in_self));
        // The distance is stored in one byte, so it must lie from 1 to 255. A distance of 24 fits;
        // 300 would be cut to 44 by the cast, and GetBuffer would then point at the wrong bytes.
        DROVO_ASSERT((0 < position) && (position <= 0xFF));
        return static_cast<std::uint8_t>(position);
    }

    // The sizes converters take as source lengths; a value type whose layout changes must be caught
    // here, not by a converter reading past the value.
    static_assert(68 == sizeof(ZIVExactNumericType));
    static_assert(6 == sizeof(ZIVDate));
    static_assert(12 == sizeof(ZIVTime));
    static_assert(16 == sizeof(ZIVTimestamp));
    static_assert(20 == sizeof(ZIVGuid));
    static_assert(8 == sizeof(ZIVSingleFieldInterval));
    static_assert(12 == sizeof(ZIVSecondInterval));
    static_assert(12 == sizeof(ZIVYearMonthInterval));
    static_assert(12 == sizeof(ZIVDayHourInterval));
    static_assert(16 == sizeof(ZIVDayMinuteInterval));
    static_assert(24 == sizeof(ZIVDaySecondInterval));
    static_assert(12 == sizeof(ZIVHourMinuteInterval));
    static_assert(20 == sizeof(ZIVHourSecondInterval));
    static_assert(16 == sizeof(ZIVMinuteSecondInterval));

    // Keep this list in step with the extern declarations in the header: a T without a line here
    // has no constructor to link against.
    template class SqlFixedLengthType<std::int8_t>;
    template class SqlFixedLengthType<std::uint8_t>;
    template class SqlFixedLengthType<std::int16_t>;
    template class SqlFixedLengthType<std::uint16_t>;
    template class SqlFixedLengthType<std::int32_t>;
    template class SqlFixedLengthType<std::uint32_t>;
    template class SqlFixedLengthType<std::int64_t>;
    template class SqlFixedLengthType<std::uint64_t>;
    template class SqlFixedLengthType<float>;
    template class SqlFixedLengthType<double>;
    template class SqlFixedLengthType<ZIVExactNumericType>;
    template class SqlFixedLengthType<ZIVDate>;
    template class SqlFixedLengthType<ZIVTime>;
    template class SqlFixedLengthType<ZIVTimestamp>;
    template class SqlFixedLengthType<ZIVGuid>;
    template class SqlFixedLengthType<ZIVSingleFieldInterval>;
    template class SqlFixedLengthType<ZIVSecondInterval>;
    template class SqlFixedLengthType<ZIVYearMonthInterval>;
    template class SqlFixedLengthType<ZIVDayHourInterval>;
    template class SqlFixedLengthType<ZIVDayMinuteInterval>;
    template class SqlFixedLengthType<ZIVDaySecondInterval>;
    template class SqlFixedLengthType<ZIVHourMinuteInterval>;
    template class SqlFixedLengthType<ZIVHourSecondInterval>;
    template class SqlFixedLengthType<ZIVMinuteSecondInterval>;
}
