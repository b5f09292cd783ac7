// Stand-alone conversion routines: frames around the rules the SQL-to-SQL bodies and the SQL-to-C
// conversions already hold (text to integer, approximate to integer, exact narrowing, approximate
// text, integer intervals), plus the one rule of their own, the integer text of a caller's buffer.
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlRoutines.h"

#include "Support/Drovo.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/Conversions/ApproxToC.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumeric.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlSupport.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/drovo_wstring.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace Drovo::Support::SqlToSql
{
    namespace
    {
        // Copies sizeof(T) bytes instead of casting the pointer, so a buffer that is not aligned
        // for T can still be read. The caller must have ruled out NULL data first, as the bytes
        // are read unconditionally.
        template <typename T>
        T ReadValue(const void* in_bytes)
        {
            T value;
            std::memcpy(&value, in_bytes, sizeof(T));
            return value;
        }

        // Splits an integer of any width into sign and 64-bit magnitude, the form
        // WriteIntegerInterval takes. For -128 the signed branch computes -(-128 + 1) + 1 = 128;
        // for the lowest 64-bit value it reaches 2^63, which fits only the unsigned magnitude.
        template <typename T>
        IntegerValue AsIntegerValue(T in_value)
        {
            IntegerValue value;
            if constexpr (std::is_signed_v<T>)
            {
                value.m_isNegative = in_value < 0;
                // Through the successor, so that the most negative value needs no negation.
                value.m_magnitude = value.m_isNegative
                                        ? static_cast<std::uint64_t>(-(static_cast<std::int64_t>(in_value) + 1)) + 1
                                        : static_cast<std::uint64_t>(in_value);
            }
            else
            {
                value.m_magnitude = in_value;
            }
            return value;
        }

        // The digit count handed to WriteApproxText: 7 for float, 15 for anything else, which here
        // means double.
        template <typename F>
        constexpr std::uint16_t DigitsOf()
        {
            return std::is_same_v<F, float> ? 7 : 15;
        }

        // Shared by the SqlData and SqlCData overloads of ConvertApproxToChar, which differ only
        // in how they find the bytes. The default-constructed result returned for NULL is the
        // empty one that callers test with IsNull() and take as success. in_bytes is not read when
        // in_isNull is set.
        template <typename F>
        SqlToSqlResult ApproxToText(bool in_isNull, const void* in_bytes, SqlData& io_target, bool in_terminate)
        {
            if (in_isNull)
            {
                io_target.SetNull(true);
                return SqlToSqlResult();
            }
            io_target.SetNull(false);
            return WriteApproxText(ReadValue<F>(in_bytes), DigitsOf<F>(), io_target, in_terminate);
        }

        // Common frame of the two interval routines, which differ only in in_length.
        template <typename T>
        SqlToSqlResult IntegerToInterval(SqlData& in_source, SqlData& io_target, std::int64_t in_length)
        {
            // Set ahead of the NULL test, so a NULL target reports the same converted length as a
            // filled one.
            io_target.SetConvertedLength(in_length);
            if (in_source.IsNull())
            {
                io_target.SetNull(true);
                return SqlToSqlResult();
            }
            io_target.SetNull(false);
            return WriteIntegerInterval(AsIntegerValue(ReadValue<T>(in_source.GetBuffer())), io_target);
        }
    }

    // Turns the listener style of ConvertCharToInteger into a returned result: whatever the
    // conversion posts is retained by the local listener and handed over to the caller, and an
    // empty result means nothing was posted.
    template <typename T>
    SqlToSqlResult ConvertCharToIntegerResult(const char* in_text, std::size_t in_length,
                                              bool in_fractionalTruncationIsError, T* out_target)
    {
        RetainingConversionListener listener;
        ConvertCharToInteger<T>(in_text, in_length, in_fractionalTruncationIsError, out_target, &listener);
        return listener.TakeResult();
    }

    // Writes the digits lowest first and then reverses them in place, so the digit count need not
    // be known beforehand. The source must not be NULL, since it is not tested here;
    // ConvertIntegerToWChar tests it before calling. On failure the buffer may hold reversed,
    // incomplete digits and must not be used as text.
    template <typename T>
    SqlToSqlResult ConvertIntegerToCharBuffer(SqlData& in_source, char* out_buffer, std::uint64_t in_bufferLength,
                                              std::int32_t* out_length, bool in_nullTerminate)
    {
        // Guarantees room for one character, which is why the '0' and the '-' below are written
        // without a bounds check. This return leaves *out_length unset, whereas the later overflow
        // return has already set it.
        if ((0 == in_bufferLength) || (nullptr == out_buffer))
        {
            return ConversionResult::MAKE_NEW_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN);
        }
        T value = ReadValue<T>(in_source.GetBuffer());
        bool isNegative = false;
        if constexpr (std::is_signed_v<T>)
        {
            isNegative = value < 0;
        }
        std::uint64_t written = 0;
        if (0 == value)
        {
            out_buffer[written++] = '0';
        }
        else
        {
            // The sign goes in first and stays at index 0. For an 8-bit -128 the loop then appends
            // 8, 2, 1, giving "-821", which the final reversal from index 1 turns into "-128".
            // Negating first would fail here, because 128 does not fit the 8-bit type.
            if (isNegative)
            {
                out_buffer[written++] = '-';
            }
            // A negative value is taken apart while negative: its remainders are 0 or below.
            while ((0 != value) && (written < in_bufferLength))
            {
                const int remainder = static_cast<int>(value % 10);
                out_buffer[written++] = static_cast<char>(isNegative ? '0' - remainder : '0' + remainder);
                value = static_cast<T>(value / 10);
            }
        }
        // At most 20 characters: the count always fits.
        *out_length = static_cast<std::int32_t>(written);
        // A nonzero rest means digits were left over: 1234 in a 3-byte buffer stops after "432"
        // with 1 remaining. With a terminator requested, a completely filled buffer fails as well,
        // so 1234 needs 5 bytes then and 4 otherwise.
        if ((0 != value) || (in_nullTerminate && (written == in_bufferLength)))
        {
            return ConversionResult::MAKE_NEW_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN);
        }
        if (in_nullTerminate)
        {
            // Placed at the index after the last character, outside the range reversed below, and
            // not counted in *out_length.
            out_buffer[written] = '\0';
        }
        // Starts behind the minus sign so that the sign keeps its place; a single digit is left as
        // it is.
        std::reverse(out_buffer + (isNegative ? 1 : 0), out_buffer + written);
        return SqlToSqlResult();
    }

    // Goes through narrow text: the digits are built in a local buffer, then ToUnicodeString
    // writes them to the target. A true return from it is reported as out of range.
    template <typename T>
    SqlToSqlResult ConvertIntegerToWChar(SqlData& in_source, SqlData& io_target, bool in_nullTerminate)
    {
        if (in_source.IsNull())
        {
            io_target.SetNull(true);
            return SqlToSqlResult();
        }
        io_target.SetNull(false);
        // Twenty characters and a terminator hold every value.
        char text[21];
        // The terminator requested here belongs to the local buffer and is always asked for;
        // in_nullTerminate governs only the target's own. Length excludes it, so ToUnicodeString
        // receives just the characters.
        std::int32_t length = 0;
        if (SqlToSqlResult result = ConvertIntegerToCharBuffer<T>(in_source, text, sizeof(text), &length, true);
            !result.IsNull())
        {
            return result;
        }
        if (ToUnicodeString(text, static_cast<std::uint32_t>(length), io_target, in_nullTerminate))
        {
            return ConversionResult::MAKE_NEW_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN);
        }
        return SqlToSqlResult();
    }

    // Converts into a local first, so *out_target changes only when nothing was posted or when the
    // sole complaint is a lost fraction. After any other result the caller's old value is intact.
    // The fully qualified call selects the function of the enclosing namespace rather than this
    // one of the same name.
    template <typename T, typename F>
    SqlToSqlResult ConvertApproxToInteger(F in_value, T* out_target)
    {
        RetainingConversionListener listener;
        T value = 0;
        ::Drovo::Support::ConvertApproxToInteger<T, F>(in_value, &value, &listener);
        // Only looked at here, and before TakeResult hands the result to the caller.
        const ConversionResult* result = listener.GetResult();
        if ((nullptr == result) || (CONV_FRACTIONAL_TRUNCATION == result->GetConversionState()))
        {
            *out_target = value;
        }
        return listener.TakeResult();
    }

    template <typename T>
    SqlToSqlResult ConvertIntegerToSingleFieldInterval(SqlData& in_source, SqlData& io_target)
    {
        return IntegerToInterval<T>(in_source, io_target, 8);
    }

    template <typename T>
    SqlToSqlResult ConvertIntegerToSecondInterval(SqlData& in_source, SqlData& io_target)
    {
        return IntegerToInterval<T>(in_source, io_target, 12);
    }

    // Accepts exactly 0 and 1. Both refusals return before the target is written, and the flag
    // given to OutOfRange tells a value that is too large (2, false) from a negative one (-1,
    // true). The second parameter is unnamed and ignored.
    template <typename T>
    SqlToSqlResult ConvertIntegerToBit(const T* in_source, const void*, std::uint8_t* out_target)
    {
        const T value = *in_source;
        if (value > 1)
        {
            return OutOfRange(false);
        }
        // Compiled only for signed types, as an unsigned value can never be below 0.
        if constexpr (std::is_signed_v<T>)
        {
            if (value < 0)
            {
                return OutOfRange(true);
            }
        }
        *out_target = static_cast<std::uint8_t>(value);
        return SqlToSqlResult();
    }

    // The conversion is chosen at compile time by the target type. *out_target is assigned in
    // every branch, also when the function returns true, so callers must look at the return value
    // before using it.
    template <typename T>
    bool IsExactNumericOutOfRange(const ZIVExactNumericType& in_value, T* out_target)
    {
        bool outOfRange = false;
        if constexpr (std::is_same_v<T, float>)
        {
            *out_target = in_value.GetSingle(outOfRange);
        }
        else if constexpr (std::is_same_v<T, double>)
        {
            *out_target = in_value.GetDouble(outOfRange);
        }
        else
        {
            *out_target = GetExactNumericAs<T>(in_value, outOfRange);
        }
        return outOfRange;
    }

    template <typename T>
    bool CheckExactNumericRange(const ZIVExactNumericType& in_value, IConversionListener* in_listener, T* out_target)
    {
        return NarrowExactNumeric(in_value, *out_target, in_listener);
    }

    // Reports a fraction without converting anything; the sign is passed along, so -2.5 yields
    // FractionLost(true) and 2.5 FractionLost(false). A whole number gives the empty result.
    SqlToSqlResult CheckFractionalTruncation(const ZIVExactNumericType& in_value)
    {
        return in_value.HasFractionalPart() ? FractionLost(!in_value.IsNonNegative()) : SqlToSqlResult();
    }

    void CheckFractionalTruncation(const ZIVExactNumericType& in_value, IConversionListener* in_listener)
    {
        // The listener is touched only when there is a fraction to report, but it must then be
        // non-null, as it is not tested.
        if (SqlToSqlResult result = CheckFractionalTruncation(in_value); !result.IsNull())
        {
            in_listener->Post(*result);
        }
    }

    template <typename F>
    SqlToSqlResult ConvertApproxToChar(SqlData& in_source, SqlData& io_target, bool in_terminate)
    {
        // GetBuffer() is evaluated even for a NULL source; ApproxToText then ignores the pointer.
        return ApproxToText<F>(in_source.IsNull(), in_source.GetBuffer(), io_target, in_terminate);
    }

    template <typename F>
    SqlToSqlResult ConvertApproxToChar(SqlCData& in_source, SqlData& io_target, bool in_terminate)
    {
        return ApproxToText<F>(in_source.IsNull(), in_source.GetDataAtOffset(), io_target, in_terminate);
    }

    // The writers choose narrow or wide text by the target holder's type.
    template <typename F>
    SqlToSqlResult ConvertApproxToWChar(SqlData& in_source, SqlData& io_target, bool in_terminate)
    {
        return ConvertApproxToChar<F>(in_source, io_target, in_terminate);
    }

    template <typename F>
    SqlToSqlResult ConvertApproxToWChar(SqlCData& in_source, SqlData& io_target, bool in_terminate)
    {
        return ConvertApproxToChar<F>(in_source, io_target, in_terminate);
    }

    SqlToSqlResult ConvertBitToText(SqlData& in_source, SqlData& io_target, bool in_terminate)
    {
        if (in_source.IsNull())
        {
            io_target.SetNull(true);
            return SqlToSqlResult();
        }
        io_target.SetNull(false);
        // Runs after the NULL flag is cleared, so a refused source leaves the target marked as not
        // NULL. It must precede the digit computation, which relies on the byte being 0 or 1 to
        // give '0' or '1'.
        if (SqlToSqlResult refused = RefuseBadBit(in_source); !refused.IsNull())
        {
            return refused;
        }
        const char digit = static_cast<char>('0' + *static_cast<const std::uint8_t*>(in_source.GetBuffer()));
        return WriteNumberText(&digit, 1, 1, false, io_target, in_terminate);
    }

    // Leaves the target's NULL flag alone, as does WriteWideSpecialText, so the caller has to
    // clear it. in_text must be zero-terminated, because its length is measured here.
    SqlToSqlResult WriteSpecialText(const char* in_text, SqlData& io_target, bool in_terminate)
    {
        const auto length = static_cast<std::uint32_t>(std::strlen(in_text));
        return WriteNumberText(in_text, length, length, false, io_target, in_terminate);
    }

    // Sizes the target in bytes of its own encoding, one code unit for each unit of in_text's
    // length. With 2-byte units, three characters and a terminator ask for 6 + 2 = 8 bytes.
    SqlToSqlResult WriteWideSpecialText(const drovo_wstring& in_text, SqlData& io_target, bool in_terminate)
    {
        const EncodingType encoding = io_target.GetMetadata()->GetEncoding();
        const std::uint32_t unit = EncodingInfo::GetNumBytesInCodeUnit(encoding);
        const std::uint32_t terminator = in_terminate ? unit : 0;
        const std::uint32_t bytes = unit * static_cast<std::uint32_t>(in_text.GetLength());
        io_target.SetLength(bytes + terminator);
        // The length is read back because the holder may grant less than was asked.
        const std::uint32_t held = io_target.GetLength();
        auto* buffer = static_cast<std::uint8_t*>(io_target.GetBuffer());
        // The test of held against terminator comes before the subtraction, which would otherwise
        // wrap around in unsigned arithmetic: 0 - 2 would look like a huge capacity.
        if ((nullptr == buffer) || (held < terminator) || (bytes > held - terminator))
        {
            return ConversionResult::MAKE_NEW_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN);
        }
        bool isTruncated = false;
        // The converter is offered the capacity without the terminator, which keeps one code unit
        // free for the memset below.
        const std::int32_t written = Platform::GetPlatform()->GetWStringConverter()->ConvertFromWString(
            in_text, buffer, static_cast<std::int32_t>(held - terminator), encoding, isTruncated);
        if (in_terminate)
        {
            std::memset(buffer + written, 0, unit);
        }
        // Replaces the size requested above, which included the terminator, by the bytes really
        // written; the converted length carries the size of the full text. Both are set before
        // truncation is reported.
        io_target.SetLength(static_cast<std::uint32_t>(written));
        io_target.SetConvertedLength(bytes);
        if (isTruncated)
        {
            return ConversionResult::MAKE_NEW_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN);
        }
        return SqlToSqlResult();
    }

    template <typename F>
    SqlToSqlResult ConvertWCharToApprox(SqlData& in_source, SqlData& io_target)
    {
        // F takes no part in the conversion, as CharToApprox gets only the two holders and default
        // flags. The assertion therefore ties F to the target: float exactly for ZIV_SQL_REAL,
        // double for every other type.
        DROVO_ASSERT((std::is_same_v<F, float>) == (ZIV_SQL_REAL == TypeOf(io_target)));
        if (in_source.IsNull())
        {
            io_target.SetNull(true);
            return SqlToSqlResult();
        }
        io_target.SetNull(false);
        return CharToApprox(in_source, io_target, SqlToSqlFlags());
    }

// The templates are defined in this source file, so other translation units can link only to the
// instantiations listed here. A new integer type needs its own line below, and a new integer
// template its own entry in the macro.
#define DROVO_SQLTOSQL_INTEGER_ROUTINES(T)                                                                             \
    template SqlToSqlResult ConvertCharToIntegerResult<T>(const char*, std::size_t, bool, T*);                         \
    template SqlToSqlResult ConvertIntegerToCharBuffer<T>(SqlData&, char*, std::uint64_t, std::int32_t*, bool);        \
    template SqlToSqlResult ConvertIntegerToWChar<T>(SqlData&, SqlData&, bool);                                        \
    template SqlToSqlResult ConvertApproxToInteger<T, float>(float, T*);                                               \
    template SqlToSqlResult ConvertApproxToInteger<T, double>(double, T*);                                             \
    template SqlToSqlResult ConvertIntegerToSingleFieldInterval<T>(SqlData&, SqlData&);                                \
    template SqlToSqlResult ConvertIntegerToSecondInterval<T>(SqlData&, SqlData&);                                     \
    template SqlToSqlResult ConvertIntegerToBit<T>(const T*, const void*, std::uint8_t*);                              \
    template bool IsExactNumericOutOfRange<T>(const ZIVExactNumericType&, T*);

    DROVO_SQLTOSQL_INTEGER_ROUTINES(std::int8_t)
    DROVO_SQLTOSQL_INTEGER_ROUTINES(std::uint8_t)
    DROVO_SQLTOSQL_INTEGER_ROUTINES(std::int16_t)
    DROVO_SQLTOSQL_INTEGER_ROUTINES(std::uint16_t)
    DROVO_SQLTOSQL_INTEGER_ROUTINES(std::int32_t)
    DROVO_SQLTOSQL_INTEGER_ROUTINES(std::uint32_t)
    DROVO_SQLTOSQL_INTEGER_ROUTINES(std::int64_t)
    DROVO_SQLTOSQL_INTEGER_ROUTINES(std::uint64_t)
#undef DROVO_SQLTOSQL_INTEGER_ROUTINES

    template bool IsExactNumericOutOfRange<float>(const ZIVExactNumericType&, float*);
    template bool IsExactNumericOutOfRange<double>(const ZIVExactNumericType&, double*);
    // Instantiated for the two 32-bit types only; another T would compile against a declaration
    // but fail to link.
    template bool CheckExactNumericRange<std::int32_t>(const ZIVExactNumericType&, IConversionListener*, std::int32_t*);
    template bool CheckExactNumericRange<std::uint32_t>(const ZIVExactNumericType&, IConversionListener*,
                                                        std::uint32_t*);

// Both source kinds, SqlData and SqlCData, are needed for the text routines, while
// ConvertWCharToApprox reads SqlData alone.
#define DROVO_SQLTOSQL_APPROX_ROUTINES(F)                                                                              \
    template SqlToSqlResult ConvertApproxToChar<F>(SqlData&, SqlData&, bool);                                          \
    template SqlToSqlResult ConvertApproxToChar<F>(SqlCData&, SqlData&, bool);                                         \
    template SqlToSqlResult ConvertApproxToWChar<F>(SqlData&, SqlData&, bool);                                         \
    template SqlToSqlResult ConvertApproxToWChar<F>(SqlCData&, SqlData&, bool);                                        \
    template SqlToSqlResult ConvertWCharToApprox<F>(SqlData&, SqlData&);

    DROVO_SQLTOSQL_APPROX_ROUTINES(float)
    DROVO_SQLTOSQL_APPROX_ROUTINES(double)
#undef DROVO_SQLTOSQL_APPROX_ROUTINES
}
