// TypeConversionInfo: relates the ODBC type codes that cross the API to the typed-data layer's ZIV
// codes: the SQL and C code maps (-28..113; unmapped codes give ZIV_SQL_NOTYPE), the support
// tests, the C type a value of an SQL type takes for SQL_C_DEFAULT, the ODBC code of a ZIV code,
// the printable name of a type, and the conversion checks the ODBC layer makes when it binds.
// Driver-specific codes (0x4000 and above) are always the C and SQL data-type utilities' business.
//
// Each object holds three borrowed pointers, each may be null and then means the process-wide
// instance (SingletonWrapperT): C data-type utilities, SQL data-type utilities and the table of
// available converters. The maps are fixed at construction: any thread may call.
//
// SQL_C_TINYINT maps to the signed tiny integer, as its ODBC buffer is a signed char; see the
// source for why.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_TYPECONVERSIONINFO_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_TYPECONVERSIONINFO_H

#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/drovo_wstring.h"

#include <array>
#include <cstdint>

namespace Drovo::Support
{
    class SqlCDataTypeUtilities;
    class SqlDataTypeUtilities;
    class TypeMetadata;

    // What the conversion checks need to know of a converter factory: whether it can make a
    // converter for a pair of ZIV codes (in any of its SQL-to-C, C-to-SQL and SQL-to-SQL tables),
    // and its answers for driver-specific C types. SqlConverterFactory implements it; without a
    // table of its own an object asks the process-wide SqlConverterFactory
    // (SingletonWrapperT<SqlConverterFactory>).
    class IConverterTable
    {
    public:
        virtual ~IConverterTable();
        virtual bool HasConverter(std::int32_t in_sourceZIVType, std::int32_t in_targetZIVType) const = 0;
        virtual bool CanConvertCustomCToSql(std::int16_t in_customCType, std::int32_t in_targetZIVType) const = 0;
        virtual bool CanConvertSqlToCustomC(std::int32_t in_sourceZIVType, std::int16_t in_customCType) const = 0;
    };

    class TypeConversionInfo
    {
    public:
        // The lowest ODBC code the maps cover (SQL_C_UTINYINT) and their size (-28..113).
        static constexpr std::int16_t C_TYPE_MIN = -28;
        static constexpr std::int16_t TYPE_MAX = 113;
        static constexpr std::size_t MAP_SIZE = 142;

        TypeConversionInfo();
        // None owned; each must outlive this object.
        TypeConversionInfo(SqlCDataTypeUtilities* in_cDataTypeUtilities, SqlDataTypeUtilities* in_sqlDataTypeUtilities,
                           IConverterTable* in_converterTable);
        // The process-wide instance (no utilities, no converter table of its own), made on first
        // use and kept until the process ends.
        static TypeConversionInfo& GetProcessWideInstance();

        TypeConversionInfo(const TypeConversionInfo&) = delete;
        TypeConversionInfo& operator=(const TypeConversionInfo&) = delete;
        ~TypeConversionInfo();

        // ZIV code of a standard ODBC code, ZIV_SQL_NOTYPE when unmapped or outside -28..113.
        std::int32_t GetZIVTypeForSqlType(std::int16_t in_sqlType) const;
        std::int32_t GetZIVTypeForCType(std::int16_t in_cType) const;

        // The default ZIV C code for a ZIV SQL code; a code without one throws
        // InvalidArgumentException (DV_ERR_INVALID_ARG_PARAM, "in_srcZIVType").
        std::int32_t GetCDefaultType(std::int32_t in_srcZIVType) const;

        // Custom codes (>= 0x4000) ask the C utilities; others outside -28..113 are unsupported.
        bool IsSupportedCType(std::int16_t in_cType) const;
        // Custom codes and codes outside -11..113 ask the SQL utilities' IsCustomType.
        bool IsSupportedSQLType(std::int16_t in_sqlType) const;

        static bool IsSqlType(std::int32_t in_zivType) { return in_zivType > 38; }

        // The name of the type for messages ("SQL_C_CHAR", "SQL_INTEGER", "UNKNOWN" ...).
        drovo_wstring GetNameStringForTypeMetadata(const TypeMetadata& in_metadata) const;

        // ODBC code of a ZIV code; 0 for XML, custom, NOTYPE and the SQL interval codes.
        static std::int16_t GetODBCTypeForZIVType(std::int32_t in_zivType);

        // Both ZIV codes in 0..78 (else the process ends): the converter table's answer.
        bool CanConvert(std::int32_t in_sourceType, std::int32_t in_targetType) const;
        // Whether a value of an ODBC SQL type can be fetched as an ODBC C type. An unmapped
        // standard code throws SupportException (DV_ERR_ZIV_SQL_TYPE_NOT_FOUND or
        // DV_ERR_ZIV_C_TYPE_NOT_FOUND, with the type's name and its code).
        bool CanConvertSqlToC(std::int16_t in_srcSqlType, std::int16_t in_targetCType) const;
        // Whether an ODBC C value can be sent as an ODBC SQL type; an SQL type of 99
        // (SQL_C_DEFAULT as an SQL type) throws DV_ERR_INVALID_PARAM_SQL_TYPE.
        bool CanConvertCToSql(std::int16_t in_srcCType, std::int16_t in_targetSqlType) const;

        SqlCDataTypeUtilities* GetCDataTypeUtilities() const { return m_cDataTypeUtilities; }
        SqlDataTypeUtilities* GetSqlDataTypeUtilities() const { return m_sqlDataTypeUtilities; }
        IConverterTable* GetConverterTable() const { return m_converterTable; }

    private:
        SqlCDataTypeUtilities& CUtilities() const;
        SqlDataTypeUtilities& SqlUtilities() const;
        const IConverterTable& Converters() const;
        [[noreturn]] void ThrowSqlTypeNotFound(std::int16_t in_sqlType) const;
        [[noreturn]] void ThrowCTypeNotFound(std::int16_t in_cType) const;

        std::array<std::int32_t, MAP_SIZE> m_sqlToZIVMap;
        std::array<std::int32_t, MAP_SIZE> m_cToZIVMap;
        IConverterTable* m_converterTable;
        SqlCDataTypeUtilities* m_cDataTypeUtilities;
        SqlDataTypeUtilities* m_sqlDataTypeUtilities;
    };
}

#endif
