/*
 * Builds the rows of SQLGetTypeInfo in memory from a constant table and serves them through a
 * cursor. The constructor picks the table rows that fit the SQL dialect and the requested type
 * code, fills in what depends on settings and ODBC version, and sorts the result by DATA_TYPE.
 * Moves then only change an index into m_rows, and GetMetadata reads the current row, deriving
 * several columns from its DATA_TYPE instead of storing them.
 */
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KTypeInfoMetadataSource.h"

#include "Driver/Core/KConnectionSettings.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KAbstractMetadataSource.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <type_traits>

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Kevra::MetadataEngine::V1";
        constexpr const char* CLASS = "KTypeInfoMetadataSource";

        // SQL type codes of the table.
        constexpr std::int16_t ALL_TYPES = 0;
        // These are the ODBC codes. Date and time types appear twice: 9 to 11 are the ODBC 2 codes
        // and 91 to 93 the ODBC 3 codes, so code that tests for such a type has to consider both
        // ranges.
        constexpr std::int16_t CHAR = 1, NUMERIC = 2, DECIMAL = 3, INTEGER = 4, SMALLINT = 5, FLOAT = 6, REAL = 7,
                               DOUBLE = 8, DATE = 9, TIME = 10, TIMESTAMP = 11, VARCHAR = 12, TYPE_DATE = 91,
                               TYPE_TIME = 92, TYPE_TIMESTAMP = 93, LONGVARCHAR = -1, BINARY = -2, VARBINARY = -3,
                               LONGVARBINARY = -4, BIGINT = -5, TINYINT = -6, BIT = -7, WCHAR = -8, WVARCHAR = -9,
                               WLONGVARCHAR = -10;

        // Tells InitializeData how to work out DATA_TYPE. This keeps the table constant, although
        // the reported code can vary with the connection settings and the ODBC version.
        enum class Kind : std::uint8_t
        {
            FIXED,    // the data type as given
            DATETIME, // the ODBC 3 code, or the ODBC 2 code for ODBC 2 applications
            STRING    // SQL_WVARCHAR with "UseWVarChar", else SQL_VARCHAR; size "DefaultStringColumnLength"
        };

        // One constant template row. The views refer to string literals, and m_requestedBy lists
        // the type codes an application may ask for to get this row, which can differ from the
        // code the row reports.
        struct TypeRow
        {
            std::string_view m_standardName;
            std::string_view m_legacyName; // empty: standard SQL only
            Kind m_kind;
            std::int16_t m_dataType;       // for DATETIME the ODBC 3 code
            std::int16_t m_odbc2DataType;
            std::int32_t m_columnSize;     // -1: "DefaultStringColumnLength"
            std::string_view m_prefix;     // empty: NULL
            std::string_view m_suffix;
            std::string_view m_createParams;
            std::int16_t m_nullable;
            std::int16_t m_caseSensitive;
            std::int16_t m_searchable;
            std::int16_t m_fixedPrecScale;
            std::int16_t m_minimumScale;
            std::int16_t m_maximumScale;
            std::initializer_list<std::int16_t> m_requestedBy;
        };

        // Each scale fills both the minimum and the maximum scale of its row, so NUMERIC reports 9
        // and 9, and BIGNUMERIC 38 and 38.
        constexpr std::int16_t NUMERIC_PRECISION = 38, NUMERIC_SCALE = 9, BIGNUMERIC_PRECISION = 77,
                               BIGNUMERIC_SCALE = 38;

        // The order of the rows matters: rows that end up with the same DATA_TYPE keep it in the
        // result, so STRING comes before ARRAY and NUMERIC before BIGNUMERIC. The count 16 appears
        // in the return type, the assertion and the array and must match the rows. With too few
        // rows the rest would be value-initialised, and a full standard SQL listing would show
        // types without a name.
        const std::array<TypeRow, 16>& Rows()
        {
            // Fails the build if a member with a destructor, such as std::string, is added to
            // TypeRow.
            static_assert(std::is_trivially_destructible_v<std::array<TypeRow, 16>>);
            // Trivially destroyed (nothing runs at exit), and initialised in place: the lists of
            // requesting types live as long as the rows only when the rows are not copied.
            static const std::array<TypeRow, 16> s_rows{{
                {"INT64", "INTEGER", Kind::FIXED, BIGINT, BIGINT, 19, "", "", "", 1, 0, 2, 0, 0, 0,
                 {TINYINT, BIGINT, INTEGER, SMALLINT}},
                {"BOOL", "BOOLEAN", Kind::FIXED, BIT, BIT, 1, "", "", "", 1, 0, 2, 0, 0, 0, {BIT}},
                {"DATE", "DATE", Kind::DATETIME, TYPE_DATE, DATE, 10, "\"", "\"", "", 1, 0, 2, 0, 0, 0,
                 {TYPE_DATE, DATE}},
                {"FLOAT64", "FLOAT", Kind::FIXED, DOUBLE, DOUBLE, 53, "", "", "", 1, 0, 2, 0, 0, 0,
                 {FLOAT, REAL, DOUBLE}},
                {"TIME", "TIME", Kind::DATETIME, TYPE_TIME, TIME, 15, "\"", "\"", "", 1, 0, 3, 0, 0, 6,
                 {TYPE_TIME, TIME}},
                {"TIMESTAMP", "TIMESTAMP", Kind::DATETIME, TYPE_TIMESTAMP, TIMESTAMP, 26, "\"", "\"", "", 1, 0, 3, 0,
                 0, 6, {TYPE_TIMESTAMP, TIMESTAMP}},
                {"DATETIME", "DATETIME", Kind::DATETIME, TYPE_TIMESTAMP, TIMESTAMP, 26, "'", "'", "", 1, 0, 3, 0, 0, 0,
                 {TYPE_TIMESTAMP, TIMESTAMP}},
                {"BYTES", "BYTES", Kind::FIXED, VARBINARY, VARBINARY, -1, "0x'", "", "", 1, 0, 2, 0, 0, 0,
                 {LONGVARBINARY, VARBINARY}},
                {"STRING", "STRING", Kind::STRING, 0, 0, -1, "'", "'", "", 1, 1, 3, 0, 0, 0,
                 {WLONGVARCHAR, WVARCHAR, WCHAR, LONGVARCHAR, CHAR, VARCHAR}},
                {"ARRAY", "", Kind::STRING, 0, 0, -1, "'", "'", "", 0, 1, 0, 0, 0, 0,
                 {WLONGVARCHAR, WVARCHAR, WCHAR, LONGVARCHAR, CHAR, VARCHAR}},
                {"STRUCT", "", Kind::STRING, 0, 0, -1, "'", "'", "", 1, 1, 0, 0, 0, 0,
                 {WLONGVARCHAR, WVARCHAR, WCHAR, LONGVARCHAR, CHAR, VARCHAR}},
                {"INTERVAL", "", Kind::STRING, 0, 0, -1, "'", "'", "", 1, 0, 3, 0, 0, 0,
                 {WLONGVARCHAR, WVARCHAR, WCHAR, LONGVARCHAR, CHAR, VARCHAR}},
                {"JSON", "", Kind::STRING, 0, 0, -1, "'", "'", "", 1, 0, 3, 0, 0, 0,
                 {WLONGVARCHAR, WVARCHAR, WCHAR, LONGVARCHAR, CHAR, VARCHAR}},
                {"GEOGRAPHY", "GEOGRAPHY", Kind::STRING, 0, 0, -1, "'", "'", "", 1, 1, 0, 0, 0, 0,
                 {WLONGVARCHAR, WVARCHAR, WCHAR, LONGVARCHAR, CHAR, VARCHAR}},
                {"NUMERIC", "NUMERIC", Kind::FIXED, NUMERIC, NUMERIC, NUMERIC_PRECISION, "", "", "PRECISION,SCALE", 1,
                 0, 2, 1, NUMERIC_SCALE, NUMERIC_SCALE, {NUMERIC, DECIMAL}},
                {"BIGNUMERIC", "BIGNUMERIC", Kind::FIXED, NUMERIC, NUMERIC, BIGNUMERIC_PRECISION, "", "",
                 "PRECISION,SCALE", 1, 0, 2, 1, BIGNUMERIC_SCALE, BIGNUMERIC_SCALE, {NUMERIC, DECIMAL}},
            }};
            return s_rows;
        }

        // Empty text becomes a default-constructed string, the form in which a row carries a
        // missing prefix, suffix or parameter list. This local helper only builds a string; it
        // does not write to the output as the function of the same name in KMetadataOutput does.
        Support::drovo_wstring TextOrNull(std::string_view in_text)
        {
            return in_text.empty() ? Support::drovo_wstring()
                                   : Support::drovo_wstring::CreateFromUTF8(std::string(in_text));
        }

        // Together with IsExactOrInteger this decides the radix and whether a signedness is
        // reported. A type that neither accepts, such as BIT or VARCHAR, gets NULL there.
        bool IsApproximate(std::int16_t in_type) { return (FLOAT == in_type) || (REAL == in_type) || (DOUBLE == in_type); }
        bool IsExactOrInteger(std::int16_t in_type)
        {
            return (NUMERIC == in_type) || (DECIMAL == in_type) || (TINYINT == in_type) || (BIGINT == in_type) ||
                   (INTEGER == in_type) || (SMALLINT == in_type);
        }

        // Gives the value for SQL_DATA_TYPE, where ODBC uses one common code for all date and time
        // types and another for all intervals. Both 11 and 93 become 9, and interval codes from
        // 101 to 113 become 10; other codes, such as 12, stay as they are.
        std::int16_t VerboseType(std::int16_t in_type)
        {
            if (((DATE <= in_type) && (TIMESTAMP >= in_type)) || ((TYPE_DATE <= in_type) && (TYPE_TIMESTAMP >= in_type)))
            {
                return DATE;
            }
            return ((101 <= in_type) && (113 >= in_type)) ? 10 : in_type;
        }

        // Gives the part that VerboseType drops, so that the two columns together identify the
        // type again: 93 is reported as 9 with subcode 3. ODBC 2 and ODBC 3 codes of one type
        // share a subcode, and an interval code gives its distance from 100. The result 0 means
        // there is no subcode, and GetMetadata turns it into NULL.
        std::int16_t DatetimeSubcode(std::int16_t in_type)
        {
            switch (in_type)
            {
                case DATE:
                case TYPE_DATE:
                    return 1;
                case TIME:
                case TYPE_TIME:
                    return 2;
                case TIMESTAMP:
                case TYPE_TIMESTAMP:
                    return 3;
                default:
                    return ((101 <= in_type) && (113 >= in_type)) ? static_cast<std::int16_t>(in_type - 100) : 0;
            }
        }
    }

    // All rows are built here, so moving and reading later need neither the table nor the
    // settings.
    KTypeInfoMetadataSource::KTypeInfoMetadataSource(const DSI::DSIMetadataRestrictions& in_restrictions,
                                                     Support::ILogger* in_log, const KConnectionSettings& in_settings,
                                                     bool in_isODBC3)
        : DSIMetadataSource(in_restrictions), m_settings(in_settings), m_log(in_log)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KTypeInfoMetadataSource", "KTypeInfoMetadataSource");
        InitializeData(in_isODBC3);
    }

    // Turns table rows into result rows in three steps: skip what the dialect or the request rules
    // out, fill in the values that vary, and sort. If nothing matches, m_rows stays empty and the
    // first move returns false.
    void KTypeInfoMetadataSource::InitializeData(bool in_isODBC3)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "InitializeData", "InitializeData");
        // Without a data type restriction the request stays at 0, which selects all types.
        std::int16_t requested = ALL_TYPES;
        const auto found = m_restrictions.find(DSI::DSI_DATA_TYPE_COLUMN_TAG);
        if (m_restrictions.end() != found)
        {
            requested = Support::NumberConverter::ConvertWStringToInt16(found->second, true);
        }
        const bool isStandard = (1 == m_settings.m_sqlDialect);
        // One code serves all rows of kind STRING, so JSON, ARRAY and the like always report the
        // same DATA_TYPE as STRING.
        const std::int16_t stringType = m_settings.m_useWVarChar ? WVARCHAR : VARCHAR;
        const std::int32_t stringSize = static_cast<std::int32_t>(m_settings.m_defaultStringColumnLength);

        m_rows.reserve(9);
        for (const TypeRow& type : Rows())
        {
            // Four types (ARRAY, STRUCT, INTERVAL and JSON) have no legacy name, so a full listing
            // has 16 rows in standard SQL and 12 otherwise.
            if (!isStandard && type.m_legacyName.empty())
            {
                continue;
            }
            // The request is matched against the row's list and not its DATA_TYPE. Asking for
            // SMALLINT (5) therefore returns INT64, which reports BIGINT (-5), and asking for
            // either 11 or 93 returns both TIMESTAMP and DATETIME.
            bool wanted = (ALL_TYPES == requested);
            for (const std::int16_t code : type.m_requestedBy)
            {
                wanted = wanted || (code == requested);
            }
            if (!wanted)
            {
                continue;
            }
            KTypeInfoRow row;
            row.m_typeName = Support::drovo_wstring::CreateFromUTF8(
                std::string(isStandard ? type.m_standardName : type.m_legacyName));
            switch (type.m_kind)
            {
                case Kind::FIXED:
                    row.m_dataType = type.m_dataType;
                    break;
                case Kind::DATETIME:
                    // The version affects only the reported code, not which rows match: TIME is
                    // reported as 92 for ODBC 3 and as 10 for ODBC 2.
                    row.m_dataType = in_isODBC3 ? type.m_dataType : type.m_odbc2DataType;
                    break;
                case Kind::STRING:
                    row.m_dataType = stringType;
                    break;
            }
            // A negative size stands for the configured string length. This covers BYTES as well
            // as the rows of kind STRING.
            row.m_columnSize = (type.m_columnSize < 0) ? stringSize : type.m_columnSize;
            row.m_literalPrefix = TextOrNull(type.m_prefix);
            row.m_literalSuffix = TextOrNull(type.m_suffix);
            row.m_createParams = TextOrNull(type.m_createParams);
            row.m_nullable = type.m_nullable;
            row.m_caseSensitive = type.m_caseSensitive;
            row.m_searchable = type.m_searchable;
            row.m_fixedPrecScale = type.m_fixedPrecScale;
            row.m_minimumScale = type.m_minimumScale;
            row.m_maximumScale = type.m_maximumScale;
            // Rows are collected in table order and sorted below. For ODBC 3 with VARCHAR strings,
            // a full listing becomes BOOL (-7), INT64 (-5), BYTES (-3), NUMERIC and BIGNUMERIC
            // (2), FLOAT64 (8), the string types (12), then 91 to 93. With WVARCHAR the string
            // types come first, as -9.
            m_rows.push_back(std::move(row));
        }
        // Applications read SQLGetTypeInfo as ODBC defines it: ordered by DATA_TYPE, and among rows of
        // one DATA_TYPE the closest match first, which is the order of the table.
        std::stable_sort(m_rows.begin(), m_rows.end(), [](const KTypeInfoRow& in_left, const KTypeInfoRow& in_right)
                         { return in_left.m_dataType < in_right.m_dataType; });
    }

    void KTypeInfoMetadataSource::CloseCursor()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "CloseCursor", "CloseCursor");
        // Clearing the flag is enough to rewind, because the next move sets the index back to 0.
        // The rows are kept and not built again.
        m_isStarted = false;
    }

    bool KTypeInfoMetadataSource::Move()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Move", "Move");
        // The first move goes to row 0 instead of advancing, otherwise that row would be skipped.
        if (!m_isStarted)
        {
            m_isStarted = true;
            m_current = 0;
        }
        else if (m_current < m_rows.size())
        {
            // Stops counting at m_rows.size(), so repeated moves after the end keep returning
            // false.
            ++m_current;
        }
        return m_current < m_rows.size();
    }

    bool KTypeInfoMetadataSource::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                                              std::int64_t in_offset, std::int64_t in_maxSize)
    {
        using namespace KMetadataOutput;
        // Guards the unchecked index below against calls before the first move and after the last
        // row.
        if (!m_isStarted || (m_current >= m_rows.size()))
        {
            ThrowInvalidColumn(in_columnTag);
        }
        const KTypeInfoRow& row = m_rows[m_current];
        // This is the code after the ODBC version was applied, so the date and time checks below
        // have to accept the old and the new codes.
        const std::int16_t type = row.m_dataType;
        switch (in_columnTag)
        {
            case DSI::DSI_TYPE_NAME_COLUMN_TAG:
            case DSI::DSI_LOCAL_TYPE_NAME_COLUMN_TAG:
                return Text(row.m_typeName, io_data, in_offset, in_maxSize);
            case DSI::DSI_DATA_TYPE_COLUMN_TAG:
                return Int16(type, io_data);
            case DSI::DSI_COLUMN_SIZE_COLUMN_TAG:
                return Int32(row.m_columnSize, io_data);
            case DSI::DSI_LITERAL_PREFIX_COLUMN_TAG:
                return Text(row.m_literalPrefix, io_data, in_offset, in_maxSize);
            case DSI::DSI_LITERAL_SUFFIX_COLUMN_TAG:
                return Text(row.m_literalSuffix, io_data, in_offset, in_maxSize);
            case DSI::DSI_CREATE_PARAMS_COLUMN_TAG:
                return Text(row.m_createParams, io_data, in_offset, in_maxSize);
            case DSI::DSI_NULLABLE_COLUMN_TAG:
                return Int16(row.m_nullable, io_data);
            case DSI::DSI_CASE_SENSITIVE_COLUMN_TAG:
                return Int16(row.m_caseSensitive, io_data);
            case DSI::DSI_SEARCHABLE_COLUMN_TAG:
                return Int16(row.m_searchable, io_data);
            case DSI::DSI_FIXED_PREC_SCALE_COLUMN_TAG:
                return Int16(row.m_fixedPrecScale, io_data);
            case DSI::DSI_UNSIGNED_ATTRIBUTE_COLUMN_TAG:
                // NULL for types that are not numeric, and for a numeric row whose m_unsigned is
                // -1, the mark for no value.
                return ((IsApproximate(type) || IsExactOrInteger(type)) && (-1 != row.m_unsigned))
                           ? Int16(row.m_unsigned, io_data)
                           : Null(io_data);
            case DSI::DSI_AUTO_UNIQUE_VALUE_COLUMN_TAG:
                return Null(io_data);
            case DSI::DSI_MINIMUM_SCALE_COLUMN_TAG:
            case DSI::DSI_MAXIMUM_SCALE_COLUMN_TAG:
            {
                // Scales are reported for exact, integer and timestamp types: NUMERIC gives 9 for
                // both columns, TIMESTAMP gives 0 and 6. For other types the stored numbers are
                // ignored, so STRING gives NULL although its row holds 0.
                if (!IsExactOrInteger(type) && (TYPE_TIMESTAMP != type) && (TIMESTAMP != type))
                {
                    return Null(io_data);
                }
                return Int16((DSI::DSI_MINIMUM_SCALE_COLUMN_TAG == in_columnTag) ? row.m_minimumScale
                                                                                  : row.m_maximumScale,
                             io_data);
            }
            case DSI::DSI_SQL_DATA_TYPE_COLUMN_TAG:
                return Int16(VerboseType(type), io_data);
            case DSI::DSI_SQL_DATETIME_SUB_COLUMN_TAG:
            {
                const std::int16_t subcode = DatetimeSubcode(type);
                return (0 == subcode) ? Null(io_data) : Int16(subcode, io_data);
            }
            case DSI::DSI_NUM_PREC_RADIX_COLUMN_TAG:
                // The radix tells how to read the column size: the 53 of FLOAT64 counts bits, the
                // 19 of INT64 counts decimal digits. Types that are not numeric have no radix.
                if (IsApproximate(type))
                {
                    return Int32(2, io_data);
                }
                return IsExactOrInteger(type) ? Int32(10, io_data) : Null(io_data);
            case DSI::DSI_INTERVAL_PRECISION_COLUMN_TAG:
                // As with m_unsigned, -1 marks a missing value and is returned as NULL.
                return (-1 == row.m_intervalPrecision) ? Null(io_data) : Int16(row.m_intervalPrecision, io_data);
            case DSI::DSI_USER_DATA_TYPE_COLUMN_TAG:
                return Int16(0, io_data);
            default:
                // No return follows, so this call must throw for a column that the result does not
                // have.
                ThrowInvalidColumn(in_columnTag);
        }
    }
}
