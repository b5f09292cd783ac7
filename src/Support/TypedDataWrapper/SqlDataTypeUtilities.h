// SqlDataTypeUtilities: the ODBC SQL data-type codes as a vocabulary: categories, constant names,
// the ZIV type of each code, verbose type, date-time/interval subcode, default column size and
// OLE DB type. Immutable after construction; one instance serves the process (installed with
// SingletonWrapperT), any thread may call it. Codes outside the tables get each operation's
// default ("UNKNOWN", ZIV_SQL_NOTYPE, 0, false, or the code itself for the verbose type).
//
// The composite predicates call the basic ones virtually, so a subclass that overrides a basic
// predicate changes the composites with it. Mind the flags: GetZIVTypeForSqlType and GetOleDbType
// take is-signed, GetDefaultColumnSize takes is-unsigned.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLDATATYPEUTILITIES_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLDATATYPEUTILITIES_H

#include "Support/AttributeData.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>

namespace Drovo::Support
{
    // The shared constant holding the ODBC constant name of a code ("SQL_CHAR" ...), or "UNKNOWN".
    const drovo_wstring& GetSqlTypeNameConstant(std::int16_t in_sqlType);

    class SqlDataTypeUtilities
    {
    public:
        SqlDataTypeUtilities();
        SqlDataTypeUtilities(const SqlDataTypeUtilities&) = delete;
        SqlDataTypeUtilities& operator=(const SqlDataTypeUtilities&) = delete;
        virtual ~SqlDataTypeUtilities();

        virtual bool IsAnyCharacterType(std::int16_t in_sqlType) const;
        virtual bool IsApproximateNumericType(std::int16_t in_sqlType) const;
        virtual bool IsBinaryType(std::int16_t in_sqlType) const;
        virtual bool IsCharacterType(std::int16_t in_sqlType) const;
        virtual bool IsCharacterOrBinaryType(std::int16_t in_sqlType) const;
        virtual bool IsDatetimeType(std::int16_t in_sqlType) const;
        virtual bool IsExactNumericType(std::int16_t in_sqlType) const;
        virtual bool IsIntegerType(std::int16_t in_sqlType) const;
        virtual bool IsIntervalType(std::int16_t in_sqlType) const;
        virtual bool IsLongDataType(std::int16_t in_sqlType) const;
        virtual bool IsNumericType(std::int16_t in_sqlType) const;
        virtual bool IsCustomType(std::int16_t in_sqlType) const;
        // Character/binary, numeric, date-time, interval, GUID or custom; SQL_BIT is none of them.
        virtual bool IsCategorizedType(std::int16_t in_sqlType) const;
        virtual bool IsTimeOrTimestampType(std::int16_t in_sqlType) const;
        virtual bool IsGuidType(std::int16_t in_sqlType) const;
        virtual bool IsWideCharacterType(std::int16_t in_sqlType) const;
        virtual bool IsReservedTypeClass(std::int16_t in_sqlType) const;
        virtual std::uint32_t GetConstantFour(std::int16_t in_sqlType) const;
        virtual std::uint32_t GetDefaultColumnSize(std::int16_t in_sqlType, bool in_isUnsigned) const;
        virtual drovo_wstring GetStringForSqlType(std::int16_t in_sqlType) const;
        virtual drovo_wstring GetStringForZIVType(std::int32_t in_zivType) const;
        // The value type of a descriptor field outside the standard ODBC fields (a field of a
        // custom type); ATTR_UINT32 here.
        virtual AttributeType GetCustomFieldType(std::int16_t in_fieldIdentifier) const;

        std::int32_t GetZIVTypeForSqlType(std::int16_t in_sqlType, bool in_isSigned) const;
        // Trims ICU white space, then an exact, case-sensitive lookup; 0 when unknown.
        std::int16_t GetSqlTypeForString(drovo_wstring in_name) const;
        std::int16_t GetVerboseSqlType(std::int16_t in_sqlType) const;
        std::int16_t GetDatetimeIntervalCode(std::int16_t in_sqlType) const;
        std::uint16_t GetOleDbType(std::int16_t in_sqlType, bool in_isSigned) const;

    private:
        std::map<drovo_wstring, std::int16_t> m_nameMap;
    };
}

#endif
