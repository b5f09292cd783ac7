// SQL NUMERIC and DECIMAL values as text. Losing whole digits is an error ("NumericValOutOfRange"
// without direction, nothing written); losing fraction digits is a warning ("StrRightTrunc", the
// cut text written). The text never has an exponent and keeps trailing fraction zeros.
// leadingZero writes "0.5" instead of ".5"; plainZero writes every zero value as "0".
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_NUMERICTYPESCONVERSION_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_NUMERICTYPESCONVERSION_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstdint>
#include <type_traits>

namespace Drovo::Support
{
    class ZIVExactNumericType;

    class NumericTypesConversion
    {
    public:
        NumericTypesConversion() = delete;

        // io_targetLength: in, the capacity in bytes; out, the characters written (terminator not
        // counted). A null target reports the least length the value needs (terminator counted)
        // and writes nothing. Returns false only when the whole digits do not fit.
        static bool ConvertExactNumericToChar(const ZIVExactNumericType& in_value, char* out_target,
                                              std::int64_t* io_targetLength, IConversionListener* in_listener,
                                              bool in_leadingZero, bool in_plainZero, bool in_nullTerminate);

        // The same in code units of in_encoding; lengths in bytes both ways. A null target reports
        // the bytes of the text the capacity would hold.
        static void ConvertExactNumericToWChar(const ZIVExactNumericType& in_value, void* out_target,
                                               std::int64_t* io_targetLength, EncodingType in_encoding,
                                               IConversionListener* in_listener, bool in_leadingZero, bool in_plainZero,
                                               bool in_nullTerminate);
    };

    constexpr bool IsExactToCSource(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_NUMERIC == in_sqlType) || (ZIV_SQL_DECIMAL == in_sqlType);
    }

    // NUMERIC, DECIMAL (a ZIVExactNumericType) to C CHAR, terminated.
    template <std::int32_t S>
    class SqlToCFunctor<S, ZIV_C_CHAR, std::enable_if_t<IsExactToCSource(S)>>
    {
    public:
        SqlToCFunctor(bool in_leadingZero, bool in_plainZero) : m_leadingZero(in_leadingZero), m_plainZero(in_plainZero)
        {
        }
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

    private:
        bool m_leadingZero;
        bool m_plainZero;
    };

    // To C WCHAR in the target encoding, terminated.
    template <std::int32_t S>
    class SqlToCFunctor<S, ZIV_C_WCHAR, std::enable_if_t<IsExactToCSource(S)>>
    {
    public:
        SqlToCFunctor(EncodingType in_encoding, bool in_leadingZero, bool in_plainZero)
            : m_encoding(in_encoding), m_leadingZero(in_leadingZero), m_plainZero(in_plainZero)
        {
        }
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

    private:
        EncodingType m_encoding;
        bool m_leadingZero;
        bool m_plainZero;
    };
}

#endif
