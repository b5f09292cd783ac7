/*
 * Translates ODBC type codes into the internal ZIV codes and answers questions about type support,
 * default C types, names and convertibility. SQL and C codes need separate maps because ODBC
 * reuses the same numbers for both. Each instance builds the two maps once from pair tables;
 * lookups then index them directly, with ZIV_SQL_NOTYPE marking a gap. Driver-defined codes lie
 * outside the maps and go to the utilities or the converter table, which come from the constructor
 * or, when null there, from the process-wide singletons. The convertibility checks translate both
 * sides first and then ask the converter table.
 */
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <sqlext.h>

#include <iterator>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // Reported in the invalid-argument error in place of a build path.
        const char* const TYPE_CONVERSION_INFO_SOURCE_FILE = "Support/TypedDataWrapper/TypeConversionInfo";

        // One row of a pair table: the ODBC code becomes the index in the built map and the ZIV
        // code the value stored there.
        struct CodePair
        {
            std::int16_t m_odbcType;
            std::int32_t m_zivType;
        };

        // Pairs for codes used in the SQL direction. The older SQL_DATE, SQL_TIME and
        // SQL_TIMESTAMP share a ZIV code with their SQL_TYPE_ forms, so which of the two was given
        // cannot be told afterwards. Integer codes carry no sign in ODBC, so each gets one fixed
        // signedness here.
        constexpr CodePair SQL_TYPE_MAP[] = {
            {SQL_CHAR, ZIV_SQL_CHAR},
            {SQL_VARCHAR, ZIV_SQL_VARCHAR},
            {SQL_LONGVARCHAR, ZIV_SQL_LONGVARCHAR},
            {SQL_WCHAR, ZIV_SQL_WCHAR},
            {SQL_WVARCHAR, ZIV_SQL_WVARCHAR},
            {SQL_WLONGVARCHAR, ZIV_SQL_WLONGVARCHAR},
            {SQL_BIT, ZIV_SQL_BIT},
            {SQL_BINARY, ZIV_SQL_BINARY},
            {SQL_VARBINARY, ZIV_SQL_VARBINARY},
            {SQL_LONGVARBINARY, ZIV_SQL_LONGVARBINARY},
            {SQL_NUMERIC, ZIV_SQL_NUMERIC},
            {SQL_DECIMAL, ZIV_SQL_DECIMAL},
            // A column declared TINYINT is unsigned unless its metadata says otherwise.
            {SQL_TINYINT, ZIV_SQL_UTINYINT},
            {SQL_SMALLINT, ZIV_SQL_SSMALLINT},
            {SQL_INTEGER, ZIV_SQL_SINTEGER},
            {SQL_BIGINT, ZIV_SQL_SBIGINT},
            {SQL_REAL, ZIV_SQL_REAL},
            {SQL_FLOAT, ZIV_SQL_FLOAT},
            {SQL_DOUBLE, ZIV_SQL_DOUBLE},
            {SQL_DATE, ZIV_SQL_TYPE_DATE},
            {SQL_TYPE_DATE, ZIV_SQL_TYPE_DATE},
            {SQL_TIME, ZIV_SQL_TYPE_TIME},
            {SQL_TYPE_TIME, ZIV_SQL_TYPE_TIME},
            {SQL_TIMESTAMP, ZIV_SQL_TYPE_TIMESTAMP},
            {SQL_TYPE_TIMESTAMP, ZIV_SQL_TYPE_TIMESTAMP},
            {SQL_INTERVAL_DAY, ZIV_SQL_INTERVAL_DAY},
            {SQL_INTERVAL_DAY_TO_HOUR, ZIV_SQL_INTERVAL_DAY_TO_HOUR},
            {SQL_INTERVAL_DAY_TO_MINUTE, ZIV_SQL_INTERVAL_DAY_TO_MINUTE},
            {SQL_INTERVAL_DAY_TO_SECOND, ZIV_SQL_INTERVAL_DAY_TO_SECOND},
            {SQL_INTERVAL_HOUR, ZIV_SQL_INTERVAL_HOUR},
            {SQL_INTERVAL_HOUR_TO_MINUTE, ZIV_SQL_INTERVAL_HOUR_TO_MINUTE},
            {SQL_INTERVAL_HOUR_TO_SECOND, ZIV_SQL_INTERVAL_HOUR_TO_SECOND},
            {SQL_INTERVAL_MINUTE, ZIV_SQL_INTERVAL_MINUTE},
            {SQL_INTERVAL_MINUTE_TO_SECOND, ZIV_SQL_INTERVAL_MINUTE_TO_SECOND},
            {SQL_INTERVAL_MONTH, ZIV_SQL_INTERVAL_MONTH},
            {SQL_INTERVAL_SECOND, ZIV_SQL_INTERVAL_SECOND},
            {SQL_INTERVAL_YEAR, ZIV_SQL_INTERVAL_YEAR},
            {SQL_INTERVAL_YEAR_TO_MONTH, ZIV_SQL_INTERVAL_YEAR_TO_MONTH},
            {SQL_GUID, ZIV_SQL_GUID},
        };
        // Checks only the number of rows. A repeated or wrong code still compiles, and with a
        // repeated code the later row wins in BuildMap.
        static_assert(39 == std::size(SQL_TYPE_MAP), "every standard SQL type code once");

        // Pairs for codes used in the C direction. Codes without a stated sign, such as
        // SQL_C_SHORT and SQL_C_LONG, fold into the signed ZIV code, so the separate ZIV codes for
        // the signless forms never come out of this map. SQL_C_DEFAULT has a row too and therefore
        // counts as a supported C type.
        constexpr CodePair C_TYPE_MAP[] = {
            {SQL_C_CHAR, ZIV_C_CHAR},
            {SQL_C_BIT, ZIV_C_BIT},
            {SQL_C_WCHAR, ZIV_C_WCHAR},
            {SQL_C_BINARY, ZIV_C_BINARY},
            {SQL_C_NUMERIC, ZIV_C_NUMERIC},
            {SQL_C_STINYINT, ZIV_C_STINYINT},
            // SQL_C_TINYINT is a signed char in ODBC. The C type metadata factory gives it the signed
            // tiny integer too; were the two to disagree, the converter chosen from this map would
            // read a buffer whose metadata claims the other sign, and values above 127 would flip.
            {SQL_C_TINYINT, ZIV_C_STINYINT},
            {SQL_C_UTINYINT, ZIV_C_UTINYINT},
            {SQL_C_SBIGINT, ZIV_C_SBIGINT},
            {SQL_C_UBIGINT, ZIV_C_UBIGINT},
            {SQL_C_SSHORT, ZIV_C_SSHORT},
            {SQL_C_SHORT, ZIV_C_SSHORT},
            {SQL_C_USHORT, ZIV_C_USHORT},
            {SQL_C_SLONG, ZIV_C_SLONG},
            {SQL_C_LONG, ZIV_C_SLONG},
            {SQL_C_ULONG, ZIV_C_ULONG},
            {SQL_C_FLOAT, ZIV_C_FLOAT},
            {SQL_C_DOUBLE, ZIV_C_DOUBLE},
            {SQL_C_DATE, ZIV_C_TYPE_DATE},
            {SQL_C_TYPE_DATE, ZIV_C_TYPE_DATE},
            {SQL_C_TIME, ZIV_C_TYPE_TIME},
            {SQL_C_TYPE_TIME, ZIV_C_TYPE_TIME},
            {SQL_C_TIMESTAMP, ZIV_C_TYPE_TIMESTAMP},
            {SQL_C_TYPE_TIMESTAMP, ZIV_C_TYPE_TIMESTAMP},
            {SQL_C_INTERVAL_DAY, ZIV_C_INTERVAL_DAY},
            {SQL_C_INTERVAL_DAY_TO_HOUR, ZIV_C_INTERVAL_DAY_TO_HOUR},
            {SQL_C_INTERVAL_DAY_TO_MINUTE, ZIV_C_INTERVAL_DAY_TO_MINUTE},
            {SQL_C_INTERVAL_DAY_TO_SECOND, ZIV_C_INTERVAL_DAY_TO_SECOND},
            {SQL_C_INTERVAL_HOUR, ZIV_C_INTERVAL_HOUR},
            {SQL_C_INTERVAL_HOUR_TO_MINUTE, ZIV_C_INTERVAL_HOUR_TO_MINUTE},
            {SQL_C_INTERVAL_HOUR_TO_SECOND, ZIV_C_INTERVAL_HOUR_TO_SECOND},
            {SQL_C_INTERVAL_MINUTE, ZIV_C_INTERVAL_MINUTE},
            {SQL_C_INTERVAL_MINUTE_TO_SECOND, ZIV_C_INTERVAL_MINUTE_TO_SECOND},
            {SQL_C_INTERVAL_MONTH, ZIV_C_INTERVAL_MONTH},
            {SQL_C_INTERVAL_SECOND, ZIV_C_INTERVAL_SECOND},
            {SQL_C_INTERVAL_YEAR, ZIV_C_INTERVAL_YEAR},
            {SQL_C_INTERVAL_YEAR_TO_MONTH, ZIV_C_INTERVAL_YEAR_TO_MONTH},
            {SQL_C_GUID, ZIV_C_GUID},
            {SQL_C_DEFAULT, ZIV_C_DEFAULT},
        };
        static_assert(39 == std::size(C_TYPE_MAP), "every standard C type code once");

        // Default ZIV C code by ZIV SQL code (39..80); -1 where there is none (ZIV_SQL_NOTYPE).
        constexpr std::int32_t NO_DEFAULT = -1;
        // Indexed by ZIV code minus ZIV_SQL_CHAR, so the rows must stay in the order of the ZIV
        // SQL codes. NUMERIC and DECIMAL default to character data, not to ZIV_C_NUMERIC, and a
        // custom type defaults to binary.
        constexpr std::int32_t DEFAULT_C_TYPES[] = {
            ZIV_C_CHAR,
            ZIV_C_CHAR,
            ZIV_C_CHAR, // CHAR, VARCHAR, LONGVARCHAR
            ZIV_C_WCHAR,
            ZIV_C_WCHAR,
            ZIV_C_WCHAR, // WCHAR, WVARCHAR, WLONGVARCHAR
            ZIV_C_BIT,   // BIT
            ZIV_C_BINARY,
            ZIV_C_BINARY,
            ZIV_C_BINARY, // BINARY, VARBINARY, LONGVARBINARY
            ZIV_C_CHAR,
            ZIV_C_CHAR, // NUMERIC, DECIMAL
            ZIV_C_STINYINT,
            ZIV_C_UTINYINT, // STINYINT, UTINYINT
            ZIV_C_SSHORT,
            ZIV_C_USHORT, // SSMALLINT, USMALLINT
            ZIV_C_SLONG,
            ZIV_C_ULONG, // SINTEGER, UINTEGER
            ZIV_C_SBIGINT,
            ZIV_C_UBIGINT, // SBIGINT, UBIGINT
            ZIV_C_FLOAT,
            ZIV_C_DOUBLE,
            ZIV_C_DOUBLE, // REAL, FLOAT, DOUBLE
            ZIV_C_TYPE_DATE,
            ZIV_C_TYPE_TIME,
            ZIV_C_TYPE_TIMESTAMP,
            ZIV_C_INTERVAL_DAY,
            ZIV_C_INTERVAL_DAY_TO_HOUR,
            ZIV_C_INTERVAL_DAY_TO_MINUTE,
            ZIV_C_INTERVAL_DAY_TO_SECOND,
            ZIV_C_INTERVAL_HOUR,
            ZIV_C_INTERVAL_HOUR_TO_MINUTE,
            ZIV_C_INTERVAL_HOUR_TO_SECOND,
            ZIV_C_INTERVAL_MINUTE,
            ZIV_C_INTERVAL_MINUTE_TO_SECOND,
            ZIV_C_INTERVAL_MONTH,
            ZIV_C_INTERVAL_SECOND,
            ZIV_C_INTERVAL_YEAR,
            ZIV_C_INTERVAL_YEAR_TO_MONTH,
            ZIV_C_GUID,   // GUID
            NO_DEFAULT,   // NOTYPE
            ZIV_C_BINARY, // CUSTOM
        };
        // Catches a code added to the range without a row here, but not two rows in the wrong
        // order.
        static_assert(ZIV_SQL_CUSTOM - ZIV_SQL_CHAR + 1 == std::size(DEFAULT_C_TYPES), "one entry per ZIV SQL code");

        // Names of the ZIV C codes 0..36, in code order.
        constexpr const char* C_TYPE_NAMES[] = {
            "SQL_C_CHAR",
            "SQL_C_BIT",
            "SQL_C_WCHAR",
            "SQL_C_BINARY",
            "SQL_C_NUMERIC",
            "SQL_C_STINYINT",
            "SQL_C_UTINYINT",
            "SQL_C_TINYINT",
            "SQL_C_SBIGINT",
            "SQL_C_UBIGINT",
            "SQL_C_SSHORT",
            "SQL_C_USHORT",
            "SQL_C_SHORT",
            "SQL_C_SLONG",
            "SQL_C_ULONG",
            "SQL_C_LONG",
            "SQL_C_FLOAT",
            "SQL_C_DOUBLE",
            "SQL_C_TYPE_DATE",
            "SQL_C_TYPE_TIME",
            "SQL_C_TYPE_TIMESTAMP",
            "SQL_C_INTERVAL_DAY",
            "SQL_C_INTERVAL_DAY_TO_HOUR",
            "SQL_C_INTERVAL_DAY_TO_MINUTE",
            "SQL_C_INTERVAL_DAY_TO_SECOND",
            "SQL_C_INTERVAL_HOUR",
            "SQL_C_INTERVAL_HOUR_TO_MINUTE",
            "SQL_C_INTERVAL_HOUR_TO_SECOND",
            "SQL_C_INTERVAL_MINUTE",
            "SQL_C_INTERVAL_MINUTE_TO_SECOND",
            "SQL_C_INTERVAL_MONTH",
            "SQL_C_INTERVAL_SECOND",
            "SQL_C_INTERVAL_YEAR",
            "SQL_C_INTERVAL_YEAR_TO_MONTH",
            "SQL_C_GUID",
            "SQL_C_DEFAULT",
            "SQL_C_XML",
        };
        // GetNameStringForTypeMetadata indexes the table with any code up to ZIV_C_XML, so a
        // shorter table would be read past its end.
        static_assert(ZIV_C_XML + 1 == std::size(C_TYPE_NAMES), "one name per ZIV C code up to XML");

        // The ODBC SQL code whose constant name names a ZIV SQL code (39..78); both signednesses of
        // an integer share the name of the ODBC type.
        constexpr std::int16_t SQL_TYPE_FOR_NAME[] = {
            SQL_CHAR,
            SQL_VARCHAR,
            SQL_LONGVARCHAR,
            SQL_WCHAR,
            SQL_WVARCHAR,
            SQL_WLONGVARCHAR,
            SQL_BIT,
            SQL_BINARY,
            SQL_VARBINARY,
            SQL_LONGVARBINARY,
            SQL_NUMERIC,
            SQL_DECIMAL,
            SQL_TINYINT,
            SQL_TINYINT,
            SQL_SMALLINT,
            SQL_SMALLINT,
            SQL_INTEGER,
            SQL_INTEGER,
            SQL_BIGINT,
            SQL_BIGINT,
            SQL_REAL,
            SQL_FLOAT,
            SQL_DOUBLE,
            SQL_TYPE_DATE,
            SQL_TYPE_TIME,
            SQL_TYPE_TIMESTAMP,
            SQL_INTERVAL_DAY,
            SQL_INTERVAL_DAY_TO_HOUR,
            SQL_INTERVAL_DAY_TO_MINUTE,
            SQL_INTERVAL_DAY_TO_SECOND,
            SQL_INTERVAL_HOUR,
            SQL_INTERVAL_HOUR_TO_MINUTE,
            SQL_INTERVAL_HOUR_TO_SECOND,
            SQL_INTERVAL_MINUTE,
            SQL_INTERVAL_MINUTE_TO_SECOND,
            SQL_INTERVAL_MONTH,
            SQL_INTERVAL_SECOND,
            SQL_INTERVAL_YEAR,
            SQL_INTERVAL_YEAR_TO_MONTH,
            SQL_GUID,
        };
        // The range stops at GUID, since NOTYPE and CUSTOM get their names by other means.
        static_assert(ZIV_SQL_GUID - ZIV_SQL_CHAR + 1 == std::size(SQL_TYPE_FOR_NAME), "one code per ZIV SQL code");

        // ODBC code by ZIV code 0..80. The SQL interval codes answer 0: their ODBC codes are those of
        // the C intervals and callers tell the two apart by direction.
        constexpr std::int16_t ODBC_TYPE_FOR_ZIV[] = {
            SQL_C_CHAR,
            SQL_C_BIT,
            SQL_C_WCHAR,
            SQL_C_BINARY,
            SQL_C_NUMERIC, // 0..4
            SQL_C_STINYINT,
            SQL_C_UTINYINT,
            SQL_C_TINYINT,
            SQL_C_SBIGINT,
            SQL_C_UBIGINT, // 5..9
            SQL_C_SSHORT,
            SQL_C_USHORT,
            SQL_C_SHORT,
            SQL_C_SLONG,
            SQL_C_ULONG,
            SQL_C_LONG, // 10..15
            SQL_C_FLOAT,
            SQL_C_DOUBLE,
            SQL_C_TYPE_DATE,
            SQL_C_TYPE_TIME,
            SQL_C_TYPE_TIMESTAMP, // 16..20
            SQL_C_INTERVAL_DAY,
            SQL_C_INTERVAL_DAY_TO_HOUR,
            SQL_C_INTERVAL_DAY_TO_MINUTE, // 21..23
            SQL_C_INTERVAL_DAY_TO_SECOND,
            SQL_C_INTERVAL_HOUR,
            SQL_C_INTERVAL_HOUR_TO_MINUTE, // 24..26
            SQL_C_INTERVAL_HOUR_TO_SECOND,
            SQL_C_INTERVAL_MINUTE, // 27..28
            SQL_C_INTERVAL_MINUTE_TO_SECOND,
            SQL_C_INTERVAL_MONTH,
            SQL_C_INTERVAL_SECOND, // 29..31
            SQL_C_INTERVAL_YEAR,
            SQL_C_INTERVAL_YEAR_TO_MONTH, // 32..33
            SQL_C_GUID,
            SQL_C_DEFAULT, // 34..35
            0,
            0,
            0, // XML, custom, 38
            SQL_CHAR,
            SQL_VARCHAR,
            SQL_LONGVARCHAR,
            SQL_WCHAR,
            SQL_WVARCHAR,
            SQL_WLONGVARCHAR, // 39..44
            SQL_BIT,
            SQL_BINARY,
            SQL_VARBINARY,
            SQL_LONGVARBINARY,
            SQL_NUMERIC,
            SQL_DECIMAL, // 45..50
            SQL_TINYINT,
            SQL_TINYINT,
            SQL_SMALLINT,
            SQL_SMALLINT,
            SQL_INTEGER,
            SQL_INTEGER, // 51..56
            SQL_BIGINT,
            SQL_BIGINT,
            SQL_REAL,
            SQL_FLOAT,
            SQL_DOUBLE, // 57..61
            SQL_TYPE_DATE,
            SQL_TYPE_TIME,
            SQL_TYPE_TIMESTAMP, // 62..64
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0, // 65..77
            SQL_GUID,
            0,
            0, // 78..80
        };
        // Positions count from 0 across C and SQL codes alike, so a new ZIV code in the middle
        // shifts the rows after it.
        static_assert(ZIV_TYPE_COUNT == std::size(ODBC_TYPE_FOR_ZIV), "one ODBC code per ZIV code");

        // Must hold before MapIndex is used. Driver-defined codes fail it, as do standard-looking
        // codes outside -28..113.
        constexpr bool InMapRange(std::int16_t in_code)
        {
            return (TypeConversionInfo::C_TYPE_MIN <= in_code) && (in_code <= TypeConversionInfo::TYPE_MAX);
        }

        // Shifts the lowest code to index 0: -28 gives 0, SQL_CHAR (1) gives 29 and 113 gives 141.
        // A code below the minimum would wrap to a huge index.
        constexpr std::size_t MapIndex(std::int16_t in_code)
        {
            return static_cast<std::size_t>(in_code - TypeConversionInfo::C_TYPE_MIN);
        }

        // Ties the array size to the highest code, so that each code accepted by InMapRange has a
        // slot.
        static_assert(TypeConversionInfo::MAP_SIZE == MapIndex(TypeConversionInfo::TYPE_MAX) + 1,
                      "map covers -28..113");

        // Turns a pair table into a directly indexed array. The row count is deduced from the
        // table, so adding a row needs no change here; its ODBC code must lie in the map range,
        // because the index is not checked.
        template <std::size_t N>
        std::array<std::int32_t, TypeConversionInfo::MAP_SIZE> BuildMap(const CodePair (&in_pairs)[N])
        {
            std::array<std::int32_t, TypeConversionInfo::MAP_SIZE> map;
            // Fills the gaps first. Zero could not mark them, because 0 is a valid ZIV code, that
            // of ZIV_C_CHAR.
            map.fill(ZIV_SQL_NOTYPE);
            for (const CodePair& pair : in_pairs)
            {
                map[MapIndex(pair.m_odbcType)] = pair.m_zivType;
            }
            return map;
        }

        // Shared end of the two not-found errors. The message parameters are the type's name, then
        // its numeric code.
        [[noreturn]] void ThrowNotFound(SupportErrorType in_error, drovo_wstring&& in_name, std::int16_t in_code)
        {
            DROVO_THROW(SupportException(
                SupportError(in_error),
                std::vector<drovo_wstring>{std::move(in_name), NumberConverter::ConvertInt16ToWString(in_code)}));
        }
    }

    IConverterTable::~IConverterTable() = default;

    // Gives one shared instance, built on the first call; the language makes that initialisation
    // thread-safe.
    TypeConversionInfo& TypeConversionInfo::GetProcessWideInstance()
    {
        // The object is never deleted, so code that runs during static destruction at process exit
        // can still use it.
        static TypeConversionInfo& s_instance = *new TypeConversionInfo();
        return s_instance;
    }

    // Three null pointers make this instance use the singletons throughout.
    TypeConversionInfo::TypeConversionInfo() : TypeConversionInfo(nullptr, nullptr, nullptr) {}

    // Builds both maps at once but only stores the pointers. A null one is resolved at each use,
    // so the matching singleton has to exist by the first call that needs it, not at construction.
    TypeConversionInfo::TypeConversionInfo(SqlCDataTypeUtilities* in_cDataTypeUtilities,
                                           SqlDataTypeUtilities* in_sqlDataTypeUtilities,
                                           IConverterTable* in_converterTable)
        : m_sqlToZIVMap(BuildMap(SQL_TYPE_MAP)), m_cToZIVMap(BuildMap(C_TYPE_MAP)), m_converterTable(in_converterTable),
          m_cDataTypeUtilities(in_cDataTypeUtilities), m_sqlDataTypeUtilities(in_sqlDataTypeUtilities)
    {
    }

    TypeConversionInfo::~TypeConversionInfo() = default;

    // The instance's own utilities take precedence over the singleton, which is looked up again on
    // each call.
    SqlCDataTypeUtilities& TypeConversionInfo::CUtilities() const
    {
        return (nullptr != m_cDataTypeUtilities) ? *m_cDataTypeUtilities
                                                 : *SingletonWrapperT<SqlCDataTypeUtilities>::GetInstance();
    }

    SqlDataTypeUtilities& TypeConversionInfo::SqlUtilities() const
    {
        return (nullptr != m_sqlDataTypeUtilities) ? *m_sqlDataTypeUtilities
                                                   : *SingletonWrapperT<SqlDataTypeUtilities>::GetInstance();
    }

    // A table passed to the constructor replaces the process-wide converter factory for all
    // convertibility checks of this instance.
    const IConverterTable& TypeConversionInfo::Converters() const
    {
        if (nullptr != m_converterTable)
        {
            return *m_converterTable;
        }
        return *SingletonWrapperT<SqlConverterFactory>::GetInstance();
    }

    // Answers ZIV_SQL_NOTYPE for unmapped and out-of-range codes alike and does not throw. The
    // code 1 gives ZIV_SQL_CHAR (39) here but ZIV_C_CHAR (0) in GetZIVTypeForCType, so the caller
    // must know the direction.
    std::int32_t TypeConversionInfo::GetZIVTypeForSqlType(std::int16_t in_sqlType) const
    {
        return InMapRange(in_sqlType) ? m_sqlToZIVMap[MapIndex(in_sqlType)] : ZIV_SQL_NOTYPE;
    }

    // The same lookup in the C map, which also uses ZIV_SQL_NOTYPE as its marker for no match.
    std::int32_t TypeConversionInfo::GetZIVTypeForCType(std::int16_t in_cType) const
    {
        return InMapRange(in_cType) ? m_cToZIVMap[MapIndex(in_cType)] : ZIV_SQL_NOTYPE;
    }

    // Takes a ZIV SQL code, not an ODBC one. ZIV_SQL_UTINYINT is 52, so row 52 - 39 = 13 gives
    // ZIV_C_UTINYINT. A C code, an out-of-range value and ZIV_SQL_NOTYPE all end in the exception
    // below.
    std::int32_t TypeConversionInfo::GetCDefaultType(std::int32_t in_srcZIVType) const
    {
        if ((ZIV_SQL_CHAR <= in_srcZIVType) && (in_srcZIVType <= ZIV_SQL_CUSTOM))
        {
            const std::int32_t cType = DEFAULT_C_TYPES[in_srcZIVType - ZIV_SQL_CHAR];
            // The NOTYPE row lies inside the range, so the range check alone would let -1 out as a
            // type code.
            if (NO_DEFAULT != cType)
            {
                return cType;
            }
        }
        DROVO_THROW(InvalidArgumentException(
            SupportError(DV_ERR_INVALID_ARG_PARAM),
            std::vector<drovo_wstring>{drovo_wstring("in_srcZIVType"), drovo_wstring(TYPE_CONVERSION_INFO_SOURCE_FILE),
                                       NumberConverter::ConvertInt32ToWString(__LINE__)}));
    }

    // A code below the driver base is supported only if the C map has a row for it; the utilities
    // are not asked.
    bool TypeConversionInfo::IsSupportedCType(std::int16_t in_cType) const
    {
        // Tested before the map range, because driver codes lie above it and would otherwise be
        // refused.
        if (in_cType >= DROVO_DRIVER_C_TYPE_BASE)
        {
            return CUtilities().IsCustomCType(in_cType);
        }
        if (!InMapRange(in_cType))
        {
            return false;
        }
        return ZIV_SQL_NOTYPE != m_cToZIVMap[MapIndex(in_cType)];
    }

    // Unlike the C check, this one asks the utilities about every code outside the standard range,
    // low ones included.
    bool TypeConversionInfo::IsSupportedSQLType(std::int16_t in_sqlType) const
    {
        // SQL_GUID (-11) is the lowest standard SQL code, though the map reaches down to -28 for
        // the C types. A code such as -25 therefore counts as a possible custom type rather than
        // as a gap in the map.
        if ((in_sqlType >= DROVO_DRIVER_C_TYPE_BASE) || (in_sqlType < SQL_GUID) || (in_sqlType > TYPE_MAX))
        {
            return SqlUtilities().IsCustomType(in_sqlType);
        }
        return ZIV_SQL_NOTYPE != m_sqlToZIVMap[MapIndex(in_sqlType)];
    }

    // Picks the name by ZIV code range: a fixed table for standard C types, the ODBC constant name
    // for standard SQL types, and the utilities for custom ones. Signed and unsigned integers of
    // one SQL type get the same name.
    drovo_wstring TypeConversionInfo::GetNameStringForTypeMetadata(const TypeMetadata& in_metadata) const
    {
        const std::int32_t zivType = in_metadata.GetZIVType();
        if ((0 <= zivType) && (zivType <= ZIV_C_XML))
        {
            return drovo_wstring(C_TYPE_NAMES[zivType]);
        }
        // The ZIV code is the same for all custom C types, so the name has to come from the C type
        // code in the metadata. The cast must succeed, or the assertion fails.
        if (ZIV_C_CUSTOM == zivType)
        {
            const SqlCTypeMetadata* cMetadata = dynamic_cast<const SqlCTypeMetadata*>(&in_metadata);
            DROVO_ASSERT(nullptr != cMetadata);
            return CUtilities().GetStringForCType(cMetadata->GetCType());
        }
        if ((ZIV_SQL_CHAR <= zivType) && (zivType <= ZIV_SQL_GUID))
        {
            return GetSqlTypeNameConstant(SQL_TYPE_FOR_NAME[zivType - ZIV_SQL_CHAR]);
        }
        if (ZIV_SQL_NOTYPE == zivType)
        {
            // A metadata of a type unknown to this layer may still carry the name its source gave it.
            const SqlTypeMetadata* sqlMetadata = dynamic_cast<const SqlTypeMetadata*>(&in_metadata);
            if ((nullptr != sqlMetadata) && !sqlMetadata->GetSqlTypeName().IsNull() &&
                !sqlMetadata->GetSqlTypeName().IsEmpty())
            {
                return sqlMetadata->GetSqlTypeName();
            }
            return drovo_wstring("SQL_NOTYPE");
        }
        // As with custom C types, the ZIV code alone does not identify the type; the SQL code in
        // the metadata does.
        if (ZIV_SQL_CUSTOM == zivType)
        {
            const SqlTypeMetadata* sqlMetadata = dynamic_cast<const SqlTypeMetadata*>(&in_metadata);
            DROVO_ASSERT(nullptr != sqlMetadata);
            return SqlUtilities().GetStringForSqlType(sqlMetadata->GetSqlType());
        }
        // Reached by negative codes, codes above ZIV_SQL_CUSTOM, and 38, which falls between the C
        // and SQL ranges.
        return drovo_wstring("UNKNOWN");
    }

    // Answers 0 both for an out-of-range code and for a valid one without an ODBC code in the
    // table, so 0 does not prove the input invalid. The trip back can lose the sign:
    // ZIV_SQL_STINYINT (51) gives SQL_TINYINT, which maps to ZIV_SQL_UTINYINT (52).
    std::int16_t TypeConversionInfo::GetODBCTypeForZIVType(std::int32_t in_zivType)
    {
        if ((0 <= in_zivType) && (in_zivType < ZIV_TYPE_COUNT))
        {
            return ODBC_TYPE_FOR_ZIV[in_zivType];
        }
        return 0;
    }

    // Takes ZIV codes in either direction. Both must lie below ZIV_SQL_NOTYPE, so callers have to
    // deal with unmapped and custom SQL types before they get here.
    bool TypeConversionInfo::CanConvert(std::int32_t in_sourceType, std::int32_t in_targetType) const
    {
        DROVO_ASSERT(in_targetType >= 0 && in_targetType < ZIV_SQL_NOTYPE);
        DROVO_ASSERT(in_sourceType >= 0 && in_sourceType < ZIV_SQL_NOTYPE);
        return Converters().HasConverter(in_sourceType, in_targetType);
    }

    // Does not return. The name comes from the utilities, since the code has no entry in the map.
    void TypeConversionInfo::ThrowSqlTypeNotFound(std::int16_t in_sqlType) const
    {
        ThrowNotFound(DV_ERR_ZIV_SQL_TYPE_NOT_FOUND, SqlUtilities().GetStringForSqlType(in_sqlType), in_sqlType);
    }

    void TypeConversionInfo::ThrowCTypeNotFound(std::int16_t in_cType) const
    {
        ThrowNotFound(DV_ERR_ZIV_C_TYPE_NOT_FOUND, CUtilities().GetStringForCType(in_cType), in_cType);
    }

    // A code inside the map range without a row throws instead of answering false, so false means
    // that both types are known but no converter joins them. SQL_INTEGER to SQL_C_CHAR, for
    // example, asks for a converter from 55 to 0.
    bool TypeConversionInfo::CanConvertSqlToC(std::int16_t in_srcSqlType, std::int16_t in_targetCType) const
    {
        // SQL_C_DEFAULT has to leave early: it lies in the map range and would otherwise be looked
        // up as a target type of its own. A source outside the range is accepted without
        // consulting the converter table.
        if ((SQL_C_DEFAULT == in_targetCType) || !InMapRange(in_srcSqlType))
        {
            return true;
        }
        const std::int32_t source = m_sqlToZIVMap[MapIndex(in_srcSqlType)];
        if (ZIV_SQL_NOTYPE == source)
        {
            ThrowSqlTypeNotFound(in_srcSqlType);
        }
        if (InMapRange(in_targetCType))
        {
            const std::int32_t target = m_cToZIVMap[MapIndex(in_targetCType)];
            if (ZIV_SQL_NOTYPE == target)
            {
                ThrowCTypeNotFound(in_targetCType);
            }
            return CanConvert(source, target);
        }
        // Past the map, only a driver-defined C type is allowed. It has no ZIV code of its own, so
        // the converter table gets the raw C code beside the translated source.
        DROVO_ASSERT(in_targetCType >= SQL_DRIVER_C_TYPE_BASE);
        return Converters().CanConvertSqlToCustomC(source, in_targetCType);
    }

    // The reverse check, with the same split between throwing and answering false. The order of
    // the tests matters: a default C source answers true before the target is looked at, even when
    // the target is invalid.
    bool TypeConversionInfo::CanConvertCToSql(std::int16_t in_srcCType, std::int16_t in_targetSqlType) const
    {
        if (SQL_C_DEFAULT == in_srcCType)
        {
            return true;
        }
        // SQL_C_DEFAULT is no SQL type but lies in the map range. Without this test it would be
        // reported as a type not found instead of as an invalid parameter type.
        if (SQL_C_DEFAULT == in_targetSqlType)
        {
            DROVO_THROW(SupportException(SupportError(DV_ERR_INVALID_PARAM_SQL_TYPE)));
        }
        // A target outside the map, such as a driver-defined SQL type, is accepted without a
        // lookup, and the source is then not checked either.
        if (!InMapRange(in_targetSqlType))
        {
            return true;
        }
        const std::int32_t target = m_sqlToZIVMap[MapIndex(in_targetSqlType)];
        if (ZIV_SQL_NOTYPE == target)
        {
            ThrowSqlTypeNotFound(in_targetSqlType);
        }
        if (InMapRange(in_srcCType))
        {
            const std::int32_t source = m_cToZIVMap[MapIndex(in_srcCType)];
            if (ZIV_SQL_NOTYPE == source)
            {
                ThrowCTypeNotFound(in_srcCType);
            }
            return CanConvert(source, target);
        }
        // A C source outside the map must be driver-defined and is passed on as its raw code, with
        // the target already translated.
        DROVO_ASSERT(in_srcCType >= SQL_DRIVER_C_TYPE_BASE);
        return Converters().CanConvertCustomCToSql(in_srcCType, target);
    }
}
