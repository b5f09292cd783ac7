/*
 * Turns one character value into a C numeric by choosing, at compile time, which conversion core
 * to call from the functor's SQL source code S and C target code C. The caller passes untyped
 * pointers, and each call operator casts them to the storage that C stands for, so a wrong pairing
 * of buffer and C is not detected here. Narrow sources hand over bytes and a length, while wide
 * sources add the encoding held by the functor. NUMERIC has its own specializations because it
 * also carries a precision and scale. Problems with the text reach the caller only through the
 * listener, as the operators return nothing.
 */
#include "Support/TypedDataWrapper/Conversions/CharToNumericFunctors.h"

#include "Support/TypedDataWrapper/Conversions/CharToDouble.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumeric.h"

#include <sqltypes.h>

namespace Drovo::Support
{
    namespace
    {
        // The C storage of each integer target; void for the targets that are not integers.
        template <std::int32_t C>
        struct CharToNumericStorage
        {
            using Type = void;
        };
        // An integer code that IsCharToNumericTarget accepts needs a specialization here. Without
        // one, T would be void in the operators below, and sizeof(T) has no valid meaning for
        // void.
        template <>
        struct CharToNumericStorage<ZIV_C_STINYINT>
        {
            using Type = std::int8_t;
        };
        // The code without a sign letter is treated as signed, like STINYINT: "200" is out of
        // range here, above 127, but fits UTINYINT.
        template <>
        struct CharToNumericStorage<ZIV_C_TINYINT>
        {
            using Type = std::int8_t;
        };
        template <>
        struct CharToNumericStorage<ZIV_C_UTINYINT>
        {
            using Type = std::uint8_t;
        };
        template <>
        struct CharToNumericStorage<ZIV_C_SSHORT>
        {
            using Type = std::int16_t;
        };
        template <>
        struct CharToNumericStorage<ZIV_C_SHORT>
        {
            using Type = std::int16_t;
        };
        template <>
        struct CharToNumericStorage<ZIV_C_USHORT>
        {
            using Type = std::uint16_t;
        };
        template <>
        struct CharToNumericStorage<ZIV_C_SLONG>
        {
            using Type = std::int32_t;
        };
        // Fixed at 32 bits rather than the platform's long, which is 8 bytes on many 64-bit
        // systems, so the reported length is 4 everywhere.
        template <>
        struct CharToNumericStorage<ZIV_C_LONG>
        {
            using Type = std::int32_t;
        };
        template <>
        struct CharToNumericStorage<ZIV_C_ULONG>
        {
            using Type = std::uint32_t;
        };
        template <>
        struct CharToNumericStorage<ZIV_C_SBIGINT>
        {
            using Type = std::int64_t;
        };
        template <>
        struct CharToNumericStorage<ZIV_C_UBIGINT>
        {
            using Type = std::uint64_t;
        };

        // Must stay constexpr, because the operators test it in if constexpr.
        constexpr bool IsRealTarget(std::int32_t in_cType)
        {
            return (ZIV_C_FLOAT == in_cType) || (ZIV_C_DOUBLE == in_cType);
        }
    }

    // The enable_if condition has to match the one in the class declaration, otherwise this body
    // belongs to no declared specialization.
    template <std::int32_t S, std::int32_t C>
    void
    SqlToCFunctor<S, C, std::enable_if_t<IsCharToNumericNarrowSource(S) && IsCharToNumericTarget(S, C)>>::operator()(
        const void* in_source, std::int64_t in_sourceLength, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        const char* text = static_cast<const char*>(in_source);
        // A negative length counts as empty text. Cast directly, -1 would become the largest
        // std::size_t and the core would read far past the buffer.
        const std::size_t length = (in_sourceLength < 0) ? 0 : static_cast<std::size_t>(in_sourceLength);
        // The branches not chosen are discarded at compile time, so the void storage of FLOAT and
        // DOUBLE never reaches sizeof(T).
        if constexpr (IsRealTarget(C))
        {
            // The target stays untyped, so the last argument tells the core which width to write:
            // true for DOUBLE, false for FLOAT.
            ConvertCharToDouble(text, length, out_target, io_targetLength, in_listener, ZIV_C_DOUBLE == C);
        }
        else if constexpr (ZIV_C_BIT == C)
        {
            *io_targetLength = 1;
            // The length is already 1 by now and stays so when the text is rejected, so it does
            // not show that a value was stored.
            ConvertCharToBit(text, length, static_cast<std::uint8_t*>(out_target), in_listener);
        }
        else
        {
            using T = typename CharToNumericStorage<C>::Type;
            *io_targetLength = sizeof(T);
            // With false, dropped digits post "FractionalTrunc" rather than "StrRightTruncErr":
            // "12.7" stores 12 and posts the former.
            ConvertCharToInteger<T>(text, length, false, static_cast<T*>(out_target), in_listener);
        }
    }

    // The length is in bytes, not characters, and goes on signed and unchanged because the wide
    // forms take it that way.
    template <std::int32_t S, std::int32_t C>
    void SqlToCFunctor<S, C, std::enable_if_t<IsCharToNumericWideSource(S) && IsCharToNumericTarget(S, C)>>::operator()(
        const void* in_source, std::int64_t in_sourceLength, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        if constexpr (IsRealTarget(C))
        {
            // The encoding gives the size of a code unit: "42" takes 4 bytes in UTF-16 but 8 in
            // UTF-32.
            ConvertWCharToDouble(in_source, in_sourceLength, m_sourceEncoding, out_target, io_targetLength, in_listener,
                                 ZIV_C_DOUBLE == C);
        }
        else if constexpr (ZIV_C_BIT == C)
        {
            *io_targetLength = 1;
            ConvertWCharToBit(in_source, in_sourceLength, m_sourceEncoding, static_cast<std::uint8_t*>(out_target),
                              in_listener);
        }
        else
        {
            using T = typename CharToNumericStorage<C>::Type;
            *io_targetLength = sizeof(T);
            // A fullwidth digit such as U+FF14 is above 255, so it posts "InvalidCharValForCast"
            // instead of being read as 4.
            ConvertWCharToInteger<T>(in_source, in_sourceLength, m_sourceEncoding, false, static_cast<T*>(out_target),
                                     in_listener);
        }
    }

    // Precision and scale are set when the functor is built, so repeated calls on one functor
    // share them. With scale 2, "12.345" has a digit too many and posts a fractional truncation.
    template <std::int32_t S>
    void SqlToCFunctor<S, ZIV_C_NUMERIC, std::enable_if_t<IsCharToNumericNarrowSource(S)>>::operator()(
        const void* in_source, std::int64_t in_sourceLength, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        *io_targetLength = SQLTOC_NUMERIC_STRUCT_SIZE;
        const std::size_t length = (in_sourceLength < 0) ? 0 : static_cast<std::size_t>(in_sourceLength);
        // Precision goes before scale. Both are std::int16_t, so swapping them would still
        // compile.
        ConvertCharToSqlNumeric(static_cast<const char*>(in_source), length,
                                static_cast<SQL_NUMERIC_STRUCT*>(out_target), m_precision, m_scale, in_listener);
    }

    // Differs from the narrow form in passing the encoding, with the byte length left for the wide
    // core to interpret.
    template <std::int32_t S>
    void SqlToCFunctor<S, ZIV_C_NUMERIC, std::enable_if_t<IsCharToNumericWideSource(S)>>::operator()(
        const void* in_source, std::int64_t in_sourceLength, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        *io_targetLength = SQLTOC_NUMERIC_STRUCT_SIZE;
        ConvertWCharToSqlNumeric(in_source, in_sourceLength, m_sourceEncoding,
                                 static_cast<SQL_NUMERIC_STRUCT*>(out_target), m_precision, m_scale, in_listener);
    }

    // Every pair of the family, instantiated here: a pair missing from this list fails to link.
#define DROVO_CHAR_TO_NUMERIC_TARGETS(S)                                                                               \
    template class SqlToCFunctor<S, ZIV_C_BIT>;                                                                        \
    template class SqlToCFunctor<S, ZIV_C_NUMERIC>;                                                                    \
    template class SqlToCFunctor<S, ZIV_C_STINYINT>;                                                                   \
    template class SqlToCFunctor<S, ZIV_C_UTINYINT>;                                                                   \
    template class SqlToCFunctor<S, ZIV_C_TINYINT>;                                                                    \
    template class SqlToCFunctor<S, ZIV_C_SBIGINT>;                                                                    \
    template class SqlToCFunctor<S, ZIV_C_UBIGINT>;                                                                    \
    template class SqlToCFunctor<S, ZIV_C_SSHORT>;                                                                     \
    template class SqlToCFunctor<S, ZIV_C_USHORT>;                                                                     \
    template class SqlToCFunctor<S, ZIV_C_SHORT>;                                                                      \
    template class SqlToCFunctor<S, ZIV_C_SLONG>;                                                                      \
    template class SqlToCFunctor<S, ZIV_C_ULONG>;                                                                      \
    template class SqlToCFunctor<S, ZIV_C_FLOAT>;                                                                      \
    template class SqlToCFunctor<S, ZIV_C_DOUBLE>;

    // The macro leaves out C LONG because it also serves the wide sources, for which
    // IsCharToNumericTarget refuses that code. The narrow sources get their LONG instantiations
    // one by one after it.
    DROVO_CHAR_TO_NUMERIC_TARGETS(ZIV_SQL_CHAR)
    DROVO_CHAR_TO_NUMERIC_TARGETS(ZIV_SQL_VARCHAR)
    DROVO_CHAR_TO_NUMERIC_TARGETS(ZIV_SQL_LONGVARCHAR)
    DROVO_CHAR_TO_NUMERIC_TARGETS(ZIV_SQL_WCHAR)
    DROVO_CHAR_TO_NUMERIC_TARGETS(ZIV_SQL_WVARCHAR)
    DROVO_CHAR_TO_NUMERIC_TARGETS(ZIV_SQL_WLONGVARCHAR)
    template class SqlToCFunctor<ZIV_SQL_CHAR, ZIV_C_LONG>;
    template class SqlToCFunctor<ZIV_SQL_VARCHAR, ZIV_C_LONG>;
    template class SqlToCFunctor<ZIV_SQL_LONGVARCHAR, ZIV_C_LONG>;

#undef DROVO_CHAR_TO_NUMERIC_TARGETS
}
