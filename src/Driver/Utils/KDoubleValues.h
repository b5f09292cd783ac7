// FLOAT64 values: KDoubleSqlData holds the double and, when the service sent one, the text it came
// from; KDoubleToCConverter writes DOUBLE values into SQL_C_CHAR and SQL_C_WCHAR buffers with at
// most 17 significant digits (the text, when there is one, is parsed again first), reporting
// 22003 when the integer digits do not fit and 01004 when only fraction digits are cut.
// Warnings are returned, not thrown. A converter has no state and serves any thread.
#ifndef DROVO_DRIVER_UTILS_KDOUBLEVALUES_H
#define DROVO_DRIVER_UTILS_KDOUBLEVALUES_H

#include "Support/EncodingType.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/SqlFixedLengthType.h"

#include <cstdint>
#include <memory>
#include <string>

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

        // The text the converter writes for a value: the source text parsed again when there is
        // one, with at most 17 significant digits.
        static std::string FormatValue(const KDoubleSqlData& in_source);

    private:
        Support::ILogger* m_log;
    };
}

#endif
