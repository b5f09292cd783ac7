/*
 * Reads a GUID from text into either the ODBC record or a ZIVGuid. Both narrow entry points go
 * through one parser, which strips the escape, checks the result and posts on failure; the wide
 * one narrows first and then joins the ODBC path. The reported length is written on success and
 * failure alike, so its pointer must not be null, while the target may be.
 */
#include "Support/TypedDataWrapper/Conversions/CharToGuidFunctors.h"

#include "Support/Drovo.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumeric.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"

#include <algorithm>
#include <string_view>

namespace Drovo::Support
{
    namespace
    {
        // Matched exactly, including lower case and the single space before the quote.
        constexpr std::string_view GUID_ESCAPE_PREFIX = "{guid '";
        constexpr std::string_view GUID_ESCAPE_SUFFIX = "'}";
        // "{guid '" + 36 characters + "'}".
        constexpr std::size_t GUID_ESCAPE_MINIMUM_LENGTH =
            GUID_ESCAPE_PREFIX.size() + ZIVGuid::TEXT_LENGTH + GUID_ESCAPE_SUFFIX.size();
        // Holds the sum at 7 + 36 + 2, so a change to the prefix, the suffix or TEXT_LENGTH stops
        // the build.
        static_assert(45 == GUID_ESCAPE_MINIMUM_LENGTH);

        constexpr std::int64_t ZIV_GUID_SIZE = sizeof(ZIVGuid);

        // Parses the text into out_value; false after posting when it is no GUID.
        bool ParseGuid(const char* in_text, std::int64_t in_length, ZIVGuid& out_value,
                       IConversionListener* in_listener)
        {
            const char* start = nullptr;
            const char* end = nullptr;
            // A negative length is raised to 0 first; cast directly, it would become a huge
            // unsigned count.
            bool isGuid =
                TrimSpaces(in_text, static_cast<std::size_t>(std::max<std::int64_t>(in_length, 0)), start, end);
            // A leading brace alone does not mean an escape, since a GUID may have its own braces.
            // That form has 38 characters, below the minimum of 45, and goes to the parser
            // unchanged.
            if (isGuid && ('{' == *start) && (static_cast<std::size_t>(end - start) >= GUID_ESCAPE_MINIMUM_LENGTH))
            {
                const std::string_view text(start, static_cast<std::size_t>(end - start));
                isGuid = text.starts_with(GUID_ESCAPE_PREFIX) && text.ends_with(GUID_ESCAPE_SUFFIX);
                // The minimum length keeps start from passing end: 45 characters leave exactly 36.
                // When the match failed, the moved pointers are not used.
                start += GUID_ESCAPE_PREFIX.size();
                end -= GUID_ESCAPE_SUFFIX.size();
            }
            if (isGuid)
            {
                out_value.Set(start, static_cast<std::size_t>(end - start), false);
                isGuid = out_value.IsValid;
            }
            if (!isGuid)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            }
            return isGuid;
        }
    }

    void ConvertCharToGuid(const char* in_text, std::int64_t in_length, void* out_target,
                           std::int64_t* out_reportedLength, IConversionListener* in_listener)
    {
        ZIVGuid value;
        // ParseGuid stands first in the condition so that the text is checked, and a failure
        // posted, even when the target is null.
        if (ParseGuid(in_text, in_length, value, in_listener) && (nullptr != out_target))
        {
            // Copied field by field because ZIVGuid also carries IsValid, which has no place in
            // the ODBC record.
            CGuidStruct target{};
            target.Data1 = value.Data1;
            target.Data2 = value.Data2;
            target.Data3 = value.Data3;
            std::copy(std::begin(value.Data4), std::end(value.Data4), std::begin(target.Data4));
            // The capacity given is the record's own size, so the caller must guarantee that many
            // bytes at the target.
            drovo_memcpy(out_target, sizeof(target), &target, sizeof(target));
        }
        *out_reportedLength = SQLTOC_GUID_SIZE;
    }

    void ConvertCharToZIVGuid(const char* in_text, std::int64_t in_length, ZIVGuid* out_target,
                              std::int64_t* out_reportedLength, IConversionListener* in_listener)
    {
        // Parsing into a local keeps a failed parse from disturbing the caller's value.
        ZIVGuid value;
        if (!ParseGuid(in_text, in_length, value, in_listener))
        {
            *out_reportedLength = SQLTOC_GUID_SIZE;
            return;
        }
        // A null target skips only the assignment; the length is still reported as for a success.
        if (nullptr != out_target)
        {
            *out_target = value;
        }
        *out_reportedLength = ZIV_GUID_SIZE;
    }

    void ConvertWCharToGuid(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                            void* out_target, std::int64_t* out_reportedLength, IConversionListener* in_listener)
    {
        const NarrowedText narrowed(in_text, in_lengthInBytes, in_encoding);
        // Text that cannot be narrowed never reaches the parser, so it posts a cast error instead
        // of the range error used for a malformed GUID.
        if (nullptr == narrowed.Get())
        {
            *out_reportedLength = SQLTOC_GUID_SIZE;
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        ConvertCharToGuid(narrowed.Get(), static_cast<std::int64_t>(narrowed.GetLength()), out_target,
                          out_reportedLength, in_listener);
    }
}
