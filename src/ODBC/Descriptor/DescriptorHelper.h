// DescriptorHelper: the descriptor field vocabulary: the value type of each field identifier,
// the character-field test, the field names for logs, and the mappings between concise types,
// verbose types and date-time/interval subcodes.
#ifndef DROVO_ODBC_DESCRIPTOR_DESCRIPTORHELPER_H
#define DROVO_ODBC_DESCRIPTOR_DESCRIPTORHELPER_H

#include "Support/AttributeData.h"
#include "Support/FitLength.h"
#include "Support/drovo_wstring.h"

#include <sql.h>

#include <array>
#include <cstdint>
#include <utility>

namespace Drovo::Support
{
    class ErrorException;
    class SqlDataTypeUtilities;
}

namespace Drovo::ODBC
{
    class DiagManager;

    // What the value pointer of SQLSetDescField carries for a field.
    enum DescFieldType : std::int32_t
    {
        DESC_FIELD_POINTER = 0,
        DESC_FIELD_WSTRING = 1,
        DESC_FIELD_SMALLINT = 2,
        DESC_FIELD_USMALLINT = 3,
        DESC_FIELD_INTEGER = 4,
        DESC_FIELD_UINTEGER = 5,
        DESC_FIELD_LEN = 6,
        DESC_FIELD_ULEN = 7,
        DESC_FIELD_INVALID = 8
    };

    // Driver-side descriptor fields answered from the type metadata.
    inline constexpr SQLSMALLINT DESC_FIELD_DATA_SOURCE_TYPE = 16385;
    inline constexpr SQLSMALLINT DESC_FIELD_ENCODING = 16386;
    inline constexpr SQLSMALLINT DESC_FIELD_EXTRA_ATTRIBUTE = 16387;

    class DescriptorHelper
    {
    public:
        // Identifiers outside the standard table are asked of in_utilities (null: the stock
        // answer); an answer without a field type raises HY091 "InvalidDescFieldIdent".
        static DescFieldType MapToDescFieldType(SQLSMALLINT in_fieldIdentifier,
                                                const Support::SqlDataTypeUtilities* in_utilities);
        // DESC_FIELD_INVALID for identifiers outside the standard table.
        static DescFieldType MapToDescFieldType(SQLSMALLINT in_fieldIdentifier);
        static DescFieldType MapToDescFieldType(Support::AttributeType in_attributeType);

        // The character fields (names, labels, literal decorations).
        static bool IsStringField(SQLSMALLINT in_fieldIdentifier);

        // "Unknown FieldIdentifier" for identifiers without a name.
        static const char* GetFieldIdentifierName(SQLSMALLINT in_fieldIdentifier);

        // Date, time and timestamp codes of ODBC 2 and 3 swapped to the version's; versions other
        // than 2, 3 and 380 raise HY000 "GenErr1".
        static SQLSMALLINT AdaptConciseTypeWithOdbcVersion(SQLSMALLINT in_conciseType, std::int32_t in_odbcVersion);
        static SQLSMALLINT ConciseTypeToVerboseType(SQLSMALLINT in_conciseType);
        static SQLSMALLINT ConciseTypeToIntervalCode(SQLSMALLINT in_conciseType);
        // HY021 for codes outside 1..3, respectively 1..13.
        static SQLSMALLINT DatetimeCodeToConciseType(SQLSMALLINT in_code);
        static SQLSMALLINT IntervalCodeToConciseType(SQLSMALLINT in_code);
        static bool IsValidDatetimeCode(SQLSMALLINT in_code);
        static bool IsValidIntervalCode(SQLSMALLINT in_code);

        // The refusals every descriptor shares: HY091 "InvalidDescFieldIdent" for a field the
        // descriptor does not have, 07009 "BookmarkColumnNotSupported" for record 0.
        [[noreturn]] static void ThrowInvalidFieldIdent();
        [[noreturn]] static void ThrowBookmarkNotSupported();
        // Whether in_exception is the HY091 refusal, which a copy skips rather than fails on.
        static bool IsInvalidFieldError(const Support::ErrorException& in_exception);

        // The outputs of SQLGetDescRec: the name through in_readName (lengths in characters), the
        // others in their field's width through in_readField; a null output is not read. Both
        // readers take (field, out_value, in_bufferLength, out_stringLength, in_lengthsInChars).
        template <typename NameReader, typename FieldReader>
        static void ReadRecordOutputs(NameReader&& in_readName, FieldReader&& in_readField, SQLWCHAR* out_name,
                                      SQLSMALLINT in_bufferLength, SQLSMALLINT* out_stringLength, SQLSMALLINT* out_type,
                                      SQLSMALLINT* out_subType, SQLLEN* out_length, SQLSMALLINT* out_precision,
                                      SQLSMALLINT* out_scale, SQLSMALLINT* out_nullable)
        {
            if ((nullptr != out_name) || (nullptr != out_stringLength))
            {
                SQLINTEGER nameLength = 0;
                in_readName(SQL_DESC_NAME, out_name, in_bufferLength, &nameLength, true);
                if (nullptr != out_stringLength)
                {
                    *out_stringLength = Support::FitLength<SQLSMALLINT>(nameLength);
                }
            }
            const std::array<std::pair<SQLSMALLINT, SQLPOINTER>, 6> outputs = {{
                {SQL_DESC_TYPE, out_type},
                {SQL_DESC_DATETIME_INTERVAL_CODE, out_subType},
                {SQL_DESC_OCTET_LENGTH, out_length},
                {SQL_DESC_PRECISION, out_precision},
                {SQL_DESC_SCALE, out_scale},
                {SQL_DESC_NULLABLE, out_nullable},
            }};
            for (const auto& [field, output] : outputs)
            {
                if (nullptr != output)
                {
                    in_readField(field, output, 0, nullptr, false);
                }
            }
        }

        // Writes a string field to the application (terminated; 01004 posted to io_diags when cut).
        static void ExtractString(DiagManager* io_diags, const Support::drovo_wstring& in_string,
                                  SQLINTEGER in_bufferLength, SQLPOINTER out_buffer, SQLINTEGER* out_stringLength,
                                  bool in_lengthsInChars);
    };
}

#endif
