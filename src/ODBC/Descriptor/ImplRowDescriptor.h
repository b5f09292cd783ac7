// ImplRowDescriptor: the implementation row descriptor (IRD) of a statement: a read-only view of
// the columns of the current result, answered on demand from the data store's column objects.
// Before a column list has been handed over (SetColumns) the count and the records are refused
// with HY007. Only SQL_DESC_ARRAY_STATUS_PTR and SQL_DESC_ROWS_PROCESSED_PTR may be set.
#ifndef DROVO_ODBC_DESCRIPTOR_IMPLROWDESCRIPTOR_H
#define DROVO_ODBC_DESCRIPTOR_IMPLROWDESCRIPTOR_H

#include "ODBC/Descriptor/Descriptor.h"

#include <functional>

namespace Drovo::DSI
{
    class IColumn;
    class IColumns;
    class ODBCSemantics;
}

namespace Drovo::Support
{
    class SqlTypeMetadata;
}

namespace Drovo::ODBC
{
    class ImplRowDescriptor : public Descriptor
    {
    public:
        // in_areBookmarksOff answers whether the statement's SQL_ATTR_USE_BOOKMARKS is SQL_UB_OFF
        // (an empty function means off). The lock is the statement's.
        ImplRowDescriptor(SQLHDESC in_handle, Support::IMessageSource* in_messageSource, Support::ILogger* in_log,
                          Support::CriticalSection& in_statementLock, Connection* in_connection,
                          std::function<bool()> in_areBookmarksOff = {});

        // The columns of the current result (not owned; null for a result without columns).
        void SetColumns(DSI::IColumns* in_columns);
        void ClearColumns();
        bool IsPopulated() const { return m_isPopulated; }
        // Records 1..SQL_DESC_COUNT; NoDataException "DescRecNotFound" otherwise.
        DSI::IColumn* GetColumn(SQLSMALLINT in_recNumber);
        bool IsValidColumnNumber(SQLSMALLINT in_recNumber) const;

        // One record field of one column (also the column-attribute path of the statement).
        void GetRecordField(DiagManager* io_diags, DSI::IColumn* in_column, SQLSMALLINT in_fieldIdentifier,
                            SQLPOINTER out_value, SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength,
                            bool in_lengthsInChars);
        void GetCustomRecordField(DiagManager* io_diags, DSI::IColumn* in_column, SQLSMALLINT in_fieldIdentifier,
                                  SQLPOINTER out_value, SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength,
                                  bool in_lengthsInChars);
        static bool IsRecordField(SQLSMALLINT in_fieldIdentifier);
        // The driver's hooks (not owned); without them every length is available.
        void SetSemantics(DSI::ODBCSemantics* in_semantics) { m_semantics = in_semantics; }

        void GetField(DiagManager* io_diags, SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier,
                      SQLPOINTER out_value, SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength,
                      bool in_lengthsInChars) override;
        void SetField(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value,
                      SQLINTEGER in_bufferLength) override;
        bool HasRecord(SQLUSMALLINT in_recNumber) override;
        void CopyDesc(Descriptor* in_source) override;
        void GetRecord(DiagManager* io_diags, SQLSMALLINT in_recNumber, SQLWCHAR* out_name, SQLSMALLINT in_bufferLength,
                       SQLSMALLINT* out_stringLength, SQLSMALLINT* out_type, SQLSMALLINT* out_subType,
                       SQLLEN* out_length, SQLSMALLINT* out_precision, SQLSMALLINT* out_scale,
                       SQLSMALLINT* out_nullable) override;
        void SetRecord(SQLSMALLINT in_recNumber, SQLSMALLINT in_type, SQLSMALLINT in_subType, SQLLEN in_length,
                       SQLSMALLINT in_precision, SQLSMALLINT in_scale, SQLPOINTER in_data, SQLLEN* in_stringLength,
                       SQLLEN* in_indicator) override;
        void RejectReadOnlyField(SQLSMALLINT in_fieldIdentifier) override;
        bool IsHeaderField(SQLSMALLINT in_fieldIdentifier) const override;

    private:
        bool IsLengthAvailable(Support::SqlTypeMetadata* in_metadata) const;

        DSI::IColumns* m_columns;
        DSI::ODBCSemantics* m_semantics;
        bool m_isPopulated;
        std::function<bool()> m_areBookmarksOff;
    };
}

#endif
