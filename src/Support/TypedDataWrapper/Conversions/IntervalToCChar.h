// Interval values as narrow (C CHAR) and wide (C WCHAR) text: "L", "L-MM", "L HH", "L HH:MM",
// "L HH:MM:SS.F", "L:MM", "L:MM:SS.F", "L:SS.F" or "L.F" by source type. L is the leading field,
// "-" in front for a negative value (also when every field is 0), zero-padded to the leading
// precision when the pad flag is set; the other fields have two digits; the fraction is written
// with exactly the seconds precision (fp) digits and left out when fp is 0.
//
// - The capacity is the functor's own (the target's buffer length), not *io_targetLength; it
//   includes one terminator code unit. The reported length never counts the terminator.
// - Text that fits is written with its terminator. Text that does not: for a source with a
//   fraction whose cut falls within the fraction digits, the text is cut, "FractionalTrunc"
//   (0 negative, 1 otherwise) is posted and the length is the cut length; otherwise
//   "NumericValOutOfRange" (2) is posted, nothing is written and the length is the full length.
// - A null target receives only the full length.
// - A value the column cannot hold throws NumToStrConvFailed and writes nothing: a leading field
//   longer than sign + leading precision + 1 characters (one digit beyond the precision is
//   written whole), a lower field of 100 or more, a fraction with more digits than fp.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTERVALTOCCHAR_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTERVALTOCCHAR_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCTypes.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"

#include <cstdint>
#include <type_traits>

namespace Drovo::Support
{
    struct ZIVSingleFieldInterval;
    struct ZIVYearMonthInterval;
    struct ZIVDayHourInterval;
    struct ZIVDayMinuteInterval;
    struct ZIVDaySecondInterval;
    struct ZIVHourMinuteInterval;
    struct ZIVHourSecondInterval;
    struct ZIVMinuteSecondInterval;
    struct ZIVSecondInterval;

    // Longest interval text: sign, a leading field of at most 18 characters (padding beyond 18
    // digits is not written), three two-digit fields with separators, "." and nine fraction digits.
    inline constexpr std::int64_t INTERVAL_TEXT_MAX_LENGTH = 38;

    // The narrow writers: the text of the value into out_buffer, whose capacity (terminator
    // included) is the incoming *io_length, with the fit rules above; *io_length receives the
    // length. in_secondsPrecision exists only for the types with seconds.
    void WriteIntervalText(const ZIVSingleFieldInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, IConversionListener* in_listener, bool in_pad);
    void WriteIntervalText(const ZIVYearMonthInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, IConversionListener* in_listener, bool in_pad);
    void WriteIntervalText(const ZIVDayHourInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, IConversionListener* in_listener, bool in_pad);
    void WriteIntervalText(const ZIVDayMinuteInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, IConversionListener* in_listener, bool in_pad);
    void WriteIntervalText(const ZIVHourMinuteInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, IConversionListener* in_listener, bool in_pad);
    void WriteIntervalText(const ZIVDaySecondInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, std::int16_t in_secondsPrecision,
                           IConversionListener* in_listener, bool in_pad);
    void WriteIntervalText(const ZIVHourSecondInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, std::int16_t in_secondsPrecision,
                           IConversionListener* in_listener, bool in_pad);
    void WriteIntervalText(const ZIVMinuteSecondInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, std::int16_t in_secondsPrecision,
                           IConversionListener* in_listener, bool in_pad);
    void WriteIntervalText(const ZIVSecondInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, std::int16_t in_secondsPrecision,
                           IConversionListener* in_listener, bool in_pad);

    // Narrow text. in_secondsPrecision is read only for sources with seconds.
    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_CHAR, std::enable_if_t<IsSqlInterval(SqlType)>>
    {
    public:
        SqlToCFunctor(std::uint64_t in_leadingPrecision, std::int16_t in_secondsPrecision, std::int64_t in_capacity,
                      bool in_padLeadingField)
            : m_leadingPrecision(in_leadingPrecision), m_secondsPrecision(in_secondsPrecision), m_capacity(in_capacity),
              m_padLeadingField(in_padLeadingField)
        {
        }

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

        std::uint64_t GetLeadingPrecision() const { return m_leadingPrecision; }
        std::int16_t GetSecondsPrecision() const { return m_secondsPrecision; }
        std::int64_t GetCapacity() const { return m_capacity; }
        bool IsPadLeadingField() const { return m_padLeadingField; }

    private:
        std::uint64_t m_leadingPrecision;
        std::int16_t m_secondsPrecision;
        std::int64_t m_capacity;
        bool m_padLeadingField;
    };

    // Wide text in in_encoding (the driver manager's wide encoding); capacity and lengths in bytes.
    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_WCHAR, std::enable_if_t<IsSqlInterval(SqlType)>>
    {
    public:
        SqlToCFunctor(std::uint64_t in_leadingPrecision, std::int16_t in_secondsPrecision, std::int64_t in_capacity,
                      EncodingType in_encoding, bool in_padLeadingField)
            : m_leadingPrecision(in_leadingPrecision), m_secondsPrecision(in_secondsPrecision), m_capacity(in_capacity),
              m_encoding(in_encoding), m_padLeadingField(in_padLeadingField)
        {
        }

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

        std::uint64_t GetLeadingPrecision() const { return m_leadingPrecision; }
        std::int16_t GetSecondsPrecision() const { return m_secondsPrecision; }
        std::int64_t GetCapacity() const { return m_capacity; }
        EncodingType GetEncoding() const { return m_encoding; }
        bool IsPadLeadingField() const { return m_padLeadingField; }

    private:
        std::uint64_t m_leadingPrecision;
        std::int16_t m_secondsPrecision;
        std::int64_t m_capacity;
        EncodingType m_encoding;
        bool m_padLeadingField;
    };
}

#endif
