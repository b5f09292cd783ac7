// DescriptorHeader: the header fields every descriptor keeps (alloc type, count, array size and
// status, bind offset and type, rows processed). Pointer-sized fields read 8 bytes, the 16-bit
// ones 2; the alloc type cannot be set and a negative count is refused (07009).
#ifndef DROVO_ODBC_DESCRIPTOR_DESCRIPTORHEADER_H
#define DROVO_ODBC_DESCRIPTOR_DESCRIPTORHEADER_H

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

namespace Drovo::ODBC
{
    class DescriptorHeader
    {
    public:
        DescriptorHeader() = default;

        // Unknown identifiers raise HY000 "InvalidDescFieldIdent". A null value or length is skipped.
        void GetField(SQLSMALLINT in_fieldIdentifier, SQLPOINTER out_value, SQLINTEGER* out_stringLength) const;
        // Pointer fields take in_value itself; the others read the value in_value points to.
        void SetField(SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value);

        SQLSMALLINT m_allocType = SQL_DESC_ALLOC_AUTO;
        SQLUSMALLINT* m_arrayStatusPtr = nullptr;
        SQLSMALLINT m_count = 0;
        SQLULEN m_arraySize = 0;
        SQLLEN* m_bindOffsetPtr = nullptr;
        SQLULEN m_bindType = SQL_BIND_BY_COLUMN;
        SQLULEN* m_rowsProcessedPtr = nullptr;
    };
}

#endif
