// ImplParamDescriptor: the implementation parameter descriptor (IPD) of a statement: one record
// per described parameter (its SQL type, parameter type, nullability, name). Parameter 0 does not
// exist (07009); reading beyond the record table is 07009 too. The lock is the statement's.
// While the data store populates (or re-reads) the parameters it calls back RegisterParameter
// (GetParameter) on the same thread, and describes each parameter through the source it gets.
#ifndef DROVO_ODBC_DESCRIPTOR_IMPLPARAMDESCRIPTOR_H
#define DROVO_ODBC_DESCRIPTOR_IMPLPARAMDESCRIPTOR_H

#include "DSI/Interfaces/IParamSource.h"
#include "ODBC/Descriptor/Descriptor.h"
#include "ODBC/Descriptor/ImplParamDescriptorRecord.h"
#include "ODBC/Descriptor/ImplParamSource.h"

#include <memory>
#include <vector>

namespace Drovo::DSI
{
    class IConnection;
    class IQueryExecutor;
    class ODBCSemantics;
}

namespace Drovo::ODBC
{
    class ImplParamDescriptor : public Descriptor, public DSI::IParameterRegistrar, public DSI::IParameterProvider
    {
    public:
        ImplParamDescriptor(SQLHDESC in_handle, Support::IMessageSource* in_messageSource, Support::ILogger* in_log,
                            Support::CriticalSection& in_statementLock, Connection* in_connection);
        ~ImplParamDescriptor() override;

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

        // The record, the default record for an undescribed slot; 07009 beyond the table.
        ImplParamDescriptorRecord* GetRecordOrDefault(SQLUSMALLINT in_paramNumber);
        // Caller holds the lock.
        ImplParamDescriptorRecord* GetOrCreateRecord(SQLUSMALLINT in_paramNumber);
        // Every record gone, SQL_DESC_COUNT 0.
        void ClearRecords();
        // 07002 "DescRecNotSeq" unless parameters 1..in_paramCount are described; each of them
        // must be consistent (HY021, HY104).
        void CheckRecordsSequential(SQLUSMALLINT in_paramCount);

        // Automatic population: the data store registers and describes every parameter of the
        // executor; one it leaves out fails with HY000 "NotAllParamsPopulated". Each described
        // record must be consistent.
        void PopulateParameters(DSI::IQueryExecutor& in_executor);
        // Before an execution: lets the data store re-read parameters 1..in_paramCount when one of
        // them changed since it last looked (nothing when none did); each re-read record must stay
        // consistent.
        void UpdateParameters(DSI::IQueryExecutor& in_executor, SQLUSMALLINT in_paramCount);
        // The data store's callbacks of those two phases (callback errors outside them).
        DSI::IParamSource* RegisterParameter(std::uint16_t in_paramNumber) override;
        DSI::IParamSource* GetParameter(std::uint16_t in_paramNumber) override;

        // Execution sources over a described parameter (fatal when it has no record).
        std::unique_ptr<ExecuteParamSource> MakeNewExecuteParamSource(SQLUSMALLINT in_paramNumber, bool in_isInput);
        std::unique_ptr<PushParamSource> MakeNewPushParamSource(SQLUSMALLINT in_paramNumber);

        // The driver's hooks (not owned); without them every length is available.
        void SetSemantics(DSI::ODBCSemantics* in_semantics);

        const std::vector<std::unique_ptr<ImplParamDescriptorRecord>>& GetRecords() const { return m_records; }
        DSI::IConnection* GetDataStoreConnection() const { return m_dsiConnection; }

    private:
        enum CallbackState : std::int32_t
        {
            NOT_IN_POPULATE_OR_UPDATE_PARAMETERS = 0,
            IN_POPULATE_PARAMETERS = 1,
            IN_UPDATE_PARAMETERS = 2
        };

        static bool IsRecordField(SQLSMALLINT in_fieldIdentifier, bool in_forWrite);
        ImplParamDescriptorRecord* FindCustomFieldRecord(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier);
        void ResizeRecords(std::size_t in_size);
        // SQL_DESC_COUNT becomes the highest parameter number with a record.
        void RecountRecords();
        void EndCallbackPhase();

        std::vector<std::unique_ptr<ImplParamDescriptorRecord>> m_records;
        DSI::IConnection* m_dsiConnection;
        std::unique_ptr<ImplParamDescriptorRecord> m_defaultRecord;
        // One per parameter of the current callback phase; empty outside the phases.
        std::vector<std::unique_ptr<AutoPopulateParamSource>> m_callbackSlots;
        CallbackState m_callbackState = NOT_IN_POPULATE_OR_UPDATE_PARAMETERS;
        SQLUSMALLINT m_numParameters = 0;
        DSI::ODBCSemantics* m_semantics = nullptr;
    };
}

#endif
