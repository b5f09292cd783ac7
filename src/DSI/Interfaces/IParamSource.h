// IParamSource: the data store's view of one parameter marker, implemented by the ODBC layer over
// a record of the implementation parameter descriptor. IParamMetadataSource describes the
// parameter (a data store may change the description only while it populates the parameters);
// IParamSource adds the value: the input value of the current parameter set, or the holder the
// data store writes an output value into. Calls the current phase does not allow raise the
// callback exceptions of DSI/Exceptions/CallbackException.h.
#ifndef DROVO_DSI_IPARAMSOURCE_H
#define DROVO_DSI_IPARAMSOURCE_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"
#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::Support
{
    class AttributeData;
    class SqlData;
    class SqlTypeMetadata;
}

namespace Drovo::DSI
{
    // The ODBC values of SQL_DESC_PARAMETER_TYPE, and a procedure's return value.
    enum ParameterType : std::int16_t
    {
        PARAMETER_TYPE_INPUT = 1,
        PARAMETER_TYPE_INPUT_OUTPUT = 2,
        PARAMETER_TYPE_OUTPUT = 4,
        PARAMETER_TYPE_RETURN_VALUE = 5
    };

    // The ODBC values of SQL_DESC_NULLABLE.
    enum Nullability : std::int16_t
    {
        NULLABILITY_NO_NULLS = 0,
        NULLABILITY_NULLABLE = 1,
        NULLABILITY_UNKNOWN = 2
    };

    class IParamMetadataSource
    {
    public:
        virtual ~IParamMetadataSource() = default;

        virtual std::int32_t GetIntervalPrecision() = 0;
        virtual std::uint32_t GetLength() = 0;
        virtual const Support::drovo_wstring& GetName() = 0;
        virtual std::int32_t GetNumPrecRadix() = 0;
        virtual ParameterType GetParameterType() = 0;
        virtual std::int16_t GetPrecision() = 0;
        virtual std::int16_t GetScale() = 0;
        virtual Support::EncodingType GetEncoding() = 0;
        virtual std::int16_t GetSQLType() = 0;
        virtual Nullability IsNullable() = 0;
        virtual bool IsUnsigned() = 0;
        // 1-based.
        virtual std::uint16_t GetParameterNumber() = 0;
        virtual bool IsCaseSensitive() = 0;
        virtual bool IsUnnamed() = 0;
        // The description itself, which the data store may change in place.
        virtual Support::SqlTypeMetadata* GetTypeMetadata() = 0;

        virtual void SetCaseSensitive(bool in_isCaseSensitive) = 0;
        virtual void SetIntervalPrecision(std::int32_t in_precision) = 0;
        virtual void SetLength(std::uint32_t in_length) = 0;
        virtual void SetName(const Support::drovo_wstring& in_name) = 0;
        virtual void SetParameterType(ParameterType in_type) = 0;
        virtual void SetPrecision(std::int16_t in_precision) = 0;
        virtual void SetScale(std::int16_t in_scale) = 0;
        virtual void SetEncoding(Support::EncodingType in_encoding) = 0;
        virtual void SetNullable(Nullability in_nullable) = 0;
        virtual void SetSQLType(std::int16_t in_type) = 0;
        virtual void SetUnnamed(bool in_isUnnamed) = 0;
    };

    class IParamSource : public IParamMetadataSource
    {
    public:
        virtual std::uint32_t GetOctetLength() = 0;
        virtual std::int16_t GetDataSourceType() = 0;
        // Whether the application changed the description since the data store last saw it.
        virtual bool IsMetadataChanged() = 0;
        virtual void SetUnsigned(bool in_isUnsigned) = 0;
        // The holder an output value is written into (not owned).
        virtual Support::SqlData* GetSqlDataForOutput() = 0;
        // The value arrives later, pushed in pieces (IQueryExecutor::PushParamData).
        virtual bool IsPushedValue() = 0;
        virtual bool IsNull() = 0;
        // The application asked for the parameter's default value.
        virtual bool IsInputDefaultValue() = 0;
        // The input value's bytes (null for NULL, io_length then untouched).
        virtual const void* GetInputData(std::uint32_t& io_length) = 0;
        virtual Support::SqlData* GetInputSqlData() = 0;
        virtual Support::AutoPtr<Support::AttributeData> GetCustomField(std::uint16_t in_fieldId) = 0;
        virtual void SetCustomField(std::uint16_t in_fieldId, Support::AutoPtr<Support::AttributeData> in_value) = 0;
    };

    // Handed to IQueryExecutor::PopulateParameters: the data store registers each parameter
    // (1-based) and describes it through the source it gets back (owned by the registrar).
    class IParameterRegistrar
    {
    public:
        virtual ~IParameterRegistrar() = default;
        virtual IParamSource* RegisterParameter(std::uint16_t in_paramNumber) = 0;
    };

    // Handed to IQueryExecutor::UpdateParameters: the source of a parameter (1-based) the data
    // store wants to read again, or null above the parameter count.
    class IParameterProvider
    {
    public:
        virtual ~IParameterProvider() = default;
        virtual IParamSource* GetParameter(std::uint16_t in_paramNumber) = 0;
    };
}

#endif
