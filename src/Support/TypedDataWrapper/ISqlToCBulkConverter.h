// ISqlToCBulkConverter: converts one block of values of one result column (one SQL type) into the
// application's bound array of one C type in a single call, writing each row's length or
// indicator beside it. Converters are made by the connection's bulk converter factory, owned by
// exactly one AutoPtr and destroyed only through the virtual destructor.
//
// BulkSourceLayout describes a block: a layout kind, a row count and, for the strided and pairs
// layouts, where the values and their signed 64-bit byte lengths are. A length of
// NULL_DATA_LENGTH marks a NULL row. BULK_LAYOUT_VALUE_TEXTS is the pairs layout over the values'
// own texts, exactly as the converter would write them (UTF-8, no terminator): only a converter
// whose TakesValueTexts is true for the target takes it, and copies each text as it stands. Layout
// kinds from BULK_LAYOUT_CUSTOM_FIRST up belong to a converter's ConvertCustom; 0 and the other
// kinds below CUSTOM_FIRST are invalid.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ISQLTOCBULKCONVERTER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ISQLTOCBULKCONVERTER_H

#include <cstdint>
#include <limits>

namespace Drovo::Support
{
    class IBulkConversionListener;

    // The source length of a NULL row.
    inline constexpr std::int64_t NULL_DATA_LENGTH = std::numeric_limits<std::int64_t>::min();

    inline constexpr std::uint32_t BULK_LAYOUT_STRIDED = 1;
    inline constexpr std::uint32_t BULK_LAYOUT_PAIRS = 2;
    inline constexpr std::uint32_t BULK_LAYOUT_VALUE_TEXTS = 3;
    inline constexpr std::uint32_t BULK_LAYOUT_CUSTOM_FIRST = 0x8000;

    // One row of a pairs layout.
    struct BulkSourceValue
    {
        const void* m_value;
        std::int64_t m_length;
    };

    // One block of source values; the caller owns it and every buffer it points at.
    struct BulkSourceLayout
    {
        std::uint32_t m_layoutKind;
        std::uint64_t m_rowCount;
        union
        {
            // Strided: the first row's value bytes.
            const void* m_data;
            // Pairs: m_rowCount consecutive records.
            const BulkSourceValue* m_values;
        };
        // Strided only: byte distance between values, the first row's length and the byte
        // distance between lengths (m_lengths is never null).
        std::uint64_t m_dataStride;
        const std::int64_t* m_lengths;
        std::uint64_t m_lengthStride;
    };

    // A strided block over in_rowCount consecutive values of one type and their lengths.
    template <typename T>
    BulkSourceLayout MakeStridedLayout(const T* in_values, const std::int64_t* in_lengths, std::uint64_t in_rowCount)
    {
        BulkSourceLayout block{};
        block.m_layoutKind = BULK_LAYOUT_STRIDED;
        block.m_rowCount = in_rowCount;
        block.m_data = in_values;
        block.m_dataStride = sizeof(T);
        block.m_lengths = in_lengths;
        block.m_lengthStride = sizeof(std::int64_t);
        return block;
    }

    class ISqlToCBulkConverter
    {
    public:
        virtual ~ISqlToCBulkConverter() = default;

        // Converts the block; returns the number of rows the caller advances by. io_target may be
        // null (lengths only); io_lengthOrIndicator addresses one signed 64-bit slot per row.
        // After a strided or pairs block each slot holds the value's length in bytes,
        // SQL_NULL_DATA (-1) or SQL_NO_TOTAL (-4), and the listener's row number has advanced by
        // the row count. An invalid layout kind throws InvalidArgumentException.
        virtual std::uint64_t Convert(const BulkSourceLayout& in_source, void* io_target, std::int64_t in_targetLength,
                                      std::int64_t in_targetStride, std::int64_t* io_lengthOrIndicator,
                                      std::int64_t in_lengthOrIndicatorStride,
                                      IBulkConversionListener* in_listener) = 0;

        // True when the slots that Convert leaves already hold final ODBC values, so the caller
        // translates nothing.
        virtual bool WritesIndicators() const { return false; }

        // True when a block of the values' own texts (BULK_LAYOUT_VALUE_TEXTS) gives the target of
        // in_targetLength bytes exactly what the values give: a character target of the value's
        // text form, large enough for its longest text, so no rule on too small a target applies.
        virtual bool TakesValueTexts(std::int64_t /*in_targetLength*/) const { return false; }
    };
}

#endif
