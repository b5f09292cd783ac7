/*
 * Holds the description of one statement parameter and answers reads and writes of its descriptor
 * fields. Most type-dependent fields are not stored in the record itself: they go to an owned
 * metadata object, while m_type and m_intervalCode keep the verbose form of that object's concise
 * type and have to stay in step with it. GetField and SetField dispatch on the field identifier. A
 * write that stores something through SetField or SetCustomField ends in MarkModified, so the data
 * store learns of the change and consistency is checked anew. Fields of custom types take a
 * separate path, straight to the metadata.
 */
#include "ODBC/Descriptor/ImplParamDescriptorRecord.h"

#include "DSI/Core/ODBCSemantics.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "ODBC/Attributes/Attributes.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/DescriptorFieldIO.h"
#include "ODBC/Descriptor/DescriptorHelper.h"
#include "ODBC/Descriptor/InvalidTypeException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <cstring>

namespace Drovo::ODBC
{
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "ImplParamDescriptorRecord";
        // The environment property that holds the application's ODBC version.
        constexpr std::int32_t ENV_PROPERTY_ODBC_VERSION = 3;
        // SQL type of a parameter nobody has described yet.
        constexpr SQLSMALLINT INITIAL_SQL_TYPE = SQL_CHAR;

        using DescriptorFieldIO::Read;
        using DescriptorFieldIO::Write;

        // Falls back to SQL_OV_ODBC3 when there is no parent environment or it returns no version
        // property. That value lies below SQL_OV_ODBC3_80, so a record built this way is treated
        // as belonging to an application without stream parameters.
        std::int32_t ReadODBCVersion(DSI::IConnection* in_connection)
        {
            DSI::IEnvironment* environment = in_connection->GetParentEnvironment();
            const Support::AttributeData* version =
                (nullptr == environment) ? nullptr : environment->GetProperty(ENV_PROPERTY_ODBC_VERSION);
            return (nullptr == version) ? SQL_OV_ODBC3 : version->GetInt32Value();
        }

        // Common end of the default cases in GetField and SetField. Because it does not return, an
        // unknown identifier cannot reach the MarkModified call at the end of SetField.
        [[noreturn]] void ThrowUnknownField(Support::ILogger* in_log, SQLSMALLINT in_fieldIdentifier)
        {
            ERROR_LOG_SWALLOW_EXCEPTIONS(in_log, LOG_NAMESPACE, LOG_CLASS, "Field", "in_fieldIdent=%d",
                                         in_fieldIdentifier);
            DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidDescFieldIdent));
        }
    }

    // A new record is an unnamed, nullable input parameter and starts as modified, so the data
    // store sees it as changed at the first look. The connection is dereferenced for its metadata
    // factory and must not be null.
    ImplParamDescriptorRecord::ImplParamDescriptorRecord(DSI::IConnection* in_connection, SQLUSMALLINT in_paramNumber)
        : DescriptorRecord(in_connection, SQL_C_DEFAULT, 0),
          m_metadata(in_connection->GetTypeMetadataFactory()->CreateNewSqlTypeMetadata(INITIAL_SQL_TYPE)),
          m_parameterType(SQL_PARAM_INPUT), m_nullable(SQL_NULLABLE), m_caseSensitive(0), m_name(u""),
          m_unnamed(SQL_UNNAMED), m_paramNumber(in_paramNumber), m_isModified(true),
          m_odbcVersion(ReadODBCVersion(in_connection))
    {
        // The type fields describe the metadata the record starts with, so that a record that
        // was never typed is still consistent.
        m_type = DescriptorHelper::ConciseTypeToVerboseType(INITIAL_SQL_TYPE);
        m_intervalCode = DescriptorHelper::ConciseTypeToIntervalCode(INITIAL_SQL_TYPE);
    }

    // Cloning the metadata makes the copy independent: changing the type, length or precision of
    // one record leaves the other alone. ImplParamSource relies on this when it is asked to work
    // on a copy. The semantics pointer is shared, not cloned.
    ImplParamDescriptorRecord::ImplParamDescriptorRecord(const ImplParamDescriptorRecord& in_other)
        : DescriptorRecord(in_other), m_metadata(in_other.m_metadata->Clone()),
          m_parameterType(in_other.m_parameterType), m_nullable(in_other.m_nullable),
          m_caseSensitive(in_other.m_caseSensitive), m_name(in_other.m_name), m_unnamed(in_other.m_unnamed),
          m_paramNumber(in_other.m_paramNumber), m_isModified(in_other.m_isModified),
          m_odbcVersion(in_other.m_odbcVersion), m_semantics(in_other.m_semantics)
    {
    }

    // Defaulted here, where the full definition of SqlTypeMetadata is included, because the header
    // only forward declares the type that m_metadata owns.
    ImplParamDescriptorRecord::~ImplParamDescriptorRecord() = default;

    // The connection's own conversion table decides if it has one, so the set of accepted types
    // can differ between connections. Without one, the process-wide table answers.
    bool ImplParamDescriptorRecord::IsValidType(SQLSMALLINT in_type) const
    {
        Support::TypeConversionInfo* info = m_connection->GetTypeConversionInfo();
        return (nullptr == info) ? Support::TypeConversionInfo::GetProcessWideInstance().IsSupportedSQLType(in_type)
                                 : info->IsSupportedSQLType(in_type);
    }

    // Returns true if the type really changed, false if the same type was set again. The check
    // comes before the first write, so a refused type leaves the record as it was. The modified
    // flag is not touched here; SetField raises it after the call.
    bool ImplParamDescriptorRecord::SetConciseType(SQLSMALLINT in_type)
    {
        if (!IsValidConciseType(in_type))
        {
            DROVO_THROW(InvalidSQLTypeException(ODBCMessage::IllegalDescConciseType));
        }
        // Must be read before ChangeSqlType overwrites it, or the comparison at the end would find
        // no difference.
        const SQLSMALLINT previous = m_metadata->GetSqlType();
        // The existing metadata object is changed rather than replaced, so references handed out
        // earlier by GetMetadata still point to the record's current metadata.
        m_connection->GetTypeMetadataFactory()->ChangeSqlType(in_type, *m_metadata);
        // ODBC splits datetime and interval types into a verbose type and a code.
        // SQL_TYPE_TIMESTAMP (93), for example, is SQL_DATETIME (9) with code SQL_CODE_TIMESTAMP
        // (3). Both halves must be derived from the same concise type, or the three type fields
        // would contradict each other.
        m_type = DescriptorHelper::ConciseTypeToVerboseType(in_type);
        m_intervalCode = DescriptorHelper::ConciseTypeToIntervalCode(in_type);
        return previous != in_type;
    }

    // The two steps belong together: the flag tells the data store that there is something new,
    // and the reset withdraws a consistency result that was reached with the old values. SetName
    // and SetModified in the header do not come through here.
    void ImplParamDescriptorRecord::MarkModified()
    {
        m_isModified = true;
        ResetConsistency();
    }

    // Needed because GetMetadata hands out a writable reference, so the SQL type can change
    // without SetConciseType. The consistency state is reset only when one of the two derived
    // fields really differs. The modified flag stays as it is, since the change came from the data
    // store itself.
    void ImplParamDescriptorRecord::SyncTypeFields()
    {
        const SQLSMALLINT type = DescriptorHelper::ConciseTypeToVerboseType(m_metadata->GetSqlType());
        const SQLSMALLINT intervalCode = DescriptorHelper::ConciseTypeToIntervalCode(m_metadata->GetSqlType());
        if ((type != m_type) || (intervalCode != m_intervalCode))
        {
            m_type = type;
            m_intervalCode = intervalCode;
            ResetConsistency();
        }
    }

    SQLSMALLINT ImplParamDescriptorRecord::GetParameterType() const
    {
        // SetField stores only these three values and the constructor starts with the first, so
        // another value here is an internal error and not bad application input. That is why this
        // aborts instead of throwing.
        if ((SQL_PARAM_INPUT != m_parameterType) && (SQL_PARAM_INPUT_OUTPUT != m_parameterType) &&
            (SQL_PARAM_OUTPUT != m_parameterType))
        {
            DROVO_ABORT("Invalid parameter type %d", static_cast<int>(m_parameterType));
        }
        return m_parameterType;
    }

    // Numeric fields are written with the fixed width named in each case and do not consult
    // in_bufferLength, so out_value must have room for that type. Only the string fields use the
    // buffer length, the diagnostics manager and in_lengthsInChars.
    void ImplParamDescriptorRecord::GetField(DiagManager* io_diags, SQLSMALLINT in_fieldIdentifier,
                                             SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                             SQLINTEGER* out_stringLength, bool in_lengthsInChars) const
    {
        // Without semantics hooks, lengths count as available. When they are not, each length
        // field has its own substitute: SQL_DESC_LENGTH and a length-based SQL_DESC_PRECISION give
        // 0, SQL_DESC_OCTET_LENGTH gives SQL_NO_TOTAL.
        const bool lengthAvailable = (nullptr == m_semantics) || m_semantics->IsLengthAvailable(m_metadata.Get());
        const Support::SqlTypeMetadata& metadata = *m_metadata;
        // Testing the verbose type covers all datetime and interval subtypes with two comparisons.
        const bool isDatetimeOrInterval = (SQL_DATETIME == m_type) || (SQL_INTERVAL == m_type);
        switch (in_fieldIdentifier)
        {
            case SQL_DESC_CONCISE_TYPE:
                Write<SQLSMALLINT>(metadata.GetSqlType(), out_value, out_stringLength);
                return;
            case SQL_DESC_UNSIGNED:
                Write<SQLSMALLINT>(metadata.IsUnsigned() ? 1 : 0, out_value, out_stringLength);
                return;
            case SQL_DESC_FIXED_PREC_SCALE:
                Write<SQLSMALLINT>(metadata.IsFixedPrecScale() ? 1 : 0, out_value, out_stringLength);
                return;
            case SQL_DESC_CASE_SENSITIVE:
                Write<SQLINTEGER>(m_caseSensitive, out_value, out_stringLength);
                return;
            case SQL_DESC_TYPE_NAME:
                DescriptorHelper::ExtractString(io_diags, metadata.GetSqlTypeName(), in_bufferLength, out_value,
                                                out_stringLength, in_lengthsInChars);
                return;
            case SQL_DESC_DATETIME_INTERVAL_PRECISION:
                // The metadata has one slot for both character length and interval leading
                // precision. Exact numerics answer with their precision instead of that slot.
                Write<SQLINTEGER>(metadata.IsExactNumericType()
                                      ? static_cast<SQLINTEGER>(metadata.GetPrecision())
                                      : static_cast<SQLINTEGER>(metadata.GetLengthOrIntervalPrecision()),
                                  out_value, out_stringLength);
                return;
            case SQL_DESC_LOCAL_TYPE_NAME:
                DescriptorHelper::ExtractString(io_diags, metadata.GetTypeName(), in_bufferLength, out_value,
                                                out_stringLength, in_lengthsInChars);
                return;
            case SQL_DESC_NUM_PREC_RADIX:
                Write<SQLINTEGER>(metadata.GetNumPrecRadix(), out_value, out_stringLength);
                return;
            case SQL_DESC_PARAMETER_TYPE:
                Write<SQLSMALLINT>(m_parameterType, out_value, out_stringLength);
                return;
            case SQL_DESC_TYPE:
                Write<SQLSMALLINT>(m_type, out_value, out_stringLength);
                return;
            case SQL_DESC_LENGTH:
                // The stored number is turned into a column size by the metadata, so the result
                // can differ from the length that was set.
                Write<SQLLEN>(lengthAvailable ? static_cast<SQLLEN>(metadata.GetColumnSize(static_cast<std::uint64_t>(
                                                    metadata.GetLengthOrIntervalPrecision())))
                                              : 0,
                              out_value, out_stringLength);
                return;
            case SQL_DESC_PRECISION:
            {
                SQLSMALLINT precision = 0;
                // Numeric, datetime and interval types have a precision of their own. Other types
                // report their length instead, but the field is only 16 bits wide: a length of
                // 32767 is returned as such, while 32768 or more leaves the result at 0.
                if (metadata.IsApproximateNumericType() || metadata.IsExactNumericType() || metadata.IsDateTimeType() ||
                    metadata.IsIntervalType())
                {
                    precision = metadata.GetPrecision();
                }
                else if (lengthAvailable && (metadata.GetLengthOrIntervalPrecision() < 32768))
                {
                    precision = static_cast<SQLSMALLINT>(metadata.GetLengthOrIntervalPrecision());
                }
                Write<SQLSMALLINT>(precision, out_value, out_stringLength);
                return;
            }
            case SQL_DESC_SCALE:
                // For datetime and interval types the fractional seconds digits are the metadata's
                // precision, so that is what is reported as scale: a timestamp with 6 such digits
                // gives 6. A DECIMAL(10,2) gives its real scale, 2.
                Write<SQLSMALLINT>(isDatetimeOrInterval ? metadata.GetPrecision() : metadata.GetScale(), out_value,
                                   out_stringLength);
                return;
            case SQL_DESC_DATETIME_INTERVAL_CODE:
                Write<SQLSMALLINT>(m_intervalCode, out_value, out_stringLength);
                return;
            case SQL_DESC_NULLABLE:
                Write<SQLSMALLINT>(m_nullable, out_value, out_stringLength);
                return;
            case SQL_DESC_NAME:
                DescriptorHelper::ExtractString(io_diags, m_name, in_bufferLength, out_value, out_stringLength,
                                                in_lengthsInChars);
                return;
            case SQL_DESC_UNNAMED:
                Write<SQLSMALLINT>(m_unnamed, out_value, out_stringLength);
                return;
            case SQL_DESC_OCTET_LENGTH:
                // An unavailable octet length is reported as SQL_NO_TOTAL, which a caller can tell
                // apart from a true length of 0.
                Write<SQLLEN>(lengthAvailable ? static_cast<SQLLEN>(metadata.GetOctetLength())
                                              : static_cast<SQLLEN>(SQL_NO_TOTAL),
                              out_value, out_stringLength);
                return;
            // This and the other DESC_FIELD_ identifiers are additions to the ODBC ones. They can
            // be read here but not written: SetField has no case for them, nor for the type names,
            // the radix or SQL_DESC_FIXED_PREC_SCALE, and raises the unknown field error.
            case DESC_FIELD_DATA_SOURCE_TYPE:
                Write<SQLSMALLINT>(metadata.GetDataSourceType(), out_value, out_stringLength);
                return;
            case DESC_FIELD_ENCODING:
                Write<SQLINTEGER>(metadata.GetEncoding(), out_value, out_stringLength);
                return;
            case DESC_FIELD_EXTRA_ATTRIBUTE:
                Write<SQLSMALLINT>(metadata.GetExtraAttribute(), out_value, out_stringLength);
                return;
            default:
                ThrowUnknownField(m_connection->GetLog(), in_fieldIdentifier);
        }
    }

    // Cases that break share the MarkModified call at the end. Cases that return have called it
    // themselves, except SQL_DESC_DATA_PTR, which changes no field. A case that throws skips it. A
    // new case must follow one of these patterns, or the data store would miss the change.
    void ImplParamDescriptorRecord::SetField(SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value,
                                             SQLINTEGER in_bufferLength)
    {
        Support::SqlTypeMetadata& metadata = *m_metadata;
        // Taken before the switch, so it describes the type as it was on entry. The cases that
        // change the type do not use it.
        const bool isDatetimeOrInterval = (SQL_DATETIME == m_type) || (SQL_INTERVAL == m_type);
        switch (in_fieldIdentifier)
        {
            case SQL_DESC_CONCISE_TYPE:
                SetConciseType(Read<SQLSMALLINT>(in_value));
                break;
            case SQL_DESC_UNSIGNED:
                // Only SQL_TRUE (1) makes the type unsigned; another nonzero value, such as 2,
                // makes it signed.
                metadata.SetUnsigned(SQL_TRUE == Read<SQLSMALLINT>(in_value));
                break;
            case SQL_DESC_CASE_SENSITIVE:
                m_caseSensitive = Read<SQLINTEGER>(in_value);
                break;
            case SQL_DESC_DATETIME_INTERVAL_PRECISION:
            {
                const auto value = Read<SQLINTEGER>(in_value);
                metadata.SetLengthOrIntervalPrecision(static_cast<std::uint64_t>(value));
                MarkModified();
                // For these types precision is the same number as the length slot, so both are
                // written: 12 on a DECIMAL sets both to 12. Datetime and interval types use
                // precision for fractional seconds, and an approximate numeric keeps its own, so
                // neither may be overwritten here.
                if (!isDatetimeOrInterval && !metadata.IsApproximateNumericType())
                {
                    metadata.SetPrecision(static_cast<std::int16_t>(value));
                }
                return;
            }
            case SQL_DESC_PARAMETER_TYPE:
            {
                const auto value = Read<SQLSMALLINT>(in_value);
                if ((SQL_PARAM_INPUT == value) || (SQL_PARAM_INPUT_OUTPUT == value) || (SQL_PARAM_OUTPUT == value))
                {
                    m_parameterType = value;
                    break;
                }
                Support::ILogger* log = m_connection->GetLog();
                // Stream parameters came with ODBC 3.80. An application of that version gets an
                // extra log line explaining the refusal, but the request then ends in the same
                // error as any other invalid value.
                if (((SQL_PARAM_INPUT_OUTPUT_STREAM == value) || (SQL_PARAM_OUTPUT_STREAM == value)) &&
                    (m_odbcVersion >= static_cast<std::int32_t>(SQL_OV_ODBC3_80)))
                {
                    INFO_LOG_SWALLOW_EXCEPTIONS(log, LOG_NAMESPACE, LOG_CLASS, "SetField",
                                                "Stream parameters not supported YET");
                }
                ERROR_LOG_SWALLOW_EXCEPTIONS(log, LOG_NAMESPACE, LOG_CLASS, "SetField", "InvalidParameterType: %d",
                                             static_cast<int>(value));
                // Thrown before m_parameterType is touched, which keeps it within the three values
                // GetParameterType insists on.
                DROVO_THROW(MakeError(ODBCMessage::InvalidParameterType));
            }
            case SQL_DESC_TYPE:
            {
                const auto value = Read<SQLSMALLINT>(in_value);
                // Many types, such as SQL_INTEGER (4), are verbose and concise at once and can be
                // set directly. SQL_DATETIME and SQL_INTERVAL are excluded by name because their
                // values, 9 and 10, are also the ODBC 2 concise types SQL_DATE and SQL_TIME, so
                // the validity check alone could not tell them apart.
                if (IsValidConciseType(value) && (SQL_DATETIME != value) && (SQL_INTERVAL != value))
                {
                    SetConciseType(value);
                }
                else
                {
                    SetType(value);
                }
                break;
            }
            case SQL_DESC_LENGTH:
            {
                const auto value = Read<SQLULEN>(in_value);
                // The length slot of an interval holds its leading precision, so a length given
                // for an interval is passed on as a column size instead.
                if (SQL_INTERVAL == m_type)
                {
                    metadata.SetColumnSize(static_cast<std::uint32_t>(value));
                }
                else
                {
                    metadata.SetLengthOrIntervalPrecision(value);
                }
                MarkModified();
                // Same rule as for SQL_DESC_DATETIME_INTERVAL_PRECISION: a length of 20 on a
                // character type also becomes precision 20.
                if (!isDatetimeOrInterval && !metadata.IsApproximateNumericType())
                {
                    metadata.SetPrecision(static_cast<std::int16_t>(value));
                }
                return;
            }
            case SQL_DESC_PRECISION:
            {
                const auto value = Read<SQLSMALLINT>(in_value);
                // A precision set on an approximate numeric is ignored without an error, though
                // the record is still marked as modified. Otherwise a second field follows: 3 on a
                // timestamp sets precision and scale to 3, while 10 on a DECIMAL sets precision
                // and length to 10 and leaves its scale alone.
                if (!metadata.IsApproximateNumericType())
                {
                    metadata.SetPrecision(value);
                    if (isDatetimeOrInterval)
                    {
                        metadata.SetScale(value);
                    }
                    else
                    {
                        metadata.SetLengthOrIntervalPrecision(static_cast<std::uint64_t>(value));
                    }
                }
                break;
            }
            case SQL_DESC_SCALE:
            {
                const auto value = Read<SQLSMALLINT>(in_value);
                metadata.SetScale(value);
                MarkModified();
                // Counterpart of the SQL_DESC_PRECISION case: for datetime and interval types
                // scale and precision are one number and must be written together.
                if (isDatetimeOrInterval)
                {
                    metadata.SetPrecision(value);
                }
                return;
            }
            case SQL_DESC_DATETIME_INTERVAL_CODE:
                m_intervalCode = Read<SQLSMALLINT>(in_value);
                break;
            case SQL_DESC_NULLABLE:
                m_nullable = Read<SQLSMALLINT>(in_value);
                break;
            case SQL_DESC_DATA_PTR:
                // An implementation parameter descriptor has no data pointer. ODBC uses a write to
                // this field as a request to check the record, so in_value is ignored and nothing
                // is marked as modified.
                CheckConsistency(metadata.GetSqlType(), metadata);
                return;
            case SQL_DESC_NAME:
            {
                if (nullptr == in_value)
                {
                    m_name = drovo_wstring(u"");
                }
                else if (SQL_NTS == in_bufferLength)
                {
                    m_name = drovo_wstring(static_cast<const char16_t*>(in_value));
                }
                else
                {
                    // The length is in bytes and is halved to get characters: 10 bytes give 5, and
                    // the odd byte of 7 is dropped to give 3. Negative lengths other than SQL_NTS
                    // are raised to 0 and give an empty name.
                    m_name = drovo_wstring(static_cast<const char16_t*>(in_value),
                                           static_cast<std::int32_t>(std::max<SQLINTEGER>(in_bufferLength, 0) /
                                                                     static_cast<SQLINTEGER>(sizeof(char16_t))));
                }
                // Writing the name also switches the indicator, so the two fields need not be set
                // separately.
                m_unnamed = SQL_NAMED;
                break;
            }
            case SQL_DESC_UNNAMED:
                m_unnamed = Read<SQLSMALLINT>(in_value);
                break;
            case SQL_DESC_OCTET_LENGTH:
                metadata.SetOctetLength(Read<SQLLEN>(in_value));
                break;
            default:
                ThrowUnknownField(m_connection->GetLog(), in_fieldIdentifier);
        }
        MarkModified();
    }

    // The null test must come first, since the utilities are optional. GetCustomField and
    // SetCustomField do not repeat these checks, so a caller has to ask here first.
    bool ImplParamDescriptorRecord::IsCustomField(SQLSMALLINT in_fieldIdentifier) const
    {
        return (nullptr != m_sqlTypeUtilities) && m_sqlTypeUtilities->IsCustomType(m_metadata->GetSqlType()) &&
               (0 != m_metadata->GetCustomFields().count(in_fieldIdentifier));
    }

    void ImplParamDescriptorRecord::GetCustomField(DiagManager* io_diags, SQLSMALLINT in_fieldIdentifier,
                                                   SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                                   SQLINTEGER* out_stringLength, bool in_lengthsInChars) const
    {
        // Custom fields are exchanged with byte lengths only; a request for lengths in characters
        // is a caller's mistake.
        DROVO_ASSERT(!in_lengthsInChars);
        // The returned value is owned here and released on return, after its content has been
        // extracted to the caller's buffer.
        const Support::AutoPtr<Support::AttributeData> value = m_metadata->GetField(in_fieldIdentifier);
        Attributes::ExtractAttrData(io_diags, value.Get(), in_bufferLength, out_value, out_stringLength);
    }

    void ImplParamDescriptorRecord::SetCustomField(SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value,
                                                   SQLINTEGER in_bufferLength)
    {
        // The field's data type decides how the raw pointer is read. These utilities stand in when
        // the record has none of its own, and must live as long as the reference below that may
        // refer to them.
        const Support::SqlDataTypeUtilities stockUtilities;
        const Support::SqlDataTypeUtilities& utilities =
            (nullptr == m_sqlTypeUtilities) ? stockUtilities : *m_sqlTypeUtilities;
        SetCustomField(in_fieldIdentifier,
                       Support::AutoPtr<Support::AttributeData>(Attributes::MakeNewAttrData(
                           in_value, utilities.GetCustomFieldType(in_fieldIdentifier), in_bufferLength)));
    }

    // Both ways of setting a custom field end here: the application's raw value, wrapped by the
    // overload above, and the ready-made value from AutoPopulateParamSource.
    void ImplParamDescriptorRecord::SetCustomField(SQLSMALLINT in_fieldIdentifier,
                                                   Support::AutoPtr<Support::AttributeData> in_value)
    {
        m_metadata->SetField(in_fieldIdentifier, std::move(in_value));
        MarkModified();
    }
}
