// The parameter sources through which a data store sees the parameters of a statement, one kind
// per phase (all over one record of the implementation parameter descriptor):
//  - AutoPopulateParamSource, while the data store describes the parameters: the description can
//    be read and changed, there is no value;
//  - ExecuteParamSource, during execution: the description is read-only; an input source hands
//    out the value of the current parameter set, an output source the holder the data store
//    writes the output value into;
//  - PushParamSource, for a value the application sends at execution time.
// Calls the phase does not allow raise the callback exceptions (HY000). No locks: sources are
// used on the statement's thread under the statement lock.
#ifndef DROVO_ODBC_DESCRIPTOR_IMPLPARAMSOURCE_H
#define DROVO_ODBC_DESCRIPTOR_IMPLPARAMSOURCE_H

#include "DSI/Interfaces/IParamSource.h"
#include "ODBC/Descriptor/ImplParamDescriptorRecord.h"
#include "Support/AutoPtr.h"

#include <memory>

namespace Drovo::Support
{
    class SqlData;
}

namespace Drovo::ODBC
{
    class ImplParamSource : public DSI::IParamSource
    {
    public:
        ~ImplParamSource() override;

        std::int32_t GetIntervalPrecision() override;
        std::uint32_t GetLength() override;
        const Support::drovo_wstring& GetName() override;
        std::int32_t GetNumPrecRadix() override;
        DSI::ParameterType GetParameterType() override;
        std::int16_t GetPrecision() override;
        std::int16_t GetScale() override;
        Support::EncodingType GetEncoding() override;
        std::int16_t GetSQLType() override;
        DSI::Nullability IsNullable() override;
        bool IsUnsigned() override;
        std::uint16_t GetParameterNumber() override;
        bool IsCaseSensitive() override;
        bool IsUnnamed() override;
        Support::SqlTypeMetadata* GetTypeMetadata() override;
        std::uint32_t GetOctetLength() override;
        std::int16_t GetDataSourceType() override;
        bool IsMetadataChanged() override;

        ImplParamDescriptorRecord& GetRecord() const { return *m_record; }

    protected:
        // in_copyRecord: the source works on its own copy of the record from now on.
        ImplParamSource(ImplParamDescriptorRecord& in_record, bool in_copyRecord);

        ImplParamDescriptorRecord* m_record;

    private:
        std::unique_ptr<ImplParamDescriptorRecord> m_recordCopy;
        bool m_isMetadataChanged;
    };

    class AutoPopulateParamSource final : public ImplParamSource
    {
    public:
        explicit AutoPopulateParamSource(ImplParamDescriptorRecord& in_record);

        void SetCaseSensitive(bool in_isCaseSensitive) override;
        void SetIntervalPrecision(std::int32_t in_precision) override;
        void SetLength(std::uint32_t in_length) override;
        void SetName(const Support::drovo_wstring& in_name) override;
        void SetParameterType(DSI::ParameterType in_type) override;
        void SetPrecision(std::int16_t in_precision) override;
        void SetScale(std::int16_t in_scale) override;
        void SetEncoding(Support::EncodingType in_encoding) override;
        void SetNullable(DSI::Nullability in_nullable) override;
        void SetSQLType(std::int16_t in_type) override;
        void SetUnnamed(bool in_isUnnamed) override;
        void SetUnsigned(bool in_isUnsigned) override;
        Support::SqlData* GetSqlDataForOutput() override;
        bool IsPushedValue() override;
        bool IsNull() override;
        bool IsInputDefaultValue() override;
        const void* GetInputData(std::uint32_t& io_length) override;
        Support::SqlData* GetInputSqlData() override;
        Support::AutoPtr<Support::AttributeData> GetCustomField(std::uint16_t in_fieldId) override;
        void SetCustomField(std::uint16_t in_fieldId, Support::AutoPtr<Support::AttributeData> in_value) override;
    };

    // The sources that carry a value: they own its holder, made for the record's type.
    class DataParamSource : public ImplParamSource
    {
    public:
        ~DataParamSource() override;

        void SetCaseSensitive(bool in_isCaseSensitive) override;
        void SetIntervalPrecision(std::int32_t in_precision) override;
        void SetLength(std::uint32_t in_length) override;
        void SetName(const Support::drovo_wstring& in_name) override;
        void SetParameterType(DSI::ParameterType in_type) override;
        void SetPrecision(std::int16_t in_precision) override;
        void SetScale(std::int16_t in_scale) override;
        void SetEncoding(Support::EncodingType in_encoding) override;
        void SetNullable(DSI::Nullability in_nullable) override;
        void SetSQLType(std::int16_t in_type) override;
        void SetUnnamed(bool in_isUnnamed) override;
        void SetUnsigned(bool in_isUnsigned) override;
        bool IsNull() override;
        bool IsInputDefaultValue() override;
        Support::AutoPtr<Support::AttributeData> GetCustomField(std::uint16_t in_fieldId) override;
        void SetCustomField(std::uint16_t in_fieldId, Support::AutoPtr<Support::AttributeData> in_value) override;

        Support::SqlData& GetSqlData() const { return *m_data; }
        void SetDefaultValue(bool in_isDefault) { m_isDefault = in_isDefault; }
        void SetNullValue(bool in_isNull);

    protected:
        DataParamSource(ImplParamDescriptorRecord& in_record, bool in_copyRecord);

    private:
        Support::AutoPtr<Support::SqlData> m_data;
        bool m_isDefault;
    };

    class ExecuteParamSource final : public DataParamSource
    {
    public:
        // in_isInput: serves the input side (input or input-output parameter); the output side of a
        // parameter works on a copy of its record (in_copyRecord).
        ExecuteParamSource(ImplParamDescriptorRecord& in_record, bool in_isInput, bool in_copyRecord);

        Support::SqlData* GetSqlDataForOutput() override;
        bool IsPushedValue() override;
        const void* GetInputData(std::uint32_t& io_length) override;
        Support::SqlData* GetInputSqlData() override;

        bool IsInput() const { return m_isInput; }
        void SetPushedValue(bool in_isPushed) { m_isPushed = in_isPushed; }
        // The data store asked for the output holder in the current set.
        bool IsOutputRequested() const { return m_isOutputRequested; }
        void SetOutputRequested(bool in_isRequested) { m_isOutputRequested = in_isRequested; }

    private:
        void CheckInputReadable();

        bool m_isInput;
        bool m_isPushed;
        bool m_isOutputRequested;
    };

    class PushParamSource final : public DataParamSource
    {
    public:
        explicit PushParamSource(ImplParamDescriptorRecord& in_record);

        Support::SqlData* GetSqlDataForOutput() override;
        bool IsPushedValue() override;
        const void* GetInputData(std::uint32_t& io_length) override;
        Support::SqlData* GetInputSqlData() override;
    };
}

#endif
