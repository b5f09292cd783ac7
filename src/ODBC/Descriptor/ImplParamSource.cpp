/*
 * Presents a parameter record to the data store's callbacks, with a different set of permitted
 * operations for each phase. While parameters are being described, AutoPopulateParamSource lets
 * the store write the description but has no values to offer. During execution and data pushing,
 * the DataParamSource classes hold a value and refuse changes to the description. The shared base
 * reads the description, from the record or a private copy, and notes at construction whether the
 * record was modified, before derived constructors clear that flag. Operations that do not fit the
 * phase raise callback exceptions, and ReadField and WriteField turn other failures into them too.
 */
#include "ODBC/Descriptor/ImplParamSource.h"

#include "DSI/Interfaces/IConnection.h"
#include "ODBC/Descriptor/ParamCallbackErrors.h"
#include "Support/DrovoAbort.h"
#include "Support/NarrowingCast.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

namespace Drovo::ODBC
{
    using DSI::BadStateException;
    using DSI::CallbackException;

    // Must be called from inside a catch block: the bare throw needs an active exception, and
    // without one the program terminates. It rethrows that exception only to sort it by type and
    // does not return normally, which callers such as ReadField depend on.
    void RethrowAsCallbackException()
    {
        try
        {
            throw;
        }
        catch (const CallbackException&)
        {
            // A bare throw passes on the original object, so a more specific exception type is
            // kept for the data store.
            throw;
        }
        catch (...)
        {
            const Support::ErrorException error = Support::ErrorException::GetCurrentExceptionAsErrorException();
            // Message, row and column are carried over, so the position of the failure survives
            // the change of type.
            DROVO_THROW(CallbackException(error.GetMessage(), error.GetRowNumber(), error.GetColumnNumber()));
        }
    }

    namespace
    {
        // A record field read as the data store's callbacks see it: any failure is a callback error.
        template <typename T>
        T ReadField(ImplParamDescriptorRecord& in_record, SQLSMALLINT in_fieldIdentifier, SQLINTEGER in_lengthCode)
        {
            try
            {
                // T must have the width GetField writes for this field, since GetField writes
                // through an untyped pointer: SQLSMALLINT for parameter type, nullability and the
                // unnamed indicator, SQLINTEGER for case sensitivity.
                T value = 0;
                // No diagnostics manager is needed because this is used for numeric fields only;
                // GetField passes it on just for strings.
                in_record.GetField(nullptr, in_fieldIdentifier, &value, in_lengthCode, nullptr, false);
                return value;
            }
            catch (...)
            {
                // Does not come back, so the function needs no return value after the catch.
                RethrowAsCallbackException();
            }
        }

        template <typename T>
        void WriteField(ImplParamDescriptorRecord& in_record, SQLSMALLINT in_fieldIdentifier, T in_value,
                        SQLINTEGER in_lengthCode)
        {
            try
            {
                // Going through SetField brings its checks and its MarkModified call, which a
                // direct write to the metadata would skip. The address of the parameter is enough,
                // because numeric values are read during the call.
                in_record.SetField(in_fieldIdentifier, &in_value, in_lengthCode);
            }
            catch (...)
            {
                RethrowAsCallbackException();
            }
        }
    }

    // ImplParamSource ------------------------------------------------------------------------

    ImplParamSource::ImplParamSource(ImplParamDescriptorRecord& in_record, bool in_copyRecord)
        : m_record(&in_record), m_isMetadataChanged(in_record.IsModified())
    {
        // With a copy, the source is cut off from later changes to the caller's record, and
        // m_record points to the copy from here on. Without one, reads and writes reach the
        // caller's record itself.
        if (in_copyRecord)
        {
            m_recordCopy = std::make_unique<ImplParamDescriptorRecord>(in_record);
            m_record = m_recordCopy.get();
            // Only the copy's flag is cleared here, and the copy of an input-output parameter
            // keeps the flag it inherited. Clearing the caller's record is left to the derived
            // constructors.
            if (SQL_PARAM_INPUT_OUTPUT != m_record->GetParameterType())
            {
                m_record->SetModified(false);
            }
        }
    }

    ImplParamSource::~ImplParamSource() = default;

    // Reads the same metadata slot as GetLength. Which meaning applies depends on the SQL type, so
    // both methods narrow the one wider number to their own result type.
    std::int32_t ImplParamSource::GetIntervalPrecision()
    {
        return DROVO_NARROWING_CAST(std::int32_t, m_record->GetMetadata().GetLengthOrIntervalPrecision());
    }

    std::uint32_t ImplParamSource::GetLength()
    {
        return DROVO_NARROWING_CAST(std::uint32_t, m_record->GetMetadata().GetLengthOrIntervalPrecision());
    }

    const Support::drovo_wstring& ImplParamSource::GetName()
    {
        return m_record->GetName();
    }

    std::int32_t ImplParamSource::GetNumPrecRadix()
    {
        return m_record->GetMetadata().GetNumPrecRadix();
    }

    DSI::ParameterType ImplParamSource::GetParameterType()
    {
        // Read as a field and not through the record's GetParameterType, which aborts on an
        // unexpected value. Here such a value becomes a callback error that the data store can
        // handle.
        const auto type = ReadField<SQLSMALLINT>(*m_record, SQL_DESC_PARAMETER_TYPE, SQL_IS_SMALLINT);
        switch (type)
        {
            case SQL_PARAM_INPUT:
                return DSI::PARAMETER_TYPE_INPUT;
            case SQL_PARAM_INPUT_OUTPUT:
                return DSI::PARAMETER_TYPE_INPUT_OUTPUT;
            case SQL_PARAM_OUTPUT:
                return DSI::PARAMETER_TYPE_OUTPUT;
            default:
                DROVO_THROW(MakeCallbackError(ODBCMessage::InvalidParameterType));
        }
    }

    std::int16_t ImplParamSource::GetPrecision()
    {
        return m_record->GetMetadata().GetPrecision();
    }

    std::int16_t ImplParamSource::GetScale()
    {
        return m_record->GetMetadata().GetScale();
    }

    Support::EncodingType ImplParamSource::GetEncoding()
    {
        return m_record->GetMetadata().GetEncoding();
    }

    std::int16_t ImplParamSource::GetSQLType()
    {
        return m_record->GetMetadata().GetSqlType();
    }

    DSI::Nullability ImplParamSource::IsNullable()
    {
        // SetField stores nullability without a range check, so an application's odd value can get
        // this far and has to be refused in the default case.
        const auto nullable = ReadField<SQLSMALLINT>(*m_record, SQL_DESC_NULLABLE, SQL_IS_SMALLINT);
        switch (nullable)
        {
            case SQL_NO_NULLS:
                return DSI::NULLABILITY_NO_NULLS;
            case SQL_NULLABLE:
                return DSI::NULLABILITY_NULLABLE;
            case SQL_NULLABLE_UNKNOWN:
                return DSI::NULLABILITY_UNKNOWN;
            default:
                DROVO_THROW(MakeCallbackError(ODBCMessage::DescFieldNotRecg));
        }
    }

    bool ImplParamSource::IsUnsigned()
    {
        return m_record->GetMetadata().IsUnsigned();
    }

    std::uint16_t ImplParamSource::GetParameterNumber()
    {
        return m_record->GetParameterNumber();
    }

    bool ImplParamSource::IsCaseSensitive()
    {
        const auto value = ReadField<SQLINTEGER>(*m_record, SQL_DESC_CASE_SENSITIVE, SQL_IS_INTEGER);
        // The stored value is not checked when it is set, so a value such as 2 is reported as an
        // error here and not taken for true.
        if ((SQL_FALSE != value) && (SQL_TRUE != value))
        {
            DROVO_THROW(MakeCallbackError(ODBCMessage::DescFieldNotRecg));
        }
        return SQL_TRUE == value;
    }

    bool ImplParamSource::IsUnnamed()
    {
        const auto value = ReadField<SQLSMALLINT>(*m_record, SQL_DESC_UNNAMED, SQL_IS_SMALLINT);
        // As with case sensitivity, only the two defined values are accepted.
        if ((SQL_NAMED != value) && (SQL_UNNAMED != value))
        {
            DROVO_THROW(MakeCallbackError(ODBCMessage::DescFieldNotRecg));
        }
        return SQL_UNNAMED == value;
    }

    Support::SqlTypeMetadata* ImplParamSource::GetTypeMetadata()
    {
        // This is the live object, still owned by the record or its copy, so the caller must not
        // delete it. A store that changes the SQL type through this pointer leaves the record's
        // type fields behind until SyncTypeFields runs.
        return &m_record->GetMetadata();
    }

    // Character and binary types are computed from the length on each call: a length of 10 gives
    // 20 bytes for a wide character type and 10 for a narrow or binary one. Only the remaining
    // types use the octet length stored in the metadata.
    std::uint32_t ImplParamSource::GetOctetLength()
    {
        const std::uint32_t length = GetLength();
        const Support::SqlTypeMetadata& metadata = m_record->GetMetadata();
        if (metadata.IsWideCharacterType())
        {
            return 2 * length;
        }
        if (metadata.IsCharacterType() || metadata.IsBinaryType())
        {
            return length;
        }
        return static_cast<std::uint32_t>(metadata.GetOctetLength());
    }

    std::int16_t ImplParamSource::GetDataSourceType()
    {
        return m_record->GetMetadata().GetDataSourceType();
    }

    // Answers with the state noted at construction. Constructors clear the record's own flag soon
    // after, so asking the record here would lose the answer.
    bool ImplParamSource::IsMetadataChanged()
    {
        return m_isMetadataChanged;
    }

    // AutoPopulateParamSource ----------------------------------------------------------------

    AutoPopulateParamSource::AutoPopulateParamSource(ImplParamDescriptorRecord& in_record)
        : ImplParamSource(in_record, false)
    {
        // Runs after the base has noted the old state. Since no copy is made, the description
        // written by the data store lands in the descriptor itself, and setters that use
        // WriteField raise the flag again.
        m_record->SetModified(false);
    }

    void AutoPopulateParamSource::SetCaseSensitive(bool in_isCaseSensitive)
    {
        WriteField<SQLINTEGER>(*m_record, SQL_DESC_CASE_SENSITIVE, in_isCaseSensitive ? SQL_TRUE : SQL_FALSE,
                               SQL_IS_INTEGER);
    }

    // Writes the metadata directly, as do the setters for length, precision, scale and encoding,
    // so the modified flag and the consistency state stay as they are.
    void AutoPopulateParamSource::SetIntervalPrecision(std::int32_t in_precision)
    {
        m_record->GetMetadata().SetLengthOrIntervalPrecision(
            static_cast<std::uint64_t>(static_cast<std::int64_t>(in_precision)));
    }

    // Keeps the octet length in step with the length for binary and character types. SQL type and
    // encoding are read at this moment, so they should be set first if they are to count. Other
    // types keep their octet length.
    void AutoPopulateParamSource::SetLength(std::uint32_t in_length)
    {
        Support::SqlTypeMetadata& metadata = m_record->GetMetadata();
        metadata.SetLengthOrIntervalPrecision(in_length);
        if (metadata.IsBinaryType())
        {
            metadata.SetOctetLength(in_length);
        }
        else if (metadata.IsAnyCharacterType())
        {
            // Widened to 64 bits before the multiplication, so a large length cannot wrap:
            // 3000000000 two-byte units give 6000000000. For a length of 10 the result is 20.
            metadata.SetOctetLength(static_cast<std::int64_t>(in_length) *
                                    Support::EncodingInfo::GetNumBytesInCodeUnit(metadata.GetEncoding()));
        }
    }

    // Changes the text only. The named or unnamed indicator is a separate field set by SetUnnamed,
    // unlike an application's write of SQL_DESC_NAME, which changes both.
    void AutoPopulateParamSource::SetName(const Support::drovo_wstring& in_name)
    {
        m_record->SetName(in_name);
    }

    void AutoPopulateParamSource::SetParameterType(DSI::ParameterType in_type)
    {
        SQLSMALLINT type = SQL_PARAM_INPUT;
        switch (in_type)
        {
            case DSI::PARAMETER_TYPE_INPUT:
                type = SQL_PARAM_INPUT;
                break;
            case DSI::PARAMETER_TYPE_INPUT_OUTPUT:
                type = SQL_PARAM_INPUT_OUTPUT;
                break;
            case DSI::PARAMETER_TYPE_OUTPUT:
            // The record knows only three parameter types, so a return value is stored as an
            // output parameter. GetParameterType then reports it as output; the distinction is not
            // kept.
            case DSI::PARAMETER_TYPE_RETURN_VALUE:
                type = SQL_PARAM_OUTPUT;
                break;
            default:
                DROVO_THROW(MakeCallbackError(ODBCMessage::InvalidParameterType));
        }
        WriteField<SQLSMALLINT>(*m_record, SQL_DESC_PARAMETER_TYPE, type, SQL_IS_SMALLINT);
    }

    // Sets the precision alone. The SQL_DESC_PRECISION case of SetField would also write the scale
    // or the length, so a data store has to set those itself.
    void AutoPopulateParamSource::SetPrecision(std::int16_t in_precision)
    {
        m_record->GetMetadata().SetPrecision(in_precision);
    }

    void AutoPopulateParamSource::SetScale(std::int16_t in_scale)
    {
        m_record->GetMetadata().SetScale(in_scale);
    }

    void AutoPopulateParamSource::SetEncoding(Support::EncodingType in_encoding)
    {
        m_record->GetMetadata().SetEncoding(in_encoding);
    }

    void AutoPopulateParamSource::SetNullable(DSI::Nullability in_nullable)
    {
        // Any value other than the first two becomes unknown nullability, where SetParameterType
        // would throw for a value it does not recognise.
        const SQLSMALLINT nullable = (DSI::NULLABILITY_NO_NULLS == in_nullable)   ? SQL_NO_NULLS
                                     : (DSI::NULLABILITY_NULLABLE == in_nullable) ? SQL_NULLABLE
                                                                                  : SQL_NULLABLE_UNKNOWN;
        WriteField<SQLSMALLINT>(*m_record, SQL_DESC_NULLABLE, nullable, SQL_IS_SMALLINT);
    }

    void AutoPopulateParamSource::SetSQLType(std::int16_t in_type)
    {
        // Set as a concise type, so an unsupported type is refused before anything changes and
        // reaches the data store as a callback error. The record's verbose type and interval code
        // follow along.
        WriteField<SQLSMALLINT>(*m_record, SQL_DESC_CONCISE_TYPE, in_type, SQL_IS_SMALLINT);
    }

    void AutoPopulateParamSource::SetUnnamed(bool in_isUnnamed)
    {
        WriteField<SQLSMALLINT>(*m_record, SQL_DESC_UNNAMED, in_isUnnamed ? SQL_UNNAMED : SQL_NAMED, SQL_IS_SMALLINT);
    }

    void AutoPopulateParamSource::SetUnsigned(bool in_isUnsigned)
    {
        WriteField<SQLSMALLINT>(*m_record, SQL_DESC_UNSIGNED, in_isUnsigned ? SQL_TRUE : SQL_FALSE, SQL_IS_SMALLINT);
    }

    // While parameters are being described there are no values yet, so this and the other value
    // queries below throw. Reading a custom field is refused in the same way, although setting one
    // is allowed.
    Support::SqlData* AutoPopulateParamSource::GetSqlDataForOutput()
    {
        DROVO_THROW(MakeCallbackError<BadStateException>(ODBCMessage::CannotQueryParmSrcDuringPopulate));
    }

    bool AutoPopulateParamSource::IsPushedValue()
    {
        DROVO_THROW(MakeCallbackError<BadStateException>(ODBCMessage::PushValueStatusUnknown));
    }

    bool AutoPopulateParamSource::IsNull()
    {
        DROVO_THROW(MakeCallbackError<BadStateException>(ODBCMessage::CannotQueryParmSrcDuringPopulate));
    }

    bool AutoPopulateParamSource::IsInputDefaultValue()
    {
        DROVO_THROW(MakeCallbackError<BadStateException>(ODBCMessage::CannotQueryParmSrcDuringPopulate));
    }

    const void* AutoPopulateParamSource::GetInputData(std::uint32_t&)
    {
        DROVO_THROW(MakeCallbackError<BadStateException>(ODBCMessage::CannotQueryParmSrcDuringPopulate));
    }

    Support::SqlData* AutoPopulateParamSource::GetInputSqlData()
    {
        DROVO_THROW(MakeCallbackError<BadStateException>(ODBCMessage::CannotQueryParmSrcDuringPopulate));
    }

    Support::AutoPtr<Support::AttributeData> AutoPopulateParamSource::GetCustomField(std::uint16_t)
    {
        DROVO_THROW(MakeCallbackError<BadStateException>(ODBCMessage::CannotQueryParmSrcDuringPopulate));
    }

    void AutoPopulateParamSource::SetCustomField(std::uint16_t in_fieldId,
                                                 Support::AutoPtr<Support::AttributeData> in_value)
    {
        try
        {
            // Ownership of the value moves on to the record. The identifier keeps its 16 bits but
            // becomes signed, so 40000 arrives as -25536; DataParamSource::GetCustomField converts
            // the same way and finds the same field.
            m_record->SetCustomField(static_cast<SQLSMALLINT>(in_fieldId), std::move(in_value));
        }
        catch (...)
        {
            RethrowAsCallbackException();
        }
    }

    // DataParamSource ------------------------------------------------------------------------

    DataParamSource::DataParamSource(ImplParamDescriptorRecord& in_record, bool in_copyRecord)
        : ImplParamSource(in_record, in_copyRecord), m_isDefault(false)
    {
        Support::SqlDataFactory* factory = m_record->GetConnection()->GetSqlDataFactory();
        // Without a factory no value could be created, and the other methods use m_data without a
        // test.
        DROVO_ASSERT(factory);
        // The base is built first, so m_record already points to the copy if one was requested,
        // and the value is created for the same metadata that the source reports.
        m_data = factory->CreateNewSqlData(&m_record->GetMetadata());
    }

    DataParamSource::~DataParamSource() = default;

    namespace
    {
        // Shared refusal for the description setters below. The value was created for the current
        // metadata in the constructor, so the data store may not redescribe the parameter once it
        // is dealing with data.
        [[noreturn]] void RefuseDescriptionChange()
        {
            DROVO_THROW(MakeCallbackError<BadStateException>(ODBCMessage::CannotSetParmSrcAttrDuringPushData));
        }
    }

    // From here down to SetUnsigned the setters ignore their argument and throw BadStateException;
    // the description has to be complete before a source with data is created.
    void DataParamSource::SetCaseSensitive(bool)
    {
        RefuseDescriptionChange();
    }

    void DataParamSource::SetIntervalPrecision(std::int32_t)
    {
        RefuseDescriptionChange();
    }

    void DataParamSource::SetLength(std::uint32_t)
    {
        RefuseDescriptionChange();
    }

    void DataParamSource::SetName(const Support::drovo_wstring&)
    {
        RefuseDescriptionChange();
    }

    void DataParamSource::SetParameterType(DSI::ParameterType)
    {
        RefuseDescriptionChange();
    }

    void DataParamSource::SetPrecision(std::int16_t)
    {
        RefuseDescriptionChange();
    }

    void DataParamSource::SetScale(std::int16_t)
    {
        RefuseDescriptionChange();
    }

    void DataParamSource::SetEncoding(Support::EncodingType)
    {
        RefuseDescriptionChange();
    }

    void DataParamSource::SetNullable(DSI::Nullability)
    {
        RefuseDescriptionChange();
    }

    void DataParamSource::SetSQLType(std::int16_t)
    {
        RefuseDescriptionChange();
    }

    void DataParamSource::SetUnnamed(bool)
    {
        RefuseDescriptionChange();
    }

    void DataParamSource::SetUnsigned(bool)
    {
        RefuseDescriptionChange();
    }

    bool DataParamSource::IsNull()
    {
        return m_data->IsNull();
    }

    // False from construction. Once it is true, PushParamSource refuses to hand out data, and
    // ExecuteParamSource reports a more specific error when output is requested from an input.
    bool DataParamSource::IsInputDefaultValue()
    {
        return m_isDefault;
    }

    Support::AutoPtr<Support::AttributeData> DataParamSource::GetCustomField(std::uint16_t in_fieldId)
    {
        return m_record->GetMetadata().GetField(static_cast<std::int16_t>(in_fieldId));
    }

    // Refused like the other setters but with its own message. The value was passed by ownership,
    // so it is released as the exception leaves.
    void DataParamSource::SetCustomField(std::uint16_t, Support::AutoPtr<Support::AttributeData>)
    {
        DROVO_THROW(MakeCallbackError<BadStateException>(ODBCMessage::CannotSetParmSrcAttrDuringExecution));
    }

    void DataParamSource::SetNullValue(bool in_isNull)
    {
        m_data->SetNull(in_isNull);
    }

    // ExecuteParamSource ---------------------------------------------------------------------

    ExecuteParamSource::ExecuteParamSource(ImplParamDescriptorRecord& in_record, bool in_isInput, bool in_copyRecord)
        : DataParamSource(in_record, in_copyRecord), m_isInput(in_isInput), m_isPushed(false),
          m_isOutputRequested(false)
    {
        // Starts as null, so that a read before a value has been stored reports null instead of
        // the content of an unfilled buffer.
        SetNullValue(true);
        // The input side of an input-output parameter leaves the change for its output side to see.
        if (!((SQL_PARAM_INPUT_OUTPUT == in_record.GetParameterType()) && in_isInput))
        {
            // Clears the caller's record, not the copy. The base has already noted the old state,
            // so IsMetadataChanged of this source still gives the right answer.
            in_record.SetModified(false);
        }
    }

    // Common gate for both ways of reading an input. Output is tested first, so an output
    // parameter gets the error about its direction whether or not it is pushed. A pushed value is
    // not available through this source.
    void ExecuteParamSource::CheckInputReadable()
    {
        if (!m_isInput)
        {
            DROVO_THROW(MakeCallbackError<DSI::ReadFromOutputParamException>(ODBCMessage::CannotReadFromOutputParam));
        }
        if (m_isPushed)
        {
            DROVO_THROW(MakeCallbackError<DSI::NoDataInputParamException>(ODBCMessage::CannotReadFromPushedParam));
        }
    }

    Support::SqlData* ExecuteParamSource::GetSqlDataForOutput()
    {
        // An input is refused either way; the default value case is separated only to give the
        // data store the more specific exception.
        if (m_isInput)
        {
            if (IsInputDefaultValue())
            {
                DROVO_THROW(MakeCallbackError<DSI::WriteToDefaultParamException>(ODBCMessage::WriteToDefaultParam));
            }
            DROVO_THROW(MakeCallbackError<DSI::WriteToInputParamException>(ODBCMessage::WriteToInputParam));
        }
        // Records that the data store asked for the output value, whether or not it then writes to
        // it.
        m_isOutputRequested = true;
        return &GetSqlData();
    }

    bool ExecuteParamSource::IsPushedValue()
    {
        return m_isPushed;
    }

    const void* ExecuteParamSource::GetInputData(std::uint32_t& io_length)
    {
        CheckInputReadable();
        Support::SqlData& data = GetSqlData();
        // For a null value io_length is left as the caller had it, so the returned pointer must be
        // tested before the length is used.
        if (data.IsNull())
        {
            return nullptr;
        }
        io_length = data.GetLength();
        // No copy is made here; the caller works on the buffer of the data object that this source
        // holds.
        return data.GetBuffer();
    }

    Support::SqlData* ExecuteParamSource::GetInputSqlData()
    {
        CheckInputReadable();
        // A null value is returned as a data object in the null state, not as a null pointer as in
        // GetInputData.
        return &GetSqlData();
    }

    // PushParamSource ------------------------------------------------------------------------

    PushParamSource::PushParamSource(ImplParamDescriptorRecord& in_record) : DataParamSource(in_record, false)
    {
        // The source works on the caller's record without a copy, and the base has noted the
        // modified state before it is cleared here.
        in_record.SetModified(false);
    }

    // Pushing moves data from the application to the data store only, so there is no output value
    // to hand out.
    Support::SqlData* PushParamSource::GetSqlDataForOutput()
    {
        DROVO_THROW(MakeCallbackError<BadStateException>(ODBCMessage::CannotSetParmSrcAttrDuringPushData));
    }

    bool PushParamSource::IsPushedValue()
    {
        // Pushing is still under way here, so whether the value counts as pushed cannot be
        // answered yet.
        DROVO_THROW(MakeCallbackError<BadStateException>(ODBCMessage::PushValueStatusUnknown));
    }

    const void* PushParamSource::GetInputData(std::uint32_t& io_length)
    {
        // A parameter left at its default has no data to push. This is tested before the null
        // test, because a default is an error here while null is an ordinary value.
        if (IsInputDefaultValue())
        {
            DROVO_THROW(MakeCallbackError<DSI::NoDataInputParamException>(ODBCMessage::CannotReadFromDefaultParam));
        }
        Support::SqlData& data = GetSqlData();
        if (data.IsNull())
        {
            return nullptr;
        }
        // Set only for a value that is not null, as in ExecuteParamSource::GetInputData.
        io_length = data.GetLength();
        return data.GetBuffer();
    }

    Support::SqlData* PushParamSource::GetInputSqlData()
    {
        // Same refusal as in GetInputData, so both ways of reading agree on default values. A null
        // value passes and is seen from the returned object's state.
        if (IsInputDefaultValue())
        {
            DROVO_THROW(MakeCallbackError<DSI::NoDataInputParamException>(ODBCMessage::CannotReadFromDefaultParam));
        }
        return &GetSqlData();
    }
}
