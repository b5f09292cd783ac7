// Character text (SQL CHAR, VARCHAR, LONGVARCHAR and their wide forms) into the C GUID record.
// The text is trimmed of spaces (0x20 only); a {guid '...'} escape around it is removed; the
// rest is read by ZIVGuid's parser (optional braces, 8-4-4-4-12 hexadecimal digits, any case).
// Text that is blank, malformed or not a GUID posts "NumericValOutOfRange" (2) and writes
// nothing; wide text with a character above 255 posts "InvalidCharValForCast". The reported
// length is 16 in every case. A null target is never written but the text is still checked.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTOGUIDFUNCTORS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTOGUIDFUNCTORS_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/Conversions/CharToDateTimeFunctors.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstdint>
#include <type_traits>

namespace Drovo::Support
{
    struct ZIVGuid;

    // Into the 16-byte ODBC GUID record.
    void ConvertCharToGuid(const char* in_text, std::int64_t in_length, void* out_target,
                           std::int64_t* out_reportedLength, IConversionListener* in_listener);

    // Into a ZIVGuid value (reported length 20, the value's size, on success; 16 after a
    // failure, which leaves the value alone).
    void ConvertCharToZIVGuid(const char* in_text, std::int64_t in_length, ZIVGuid* out_target,
                              std::int64_t* out_reportedLength, IConversionListener* in_listener);

    // Wide text narrowed first, then ConvertCharToGuid.
    void ConvertWCharToGuid(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                            void* out_target, std::int64_t* out_reportedLength, IConversionListener* in_listener);

    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_GUID, std::enable_if_t<IsNarrowCharSqlType(SqlType)>>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const
        {
            ConvertCharToGuid(static_cast<const char*>(in_source), in_sourceLength, out_target, io_targetLength,
                              in_listener);
        }
    };

    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_GUID, std::enable_if_t<IsWideCharSqlType(SqlType)>>
    {
    public:
        explicit SqlToCFunctor(EncodingType in_sourceEncoding) : m_sourceEncoding(in_sourceEncoding) {}

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const
        {
            ConvertWCharToGuid(in_source, in_sourceLength, m_sourceEncoding, out_target, io_targetLength, in_listener);
        }

    private:
        EncodingType m_sourceEncoding;
    };
}

#endif
