/*
 * Gives a statement one way to read its current result, whether that comes from executed SQL or
 * from a finished catalog call. A fetch creates the cursor on demand over whatever
 * GetCurrentResult returns, and GetData and GetCursorRow then work on that same cursor, so they
 * need an earlier fetch or InitializeCursor. The cursor is built over a result it does not own, so
 * it is dropped before that result is left behind or destroyed. The executing variant forwards its
 * other work to its QueryExecutor, while the catalog variant has one result and no executor.
 */
#include "ODBC/QueryManager/QueryManager.h"

#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Interfaces/IQueryExecutor.h"
#include "DSI/Interfaces/IResult.h"
#include "DSI/Interfaces/IStatement.h"
#include "DSI/Properties/DSIStmtProperties.h"
#include "ODBC/Attributes/StatementAttributes.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Cursor/ForwardOnlyCursor.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/ImplRowDescriptor.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/Statement/Statement.h"
#include "Support/AttributeData.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"

namespace Drovo::ODBC
{
    using Support::CriticalSectionLock;

    namespace
    {
        // Data-store driver property whose INT16 value 1 lets SQLGetData read any column in any order.
        constexpr std::int32_t DRIVER_PROP_GETDATA_ANY_ORDER = 12;

        // An attribute that is not set reads as 0, which equals SQL_CURSOR_FORWARD_ONLY and
        // SQL_UB_OFF, so an unset cursor type passes the check in InitializeCursor and unset
        // bookmarks stay off.
        std::uint64_t ReadUnsignedAttribute(Statement& in_statement, std::int32_t in_attribute)
        {
            const Support::AttributeData* value = in_statement.GetAttributes()->GetAttribute(in_attribute);
            return (nullptr == value) ? 0 : value->GetUIntNativeValue();
        }
    }

    QueryManager::QueryManager(Statement& in_statement) : m_statement(in_statement)
    {
        // Starting from the data store's own value means the first fetch sends a rowset size only
        // if it differs; without the property, 1 row is assumed.
        const Support::AttributeData* rowsetSize =
            in_statement.GetDSIStatement().GetProperty(DSI::DSI_STMT_ROWSET_SIZE);
        m_rowsetSize = (nullptr == rowsetSize) ? 1 : rowsetSize->GetUIntNativeValue();
    }

    // Defined here because the header only forward-declares Cursor, and deleting it through
    // unique_ptr needs the complete type.
    QueryManager::~QueryManager() = default;

    void QueryManager::InitializeCursor()
    {
        DSI::IResult* result = GetCurrentResult();
        if (nullptr == result)
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::NoMoreDataToFetch));
        }
        if (SQL_CURSOR_FORWARD_ONLY != ReadUnsignedAttribute(m_statement, SQL_ATTR_CURSOR_TYPE))
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidCursorType));
        }
        // The restriction is lifted only by a driver property of exactly 1; a missing driver, a
        // missing property or another value keeps it.
        bool restrictedGetData = true;
        if (DSI::IDriver* driver = DSI::DSIDriverSingleton::GetInstance())
        {
            const Support::AttributeData* value = driver->GetProperty(DRIVER_PROP_GETDATA_ANY_ORDER);
            restrictedGetData = (nullptr == value) || (1 != value->GetInt16Value());
        }
        const bool bookmarksEnabled = SQL_UB_VARIABLE == ReadUnsignedAttribute(m_statement, SQL_ATTR_USE_BOOKMARKS);
        m_cursor = std::make_unique<ForwardOnlyCursor>(m_statement, *result, m_statement.GetDiagManager(),
                                                       bookmarksEnabled, restrictedGetData);
    }

    SQLRETURN QueryManager::FetchScroll(SQLSMALLINT in_orientation, SQLLEN in_offset, SQLULEN in_rowsetSize,
                                        SQLUSMALLINT* out_rowStatusArray, SQLULEN* out_rowsFetched)
    {
        if (!m_cursor)
        {
            InitializeCursor();
        }
        if (in_rowsetSize != m_rowsetSize)
        {
            DSI::IStatement& dsiStatement = m_statement.GetDSIStatement();
            Support::AutoPtr<Support::AttributeData> value =
                Support::AttributeData::MakeNewAttributeDataFromUIntNative(in_rowsetSize);
            // An unsupported size is swapped for the nearest one the data store offers, if it
            // offers one.
            if (!dsiStatement.IsValueSupported(DSI::DSI_STMT_ROWSET_SIZE, value.Get()))
            {
                Support::AutoPtr<Support::AttributeData> replacement =
                    dsiStatement.GetNearestSupportedValue(DSI::DSI_STMT_ROWSET_SIZE, value.Get());
                if (replacement)
                {
                    value = std::move(replacement);
                }
            }
            // Remembers the size asked for, not the replacement. If 100 is requested and the data
            // store settles on 64, the property becomes 64 but 100 is kept here, so the next fetch
            // of 100 skips this negotiation. The cursor is still given 100.
            m_rowsetSize = in_rowsetSize;
            dsiStatement.SetProperty(DSI::DSI_STMT_ROWSET_SIZE, std::move(value));
        }
        return m_cursor->FetchRowset(in_orientation, in_offset, in_rowsetSize, *m_statement.GetARD(),
                                     out_rowStatusArray, out_rowsFetched);
    }

    SQLULEN QueryManager::GetCursorRow()
    {
        DROVO_ASSERT(m_cursor);
        return m_cursor->GetCursorRow();
    }

    SQLRETURN QueryManager::GetData(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType, SQLPOINTER out_targetValue,
                                    SQLLEN in_bufferLength, SQLLEN* out_strLenOrInd)
    {
        DROVO_ASSERT(m_cursor);
        return m_cursor->GetData(*m_statement.GetARD(), in_columnNumber, in_targetType, out_targetValue,
                                 in_bufferLength, out_strLenOrInd);
    }

    void QueryManager::CloseCursor()
    {
        {
            // The inner scope releases the IRD lock before the cursor is destroyed.
            ImplRowDescriptor& ird = *m_statement.GetIRD();
            CriticalSectionLock lock(ird.GetLock());
            ird.ClearColumns();
        }
        m_cursor.reset();
    }

    bool QueryManager::IsCursorOnRowset() const
    {
        // False without a cursor, and also when the cursor exists but stands outside the result
        // set.
        return m_cursor && (Cursor::IN_RESULT_SET == m_cursor->GetLocation());
    }

    ExecutingQueryManager::ExecutingQueryManager(QueryExecutor::Mode in_mode, DSI::IDataEngine& in_dataEngine,
                                                 const Support::drovo_wstring& in_sql, Statement& in_statement)
        : QueryManager(in_statement), m_queryExecutor(in_mode, in_dataEngine, in_sql, in_statement)
    {
    }

    ExecutingQueryManager::~ExecutingQueryManager()
    {
        // Derived members are destroyed before base members, so without this reset m_queryExecutor
        // and its results would go first and the base's cursor would briefly outlive the result it
        // was built over.
        m_cursor.reset();
    }

    DSI::IResult* ExecutingQueryManager::GetCurrentResult()
    {
        // The executor has no results before an execution or after a failed one, so it is asked
        // for the current one only when they exist.
        return m_queryExecutor.HasResults() ? m_queryExecutor.GetCurrentResult() : nullptr;
    }

    bool ExecutingQueryManager::MoveToNextResult()
    {
        // The cursor belongs to the result being left, so it must go before the executor advances;
        // the next FetchScroll builds a new one. CloseCursor does not call NotifyCursorClosed.
        if (m_cursor)
        {
            CloseCursor();
        }
        return m_queryExecutor.HasResults() && m_queryExecutor.MoveToNextResult();
    }

    void ExecutingQueryManager::NotifyCursorClosed()
    {
        m_queryExecutor.GetDSIQueryExecutor().NotifyCursorClosed();
    }

    std::uint16_t ExecutingQueryManager::GetNumParams()
    {
        // This is the data store's own count, not the one QueryExecutor may adjust to the bound
        // parameters.
        return m_queryExecutor.GetDSIQueryExecutor().GetNumParams();
    }

    DSI::IColumns* ExecutingQueryManager::GetPrepareMetadata()
    {
        return m_queryExecutor.GetDSIQueryExecutor().GetPrepareMetadata();
    }

    void ExecutingQueryManager::CancelExecute(bool in_isExecuting)
    {
        // May run on another thread during an execution, so it only forwards and touches neither
        // the cursor nor the rowset size.
        m_queryExecutor.CancelExecute(in_isExecuting);
    }

    CatalogQueryManager::CatalogQueryManager(Support::AutoPtr<DSI::IResult> in_result, Statement& in_statement)
        : QueryManager(in_statement), m_result(std::move(in_result))
    {
    }

    CatalogQueryManager::~CatalogQueryManager()
    {
        // m_result is a derived member and would be released before the base's cursor, so the
        // cursor is dropped first.
        m_cursor.reset();
    }

    QueryExecutor& CatalogQueryManager::GetQueryExecutor()
    {
        DROVO_THROW(ODBCInternalException(ODBCMessage::NoQueryExecutor));
    }

    DSI::IColumns* CatalogQueryManager::GetPrepareMetadata()
    {
        return m_result ? m_result->GetSelectColumns() : nullptr;
    }
}
