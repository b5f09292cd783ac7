/*
 * Moves rows from a data source result into the application's buffers, both for bound columns
 * during a fetch and for single columns through SQLGetData. UpdateBoundColumns compares the cached
 * bindings with the application row descriptor and flags what changed,
 * PrepareBoundColumnConverters then builds or retargets converters for flagged columns, and
 * FetchRow runs them for one row; they must be called in that order. GetData keeps its own
 * converter and target per column, and the position it remembers decides whether a call starts a
 * value or continues one. FetchRowset clears that position after each fetch.
 */
#include "ODBC/Cursor/Cursor.h"

#include "DSI/Core/ODBCSemantics.h"
#include "DSI/Interfaces/IColumn.h"
#include "DSI/Interfaces/IColumns.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IResult.h"
#include "DSI/Interfaces/IStatement.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/DataProcessing/CellConverter.h"
#include "ODBC/DataProcessing/FixedWidthCellConverter.h"
#include "ODBC/Descriptor/AppDescriptorRecord.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/ODBCDiagnostics/DataWarningOrError.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/Statement/Statement.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <new>

namespace Drovo::ODBC
{
    using Support::CriticalSectionLock;
    using Support::ErrorException;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";

        // SQL_C_DEFAULT is counted in because IsVariablePath also asks for a character or binary
        // column, whose default C type is itself character or binary.
        bool IsCharOrBinaryCType(std::int16_t in_cType)
        {
            return (SQL_C_CHAR == in_cType) || (SQL_C_WCHAR == in_cType) || (SQL_C_BINARY == in_cType) ||
                   (SQL_C_DEFAULT == in_cType);
        }

        // FetchRow and GetData share this diagnostic for a NULL cell when the application supplied
        // no indicator to report it in; both treat it as an error.
        DataWarningOrError NullWithoutIndicator(std::int64_t in_row, std::uint16_t in_column)
        {
            return DataWarningOrError(true, Support::DIAG_IND_VAR_REQUIRED,
                                      RowOf(ODBCMessage::NullIndPtrNotSupplied).Key(), in_row, in_column);
        }
    }

    // Returns the entry to the unbound state and destroys its converters. It also lowers
    // m_changed, so a caller that wants the change noticed must set the flag afterwards, as
    // UpdateBoundColumns does.
    void Cursor::BoundColumn::Clear()
    {
        m_record = nullptr;
        m_cData = nullptr;
        m_recordVersion = 0;
        m_changed = false;
        m_variableConverter.reset();
        m_fixedConverter.reset();
    }

    Cursor::Cursor(Statement& in_statement, DSI::IResult& in_result, DiagManager& in_diagMgr, bool in_bookmarksEnabled,
                   bool in_restrictedGetData)
        : m_statement(in_statement), m_result(in_result), m_diagMgr(in_diagMgr),
          m_bookmarksEnabled(in_bookmarksEnabled), m_restrictedGetData(in_restrictedGetData),
          m_typeConversionInfo(in_statement.GetParentConnection()->GetDSIConnection().GetTypeConversionInfo()),
          m_dsiConnection(in_statement.GetParentConnection()->GetDSIConnection()),
          m_cDataPool(m_dsiConnection.GetSqlCDataPool())
    {
        // A connection may have no conversion table of its own. After this fallback the pointer is
        // set, and the other methods use it without a check.
        if (nullptr == m_typeConversionInfo)
        {
            m_typeConversionInfo = &Support::TypeConversionInfo::GetProcessWideInstance();
        }
        // Without a driver object m_semantics is not assigned here, so GetData tests it before
        // use.
        if (Driver* driver = Driver::GetDriver())
        {
            m_semantics = &driver->GetSemantics();
        }
        DSI::IColumns* columns = m_result.GetSelectColumns();
        if ((nullptr == columns) || (0 == columns->GetColumnCount()))
        {
            WARNING_LOG(m_statement.GetLog(), LOG_NAMESPACE, "Cursor", "Cursor",
                        "Treating the result set as a row count because no columns have been returned.");
        }
        else
        {
            m_columnCount = columns->GetColumnCount();
            m_columns.reserve(m_columnCount);
            for (std::uint16_t i = 0; i < m_columnCount; ++i)
            {
                Support::SqlTypeMetadata* metadata = columns->GetColumn(i)->GetMetadata();
                // The type facts are read once here, since the choice between the variable and
                // fixed width converters needs them for every column.
                m_columns.push_back(
                    {metadata, metadata->GetSqlType(),
                     metadata->IsBinaryType() || metadata->IsCharacterType() || metadata->IsWideCharacterType()});
            }
        }
        // Bound columns are indexed by ODBC column number, with slot 0 for the bookmark column,
        // while m_columns and m_getDataColumns start at the first data column. With 3 columns
        // there are 4 bound slots; column 3 is m_boundColumns[3] but m_getDataColumns[2].
        m_boundColumns.resize(static_cast<std::size_t>(m_columnCount) + 1);
        m_getDataColumns.resize(m_columnCount);
    }

    Cursor::~Cursor()
    {
        // Closing the result may throw, and an exception leaving a destructor would end the
        // process. An ErrorException is posted as it is, and anything else becomes a general
        // error.
        try
        {
            m_result.CloseCursor();
        }
        catch (const ErrorException& in_error)
        {
            m_diagMgr.PostError(in_error);
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_statement.GetLog(), LOG_NAMESPACE, "Cursor", "~Cursor");
            // Posting can itself throw, hence the inner guard.
            try
            {
                m_diagMgr.PostError(MakeError(ODBCMessage::GenErr));
            }
            catch (...)
            {
                // Nothing escapes a destructor.
            }
        }
        // Targets that GetData acquired go back to the connection's pool. Columns that were not
        // read with SQLGetData hold none.
        for (GetDataColumn& entry : m_getDataColumns)
        {
            if (entry.m_cData && (nullptr != m_cDataPool))
            {
                m_cDataPool->Release(entry.m_cData);
            }
        }
    }

    SQLRETURN Cursor::FetchRowset(SQLSMALLINT in_orientation, SQLLEN in_offset, SQLULEN in_rowsetSize,
                                  AppDescriptor& in_ard, SQLUSMALLINT* out_rowStatusArray, SQLULEN* out_rowsFetched)
    {
        const SQLRETURN result =
            DoFetchRowset(in_orientation, in_offset, in_rowsetSize, in_ard, out_rowStatusArray, out_rowsFetched);
        // The cursor now stands on other data, so a read of the column read last must begin a new
        // value instead of continuing the old one.
        m_getDataStarted = false;
        m_lastGetDataColumn = 0;
        // An empty list makes CheckForGetDataErrors refuse every column: SQLGetData is served for
        // single-row rowsets. The next UpdateBoundColumns fills the list again.
        if (1 != in_rowsetSize)
        {
            m_getDataAllowed.clear();
        }
        return result;
    }

    // Brings the cached entries in line with the descriptor and returns true if any column is
    // flagged as changed. It throws when a newly bound column asks for an unsupported conversion.
    bool Cursor::UpdateBoundColumns(AppDescriptor& in_ard)
    {
        // The stamp identifies the descriptor itself. If another one is now in use, cached record
        // pointers mean nothing, so every entry is dropped and compared afresh.
        const bool ardChanged = !m_bindingsCached || !(in_ard.GetInstanceStamp() == m_ardStamp);
        const auto& records = in_ard.GetRecords();
        const auto& versions = in_ard.GetRecordVersions();
        if (!m_restrictedGetData && !m_bindingsCached)
        {
            // Without the SQLGetData restrictions every column stays wanted: the result hears it once,
            // not on every fetch.
            for (std::uint16_t n = 0; n < m_columnCount; ++n)
            {
                m_result.SetDataNeeded(n, true);
            }
        }
        bool anyChanged = false;
        std::uint16_t highest = 0;
        for (std::uint16_t n = 1; n <= m_columnCount; ++n)
        {
            BoundColumn& entry = m_boundColumns[n];
            if (ardChanged)
            {
                // Remembered before Clear, so that a column bound in the old descriptor and
                // missing from the new one is still reported as changed.
                const bool hadRecord = (nullptr != entry.m_record);
                entry.Clear();
                entry.m_changed = hadRecord;
            }
            // Records are indexed by column number and the list may be shorter than the result. A
            // record without a data pointer counts as unbound.
            AppDescriptorRecord* record = (n < records.size()) ? records[n].get() : nullptr;
            if ((nullptr != record) && (nullptr != record->GetDataPtr()))
            {
                const std::uint64_t version = (n < versions.size()) ? versions[n] : 0;
                // The version catches a record that was edited in place, where both pointers are
                // still the same.
                if ((nullptr == entry.m_record) || (entry.m_record != record) || (version != entry.m_recordVersion) ||
                    (entry.m_cData != &record->GetCData()))
                {
                    // Checked before the entry takes over the record and version, so after a throw
                    // the next call still sees a difference and checks the conversion again.
                    CheckForIllegalConversion(m_columns[n - 1].m_sqlType, record->GetConciseType(), n);
                    entry.m_changed = true;
                    entry.m_recordVersion = version;
                    entry.m_record = record;
                    entry.m_cData = &record->GetCData();
                }
                // The last bound column limits the loop in FetchRow. With columns 1 and 4 bound
                // out of 6 it is 4; FetchRow passes over 2 and 3 and does not look at 5 and 6.
                highest = n;
            }
            else if (nullptr != entry.m_record)
            {
                entry.Clear();
                entry.m_changed = true;
            }
            anyChanged = anyChanged || entry.m_changed;
        }
        m_highestBoundRecord = highest;

        const std::size_t oldSize = m_getDataAllowed.size();
        // resize fills only the slots it adds, so flags from an earlier call stay. Unrestricted,
        // new columns start as readable; restricted, they start as refused and those after the
        // last bound column are opened below.
        m_getDataAllowed.resize(static_cast<std::size_t>(m_columnCount) + 1, m_restrictedGetData ? 0 : 1);
        if (!m_restrictedGetData)
        {
            if (oldSize == 0 || !m_bookmarksEnabled)
            {
                m_getDataAllowed[0] = m_bookmarksEnabled ? 1 : 0;
            }
        }
        else
        {
            if (m_bookmarksEnabled && (0 == highest))
            {
                m_getDataAllowed[0] = 1;
            }
            for (std::size_t n = static_cast<std::size_t>(highest) + 1; n <= m_columnCount; ++n)
            {
                m_getDataAllowed[n] = 1;
            }
            for (std::uint16_t n = 1; n <= m_columnCount; ++n)
            {
                // Lets the result know which columns can be asked for at all: bound ones and those
                // open to SQLGetData. On a first call with columns 1 and 4 of 6 bound, 2 and 3 are
                // not needed. The result counts columns from 0, hence the n - 1.
                m_result.SetDataNeeded(static_cast<std::uint16_t>(n - 1),
                                       (0 != m_getDataAllowed[n]) || (nullptr != m_boundColumns[n].m_record));
            }
        }
        // Stored last: if a conversion check threw above, the old stamp remains and the next call
        // still recognises a changed descriptor.
        m_ardStamp = in_ard.GetInstanceStamp();
        m_bindingsCached = true;
        return anyChanged;
    }

    // The variable width path needs both sides to be character or binary. An integer column read
    // as SQL_C_CHAR therefore takes the fixed width path, and so does a character column read as
    // an integer. The column number must be at least 1.
    bool Cursor::IsVariablePath(std::uint16_t in_columnNumber, std::int16_t in_cType) const
    {
        return m_columns[in_columnNumber - 1].m_isCharOrBinary && IsCharOrBinaryCType(in_cType);
    }

    // Resolves SQL_C_DEFAULT from the column's own type through the conversion table, so that it
    // can be compared with the type of a read in progress.
    std::int16_t Cursor::DefaultCType(std::uint16_t in_columnNumber) const
    {
        return Support::TypeConversionInfo::GetODBCTypeForZIVType(
            m_typeConversionInfo->GetCDefaultType(m_columns[in_columnNumber - 1].m_metadata->GetZIVType()));
    }

    // Gives each bound column exactly one of the two converters, which FetchRow relies on: it
    // takes the fixed one whenever there is no variable one. Existing converters are kept between
    // fetches and only pointed at the new target when the binding changed.
    void Cursor::PrepareBoundColumnConverters()
    {
        for (std::uint16_t n = 1; n <= m_columnCount; ++n)
        {
            BoundColumn& entry = m_boundColumns[n];
            if (nullptr == entry.m_cData)
            {
                entry.m_variableConverter.reset();
                entry.m_fixedConverter.reset();
                continue;
            }
            const std::int16_t cType = entry.m_cData->GetCType();
            if (IsVariablePath(n, cType))
            {
                // A missing converter means that the column is new or had been on the other path.
                // The new one is built first, the other kind is dropped, and the code goes on to
                // set the target, whatever m_changed says.
                if (!entry.m_variableConverter)
                {
                    entry.m_variableConverter =
                        VariableWidthCellConverter::ForResultColumn(m_dsiConnection, m_diagMgr, n, m_result, true);
                    entry.m_fixedConverter.reset();
                }
                else if (!entry.m_changed)
                {
                    continue;
                }
                entry.m_variableConverter->Retarget(entry.m_cData);
            }
            else
            {
                if (!entry.m_fixedConverter)
                {
                    entry.m_fixedConverter =
                        std::make_unique<FixedWidthCellConverter>(m_dsiConnection, m_result, m_diagMgr, n);
                    entry.m_variableConverter.reset();
                }
                else if (!entry.m_changed)
                {
                    continue;
                }
                entry.m_fixedConverter->SetTarget(entry.m_cData);
            }
            entry.m_changed = false;
        }
    }

    // Converts the bound cells of one row and returns its row status. A failing column does not
    // stop the others, so one row can post several errors; in the status an error outweighs any
    // warning.
    SQLUSMALLINT Cursor::FetchRow(std::uint64_t in_rowInRowset, SQLULEN in_bindType, std::int64_t in_bindOffset)
    {
        DROVO_ASSERT(m_highestBoundRecord <= m_columnCount);
        bool error = false;
        bool warning = false;
        // Converters post their own warnings (a fraction digit lost, for one): the row reports them too.
        const std::uint64_t postedBefore = m_diagMgr.GetPostedCount();
        for (std::uint16_t n = 1; n <= m_highestBoundRecord; ++n)
        {
            BoundColumn& entry = m_boundColumns[n];
            if (nullptr == entry.m_record)
            {
                continue;
            }
            // The record must be moved to this row before its length and indicator pointers are
            // taken, because those depend on the bind type, the bind offset and the row.
            entry.m_record->SetOffset(in_bindType, in_bindOffset, in_rowInRowset);
            SQLLEN* lengthOut = entry.m_record->GetOctetLengthPtrAtRow();
            SQLLEN* indicatorOut = entry.m_record->GetIndicatorPtrAtRow();
            ConvertResult result = CONVERT_DONE;
            try
            {
                if (entry.m_variableConverter)
                {
                    // The converter is reused from row to row, so what it holds of the previous
                    // cell is cleared first.
                    entry.m_variableConverter->ResetForNewValue();
                    entry.m_variableConverter->SetCurrentRow(in_rowInRowset);
                    result = entry.m_variableConverter->GetStrategy()->Convert(lengthOut, indicatorOut);
                }
                else
                {
                    result = entry.m_fixedConverter->ConvertFixedWidthType(lengthOut, indicatorOut, in_rowInRowset);
                }
            }
            catch (...)
            {
                // Any exception becomes an error with its row and column filled in, since the
                // converter's own exception need not carry them.
                ErrorException failure = ErrorException::GetCurrentExceptionAsErrorException();
                failure.SetColumnNumber(n, true);
                failure.SetRowNumber(static_cast<std::int64_t>(in_rowInRowset), true);
                m_diagMgr.PostError(failure);
                error = true;
                continue;
            }
            switch (result)
            {
                case CONVERT_DONE:
                    break;
                case CONVERT_NULL_WITHOUT_INDICATOR:
                    m_diagMgr.PostDataWarningOrError(
                        NullWithoutIndicator(static_cast<std::int64_t>(in_rowInRowset), n));
                    error = true;
                    break;
                case CONVERT_TRUNCATED:
                    // Truncation is registered instead of posted at this point, so the row's
                    // warning is set directly and does not depend on the posted count.
                    RegisterTruncatedCell(static_cast<std::int64_t>(in_rowInRowset), n);
                    warning = true;
                    break;
                default:
                    DROVO_ABORT("Invalid enum value %ld", static_cast<long>(result));
            }
        }
        // Compares counts instead of asking the converters: with 3 diagnostics posted before the
        // row and 4 after it, the row is reported with info even if all cells returned
        // CONVERT_DONE.
        warning = warning || (m_diagMgr.GetPostedCount() != postedBefore);
        return error ? SQL_ROW_ERROR : (warning ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS);
    }

    // Consults the conversion table for the pair of types and throws with the column number when
    // it has no conversion. UpdateBoundColumns calls it at bind time, so an unsupported binding
    // fails before any row is converted.
    void Cursor::CheckForIllegalConversion(std::int16_t in_sqlType, std::int16_t in_cType,
                                           std::uint16_t in_columnNumber)
    {
        if (!m_typeConversionInfo->CanConvertSqlToC(in_sqlType, in_cType))
        {
            DROVO_THROW(MakeError(ODBCMessage::DataConvNotSupported, {}, 0, in_columnNumber));
        }
    }

    // Throws for the first rule a SQLGetData call breaks. The range tests come first because
    // GetData uses the column number minus one as an index right after this returns.
    void Cursor::CheckForGetDataErrors(SQLUSMALLINT in_columnNumber)
    {
        if (in_columnNumber > m_columnCount)
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidColNumInResultSet, {}, 0, in_columnNumber));
        }
        if (0 == in_columnNumber)
        {
            // With bookmarks on, the same message is raised as a general error; otherwise it keeps
            // the state of its catalogue row.
            if (m_bookmarksEnabled)
            {
                DROVO_THROW(ODBCInternalException(ODBCMessage::BookmarkColumnNotSupported));
            }
            DROVO_THROW(MakeError(ODBCMessage::BookmarkColumnNotSupported));
        }
        if ((in_columnNumber >= m_getDataAllowed.size()) || (0 == m_getDataAllowed[in_columnNumber]))
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidColNumInResultSet, {}, 0, in_columnNumber));
        }
        // Under the restrictions columns are read in ascending order, though the last one may be
        // repeated to fetch its next part. After column 4, asking for 2 fails and clears
        // m_lastGetDataValid; a repeat of 4 with nothing left then gives an error instead of no
        // data.
        if (m_restrictedGetData && (in_columnNumber < m_lastGetDataColumn))
        {
            m_lastGetDataValid = false;
            DROVO_THROW(MakeError(ODBCMessage::NotAllowedToGetSpecifiedColumn, {}, 0, in_columnNumber));
        }
        if (IN_RESULT_SET != m_location)
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidCursorPosNoRow));
        }
    }

    // Works out the target type, points the column's target at the caller's buffer, and then takes
    // one of three ways: continuing the value read last, a fixed width read, or a new variable
    // width read. The local flag reset records that the description of the target changed, so an
    // existing converter has to take it in again.
    SQLRETURN Cursor::GetData(AppDescriptor& in_ard, SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType,
                              SQLPOINTER out_targetValue, SQLLEN in_bufferLength, SQLLEN* out_strLenOrInd)
    {
        CheckForGetDataErrors(in_columnNumber);
        GetDataColumn& entry = m_getDataColumns[in_columnNumber - 1];
        const ColumnInfo& column = m_columns[in_columnNumber - 1];
        bool reset = false;

        // These two types draw on the descriptor, so its lock is held while the record is read.
        // SQL_ARD_TYPE cannot do without a record, as it supplies the type; SQL_C_DEFAULT merely
        // takes length, precision and scale from one if it exists.
        if ((SQL_ARD_TYPE == in_targetType) || (SQL_C_DEFAULT == in_targetType))
        {
            CriticalSectionLock lock(in_ard.GetLock());
            const auto& records = in_ard.GetRecords();
            AppDescriptorRecord* record = (in_columnNumber < records.size()) ? records[in_columnNumber].get() : nullptr;
            if ((SQL_ARD_TYPE == in_targetType) && (nullptr == record))
            {
                DROVO_THROW(MakeError(ODBCMessage::InvalidDescIndex));
            }
            const std::int16_t cType = (SQL_ARD_TYPE == in_targetType) ? record->GetConciseType() : SQL_C_DEFAULT;
            if (entry.m_cData)
            {
                entry.m_cData->SetCType(cType);
            }
            else
            {
                entry.m_cData = m_cDataPool->Acquire(cType);
            }
            DROVO_ASSERT(nullptr != entry.m_cData->GetMetadata());
            if (nullptr != record)
            {
                const auto& versions = in_ard.GetRecordVersions();
                const std::uint64_t version = (in_columnNumber < versions.size()) ? versions[in_columnNumber] : 0;
                // Copying is repeated when no record was used yet, when another descriptor has
                // taken the place of the cached one, or when the record was edited since.
                if ((nullptr == entry.m_ardRecord) ||
                    (m_bindingsCached && !(in_ard.GetInstanceStamp() == m_ardStamp)) ||
                    (version != entry.m_ardRecordVersion))
                {
                    entry.m_ardRecord = record;
                    entry.m_ardRecordVersion = version;
                    reset = true;
                    Support::SqlCTypeMetadata& target = *entry.m_cData->GetMetadata();
                    const Support::SqlCTypeMetadata& source = record->GetMetadata();
                    target.SetLengthOrIntervalPrecision(source.GetLengthOrIntervalPrecision());
                    target.SetPrecision(source.GetPrecision());
                    target.SetScale(source.GetScale());
                }
            }
        }
        else if (!entry.m_cData)
        {
            entry.m_cData = m_cDataPool->Acquire(in_targetType);
            reset = true;
        }
        else if ((in_targetType != entry.m_lastCType) || (nullptr != entry.m_ardRecord))
        {
            reset = true;
            entry.m_ardRecord = nullptr;
            entry.m_ardRecordVersion = 0;
            entry.m_cData->SetCType(in_targetType);
        }
        Support::SqlCData& cData = *entry.m_cData;
        DROVO_ASSERT(nullptr != cData.GetMetadata());
        // For SQL_C_CHAR the length follows the caller's buffer, with a negative length counted as
        // 0. The octet length below gets the caller's number unaltered.
        if (SQL_C_CHAR == cData.GetCType())
        {
            cData.GetMetadata()->SetLengthOrIntervalPrecision(
                static_cast<std::uint64_t>(in_bufferLength < 0 ? 0 : in_bufferLength));
        }
        entry.m_lastCType = cData.GetCType();
        cData.SetBuffer(out_targetValue);
        cData.SetOffset(0);
        cData.GetMetadata()->SetOctetLength(in_bufferLength);

        if (nullptr != m_semantics)
        {
            m_semantics->OnBeforeGetData(&m_statement.GetDSIStatement(), in_columnNumber, column.m_metadata, &cData);
        }
        // Read after the semantics hook, which receives the target by pointer and could have
        // changed its type.
        std::int16_t cType = cData.GetCType();

        // A zero buffer probes the length of character and binary data only: a fixed-length C type
        // ignores the buffer length, and its value is then simply read.
        bool probe = false;
        if ((0 == in_bufferLength) && !entry.m_variableConverter && IsVariablePath(in_columnNumber, cType))
        {
            // The conversion is checked before the caller's length is written, so an unsupported
            // type leaves that variable untouched.
            CheckForIllegalConversion(column.m_sqlType, cType, in_columnNumber);
            if (nullptr != out_strLenOrInd)
            {
                *out_strLenOrInd = SQL_NO_TOTAL;
            }
            probe = true;
        }

        ConvertResult result = CONVERT_DONE;
        // The same column again means the next part of its value. A 10-character ASCII value read
        // as SQL_C_CHAR through a 5-byte buffer comes as 4, 4 and 2 characters, and a fourth call
        // finds nothing more. The converter is not reset on this way, as that would lose the
        // position.
        if (m_getDataStarted && (in_columnNumber == m_lastGetDataColumn))
        {
            // A fixed width value is delivered whole, so a second read of such a column ends here
            // as well.
            if (!entry.m_variableConverter || !entry.m_variableConverter->GetStrategy()->HasMoreData())
            {
                if (m_lastGetDataValid)
                {
                    DROVO_THROW(NoDataException(ODBCMessage::NoMoreDataToFetch));
                }
                DROVO_THROW(MakeError(ODBCMessage::NotAllowedToGetSpecifiedColumn, {}, 0, in_columnNumber));
            }
            if (SQL_C_DEFAULT == cType)
            {
                cType = DefaultCType(in_columnNumber);
            }
            // The parts of one value must share a C type, because the strategy's position belongs
            // to the type it started with.
            if (cType != entry.m_variableConverter->GetStrategy()->GetCType())
            {
                DROVO_THROW(
                    MakeError(ODBCMessage::ChangeTypesInMultipartSQLGetDataNotSupported, {}, 0, in_columnNumber));
            }
            if (reset)
            {
                entry.m_variableConverter->Retarget(&cData);
            }
            else
            {
                entry.m_variableConverter->GetStrategy()->SetTarget(&cData);
            }
            // SQLGetData is refused for larger rowsets, so the row is 1 here and in the other two
            // ways.
            entry.m_variableConverter->SetCurrentRow(1);
            OutputDataStrategy& strategy = *entry.m_variableConverter->GetStrategy();
            strategy.SetComputeTotalLength(false);
            // SQLGetData has a single variable for length and indicator, so the same pointer
            // serves as both.
            result = strategy.Convert(out_strLenOrInd, out_strLenOrInd);
        }
        else if (!IsVariablePath(in_columnNumber, cType))
        {
            if (entry.m_fixedConverter)
            {
                if (reset)
                {
                    entry.m_fixedConverter->SetTarget(&cData);
                }
            }
            else
            {
                // The column was last read on the variable width path, or not at all. Dropping
                // that converter keeps one kind per column, which the test for a continued read
                // depends on.
                entry.m_variableConverter.reset();
                CheckForIllegalConversion(column.m_sqlType, cType, in_columnNumber);
                entry.m_fixedConverter =
                    std::make_unique<FixedWidthCellConverter>(m_dsiConnection, m_result, m_diagMgr, in_columnNumber);
                entry.m_fixedConverter->SetTarget(&cData);
            }
            result = entry.m_fixedConverter->ConvertFixedWidthType(out_strLenOrInd, out_strLenOrInd, 1);
        }
        else
        {
            try
            {
                if (entry.m_variableConverter)
                {
                    // The column is being read anew, perhaps on another row, so the converter is
                    // reused but must forget how far it had got in the previous value.
                    entry.m_variableConverter->ResetForNewValue();
                    if (reset)
                    {
                        entry.m_variableConverter->Retarget(&cData);
                    }
                    else
                    {
                        entry.m_variableConverter->GetStrategy()->SetTarget(&cData);
                    }
                }
                else
                {
                    entry.m_fixedConverter.reset();
                    CheckForIllegalConversion(column.m_sqlType, cType, in_columnNumber);
                    entry.m_variableConverter = VariableWidthCellConverter::ForResultColumn(
                        m_dsiConnection, m_diagMgr, in_columnNumber, m_result, false);
                    entry.m_variableConverter->Retarget(&cData);
                    entry.m_variableConverter->ResetForNewValue();
                }
                entry.m_variableConverter->SetCurrentRow(1);
                OutputDataStrategy& strategy = *entry.m_variableConverter->GetStrategy();
                strategy.SetComputeTotalLength(false);
                result = strategy.Convert(out_strLenOrInd, out_strLenOrInd);
            }
            catch (...)
            {
                // After a failure the converter may stand in the middle of a value. Without it the
                // next call on this column builds a new one.
                entry.m_variableConverter.reset();
                throw;
            }
        }

        if (probe)
        {
            // A probe must leave no trace: the converter goes and the last column stays as it was,
            // so the next call on this column delivers the value from its beginning.
            entry.m_variableConverter.reset();
        }
        else
        {
            // Reached only when the conversion did not throw, so a column whose first read threw
            // is not recorded as started.
            m_lastGetDataColumn = in_columnNumber;
            m_lastGetDataValid = true;
            m_getDataStarted = true;
        }
        // Nearly every read is whole and clean: nothing to post.
        if (CONVERT_DONE == result)
        {
            return SQL_SUCCESS;
        }
        return FinishGetDataResult(in_columnNumber, result);
    }

    // Turns the remaining conversion results into a return code and its diagnostics, with row
    // number 1. GetData returns early for CONVERT_DONE; the case is kept so that the default
    // branch stands for invalid values alone.
    SQLRETURN Cursor::FinishGetDataResult(SQLUSMALLINT in_columnNumber, ConvertResult in_result)
    {
        switch (in_result)
        {
            case CONVERT_DONE:
                return SQL_SUCCESS;
            case CONVERT_NULL_WITHOUT_INDICATOR:
                m_diagMgr.PostDataWarningOrError(NullWithoutIndicator(1, in_columnNumber));
                return SQL_ERROR;
            case CONVERT_TRUNCATED:
            {
                // Here the truncation is posted at once as a list of one cell, whereas FetchRow
                // registers its cells.
                const TruncationCell cell{1, in_columnNumber};
                m_diagMgr.PostTruncationWarnings(&cell, 1);
                return SQL_SUCCESS_WITH_INFO;
            }
            default:
                DROVO_ABORT("Invalid enum value %ld", static_cast<long>(in_result));
        }
    }
}
