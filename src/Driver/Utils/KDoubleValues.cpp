#include "Driver/Utils/KDoubleValues.h"

#include "Driver/Utils/KMessages.h"
#include "Support/NarrowingCast.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorState.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstring>

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KDoubleToCConverter";
        // How far the application's buffer may be overrun: nowhere, so the overflow is unknown.
        constexpr std::int32_t TRUNCATION_INFO = 2;
    }

    KDoubleSqlData::KDoubleSqlData(Support::SqlTypeMetadata* in_metadata) : SqlFixedLengthType<double>(in_metadata) {}

    KDoubleSqlData::~KDoubleSqlData() = default;

    void KDoubleSqlData::SetSourceText(std::string&& io_text)
    {
        if (!m_sourceText)
        {
            m_sourceText = std::make_unique<std::string>();
        }
        *m_sourceText = std::move(io_text);
        io_text.clear();
    }

    KDoubleToCConverter::KDoubleToCConverter(Support::ILogger* in_log) : m_log(in_log)
    {
        TRACE_LOG(m_log, NS, CLASS, CLASS, "unused");
    }

    std::string KDoubleToCConverter::FormatValue(const KDoubleSqlData& in_source)
    {
        const std::string* const text = in_source.GetSourceText();
        const double value = ((nullptr != text) && !text->empty())
                                 ? Support::RealNumberConverter::ConvertStringToDouble(*text, true)
                                 : in_source.GetValue();
        return Support::RealNumberConverter::ConvertDoubleToString(value);
    }

    Support::AutoPtr<Support::ConversionResult> KDoubleToCConverter::Convert(Support::SqlData& in_source,
                                                                             Support::SqlCData& io_target)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Convert", "unused");
        const std::int32_t cType = io_target.GetMetadata()->GetZIVType();
        if ((Support::ZIV_C_CHAR != cType) && (Support::ZIV_C_WCHAR != cType))
        {
            DROVO_THROW(Support::MakeError(KMessage::UnknownType, {Support::drovo_wstring(std::to_string(cType))}));
        }
        if (in_source.IsNull())
        {
            io_target.SetNull(true);
            return Support::AutoPtr<Support::ConversionResult>();
        }
        io_target.SetNull(false);
        auto& source = static_cast<KDoubleSqlData&>(in_source);
        char* const destination = static_cast<char*>(io_target.GetDataAtOffset());
        // The room the application bound, as every fetch conversion reads it (the buffer length is
        // the parameter side's).
        const std::uint64_t capacity = static_cast<std::uint64_t>(Support::GetTargetCapacity(*io_target.GetMetadata()));
        DEBUG_LOG(m_log, NS, CLASS, "Convert", "Value in source buffer: %f", source.GetValue());

        const std::string text = FormatValue(source);
        DEBUG_LOG(m_log, NS, CLASS, "Convert", "Value after initial conversion: %s", text.c_str());
        const std::size_t length = text.size();
        const std::size_t point = text.find('.');
        const std::size_t integerDigits = (std::string::npos == point) ? length : point;

        Support::AutoPtr<Support::ConversionResult> result;
        if (Support::ZIV_C_CHAR == cType)
        {
            const std::uint64_t room = (capacity > 0) ? (capacity - 1) : 0;
            if ((0 == capacity) || (integerDigits > room))
            {
                return Support::ConversionResult::MAKE_NEW_NUMERIC_OUT_OF_RANGE(TRUNCATION_INFO);
            }
            const std::size_t written = (length > room) ? static_cast<std::size_t>(room) : length;
            if (length > room)
            {
                result = Support::ConversionResult::MAKE_NEW_FRACTIONAL_TRUNCATION(TRUNCATION_INFO);
            }
            std::memcpy(destination, text.data(), written);
            destination[written] = '\0';
            io_target.SetConvertedLength(written);
            DEBUG_LOG(m_log, NS, CLASS, "Convert", "Value after final conversion: %s", destination);
            return result;
        }

        const Support::EncodingType encoding = io_target.GetMetadata()->GetEncoding();
        const std::uint64_t unit = Support::EncodingInfo::GetNumBytesInCodeUnit(encoding);
        const std::uint64_t room = (capacity >= unit) ? ((capacity - unit) / unit) : 0;
        if ((capacity < unit) || (integerDigits > room))
        {
            return Support::ConversionResult::MAKE_NEW_NUMERIC_OUT_OF_RANGE(TRUNCATION_INFO);
        }
        const std::size_t count = (length > room) ? static_cast<std::size_t>(room) : length;
        if (length > room)
        {
            result = Support::ConversionResult::MAKE_NEW_FRACTIONAL_TRUNCATION(TRUNCATION_INFO);
        }
        std::int64_t bytes = static_cast<std::int64_t>(capacity);
        ConvertFromChar(text.data(), count, destination, bytes, encoding, true);
        io_target.SetConvertedLength(static_cast<std::uint64_t>(bytes));
        DEBUG_LOG(m_log, NS, CLASS, "Convert", "Value after final conversion: %s", text.substr(0, count).c_str());
        return result;
    }

    bool KDoubleToCConverter::ConvertFromChar(const char* in_text, std::size_t in_count, void* out_destination,
                                              std::int64_t& io_length, Support::EncodingType in_encoding,
                                              bool in_terminate) const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ConvertFromChar", "unused");
        const std::size_t unit = Support::EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
        const std::int64_t capacity = io_length;
        io_length = DROVO_NARROWING_CAST(std::int32_t, static_cast<std::int64_t>(in_count * unit));
        if (nullptr == out_destination)
        {
            return false;
        }
        const std::size_t needed = (in_count + (in_terminate ? 1 : 0)) * unit;
        // Checked here so that a buffer too small is left as it was.
        if ((capacity < 0) || (needed > static_cast<std::size_t>(capacity)))
        {
            return false;
        }
        return Support::Platform::GetPlatform()->GetWStringConverter()->ConvertFromASCIIString(
            in_text, static_cast<std::int32_t>(in_count), out_destination, static_cast<std::int32_t>(needed),
            in_encoding, in_terminate);
    }
}
