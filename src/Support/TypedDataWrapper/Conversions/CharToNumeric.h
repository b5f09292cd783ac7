// Character text to the C numeric types: BIT, the integers and NUMERIC (FLOAT and DOUBLE go
// through CharToDouble.h). Text is trimmed of spaces (0x20 only), checked for the infinity and
// not-a-number words, parsed as an exact decimal and narrowed to the target. Nothing is thrown
// for data: every problem is posted to the listener and the target is then left alone, except
// that an integer out of range still receives what the narrowing returned.
//
// Shared with the other character conversions: NarrowedText (wide text to one byte per code
// unit) and drovo_pow10 (from DataTypeUtilities).
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTONUMERIC_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTONUMERIC_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/DataTypeUtilities.h"

#include <cstddef>
#include <cstdint>

struct tagSQL_NUMERIC_STRUCT;

namespace Drovo::Support
{
    class IConversionListener;
    class ZIVExactNumericType;

    // Wide text narrowed to the low byte of each code unit, NUL-terminated, on the heap
    // (ToAsciiString). Get() is null when a code unit holds a character above 255 or the text is
    // 2^31 bytes or longer. Single owner; freed on destruction.
    class NarrowedText
    {
    public:
        NarrowedText(const void* in_source, std::int64_t in_lengthInBytes, EncodingType in_encoding);
        NarrowedText(const NarrowedText&) = delete;
        NarrowedText& operator=(const NarrowedText&) = delete;

        const char* Get() const { return m_text.Get(); }
        // The characters before the terminator.
        std::size_t GetLength() const { return m_text.GetLength(); }

    private:
        AsciiText m_text;
    };

    // The trimmed text's bounds; false (with out_start == out_end) when the text is blank.
    bool TrimSpaces(const char* in_text, std::size_t in_length, const char*& out_start, const char*& out_end);

    // Which special word a trimmed text is, compared without regard to case over the whole text.
    enum class SpecialNumberWord : std::int32_t
    {
        NONE = 0,
        POSITIVE_INFINITY = 1,
        NEGATIVE_INFINITY = 2,
        NOT_A_NUMBER = 3
    };
    SpecialNumberWord GetSpecialNumberWord(const char* in_text, std::size_t in_length);

    // Integer cores. With in_fractionalTruncationIsError dropped digits post "StrRightTruncErr"
    // instead of "FractionalTrunc". A null target converts into a scratch value.
    void ConvertCharToSTinyInt(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                               std::int8_t* out_target, IConversionListener* in_listener);
    void ConvertCharToUTinyInt(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                               std::uint8_t* out_target, IConversionListener* in_listener);
    void ConvertCharToSShort(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                             std::int16_t* out_target, IConversionListener* in_listener);
    void ConvertCharToUShort(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                             std::uint16_t* out_target, IConversionListener* in_listener);
    void ConvertCharToSLong(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                            std::int32_t* out_target, IConversionListener* in_listener);
    void ConvertCharToULong(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                            std::uint32_t* out_target, IConversionListener* in_listener);
    void ConvertCharToSBigInt(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                              std::int64_t* out_target, IConversionListener* in_listener);
    void ConvertCharToUBigInt(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                              std::uint64_t* out_target, IConversionListener* in_listener);

    // The same for any of the eight integer storages (instantiated for them in the source).
    template <typename T>
    void ConvertCharToInteger(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                              T* out_target, IConversionListener* in_listener);

    // BIT core: blank text and every special word are out of range without direction.
    void ConvertCharToBit(const char* in_text, std::size_t in_length, std::uint8_t* out_target,
                          IConversionListener* in_listener);

    // Parses the trimmed text into out_value; false after posting when it is blank, a special
    // word or no number. out_start/out_end receive the trimmed bounds when given.
    bool ConvertCharToExactNumeric(const char* in_text, std::size_t in_length, ZIVExactNumericType& out_value,
                                   IConversionListener* in_listener, const char** out_start = nullptr,
                                   const char** out_end = nullptr);
    // The same, also counting the digits typed (skipping '+', '-' and '.', stopping at any other
    // non-digit).
    bool ConvertCharToExactNumericCountingDigits(const char* in_text, std::size_t in_length,
                                                 ZIVExactNumericType& out_value, IConversionListener* in_listener,
                                                 std::size_t& out_digitCount);

    // Writes the value into an ODBC numeric structure (null: a scratch one) at the precision and
    // scale; posts out of range (nothing meaningful written) or fractional truncation.
    void ConvertExactNumericToSqlNumeric(const ZIVExactNumericType& in_value, tagSQL_NUMERIC_STRUCT* out_target,
                                         std::int16_t in_precision, std::int16_t in_scale,
                                         IConversionListener* in_listener);

    // The value's getter for the integer storage T (instantiated for the eight of them): the
    // fraction dropped, out_outOfRange set when it does not fit.
    template <typename T>
    T GetExactNumericAs(const ZIVExactNumericType& in_value, bool& out_outOfRange);

    // Narrowing of a parsed value. Each writes what the getter returned (fraction dropped) and
    // returns false after posting the overflow (0 non-negative, 1 negative) when it did not fit.
    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::int8_t& out_target,
                            IConversionListener* in_listener);
    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::uint8_t& out_target,
                            IConversionListener* in_listener);
    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::int16_t& out_target,
                            IConversionListener* in_listener);
    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::uint16_t& out_target,
                            IConversionListener* in_listener);
    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::int32_t& out_target,
                            IConversionListener* in_listener);
    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::uint32_t& out_target,
                            IConversionListener* in_listener);
    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::int64_t& out_target,
                            IConversionListener* in_listener);
    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::uint64_t& out_target,
                            IConversionListener* in_listener);

    // Posts the fractional truncation (1 non-negative, 0 negative; "StrRightTruncErr" when asked)
    // when the value has non-zero digits below the point.
    void PostExactNumericFractionalTruncation(const ZIVExactNumericType& in_value, bool in_asError,
                                              IConversionListener* in_listener);

    // A parsed value into BIT: 0 and 1 exactly, out of range below 0 (1) and from 2 (0),
    // otherwise 0 or 1 with a fractional truncation (0 below 1, else 1).
    void ConvertExactNumericToBitValue(const ZIVExactNumericType& in_value, std::uint8_t* out_target,
                                       IConversionListener* in_listener);

    // Wide forms: narrow the text first; a character above 255 posts "InvalidCharValForCast".
    template <typename T>
    void ConvertWCharToInteger(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                               bool in_fractionalTruncationIsError, T* out_target, IConversionListener* in_listener);
    void ConvertWCharToBit(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                           std::uint8_t* out_target, IConversionListener* in_listener);
    void ConvertWCharToSqlNumeric(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                                  tagSQL_NUMERIC_STRUCT* out_target, std::int16_t in_precision, std::int16_t in_scale,
                                  IConversionListener* in_listener);
    // Narrow text to an ODBC numeric structure (the NUMERIC body).
    void ConvertCharToSqlNumeric(const char* in_text, std::size_t in_length, tagSQL_NUMERIC_STRUCT* out_target,
                                 std::int16_t in_precision, std::int16_t in_scale, IConversionListener* in_listener);
}

#endif
