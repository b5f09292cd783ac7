/*
 * Turns an ODBC SQL type code into a filled SqlTypeMetadata by copying one row of a constant
 * table, and re-types or re-signs objects that already exist. Creation and type changes both run
 * through SetupStandardMetadata; a type change then puts back some of the old length, precision
 * and scale, depending on the target type. Each of the three paths asks a custom hook first and
 * falls back to the standard rules when the hook declines. The factory supplies the two encodings
 * and the type utilities, so the utilities must be reachable before the first setup.
 */
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/OdbcSqlTypes.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // Bits that SetupStandardMetadata spreads over the type flags of the metadata. A row may
        // combine them: SQL_LONGVARCHAR is FAMILY_CHARACTER | FAMILY_LOB. Wide types carry
        // FAMILY_WIDE without FAMILY_CHARACTER, so code that means "any text" has to test both.
        // Likewise FAMILY_EXACT marks NUMERIC and DECIMAL but not the integers.
        enum TypeFamily : std::uint32_t
        {
            FAMILY_NONE = 0,
            FAMILY_APPROXIMATE = 1u << 0,
            FAMILY_BINARY = 1u << 1,
            FAMILY_CHARACTER = 1u << 2,
            FAMILY_DATETIME = 1u << 3,
            FAMILY_EXACT = 1u << 4,
            FAMILY_INTEGER = 1u << 5,
            FAMILY_INTERVAL = 1u << 6,
            FAMILY_LOB = 1u << 7,
            FAMILY_TIME_PART = 1u << 8,
            FAMILY_WIDE = 1u << 9
        };

        // Selects the creation parameter text of a type; CreateParamsText maps it to a shared
        // string, which keeps the table constexpr.
        enum CreateParams : std::int32_t
        {
            PARAMS_EMPTY,
            PARAMS_LENGTH,
            PARAMS_MAX_LENGTH,
            PARAMS_PRECISION,
            PARAMS_PRECISION_SCALE
        };

        // Selects a literal decoration. Prefix and suffix are chosen separately because the binary
        // types have a 0x prefix and nothing after the digits.
        enum Literal : std::int32_t
        {
            LITERAL_EMPTY,
            LITERAL_QUOTE,
            LITERAL_HEX
        };

        // Tells the setup who decides the sign. The first two values fix it whatever the caller
        // passed; SIGN_FROM_ARGUMENT, used by the four integer rows, follows the caller's
        // in_isUnsigned.
        enum Signedness : std::int32_t
        {
            SIGN_UNSIGNED,
            SIGN_SIGNED,
            SIGN_FROM_ARGUMENT
        };

        // A size the setup leaves alone: the rules of GetColumnSize/GetDisplaySize give the answer.
        constexpr std::int64_t NOT_SET = -1;

        // The standard attributes of one ODBC SQL type. Integer rows hold the signed variant;
        // SetIntegerSignedness then switches what depends on the sign.
        struct StandardRow
        {
            // Search key of FindStandardRow. It must be unique, since the first match wins.
            std::int16_t m_sqlType;
            // Not unique: SQL_DATE and SQL_TYPE_DATE both give ZIV_SQL_TYPE_DATE, and the time and
            // timestamp pairs do the same, so the ODBC code cannot be recovered from it.
            std::int32_t m_zivType;
            // Full constant name; the setup cuts the leading "SQL_" before storing it.
            const char16_t* m_sqlTypeName;
            // Stored as is, except that SetIntegerSignedness replaces it for the integer types,
            // for example STINYINT by UTINYINT.
            const char16_t* m_localTypeName;
            // Characters or digits of a value without its sign. A timestamp has 26: 19 for date
            // and time, the point and 6 fraction digits. SQL_INTERVAL_DAY_TO_SECOND has 18: 2 day
            // digits, a space, 8 for hh:mm:ss, the point and 6 digits. Held in 64 bits so that
            // NOT_SET can stand beside real sizes; the setup narrows it to 32 bits.
            std::int64_t m_columnSize;
            // Leaves room for a sign where there can be one: SQL_INTEGER has column size 10 and
            // display size 11.
            std::int64_t m_displaySize;
            std::int64_t m_octetLength;
            // Goes through SetPrecision, so interval, time and timestamp rows must stay within
            // 0..9 or their setup throws. For the approximate types it counts bits, in line with
            // radix 2: SQL_REAL has 24 here but a column size of 7 decimal digits.
            std::int16_t m_precision;
            // Goes through SetLengthOrIntervalPrecision. For an interval it is the leading
            // precision, 2 in these rows and at most 9; for other types it is the length.
            std::uint64_t m_length;
            // 10 for exact numerics and integers, 2 for approximate types, 0 where no radix
            // applies.
            std::int32_t m_radix;
            CreateParams m_createParams;
            Literal m_prefix;
            Literal m_suffix;
            Signedness m_signedness;
            std::uint32_t m_families;
        };

        // The search does not depend on row order. A new type needs a row with an unused code, a
        // new count in the assertion below and a case in SetStandardTypeDefaults; without the case
        // the type can be created, but ChangeSqlType to it throws.
        constexpr StandardRow STANDARD_ROWS[] = {
            {ODBC_SQL_CHAR, ZIV_SQL_CHAR, u"SQL_CHAR", u"CHAR", NOT_SET, NOT_SET, NOT_SET, 1, 1, 0, PARAMS_LENGTH,
             LITERAL_QUOTE, LITERAL_QUOTE, SIGN_UNSIGNED, FAMILY_CHARACTER},
            {ODBC_SQL_VARCHAR, ZIV_SQL_VARCHAR, u"SQL_VARCHAR", u"VARCHAR", NOT_SET, NOT_SET, NOT_SET, 1, 1, 0,
             PARAMS_LENGTH, LITERAL_QUOTE, LITERAL_QUOTE, SIGN_UNSIGNED, FAMILY_CHARACTER},
            {ODBC_SQL_LONGVARCHAR, ZIV_SQL_LONGVARCHAR, u"SQL_LONGVARCHAR", u"LONGVARCHAR", NOT_SET, NOT_SET, NOT_SET,
             1, 1, 0, PARAMS_LENGTH, LITERAL_QUOTE, LITERAL_QUOTE, SIGN_UNSIGNED, FAMILY_CHARACTER | FAMILY_LOB},
            {ODBC_SQL_WCHAR, ZIV_SQL_WCHAR, u"SQL_WCHAR", u"WCHAR", NOT_SET, NOT_SET, NOT_SET, 0, 0, 0,
             PARAMS_MAX_LENGTH, LITERAL_QUOTE, LITERAL_QUOTE, SIGN_UNSIGNED, FAMILY_WIDE},
            {ODBC_SQL_WVARCHAR, ZIV_SQL_WVARCHAR, u"SQL_WVARCHAR", u"WVARCHAR", NOT_SET, NOT_SET, NOT_SET, 0, 0, 0,
             PARAMS_LENGTH, LITERAL_QUOTE, LITERAL_QUOTE, SIGN_UNSIGNED, FAMILY_WIDE},
            {ODBC_SQL_WLONGVARCHAR, ZIV_SQL_WLONGVARCHAR, u"SQL_WLONGVARCHAR", u"WLONGVARCHAR", NOT_SET, NOT_SET,
             NOT_SET, 0, 0, 0, PARAMS_LENGTH, LITERAL_QUOTE, LITERAL_QUOTE, SIGN_UNSIGNED, FAMILY_WIDE | FAMILY_LOB},
            {ODBC_SQL_BIT, ZIV_SQL_BIT, u"SQL_BIT", u"BIT", 1, 1, 1, 1, 1, 0, PARAMS_EMPTY, LITERAL_EMPTY,
             LITERAL_EMPTY, SIGN_UNSIGNED, FAMILY_NONE},
            {ODBC_SQL_BINARY, ZIV_SQL_BINARY, u"SQL_BINARY", u"BINARY", NOT_SET, NOT_SET, NOT_SET, 1, 1, 0,
             PARAMS_LENGTH, LITERAL_HEX, LITERAL_EMPTY, SIGN_UNSIGNED, FAMILY_BINARY},
            {ODBC_SQL_VARBINARY, ZIV_SQL_VARBINARY, u"SQL_VARBINARY", u"VARBINARY", NOT_SET, NOT_SET, NOT_SET, 1, 1, 0,
             PARAMS_LENGTH, LITERAL_HEX, LITERAL_EMPTY, SIGN_UNSIGNED, FAMILY_BINARY},
            {ODBC_SQL_LONGVARBINARY, ZIV_SQL_LONGVARBINARY, u"SQL_LONGVARBINARY", u"LONGVARBINARY", NOT_SET, NOT_SET,
             NOT_SET, 1, 1, 0, PARAMS_LENGTH, LITERAL_HEX, LITERAL_EMPTY, SIGN_UNSIGNED, FAMILY_BINARY | FAMILY_LOB},
            {ODBC_SQL_NUMERIC, ZIV_SQL_NUMERIC, u"SQL_NUMERIC", u"NUMERIC", NOT_SET, NOT_SET, 40, 38, 38, 10,
             PARAMS_PRECISION_SCALE, LITERAL_EMPTY, LITERAL_EMPTY, SIGN_SIGNED, FAMILY_EXACT},
            {ODBC_SQL_DECIMAL, ZIV_SQL_DECIMAL, u"SQL_DECIMAL", u"DECIMAL", NOT_SET, NOT_SET, 136, 38, 38, 10,
             PARAMS_PRECISION_SCALE, LITERAL_EMPTY, LITERAL_EMPTY, SIGN_SIGNED, FAMILY_EXACT},
            {ODBC_SQL_TINYINT, ZIV_SQL_STINYINT, u"SQL_TINYINT", u"STINYINT", 3, 4, 1, 3, 3, 10, PARAMS_EMPTY,
             LITERAL_EMPTY, LITERAL_EMPTY, SIGN_FROM_ARGUMENT, FAMILY_INTEGER},
            {ODBC_SQL_SMALLINT, ZIV_SQL_SSMALLINT, u"SQL_SMALLINT", u"SSMALLINT", 5, 6, 2, 5, 5, 10, PARAMS_EMPTY,
             LITERAL_EMPTY, LITERAL_EMPTY, SIGN_FROM_ARGUMENT, FAMILY_INTEGER},
            {ODBC_SQL_INTEGER, ZIV_SQL_SINTEGER, u"SQL_INTEGER", u"SINTEGER", 10, 11, 4, 10, 10, 10, PARAMS_EMPTY,
             LITERAL_EMPTY, LITERAL_EMPTY, SIGN_FROM_ARGUMENT, FAMILY_INTEGER},
            {ODBC_SQL_BIGINT, ZIV_SQL_SBIGINT, u"SQL_BIGINT", u"SBIGINT", 19, 20, 20, 19, 19, 10, PARAMS_EMPTY,
             LITERAL_EMPTY, LITERAL_EMPTY, SIGN_FROM_ARGUMENT, FAMILY_INTEGER},
            {ODBC_SQL_REAL, ZIV_SQL_REAL, u"SQL_REAL", u"REAL", 7, 14, 4, 24, 14, 2, PARAMS_EMPTY, LITERAL_EMPTY,
             LITERAL_EMPTY, SIGN_SIGNED, FAMILY_APPROXIMATE},
            {ODBC_SQL_FLOAT, ZIV_SQL_FLOAT, u"SQL_FLOAT", u"FLOAT", 15, 24, 8, 53, 24, 2, PARAMS_EMPTY, LITERAL_EMPTY,
             LITERAL_EMPTY, SIGN_SIGNED, FAMILY_APPROXIMATE},
            {ODBC_SQL_DOUBLE, ZIV_SQL_DOUBLE, u"SQL_DOUBLE", u"DOUBLE", 15, 24, 8, 53, 24, 2, PARAMS_EMPTY,
             LITERAL_EMPTY, LITERAL_EMPTY, SIGN_SIGNED, FAMILY_APPROXIMATE},
            {ODBC_SQL_DATE, ZIV_SQL_TYPE_DATE, u"SQL_DATE", u"DATE", 10, 10, 6, 0, 10, 0, PARAMS_EMPTY, LITERAL_QUOTE,
             LITERAL_QUOTE, SIGN_UNSIGNED, FAMILY_DATETIME},
            {ODBC_SQL_TYPE_DATE, ZIV_SQL_TYPE_DATE, u"SQL_TYPE_DATE", u"TYPE_DATE", 10, 10, 6, 0, 10, 0, PARAMS_EMPTY,
             LITERAL_QUOTE, LITERAL_QUOTE, SIGN_UNSIGNED, FAMILY_DATETIME},
            {ODBC_SQL_TIME, ZIV_SQL_TYPE_TIME, u"SQL_TIME", u"TIME", 8, 8, 6, 0, 8, 0, PARAMS_EMPTY, LITERAL_QUOTE,
             LITERAL_QUOTE, SIGN_UNSIGNED, FAMILY_DATETIME | FAMILY_TIME_PART},
            {ODBC_SQL_TYPE_TIME, ZIV_SQL_TYPE_TIME, u"SQL_TYPE_TIME", u"TYPE_TIME", 8, 8, 6, 0, 8, 0, PARAMS_EMPTY,
             LITERAL_QUOTE, LITERAL_QUOTE, SIGN_UNSIGNED, FAMILY_DATETIME | FAMILY_TIME_PART},
            {ODBC_SQL_TIMESTAMP, ZIV_SQL_TYPE_TIMESTAMP, u"SQL_TIMESTAMP", u"TIMESTAMP", 26, 26, 16, 6, 26, 0,
             PARAMS_EMPTY, LITERAL_QUOTE, LITERAL_QUOTE, SIGN_UNSIGNED, FAMILY_DATETIME | FAMILY_TIME_PART},
            {ODBC_SQL_TYPE_TIMESTAMP, ZIV_SQL_TYPE_TIMESTAMP, u"SQL_TYPE_TIMESTAMP", u"TYPE_TIMESTAMP", 26, 26, 16, 6,
             26, 0, PARAMS_EMPTY, LITERAL_QUOTE, LITERAL_QUOTE, SIGN_UNSIGNED, FAMILY_DATETIME | FAMILY_TIME_PART},
            {ODBC_SQL_GUID, ZIV_SQL_GUID, u"SQL_GUID", u"GUID", 36, 36, 16, 16, 36, 0, PARAMS_EMPTY, LITERAL_EMPTY,
             LITERAL_EMPTY, SIGN_UNSIGNED, FAMILY_NONE},
            {ODBC_SQL_UNKNOWN_TYPE, ZIV_SQL_NOTYPE, u"", u"", NOT_SET, NOT_SET, NOT_SET, 1, 1, 0, PARAMS_EMPTY,
             LITERAL_EMPTY, LITERAL_EMPTY, SIGN_UNSIGNED, FAMILY_NONE},

            // The intervals: octet length 34, leading precision 2, "precision", unsigned.
            {ODBC_SQL_INTERVAL_YEAR, ZIV_SQL_INTERVAL_YEAR, u"SQL_INTERVAL_YEAR", u"INTERVAL_YEAR", 2, 3, 34, 0, 2, 0,
             PARAMS_PRECISION, LITERAL_EMPTY, LITERAL_EMPTY, SIGN_UNSIGNED, FAMILY_INTERVAL},
            {ODBC_SQL_INTERVAL_MONTH, ZIV_SQL_INTERVAL_MONTH, u"SQL_INTERVAL_MONTH", u"INTERVAL_MONTH", 2, 3, 34, 0, 2,
             0, PARAMS_PRECISION, LITERAL_EMPTY, LITERAL_EMPTY, SIGN_UNSIGNED, FAMILY_INTERVAL},
            {ODBC_SQL_INTERVAL_DAY, ZIV_SQL_INTERVAL_DAY, u"SQL_INTERVAL_DAY", u"INTERVAL_DAY", 2, 3, 34, 0, 2, 0,
             PARAMS_PRECISION, LITERAL_EMPTY, LITERAL_EMPTY, SIGN_UNSIGNED, FAMILY_INTERVAL},
            {ODBC_SQL_INTERVAL_HOUR, ZIV_SQL_INTERVAL_HOUR, u"SQL_INTERVAL_HOUR", u"INTERVAL_HOUR", 2, 3, 34, 0, 2, 0,
             PARAMS_PRECISION, LITERAL_EMPTY, LITERAL_EMPTY, SIGN_UNSIGNED, FAMILY_INTERVAL},
            {ODBC_SQL_INTERVAL_MINUTE, ZIV_SQL_INTERVAL_MINUTE, u"SQL_INTERVAL_MINUTE", u"INTERVAL_MINUTE", 2, 3, 34, 0,
             2, 0, PARAMS_PRECISION, LITERAL_EMPTY, LITERAL_EMPTY, SIGN_UNSIGNED, FAMILY_INTERVAL},
            {ODBC_SQL_INTERVAL_SECOND, ZIV_SQL_INTERVAL_SECOND, u"SQL_INTERVAL_SECOND", u"INTERVAL_SECOND", 9, 10, 34,
             6, 2, 0, PARAMS_PRECISION, LITERAL_EMPTY, LITERAL_EMPTY, SIGN_UNSIGNED, FAMILY_INTERVAL},
            {ODBC_SQL_INTERVAL_YEAR_TO_MONTH, ZIV_SQL_INTERVAL_YEAR_TO_MONTH, u"SQL_INTERVAL_YEAR_TO_MONTH",
             u"INTERVAL_YEAR_TO_MONTH", 5, 6, 34, 0, 2, 0, PARAMS_PRECISION, LITERAL_EMPTY, LITERAL_EMPTY,
             SIGN_UNSIGNED, FAMILY_INTERVAL},
            {ODBC_SQL_INTERVAL_DAY_TO_HOUR, ZIV_SQL_INTERVAL_DAY_TO_HOUR, u"SQL_INTERVAL_DAY_TO_HOUR",
             u"INTERVAL_DAY_TO_HOUR", 5, 6, 34, 0, 2, 0, PARAMS_PRECISION, LITERAL_EMPTY, LITERAL_EMPTY, SIGN_UNSIGNED,
             FAMILY_INTERVAL},
            {ODBC_SQL_INTERVAL_DAY_TO_MINUTE, ZIV_SQL_INTERVAL_DAY_TO_MINUTE, u"SQL_INTERVAL_DAY_TO_MINUTE",
             u"INTERVAL_DAY_TO_MINUTE", 8, 9, 34, 0, 2, 0, PARAMS_PRECISION, LITERAL_EMPTY, LITERAL_EMPTY,
             SIGN_UNSIGNED, FAMILY_INTERVAL},
            {ODBC_SQL_INTERVAL_DAY_TO_SECOND, ZIV_SQL_INTERVAL_DAY_TO_SECOND, u"SQL_INTERVAL_DAY_TO_SECOND",
             u"INTERVAL_DAY_TO_SECOND", 18, 19, 34, 6, 2, 0, PARAMS_PRECISION, LITERAL_EMPTY, LITERAL_EMPTY,
             SIGN_UNSIGNED, FAMILY_INTERVAL},
            {ODBC_SQL_INTERVAL_HOUR_TO_MINUTE, ZIV_SQL_INTERVAL_HOUR_TO_MINUTE, u"SQL_INTERVAL_HOUR_TO_MINUTE",
             u"INTERVAL_HOUR_TO_MINUTE", 5, 6, 34, 0, 2, 0, PARAMS_PRECISION, LITERAL_EMPTY, LITERAL_EMPTY,
             SIGN_UNSIGNED, FAMILY_INTERVAL},
            {ODBC_SQL_INTERVAL_HOUR_TO_SECOND, ZIV_SQL_INTERVAL_HOUR_TO_SECOND, u"SQL_INTERVAL_HOUR_TO_SECOND",
             u"INTERVAL_HOUR_TO_SECOND", 18, 16, 34, 6, 2, 0, PARAMS_PRECISION, LITERAL_EMPTY, LITERAL_EMPTY,
             SIGN_UNSIGNED, FAMILY_INTERVAL},
            {ODBC_SQL_INTERVAL_MINUTE_TO_SECOND, ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, u"SQL_INTERVAL_MINUTE_TO_SECOND",
             u"INTERVAL_MINUTE_TO_SECOND", 12, 13, 34, 6, 2, 0, PARAMS_PRECISION, LITERAL_EMPTY, LITERAL_EMPTY,
             SIGN_UNSIGNED, FAMILY_INTERVAL},
        };
        // 27 plain types and 13 intervals. This catches a row added or dropped by accident, but
        // not two rows with the same code.
        static_assert(std::size(STANDARD_ROWS) == 40);

        // Linear search over the 40 rows. Returns null for a code without a row; a found pointer
        // refers to the constant table and stays valid for the whole run. ODBC_SQL_UNKNOWN_TYPE
        // has a row, so it is not reported as missing here.
        const StandardRow* FindStandardRow(std::int16_t in_sqlType)
        {
            for (const StandardRow& row : STANDARD_ROWS)
            {
                if (row.m_sqlType == in_sqlType)
                {
                    return &row;
                }
            }
            return nullptr;
        }

        // The shared texts of the standard setup.
        struct SetupTexts
        {
            drovo_wstring m_empty{u""};
            drovo_wstring m_quote{u"'"};
            drovo_wstring m_hexPrefix{u"0x"};
            drovo_wstring m_length{u"length"};
            drovo_wstring m_maxLength{u"max length"};
            drovo_wstring m_precision{u"precision"};
            drovo_wstring m_precisionScale{u"precision,scale"};
            drovo_wstring m_sqlPrefix{u"SQL_"};
            // Both name arrays run in the order TINYINT, SMALLINT, INTEGER, BIGINT;
            // SetIntegerSignedness picks by fixed index, so they must be reordered together with
            // it.
            drovo_wstring m_signedNames[4]{u"STINYINT", u"SSMALLINT", u"SINTEGER", u"SBIGINT"};
            drovo_wstring m_unsignedNames[4]{u"UTINYINT", u"USMALLINT", u"UINTEGER", u"UBIGINT"};
        };

        const SetupTexts& Texts()
        {
            // Built on first use, with the thread-safe initialisation of a local static, and
            // deliberately not deleted: the texts stay usable even while other static objects are
            // being destroyed at exit.
            static const SetupTexts& s_texts = *new const SetupTexts();
            return s_texts;
        }

        // Returns a reference to a shared text, which the setup copies into the metadata. The
        // switch has no default, so a compiler can warn about an enumerator without a case; a
        // value outside the enum reaches DROVO_INVALID_ENUM.
        const drovo_wstring& CreateParamsText(CreateParams in_params)
        {
            const SetupTexts& texts = Texts();
            switch (in_params)
            {
                case PARAMS_EMPTY:
                    return texts.m_empty;
                case PARAMS_LENGTH:
                    return texts.m_length;
                case PARAMS_MAX_LENGTH:
                    return texts.m_maxLength;
                case PARAMS_PRECISION:
                    return texts.m_precision;
                case PARAMS_PRECISION_SCALE:
                    return texts.m_precisionScale;
            }
            DROVO_INVALID_ENUM(in_params);
        }

        const drovo_wstring& LiteralText(Literal in_literal)
        {
            const SetupTexts& texts = Texts();
            switch (in_literal)
            {
                case LITERAL_EMPTY:
                    return texts.m_empty;
                case LITERAL_QUOTE:
                    return texts.m_quote;
                case LITERAL_HEX:
                    return texts.m_hexPrefix;
            }
            DROVO_INVALID_ENUM(in_literal);
        }

        // Reports the type both as text and as its number, so a code the utilities have no good
        // name for can still be identified. Being noreturn, it lets SetupStandardMetadata use the
        // row after the null check without a further branch.
        [[noreturn]] void ThrowInvalidSqlType(const SqlDataTypeUtilities& in_utilities, std::int16_t in_sqlType)
        {
            DROVO_THROW(
                SupportException(SupportError(DV_ERR_INVALID_SQL_TYPE),
                                 std::vector<drovo_wstring>{in_utilities.GetStringForSqlType(in_sqlType),
                                                            NumberConverter::ConvertInt16ToWString(in_sqlType)}));
        }
    }

    SqlTypeMetadataFactory::SqlTypeMetadataFactory() : SqlTypeMetadataFactory(nullptr) {}

    // The encodings are read from drovo_wstring once, at construction. A later change of those
    // settings does not reach this factory, so they should be in place before it is created.
    SqlTypeMetadataFactory::SqlTypeMetadataFactory(SqlDataTypeUtilities* in_utilities)
        : SqlTypeMetadataFactory(in_utilities, drovo_wstring::GetDatabaseCharEncoding(),
                                 drovo_wstring::GetDatabaseWCharEncoding())
    {
    }

    SqlTypeMetadataFactory::SqlTypeMetadataFactory(EncodingType in_defaultEncoding, EncodingType in_wideEncoding)
        : SqlTypeMetadataFactory(nullptr, in_defaultEncoding, in_wideEncoding)
    {
    }

    // The other constructors end here. A null in_utilities is allowed and makes GetUtilities look
    // for the singleton at each call.
    SqlTypeMetadataFactory::SqlTypeMetadataFactory(SqlDataTypeUtilities* in_utilities, EncodingType in_defaultEncoding,
                                                   EncodingType in_wideEncoding)
        : m_sqlDataTypeUtilities(in_utilities), m_defaultEncoding(in_defaultEncoding), m_wideEncoding(in_wideEncoding),
          m_owner(nullptr)
    {
    }

    SqlTypeMetadataFactory::~SqlTypeMetadataFactory() = default;

    // An empty pointer means "no custom type", and CreateNewSqlTypeMetadata goes on with the
    // standard setup. A non-empty result is handed to the caller as it is, so it has to be
    // completely set up already.
    AutoPtr<SqlTypeMetadata> SqlTypeMetadataFactory::CreateNewCustomSqlTypeMetadata(std::int16_t, bool,
                                                                                    ZIVBufferOwnership)
    {
        return AutoPtr<SqlTypeMetadata>();
    }

    // False means "not handled". After true, ChangeSqlType does nothing more, so the type code and
    // every dependent attribute must have been set by then.
    bool SqlTypeMetadataFactory::SetCustomTypeDefaults(std::int16_t, SqlTypeMetadata&)
    {
        return false;
    }

    // False sends ChangeSignedness on to SetIntegerSignedness. After true that step is skipped,
    // and with it the update of m_isUnsigned, the ZIV code and the sizes.
    bool SqlTypeMetadataFactory::SetCustomTypeSignedness(SqlTypeMetadata&, bool)
    {
        return false;
    }

    // Supplies the sign when a type change gives none: changing to SQL_TINYINT yields UTINYINT
    // with display size 3, changing to SQL_INTEGER yields SINTEGER with display size 11. For
    // non-integer types the answer has no effect, because their table row fixes the sign.
    bool SqlTypeMetadataFactory::IsUnsignedByDefault(std::int16_t in_sqlType) const
    {
        return ODBC_SQL_TINYINT == in_sqlType;
    }

    // Takes the policy over from the caller and replaces the one held before.
    void SqlTypeMetadataFactory::SetDisplayPolicy(AutoPtr<DecimalDisplayPolicy> in_policy)
    {
        m_displayPolicy = std::move(in_policy);
    }

    // Prefers the utilities given at construction, then the process-wide singleton. The result is
    // not cached, so a singleton created after this factory is still found. One of the two must
    // exist, which the assertion checks before the pointer is dereferenced.
    const SqlDataTypeUtilities& SqlTypeMetadataFactory::GetUtilities() const
    {
        const SqlDataTypeUtilities* sqlDataUtilities = m_sqlDataTypeUtilities;
        if ((nullptr == sqlDataUtilities) && SingletonWrapperT<SqlDataTypeUtilities>::HasInstance())
        {
            sqlDataUtilities = SingletonWrapperT<SqlDataTypeUtilities>::GetInstance();
        }
        DROVO_ASSERT(sqlDataUtilities);
        return *sqlDataUtilities;
    }

    AutoPtr<SqlTypeMetadata> SqlTypeMetadataFactory::CreateNewSqlTypeMetadata(std::int16_t in_sqlType,
                                                                              bool in_isUnsigned,
                                                                              ZIVBufferOwnership in_ownership)
    {
        AutoPtr<SqlTypeMetadata> custom = CreateNewCustomSqlTypeMetadata(in_sqlType, in_isUnsigned, in_ownership);
        if (!custom.IsNull())
        {
            return custom;
        }
        // The AutoPtr holds the object before the setup runs, because the setup throws for a type
        // code without a row. The object keeps a pointer to this factory.
        AutoPtr<SqlTypeMetadata> metadata(new SqlTypeMetadata(this));
        SetupStandardMetadata(*metadata, in_sqlType, in_isUnsigned, in_ownership);
        return metadata;
    }

    // Overwrites the attributes of io_metadata with those of in_sqlType, for new objects and for
    // re-typed ones alike. in_isUnsigned matters for the four integer types, in_ownership for
    // character, wide and binary types. A code without a row throws SupportException when the type
    // code, flags, sign and the two derived codes have already been replaced, so the object must
    // not be used as its former type afterwards.
    void SqlTypeMetadataFactory::SetupStandardMetadata(SqlTypeMetadata& io_metadata, std::int16_t in_sqlType,
                                                       bool in_isUnsigned, ZIVBufferOwnership in_ownership)
    {
        // The type code and, further down, the family flags go in before the length and precision,
        // whose setters choose their checks by the kind of type.
        io_metadata.m_sqlType = in_sqlType;
        io_metadata.ResetTypeFlags();
        // Starting value that ChangeSignedness compares with at the end: unsigned rows then need
        // no change, and signed rows are seen as a change.
        io_metadata.m_isUnsigned = true;

        const SqlDataTypeUtilities& utilities = GetUtilities();
        io_metadata.m_datetimeIntervalCode = utilities.GetDatetimeIntervalCode(in_sqlType);
        io_metadata.m_verboseSqlType = utilities.GetVerboseSqlType(in_sqlType);

        const StandardRow* row = FindStandardRow(in_sqlType);
        if (nullptr == row)
        {
            ThrowInvalidSqlType(utilities, in_sqlType);
        }

        // All ten flags are written, the false ones too, so nothing of a former type survives a
        // type change. SQL_BIT and SQL_GUID belong to no family and end with every one of these
        // flags false.
        const std::uint32_t families = row->m_families;
        io_metadata.SetApproximateNumericType(0 != (families & FAMILY_APPROXIMATE));
        io_metadata.SetBinaryType(0 != (families & FAMILY_BINARY));
        io_metadata.SetCharacterType(0 != (families & FAMILY_CHARACTER));
        io_metadata.SetDateTimeType(0 != (families & FAMILY_DATETIME));
        io_metadata.SetExactNumericType(0 != (families & FAMILY_EXACT));
        io_metadata.SetIntegerType(0 != (families & FAMILY_INTEGER));
        io_metadata.SetIntervalType(0 != (families & FAMILY_INTERVAL));
        io_metadata.SetLOBType(0 != (families & FAMILY_LOB));
        io_metadata.SetHasTimePart(0 != (families & FAMILY_TIME_PART));
        io_metadata.SetWideCharacterType(0 != (families & FAMILY_WIDE));

        const bool isWide = io_metadata.IsWideCharacterType();
        // Wide types are tested separately because they do not carry the character flag.
        const bool holdsBuffer = io_metadata.IsCharacterType() || isWide || io_metadata.IsBinaryType();
        io_metadata.SetZIVType(row->m_zivType);
        io_metadata.SetNumPrecRadix(row->m_radix);
        io_metadata.SetEncoding(isWide ? m_wideEncoding : m_defaultEncoding);
        // The caller's choice counts just for types with a variable-length buffer; the rest own
        // theirs. Changing a column from VARCHAR to INTEGER and back therefore ends with
        // ZIV_BUFFER_OWNED, whatever was set at first.
        io_metadata.m_bufferOwnership = holdsBuffer ? in_ownership : ZIV_BUFFER_OWNED;
        io_metadata.m_isUnicode = isWide;
        io_metadata.m_isFixedPrecScale = false;

        // For NOT_SET the field keeps what it held. After a change from INTEGER to VARCHAR the
        // stored column size is still 10, so such types should be asked through GetColumnSize with
        // a length, not through GetStoredColumnSize.
        if (NOT_SET != row->m_columnSize)
        {
            io_metadata.m_columnSize = static_cast<std::uint32_t>(row->m_columnSize);
        }
        if (NOT_SET != row->m_displaySize)
        {
            io_metadata.m_displaySize = static_cast<std::uint32_t>(row->m_displaySize);
        }
        if (NOT_SET != row->m_octetLength)
        {
            io_metadata.SetOctetLength(row->m_octetLength);
        }
        io_metadata.SetLengthOrIntervalPrecision(row->m_length);
        // For exact numerics this also sets the octet length, 38 + 2 = 40 for NUMERIC and 136 for
        // DECIMAL, which agrees with the values of their rows. A changed precision in the table
        // needs a matching octet length.
        io_metadata.SetPrecision(row->m_precision);
        io_metadata.SetScale(0);
        io_metadata.m_createParams = CreateParamsText(row->m_createParams);
        io_metadata.m_literalPrefix = LiteralText(row->m_prefix);
        io_metadata.m_literalSuffix = LiteralText(row->m_suffix);
        io_metadata.m_typeName = drovo_wstring(row->m_localTypeName);

        // "SQL_TYPE_DATE" becomes "TYPE_DATE"; a name without the prefix is stored unchanged.
        drovo_wstring sqlTypeName(row->m_sqlTypeName);
        if (sqlTypeName.StartsWith(Texts().m_sqlPrefix))
        {
            sqlTypeName = sqlTypeName.Substr(Texts().m_sqlPrefix.GetLength());
        }
        io_metadata.m_sqlTypeName = std::move(sqlTypeName);

        // Comes last because the sign step rewrites the ZIV code, sizes and type name that were
        // just copied from the row.
        switch (row->m_signedness)
        {
            case SIGN_UNSIGNED:
                // m_isUnsigned is already true, so this returns without asking the custom hook.
                ChangeSignedness(io_metadata, true);
                break;
            case SIGN_SIGNED:
                // Differs from the preset true, so SetCustomTypeSignedness is asked; if it
                // declines, just the flag changes, as these types have no unsigned variant.
                ChangeSignedness(io_metadata, false);
                break;
            case SIGN_FROM_ARGUMENT:
                // Called directly, not through ChangeSignedness: for an unsigned integer the flag
                // already matches, and the comparison there would skip the switch from the row's
                // signed values, leaving for example STINYINT on an unsigned column.
                SetIntegerSignedness(io_metadata, in_isUnsigned);
                break;
        }
    }

    // Re-types an existing object: full standard setup first, then the groups below decide which
    // of the three remembered values come back.
    void SqlTypeMetadataFactory::SetStandardTypeDefaults(std::int16_t in_sqlType, SqlTypeMetadata& io_metadata)
    {
        // Read before the setup, which overwrites all three.
        const std::uint64_t length = io_metadata.GetLengthOrIntervalPrecision();
        const std::int16_t scale = io_metadata.GetScale();
        const std::int16_t precision = io_metadata.GetPrecision();

        SetupStandardMetadata(io_metadata, in_sqlType, IsUnsignedByDefault(in_sqlType),
                              io_metadata.GetBufferOwnership());

        switch (in_sqlType)
        {
            case ODBC_SQL_NUMERIC:
            case ODBC_SQL_DECIMAL:
                // Nothing comes back: precision returns to 38 and scale to 0, so a caller that
                // wants others must set them after the type change.
                break;
            case ODBC_SQL_INTEGER:
            case ODBC_SQL_SMALLINT:
            case ODBC_SQL_TINYINT:
            case ODBC_SQL_BIGINT:
            case ODBC_SQL_BIT:
            case ODBC_SQL_LONGVARCHAR:
            case ODBC_SQL_WCHAR:
            case ODBC_SQL_WVARCHAR:
            case ODBC_SQL_WLONGVARCHAR:
                // Length, precision and scale all survive. A column of length 50 changed to
                // SQL_WVARCHAR keeps 50, and one changed to SQL_INTEGER also keeps it as its
                // length, while the column size becomes 10.
                io_metadata.SetLengthOrIntervalPrecision(length);
                io_metadata.SetPrecision(precision);
                io_metadata.SetScale(scale);
                break;
            case ODBC_SQL_CHAR:
            case ODBC_SQL_VARCHAR:
            case ODBC_SQL_BINARY:
            case ODBC_SQL_VARBINARY:
            case ODBC_SQL_LONGVARBINARY:
            case ODBC_SQL_FLOAT:
            case ODBC_SQL_REAL:
            case ODBC_SQL_DOUBLE:
            case ODBC_SQL_GUID:
            case ODBC_SQL_INTERVAL_YEAR:
            case ODBC_SQL_INTERVAL_MONTH:
            case ODBC_SQL_INTERVAL_DAY:
            case ODBC_SQL_INTERVAL_HOUR:
            case ODBC_SQL_INTERVAL_MINUTE:
            case ODBC_SQL_INTERVAL_SECOND:
            case ODBC_SQL_INTERVAL_YEAR_TO_MONTH:
            case ODBC_SQL_INTERVAL_DAY_TO_HOUR:
            case ODBC_SQL_INTERVAL_DAY_TO_MINUTE:
            case ODBC_SQL_INTERVAL_DAY_TO_SECOND:
            case ODBC_SQL_INTERVAL_HOUR_TO_MINUTE:
            case ODBC_SQL_INTERVAL_HOUR_TO_SECOND:
            case ODBC_SQL_INTERVAL_MINUTE_TO_SECOND:
                // Just the scale survives; length and precision are those of the row. A column of
                // length 50 changed to SQL_VARCHAR has length 1 until the caller sets it, and an
                // interval is back at leading precision 2.
                io_metadata.SetScale(scale);
                break;
            case ODBC_SQL_DATE:
            case ODBC_SQL_TIME:
            case ODBC_SQL_TIMESTAMP:
            case ODBC_SQL_TYPE_DATE:
            case ODBC_SQL_TYPE_TIME:
            case ODBC_SQL_TYPE_TIMESTAMP:
                // The length survives, but scale is 0 and precision is the row's: 6 for
                // timestamps, 0 for dates and times.
                io_metadata.SetLengthOrIntervalPrecision(length);
                break;
            default:
                // Of the types with a row, ODBC_SQL_UNKNOWN_TYPE alone gets here, after the setup
                // has already rewritten the object. A code without a row has thrown earlier,
                // inside the setup.
                ThrowInvalidSqlType(GetUtilities(), in_sqlType);
        }
    }

    // Changes the type in place. The sign is chosen anew by the standard path and not taken from
    // the old type.
    void SqlTypeMetadataFactory::ChangeSqlType(std::int16_t in_sqlType, SqlTypeMetadata& io_metadata)
    {
        if (!SetCustomTypeDefaults(in_sqlType, io_metadata))
        {
            SetStandardTypeDefaults(in_sqlType, io_metadata);
        }
    }

    // Does nothing when the sign already matches; the hook is not asked then either. The early
    // exit relies on m_isUnsigned agreeing with the ZIV code and sizes, so the flag should not be
    // set alone.
    void SqlTypeMetadataFactory::ChangeSignedness(SqlTypeMetadata& io_metadata, bool in_isUnsigned)
    {
        if ((in_isUnsigned != io_metadata.m_isUnsigned) && !SetCustomTypeSignedness(io_metadata, in_isUnsigned))
        {
            SetIntegerSignedness(io_metadata, in_isUnsigned);
        }
    }

    // Sets the flag and, for the four integer types, what depends on it; other types change the
    // flag alone. There is no comparison with the old sign, so it can also bring a freshly copied
    // signed row into line.
    void SqlTypeMetadataFactory::SetIntegerSignedness(SqlTypeMetadata& io_metadata, bool in_isUnsigned)
    {
        io_metadata.m_isUnsigned = in_isUnsigned;
        const SetupTexts& texts = Texts();
        const drovo_wstring* names = in_isUnsigned ? texts.m_unsignedNames : texts.m_signedNames;
        switch (io_metadata.m_sqlType)
        {
            case ODBC_SQL_TINYINT:
                io_metadata.SetZIVType(in_isUnsigned ? ZIV_SQL_UTINYINT : ZIV_SQL_STINYINT);
                // 255 needs 3 characters, -128 needs 4. The column size counts digits without the
                // sign, 3 either way, so it stays; the same holds for SMALLINT with 5 digits and
                // INTEGER with 10.
                io_metadata.m_displaySize = in_isUnsigned ? 3 : 4;
                io_metadata.m_typeName = names[0];
                break;
            case ODBC_SQL_SMALLINT:
                io_metadata.SetZIVType(in_isUnsigned ? ZIV_SQL_USMALLINT : ZIV_SQL_SSMALLINT);
                io_metadata.m_displaySize = in_isUnsigned ? 5 : 6;
                io_metadata.m_typeName = names[1];
                break;
            case ODBC_SQL_INTEGER:
                io_metadata.SetZIVType(in_isUnsigned ? ZIV_SQL_UINTEGER : ZIV_SQL_SINTEGER);
                io_metadata.m_displaySize = in_isUnsigned ? 10 : 11;
                io_metadata.m_typeName = names[2];
                break;
            case ODBC_SQL_BIGINT:
                io_metadata.SetZIVType(in_isUnsigned ? ZIV_SQL_UBIGINT : ZIV_SQL_SBIGINT);
                // The one integer type whose digit count depends on the sign: 9223372036854775807
                // has 19 digits, 18446744073709551615 has 20. The display size stays at the row's
                // 20, enough for 19 digits with a sign or for 20 without.
                io_metadata.m_columnSize = in_isUnsigned ? 20 : 19;
                io_metadata.m_precision = in_isUnsigned ? 20 : 19;
                io_metadata.m_typeName = names[3];
                break;
            default:
                break;
        }
    }
}
