// Raw bytes into C buffers: any character or binary SQL value into C BINARY as its bytes
// unchanged; fixed-size values whose engine layout already is the C layout; binary SQL values
// into C CHAR / C WCHAR as upper-case hexadecimal text (two digits per byte, high nibble first).
// The reported length is always the full one (bytes, or digits times the code-unit width).
// A negative source length for C BINARY is the first piece of a longer value of unknown total:
// its absolute value is the piece length and right truncation is posted even when it fits.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_BINARYTOCFUNCTORS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_BINARYTOCFUNCTORS_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlCells.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Drovo::Support
{
    constexpr bool IsCharacterOrBinarySqlType(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_CHAR <= in_sqlType && in_sqlType <= ZIV_SQL_WLONGVARCHAR) ||
               (ZIV_SQL_BINARY <= in_sqlType && in_sqlType <= ZIV_SQL_LONGVARBINARY);
    }

    // Byte copy into C BINARY with the capacity given; *io_targetLength becomes the piece length.
    void CopyBytesToCBinary(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                            std::int64_t* io_targetLength, std::int64_t in_capacity, IConversionListener* in_listener);

    // The same with the source length read through a pointer and the capacity taken from the
    // entry value of *io_targetLength.
    void CopyBytesToCBinaryFromLengthCell(const void* in_source, const std::int64_t* in_sourceLength, void* out_target,
                                          std::int64_t* io_targetLength, IConversionListener* in_listener);

    // Same-layout copy of a fixed-size value: *io_targetLength = Size and, with a target, the Size
    // source bytes are copied. Reads nothing else and posts nothing.
    template <std::size_t Size>
    void CopySameLayoutValue(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                             std::int64_t* io_targetLength, IConversionListener* in_listener);

    // Stand-alone bodies of the same-layout copy.
    void CopySameLayoutValue1(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                              std::int64_t* io_targetLength, IConversionListener* in_listener);
    void CopySameLayoutValue2(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                              std::int64_t* io_targetLength, IConversionListener* in_listener);
    void CopySameLayoutValue4(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                              std::int64_t* io_targetLength, IConversionListener* in_listener);
    void CopySameLayoutValue6(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                              std::int64_t* io_targetLength, IConversionListener* in_listener);
    void CopySameLayoutValue8(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                              std::int64_t* io_targetLength, IConversionListener* in_listener);

    // A functor around the same-layout copy, for the pairs whose families declare them copies
    // (e.g. REAL to C FLOAT, DATE to C TYPE_DATE, integers of the same storage).
    template <std::size_t Size>
    class SameLayoutCopyFunctor
    {
        static_assert(Size == 1 || Size == 2 || Size == 4 || Size == 6 || Size == 8, "fixed C layouts only");

    public:
        // The bulk converter copies whole strided blocks of such values without a call per row.
        static constexpr std::size_t SAME_LAYOUT_SIZE = Size;

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const
        {
            CopySameLayoutValue<Size>(in_source, in_sourceLength, out_target, io_targetLength, in_listener);
        }
    };

    // Hexadecimal text of in_sourceLength (>= 0) bytes into a narrow text target of in_capacity
    // bytes; *io_targetLength = 2 * in_sourceLength. Cuts to whole bytes with "StrRightTrunc".
    void ConvertBinaryToHexChar(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                                std::int64_t* io_targetLength, std::int64_t in_capacity,
                                IConversionListener* in_listener);

    // The same into a wide text target in in_encoding; *io_targetLength = width * 2 * length.
    void ConvertBinaryToHexWChar(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                                 std::int64_t* io_targetLength, std::int64_t in_capacity, EncodingType in_encoding,
                                 IConversionListener* in_listener);

    // Character and binary SQL types into C BINARY.
    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_BINARY, std::enable_if_t<IsCharacterOrBinarySqlType(SqlType)>>
    {
    public:
        explicit SqlToCFunctor(std::int64_t in_capacity) : m_capacity(in_capacity) {}

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const
        {
            CopyBytesToCBinary(in_source, in_sourceLength, out_target, io_targetLength, m_capacity, in_listener);
        }

    private:
        std::int64_t m_capacity;
    };

    // Binary SQL types into C CHAR as hexadecimal text.
    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_CHAR, std::enable_if_t<IsBinarySqlType(SqlType)>>
    {
    public:
        explicit SqlToCFunctor(std::int64_t in_capacity) : m_capacity(in_capacity) {}

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const
        {
            ConvertBinaryToHexChar(in_source, in_sourceLength, out_target, io_targetLength, m_capacity, in_listener);
        }

    private:
        std::int64_t m_capacity;
    };

    // Binary SQL types into C WCHAR as hexadecimal text in the target encoding.
    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_WCHAR, std::enable_if_t<IsBinarySqlType(SqlType)>>
    {
    public:
        SqlToCFunctor(EncodingType in_encoding, std::int64_t in_capacity)
            : m_encoding(in_encoding), m_capacity(in_capacity)
        {
        }

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const
        {
            ConvertBinaryToHexWChar(in_source, in_sourceLength, out_target, io_targetLength, m_capacity, m_encoding,
                                    in_listener);
        }

    private:
        EncodingType m_encoding;
        std::int64_t m_capacity;
    };
}

#endif
