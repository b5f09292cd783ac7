/*
 * Writes doubles as decimal text into narrow or wide application buffers, by one path for a single
 * value and another for bound arrays. Both paths format with FormatDouble, measure the text with
 * FitText and only then write, so a value whose integer part does not fit leaves the buffer as it
 * was. The single-value path takes the capacity from the target's metadata and returns its result;
 * the array path receives the capacity in the length argument, overwrites it with the written
 * length and posts results to the listener.
 */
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
#include "Support/TypedDataWrapper/SqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KDoubleToCConverter";
        // How far the application's buffer may be overrun: nowhere, so the overflow is unknown.
        constexpr std::int32_t TRUNCATION_INFO = 2;

        // Only the first two outcomes come with a character count and allow writing; after
        // OutOfRange the count is not set.
        enum class TextFit
        {
            Whole,
            Truncated,
            OutOfRange
        };

        // How much of a text of in_length characters, in_integerDigits of them before its point,
        // goes into in_capacity bytes of characters of in_unit bytes with a terminator: the whole
        // digits must fit, fraction digits may be cut.
        TextFit FitText(std::size_t in_length, std::size_t in_integerDigits, std::uint64_t in_capacity,
                        std::uint64_t in_unit, std::size_t& out_count)
        {
            // Not even the terminator fits. The test also keeps the unsigned subtraction below
            // from wrapping, as with 1 byte for a 2-byte unit.
            if (in_capacity < in_unit)
            {
                return TextFit::OutOfRange;
            }
            // Characters that fit beside the terminator, rounded down: 9 bytes of 2-byte units
            // give (9 - 2) / 2 = 3, and the odd byte stays unused.
            const std::uint64_t room = (in_capacity - in_unit) / in_unit;
            // "123.45" in 3 narrow bytes has room for 2 characters but 3 integer digits, so it is
            // refused; in 6 bytes the room is 5 and "123.4" is written as truncated.
            if (in_integerDigits > room)
            {
                return TextFit::OutOfRange;
            }
            if (in_length > room)
            {
                out_count = static_cast<std::size_t>(room);
                return TextFit::Truncated;
            }
            out_count = in_length;
            return TextFit::Whole;
        }

        // Counts all characters before the point, a minus sign included: "-12.5" gives 3. A text
        // without a point counts whole, so FitText never cuts it.
        std::size_t IntegerDigitsOf(const char* in_text, std::size_t in_length)
        {
            const void* point = std::memchr(in_text, '.', in_length);
            return (nullptr == point) ? in_length : static_cast<std::size_t>(static_cast<const char*>(point) - in_text);
        }

        // The first in_count characters of an ASCII text and a terminator in the encoding; the
        // caller has checked that they fit in_capacity bytes.
        void WidenInto(const char* in_text, std::size_t in_count, void* out_destination, std::uint64_t in_capacity,
                       Support::EncodingType in_encoding)
        {
            // The string converter takes 32-bit lengths, so a larger capacity is lowered to
            // INT32_MAX before the cast instead of turning negative.
            Support::Platform::GetPlatform()->GetWStringConverter()->ConvertFromASCIIString(
                in_text, static_cast<std::int32_t>(in_count), out_destination,
                static_cast<std::int32_t>(std::min<std::uint64_t>(in_capacity, INT32_MAX)), in_encoding, true);
        }
    }

    KDoubleSqlData::KDoubleSqlData(Support::SqlTypeMetadata* in_metadata) : SqlFixedLengthType<double>(in_metadata) {}

    KDoubleSqlData::~KDoubleSqlData() = default;

    void KDoubleSqlData::SetSourceText(std::string&& io_text)
    {
        // The string is allocated at the first text and reused for later ones, so a value that
        // never gets a text costs only an empty pointer.
        if (!m_sourceText)
        {
            m_sourceText = std::make_unique<std::string>();
        }
        *m_sourceText = std::move(io_text);
        // A moved-from string holds an unspecified value; clearing it makes the argument reliably
        // empty.
        io_text.clear();
    }

    KDoubleToCConverter::KDoubleToCConverter(Support::ILogger* in_log) : m_log(in_log)
    {
        TRACE_LOG(m_log, NS, CLASS, CLASS, "unused");
    }

    std::size_t KDoubleToCConverter::FormatDouble(double in_value,
                                                  char (&out_text)[Support::RealNumberConverter::REAL_TEXT_BUFFER_SIZE])
    {
        return Support::RealNumberConverter::ConvertDoubleToCharArray(in_value, out_text);
    }

    Support::AutoPtr<Support::ConversionResult> KDoubleToCConverter::Convert(Support::SqlData& in_source,
                                                                             Support::SqlCData& io_target)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Convert", "unused");
        const std::int32_t cType = io_target.GetMetadata()->GetZIVType();
        // The type is checked before the null test, so an unsupported target raises even for a
        // null value, and before the target is changed.
        if ((Support::ZIV_C_CHAR != cType) && (Support::ZIV_C_WCHAR != cType))
        {
            DROVO_THROW(Support::MakeError(KMessage::UnknownType, {Support::drovo_wstring(std::to_string(cType))}));
        }
        // A null value writes no text: only the mark is set, and the empty result means there is
        // nothing to report.
        if (in_source.IsNull())
        {
            io_target.SetNull(true);
            return Support::AutoPtr<Support::ConversionResult>();
        }
        // Clears a null mark that an earlier value may have left on the same target.
        io_target.SetNull(false);
        // The cast is unchecked: the caller must pass a KDoubleSqlData, since the source text is
        // read through this type.
        auto& source = static_cast<KDoubleSqlData&>(in_source);
        char* const destination = static_cast<char*>(io_target.GetDataAtOffset());
        // The room the application bound, as every fetch conversion reads it (the buffer length is
        // the parameter side's).
        const std::uint64_t capacity = static_cast<std::uint64_t>(Support::GetTargetCapacity(*io_target.GetMetadata()));
        DEBUG_LOG(m_log, NS, CLASS, "Convert", "Value in source buffer: %f", source.GetValue());

        const std::string* const sourceText = source.GetSourceText();
        // An empty source text counts as none, because it holds no number to parse; the stored
        // double is used then.
        const double value = ((nullptr != sourceText) && !sourceText->empty())
                                 ? Support::RealNumberConverter::ConvertStringToDouble(*sourceText, true)
                                 : source.GetValue();
        char text[Support::RealNumberConverter::REAL_TEXT_BUFFER_SIZE];
        const std::size_t length = FormatDouble(value, text);
        DEBUG_LOG(m_log, NS, CLASS, "Convert", "Value after initial conversion: %s", text);
        const std::size_t integerDigits = IntegerDigitsOf(text, length);

        const bool narrow = (Support::ZIV_C_CHAR == cType);
        const Support::EncodingType encoding = io_target.GetMetadata()->GetEncoding();
        // The encoding decides the unit for wide targets only; narrow text is one byte per
        // character whatever the metadata says.
        const std::uint64_t unit = narrow ? 1 : Support::EncodingInfo::GetNumBytesInCodeUnit(encoding);
        std::size_t count = 0;
        const TextFit fit = FitText(length, integerDigits, capacity, unit, count);
        // Returns before the buffer or the converted length is touched.
        if (TextFit::OutOfRange == fit)
        {
            return Support::ConversionResult::MAKE_NEW_NUMERIC_OUT_OF_RANGE(TRUNCATION_INFO);
        }
        Support::AutoPtr<Support::ConversionResult> result;
        // The warning is prepared here but returned only after the shortened text is written;
        // without a cut the result stays empty.
        if (TextFit::Truncated == fit)
        {
            result = Support::ConversionResult::MAKE_NEW_FRACTIONAL_TRUNCATION(TRUNCATION_INFO);
        }
        if (narrow)
        {
            // FitText kept one unit free, so count is at most capacity - 1 and the terminator
            // lands inside the buffer.
            std::memcpy(destination, text, count);
            destination[count] = '\0';
            // The length of what was written, without the terminator; after a cut it is the
            // shortened length, not the full one.
            io_target.SetConvertedLength(count);
            DEBUG_LOG(m_log, NS, CLASS, "Convert", "Value after final conversion: %s", destination);
            return result;
        }
        // Goes in as the capacity and comes back as the bytes of the characters: "12.5" in 2-byte
        // units leaves 8, though 10 are written.
        std::int64_t bytes = static_cast<std::int64_t>(capacity);
        ConvertFromChar(text, count, destination, bytes, encoding, true);
        io_target.SetConvertedLength(static_cast<std::uint64_t>(bytes));
        // Logs the narrow text, limited to the written characters, because the destination now
        // holds code units that %s cannot print.
        DEBUG_LOG(m_log, NS, CLASS, "Convert", "Value after final conversion: %.*s", static_cast<int>(count), text);
        return result;
    }

    bool KDoubleToCConverter::ConvertFromChar(const char* in_text, std::size_t in_count, void* out_destination,
                                              std::int64_t& io_length, Support::EncodingType in_encoding,
                                              bool in_terminate) const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ConvertFromChar", "unused");
        const std::size_t unit = Support::EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
        // Saved first, because io_length is overwritten by the next statement and the size check
        // still needs the capacity.
        const std::int64_t capacity = io_length;
        // Set before any exit, so the caller learns the length even when false is returned for a
        // missing or too small buffer.
        io_length = DROVO_NARROWING_CAST(std::int32_t, static_cast<std::int64_t>(in_count * unit));
        if (nullptr == out_destination)
        {
            return false;
        }
        // Unlike io_length this counts the terminator: 4 characters of 2 bytes need 10 bytes but
        // are reported as 8.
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

    // The source length is ignored, as a double has a fixed size. The null pointer test, the
    // capacity and the written length all go through io_targetLength, so it must not be null.
    void KDoubleTextFunctor::operator()(const void* in_source, std::int64_t, void* out_target,
                                        std::int64_t* io_targetLength, Support::IConversionListener* in_listener) const
    {
        double value = 0.0;
        // Copying the bytes avoids requiring in_source to be aligned for a double.
        std::memcpy(&value, in_source, sizeof(value));
        char text[Support::RealNumberConverter::REAL_TEXT_BUFFER_SIZE];
        const std::size_t length = KDoubleToCConverter::FormatDouble(value, text);
        const bool narrow = (Support::ZIV_C_CHAR == m_cType);
        const std::uint64_t unit = narrow ? 1 : Support::EncodingInfo::GetNumBytesInCodeUnit(m_encoding);
        // Without a target this is a length query: the full length is stored and nothing is
        // posted.
        if (nullptr == out_target)
        {
            *io_targetLength = static_cast<std::int64_t>(length * unit);
            return;
        }
        // Read before the written length replaces it. A negative value becomes 0, which FitText
        // reports as out of range.
        const std::uint64_t capacity = (*io_targetLength < 0) ? 0 : static_cast<std::uint64_t>(*io_targetLength);
        std::size_t count = 0;
        const TextFit fit = FitText(length, IntegerDigitsOf(text, length), capacity, unit, count);
        if (TextFit::OutOfRange == fit)
        {
            // The element and its length stay unchanged on this path; io_targetLength still holds
            // the capacity.
            in_listener->Post(Support::ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(TRUNCATION_INFO));
            return;
        }
        if (narrow)
        {
            char* const destination = static_cast<char*>(out_target);
            std::memcpy(destination, text, count);
            destination[count] = '\0';
        }
        else
        {
            WidenInto(text, count, out_target, capacity, m_encoding);
        }
        *io_targetLength = static_cast<std::int64_t>(count * unit);
        // Posted last, so that the element and its length are already complete when the listener
        // hears of the cut.
        if (TextFit::Truncated == fit)
        {
            in_listener->Post(Support::ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TRUNCATION_INFO));
        }
    }

    Support::AutoPtr<Support::ISqlToCBulkConverter>
    MakeDoubleTextBulkConverter(const Support::SqlCTypeMetadata& in_target)
    {
        const std::int32_t cType = in_target.GetZIVType();
        // The functor treats every type but SQL_C_CHAR as wide, so other types have to be turned
        // away here.
        if ((Support::ZIV_C_CHAR != cType) && (Support::ZIV_C_WCHAR != cType))
        {
            return Support::AutoPtr<Support::ISqlToCBulkConverter>();
        }
        return Support::AutoPtr<Support::ISqlToCBulkConverter>(
            new Support::SqlToCBulkConverter<KDoubleTextFunctor, 0>(cType, in_target.GetEncoding()));
    }
}
