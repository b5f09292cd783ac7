// AppDescriptor: an application row or parameter descriptor (ARD, APD): the application's
// buffers, one record per bound column or parameter. Record 0 is the bookmark record of a row
// descriptor; a parameter descriptor has none. Unbound records read as the defaults of
// SQL_C_DEFAULT; reading beyond the record table answers SQL_NO_DATA.
// Change counts per record and an instance stamp let consumers keep converters until a binding
// changes.
#ifndef DROVO_ODBC_DESCRIPTOR_APPDESCRIPTOR_H
#define DROVO_ODBC_DESCRIPTOR_APPDESCRIPTOR_H

#include "ODBC/Descriptor/AppDescriptorRecord.h"
#include "ODBC/Descriptor/Descriptor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Drovo::DSI
{
    class IConnection;
}

namespace Drovo::ODBC
{
    // Identifies one descriptor object for the process's lifetime.
    struct DescriptorInstanceStamp
    {
        double m_base = 0.0;
        double m_sequence = 0.0;
        bool operator==(const DescriptorInstanceStamp& in_other) const
        {
            return (m_base == in_other.m_base) && (m_sequence == in_other.m_sequence);
        }
    };

    class AppDescriptor : public Descriptor
    {
    public:
        // The data-store connection is the parent connection's (which must not be null).
        AppDescriptor(SQLHDESC in_handle, Support::IMessageSource* in_messageSource, Support::ILogger* in_log,
                      Support::CriticalSection* in_lock, Connection* in_connection, bool in_isRowDescriptor);
        ~AppDescriptor() override;

        void GetField(DiagManager* io_diags, SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier,
                      SQLPOINTER out_value, SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength,
                      bool in_lengthsInChars) override;
        void SetField(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value,
                      SQLINTEGER in_bufferLength) override;
        bool HasRecord(SQLUSMALLINT in_recNumber) override;
        void DropRecord(SQLUSMALLINT in_recNumber) override;
        void SetDescField(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value,
                          SQLINTEGER in_bufferLength) override;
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

        // The record, the default record for an unbound slot; NoDataException beyond the table.
        AppDescriptorRecord* GetRecordOrDefault(SQLUSMALLINT in_recNumber);
        // Caller holds the lock.
        AppDescriptorRecord* GetOrCreateRecord(SQLUSMALLINT in_recNumber);

        // The record part of SQLBindCol.
        void BindColumn(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_cType, SQLLEN in_bufferLength,
                        SQLPOINTER in_targetValue, SQLLEN* in_octetLengthPtr, SQLLEN* in_indicatorPtr);
        // 07002 "DescRecNotSeq" unless records 1..in_paramCount are all bound.
        void CheckRecordsSequential(SQLUSMALLINT in_paramCount);
        // Consecutive bound records from record 1 on.
        SQLUSMALLINT GetNumSequentialRecords();
        // Whether any of the 1-based rows (in order, starting with the current one) asks for
        // data at execution in this parameter's length buffer (an indicator holding
        // SQL_NULL_DATA excepted). The record must be bound.
        bool IsDataAtExecution(SQLUSMALLINT in_recNumber, const std::vector<SQLULEN>& in_rows);

        const std::vector<std::unique_ptr<AppDescriptorRecord>>& GetRecords() const { return m_records; }
        const std::vector<std::uint64_t>& GetRecordVersions() const { return m_recordVersions; }
        void IncrementRecordVersion(SQLUSMALLINT in_recNumber);
        const DescriptorInstanceStamp& GetInstanceStamp() const { return m_instanceStamp; }
        std::int64_t GetBindOffset() const { return m_bindOffset; }
        void SetBindOffset(std::int64_t in_bindOffset) { m_bindOffset = in_bindOffset; }
        bool IsRowDescriptor() const { return m_isRowDescriptor; }
        DSI::IConnection* GetDataStoreConnection() const { return m_dsiConnection; }

    private:
        bool IsRecordField(SQLSMALLINT in_fieldIdentifier) const;
        // The bound record whose C type has in_fieldIdentifier as custom field, or null.
        AppDescriptorRecord* FindCustomFieldRecord(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier);
        void ResizeRecords(std::size_t in_size);

        std::vector<std::unique_ptr<AppDescriptorRecord>> m_records;
        DSI::IConnection* m_dsiConnection;
        std::unique_ptr<AppDescriptorRecord> m_defaultRecord;
        bool m_isRowDescriptor;
        std::int64_t m_bindOffset;
        DescriptorInstanceStamp m_instanceStamp;
        std::vector<std::uint64_t> m_recordVersions;
    };

    // A statement's own ARD or APD; its lock is the statement's lock.
    class ImplicitAppDescriptor : public AppDescriptor
    {
    public:
        ImplicitAppDescriptor(SQLHDESC in_handle, Support::IMessageSource* in_messageSource, Support::ILogger* in_log,
                              bool in_isRowDescriptor, Support::CriticalSection& in_statementLock,
                              Connection* in_connection);
    };
}

#endif
