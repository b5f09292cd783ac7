/*
 * Carries out ODBC statement calls and supplies the prepare, execute and result steps that they
 * share. Binding writes the application and parameter descriptors, the describe calls read the
 * implementation row descriptor (IRD), and calls that do not fit here throw a sequence or cursor
 * error. Execution runs from InternalPrepare, which builds a query manager, through
 * InternalExecute to StateForCurrentResult, which fills the IRD and picks the next state. The
 * state shared between calls sits in m_statement: the query manager, the prepared flag and the
 * descriptors. The query manager must be installed before execution, and the IRD is filled before
 * the state that relies on it is created.
 */
#include "ODBC/Statement/StatementState.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IDataEngine.h"
#include "DSI/Interfaces/IResult.h"
#include "DSI/Interfaces/IStatement.h"
#include "ODBC/Attributes/StatementAttributes.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/DescriptorHelper.h"
#include "ODBC/Descriptor/ImplParamDescriptor.h"
#include "ODBC/Descriptor/ImplRowDescriptor.h"
#include "ODBC/DrovoWStringHelper.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/QueryManager/QueryManager.h"
#include "ODBC/Statement/Statement.h"
#include "ODBC/Statement/StatementState1.h"
#include "ODBC/Statement/StatementStateCursor.h"
#include "ODBC/Statement/StatementStateExecuted.h"
#include "ODBC/Statement/StatementStatePrepared.h"
#include "Support/AttributeData.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/IODBCStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "Support/Variant.h"

#include <new>

namespace Drovo::ODBC
{
    using Support::CriticalSectionLock;
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "StatementState";
        // Data-store driver property: 1 makes approximate-numeric sizes come from the precision.
        constexpr std::int32_t DRIVER_PROP_APPROX_NUMERIC_SIZE_FROM_PRECISION = 30;

        // A property that the connection does not have reads as 0, which SQLBindCol takes to mean
        // that there is no limit.
        std::uint16_t ReadUInt16Info(Connection& in_connection, std::uint16_t in_infoType)
        {
            const Support::AttributeData* value = in_connection.GetInfoProperty(in_infoType);
            return (nullptr == value) ? 0 : value->GetUInt16Value();
        }

        bool IsApproximateNumeric(SQLSMALLINT in_type)
        {
            return (SQL_FLOAT == in_type) || (SQL_REAL == in_type) || (SQL_DOUBLE == in_type);
        }

        // Only the value 1 switches this on; a missing property or another number leaves sizes to
        // SQL_DESC_LENGTH.
        bool SizesFromPrecision(Connection& in_connection)
        {
            const Support::AttributeData* value =
                in_connection.GetDriverProperty(DRIVER_PROP_APPROX_NUMERIC_SIZE_FROM_PRECISION);
            return (nullptr != value) && (1 == value->GetUInt32Value());
        }

        // Sets one record field from a value: descriptors read non-pointer fields through the
        // pointer they are given.
        template <typename T>
        void SetRecordField(Descriptor& io_descriptor, SQLUSMALLINT in_recNumber, SQLSMALLINT in_field, T in_value)
        {
            // The address is that of the local copy, so it is valid only during this call. T must
            // have the exact width of the field, which is why callers spell it out instead of
            // letting it be deduced.
            io_descriptor.SetField(static_cast<SQLSMALLINT>(in_recNumber), in_field, &in_value, 0);
        }

        // Here the pointer itself is the value, so it is passed as it is and not by address, and
        // SQL_IS_POINTER marks it as such.
        void SetPointerField(Descriptor& io_descriptor, SQLUSMALLINT in_recNumber, SQLSMALLINT in_field,
                             SQLPOINTER in_pointer)
        {
            io_descriptor.SetField(static_cast<SQLSMALLINT>(in_recNumber), in_field, in_pointer, SQL_IS_POINTER);
        }
    }

    // Being noreturn, it lets callers that have a return type end with this call and no return
    // statement, as SQLExtendedFetch does.
    [[noreturn]] void StatementState::ThrowFunctionSequenceError()
    {
        DROVO_THROW(MakeError(ODBCMessage::FuncSeqErr));
    }

    [[noreturn]] void StatementState::ThrowInvalidCursorState()
    {
        DROVO_THROW(MakeError(ODBCMessage::InvalidCursorState));
    }

    // Binds a column buffer in the application row descriptor (ARD), or removes the binding when
    // the target pointer is null.
    void StatementState::SQLBindCol(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType, SQLPOINTER in_targetValue,
                                    SQLLEN in_bufferLength, SQLLEN* in_strLenOrInd)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLBindCol", "unused");
        // Column 0 is the bookmark column in ODBC. It is refused before the null pointer test, so
        // it cannot be unbound either.
        if (0 == in_columnNumber)
        {
            DROVO_THROW(MakeError(ODBCMessage::BookmarkColumnNotSupported));
        }
        Connection& connection = *m_statement->GetParentConnection();
        Support::TypeConversionInfo* conversionInfo = connection.GetDSIConnection().GetTypeConversionInfo();
        // A null target skips the type check, so unbinding works with whatever C type is passed.
        // With a real buffer, missing conversion info counts as an unsupported type and leads to
        // the throw at the end.
        if ((nullptr == in_targetValue) ||
            ((nullptr != conversionInfo) && conversionInfo->IsSupportedCType(in_targetType)))
        {
            try
            {
                AppDescriptor* ard = m_statement->GetARD();
                DROVO_ASSERT_NAMED("SQLBindCol", ard);
                const std::uint16_t maxColumns = ReadUInt16Info(connection, SQL_MAX_COLUMNS_IN_SELECT);
                // With a limit of 100, column 100 is accepted and 101 throws; a limit of 0 accepts
                // both. The limit holds for unbinding too.
                if ((0 == maxColumns) || (in_columnNumber <= maxColumns))
                {
                    if (nullptr != in_targetValue)
                    {
                        // ODBC gives this call one pointer for both length and indicator, while
                        // the descriptor keeps two fields, so it is passed twice.
                        ard->BindColumn(in_columnNumber, in_targetType, in_bufferLength, in_targetValue,
                                        in_strLenOrInd, in_strLenOrInd);
                    }
                    else
                    {
                        ard->DropRecord(in_columnNumber);
                    }
                    return;
                }
                // Thrown inside the try block, so the handler below logs it before it goes on to
                // the caller.
                DROVO_THROW(MakeError(ODBCMessage::InvalidDescIndex));
            }
            catch (...)
            {
                EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLBindCol");
                throw;
            }
        }
        DROVO_THROW(MakeError(ODBCMessage::SqlCTypeNotSupported));
    }

    // Splits one call over two descriptors: the application side (APD) gets the C type and
    // buffers, the implementation side (IPD) gets the SQL type and its size. The argument checks
    // come before the first write, so a call refused by them leaves both descriptors as they were.
    void StatementState::SQLBindParameter(SQLUSMALLINT in_parameterNumber, SQLSMALLINT in_inputOutputType,
                                          SQLSMALLINT in_valueType, SQLSMALLINT in_parameterType,
                                          SQLULEN in_columnSize, SQLSMALLINT in_decimalDigits,
                                          SQLPOINTER in_parameterValue, SQLLEN in_bufferLength,
                                          SQLLEN* in_strLenOrInd)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLBindParameter", "unused");
        DSI::IConnection& dsiConnection = m_statement->GetParentConnection()->GetDSIConnection();
        Support::TypeConversionInfo* conversionInfo = dsiConnection.GetTypeConversionInfo();
        // The null test here also covers the uses of conversionInfo further down, which do not
        // repeat it.
        if ((nullptr == conversionInfo) || !conversionInfo->IsSupportedCType(in_valueType))
        {
            DROVO_THROW(MakeError(ODBCMessage::SqlCTypeNotSupportedBufferType));
        }
        if (!conversionInfo->IsSupportedSQLType(in_parameterType))
        {
            DROVO_THROW(MakeError(ODBCMessage::SqlTypeNotSupported));
        }
        if (!conversionInfo->CanConvertCToSql(in_valueType, in_parameterType))
        {
            DROVO_THROW(MakeError(ODBCMessage::DataConvNotSupported));
        }
        // An output-only character or binary parameter that claims room for data must have a
        // buffer. A null pointer with length 0 passes, as does a null pointer for an input
        // parameter.
        if ((SQL_PARAM_OUTPUT == in_inputOutputType) && (nullptr == in_parameterValue) &&
            ((SQL_C_CHAR == in_valueType) || (SQL_C_BINARY == in_valueType)) && (in_bufferLength >= 1))
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidArgumentValue));
        }

        AppDescriptor& apd = *m_statement->GetAPD();
        ImplParamDescriptor& ipd = *m_statement->GetIPD();
        // Both locks are declared outside the try block, so they are still held while the handler
        // undoes a failed bind. Code that needs both must take them in this order, APD first, or
        // two threads could block each other.
        CriticalSectionLock apdLock(apd.GetLock());
        CriticalSectionLock ipdLock(ipd.GetLock());

        // The counts from before the bind let the handler tell whether this call added a record.
        SQLSMALLINT apdCount = 0;
        SQLSMALLINT ipdCount = 0;
        apd.GetHeaderField(SQL_DESC_COUNT, &apdCount, nullptr);
        ipd.GetHeaderField(SQL_DESC_COUNT, &ipdCount, nullptr);
        try
        {
            SetPointerField(apd, in_parameterNumber, SQL_DESC_OCTET_LENGTH_PTR, in_strLenOrInd);
            SetPointerField(apd, in_parameterNumber, SQL_DESC_INDICATOR_PTR, in_strLenOrInd);
            // Under ODBC rules, setting a type can reset dependent fields to their defaults. The
            // type therefore goes in before the length, precision and scale that belong to it.
            SetRecordField<SQLSMALLINT>(apd, in_parameterNumber, SQL_DESC_CONCISE_TYPE, in_valueType);
            SetRecordField<SQLLEN>(apd, in_parameterNumber, SQL_DESC_OCTET_LENGTH, in_bufferLength);

            SetRecordField<SQLSMALLINT>(ipd, in_parameterNumber, SQL_DESC_CONCISE_TYPE, in_parameterType);
            SetRecordField<SQLSMALLINT>(ipd, in_parameterNumber, SQL_DESC_PARAMETER_TYPE, in_inputOutputType);

            const Support::SqlDataTypeUtilities* sqlTypes = dsiConnection.GetSqlDataTypeUtilities();
            DROVO_ASSERT_NAMED("SQLBindParameter", sqlTypes);
            // Each type family keeps its size in a different field. A VARCHAR of size 50 stores
            // length 50, a DECIMAL(10,2) stores precision 10 and scale 2, and a timestamp with 3
            // decimal digits stores precision 3. A type that matches no branch keeps what setting
            // its type left behind.
            if (sqlTypes->IsCharacterOrBinaryType(in_parameterType) || sqlTypes->IsWideCharacterType(in_parameterType))
            {
                SetRecordField<SQLULEN>(ipd, in_parameterNumber, SQL_DESC_LENGTH, in_columnSize);
            }
            else if (sqlTypes->IsExactNumericType(in_parameterType))
            {
                // The size arrives as SQLULEN, but the precision field is an SQLSMALLINT, so it is
                // narrowed first.
                SetRecordField<SQLSMALLINT>(ipd, in_parameterNumber, SQL_DESC_PRECISION,
                                            static_cast<SQLSMALLINT>(in_columnSize));
                SetRecordField<SQLSMALLINT>(ipd, in_parameterNumber, SQL_DESC_SCALE, in_decimalDigits);
            }
            else if (sqlTypes->IsIntegerType(in_parameterType))
            {
                // Integers take neither size nor digits from the call. For input parameters, the C
                // type can still tell whether the value is signed.
                if (SQL_PARAM_INPUT == in_inputOutputType)
                {
                    const Support::SqlCDataTypeUtilities* cTypes = dsiConnection.GetSqlCDataTypeUtilities();
                    bool isUnsigned = false;
                    // This compares the two records written above, so both concise types must
                    // already be set. If signedness cannot be determined, SQL_DESC_UNSIGNED is
                    // left alone.
                    if ((nullptr != cTypes) &&
                        cTypes->DetermineCIntegerSignedness(apd.GetRecordOrDefault(in_parameterNumber)->GetMetadata(),
                                                            ipd.GetRecordOrDefault(in_parameterNumber)->GetMetadata(),
                                                            isUnsigned))
                    {
                        SetRecordField<SQLSMALLINT>(ipd, in_parameterNumber, SQL_DESC_UNSIGNED,
                                                    isUnsigned ? SQL_TRUE : SQL_FALSE);
                    }
                }
            }
            else if (sqlTypes->IsApproximateNumericType(in_parameterType))
            {
                // Only the column size counts for approximate numbers; the decimal digits are
                // ignored.
                SetRecordField<SQLSMALLINT>(ipd, in_parameterNumber, SQL_DESC_PRECISION,
                                            static_cast<SQLSMALLINT>(in_columnSize));
            }
            else if (sqlTypes->IsTimeOrTimestampType(in_parameterType) ||
                     (SQL_INTERVAL_SECOND == in_parameterType) || (SQL_INTERVAL_DAY_TO_SECOND == in_parameterType) ||
                     (SQL_INTERVAL_HOUR_TO_SECOND == in_parameterType) ||
                     (SQL_INTERVAL_MINUTE_TO_SECOND == in_parameterType))
            {
                // For types with a seconds part, the decimal digits give the number of fractional
                // second digits, which ODBC keeps in the precision field. The column size is not
                // used.
                SetRecordField<SQLSMALLINT>(ipd, in_parameterNumber, SQL_DESC_PRECISION, in_decimalDigits);
            }

            // The data pointer must come last. ODBC ties the consistency check of a record to
            // setting this field, and changing other fields of a bound application record can
            // clear it.
            SetPointerField(apd, in_parameterNumber, SQL_DESC_DATA_PTR, in_parameterValue);
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLBindParameter");
            // A failed bind leaves no half-made record behind.
            SQLSMALLINT count = 0;
            // Example: with 2 records before the call, a failed bind of parameter 3 that raised
            // the count to 3 drops record 3. An unchanged count means that no record was added, so
            // nothing is dropped.
            apd.GetHeaderField(SQL_DESC_COUNT, &count, nullptr);
            if (count != apdCount)
            {
                apd.DropRecord(in_parameterNumber);
            }
            // Checked on its own, since the failure may have come before the IPD was touched.
            ipd.GetHeaderField(SQL_DESC_COUNT, &count, nullptr);
            if (count != ipdCount)
            {
                ipd.DropRecord(in_parameterNumber);
            }
            // Rethrows the original exception, so the caller sees the real cause and not the
            // clean-up.
            throw;
        }
    }

    // Recognises the special argument patterns by which SQLTables lists catalogs, schemas or table
    // types instead of tables. The arguments are expected in the order catalog, schema, table,
    // type.
    std::int32_t StatementState::GetEffectiveCatalogFunctionId(std::int32_t in_catalogFunctionId,
                                                               const std::vector<Support::Variant>& in_arguments,
                                                               bool in_isMetadataId)
    {
        constexpr std::int32_t SQL_TABLES = 0;
        constexpr std::int32_t SQL_TABLES_CATALOGS = 1;
        constexpr std::int32_t SQL_TABLES_SCHEMAS = 2;
        constexpr std::int32_t SQL_TABLES_TABLE_TYPES = 3;
        // With SQL_ATTR_METADATA_ID on, arguments are plain identifiers and "%" has no special
        // meaning. The size test protects the access to index 3 below.
        if ((SQL_TABLES != in_catalogFunctionId) || in_isMetadataId || (in_arguments.size() < 4))
        {
            return in_catalogFunctionId;
        }
        // A null argument (the application passed no pointer) matches neither "%" nor "".
        const auto is = [&in_arguments](std::size_t in_index, const char16_t* in_text) {
            const drovo_wstring& value = in_arguments[in_index].GetWStringValue();
            return !value.IsNull() && (value == drovo_wstring(in_text));
        };
        // The type argument is not looked at here, nor in the schema case. ("%", "", "") gives 1,
        // while (null, "%", "") matches no pattern, because a null is not an empty string.
        if (is(0, u"%") && is(1, u"") && is(2, u""))
        {
            return SQL_TABLES_CATALOGS;
        }
        if (is(0, u"") && is(1, u"%") && is(2, u""))
        {
            return SQL_TABLES_SCHEMAS;
        }
        // Only this pattern needs the fourth argument: ("", "", "", "%") gives 3. The three
        // patterns exclude each other, so the order of the tests does not matter.
        if (is(0, u"") && is(1, u"") && is(2, u"") && is(3, u"%"))
        {
            return SQL_TABLES_TABLE_TYPES;
        }
        // Mixed patterns such as ("%", "%", "") are ordinary table searches and keep the id 0.
        return in_catalogFunctionId;
    }

    // Reads one field of one IRD column. Text goes to the character buffer, numbers are widened
    // into the SQLLEN output, and the type of the field decides which of the two outputs is used.
    // The IRD stays locked throughout, so the type and the value come from the same column
    // description.
    StatementStateResult StatementState::DoColAttributeAllFields(SQLUSMALLINT in_columnNumber,
                                                                 SQLUSMALLINT in_fieldIdentifier,
                                                                 SQLPOINTER out_characterAttribute,
                                                                 SQLSMALLINT in_bufferLength,
                                                                 SQLSMALLINT* out_stringLength,
                                                                 SQLLEN* out_numericAttribute)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLColAttribute", "unused");
        ImplRowDescriptor& ird = *m_statement->GetIRD();
        DiagManager* diags = &m_statement->GetDiagManager();
        CriticalSectionLock lock(ird.GetLock());

        // A changeable copy, because the field that is read may differ from the one asked for.
        SQLSMALLINT field = static_cast<SQLSMALLINT>(in_fieldIdentifier);
        switch (field)
        {
            // These are descriptor fields that cannot be asked for as column attributes, so they
            // are refused before the IRD is read.
            case SQL_DESC_ARRAY_STATUS_PTR:
            case SQL_DESC_DATETIME_INTERVAL_PRECISION:
            case SQL_DESC_ROWS_PROCESSED_PTR:
            case SQL_DESC_DATETIME_INTERVAL_CODE:
            case SQL_DESC_ALLOC_TYPE:
                DROVO_THROW(MakeError(ODBCMessage::InvalidColAttrFieldIdent));
            default:
                break;
        }
        const SQLSMALLINT record = static_cast<SQLSMALLINT>(in_columnNumber);
        try
        {
            // Both fields are numeric, so without a numeric output there is nothing to redirect
            // and the column type need not be read.
            if ((nullptr != out_numericAttribute) && ((SQL_DESC_LENGTH == field) || (SQL_DESC_OCTET_LENGTH == field)))
            {
                SQLSMALLINT type = 0;
                ird.GetField(diags, record, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr, false);
                if ((SQL_DESC_LENGTH == field) && IsApproximateNumeric(type))
                {
                    // For example, asking for SQL_DESC_LENGTH of an SQL_DOUBLE column returns its
                    // precision.
                    field = SQL_DESC_PRECISION;
                }
                else if ((SQL_DESC_OCTET_LENGTH == field) && ((SQL_NUMERIC == type) || (SQL_DECIMAL == type)))
                {
                    // Asking for the octet length of a DECIMAL column returns its display size
                    // instead.
                    field = SQL_DESC_DISPLAY_SIZE;
                }
            }

            // Numeric fields report this length, the same 8 that DoColAttributeOnlyCount gives;
            // the text branch overwrites it.
            SQLINTEGER length = 8;
            // This must follow the redirection above, so that the variable chosen below has the
            // width of the field that is really read.
            const DescFieldType fieldType = DescriptorHelper::MapToDescFieldType(
                field, m_statement->GetParentConnection()->GetDSIConnection().GetSqlDataTypeUtilities());
            switch (fieldType)
            {
                case DESC_FIELD_WSTRING:
                    ird.GetField(diags, record, field, out_characterAttribute, in_bufferLength, &length, false);
                    break;
                case DESC_FIELD_SMALLINT:
                    if (nullptr != out_numericAttribute)
                    {
                        // GetField writes through an untyped pointer, so the local must have
                        // exactly the width of the field. Handing over the SQLLEN directly would
                        // leave its upper bytes unset. The assignment then keeps the sign: -1
                        // stays -1.
                        SQLSMALLINT value = 0;
                        ird.GetField(diags, record, field, &value, 0, nullptr, false);
                        *out_numericAttribute = value;
                    }
                    break;
                case DESC_FIELD_USMALLINT:
                    if (nullptr != out_numericAttribute)
                    {
                        // Read as unsigned, 65535 stays 65535 and does not turn into -1.
                        SQLUSMALLINT value = 0;
                        ird.GetField(diags, record, field, &value, 0, nullptr, false);
                        *out_numericAttribute = value;
                    }
                    break;
                case DESC_FIELD_INTEGER:
                    if (nullptr != out_numericAttribute)
                    {
                        SQLINTEGER value = 0;
                        ird.GetField(diags, record, field, &value, 0, nullptr, false);
                        *out_numericAttribute = value;
                    }
                    break;
                case DESC_FIELD_UINTEGER:
                    if (nullptr != out_numericAttribute)
                    {
                        SQLUINTEGER value = 0;
                        ird.GetField(diags, record, field, &value, 0, nullptr, false);
                        *out_numericAttribute = static_cast<SQLLEN>(value);
                    }
                    break;
                case DESC_FIELD_LEN:
                case DESC_FIELD_ULEN:
                    if (nullptr != out_numericAttribute)
                    {
                        // The field is already as wide as the output, so no local is needed.
                        ird.GetField(diags, record, field, out_numericAttribute, 0, nullptr, false);
                    }
                    break;
                case DESC_FIELD_POINTER:
                case DESC_FIELD_INVALID:
                    // Pointer fields have no place in either output, so they are refused just like
                    // unknown ones.
                    DROVO_THROW(MakeError(ODBCMessage::InvalidDescFieldIdent));
            }

            if (nullptr != out_stringLength)
            {
                // The output is a signed 16-bit number, so a length of 40000 is reported as 32767
                // with a warning in the log. Only the reported length changes here, not the text
                // already written.
                if (length >= 0x8000)
                {
                    WARNING_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLColAttribute",
                                "Output string length truncated from %d to %d", static_cast<int>(length), 32767);
                    length = 32767;
                }
                *out_stringLength = static_cast<SQLSMALLINT>(length);
            }
        }
        catch (const NoDataException&)
        {
            // A column for which the IRD has no data becomes an index error, so that "no data"
            // does not reach the caller as an ordinary result.
            DROVO_THROW(MakeError(ODBCMessage::InvalidDescIndex));
        }
        return StatementStateResult(SQL_SUCCESS);
    }

    // Answers only SQL_DESC_COUNT, which is why no column number is taken; other fields throw.
    StatementStateResult StatementState::DoColAttributeOnlyCount(SQLUSMALLINT in_fieldIdentifier,
                                                                 SQLSMALLINT* out_stringLength,
                                                                 SQLLEN* out_numericAttribute)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLColAttribute", "unused");
        if (SQL_DESC_COUNT != in_fieldIdentifier)
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidDescFieldIdent));
        }
        if (nullptr != out_stringLength)
        {
            *out_stringLength = 8;
        }
        if (nullptr != out_numericAttribute)
        {
            ImplRowDescriptor& ird = *m_statement->GetIRD();
            CriticalSectionLock lock(ird.GetLock());
            SQLSMALLINT count = 0;
            try
            {
                // An IRD that is not populated is not asked at all and counts as 0 columns, as
                // does a NoDataException below.
                if (ird.IsPopulated())
                {
                    ird.GetHeaderField(SQL_DESC_COUNT, &count, nullptr);
                }
            }
            catch (const NoDataException&)
            {
                count = 0;
            }
            *out_numericAttribute = count;
        }
        return StatementStateResult(SQL_SUCCESS);
    }

    // Passes the request on and returns null, since cancelling by itself names no next state.
    std::unique_ptr<StatementState> StatementState::SQLCancel()
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLCancel", "unused");
        // If there is nothing to cancel, the call does nothing and raises no error.
        if (m_statement->IsCancelable())
        {
            m_statement->GetDSIStatement().Cancel();
            // A statement may have no query manager yet, so null is expected here and is not an
            // error, unlike in RequireQueryManager.
            if (QueryManager* manager = m_statement->GetQueryManager())
            {
                manager->CancelExecute(true);
            }
        }
        return nullptr;
    }

    // Without an open cursor there is nothing to close, so this always throws. SQLFreeStmt with
    // SQL_CLOSE tolerates the same situation.
    std::unique_ptr<StatementState> StatementState::SQLCloseCursor()
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLCloseCursor", "unused");
        ThrowInvalidCursorState();
    }

    // Each output pointer may be null and is then skipped. The column type is read regardless,
    // because both the size and the decimal digits depend on it.
    void StatementState::SQLDescribeColW(SQLUSMALLINT in_columnNumber, SQLWCHAR* out_columnName,
                                         SQLSMALLINT in_bufferLength, SQLSMALLINT* out_nameLength,
                                         SQLSMALLINT* out_dataType, SQLULEN* out_columnSize,
                                         SQLSMALLINT* out_decimalDigits, SQLSMALLINT* out_nullable)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLDescribeColW", "unused");
        ImplRowDescriptor& ird = *m_statement->GetIRD();
        DiagManager* diags = &m_statement->GetDiagManager();
        CriticalSectionLock lock(ird.GetLock());

        SQLSMALLINT count = 0;
        ird.GetHeaderField(SQL_DESC_COUNT, &count, nullptr);
        // With 3 columns, 1 to 3 pass. Column 0, the bookmark column, is refused together with
        // numbers beyond the count.
        if ((0 == in_columnNumber) || (in_columnNumber > static_cast<SQLUSMALLINT>(count)))
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidDescIndex));
        }
        const SQLSMALLINT record = static_cast<SQLSMALLINT>(in_columnNumber);
        // The length alone is reason enough to read the name, since an application may pass a null
        // buffer just to learn the size it needs.
        if ((nullptr != out_columnName) || (nullptr != out_nameLength))
        {
            SQLINTEGER nameLength = 0;
            ird.GetField(diags, record, SQL_DESC_NAME, out_columnName, in_bufferLength, &nameLength, true);
            if (nullptr != out_nameLength)
            {
                *out_nameLength = static_cast<SQLSMALLINT>(nameLength);
            }
        }
        SQLSMALLINT type = 0;
        ird.GetField(diags, record, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr, true);
        if (nullptr != out_dataType)
        {
            *out_dataType = type;
        }
        if (nullptr != out_columnSize)
        {
            if (IsApproximateNumeric(type) && SizesFromPrecision(*m_statement->GetParentConnection()))
            {
                SQLSMALLINT precision = 0;
                // Read into a local because the field is 16 bits wide. SQL_NO_TOTAL is negative
                // and would become a huge number when cast to SQLULEN, so it is reported as 0,
                // while a precision of 15 gives 15.
                ird.GetField(diags, record, SQL_DESC_PRECISION, &precision, 0, nullptr, true);
                *out_columnSize = (SQL_NO_TOTAL == precision) ? 0 : static_cast<SQLULEN>(precision);
            }
            else
            {
                ird.GetField(diags, record, SQL_DESC_LENGTH, out_columnSize, 0, nullptr, true);
            }
        }
        if (nullptr != out_decimalDigits)
        {
            // Time types keep their fractional second digits in the precision field, other types
            // keep their digits in the scale. The ODBC 2 type codes are tested next to the ODBC 3
            // ones.
            const bool isTime = (SQL_TIME == type) || (SQL_TIMESTAMP == type) || (SQL_TYPE_TIME == type) ||
                                (SQL_TYPE_TIMESTAMP == type);
            ird.GetField(diags, record, isTime ? SQL_DESC_PRECISION : SQL_DESC_SCALE, out_decimalDigits, 0, nullptr,
                         true);
        }
        if (nullptr != out_nullable)
        {
            ird.GetField(diags, record, SQL_DESC_NULLABLE, out_nullable, 0, nullptr, true);
        }
    }

    // The parameters stay unnamed because the call is refused whatever their values are.
    void StatementState::SQLDescribeParam(SQLUSMALLINT, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLDescribeParam", "unused");
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementState::SQLExtendedFetch(SQLUSMALLINT, SQLLEN, SQLULEN*, SQLUSMALLINT*)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLExtendedFetch", "unused");
        ThrowFunctionSequenceError();
    }

    // Handles the options that need no change of state, hence the null result.
    std::unique_ptr<StatementState> StatementState::SQLFreeStmt(SQLUSMALLINT in_option)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLFreeStmt", "unused");
        // In ODBC, setting SQL_DESC_COUNT to 0 removes all records, so one header write releases
        // all bindings at once.
        SQLSMALLINT zero = 0;
        switch (in_option)
        {
            // Nothing to close in this case, and ODBC does not treat that as an error.
            case SQL_CLOSE:
                break;
            case SQL_UNBIND:
            {
                AppDescriptor& ard = *m_statement->GetARD();
                CriticalSectionLock lock(ard.GetLock());
                ard.SetHeaderField(SQL_DESC_COUNT, &zero);
                break;
            }
            case SQL_RESET_PARAMS:
            {
                // Only the APD is emptied; what the IPD says about the parameters stays.
                AppDescriptor& apd = *m_statement->GetAPD();
                CriticalSectionLock lock(apd.GetLock());
                apd.SetHeaderField(SQL_DESC_COUNT, &zero);
                break;
            }
            case SQL_DROP:
                DROVO_ABORT("SQLFreeStmt(SQL_DROP) should have been mapped to SQLFreeHandle by DM or CInterface.cpp");
            default:
                DROVO_THROW(MakeError(ODBCMessage::InvalidFreeStmtOptionIdent));
        }
        return nullptr;
    }

    void StatementState::SQLGetCursorNameW(SQLWCHAR* out_cursorName, SQLSMALLINT in_bufferLength,
                                           SQLSMALLINT* out_nameLength)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLGetCursorNameW", "unused");
        DrovoWStringHelper::DoExtract(m_statement->GetCursorName(), true, out_cursorName, in_bufferLength,
                                      out_nameLength, &m_statement->GetDiagManager(), nullptr);
    }

    void StatementState::SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                         SQLINTEGER* out_stringLength)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLGetStmtAttrW", "unused");
        m_statement->GetAttributes()->GetAttribute(in_attribute, out_value, in_bufferLength, out_stringLength);
    }

    void StatementState::SQLNumParams(SQLSMALLINT* out_parameterCount)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLNumParams", "unused");
        // Fetched before the output pointer is tested, so a missing query manager is reported even
        // when the caller passes null.
        QueryManager& manager = RequireQueryManager();
        if (nullptr != out_parameterCount)
        {
            *out_parameterCount = static_cast<SQLSMALLINT>(manager.GetNumParams());
        }
    }

    void StatementState::SQLNumResultCols(SQLSMALLINT* out_columnCount)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLNumResultCols", "unused");
        if (nullptr != out_columnCount)
        {
            ImplRowDescriptor& ird = *m_statement->GetIRD();
            CriticalSectionLock lock(ird.GetLock());
            if (ird.IsPopulated())
            {
                // A row count or a statement without a result set describes no column.
                *out_columnCount = ird.GetHeader().m_count;
                return;
            }
            // Unlike in DoColAttributeOnlyCount, nothing is caught here, so an exception for an
            // IRD that is not populated reaches the caller.
            ird.GetHeaderField(SQL_DESC_COUNT, out_columnCount, nullptr);
        }
    }

    StatementStateResult StatementState::SQLParamData(SQLPOINTER*)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLParamData", "unused");
        ThrowFunctionSequenceError();
    }

    // Replaces the current statement by a newly prepared one. The new query manager must be
    // installed before PreparedState is called, which reads its metadata.
    StatementStateResult StatementState::SQLPrepareW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLPrepareW", "unused");
        // Returns an error without a new state; the previous query manager is still in place at
        // this point.
        if (!m_statement->GetParentConnection()->BeginTransactionIfNeeded(m_statement))
        {
            return StatementStateResult(SQL_ERROR);
        }
        // A bad length is refused before anything of the old statement is let go.
        CheckTextLength(in_textLength);
        // The old manager goes before the new one is built, so the two do not exist side by side.
        // If InternalPrepare throws, the statement is left with none.
        m_statement->SetQueryManager(nullptr);
        m_statement->SetQueryManager(InternalPrepare(in_statementText, in_textLength, false));
        // Set only after the prepare has succeeded. LeaveResults uses this flag to decide whether
        // to return to the prepared state.
        m_statement->SetPrepared(true);
        return StatementStateResult(PreparedState(), SQL_SUCCESS);
    }

    StatementStateResult StatementState::SQLPutData(SQLPOINTER, SQLLEN)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLPutData", "unused");
        ThrowFunctionSequenceError();
    }

    // Gives -1, the ODBC value for an unknown count, if there is no current result or if it cannot
    // tell its count. A known count of 0 is reported as 0.
    void StatementState::SQLRowCount(SQLLEN* out_rowCount)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLRowCount", "unused");
        QueryManager& manager = RequireQueryManager();
        if (nullptr != out_rowCount)
        {
            DSI::IResult* result = manager.GetCurrentResult();
            std::uint64_t count = 0;
            *out_rowCount = ((nullptr != result) && result->TryGetRowCount(count)) ? static_cast<SQLLEN>(count) : -1;
        }
    }

    void StatementState::SQLSetCursorNameW(SQLWCHAR* in_cursorName, SQLSMALLINT in_nameLength)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLSetCursorNameW", "unused");
        drovo_wstring name;
        Support::Platform::GetPlatform()->GetODBCStringConverter()->ConvertSQLWCHARCharsToWString(
            in_cursorName, static_cast<std::int32_t>(in_nameLength), false, name, false);
        // Set through the connection, with the statement passed along; SQLGetCursorNameW reads the
        // name back from the statement.
        m_statement->GetParentConnection()->SetCursorNameForStatement(name, *m_statement);
    }

    void StatementState::SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_stringLength)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLSetStmtAttrW", "unused");
        m_statement->GetAttributes()->SetAttribute(in_attribute, in_value, in_stringLength);
    }

    // SQL_NTS, which marks null-terminated text, is the one negative length allowed. A length of 5
    // passes, while 0 and -1 throw, so empty text with an explicit length is refused.
    void StatementState::CheckTextLength(SQLINTEGER in_textLength)
    {
        if ((in_textLength <= 0) && (SQL_NTS != in_textLength))
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidStrOrBuffLen));
        }
    }

    // Spares callers the null test. The manager belongs to the statement, so the reference must
    // not be used after SetQueryManager has replaced it.
    QueryManager& StatementState::RequireQueryManager()
    {
        QueryManager* manager = m_statement->GetQueryManager();
        if (nullptr == manager)
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidQueryMgr));
        }
        return *manager;
    }

    // Builds a query manager for the text and hands it over without installing it; the caller
    // passes it to SetQueryManager.
    std::unique_ptr<QueryManager> StatementState::InternalPrepare(SQLWCHAR* in_statementText,
                                                                  SQLINTEGER in_textLength, bool in_isExecuteDirect)
    {
        // SQLPrepareW has already checked this, but DoExecDirect has not. Standing outside the try
        // block, the check lets its error pass unchanged.
        CheckTextLength(in_textLength);
        try
        {
            drovo_wstring text;
            Support::Platform::GetPlatform()->GetODBCStringConverter()->ConvertSQLWCHARCharsToWString(
                in_statementText, in_textLength, false, text, false);
            // Statement text can hold literals with secrets: it is written at DEBUG only.
            DEBUG_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "InternalPrepare", "SQL: %s",
                      text.GetAsUTF8().c_str());
            QueryExecutor::Mode mode = QueryExecutor::MODE_EXECUTE_DIRECT;
            // The auto IPD attribute matters only for a separate prepare. If it is missing, it
            // counts as off.
            if (!in_isExecuteDirect)
            {
                const Support::AttributeData* autoIpd = m_statement->GetAttributes()->GetAttribute(SQL_ATTR_ENABLE_AUTO_IPD);
                mode = ((nullptr != autoIpd) && (SQL_TRUE == autoIpd->GetUIntNativeValue()))
                           ? QueryExecutor::MODE_PREPARE_AUTO_IPD
                           : QueryExecutor::MODE_PREPARE;
            }
            DSI::IDataEngine* engine = m_statement->GetDataEngine();
            DROVO_ASSERT(nullptr != engine);
            return std::make_unique<ExecutingQueryManager>(mode, *engine, text, *m_statement);
        }
        catch (const std::bad_alloc&)
        {
            // Only an allocation failure is translated into an ODBC error; other exceptions pass
            // through.
            DROVO_THROW(MakeError(ODBCMessage::MemAllocErr));
        }
    }

    // Prepares and runs the text in one go. Whether it fails by return code or by exception, no
    // query manager is left behind.
    SQLRETURN StatementState::DoExecDirect(SQLWCHAR* in_statementText, SQLINTEGER in_textLength)
    {
        try
        {
            // Cleared first, so that LeaveResults later goes to StatementState1 and not back to a
            // prepared statement that this call has replaced.
            m_statement->SetPrepared(false);
            m_statement->SetQueryManager(nullptr);
            // Installed before it runs, because InternalExecute takes the manager from the
            // statement, as does SQLCancel.
            m_statement->SetQueryManager(InternalPrepare(in_statementText, in_textLength, true));
            const SQLRETURN result = InternalExecute();
            if (SQL_ERROR == result)
            {
                m_statement->SetQueryManager(nullptr);
            }
            return result;
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "DoExecDirect");
            m_statement->SetQueryManager(nullptr);
            throw;
        }
    }

    // Also serves repeated executions of one manager: an open cursor is closed and the executor
    // reset before it runs again.
    SQLRETURN StatementState::InternalExecute(QueryManager* in_queryManager)
    {
        if (nullptr == in_queryManager)
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidQueryMgr));
        }
        if (in_queryManager->HasCursor())
        {
            in_queryManager->CloseCursor();
        }
        QueryExecutor& executor = in_queryManager->GetQueryExecutor();
        executor.ResetExecution();
        return executor.Execute();
    }

    // A null manager is passed on as it is, since the overload above throws for it.
    SQLRETURN StatementState::InternalExecute()
    {
        return InternalExecute(m_statement->GetQueryManager());
    }

    std::unique_ptr<StatementState> StatementState::PreparedState()
    {
        QueryManager& manager = RequireQueryManager();
        // The presence of prepare metadata is what marks a statement that yields a result set.
        const bool isCursorSpec = (nullptr != manager.GetPrepareMetadata());
        return std::make_unique<StatementStatePrepared>(m_statement, isCursorSpec);
    }

    // Picks the next state from the current result and makes the IRD match it, so that describe
    // calls see the columns of this result and not those of an earlier one.
    std::unique_ptr<StatementState> StatementState::StateForCurrentResult()
    {
        QueryManager& manager = RequireQueryManager();
        DSI::IResult* result = manager.GetCurrentResult();
        // No current result is treated like a row count: the IRD gets null columns and the state
        // is StatementStateExecuted.
        const bool isResultSet = (nullptr != result) && (DSI::RESULT_RESULT_SET == result->GetResultType());
        {
            // A row count describes no columns.
            ImplRowDescriptor& ird = *m_statement->GetIRD();
            // The inner block ends the lock before the new state is created.
            CriticalSectionLock lock(ird.GetLock());
            ird.SetColumns(isResultSet ? result->GetSelectColumns() : nullptr);
        }
        if (isResultSet)
        {
            return std::make_unique<StatementStateCursor>(m_statement, false);
        }
        return std::make_unique<StatementStateExecuted>(m_statement);
    }

    // An error carries no next state. Otherwise the code is passed on unchanged, so
    // SQL_SUCCESS_WITH_INFO is not reduced to plain success.
    StatementStateResult StatementState::AfterExecute(SQLRETURN in_result)
    {
        if (SQL_ERROR == in_result)
        {
            return StatementStateResult(SQL_ERROR);
        }
        return StatementStateResult(StateForCurrentResult(), in_result);
    }

    // Decides where a statement goes once its results are finished: back to prepared, so that it
    // can run again, or to StatementState1.
    std::unique_ptr<StatementState> StatementState::LeaveResults()
    {
        QueryManager* manager = m_statement->GetQueryManager();
        // After a direct execution the flag is false, so the second condition alone would not be
        // enough to tell the two cases apart.
        if (m_statement->IsPrepared() && (nullptr != manager))
        {
            // The prepared statement still describes its result set: the IRD shows the prepare
            // metadata again, as it did before the execution.
            DSI::IColumns* columns = manager->GetPrepareMetadata();
            ImplRowDescriptor& ird = *m_statement->GetIRD();
            {
                CriticalSectionLock lock(ird.GetLock());
                ird.SetColumns(columns);
            }
            // Null columns mean that there is no result set, the same test that PreparedState
            // makes.
            return std::make_unique<StatementStatePrepared>(m_statement, nullptr != columns);
        }
        return std::make_unique<StatementState1>(m_statement);
    }

    // The cursor is closed before the notification goes out. LeaveResults comes last and still
    // needs the manager for its metadata.
    std::unique_ptr<StatementState> StatementState::CloseCursorAndLeave()
    {
        QueryManager& manager = RequireQueryManager();
        manager.CloseCursor();
        manager.NotifyCursorClosed();
        return LeaveResults();
    }

    // Runs new text on a statement that may already hold another one. By the time an error comes
    // back, the old query manager is gone, so StatementState1 is named explicitly, whereas
    // AfterExecute would name no state.
    StatementStateResult StatementState::ExecDirectReplacing(SQLWCHAR* in_statementText, SQLINTEGER in_textLength)
    {
        const SQLRETURN result = DoExecDirect(in_statementText, in_textLength);
        if (SQL_ERROR == result)
        {
            return StatementStateResult(std::make_unique<StatementState1>(m_statement), SQL_ERROR);
        }
        return AfterExecute(result);
    }

    // Moves on to the next result of the same execution, if there is one, and refills the IRD for
    // it.
    StatementStateResult StatementState::MoveToNextResult()
    {
        QueryManager& manager = RequireQueryManager();
        if (manager.MoveToNextResult())
        {
            return StatementStateResult(StateForCurrentResult(), SQL_SUCCESS);
        }
        // SQL_NO_DATA says that the results are used up; the statement leaves the result states in
        // the same step.
        return StatementStateResult(LeaveResults(), SQL_NO_DATA);
    }
}
