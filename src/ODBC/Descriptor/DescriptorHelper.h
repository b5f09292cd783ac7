// DescriptorHelper: the descriptor field vocabulary: the value type of each field identifier,
// the character-field test, the field names for logs, and the mappings between concise types,
// verbose types and date-time/interval subcodes.
#ifndef DROVO_ODBC_DESCRIPTOR_DESCRIPTORHELPER_H
#define DROVO_ODBC_DESCRIPTOR_DESCRIPTORHELPER_H

#include "Support/AttributeData.h"
#include "Support/drovo_wstring.h"

#include <sql.h>

#include <cstdint>

namespace Drovo::Support
{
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

        // Writes a string field to the application (terminated; 01004 posted to io_diags when cut).
        static void ExtractString(DiagManager* io_diags, const Support::drovo_wstring& in_string,
                                  SQLINTEGER in_bufferLength, SQLPOINTER out_buffer, SQLINTEGER* out_stringLength,
                                  bool in_lengthsInChars);

        // Writes a custom field value (an attribute) to the application's buffer; string values go
        // out like ExtractString, numbers and pointers in their own width.
        static void ExtractAttribute(DiagManager* io_diags, const Support::AttributeData& in_value,
                                     SQLPOINTER out_value, SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength);
        // A new attribute value of in_type from what SQLSetDescField passed (numbers in the pointer
        // value, strings through the pointer with a byte length or SQL_NTS); owned by the caller.
        static Support::AttributeData* MakeAttribute(Support::AttributeType in_type, SQLPOINTER in_value,
                                                     SQLINTEGER in_bufferLength);
    };
}

#endif
