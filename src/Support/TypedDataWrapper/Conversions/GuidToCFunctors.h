// SQL GUID values (ZIVGuid) into C CHAR, C WCHAR and the C GUID record. The text is the 36
// upper-case characters XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX without braces. The character
// functors take their capacity (bytes, terminator included) from their own state, not from
// *io_targetLength: too small a capacity posts "NumericValOutOfRange" (2) and reports the
// capacity as the length; the text is never cut. A null target reports the length only.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_GUIDTOCFUNCTORS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_GUIDTOCFUNCTORS_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstdint>

namespace Drovo::Support
{
    template <>
    class SqlToCFunctor<ZIV_SQL_GUID, ZIV_C_CHAR, void>
    {
    public:
        explicit SqlToCFunctor(std::int64_t in_bufferLength) : m_bufferLength(in_bufferLength) {}

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;

    private:
        std::int64_t m_bufferLength;
    };

    // in_encoding: the driver manager's wide encoding.
    template <>
    class SqlToCFunctor<ZIV_SQL_GUID, ZIV_C_WCHAR, void>
    {
    public:
        SqlToCFunctor(EncodingType in_encoding, std::int64_t in_bufferLength)
            : m_encoding(in_encoding), m_bufferLength(in_bufferLength)
        {
        }

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;

    private:
        EncodingType m_encoding;
        std::int64_t m_bufferLength;
    };

    template <>
    class SqlToCFunctor<ZIV_SQL_GUID, ZIV_C_GUID, void>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;
    };
}

#endif
