// FLOAT64 values: KDoubleSqlData holds the double and, when the service sent one, the text it came
// from; KDoubleToCConverter writes DOUBLE values into SQL_C_CHAR and SQL_C_WCHAR buffers with at
// most 17 significant digits (the text, when there is one, is parsed again first), reporting
// 22003 when the integer digits do not fit and 01004 when only fraction digits are cut.
// Warnings are returned, not thrown. A converter has no state and serves any thread.
// KDoubleTextFunctor is the same conversion for bound arrays (one bulk converter per bound column):
// the same text, lengths and results, posted to the bulk listener instead of returned.
#ifndef DROVO_DRIVER_UTILS_KDOUBLEVALUES_H
#define DROVO_DRIVER_UTILS_KDOUBLEVALUES_H

#include "Support/EncodingType.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"
#include "Support/TypedDataWrapper/SqlFixedLengthType.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Drovo::Support
{
    class SqlCTypeMetadata;
}

namespace Drovo::Kevra
{
    class KDoubleSqlData : public Support::SqlFixedLengthType<double>
    {
    public:
        explicit KDoubleSqlData(Support::SqlTypeMetadata* in_metadata);
        ~KDoubleSqlData() override;

        // Keeps the service's text of the value; the argument is left empty.
        void SetSourceText(std::string&& io_text);
        // Null when no text was given.
        const std::string* GetSourceText() const { return m_sourceText.get(); }

    private:
        std::unique_ptr<std::string> m_sourceText;
    };

    class KDoubleToCConverter : public Support::ISqlToCConverter
    {
    public:
        // in_log (not owned) may be null.
        explicit KDoubleToCConverter(Support::ILogger* in_log);

        // "KUnknownType" (HY000) for a target other than SQL_C_CHAR and SQL_C_WCHAR.
        Support::AutoPtr<Support::ConversionResult> Convert(Support::SqlData& in_source,
                                                            Support::SqlCData& io_target) override;

        // Writes the first in_count characters of an ASCII text in the encoding, terminated when
        // asked, into at most io_length bytes; io_length becomes the bytes the characters take (the
        // terminator not counted). Without a destination it only computes the length (false).
        bool ConvertFromChar(const char* in_text, std::size_t in_count, void* out_destination, std::int64_t& io_length,
                             Support::EncodingType in_encoding, bool in_terminate) const;

        // The text the converter writes for a value (the source text, when the holder has one, is
        // parsed again first): at most 17 significant digits; returns its length.
        static std::size_t FormatDouble(double in_value,
                                        char (&out_text)[Support::RealNumberConverter::REAL_TEXT_BUFFER_SIZE]);

    private:
        Support::ILogger* m_log;
    };

    class KDoubleTextFunctor
    {
    public:
        // in_cType is SQL_C_CHAR or SQL_C_WCHAR; in_encoding the wide target's.
        KDoubleTextFunctor(std::int32_t in_cType, Support::EncodingType in_encoding)
            : m_cType(in_cType), m_encoding(in_encoding)
        {
        }

        // One double at in_source into the element at out_target, whose capacity in bytes
        // io_targetLength holds on entry (a negative one holds nothing).
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, Support::IConversionListener* in_listener) const;

    private:
        std::int32_t m_cType;
        Support::EncodingType m_encoding;
    };

    // The bulk converter of DOUBLE to the target's C type: SQL_C_CHAR and SQL_C_WCHAR only, else
    // empty.
    Support::AutoPtr<Support::ISqlToCBulkConverter>
    MakeDoubleTextBulkConverter(const Support::SqlCTypeMetadata& in_target);
}

#endif
