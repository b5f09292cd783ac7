/*
 * Copies output and input-output values back into the application's buffers, one parameter set
 * behind the iteration: MoveNext first writes the set being left and only then steps to the next.
 * WriteOutputValues points each paired APD record at the set's row and calls WriteOne, which
 * converts through a converter kept per parameter. Errors travel as exceptions through MoveNext,
 * which marks the set as failed, while truncation warnings are posted on the spot and noted in the
 * status set. The descriptor last given to SetAPD must not be null when MoveNext runs.
 */
#include "ODBC/QueryManager/OutputParamSetIter.h"

#include "DSI/Interfaces/IConnection.h"
#include "ODBC/DataProcessing/CellConverter.h"
#include "ODBC/DataProcessing/FixedWidthOutputCellConverter.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/AppDescriptorRecord.h"
#include "ODBC/Descriptor/ImplParamDescriptor.h"
#include "ODBC/ODBCDiagnostics/DataWarningOrError.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/QueryManager/ParameterSetStatusSet.h"
#include "ODBC/Statement/Statement.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <limits>

namespace Drovo::ODBC
{
    namespace
    {
        std::int64_t BindOffsetOf(AppDescriptor& in_apd)
        {
            const SQLLEN* offset = in_apd.GetHeader().m_bindOffsetPtr;
            return (nullptr == offset) ? 0 : static_cast<std::int64_t>(*offset);
        }

        // in_row numbers an error, which is posted through the data store's numbering; the truncation
        // warning is posted here, where no set number is mapped, so it names the application row.
        void HandleConversionResult(ConvertResult in_result, std::int64_t in_row, std::int64_t in_applicationRow,
                                    std::uint16_t in_parameter, DiagManager& io_diagMgr)
        {
            switch (in_result)
            {
                case CONVERT_DONE:
                    return;
                case CONVERT_NULL_WITHOUT_INDICATOR:
                    // The throw ends the set's output, so the parameters after this one are not
                    // written.
                    DROVO_THROW(DataWarningOrError(true, Support::DIAG_IND_VAR_REQUIRED,
                                                   RowOf(ODBCMessage::NullIndPtrNotSupplied).Key(), in_row,
                                                   in_parameter));
                case CONVERT_TRUNCATED:
                {
                    const TruncationCell cell{in_applicationRow, in_parameter};
                    io_diagMgr.PostTruncationWarnings(&cell, 1);
                    return;
                }
            }
            DROVO_ABORT("Invalid enum value %ld", static_cast<long>(in_result));
        }
    }

    OutputParamSetIter::OutputParamSetIter(Statement& in_statement, const ParameterSets& in_sets,
                                           ParameterSetStatusSet& in_statusSet, SQLUSMALLINT in_paramCount)
        : m_statement(in_statement), m_parameterSet(*in_statement.GetIPD(), in_paramCount),
          m_diagMgr(in_statement.GetDiagManager()), m_statusSet(in_statusSet), m_setIterator(in_sets, false),
          m_numSets(in_sets.GetNumParameterSets()), m_converters(in_paramCount), m_isVariableWidth(in_paramCount, false)
    {
        SetAPD(in_statement.GetAPD());
    }

    OutputParamSetIter::~OutputParamSetIter() = default;

    // Binds the iterator to a descriptor, or detaches it with null. The kept converters are
    // dropped because each was chosen for the old descriptor's C type, and the width flags go with
    // them since WriteOne casts by those flags. The pairs are rebuilt for the new records.
    void OutputParamSetIter::SetAPD(AppDescriptor* in_apd)
    {
        for (std::unique_ptr<CellConverter>& converter : m_converters)
        {
            converter.reset();
        }
        m_isVariableWidth.assign(m_isVariableWidth.size(), false);
        m_apd = in_apd;
        m_pairs.clear();
        if (nullptr == in_apd)
        {
            return;
        }
        for (const std::unique_ptr<ExecuteParamSource>& source : m_parameterSet.GetSources())
        {
            const SQLUSMALLINT p = source->GetParameterNumber();
            // A parameter the application has not bound gets no pair, so nothing is written for
            // it.
            if (in_apd->HasRecord(p))
            {
                m_pairs.push_back({source.get(), in_apd->GetRecordOrDefault(p)});
            }
        }
    }

    // The values of a set are written when the data store asks for the next one. With two sets,
    // the call that makes the second current writes the first, and the call that returns false
    // writes the second, so the caller must go on until it gets false.
    bool OutputParamSetIter::MoveNext()
    {
        if (nullptr == m_apd)
        {
            DROVO_ABORT("APD not set!");
        }
        if (m_isSetCurrent)
        {
            try
            {
                WriteOutputValues(m_currentRow);
            }
            catch (...)
            {
                // The counter still names the failed set here, so the status has to be recorded
                // before it is advanced.
                m_statusSet.SetStatus(m_parameterSet.GetSetCounter(), DSI::PARAM_SET_ERROR);
                m_parameterSet.AdvanceSetCounter();
                // Stepping on before the rethrow keeps the next call from writing the failed set
                // again.
                m_isSetCurrent = m_setIterator.GetNextParameterSet(m_currentRow);
                throw;
            }
        }
        m_parameterSet.AdvanceSetCounter();
        m_isSetCurrent = m_setIterator.GetNextParameterSet(m_currentRow);
        return m_isSetCurrent;
    }

    void OutputParamSetIter::WriteOutputValues(std::size_t in_row)
    {
        const std::int64_t bindOffset = BindOffsetOf(*m_apd);
        const SQLULEN bindType = m_apd->GetHeader().m_bindType;
        const std::uint64_t counter = m_parameterSet.GetSetCounter();
        // A counter above the signed maximum would turn negative in the cast, so -2 is passed in
        // its place.
        const std::int64_t setNumber = (counter > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                                           ? -2
                                           : static_cast<std::int64_t>(counter);
        const std::uint64_t postedBefore = m_diagMgr.GetPostedCount();
        for (const OutputPair& pair : m_pairs)
        {
            pair.m_record->SetOffset(bindType, bindOffset, in_row);
            WriteOne(pair, setNumber, static_cast<std::int64_t>(in_row));
        }
        // A failed write throws; a record posted by a write that went through is a warning.
        if (m_diagMgr.GetPostedCount() != postedBefore)
        {
            m_statusSet.NoteWarning(counter);
        }
        // The next set starts from NULL: a value the data store does not write is not this one.
        for (const OutputPair& pair : m_pairs)
        {
            pair.m_source->SetNullValue(true);
            // WriteOne tests this flag for input-output parameters, so a request made for one set
            // must not carry over to the next.
            pair.m_source->SetOutputRequested(false);
        }
    }

    void OutputParamSetIter::WriteOne(const OutputPair& in_pair, std::int64_t in_setNumber,
                                      std::int64_t in_applicationRow)
    {
        ExecuteParamSource& source = *in_pair.m_source;
        AppDescriptorRecord& record = *in_pair.m_record;
        const SQLUSMALLINT p = source.GetParameterNumber();
        SQLLEN* indicator = record.GetIndicatorPtrAtRow();
        SQLLEN* length = record.GetOctetLengthPtrAtRow();
        Support::SqlCData& target = record.GetCData();
        // Without a buffer the value has nowhere to go. That is accepted only when the indicator
        // at this row already holds SQL_NULL_DATA; a null indicator pointer or any other content
        // is an error.
        if (nullptr == target.GetBuffer())
        {
            if ((nullptr != indicator) && (SQL_NULL_DATA == LoadLength(indicator)))
            {
                return;
            }
            DROVO_THROW(MakeError(ODBCMessage::InvalidStrOrBuffLen, {}, in_setNumber, p));
        }
        // An input-output value the data store did not return stays as the application bound it.
        if ((DSI::PARAMETER_TYPE_INPUT_OUTPUT == source.GetParameterType()) && (nullptr == indicator) &&
            !source.IsOutputRequested())
        {
            // WriteOutputValues leaves a source NULL after its set, and converting a NULL without
            // an indicator would fail.
            return;
        }

        Support::SqlData& value = source.GetSqlData();
        DSI::IConnection& connection = m_statement.GetDSIConnection();
        std::unique_ptr<CellConverter>& converter = m_converters[p - 1];
        if (converter)
        {
            // The kind of converter was settled by the C and SQL types on first use, so later sets
            // only hand it the value.
            converter->ResetSqlData(value);
        }
        else
        {
            std::int16_t cType = record.GetConciseType();
            const std::int16_t sqlType = value.GetMetadata()->GetSqlType();
            // SQL_C_DEFAULT has to become a concrete type first, because the choice of converter
            // below tests it. The connection's own conversion information is preferred and the
            // process-wide instance is the fallback.
            if (SQL_C_DEFAULT == cType)
            {
                Support::TypeConversionInfo* info = connection.GetTypeConversionInfo();
                const Support::TypeConversionInfo& conversions =
                    (nullptr == info) ? Support::TypeConversionInfo::GetProcessWideInstance() : *info;
                cType = Support::TypeConversionInfo::GetODBCTypeForZIVType(
                    conversions.GetCDefaultType(value.GetMetadata()->GetZIVType()));
            }
            Support::SqlDataTypeUtilities* sqlTypes = connection.GetSqlDataTypeUtilities();
            Support::SqlCDataTypeUtilities* cTypes = connection.GetSqlCDataTypeUtilities();
            // Both sides must be of variable length: SQL_VARCHAR to SQL_C_CHAR qualifies, while
            // SQL_INTEGER to SQL_C_CHAR and SQL_VARCHAR to SQL_C_LONG take the fixed-width
            // converter. That one is also used when the connection lacks either utilities object.
            const bool variable = (nullptr != sqlTypes) && (nullptr != cTypes) &&
                                  (sqlTypes->IsAnyCharacterType(sqlType) || sqlTypes->IsBinaryType(sqlType)) &&
                                  cTypes->IsVariableLengthCType(cType);
            // Kept beside the converter because the static_cast further down relies on it; the two
            // must change together.
            m_isVariableWidth[p - 1] = variable;
            if (variable)
            {
                converter = VariableWidthCellConverter::ForOutputParameter(connection, m_diagMgr, p, value);
            }
            else
            {
                converter = std::make_unique<FixedWidthOutputCellConverter>(connection, m_diagMgr, p, value);
            }
        }

        ConvertResult result = CONVERT_DONE;
        if (m_isVariableWidth[p - 1])
        {
            auto& variable = static_cast<VariableWidthCellConverter&>(*converter);
            // The converter may have served an earlier set, so it is reset and aimed at this row's
            // buffer before it converts.
            variable.ResetForNewValue();
            variable.Retarget(&target);
            variable.SetCurrentRow(static_cast<std::uint64_t>(in_setNumber));
            result = variable.GetStrategy()->Convert(length, indicator);
        }
        else
        {
            auto& fixed = static_cast<FixedWidthOutputCellConverter&>(*converter);
            fixed.SetTarget(target);
            result = fixed.Convert(length, indicator, in_setNumber);
        }
        HandleConversionResult(result, in_setNumber, in_applicationRow, p, m_diagMgr);
    }
}
