/*
 * Reads a result strictly forward, one rowset per call, and keeps the rowset's start row and row
 * count as its only notion of position. A fetch first skips rows if a scroll was asked for,
 * refreshes the bindings, trims the rowset to the row limit, then tries the bulk path and falls
 * back to converting row by row. Both paths fill the same outputs: row statuses, rows fetched,
 * truncation warnings and return code. Changed bindings raise two flags, one consumed by each
 * path, so a change handled by one is still seen by the other. Once the location is
 * AFTER_RESULT_SET, fetches return SQL_NO_DATA.
 */
#include "ODBC/Cursor/ForwardOnlyCursor.h"

#include "DSI/Client/DSISqlToCBulkConverterFactory.h"
#include "DSI/Core/DSIConnection.h"
#include "DSI/Core/ODBCSemantics.h"
#include "DSI/Interfaces/IResult.h"
#include "DSI/Interfaces/IStatement.h"
#include "DSI/Properties/DSIStmtProperties.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/DataProcessing/CellConverter.h"
#include "ODBC/DataProcessing/FixedWidthCellConverter.h"
#include "ODBC/Descriptor/AppDescriptorRecord.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/Statement/Statement.h"
#include "Support/AttributeData.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"

#include <algorithm>
#include <set>

namespace Drovo::ODBC
{
    namespace
    {
        std::uint64_t ReadMaxRows(DSI::IStatement& in_statement)
        {
            // A statement without this property yields 0, which the cursor treats as no limit at
            // all.
            const Support::AttributeData* value = in_statement.GetProperty(DSI::DSI_STMT_MAX_ROWS);
            return (nullptr == value) ? 0 : static_cast<std::uint64_t>(value->GetUIntNativeValue());
        }

        // Only the data-store connections of this system make bulk converters.
        DSI::ISqlToCBulkConverterFactory* BulkConverterFactory(DSI::IConnection& in_connection)
        {
            // For any other kind of connection the cast gives null, and FetchBulk then stays on
            // the per-row path.
            auto* connection = dynamic_cast<DSI::DSIConnection*>(&in_connection);
            return (nullptr == connection) ? nullptr : connection->GetSqlToCBulkConverterFactory();
        }
    }

    ForwardOnlyCursor::ForwardOnlyCursor(Statement& in_statement, DSI::IResult& in_result, DiagManager& in_diagMgr,
                                         bool in_bookmarksEnabled, bool in_restrictedGetData)
        : Cursor(in_statement, in_result, in_diagMgr, in_bookmarksEnabled, in_restrictedGetData)
    {
        Driver* driver = Driver::GetDriver();
        // Without a driver there are no semantics to ask, so the stricter answer is taken and
        // SkipRows refuses every scroll.
        m_fetchScrollRestricted =
            (nullptr == driver) || driver->GetSemantics().IsForwardOnlyScrollRestricted(&m_dsiConnection);
        m_result.SetCursorType(DSI::DSI_FORWARD_ONLY);
        std::uint64_t limit = ReadMaxRows(m_statement.GetDSIStatement());
        const std::uint64_t semanticLimit =
            (nullptr == driver) ? 0 : driver->GetSemantics().GetRowLimit(&m_statement.GetDSIStatement());
        // The tighter of the two limits wins, with 0 meaning unlimited on either side. With 100
        // from the statement and 50 from the semantics, 50 applies and the flag is set; with 50
        // from both, the statement's limit stands and the flag stays clear. The flag decides
        // whether the semantics are told when the limit ends the rows.
        if ((0 != semanticLimit) && ((0 == limit) || (semanticLimit < limit)))
        {
            limit = semanticLimit;
            m_rowLimitFromSemantics = true;
        }
        m_rowLimit = limit;
    }

    ForwardOnlyCursor::~ForwardOnlyCursor() = default;

    SQLULEN ForwardOnlyCursor::GetCursorRow()
    {
        if (IN_RESULT_SET != m_location)
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidCursorPosNoRow));
        }
        // The position reported is that of the rowset's first row, whatever the rowset's size.
        return m_rowsetStartRow;
    }

    void ForwardOnlyCursor::CheckForGetDataErrors(SQLUSMALLINT in_columnNumber)
    {
        // The count is of rows actually fetched by the last fetch, not of the size requested. With
        // two or more there is no single current row to read from. The remaining checks are left
        // to the base class.
        if (m_rowsetRowCount >= 2)
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidCursorPos, {}, 0, in_columnNumber));
        }
        Cursor::CheckForGetDataErrors(in_columnNumber);
    }

    std::uint64_t ForwardOnlyCursor::RegisterTruncatedCell(std::int64_t in_row, std::uint16_t in_column)
    {
        // The array has a fixed capacity, so a full one is posted and emptied before the new cell
        // is stored. The cell then lands at index 0 and the returned count is 1; no truncation is
        // dropped however many cells a rowset has.
        if (MAX_TRUNCATED_CELLS == m_truncatedCellCount)
        {
            PostPendingTruncationWarnings();
        }
        m_truncatedCells[m_truncatedCellCount] = TruncationCell{in_row, in_column};
        return ++m_truncatedCellCount;
    }

    void ForwardOnlyCursor::PostPendingTruncationWarnings()
    {
        // Resetting the count after posting makes repeated calls harmless, which DoFetchRowset
        // relies on when the rows end inside a rowset.
        if (0 != m_truncatedCellCount)
        {
            m_diagMgr.PostTruncationWarnings(m_truncatedCells.data(), m_truncatedCellCount);
            m_truncatedCellCount = 0;
        }
    }

    // Emulates a forward scroll by stepping over rows, leaving the result just before the wanted
    // row so that the ordinary fetch that follows reads it first. Only SQL_FETCH_RELATIVE and
    // SQL_FETCH_ABSOLUTE to a row past the current rowset are accepted; backward targets, targets
    // inside the rowset and other orientations throw, even when the rows have already ended.
    void ForwardOnlyCursor::SkipRows(SQLSMALLINT in_orientation, SQLLEN in_offset)
    {
        if (m_fetchScrollRestricted)
        {
            DROVO_THROW(MakeError(ODBCMessage::FetchTypeNotSupported));
        }
        const std::uint64_t lastRow = m_rowsetStartRow + m_rowsetRowCount - 1;
        std::uint64_t skip = 0;
        if ((SQL_FETCH_RELATIVE == in_orientation) && (in_offset > 0) &&
            (static_cast<std::uint64_t>(in_offset) >= m_rowsetRowCount))
        {
            // A relative offset counts from the rowset's first row, while the result already
            // stands on its last. After a rowset of 10 rows, offset 10 is the very next row and
            // skips 0; offset 12 skips 2.
            skip = static_cast<std::uint64_t>(in_offset) - m_rowsetRowCount;
        }
        else if ((SQL_FETCH_ABSOLUTE == in_orientation) && (in_offset > 0) &&
                 (static_cast<std::uint64_t>(in_offset) > lastRow))
        {
            // With row 3 the last one fetched, a request for row 7 skips 7 - 3 - 1 = 3 rows,
            // namely 4, 5 and 6.
            skip = static_cast<std::uint64_t>(in_offset) - lastRow - 1;
        }
        else
        {
            DROVO_THROW(MakeError(ODBCMessage::FetchTypeNotSupported));
        }
        if ((0 == skip) || (AFTER_RESULT_SET == m_location))
        {
            return;
        }
        // The first step is made outside the loop because it leaves the old rowset and so advances
        // the start by that rowset's whole count. From then on the skipped row is tracked as a
        // rowset of one. Skipping 4, 5 and 6 after rows 1 to 3 sets the start to 4, then 5, then
        // 6, and the next fetch adds 1 to begin at 7.
        const bool reached = m_result.Move(DSI::DSI_DIR_NEXT, 0);
        m_rowsetStartRow += m_rowsetRowCount;
        m_rowsetRowCount = 1;
        if (!reached)
        {
            m_location = AFTER_RESULT_SET;
            return;
        }
        m_location = IN_RESULT_SET;
        for (std::uint64_t i = 1; i < skip; ++i)
        {
            if (!m_result.Move(DSI::DSI_DIR_NEXT, 0))
            {
                m_location = AFTER_RESULT_SET;
                return;
            }
            ++m_rowsetStartRow;
        }
    }

    SQLRETURN ForwardOnlyCursor::DoFetchRowset(SQLSMALLINT in_orientation, SQLLEN in_offset, SQLULEN in_rowsetSize,
                                               AppDescriptor& in_ard, SQLUSMALLINT* out_rowStatusArray,
                                               SQLULEN* out_rowsFetched)
    {
        // Skipping comes first, since it can move the location to the end and raises the last row
        // against which the limit below is measured. Skipped rows therefore count towards the row
        // limit.
        if (SQL_FETCH_NEXT != in_orientation)
        {
            SkipRows(in_orientation, in_offset);
        }
        std::uint64_t rowsetSize = in_rowsetSize;
        if (AFTER_RESULT_SET == m_location)
        {
            if (nullptr != out_rowsFetched)
            {
                *out_rowsFetched = 0;
            }
            if (nullptr != out_rowStatusArray)
            {
                std::fill(out_rowStatusArray, out_rowStatusArray + rowsetSize, SQL_ROW_NOROW);
            }
            return SQL_NO_DATA;
        }
        // Two flags record one change because the paths take it in at different times: the bulk
        // path clears m_bindingsChanged when it has dealt with the bindings, the per-row path
        // clears m_rowConvertersStale once its converters are built.
        if (UpdateBoundColumns(in_ard))
        {
            m_bindingsChanged = true;
            m_rowConvertersStale = true;
        }

        if (0 != m_rowLimit)
        {
            const std::uint64_t lastRow = m_rowsetStartRow + m_rowsetRowCount - 1;
            if (BEFORE_RESULT_SET == m_location)
            {
                // No row has been read yet, so the whole limit is still available.
                rowsetSize = std::min(rowsetSize, m_rowLimit);
            }
            else if (m_rowLimit <= lastRow)
            {
                // Marking the end here makes later fetches stop at the location check above,
                // before they reach the limit again.
                m_location = AFTER_RESULT_SET;
                if (m_rowLimitFromSemantics)
                {
                    // The driver pointer needs no null check: the flag is set only in the
                    // constructor, and only when a driver supplied the limit.
                    Driver::GetDriver()->GetSemantics().OnRowLimitReached(&m_statement.GetDSIStatement());
                }
                // Like every other end of the rows: nothing fetched, no row in any status.
                if (nullptr != out_rowsFetched)
                {
                    *out_rowsFetched = 0;
                }
                if (nullptr != out_rowStatusArray)
                {
                    std::fill(out_rowStatusArray, out_rowStatusArray + in_rowsetSize, SQL_ROW_NOROW);
                }
                return SQL_NO_DATA;
            }
            else
            {
                // Only the remainder may be fetched. With a limit of 25 and rowsets of 10, the
                // third fetch asks for 25 - 20 = 5 rows, and the last five statuses become
                // SQL_ROW_NOROW.
                rowsetSize = std::min(rowsetSize, m_rowLimit - lastRow);
            }
        }
        if (rowsetSize != m_rowsetRowCount)
        {
            m_result.SetFetchRowsetSize(rowsetSize);
        }

        // The caller holds the ARD's lock.
        const SQLULEN bindType = in_ard.GetHeader().m_bindType;
        // The offset is read through its pointer on every fetch, so an application can shift its
        // buffers between fetches without binding again. A null pointer means no offset.
        const SQLLEN* bindOffsetPtr = in_ard.GetHeader().m_bindOffsetPtr;
        const std::int64_t bindOffset = (nullptr == bindOffsetPtr) ? 0 : *bindOffsetPtr;

        SQLRETURN bulkRc = SQL_SUCCESS;
        // A true result means the bulk path has consumed rows and set the outputs, so the per-row
        // loop must not run. On false the result has not been advanced, and the same rowset is
        // read below.
        if (FetchBulk(rowsetSize, bindType, bindOffset, out_rowStatusArray, out_rowsFetched, bulkRc))
        {
            if ((nullptr != out_rowStatusArray) && (rowsetSize < in_rowsetSize))
            {
                // Rows cut off by the row limit are not part of the rowset.
                std::fill(out_rowStatusArray + rowsetSize, out_rowStatusArray + in_rowsetSize, SQL_ROW_NOROW);
            }
            return bulkRc;
        }
        if (m_rowConvertersStale)
        {
            PrepareBoundColumnConverters();
            m_rowConvertersStale = false;
        }
        // A fetch that ended in an exception can leave cells behind; posted now, they would carry
        // row numbers of an older rowset.
        m_truncatedCellCount = 0;
        std::uint64_t errors = 0;
        std::uint64_t noRows = 0;
        bool warnings = false;
        for (std::uint64_t i = 1; i <= rowsetSize; ++i)
        {
            if (m_result.Move(DSI::DSI_DIR_NEXT, 0))
            {
                const SQLUSMALLINT status = FetchRow(i, bindType, bindOffset);
                switch (status)
                {
                    case SQL_ROW_SUCCESS:
                        break;
                    case SQL_ROW_ERROR:
                        ++errors;
                        break;
                    case SQL_ROW_SUCCESS_WITH_INFO:
                        warnings = true;
                        break;
                    default:
                        DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidRowStatus));
                }
                if (nullptr != out_rowStatusArray)
                {
                    out_rowStatusArray[i - 1] = status;
                }
                continue;
            }
            // Reached only when the result has no further row, since a converted row continues the
            // loop above.
            m_location = AFTER_RESULT_SET;
            PostPendingTruncationWarnings();
            // An end on the very first row is an empty rowset, not a short one. The start row and
            // count keep describing the previous rowset.
            if (1 == i)
            {
                if (nullptr != out_rowsFetched)
                {
                    *out_rowsFetched = 0;
                }
                if (nullptr != out_rowStatusArray)
                {
                    std::fill(out_rowStatusArray, out_rowStatusArray + in_rowsetSize, SQL_ROW_NOROW);
                }
                return SQL_NO_DATA;
            }
            if (nullptr != out_rowStatusArray)
            {
                std::fill(out_rowStatusArray + (i - 1), out_rowStatusArray + rowsetSize, SQL_ROW_NOROW);
            }
            // If the move fails at i = 4 of 10, then 10 - 4 + 1 = 7 rows are absent and 3 were
            // fetched.
            noRows = rowsetSize - i + 1;
            break;
        }
        PostPendingTruncationWarnings();
        const std::uint64_t fetched = rowsetSize - noRows;
        if ((nullptr != out_rowStatusArray) && (rowsetSize < in_rowsetSize))
        {
            // Rows cut off by the row limit are not part of the rowset.
            std::fill(out_rowStatusArray + rowsetSize, out_rowStatusArray + in_rowsetSize, SQL_ROW_NOROW);
        }
        if (nullptr != out_rowsFetched)
        {
            *out_rowsFetched = fetched;
        }
        // A short rowset has already set the location to the end, and that must survive so the
        // next fetch returns SQL_NO_DATA.
        if (AFTER_RESULT_SET != m_location)
        {
            m_location = IN_RESULT_SET;
        }
        // The old count must be added before it is overwritten, because the new rowset starts
        // right after the previous one.
        m_rowsetStartRow += m_rowsetRowCount;
        m_rowsetRowCount = fetched;
        if (0 == errors)
        {
            return warnings ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
        }
        // SQL_ERROR is kept for a rowset in which every fetched row failed; 2 failures among 3
        // rows give SQL_SUCCESS_WITH_INFO.
        return (errors == fetched) ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
    }

    // Tries to read the rowset through bulk converters. It returns false, with the result not
    // advanced, when the per-row path has to do the work; true means the outputs and out_rc are
    // final, including at the end of the rows.
    bool ForwardOnlyCursor::FetchBulk(std::uint64_t in_rowsetSize, SQLULEN in_bindType, std::int64_t in_bindOffset,
                                      SQLUSMALLINT* out_rowStatusArray, SQLULEN* out_rowsFetched, SQLRETURN& out_rc)
    {
        // Bulk fetching is used only for two rows or more. Raising m_bindingsChanged makes the
        // next larger rowset decide afresh and rebuild its wrappers.
        if (m_useBulkFetch && (in_rowsetSize < 2))
        {
            m_useBulkFetch = false;
            m_bindingsChanged = true;
            return false;
        }
        // With bulk off and the bindings unchanged, the earlier decision against it still holds.
        if (!m_useBulkFetch && ((in_rowsetSize < 2) || !m_bindingsChanged))
        {
            return false;
        }
        if (m_bindingsChanged)
        {
            std::set<std::uint16_t> bound;
            for (std::uint16_t n = 1; n <= m_highestBoundRecord; ++n)
            {
                if (nullptr != m_boundColumns[n].m_cData)
                {
                    // The result is asked with zero-based column numbers, while the bound entries
                    // are indexed from 1.
                    bound.insert(static_cast<std::uint16_t>(n - 1));
                }
            }
            // The order of the tests matters: the result is consulted only when at least one
            // column is bound and a converter factory exists, which BindBulkConverters later
            // dereferences.
            m_useBulkFetch = !bound.empty() && (nullptr != BulkConverterFactory(m_dsiConnection)) &&
                             m_result.IsBulkFetchSupported(bound);
            if (!m_useBulkFetch)
            {
                return false;
            }
        }
        bool bound = false;
        // A failure while binding is logged and treated like an unsupported pair. No row has been
        // read at this point, so the per-row path can still deliver the whole rowset.
        try
        {
            bound = BindBulkConverters(in_bindType, in_bindOffset);
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_statement.GetLog(), "Drovo::ODBC", "ForwardOnlyCursor", "FetchBulk");
        }
        if (!bound)
        {
            // A bound pair without a bulk converter: these bindings stay on the per-row path until
            // they change (retrying each rowset would only fail the same way again).
            m_useBulkFetch = false;
            m_bindingsChanged = false;
            m_bulkConverters.m_wrappers.clear();
            return false;
        }

        std::uint64_t fetched = 0;
        for (;;)
        {
            // A bulk fetch may return fewer rows than asked for without being at the end, so the
            // remainder is requested until the rowset is full or a call yields nothing. Of 100
            // rows, a first call returning 60 is followed by one asking for 40.
            const std::uint64_t got = m_result.BulkFetch(in_rowsetSize - fetched, &m_bulkConverters);
            DROVO_ASSERT(got <= in_rowsetSize - fetched);
            fetched += got;
            if ((0 == got) || (fetched >= in_rowsetSize))
            {
                break;
            }
        }
        if (nullptr != out_rowsFetched)
        {
            *out_rowsFetched = fetched;
        }
        if (0 == fetched)
        {
            m_location = AFTER_RESULT_SET;
            if (nullptr != out_rowStatusArray)
            {
                std::fill(out_rowStatusArray, out_rowStatusArray + in_rowsetSize, SQL_ROW_NOROW);
            }
            out_rc = SQL_NO_DATA;
            return true;
        }
        // The loop stops short only after a call that returned no rows, so a partly filled rowset
        // proves the end has been reached.
        m_location = (fetched < in_rowsetSize) ? AFTER_RESULT_SET : IN_RESULT_SET;
        m_rowsetStartRow += m_rowsetRowCount;
        m_rowsetRowCount = fetched;

        SQLUSMALLINT* statuses = out_rowStatusArray;
        // The statuses also serve to count failed rows, so a scratch array stands in when the
        // application supplied none.
        if (nullptr == statuses)
        {
            m_bulkStatuses.resize(fetched);
            statuses = m_bulkStatuses.data();
        }
        std::fill(statuses, statuses + fetched, SQL_ROW_SUCCESS);
        std::uint64_t errors = 0;
        bool warnings = false;
        m_bulkTruncations.clear();
        for (const std::unique_ptr<SqlToCBulkConverterWrapper>& wrapper : m_bulkConverters.m_wrappers)
        {
            for (const std::int64_t row : wrapper->GetErrorRows())
            {
                DROVO_ASSERT((row >= 1) && (static_cast<std::uint64_t>(row) <= fetched));
                // Only a row still marked successful is counted, so a row that fails in two
                // columns adds 1 to errors, not 2. The comparison with the fetched count below
                // depends on that.
                if (SQL_ROW_SUCCESS == statuses[row - 1])
                {
                    statuses[row - 1] = SQL_ROW_ERROR;
                    ++errors;
                }
            }
            for (const std::int64_t row : wrapper->GetWarningRows())
            {
                DROVO_ASSERT((row >= 1) && (static_cast<std::uint64_t>(row) <= fetched));
                if (SQL_ROW_SUCCESS == statuses[row - 1])
                {
                    statuses[row - 1] = SQL_ROW_SUCCESS_WITH_INFO;
                    warnings = true;
                }
            }
            wrapper->MoveTruncatedCells(m_bulkTruncations);
        }
        if (!m_bulkTruncations.empty())
        {
            m_diagMgr.PostTruncationWarnings(m_bulkTruncations.data(), m_bulkTruncations.size());
        }
        if ((nullptr != out_rowStatusArray) && (fetched < in_rowsetSize))
        {
            std::fill(out_rowStatusArray + fetched, out_rowStatusArray + in_rowsetSize, SQL_ROW_NOROW);
        }
        // The fetched count cannot be 0 here, as that case returned earlier, so equality means
        // that every row failed.
        if (errors == fetched)
        {
            out_rc = SQL_ERROR;
        }
        else
        {
            out_rc = ((0 != errors) || warnings) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
        }
        return true;
    }

    // Finds out whether the driver has its own conversion for this column and target by asking for
    // one and testing the answer for null. The source value exists only for the question, and the
    // converter is not kept.
    bool ForwardOnlyCursor::HasDriverConverter(std::uint16_t in_columnNumber, Support::SqlCData& in_target)
    {
        Support::AutoPtr<Support::SqlData> source =
            m_dsiConnection.GetSqlDataFactory()->CreateNewSqlData(m_columns[in_columnNumber - 1].m_metadata);
        return !m_dsiConnection.GetSqlConverterFactory()
                    ->CreateNewCustomSqlToCConverter(source.Get(), &in_target, &m_diagMgr)
                    .IsNull();
    }

    // Points the bulk converters at this fetch's buffers, creating them first if the bindings
    // changed. Returns false when a driver-specific conversion has no bulk form; the caller then
    // discards the wrappers built so far, and the change marks on the bound columns remain for the
    // per-row path.
    bool ForwardOnlyCursor::BindBulkConverters(SQLULEN in_bindType, std::int64_t in_bindOffset)
    {
        const bool rebuild = m_bindingsChanged;
        if (rebuild)
        {
            m_bulkConverters.m_wrappers.clear();
        }
        std::size_t next = 0;
        for (std::uint16_t n = 1; n <= m_highestBoundRecord; ++n)
        {
            AppDescriptorRecord* record = m_boundColumns[n].m_record;
            if (nullptr == record)
            {
                continue;
            }
            // The first row's place and the strides of this fetch's geometry.
            record->SetOffset(in_bindType, in_bindOffset, 1);
            const Support::SqlCTypeMetadata& cType = record->GetMetadata();
            void* data = record->GetDataPtr();
            DROVO_ASSERT(nullptr != data);
            BulkBinding binding;
            // The offset is in bytes, hence the cast. It is added by hand to the data pointer
            // only; the length and indicator pointers are requested after SetOffset has received
            // the same offset.
            binding.m_data = static_cast<std::uint8_t*>(data) + in_bindOffset;
            // Fixed-length C types use the size of the type itself, the others the octet length
            // held in the binding's metadata.
            binding.m_bufferLength = cType.IsFixedLength() ? static_cast<std::int64_t>(cType.GetFixedOctetLength())
                                                           : static_cast<std::int64_t>(cType.GetOctetLength());
            binding.m_dataStride = record->GetDataStride();
            binding.m_octetLengths = record->GetOctetLengthPtrAtRow();
            binding.m_indicators = record->GetIndicatorPtrAtRow();
            binding.m_lengthStride = record->GetLengthStride();
            if (rebuild)
            {
                // The driver's own conversion of a pair is not what the bulk converters write: such
                // a pair takes the driver's bulk form of it, or the rowset goes row by row.
                if (HasDriverConverter(n, record->GetCData()))
                {
                    Support::AutoPtr<Support::ISqlToCBulkConverter> custom =
                        m_dsiConnection.GetSqlConverterFactory()->CreateNewCustomSqlToCBulkConverter(
                            *m_columns[n - 1].m_metadata, cType);
                    if (!custom)
                    {
                        return false;
                    }
                    m_bulkConverters.m_wrappers.push_back(std::make_unique<SqlToCBulkConverterWrapper>(
                        static_cast<std::uint16_t>(n - 1), std::move(custom), binding, m_diagMgr));
                    continue;
                }
                // The factory is known to exist: a rebuild happens only with m_bindingsChanged
                // set, and FetchBulk then checks the factory before coming here.
                m_bulkConverters.m_wrappers.push_back(std::make_unique<SqlToCBulkConverterWrapper>(
                    static_cast<std::uint16_t>(n - 1), *m_columns[n - 1].m_metadata, cType, binding, m_diagMgr,
                    *m_typeConversionInfo, *BulkConverterFactory(m_dsiConnection)));
            }
            else
            {
                DROVO_ASSERT(next < m_bulkConverters.m_wrappers.size());
                // Wrappers were added in ascending column order, one per bound column, so walking
                // the same columns again pairs each with its own wrapper. This holds because a
                // change of bindings forces a rebuild instead.
                m_bulkConverters.m_wrappers[next++]->Rebind(binding);
            }
        }
        if (rebuild)
        {
            // The change is taken in here; the per-row converters are made anew when that path
            // next runs (m_rowConvertersStale).
            for (BoundColumn& entry : m_boundColumns)
            {
                if (entry.m_changed)
                {
                    entry.m_variableConverter.reset();
                    entry.m_fixedConverter.reset();
                    entry.m_changed = false;
                }
            }
            m_bindingsChanged = false;
        }
        return true;
    }
}
