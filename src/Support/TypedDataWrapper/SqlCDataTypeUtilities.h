// SqlCDataTypeUtilities: classification and names of ODBC C type codes (16-bit signed). Every
// question about a code at or above SQL_DRIVER_C_TYPE_BASE (0x4000) goes through these virtual
// operations, so a driver teaches the typed-data layer its own C types by overriding them; the
// base class knows no custom type and names unknown codes by their decimal value.
// Stateless: any thread may call. One instance is process-wide (SingletonWrapperT), and each
// connection may hold its own.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLCDATATYPEUTILITIES_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLCDATATYPEUTILITIES_H

#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::Support
{
    class SqlCTypeMetadata;
    class SqlTypeMetadata;

    // The first code of the driver-specific C types.
    inline constexpr std::int16_t DROVO_DRIVER_C_TYPE_BASE = 0x4000;

    class SqlCDataTypeUtilities
    {
    public:
        SqlCDataTypeUtilities();
        SqlCDataTypeUtilities(const SqlCDataTypeUtilities&) = delete;
        SqlCDataTypeUtilities& operator=(const SqlCDataTypeUtilities&) = delete;
        virtual ~SqlCDataTypeUtilities();

        // SQL_C_CHAR, SQL_C_WCHAR and SQL_C_BINARY.
        virtual bool IsVariableLengthCType(std::int16_t in_cType) const;
        // SQL_C_FLOAT and SQL_C_DOUBLE.
        virtual bool IsApproximateNumericCType(std::int16_t in_cType) const;
        // SQL_C_NUMERIC.
        virtual bool IsExactNumericCType(std::int16_t in_cType) const;
        // SQL_C_TYPE_DATE, SQL_C_TYPE_TIME and whatever IsTimeCType accepts (asked virtually);
        // the ODBC 2 SQL_C_DATE is not one.
        virtual bool IsDateTimeCType(std::int16_t in_cType) const;
        // Every integer C type; SQL_C_BIT is not one.
        virtual bool IsIntegerCType(std::int16_t in_cType) const;
        // SQL_C_INTERVAL_YEAR (101) to SQL_C_INTERVAL_MINUTE_TO_SECOND (113).
        virtual bool IsIntervalCType(std::int16_t in_cType) const;
        // False in the base class.
        virtual bool IsCustomCType(std::int16_t in_cType) const;
        virtual bool IsCustomCTypeAlt(std::int16_t in_cType) const;
        // 4 in the base class.
        virtual std::int32_t GetCustomCTypeValue() const;
        // SQL_C_TIME, SQL_C_TIMESTAMP, SQL_C_TYPE_TIME and SQL_C_TYPE_TIMESTAMP.
        virtual bool IsTimeCType(std::int16_t in_cType) const;
        // The ODBC constant name ("SQL_C_CHAR" ...); SQL_C_GUID, SQL_C_DEFAULT and unknown codes
        // give the code as signed decimal text.
        virtual drovo_wstring GetStringForCType(std::int16_t in_cType) const;
        // The flag every new SqlCTypeMetadata of the code is constructed with: false for the
        // character, binary, integer (not bit), ODBC 2 date and default types, true otherwise.
        virtual bool GetCTypeMetadataFlag(std::int16_t in_cType) const;
        // SQL_C_UTINYINT, SQL_C_UBIGINT, SQL_C_ULONG and SQL_C_USHORT.
        virtual bool IsUnsignedCType(std::int16_t in_cType) const;
        // Whether the integer C type of in_cMetadata can take a value of the SQL type of
        // in_sqlMetadata without a signedness problem, and (for some types only) the signedness
        // to convert with in out_isUnsigned, which is left alone when not decided.
        virtual bool DetermineCIntegerSignedness(const SqlCTypeMetadata& in_cMetadata,
                                                 const SqlTypeMetadata& in_sqlMetadata, bool& out_isUnsigned) const;
    };
}

#endif
