// The data cells of the storage read road: one cell per result column holds that column's value of
// the current row, decoded from an Avro row block, and turns it into the column's SQL value. A cell
// knows how the service writes each of its types into Avro (DATE as days, TIME and TIMESTAMP as
// microseconds, NUMERIC and BIGNUMERIC as big-endian two's complement of 16 and 32 bytes, DATETIME
// as text); it knows nothing of the binary encoding itself.
//
// A cell is built once per column and overwritten for every row: the scalar kinds never allocate,
// and texts and byte strings are assigned into the storage the cell already has. The value is one
// of six kinds; a getter on a cell that holds another kind raises std::bad_variant_access.
//
// The static conversions serve both the cells and the renderer of nested values, which converts
// values without building cells. Values outside what the service can hold are refused with
// "KAvroValueOutOfRange" rather than wrapped into a wrong date, time or number.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V2_DATASTRUCTURES_KAVRODATACELL_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V2_DATASTRUCTURES_KAVRODATACELL_H

#include "Driver/DataEngine/QueryEngine/V1/KResultColumnInfo.h"
#include "Driver/Utils/KCVDatatype.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    using KAvroByteVector = std::vector<std::uint8_t>;
    // The order of the kinds is fixed: index 0 bool, 1 bytes, 2 int32, 3 double, 4 int64, 5 text.
    using KAvroValue = std::variant<bool, KAvroByteVector, std::int32_t, double, std::int64_t, std::string>;

    class KAvroDataCell
    {
    public:
        // The default value of the service type's kind (false, no bytes, 0, 0.0, 0, empty text).
        explicit KAvroDataCell(CorvalynDatatype in_type);
        KAvroDataCell(CorvalynDatatype in_type, KAvroValue in_value);
        KAvroDataCell(const KAvroDataCell&) = default;
        KAvroDataCell& operator=(const KAvroDataCell&) = default;
        // The source keeps no service type (CV_INVALID).
        KAvroDataCell(KAvroDataCell&& io_other) noexcept;
        KAvroDataCell& operator=(KAvroDataCell&& io_other) noexcept;
        virtual ~KAvroDataCell() = default;

        // A new cell of the column's service type: CV_INVALID raises KAvroInvalidCVTypeException;
        // a code above CV_STRUCT gives null.
        static std::unique_ptr<KAvroDataCell> BuildDefaultAvroCell(const QueryEngine::V1::KResultColumnInfo& in_column);

        // Each replaces the value, in place when the cell already holds that kind.
        void SetValue(bool in_value) { m_value = in_value; }
        void SetValue(KAvroByteVector&& io_value) { m_value = std::move(io_value); }
        void SetValue(std::int32_t in_value) { m_value = in_value; }
        void SetValue(double in_value) { m_value = in_value; }
        void SetValue(std::int64_t in_value) { m_value = in_value; }
        void SetValue(std::string&& io_value) { m_value = std::move(io_value); }
        // Copies into the storage the cell already has: no allocation once it is large enough.
        void SetBytes(std::string_view in_bytes);
        void SetText(std::string_view in_text);
        // The text storage, emptied, for a value written in place (a rendered nested value).
        std::string& ResetText();

        void SetNull(bool in_isNull) { m_isNull = in_isNull ? 1 : 0; }
        bool IsNull() const { return 0 != m_isNull; }

        // The default value of the service type's kind, keeping the storage of bytes and texts.
        void ResetValue();

        CorvalynDatatype GetType() const { return m_type; }
        const KAvroValue& GetVariant() const { return m_value; }

    protected:
        KAvroValue m_value;
        std::int32_t m_isNull = 0;
        CorvalynDatatype m_type;
    };

    class KAvroBool : public KAvroDataCell
    {
    public:
        using KAvroDataCell::KAvroDataCell;
        bool GetValue() const { return std::get<bool>(m_value); }
    };

    class KAvroBytes : public KAvroDataCell
    {
    public:
        using KAvroDataCell::KAvroDataCell;
        const KAvroByteVector& GetValue() const { return std::get<KAvroByteVector>(m_value); }
        // Appends "0x" and two upper-case hexadecimal digits per byte.
        void ToHexString(std::string& io_out) const;
        static void AppendHex(std::string& io_out, std::string_view in_bytes);
    };

    class KAvroDate : public KAvroDataCell
    {
    public:
        using KAvroDataCell::KAvroDataCell;
        std::int32_t GetValue() const { return std::get<std::int32_t>(m_value); }
        Support::ZIVDate ConvertToZIVDate() const { return ToZIVDate(GetValue()); }
        // Days since 1970-01-01, proleptic Gregorian; years outside 1 to 9999 are refused.
        static Support::ZIVDate ToZIVDate(std::int64_t in_days);
    };

    class KAvroDouble : public KAvroDataCell
    {
    public:
        using KAvroDataCell::KAvroDataCell;
        double GetValue() const { return std::get<double>(m_value); }
    };

    class KAvroLong : public KAvroDataCell
    {
    public:
        using KAvroDataCell::KAvroDataCell;
        std::int64_t GetValue() const { return std::get<std::int64_t>(m_value); }
        Support::ZIVTime ConvertToZIVTime() const { return ToZIVTime(GetValue()); }
        Support::ZIVTimestamp ConvertToZIVTimestamp() const { return ToZIVTimestamp(GetValue()); }
        // Microseconds since midnight, 0 to 86,399,999,999.
        static Support::ZIVTime ToZIVTime(std::int64_t in_microseconds);
        // Microseconds since 1970-01-01 00:00:00 UTC, proleptic Gregorian, years 1 to 9999.
        static Support::ZIVTimestamp ToZIVTimestamp(std::int64_t in_microseconds);
    };

    class KAvroNumeric : public KAvroBytes
    {
    public:
        static constexpr std::uint8_t NUMERIC_WORDS = 2;
        static constexpr std::uint8_t BIGNUMERIC_WORDS = 4;

        // NUMERIC: 2 words, precision 38, scale 9; BIGNUMERIC: 4 words, precision 77, scale 38.
        explicit KAvroNumeric(CorvalynDatatype in_type);
        KAvroNumeric(CorvalynDatatype in_type, KAvroByteVector in_value, std::uint64_t in_precision,
                     std::uint64_t in_scale, std::uint8_t in_wordCount);

        // The unscaled value at the cell's scale (see ToZIVExactNumeric).
        Support::ZIVExactNumericType ConvertToZIVExactNumeric();

        // The unscaled value, big-endian two's complement of at most in_wordCount 64-bit words: a
        // shorter value is sign-extended, a longer one is refused ("KAvroValueOutOfRange").
        static Support::ZIVExactNumericType ToZIVExactNumeric(std::string_view in_bytes, std::uint8_t in_wordCount,
                                                              std::int16_t in_scale);

        std::uint8_t GetWordCount() const { return m_wordCount; }
        bool IsNegative() const { return m_isNegative; }
        std::uint64_t GetPrecision() const { return m_precision; }
        std::uint64_t GetScale() const { return m_scale; }

    private:
        std::uint8_t m_wordCount;
        bool m_isNegative = false;
        std::uint64_t m_precision;
        std::uint64_t m_scale;
    };

    class KAvroBigNumeric : public KAvroNumeric
    {
    public:
        using KAvroNumeric::KAvroNumeric;
    };

    class KAvroString : public KAvroDataCell
    {
    public:
        using KAvroDataCell::KAvroDataCell;
        const std::string& GetValue() const { return std::get<std::string>(m_value); }
        Support::ZIVTimestamp ConvertToZIVTimestamp() const { return ToZIVTimestamp(GetValue()); }
        // DATETIME text: year-month-dayThour:minute:second[.fraction], read as the REST road reads
        // it (the fraction's digits count from the tenths of a second).
        static Support::ZIVTimestamp ToZIVTimestamp(const std::string& in_text);
    };
}

#endif
