// Descriptor: the object behind an ODBC descriptor handle (ARD, APD, IRD, IPD). The base frames
// the five descriptor functions (diagnostics cleared, lock taken, errors posted as SQL_ERROR,
// NoDataException as SQL_NO_DATA for the get functions, SQL_SUCCESS_WITH_INFO after a warning)
// and keeps the header; the kinds decide the records and which fields they accept.
// The lock is re-entrant: implicit descriptors share their statement's lock, explicitly
// allocated ones bring their own.
#ifndef DROVO_ODBC_DESCRIPTOR_DESCRIPTOR_H
#define DROVO_ODBC_DESCRIPTOR_DESCRIPTOR_H

#include "ODBC/Descriptor/DescriptorHeader.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/FailurePosting.h"

#include <sql.h>
#include <sqlext.h>

namespace Drovo::Support
{
    class CriticalSection;
    class ILogger;
    class IMessageSource;
}

namespace Drovo::ODBC
{
    class Connection;
    class IDescriptorListener;
    class Statement;

    class Descriptor
    {
    public:
        // in_lock and in_connection are not owned and must outlive the descriptor; the message
        // source feeds the descriptor's own diagnostics.
        Descriptor(SQLHDESC in_handle, Support::IMessageSource* in_messageSource, Support::ILogger* in_log,
                   Support::CriticalSection* in_lock, Connection* in_connection);
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        virtual ~Descriptor();

        // ---- ODBC functions (the frame) ----
        // Called on the target.
        SQLRETURN SQLCopyDesc(Descriptor* in_source);
        SQLRETURN SQLGetDescFieldW(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier, SQLPOINTER out_value,
                                   SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength);
        SQLRETURN SQLGetDescRecW(SQLSMALLINT in_recNumber, SQLWCHAR* out_name, SQLSMALLINT in_bufferLength,
                                 SQLSMALLINT* out_stringLength, SQLSMALLINT* out_type, SQLSMALLINT* out_subType,
                                 SQLLEN* out_length, SQLSMALLINT* out_precision, SQLSMALLINT* out_scale,
                                 SQLSMALLINT* out_nullable);
        SQLRETURN SQLSetDescFieldW(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value,
                                   SQLINTEGER in_bufferLength);
        SQLRETURN SQLSetDescRec(SQLSMALLINT in_recNumber, SQLSMALLINT in_type, SQLSMALLINT in_subType, SQLLEN in_length,
                                SQLSMALLINT in_precision, SQLSMALLINT in_scale, SQLPOINTER in_data,
                                SQLLEN* in_stringLength, SQLLEN* in_indicator);

        // ---- What the kinds decide ----
        virtual bool IsExplicit() const { return false; }
        // Only explicitly allocated descriptors keep listeners; the others raise HY000.
        virtual void RegisterListener(IDescriptorListener* in_listener);
        virtual void UnregisterListener(IDescriptorListener* in_listener);
        // io_diags receives string truncation warnings (may be null). Lengths of string fields
        // count characters when in_lengthsInChars is set, else bytes.
        virtual void GetField(DiagManager* io_diags, SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier,
                              SQLPOINTER out_value, SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength,
                              bool in_lengthsInChars) = 0;
        // Numeric values are read from where in_value points; pointer and string fields pass the
        // pointer itself.
        virtual void SetField(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value,
                              SQLINTEGER in_bufferLength) = 0;
        virtual bool HasRecord(SQLUSMALLINT in_recNumber) = 0;
        // Unbinds a record; the implementation row descriptor refuses (HY000).
        virtual void DropRecord(SQLUSMALLINT in_recNumber);
        // The SQLSetDescField path: read-only check, value as SQLSetDescField passes it.
        virtual void SetDescField(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value,
                                  SQLINTEGER in_bufferLength);
        virtual void CopyDesc(Descriptor* in_source) = 0;
        virtual void GetRecord(DiagManager* io_diags, SQLSMALLINT in_recNumber, SQLWCHAR* out_name,
                               SQLSMALLINT in_bufferLength, SQLSMALLINT* out_stringLength, SQLSMALLINT* out_type,
                               SQLSMALLINT* out_subType, SQLLEN* out_length, SQLSMALLINT* out_precision,
                               SQLSMALLINT* out_scale, SQLSMALLINT* out_nullable) = 0;
        virtual void SetRecord(SQLSMALLINT in_recNumber, SQLSMALLINT in_type, SQLSMALLINT in_subType, SQLLEN in_length,
                               SQLSMALLINT in_precision, SQLSMALLINT in_scale, SQLPOINTER in_data,
                               SQLLEN* in_stringLength, SQLLEN* in_indicator) = 0;
        // Throws for fields the application may not set on this kind.
        virtual void RejectReadOnlyField(SQLSMALLINT in_fieldIdentifier) = 0;
        virtual bool IsHeaderField(SQLSMALLINT in_fieldIdentifier) const = 0;

        // ---- Internal access ----
        // Header fields for statement attributes and states: a field the kind does not expose
        // raises HY000 "DescFieldNotSupported" (get) or HY091 "InvalidDescFieldIdent" (set).
        void GetHeaderField(SQLSMALLINT in_fieldIdentifier, SQLPOINTER out_value, SQLINTEGER* out_stringLength);
        void SetHeaderField(SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value);
        // One non-string field without length output, under the lock.
        void GetNonStringField(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier, SQLPOINTER out_value);
        // The type fields of one record of in_source into one record of this descriptor.
        void CopyTypeFields(Descriptor* in_source, SQLSMALLINT in_sourceRecNumber, SQLSMALLINT in_targetRecNumber);
        // SQL_DESC_COUNT and SQL_DESC_ARRAY_STATUS_PTR of in_source, straight into this header.
        void CopyCommonHeaderFields(Descriptor* in_source);

        SQLHDESC GetHandle() const { return m_handle; }
        // A statement's own descriptor lives exactly as long as its statement, so a call on it is
        // counted on that statement (HandleLookup.h). Set once, before the descriptor is
        // registered; null for an explicitly allocated descriptor.
        void SetOwningStatement(Statement* in_statement, SQLHSTMT in_statementHandle)
        {
            m_owningStatement = in_statement;
            m_owningStatementHandle = in_statementHandle;
        }
        Statement* GetOwningStatement() const { return m_owningStatement; }
        SQLHSTMT GetOwningStatementHandle() const { return m_owningStatementHandle; }
        DiagManager& GetDiagManager() { return m_diagMgr; }
        Connection* GetParentConnection() const { return m_parentConnection; }
        Support::ILogger* GetLog() const { return m_log; }
        Support::CriticalSection& GetLock() const { return *m_lock; }
        DescriptorHeader& GetHeader() { return m_header; }

        static const char* GetFieldIdentifierName(SQLSMALLINT in_fieldIdentifier);

    protected:
        SQLHDESC m_handle;
        DescriptorHeader m_header;
        DiagManager m_diagMgr;
        Support::ILogger* m_log;
        Support::CriticalSection* m_lock;
        Connection* m_parentConnection;

    private:
        Statement* m_owningStatement = nullptr;
        SQLHSTMT m_owningStatementHandle = nullptr;

        enum class TypeErrors
        {
            AsIs,
            // An invalid-type error becomes HY021 with the same key.
            AsInconsistent
        };
        // The frame of a method on the handle (see ODBCDiagnostics/CallFrame.h).
        template <class TBody>
        SQLRETURN Call(const char* in_function, TypeErrors in_typeErrors, NoData in_noData, TBody&& in_body);
        SQLRETURN ResultFromWarnings();
    };
}

#endif
