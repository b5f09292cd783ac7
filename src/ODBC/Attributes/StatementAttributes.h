// StatementAttributes: the attributes of one statement (SQLSetStmtAttr, SQLGetStmtAttr). Each
// standard attribute lives in this store (local), as a property of the data-store statement, in a
// header field of one of the statement's descriptors, or as the statement's choice of descriptor
// (StatementAttributesInfo says which); any other id is a custom property of the data-store
// statement. The store listens to its connection's attributes so that statement attributes set
// on the connection reach it, and keeps the data-store values that a substitution replaced so
// that RevertToSavedSettings can put them back when the cursor closes.
#ifndef DROVO_ODBC_ATTRIBUTES_STATEMENTATTRIBUTES_H
#define DROVO_ODBC_ATTRIBUTES_STATEMENTATTRIBUTES_H

#include "ODBC/Attributes/Attributes.h"

#include <sql.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace Drovo::DSI
{
    class IConnection;
    class IStatement;
}

namespace Drovo::Support
{
    class ILogger;
}

namespace Drovo::ODBC
{
    class ConnectionAttributes;
    class DiagManager;

    // The four descriptors of a statement; ARD and APD are the ones in use (implicit or explicit).
    enum StatementDescriptorKind : std::int32_t
    {
        STMT_DESC_ARD = 0,
        STMT_DESC_APD = 1,
        STMT_DESC_IRD = 2,
        STMT_DESC_IPD = 3
    };

    // What the driver's application-descriptor map knows of a handle, seen from one statement.
    enum AppDescriptorMatch : std::int32_t
    {
        APP_DESC_UNKNOWN = 0,                   // no application descriptor has that handle
        APP_DESC_EXPLICIT_SAME_CONNECTION = 1,  // allocated by the application on this connection
        APP_DESC_EXPLICIT_OTHER_CONNECTION = 2, // allocated by the application on another connection
        APP_DESC_OWN_IMPLICIT_ARD = 3,          // this statement's own implicit ARD
        APP_DESC_OWN_IMPLICIT_APD = 4,          // this statement's own implicit APD
        APP_DESC_OTHER_IMPLICIT = 5             // an implicit descriptor of another statement
    };

    // What the store needs of its statement (the statement implements it).
    class IStatementAttributesHost
    {
    public:
        virtual ~IStatementAttributesHost() = default;

        virtual DSI::IStatement& GetDSIStatement() = 0;
        // The data-store connection of the statement's connection.
        virtual DSI::IConnection& GetDSIConnection() = 0;
        virtual DiagManager& GetDiagManager() = 0;
        // May be null.
        virtual Support::ILogger* GetLog() = 0;
        // The connection's SQLGetInfo value (borrowed), or null.
        virtual const Support::AttributeData* GetConnectionInfoProperty(std::uint16_t in_infoType) = 0;
        // Whether the driver's ODBC semantics confirm automatic IPD population for the
        // data-store connection.
        virtual bool IsAutoIPDPopulationConfirmed() = 0;
        // The query timeout derived from the connection settings, when there is one.
        virtual std::optional<SQLULEN> GetDefaultQueryTimeout() = 0;
        // The asynchronous-enable flag of the statement's task container.
        virtual void SetAsyncEnabled(bool in_isEnabled) = 0;

        // The handle of the descriptor in use.
        virtual SQLHANDLE GetDescriptorHandle(StatementDescriptorKind in_kind) = 0;
        // Header fields of the descriptor in use, under that descriptor's lock.
        virtual void GetDescriptorHeaderField(StatementDescriptorKind in_kind, SQLSMALLINT in_field,
                                              SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                              SQLINTEGER* out_length) = 0;
        virtual void SetDescriptorHeaderField(StatementDescriptorKind in_kind, SQLSMALLINT in_field,
                                              SQLPOINTER in_value) = 0;
        virtual AppDescriptorMatch MatchAppDescriptor(SQLHANDLE in_handle) = 0;
        // Makes the statement use the application descriptor with that handle as its ARD or APD
        // (in_kind), or its implicit one again for a null handle.
        virtual void UseAppDescriptor(StatementDescriptorKind in_kind, SQLHANDLE in_handle) = 0;
    };

    class StatementAttributes : public Attributes
    {
    public:
        // Fills the defaults (statement attributes set on the connection first), hands the
        // connection's data-store attribute values to the data-store statement where it accepts
        // them, registers with the connection's store and applies the default query timeout.
        // in_connectionAttributes is not owned and must outlive this store.
        StatementAttributes(IStatementAttributesHost& in_statement, ConnectionAttributes* in_connectionAttributes);
        ~StatementAttributes() override;

        // A statement attribute set on the connection: applied to local and data-store
        // attributes but SQL_ATTR_ASYNC_ENABLE; anything else is ignored.
        void OnAttributeChanged(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length) override;

        void GetAttribute(std::int32_t in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                          SQLINTEGER* out_length) override;
        void SetAttribute(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length) override;

        // The current value (not a copy, still owned by its holder), under the lock; local
        // attributes without a value raise NoDataException "AttrValNotFound", unknown ids HY092.
        const Support::AttributeData* GetAttribute(std::int32_t in_attribute);
        // The same without the lock, for callers that already serialise the statement.
        const Support::AttributeData* GetAttributeData(std::int32_t in_attribute);

        bool IsCustomAttribute(std::int32_t in_attribute);
        // HY092 "InvalidAttrIdent" for an id that is not a custom property.
        Support::AttributeType GetCustomAttributeType(std::int32_t in_attribute);

        void GetDescHandleAttr(std::int32_t in_attribute, SQLPOINTER out_value);
        void GetDescHeaderAttr(std::int32_t in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                               SQLINTEGER* out_length);
        void SetDescHandleAttr(std::int32_t in_attribute, SQLPOINTER in_handle);
        void SetDescHeaderAttr(std::int32_t in_attribute, SQLPOINTER in_value);

        // Puts back the data-store values saved by substitutions and forgets them.
        void RevertToSavedSettings();

        // A new UINT NATIVE value with the attribute's ODBC default (caller owns it); an id
        // without one raises HY000 "ObtainDefaultStmtAttrValueFailed".
        static Support::AutoPtr<Support::AttributeData> GetNewODBCSpecDefaultValue(std::int32_t in_attribute);

        // Whether a local attribute may take the value (read as unsigned pointer-sized).
        static bool IsValidODBCSpecValue(std::int32_t in_attribute, const Support::AttributeData* in_value);

    private:
        void InitializeDefaults(ConnectionAttributes* in_connectionAttributes);
        void CopyConnectionDSIAttributes(ConnectionAttributes* in_connectionAttributes);
        void PostOptionValueChanged();

        IStatementAttributesHost& m_statement;
        ConnectionAttributes* m_connectionAttributes;
        std::map<std::int32_t, std::unique_ptr<Support::AttributeData>> m_savedValues;
    };
}

#endif
