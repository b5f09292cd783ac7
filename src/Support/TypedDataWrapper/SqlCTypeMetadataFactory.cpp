/*
 * Turns an ODBC C type code into filled metadata by finding the code's row in one constant table
 * and copying it field by field. Creation sends custom codes to a separate method; for the rest it
 * clears the type flags, offers the object to an overridable hook, and uses the table when the
 * hook declines. A reset repeats those last steps on an existing object, without the custom-code
 * test. The state behind this is the SQL_C_CHAR encoding and an optional utilities pointer, which
 * the methods here read but do not change after construction.
 */
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"

#include "Support/Exceptions/SupportExceptions.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/drovo_wstring.h"

#include <sqlext.h>

#include <iterator>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // Second message parameter of both throw helpers, between the name and the line number.
        const char* const SQL_C_TYPE_METADATA_FACTORY_SOURCE_FILE = "Support/TypedDataWrapper/SqlCTypeMetadataFactory";

        // One bit per family, so a row can belong to several: the time rows hold 64 | 128 = 192.
        // The interval bit is 256, which no longer fits in 8 bits, hence the 16-bit type.
        enum CTypeFamily : std::uint16_t
        {
            FAMILY_NONE = 0,
            FAMILY_CHARACTER = 1 << 0,
            FAMILY_WIDE_CHARACTER = 1 << 1,
            FAMILY_BINARY = 1 << 2,
            FAMILY_EXACT_NUMERIC = 1 << 3,
            FAMILY_INTEGER = 1 << 4,
            FAMILY_APPROXIMATE_NUMERIC = 1 << 5,
            FAMILY_DATE_TIME = 1 << 6,
            FAMILY_TIME_PART = 1 << 7,
            FAMILY_INTERVAL = 1 << 8
        };

        // The standard defaults of one C type; fields a type does not use are 0.
        struct CTypeDefaults
        {
            // The search key. It must be unique in the table, because the search stops at the
            // first match.
            std::int16_t m_cType;
            // Several C codes may share one value, as SQL_C_DATE and SQL_C_TYPE_DATE do, so the
            // original C code cannot be derived from it.
            std::int32_t m_zivType;
            // The base in which the precision counts digits: 10 for SQL_C_NUMERIC (38 decimal
            // digits), 2 for the floating types (24 and 53 bits).
            std::int32_t m_radix;
            std::uint16_t m_families;
            // Size in bytes of the C value; 0 in the rows that are not fixed-length.
            std::uint64_t m_fixedSize;
            // Feeds the field shared by length and interval precision: in the interval rows the 2
            // means two digits of the leading field, in the SQL_C_NUMERIC row the 38 is a digit
            // count.
            std::uint64_t m_length;
            // For timestamps and the intervals that contain seconds this is the number of
            // fractional-second digits, 6, and the scale repeats it.
            std::int16_t m_precision;
            std::int16_t m_scale;
            bool m_isFixedLength;
        };

        // Buffer sizes are those of the ODBC C structures: SQL_NUMERIC_STRUCT 19, DATE/TIME_STRUCT 6,
        // TIMESTAMP_STRUCT 16, SQLGUID 16, SQL_INTERVAL_STRUCT 28.
        //
        // SQL_C_TINYINT is a signed char in ODBC, so it takes the signed tiny integer here and in the
        // type conversion information's C code map alike: a holder made for SQL_C_TINYINT and the
        // conversion chosen for it must agree on the sign, or values above 127 would change meaning.
        constexpr CTypeDefaults C_TYPE_DEFAULTS[] = {
            {SQL_C_CHAR, ZIV_C_CHAR, 0, FAMILY_CHARACTER, 0, 1, 1, 0, false},
            {SQL_C_WCHAR, ZIV_C_WCHAR, 0, FAMILY_WIDE_CHARACTER, 0, 0, 0, 0, false},
            {SQL_C_BINARY, ZIV_C_BINARY, 0, FAMILY_BINARY, 0, 1, 1, 0, false},
            {SQL_C_BIT, ZIV_C_BIT, 0, FAMILY_NONE, 1, 0, 0, 0, true},
            {SQL_C_NUMERIC, ZIV_C_NUMERIC, 10, FAMILY_EXACT_NUMERIC, 19, 38, 38, 0, true},
            {SQL_C_STINYINT, ZIV_C_STINYINT, 0, FAMILY_INTEGER, 1, 0, 0, 0, true},
            {SQL_C_TINYINT, ZIV_C_STINYINT, 0, FAMILY_INTEGER, 1, 0, 0, 0, true},
            {SQL_C_UTINYINT, ZIV_C_UTINYINT, 0, FAMILY_INTEGER, 1, 0, 0, 0, true},
            {SQL_C_SBIGINT, ZIV_C_SBIGINT, 0, FAMILY_INTEGER, 8, 0, 0, 0, true},
            {SQL_C_UBIGINT, ZIV_C_UBIGINT, 0, FAMILY_INTEGER, 8, 0, 0, 0, true},
            {SQL_C_SSHORT, ZIV_C_SSHORT, 0, FAMILY_INTEGER, 2, 0, 0, 0, true},
            {SQL_C_SHORT, ZIV_C_SSHORT, 0, FAMILY_INTEGER, 2, 0, 0, 0, true},
            {SQL_C_USHORT, ZIV_C_USHORT, 0, FAMILY_INTEGER, 2, 0, 0, 0, true},
            {SQL_C_SLONG, ZIV_C_SLONG, 0, FAMILY_INTEGER, 4, 0, 0, 0, true},
            {SQL_C_LONG, ZIV_C_SLONG, 0, FAMILY_INTEGER, 4, 0, 0, 0, true},
            {SQL_C_ULONG, ZIV_C_ULONG, 0, FAMILY_INTEGER, 4, 0, 0, 0, true},
            {SQL_C_FLOAT, ZIV_C_FLOAT, 2, FAMILY_APPROXIMATE_NUMERIC, 4, 24, 24, 0, true},
            {SQL_C_DOUBLE, ZIV_C_DOUBLE, 2, FAMILY_APPROXIMATE_NUMERIC, 8, 53, 53, 0, true},
            {SQL_C_DATE, ZIV_C_TYPE_DATE, 0, FAMILY_DATE_TIME, 6, 0, 0, 0, true},
            {SQL_C_TYPE_DATE, ZIV_C_TYPE_DATE, 0, FAMILY_DATE_TIME, 6, 0, 0, 0, true},
            {SQL_C_TIME, ZIV_C_TYPE_TIME, 0, FAMILY_DATE_TIME | FAMILY_TIME_PART, 6, 0, 0, 0, true},
            {SQL_C_TYPE_TIME, ZIV_C_TYPE_TIME, 0, FAMILY_DATE_TIME | FAMILY_TIME_PART, 6, 0, 0, 0, true},
            {SQL_C_TIMESTAMP, ZIV_C_TYPE_TIMESTAMP, 0, FAMILY_DATE_TIME | FAMILY_TIME_PART, 16, 0, 6, 6, true},
            {SQL_C_TYPE_TIMESTAMP, ZIV_C_TYPE_TIMESTAMP, 0, FAMILY_DATE_TIME | FAMILY_TIME_PART, 16, 0, 6, 6, true},
            {SQL_C_GUID, ZIV_C_GUID, 0, FAMILY_NONE, 16, 16, 16, 0, true},
            {SQL_C_DEFAULT, ZIV_C_DEFAULT, 0, FAMILY_NONE, 0, 0, 0, 0, false},
            {SQL_C_INTERVAL_YEAR, ZIV_C_INTERVAL_YEAR, 0, FAMILY_INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_MONTH, ZIV_C_INTERVAL_MONTH, 0, FAMILY_INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_DAY, ZIV_C_INTERVAL_DAY, 0, FAMILY_INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_HOUR, ZIV_C_INTERVAL_HOUR, 0, FAMILY_INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_MINUTE, ZIV_C_INTERVAL_MINUTE, 0, FAMILY_INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_YEAR_TO_MONTH, ZIV_C_INTERVAL_YEAR_TO_MONTH, 0, FAMILY_INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_DAY_TO_HOUR, ZIV_C_INTERVAL_DAY_TO_HOUR, 0, FAMILY_INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_DAY_TO_MINUTE, ZIV_C_INTERVAL_DAY_TO_MINUTE, 0, FAMILY_INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_HOUR_TO_MINUTE, ZIV_C_INTERVAL_HOUR_TO_MINUTE, 0, FAMILY_INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_SECOND, ZIV_C_INTERVAL_SECOND, 0, FAMILY_INTERVAL, 28, 2, 6, 6, true},
            {SQL_C_INTERVAL_DAY_TO_SECOND, ZIV_C_INTERVAL_DAY_TO_SECOND, 0, FAMILY_INTERVAL, 28, 2, 6, 6, true},
            {SQL_C_INTERVAL_HOUR_TO_SECOND, ZIV_C_INTERVAL_HOUR_TO_SECOND, 0, FAMILY_INTERVAL, 28, 2, 6, 6, true},
            {SQL_C_INTERVAL_MINUTE_TO_SECOND, ZIV_C_INTERVAL_MINUTE_TO_SECOND, 0, FAMILY_INTERVAL, 28, 2, 6, 6, true},
        };
        // Checks the number of rows only, so an added row needs a new count here, and its code
        // must not already be in the table.
        static_assert(39 == std::size(C_TYPE_DEFAULTS), "one row per standard C type code");

        // Linear search over the 39 rows. The result points into the constant table, so it stays
        // valid for the life of the program and must not be freed; null means that the code has no
        // row.
        const CTypeDefaults* FindDefaults(std::int16_t in_cType)
        {
            for (const CTypeDefaults& row : C_TYPE_DEFAULTS)
            {
                if (row.m_cType == in_cType)
                {
                    return &row;
                }
            }
            return nullptr;
        }

        // Callers pass __LINE__, which expands where they write it, so the message reports the
        // caller's line and not this helper's. Being noreturn, it also lets a caller use a pointer
        // after its null check without an else branch.
        [[noreturn]] void ThrowInvalidArgParam(const char* in_name, std::int32_t in_line)
        {
            DROVO_THROW(
                InvalidArgumentException(SupportError(DV_ERR_INVALID_ARG_PARAM),
                                         std::vector<drovo_wstring>{drovo_wstring(in_name), drovo_wstring(SQL_C_TYPE_METADATA_FACTORY_SOURCE_FILE),
                                                                    NumberConverter::ConvertInt32ToWString(in_line)}));
        }

        // Same parameters in the same order as ThrowInvalidArgParam, but for an operation that the
        // class does not support rather than for a bad value.
        [[noreturn]] void ThrowInvalidOperation(const char* in_name, std::int32_t in_line)
        {
            DROVO_THROW(
                InvalidOperationException(SupportError(DV_ERR_INVALID_OPR),
                                          std::vector<drovo_wstring>{drovo_wstring(in_name), drovo_wstring(SQL_C_TYPE_METADATA_FACTORY_SOURCE_FILE),
                                                                     NumberConverter::ConvertInt32ToWString(in_line)}));
        }

        bool Has(std::uint16_t in_families, CTypeFamily in_family)
        {
            // Tests a single bit: for a timestamp row, 192 & 128 gives 128, hence true, while 192
            // & 256 gives 0.
            return 0 != (in_families & in_family);
        }
    }

    // Passing null defers the choice of utilities to each use, so the process-wide instance need
    // not exist when the factory is constructed.
    SqlCTypeMetadataFactory::SqlCTypeMetadataFactory() : SqlCTypeMetadataFactory(nullptr) {}

    // The application encoding is read once, here. A later change of it reaches this factory only
    // through SetEncoding.
    SqlCTypeMetadataFactory::SqlCTypeMetadataFactory(SqlCDataTypeUtilities* in_utilities)
        : m_encoding(drovo_wstring::GetAppCharEncoding()), m_cDataTypeUtilities(in_utilities)
    {
    }

    SqlCTypeMetadataFactory::~SqlCTypeMetadataFactory() = default;

    SqlCDataTypeUtilities& SqlCTypeMetadataFactory::GetUtilities() const
    {
        // Utilities set on this factory win over the process-wide instance. The test is made on
        // each call, so SetCDataTypeUtilities takes effect at once.
        if (nullptr != m_cDataTypeUtilities)
        {
            return *m_cDataTypeUtilities;
        }
        return *SingletonWrapperT<SqlCDataTypeUtilities>::GetInstance();
    }

    bool SqlCTypeMetadataFactory::IsCustomType(std::int16_t in_cType) const
    {
        // Fetched before the range test, so utilities must be available even when the code turns
        // out to be a standard one.
        SqlCDataTypeUtilities& utilities = GetUtilities();
        // The comparison is signed, so negative standard codes such as SQL_C_WCHAR (-8) count as
        // below the base and are never passed to IsCustomCType.
        if (in_cType < DROVO_DRIVER_C_TYPE_BASE)
        {
            return false;
        }
        return utilities.IsCustomCType(in_cType);
    }

    // An override that returns true takes over the whole job, including the encoding and the ZIV
    // code, because SetupStandardTypeDefaults is then not run at all. One that returns false can
    // have its values overwritten by the table.
    bool SqlCTypeMetadataFactory::SetupCustomTypeDefaults(SqlCTypeMetadata&) const
    {
        return false;
    }

    AutoPtr<SqlCTypeMetadata> SqlCTypeMetadataFactory::CreateNewCustomSqlCTypeMetadata(std::int16_t) const
    {
        // No return statement follows because the helper never returns. A subclass whose
        // IsCustomType can answer true needs an override of this method to create such metadata.
        ThrowInvalidOperation("SqlCTypeMetadataFactory::CreateNewCustomSqlCTypeMetadata", __LINE__);
    }

    AutoPtr<SqlCTypeMetadata> SqlCTypeMetadataFactory::CreateNewSqlCTypeMetadata(std::int16_t in_cType) const
    {
        // A custom code leaves here, so neither the flag reset nor the SetupCustomTypeDefaults
        // hook below runs for it; the override must return complete metadata itself.
        if (IsCustomType(in_cType))
        {
            return CreateNewCustomSqlCTypeMetadata(in_cType);
        }
        SqlCDataTypeUtilities& utilities = GetUtilities();
        // The object is owned from the start, so an exception from the defaults below does not
        // leak it.
        AutoPtr<SqlCTypeMetadata> metadata(new SqlCTypeMetadata(in_cType, utilities.GetCTypeMetadataFlag(in_cType)));
        // Must come before the hook: an override then starts from cleared flags and needs to set
        // only those of its type.
        metadata->ResetTypeFlags();
        if (!SetupCustomTypeDefaults(*metadata))
        {
            SetupStandardTypeDefaults(*metadata);
        }
        return metadata;
    }

    void SqlCTypeMetadataFactory::SetupStandardTypeDefaults(SqlCTypeMetadata& io_typeMetadata) const
    {
        const std::int16_t cType = io_typeMetadata.GetCType();
        // Only SQL_C_CHAR follows the application; SQL_C_WCHAR and even non-text types get the
        // driver manager's encoding. This runs before the lookup, so when an unknown code throws,
        // the encoding has already changed while the fields below have not.
        io_typeMetadata.SetEncoding((SQL_C_CHAR == cType) ? m_encoding : drovo_wstring::GetDriverManagerEncoding());

        const CTypeDefaults* defaults = FindDefaults(cType);
        // Reached for a code that is neither answered by the hook nor present in the table.
        // Throwing here keeps the null pointer from being dereferenced below.
        if (nullptr == defaults)
        {
            ThrowInvalidArgParam("io_typeMetadata", __LINE__);
        }

        io_typeMetadata.SetZIVType(defaults->m_zivType);
        io_typeMetadata.SetNumPrecRadix(defaults->m_radix);
        const std::uint16_t families = defaults->m_families;
        // Each of the nine family setters is called with true or false, never skipped. For
        // SQL_C_TYPE_TIMESTAMP the date-time and time-part calls get true and the other seven get
        // false.
        io_typeMetadata.SetCharacterType(Has(families, FAMILY_CHARACTER));
        io_typeMetadata.SetWideCharacterType(Has(families, FAMILY_WIDE_CHARACTER));
        io_typeMetadata.SetBinaryType(Has(families, FAMILY_BINARY));
        io_typeMetadata.SetExactNumericType(Has(families, FAMILY_EXACT_NUMERIC));
        io_typeMetadata.SetIntegerType(Has(families, FAMILY_INTEGER));
        io_typeMetadata.SetApproximateNumericType(Has(families, FAMILY_APPROXIMATE_NUMERIC));
        io_typeMetadata.SetDateTimeType(Has(families, FAMILY_DATE_TIME));
        io_typeMetadata.SetHasTimePart(Has(families, FAMILY_TIME_PART));
        io_typeMetadata.SetIntervalType(Has(families, FAMILY_INTERVAL));

        // SetFixedOctetLength also marks the type fixed-length, so the flag is set afterwards.
        io_typeMetadata.SetFixedOctetLength(defaults->m_fixedSize);
        // For SQL_C_CHAR the call above stores size 0 and marks the type fixed; the row's false
        // undoes that mark, so its length is not taken to be a fixed 0 bytes.
        io_typeMetadata.SetFixedLength(defaults->m_isFixedLength);
        io_typeMetadata.SetLengthOrIntervalPrecision(defaults->m_length);
        io_typeMetadata.SetPrecision(defaults->m_precision);
        io_typeMetadata.SetScale(defaults->m_scale);
    }

    // Keeps the C type and works from it. Unlike creation it does not ask IsCustomType, so a
    // custom code that the hook declines goes to the standard table and throws
    // InvalidArgumentException when it has no row.
    void SqlCTypeMetadataFactory::ResetTypeMetadata(SqlCTypeMetadata& io_typeMetadata) const
    {
        io_typeMetadata.ResetTypeFlags();
        // The defaults never set the octet length; a reused metadata must not keep the one its last
        // user gave it, so it goes back to the value of a new object.
        io_typeMetadata.SetOctetLength(0);
        // Same hook and same fallback as in creation, so an override serves new and reused
        // metadata alike.
        if (!SetupCustomTypeDefaults(io_typeMetadata))
        {
            SetupStandardTypeDefaults(io_typeMetadata);
        }
    }
}
