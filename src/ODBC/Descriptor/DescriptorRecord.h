// DescriptorRecord: what the records of every descriptor kind share: the verbose type and the
// date-time/interval code, the data-store connection's type utilities, and the consistency check
// that runs before a data pointer is accepted (cleared again by every change of a type field).
#ifndef DROVO_ODBC_DESCRIPTOR_DESCRIPTORRECORD_H
#define DROVO_ODBC_DESCRIPTOR_DESCRIPTORRECORD_H

#include <sql.h>

namespace Drovo::DSI
{
    class IConnection;
}

namespace Drovo::Support
{
    class SqlCDataTypeUtilities;
    class SqlDataTypeUtilities;
    class TypeMetadata;
}

namespace Drovo::ODBC
{
    class DescriptorRecord
    {
    public:
        // Application records start with SQL_C_DEFAULT (99) and code 0.
        DescriptorRecord(DSI::IConnection* in_connection, SQLSMALLINT in_type, SQLSMALLINT in_intervalCode);
        DescriptorRecord(const DescriptorRecord&) = default;
        DescriptorRecord& operator=(const DescriptorRecord&) = delete;
        virtual ~DescriptorRecord() = default;

        // Whether in_type is one of the kind's own codes (C types or SQL types).
        virtual bool IsValidType(SQLSMALLINT in_type) const = 0;
        // Sets the concise type and the fields derived from it; true when the type changed.
        virtual bool SetConciseType(SQLSMALLINT in_type) = 0;

        // SQL_DATETIME and SQL_INTERVAL take the concise type from the current code; other types
        // must be valid. HY021 otherwise.
        void SetType(SQLSMALLINT in_type);

        // HY021 for an inconsistent type description, HY104 for a bad precision or scale; a
        // record that passed stays consistent until ResetConsistency.
        void CheckConsistency(SQLSMALLINT in_conciseType, const Support::TypeMetadata& in_metadata);
        bool IsValidConciseType(SQLSMALLINT in_conciseType) const;
        bool IsValidTypePair(SQLSMALLINT in_type, SQLSMALLINT in_conciseType) const;
        void ResetConsistency() { m_isConsistent = false; }
        bool IsConsistent() const { return m_isConsistent; }

        SQLSMALLINT GetType() const { return m_type; }
        SQLSMALLINT GetIntervalCode() const { return m_intervalCode; }
        DSI::IConnection* GetConnection() const { return m_connection; }
        Support::SqlDataTypeUtilities* GetSqlTypeUtilities() const { return m_sqlTypeUtilities; }
        Support::SqlCDataTypeUtilities* GetCTypeUtilities() const { return m_cTypeUtilities; }

    protected:
        SQLSMALLINT m_type;
        SQLSMALLINT m_intervalCode;
        DSI::IConnection* m_connection;
        Support::SqlDataTypeUtilities* m_sqlTypeUtilities;
        Support::SqlCDataTypeUtilities* m_cTypeUtilities;
        bool m_isConsistent;
    };
}

#endif
