// Helpers shared by the SQL-to-SQL bodies: type groups (beside those of the C-to-SQL conversions),
// results as new heap copies, the source text of character values, sizing and writing text
// targets, integer values read without regard to their storage width, exact values fitted to a
// target, and interval values by unit.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQL_SQLTOSQLSUPPORT_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQL_SQLTOSQLSUPPORT_H

#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlCells.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlBodies.h"

#include <cstddef>
#include <cstdint>

namespace Drovo::Support::SqlToSql
{
    constexpr bool IsNumberType(std::int32_t in_type)
    {
        return (ZIV_SQL_BIT == in_type) || IsExactSqlType(in_type) || IsIntegerSqlType(in_type) ||
               IsApproximateSqlType(in_type);
    }
    constexpr bool IsIntervalType(std::int32_t in_type)
    {
        return (ZIV_SQL_INTERVAL_DAY <= in_type) && (in_type <= ZIV_SQL_INTERVAL_YEAR_TO_MONTH);
    }
    constexpr bool IsYearMonthIntervalType(std::int32_t in_type)
    {
        return (ZIV_SQL_INTERVAL_MONTH == in_type) || (ZIV_SQL_INTERVAL_YEAR == in_type) ||
               (ZIV_SQL_INTERVAL_YEAR_TO_MONTH == in_type);
    }
    constexpr bool IsDayTimeIntervalType(std::int32_t in_type)
    {
        return IsIntervalType(in_type) && !IsYearMonthIntervalType(in_type);
    }
    constexpr bool IsSingleFieldIntervalType(std::int32_t in_type)
    {
        return IsWholeSingleFieldIntervalSqlType(in_type) || (ZIV_SQL_INTERVAL_SECOND == in_type);
    }

    std::int32_t TypeOf(const SqlData& in_data);

    // A new heap copy of a shared result, owned by the caller.
    SqlToSqlResult Make(const ConversionResult& in_result);
    SqlToSqlResult OutOfRange(bool in_isNegative);
    SqlToSqlResult FractionLost(bool in_isNegative);

    // The source of a character value as single-byte text: a narrow holder's bytes as they are,
    // a wide holder's narrowed to ASCII. IsValid is false when the wide text held a character
    // outside ASCII.
    class SourceText
    {
    public:
        explicit SourceText(SqlData& in_source);
        // Application text (SQL_C_CHAR or SQL_C_WCHAR in the driver manager's wide encoding).
        explicit SourceText(SqlCData& in_source);

        SourceText(const SourceText&) = delete;
        SourceText& operator=(const SourceText&) = delete;

        bool IsValid() const { return m_isValid; }
        const char* Get() const { return m_text; }
        std::size_t GetLength() const { return m_length; }

    private:
        void Take(const void* in_buffer, std::uint64_t in_length, bool in_isWide, EncodingType in_encoding);

        AsciiText m_ascii;
        const char* m_text = "";
        std::size_t m_length = 0;
        bool m_isValid = true;
    };

    // Asks the holder for in_length bytes; true when it then holds at least that many and has a
    // buffer (a holder that cannot grow answers false and must not be written past its length).
    bool Reserve(SqlData& io_target, std::uint32_t in_length);

    // Writes in_length ASCII characters into a narrow or wide text target, whole: the converted
    // length is the text's bytes. A holder too small for it gets nothing written and the result
    // in_tooLong (a new copy).
    SqlToSqlResult WriteWholeText(const char* in_text, std::uint32_t in_length, SqlData& io_target,
                                  const ConversionResult& in_tooLong);

    // A BIT holds 0 or 1: a stored byte of 2 or more is no bit value, out of range above (a new
    // result); null for every other source.
    SqlToSqlResult RefuseBadBit(SqlData& in_source);

    // Runs in_body with a value of the storage type of an integer target (in_type one of the eight
    // integer codes) and returns its result.
    template <typename Body>
    SqlToSqlResult WithIntegerStorage(std::int32_t in_type, Body&& in_body)
    {
        switch (in_type)
        {
            case ZIV_SQL_STINYINT:
                return in_body(std::int8_t{});
            case ZIV_SQL_UTINYINT:
                return in_body(std::uint8_t{});
            case ZIV_SQL_SSMALLINT:
                return in_body(std::int16_t{});
            case ZIV_SQL_USMALLINT:
                return in_body(std::uint16_t{});
            case ZIV_SQL_SINTEGER:
                return in_body(std::int32_t{});
            case ZIV_SQL_UINTEGER:
                return in_body(std::uint32_t{});
            case ZIV_SQL_SBIGINT:
                return in_body(std::int64_t{});
            default:
                return in_body(std::uint64_t{});
        }
    }

    // Fits an exact value to the scale and precision of an exact target's metadata: digits cut
    // below the scale are "FractionalTrunc", a value with more digits than the precision (or one
    // that cannot take the scale) is out of range. A DECIMAL target takes any precision when
    // in_decimalTakesAnyPrecision.
    SqlToSqlResult FitExact(ZIVExactNumericType& io_value, const SqlData& in_target, bool in_decimalTakesAnyPrecision);

    // An integer value of any SQL integer type or BIT, as sign and magnitude.
    struct IntegerValue
    {
        bool m_isNegative = false;
        std::uint64_t m_magnitude = 0;
    };
    // The source must hold BIT or one of the eight integer types.
    IntegerValue ReadInteger(SqlData& in_source);
    // Stores the value in an integer target (type code of the holder) after the range check:
    // "NumericValOutOfRange" with 0 above the target's range and 1 below it, nothing written. Sets
    // the converted length to the target's width.
    SqlToSqlResult WriteInteger(const IntegerValue& in_value, SqlData& io_target);

    // Writes number text into a narrow or wide text target (t = 1 with a terminator): when the
    // first in_whole characters do not fit the room the holder grants, out of range without
    // direction and nothing written; else the rest is cut as far as needed with "FractionalTrunc"
    // (by in_isNegative). The converted length is the whole text's.
    SqlToSqlResult WriteNumberText(const char* in_text, std::uint32_t in_length, std::uint32_t in_whole,
                                   bool in_isNegative, SqlData& io_target, bool in_terminate);
    // The approximate-number text of in_value with in_digits significant digits (7 or 15), or its
    // special word, through WriteNumberText.
    SqlToSqlResult WriteApproxText(double in_value, std::uint16_t in_digits, SqlData& io_target, bool in_terminate);
    // An integer value into a single-field or INTERVAL_SECOND target: a magnitude with more digits
    // than the leading precision, or above 999999999, is an interval field overflow by sign.
    SqlToSqlResult WriteIntegerInterval(const IntegerValue& in_value, SqlData& io_target);

    // The units of interval fields, coarsest first; a type's fields run from its leading unit to
    // its last one, then (seconds types) the fraction.
    enum IntervalUnit : std::uint8_t
    {
        UNIT_YEAR = 0,
        UNIT_MONTH = 1,
        UNIT_DAY = 2,
        UNIT_HOUR = 3,
        UNIT_MINUTE = 4,
        UNIT_SECOND = 5,
        UNIT_COUNT = 6
    };

    struct IntervalLayout
    {
        IntervalUnit m_leading;
        IntervalUnit m_last;
        bool m_hasFraction;
    };
    IntervalLayout GetIntervalLayout(std::int32_t in_type);
    // The size of the interval's value structure (its converted length).
    // How many of the smallest whole unit of the family (months, or seconds) one unit is.
    std::uint64_t GetUnitFactor(IntervalUnit in_unit);

    // An interval value by unit, 64 bits wide so that folding never wraps; fields the type does
    // not have are 0.
    struct IntervalParts
    {
        std::uint64_t m_units[UNIT_COUNT] = {};
        std::uint64_t m_fraction = 0;
        bool m_isNegative = false;
    };
    IntervalParts ReadInterval(SqlData& in_source);
    // Stores the fields of the target's type (each must fit 32 bits) and sets the converted
    // length to the structure's size.
    void WriteInterval(const IntervalParts& in_value, SqlData& io_target);
}

#endif
