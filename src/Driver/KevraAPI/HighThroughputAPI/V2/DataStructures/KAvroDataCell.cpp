/*
 * Holds one column value in a variant and converts raw Avro forms into SQL dates, times,
 * timestamps, exact numbers and hexadecimal text. BuildDefaultAvroCell picks the cell class from
 * the service type, and the constructor starts the variant in the kind that class's getter
 * expects; setters then overwrite it, and the Convert methods pass it to the static conversions,
 * which refuse values out of range. The setters do not compare the new kind with the service type,
 * so the caller has to match them.
 */
#include "Driver/KevraAPI/HighThroughputAPI/V2/DataStructures/KAvroDataCell.h"

#include "Driver/DataEngine/QueryEngine/V1/Fetchers/KRestCellConverter.h"
#include "Driver/KevraAPI/Exceptions/KevraApiException.h"
#include "Driver/Utils/KMessages.h"
#include "DriverSupport/DataConversion/DSConversionUtils.h"

#include <array>
#include <cstring>

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    namespace
    {
        constexpr const char* CLASS = "KAvroDataCell";
        constexpr const char* BUILDER = "BuildDefaultAvroCell";
        constexpr std::int64_t MICROS_PER_SECOND = 1000000;
        constexpr std::int64_t MICROS_PER_DAY = 86400 * MICROS_PER_SECOND;
        // 0001-01-01 and 9999-12-31 as days since 1970-01-01.
        constexpr std::int64_t FIRST_DAY = -719162;
        constexpr std::int64_t LAST_DAY = 2932896;

        [[noreturn]] void ThrowOutOfRange(const char* in_kind, const std::string& in_value)
        {
            DROVO_THROW(Support::MakeError(KMessage::AvroValueOutOfRange,
                                           {Support::drovo_wstring(in_kind), Support::drovo_wstring(in_value)}));
        }

        // Rounds towards minus infinity, where C++ division rounds towards zero: -1 over a day's
        // microseconds gives quotient 0 and remainder -1, hence -1, the day before the epoch. The
        // divisor must be positive.
        std::int64_t FloorDiv(std::int64_t in_value, std::int64_t in_divisor)
        {
            const std::int64_t quotient = in_value / in_divisor;
            return ((in_value % in_divisor) < 0) ? quotient - 1 : quotient;
        }

        // Must agree with the class BuildDefaultAvroCell picks for the same type: a KAvroLong
        // whose variant started as text would raise std::bad_variant_access in its getter.
        KAvroValue DefaultValue(CorvalynDatatype in_type)
        {
            switch (in_type)
            {
                case CV_BOOL:
                case CV_BOOLEAN:
                    return false;
                case CV_BYTES:
                case CV_NUMERIC:
                case CV_BIGNUMERIC:
                    return KAvroByteVector();
                case CV_DATE:
                    return std::int32_t{0};
                case CV_FLOAT:
                case CV_FLOAT64:
                    return 0.0;
                // A moved-from cell has this type, so ResetValue turns it into the number 0.
                case CV_INVALID:
                case CV_INT64:
                case CV_INTEGER:
                case CV_TIME:
                case CV_TIMESTAMP:
                    return std::int64_t{0};
                // The types written as text land here: DATETIME, STRING, GEOGRAPHY, INTERVAL, JSON
                // and the nested ones.
                default:
                    return std::string();
            }
        }
    }

    KAvroDataCell::KAvroDataCell(CorvalynDatatype in_type) : m_value(DefaultValue(in_type)), m_type(in_type) {}

    // Takes the value as given, even when its kind is not the default one for in_type.
    KAvroDataCell::KAvroDataCell(CorvalynDatatype in_type, KAvroValue in_value)
        : m_value(std::move(in_value)), m_type(in_type)
    {
    }

    KAvroDataCell::KAvroDataCell(KAvroDataCell&& io_other) noexcept
        : m_value(std::move(io_other.m_value)), m_isNull(io_other.m_isNull), m_type(io_other.m_type)
    {
        io_other.m_type = CV_INVALID;
    }

    KAvroDataCell& KAvroDataCell::operator=(KAvroDataCell&& io_other) noexcept
    {
        // Without this test a self-move would set the cell's own type to CV_INVALID.
        if (this != &io_other)
        {
            m_value = std::move(io_other.m_value);
            m_isNull = io_other.m_isNull;
            m_type = io_other.m_type;
            io_other.m_type = CV_INVALID;
        }
        return *this;
    }

    std::unique_ptr<KAvroDataCell>
    KAvroDataCell::BuildDefaultAvroCell(const QueryEngine::V1::KResultColumnInfo& in_column)
    {
        const CorvalynDatatype type = in_column.dataType.GetValue();
        switch (type)
        {
            case CV_INVALID:
                throw KevraApiExceptions::KAvroInvalidCVTypeException(CLASS, BUILDER, type);
            case CV_BOOL:
            case CV_BOOLEAN:
                return std::make_unique<KAvroBool>(type);
            case CV_BYTES:
                return std::make_unique<KAvroBytes>(type);
            case CV_DATE:
                return std::make_unique<KAvroDate>(type);
            case CV_FLOAT:
            case CV_FLOAT64:
                return std::make_unique<KAvroDouble>(type);
            case CV_INT64:
            case CV_INTEGER:
            case CV_TIME:
            case CV_TIMESTAMP:
                return std::make_unique<KAvroLong>(type);
            case CV_NUMERIC:
                return std::make_unique<KAvroNumeric>(type);
            case CV_BIGNUMERIC:
                return std::make_unique<KAvroBigNumeric>(type);
            case CV_DATETIME:
            case CV_STRING:
            case CV_GEOGRAPHY:
            case CV_INTERVAL:
            case CV_JSON:
            case CV_ARRAY:
            case CV_RECORD:
            case CV_STRUCT:
                return std::make_unique<KAvroString>(type);
        }
        // Reached only by a code that matches no case above, so callers have to test the result
        // for null.
        return nullptr;
    }

    // The bytes are copied, so the block they came from may go afterwards. in_bytes must not view
    // this cell's own bytes, since assign overwrites them.
    void KAvroDataCell::SetBytes(std::string_view in_bytes)
    {
        auto* bytes = std::get_if<KAvroByteVector>(&m_value);
        if (nullptr == bytes)
        {
            bytes = &m_value.emplace<KAvroByteVector>();
        }
        bytes->assign(reinterpret_cast<const std::uint8_t*>(in_bytes.data()),
                      reinterpret_cast<const std::uint8_t*>(in_bytes.data()) + in_bytes.size());
    }

    void KAvroDataCell::SetText(std::string_view in_text)
    {
        // The storage is emptied before the copy, so in_text must not view this cell's own text.
        ResetText().assign(in_text);
    }

    std::string& KAvroDataCell::ResetText()
    {
        auto* text = std::get_if<std::string>(&m_value);
        if (nullptr == text)
        {
            return m_value.emplace<std::string>();
        }
        text->clear();
        return *text;
    }

    // Leaves the null flag alone; SetNull changes that.
    void KAvroDataCell::ResetValue()
    {
        // Storage is kept only if the cell holds bytes now and its type also defaults to bytes. A
        // cell whose value was set to another kind falls through to the plain assignment, which
        // restores the right kind.
        if (auto* bytes = std::get_if<KAvroByteVector>(&m_value);
            (nullptr != bytes) && std::holds_alternative<KAvroByteVector>(DefaultValue(m_type)))
        {
            bytes->clear();
            return;
        }
        if (auto* text = std::get_if<std::string>(&m_value);
            (nullptr != text) && std::holds_alternative<std::string>(DefaultValue(m_type)))
        {
            text->clear();
            return;
        }
        m_value = DefaultValue(m_type);
    }

    void KAvroBytes::ToHexString(std::string& io_out) const
    {
        const KAvroByteVector& bytes = GetValue();
        AppendHex(io_out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    void KAvroBytes::AppendHex(std::string& io_out, std::string_view in_bytes)
    {
        static constexpr char DIGITS[] = "0123456789ABCDEF";
        io_out.reserve(io_out.size() + 2 + in_bytes.size() * 2);
        io_out.append("0x");
        for (const char byte : in_bytes)
        {
            // char may be signed: without the cast, byte 0xAF could be negative and index before
            // DIGITS. As 175 it gives 'A' from the high four bits and 'F' from the low four.
            const auto value = static_cast<unsigned char>(byte);
            io_out.push_back(DIGITS[value >> 4]);
            io_out.push_back(DIGITS[value & 0xF]);
        }
    }

    Support::ZIVDate KAvroDate::ToZIVDate(std::int64_t in_days)
    {
        // Tested on the full 64 bits, before the conversion sees the value.
        if ((in_days < FIRST_DAY) || (in_days > LAST_DAY))
        {
            ThrowOutOfRange("DATE", std::to_string(in_days) + " days since 1970-01-01");
        }
        Support::ZIVDate date;
        DriverSupport::DSConversionUtils::DaysToCivilDate(in_days, date);
        return date;
    }

    Support::ZIVTime KAvroLong::ToZIVTime(std::int64_t in_microseconds)
    {
        if ((in_microseconds < 0) || (in_microseconds >= MICROS_PER_DAY))
        {
            ThrowOutOfRange("TIME", std::to_string(in_microseconds) + " microseconds since midnight");
        }
        // 45,296,789,012 microseconds give 45,296 whole seconds, so 12 hours, 34 minutes and 56
        // seconds; the 789,012 left over become 789,012,000 nanoseconds.
        const std::int64_t seconds = in_microseconds / MICROS_PER_SECOND;
        return Support::ZIVTime(static_cast<std::uint16_t>(seconds / 3600),
                                static_cast<std::uint16_t>((seconds / 60) % 60),
                                static_cast<std::uint16_t>(seconds % 60),
                                static_cast<std::uint32_t>((in_microseconds % MICROS_PER_SECOND) * 1000));
    }

    Support::ZIVTimestamp KAvroLong::ToZIVTimestamp(std::int64_t in_microseconds)
    {
        // Floor division keeps the time of day from going negative before 1970: -1 microsecond is
        // day -1 with 86,399,999,999 microseconds of the day gone, which is 23:59:59.999999.
        const std::int64_t days = FloorDiv(in_microseconds, MICROS_PER_DAY);
        // Has to come before the multiplication below, which could overflow 64 bits for a day
        // count near the lowest input.
        if ((days < FIRST_DAY) || (days > LAST_DAY))
        {
            ThrowOutOfRange("TIMESTAMP", std::to_string(in_microseconds) + " microseconds since 1970-01-01");
        }
        const std::int64_t ofDay = in_microseconds - days * MICROS_PER_DAY;
        return DriverSupport::DSConversionUtils::TimestampOfDay(
            days, ofDay / MICROS_PER_SECOND, static_cast<std::uint32_t>((ofDay % MICROS_PER_SECOND) * 1000));
    }

    // Any type other than CV_BIGNUMERIC gets the NUMERIC layout.
    KAvroNumeric::KAvroNumeric(CorvalynDatatype in_type)
        : KAvroNumeric(in_type, KAvroByteVector(), (CV_BIGNUMERIC == in_type) ? 77 : 38,
                       (CV_BIGNUMERIC == in_type) ? 38 : 9,
                       (CV_BIGNUMERIC == in_type) ? BIGNUMERIC_WORDS : NUMERIC_WORDS)
    {
    }

    KAvroNumeric::KAvroNumeric(CorvalynDatatype in_type, KAvroByteVector in_value, std::uint64_t in_precision,
                               std::uint64_t in_scale, std::uint8_t in_wordCount)
        : KAvroBytes(in_type, std::move(in_value)), m_wordCount(in_wordCount), m_precision(in_precision),
          m_scale(in_scale)
    {
    }

    // Not const because it records the sign: IsNegative() answers false until this has run, and
    // afterwards speaks of the value last converted.
    Support::ZIVExactNumericType KAvroNumeric::ConvertToZIVExactNumeric()
    {
        const KAvroByteVector& bytes = GetValue();
        const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        Support::ZIVExactNumericType value = ToZIVExactNumeric(view, m_wordCount, static_cast<std::int16_t>(m_scale));
        m_isNegative = !value.IsNonNegative();
        return value;
    }

    Support::ZIVExactNumericType KAvroNumeric::ToZIVExactNumeric(std::string_view in_bytes, std::uint8_t in_wordCount,
                                                                 std::int16_t in_scale)
    {
        constexpr std::size_t MAX_BYTES = 8 * BIGNUMERIC_WORDS;
        const std::size_t width = 8u * in_wordCount;
        // The second test keeps the loops below inside the fixed array, which has room for 32
        // bytes, should a caller pass more than four words.
        if ((in_bytes.size() > width) || (width > MAX_BYTES))
        {
            ThrowOutOfRange((BIGNUMERIC_WORDS == in_wordCount) ? "BIGNUMERIC" : "NUMERIC",
                            std::to_string(in_bytes.size()) + " bytes where at most " + std::to_string(width) +
                                " are allowed");
        }
        // The shorter big-endian forms of the service stand for the sign-extended full width.
        const bool negative = !in_bytes.empty() && (0 != (static_cast<unsigned char>(in_bytes[0]) & 0x80));
        // The number type is given a magnitude and a separate sign, so a negative value is negated
        // here. An empty input leaves all bytes zero and counts as non-negative.
        std::array<std::uint8_t, MAX_BYTES> magnitude{};
        const std::size_t count = in_bytes.size();
        for (std::size_t i = 0; i < width; ++i)
        {
            // Little-endian: byte i is the i-th least significant.
            const std::uint8_t byte =
                (i < count) ? static_cast<std::uint8_t>(in_bytes[count - 1 - i]) : (negative ? 0xFF : 0x00);
            magnitude[i] = byte;
        }
        // Example: FF 00 is -256. Stored from the low end it reads 00 FF FF and so on; inverted it
        // is FF 00 00, and adding one turns the first byte into 00 and carries into the second,
        // giving 00 01 00, a magnitude of 256.
        if (negative)
        {
            // Two's complement: invert, then add one.
            unsigned carry = 1;
            for (std::size_t i = 0; i < width; ++i)
            {
                // The cast cuts the inverted value back to 8 bits, as ~ works on a promoted int;
                // sum is then at most 256 and its bit 8 is the carry.
                const unsigned sum = static_cast<std::uint8_t>(~magnitude[i]) + carry;
                magnitude[i] = static_cast<std::uint8_t>(sum);
                carry = sum >> 8;
            }
        }
        return Support::ZIVExactNumericType(magnitude.data(), static_cast<std::int32_t>(width), !negative, in_scale,
                                            true);
    }

    // The type handed on is fixed to CV_DATETIME, as a static method has no cell to take it from.
    Support::ZIVTimestamp KAvroString::ToZIVTimestamp(const std::string& in_text)
    {
        // The text is the one the REST road reads for DATETIME: read it the same way.
        return QueryEngine::V1::KRestCellConverter::ToTimestamp(in_text, KCVDatatype(CV_DATETIME));
    }
}
