#include "ODBC/Descriptor/DescriptorHelper.h"

#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/DrovoWStringHelper.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Immortal.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace Drovo::ODBC
{
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        // Field type of the standard identifiers; DESC_FIELD_INVALID marks the ones whose type
        // the connection's utilities decide.
        struct FieldTypeEntry
        {
            SQLSMALLINT m_identifier;
            DescFieldType m_type;
            const char* m_name;
        };

        constexpr std::array<FieldTypeEntry, 51> FIELD_TABLE = {{
            {SQL_DESC_CONCISE_TYPE, DESC_FIELD_SMALLINT, "SQL_DESC_CONCISE_TYPE"},
            {SQL_COLUMN_LENGTH, DESC_FIELD_LEN, "SQL_COLUMN_LENGTH"},
            {SQL_COLUMN_PRECISION, DESC_FIELD_INTEGER, "SQL_COLUMN_PRECISION"},
            {SQL_COLUMN_SCALE, DESC_FIELD_SMALLINT, "SQL_COLUMN_SCALE"},
            {SQL_DESC_DISPLAY_SIZE, DESC_FIELD_LEN, "SQL_DESC_DISPLAY_SIZE"},
            {7, DESC_FIELD_INVALID, nullptr},
            {SQL_DESC_UNSIGNED, DESC_FIELD_SMALLINT, "SQL_DESC_UNSIGNED"},
            {SQL_DESC_FIXED_PREC_SCALE, DESC_FIELD_SMALLINT, "SQL_DESC_FIXED_PREC_SCALE"},
            {SQL_DESC_UPDATABLE, DESC_FIELD_SMALLINT, "SQL_DESC_UPDATABLE"},
            {SQL_DESC_AUTO_UNIQUE_VALUE, DESC_FIELD_INTEGER, "SQL_DESC_AUTO_UNIQUE_VALUE"},
            {SQL_DESC_CASE_SENSITIVE, DESC_FIELD_INTEGER, "SQL_DESC_CASE_SENSITIVE"},
            {SQL_DESC_SEARCHABLE, DESC_FIELD_SMALLINT, "SQL_DESC_SEARCHABLE"},
            {SQL_DESC_TYPE_NAME, DESC_FIELD_WSTRING, "SQL_DESC_TYPE_NAME"},
            {SQL_DESC_TABLE_NAME, DESC_FIELD_WSTRING, "SQL_DESC_TABLE_NAME"},
            {SQL_DESC_SCHEMA_NAME, DESC_FIELD_WSTRING, "SQL_DESC_SCHEMA_NAME"},
            {SQL_DESC_CATALOG_NAME, DESC_FIELD_WSTRING, "SQL_DESC_CATALOG_NAME"},
            {SQL_DESC_LABEL, DESC_FIELD_WSTRING, "SQL_DESC_LABEL"},
            {19, DESC_FIELD_INVALID, nullptr},
            {SQL_DESC_ARRAY_SIZE, DESC_FIELD_ULEN, "SQL_DESC_ARRAY_SIZE"},
            {SQL_DESC_ARRAY_STATUS_PTR, DESC_FIELD_POINTER, "SQL_DESC_ARRAY_STATUS_PTR"},
            {SQL_DESC_BASE_COLUMN_NAME, DESC_FIELD_WSTRING, "SQL_DESC_BASE_COLUMN_NAME"},
            {SQL_DESC_BASE_TABLE_NAME, DESC_FIELD_WSTRING, "SQL_DESC_BASE_TABLE_NAME"},
            {SQL_DESC_BIND_OFFSET_PTR, DESC_FIELD_POINTER, "SQL_DESC_BIND_OFFSET_PTR"},
            {SQL_DESC_BIND_TYPE, DESC_FIELD_ULEN, "SQL_DESC_BIND_TYPE"},
            {SQL_DESC_DATETIME_INTERVAL_PRECISION, DESC_FIELD_INTEGER, "SQL_DESC_DATETIME_INTERVAL_PRECISION"},
            {SQL_DESC_LITERAL_PREFIX, DESC_FIELD_WSTRING, "SQL_DESC_LITERAL_PREFIX"},
            {SQL_DESC_LITERAL_SUFFIX, DESC_FIELD_WSTRING, "SQL_DESC_LITERAL_SUFFIX"},
            {SQL_DESC_LOCAL_TYPE_NAME, DESC_FIELD_WSTRING, "SQL_DESC_LOCAL_TYPE_NAME"},
            {SQL_DESC_MAXIMUM_SCALE, DESC_FIELD_INVALID, "SQL_DESC_MAXIMUM_SCALE"},
            {SQL_DESC_MINIMUM_SCALE, DESC_FIELD_INVALID, "SQL_DESC_MINIMUM_SCALE"},
            {SQL_DESC_NUM_PREC_RADIX, DESC_FIELD_INTEGER, "SQL_DESC_NUM_PREC_RADIX"},
            {SQL_DESC_PARAMETER_TYPE, DESC_FIELD_SMALLINT, "SQL_DESC_PARAMETER_TYPE"},
            {SQL_DESC_ROWS_PROCESSED_PTR, DESC_FIELD_POINTER, "SQL_DESC_ROWS_PROCESSED_PTR"},
            {SQL_DESC_ROWVER, DESC_FIELD_SMALLINT, "SQL_DESC_ROWVER"},
            {SQL_DESC_COUNT, DESC_FIELD_SMALLINT, "SQL_DESC_COUNT"},
            {SQL_DESC_TYPE, DESC_FIELD_SMALLINT, "SQL_DESC_TYPE"},
            {SQL_DESC_LENGTH, DESC_FIELD_ULEN, "SQL_DESC_LENGTH"},
            {SQL_DESC_OCTET_LENGTH_PTR, DESC_FIELD_POINTER, "SQL_DESC_OCTET_LENGTH_PTR"},
            {SQL_DESC_PRECISION, DESC_FIELD_SMALLINT, "SQL_DESC_PRECISION"},
            {SQL_DESC_SCALE, DESC_FIELD_SMALLINT, "SQL_DESC_SCALE"},
            {SQL_DESC_DATETIME_INTERVAL_CODE, DESC_FIELD_SMALLINT, "SQL_DESC_DATETIME_INTERVAL_CODE"},
            {SQL_DESC_NULLABLE, DESC_FIELD_SMALLINT, "SQL_DESC_NULLABLE"},
            {SQL_DESC_INDICATOR_PTR, DESC_FIELD_POINTER, "SQL_DESC_INDICATOR_PTR"},
            {SQL_DESC_DATA_PTR, DESC_FIELD_POINTER, "SQL_DESC_DATA_PTR"},
            {SQL_DESC_NAME, DESC_FIELD_WSTRING, "SQL_DESC_NAME"},
            {SQL_DESC_UNNAMED, DESC_FIELD_SMALLINT, "SQL_DESC_UNNAMED"},
            {SQL_DESC_OCTET_LENGTH, DESC_FIELD_LEN, "SQL_DESC_OCTET_LENGTH"},
            {SQL_DESC_ALLOC_TYPE, DESC_FIELD_SMALLINT, "SQL_DESC_ALLOC_TYPE"},
            {DESC_FIELD_DATA_SOURCE_TYPE, DESC_FIELD_SMALLINT, "SQL_DESC_DATA_SOURCE_TYPE"},
            {DESC_FIELD_ENCODING, DESC_FIELD_INTEGER, nullptr},
            {DESC_FIELD_EXTRA_ATTRIBUTE, DESC_FIELD_SMALLINT, nullptr},
        }};
        static_assert(FIELD_TABLE.size() == 51, "one entry per identifier of the field table");

        const FieldTypeEntry* FindField(SQLSMALLINT in_fieldIdentifier)
        {
            const auto found = std::find_if(FIELD_TABLE.begin(), FIELD_TABLE.end(),
                                            [in_fieldIdentifier](const FieldTypeEntry& in_entry)
                                            { return in_entry.m_identifier == in_fieldIdentifier; });
            return (FIELD_TABLE.end() == found) ? nullptr : &*found;
        }

        const std::map<SQLSMALLINT, const char*>& GetNameMap()
        {
            static const Support::Immortal<std::map<SQLSMALLINT, const char*>> s_names = []
            {
                std::map<SQLSMALLINT, const char*> names;
                for (const FieldTypeEntry& entry : FIELD_TABLE)
                {
                    if (nullptr != entry.m_name)
                    {
                        names.emplace(entry.m_identifier, entry.m_name);
                    }
                }
                return names;
            }();
            return s_names;
        }

    }

    DescFieldType DescriptorHelper::MapToDescFieldType(SQLSMALLINT in_fieldIdentifier,
                                                       const Support::SqlDataTypeUtilities* in_utilities)
    {
        const FieldTypeEntry* entry = FindField(in_fieldIdentifier);
        if ((nullptr != entry) && (DESC_FIELD_INVALID != entry->m_type))
        {
            return entry->m_type;
        }
        const Support::SqlDataTypeUtilities stockUtilities;
        const Support::SqlDataTypeUtilities& utilities = (nullptr == in_utilities) ? stockUtilities : *in_utilities;
        return MapToDescFieldType(utilities.GetCustomFieldType(in_fieldIdentifier));
    }

    DescFieldType DescriptorHelper::MapToDescFieldType(SQLSMALLINT in_fieldIdentifier)
    {
        const FieldTypeEntry* entry = FindField(in_fieldIdentifier);
        return (nullptr == entry) ? DESC_FIELD_INVALID : entry->m_type;
    }

    DescFieldType DescriptorHelper::MapToDescFieldType(Support::AttributeType in_attributeType)
    {
        switch (in_attributeType)
        {
            case Support::ATTR_POINTER:
                return DESC_FIELD_POINTER;
            case Support::ATTR_WSTRING:
                return DESC_FIELD_WSTRING;
            case Support::ATTR_INT32:
                return DESC_FIELD_INTEGER;
            case Support::ATTR_UINT32:
                return DESC_FIELD_UINTEGER;
            case Support::ATTR_INT16:
                return DESC_FIELD_SMALLINT;
            case Support::ATTR_UINT16:
                return DESC_FIELD_USMALLINT;
            case Support::ATTR_INT_NATIVE:
                return DESC_FIELD_LEN;
            case Support::ATTR_UINT_NATIVE:
                return DESC_FIELD_ULEN;
        }
        DescriptorHelper::ThrowInvalidFieldIdent();
    }

    bool DescriptorHelper::IsStringField(SQLSMALLINT in_fieldIdentifier)
    {
        return DESC_FIELD_WSTRING == MapToDescFieldType(in_fieldIdentifier);
    }

    const char* DescriptorHelper::GetFieldIdentifierName(SQLSMALLINT in_fieldIdentifier)
    {
        const auto& names = GetNameMap();
        const auto found = names.find(in_fieldIdentifier);
        return (names.end() == found) ? "Unknown FieldIdentifier" : found->second;
    }

    SQLSMALLINT DescriptorHelper::AdaptConciseTypeWithOdbcVersion(SQLSMALLINT in_conciseType,
                                                                  std::int32_t in_odbcVersion)
    {
        if (SQL_OV_ODBC2 == in_odbcVersion)
        {
            switch (in_conciseType)
            {
                case SQL_TYPE_DATE:
                    return SQL_DATE;
                case SQL_TYPE_TIME:
                    return SQL_TIME;
                case SQL_TYPE_TIMESTAMP:
                    return SQL_TIMESTAMP;
                default:
                    return in_conciseType;
            }
        }
        if ((SQL_OV_ODBC3 == in_odbcVersion) || (SQL_OV_ODBC3_80 == in_odbcVersion))
        {
            switch (in_conciseType)
            {
                case SQL_DATE:
                    return SQL_TYPE_DATE;
                case SQL_TIME:
                    return SQL_TYPE_TIME;
                case SQL_TIMESTAMP:
                    return SQL_TYPE_TIMESTAMP;
                default:
                    return in_conciseType;
            }
        }
        DROVO_THROW(ODBCInternalException(ODBCMessage::GenErr1,
                                          std::vector<drovo_wstring>{drovo_wstring(u"Invalid ODBC version value.")}));
    }

    SQLSMALLINT DescriptorHelper::ConciseTypeToVerboseType(SQLSMALLINT in_conciseType)
    {
        switch (in_conciseType)
        {
            case SQL_DATE:
            case SQL_TIME:
            case SQL_TIMESTAMP:
            case SQL_TYPE_DATE:
            case SQL_TYPE_TIME:
            case SQL_TYPE_TIMESTAMP:
                return SQL_DATETIME;
            default:
                return ((in_conciseType >= SQL_INTERVAL_YEAR) && (in_conciseType <= SQL_INTERVAL_MINUTE_TO_SECOND))
                           ? SQL_INTERVAL
                           : in_conciseType;
        }
    }

    SQLSMALLINT DescriptorHelper::ConciseTypeToIntervalCode(SQLSMALLINT in_conciseType)
    {
        switch (in_conciseType)
        {
            case SQL_DATE:
            case SQL_TYPE_DATE:
                return SQL_CODE_DATE;
            case SQL_TIME:
            case SQL_TYPE_TIME:
                return SQL_CODE_TIME;
            case SQL_TIMESTAMP:
            case SQL_TYPE_TIMESTAMP:
                return SQL_CODE_TIMESTAMP;
            default:
                return ((in_conciseType >= SQL_INTERVAL_YEAR) && (in_conciseType <= SQL_INTERVAL_MINUTE_TO_SECOND))
                           ? static_cast<SQLSMALLINT>(in_conciseType - 100)
                           : 0;
        }
    }

    SQLSMALLINT DescriptorHelper::DatetimeCodeToConciseType(SQLSMALLINT in_code)
    {
        if (!IsValidDatetimeCode(in_code))
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidDatetimeSubcodeIdent));
        }
        return static_cast<SQLSMALLINT>(SQL_TYPE_DATE - SQL_CODE_DATE + in_code);
    }

    SQLSMALLINT DescriptorHelper::IntervalCodeToConciseType(SQLSMALLINT in_code)
    {
        if (!IsValidIntervalCode(in_code))
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidIntevalSubcodeIdent));
        }
        return static_cast<SQLSMALLINT>(100 + in_code);
    }

    bool DescriptorHelper::IsValidDatetimeCode(SQLSMALLINT in_code)
    {
        return (in_code >= SQL_CODE_DATE) && (in_code <= SQL_CODE_TIMESTAMP);
    }

    bool DescriptorHelper::IsValidIntervalCode(SQLSMALLINT in_code)
    {
        return (in_code >= SQL_CODE_YEAR) && (in_code <= SQL_CODE_MINUTE_TO_SECOND);
    }

    void DescriptorHelper::ExtractString(DiagManager* io_diags, const drovo_wstring& in_string,
                                         SQLINTEGER in_bufferLength, SQLPOINTER out_buffer,
                                         SQLINTEGER* out_stringLength, bool in_lengthsInChars)
    {
        DrovoWStringHelper::DoExtract(in_string, in_lengthsInChars, out_buffer,
                                      static_cast<std::int32_t>(in_bufferLength), out_stringLength, io_diags, nullptr);
    }

    void DescriptorHelper::ThrowInvalidFieldIdent()
    {
        DROVO_THROW(MakeError(ODBCMessage::InvalidDescFieldIdent));
    }

    void DescriptorHelper::ThrowBookmarkNotSupported()
    {
        DROVO_THROW(MakeError(ODBCMessage::BookmarkColumnNotSupportedIndex));
    }

    bool DescriptorHelper::IsInvalidFieldError(const Support::ErrorException& in_exception)
    {
        return Support::DIAG_INVALID_DSCPTR_FIELD_IDENT == in_exception.GetDiagState();
    }
}
