#include "ODBC/Connection/Connection.h"

#include "DSI/DSIConnProperties.h"
#include "DSI/IConnection.h"
#include "DSI/IDriver.h"
#include "DSI/IEnvironment.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/drovo_wstring.h"

#include <sqlext.h>

#include <new>
#include <string>

namespace Drovo::ODBC
{
    using Support::AttributeData;
    using Support::CriticalSectionLock;
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "Connection";
        constexpr std::uint16_t INFO_TXN_CAPABLE = SQL_TXN_CAPABLE;
        constexpr std::uint16_t INFO_MULTIPLE_ACTIVE_TXN = SQL_MULTIPLE_ACTIVE_TXN;

        DSI::IDriver* DriverOf(DSI::IConnection& in_connection)
        {
            DSI::IEnvironment* environment = in_connection.GetParentEnvironment();
            return (nullptr == environment) ? nullptr : environment->GetParentDriver();
        }
    }

    Connection::Connection(Environment& in_environment, Support::AutoPtr<DSI::IConnection> in_dsiConnection)
        : m_transactionManager(*this),
          m_stateManager(m_transactionManager),
          m_dsiConnection(std::move(in_dsiConnection)),
          m_diagManager(in_environment.GetMessageSource().Get(), drovo_wstring(u""), drovo_wstring(u"")),
          m_parentEnvironment(in_environment),
          m_log(nullptr)
    {
        DROVO_ASSERT(m_dsiConnection.Get());
        m_log = m_dsiConnection->GetLog();
        m_diagManager.SetODBCVersion(in_environment.GetDiagManager().GetODBCVersion());
        m_attributes = std::make_unique<ConnectionAttributes>(*this);
        m_infoValues = std::make_unique<ConnectionInfoValues>(DriverOf(*m_dsiConnection));
    }

    Connection::~Connection()
    {
        // The data-store connection may still report warnings while it goes.
        m_dsiConnection->SetWarningListener(nullptr);
        m_attributes.reset();
        m_dsiConnection = Support::AutoPtr<DSI::IConnection>();
        m_infoValues.reset();
    }

    SQLRETURN Connection::PostFailure(const char* in_function)
    {
        try
        {
            throw;
        }
        catch (const ErrorException& in_exception)
        {
            m_diagManager.PostError(in_exception);
        }
        catch (const std::bad_alloc&)
        {
            m_diagManager.PostError(Support::DIAG_MEM_ALLOC_ERR, Support::ODBC_ERROR, drovo_wstring(u"MemAllocErr"),
                                    -1, -1);
        }
        catch (const std::exception& in_exception)
        {
            m_diagManager.PostError(ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR,
                                                   drovo_wstring(u"GenErr1"),
                                                   std::vector<drovo_wstring>{ drovo_wstring(in_exception.what()) }));
        }
        catch (...)
        {
            m_diagManager.PostError(ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR,
                                                   drovo_wstring(u"GenErr1"),
                                                   std::vector<drovo_wstring>{ drovo_wstring(u"Unknown exception") }));
        }
        EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, in_function);
        return SQL_ERROR;
    }

    SQLRETURN Connection::FromWarnings()
    {
        return m_diagManager.HasWarning() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }

    SQLRETURN Connection::Adjust(SQLRETURN in_result)
    {
        return ((SQL_SUCCESS == in_result) && m_diagManager.HasWarning()) ? SQL_SUCCESS_WITH_INFO : in_result;
    }

    SQLRETURN Connection::SQLSetConnectAttr(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_length)
    {
        CriticalSectionLock lock(m_connectionLock);
        try
        {
            ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLSetConnectAttr", "unused");
            m_diagManager.Clear();
            INFO_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLSetConnectAttr", "Attribute: %s (%d)",
                                        GetAttributeName(in_attribute), in_attribute);
            std::uint32_t inAsync = 0;
            std::uint32_t inNeedData = 0;
            {
                CriticalSectionLock countsLock(m_childStatementCountsLock);
                inAsync = m_numChildStatementsInAsync;
                inNeedData = m_numChildStatementsInNeedData;
            }
            if ((0 != inAsync) || (0 != inNeedData))
            {
                ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLSetConnectAttr",
                                             "Cannot set an attribute, since %u child statements are running "
                                             "asynchronously, and %u child statements are in a NEED DATA state.",
                                             inAsync, inNeedData);
                DROVO_THROW(ErrorException(Support::DIAG_FUNC_SQNCE_ERR, Support::ODBC_ERROR,
                                           drovo_wstring(u"FuncSeqErr")));
            }
            m_attributes->SetAttribute(in_attribute, in_value, in_length);
            if (SQL_ATTR_AUTOCOMMIT == in_attribute)
            {
                m_transactionManager.SetAutoCommit(SQL_AUTOCOMMIT_ON ==
                                                   static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(in_value)));
            }
            return FromWarnings();
        }
        catch (...)
        {
            return PostFailure("SQLSetConnectAttr");
        }
    }

    SQLRETURN Connection::SQLGetConnectAttr(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                            SQLINTEGER* out_length)
    {
        CriticalSectionLock lock(m_connectionLock);
        try
        {
            ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLGetConnectAttr", "unused");
            m_diagManager.Clear();
            INFO_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLGetConnectAttr", "Attribute: %s (%d)",
                                        GetAttributeName(in_attribute), in_attribute);
            m_attributes->GetAttributeValue(in_attribute, out_value, in_bufferLength, out_length);
            return FromWarnings();
        }
        catch (const NoDataException&)
        {
            return SQL_NO_DATA;
        }
        catch (...)
        {
            return PostFailure("SQLGetConnectAttr");
        }
    }

    SQLRETURN Connection::SQLEndTran(SQLSMALLINT, SQLSMALLINT in_completionType)
    {
        CriticalSectionLock lock(m_connectionLock);
        try
        {
            ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLEndTran", "unused");
            m_diagManager.Clear();
            if (!m_transactionManager.IsInTransaction())
            {
                return SQL_SUCCESS;
            }
            if ((SQL_COMMIT != in_completionType) && (SQL_ROLLBACK != in_completionType))
            {
                DROVO_THROW(ErrorException(Support::DIAG_INVALID_TRANSACTION_OPCODE, Support::ODBC_ERROR,
                                           drovo_wstring(u"InvalidTransType")));
            }
            try
            {
                if (SQL_COMMIT == in_completionType)
                {
                    m_transactionManager.CommitAllTransactions(false);
                }
                else
                {
                    m_transactionManager.RollbackAllTransactions(false);
                }
            }
            catch (...)
            {
                m_transactionManager.SetSuspended();
                throw;
            }
            m_transactionManager.ClearSuspended();
            return FromWarnings();
        }
        catch (...)
        {
            return PostFailure("SQLEndTran");
        }
    }

    SQLRETURN Connection::Connect(const drovo_wstring& in_resultConnectionString,
                                  const DSI::ConnectionSettingsRequest& in_request)
    {
        try
        {
            m_dsiConnection->SetProperty(DSI::DSI_CONN_CONNECTION_STRING,
                                         AttributeData::MakeNewAttributeDataFromWString(in_resultConnectionString));
            try
            {
                m_dsiConnection->Connect(in_request);
            }
            catch (...)
            {
                // A connect that failed half way must not leave a live session behind.
                try
                {
                    m_dsiConnection->Disconnect();
                }
                catch (...)
                {
                    EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "Connect");
                }
                m_dsiConnection->SetProperty(DSI::DSI_CONN_CONNECTION_STRING,
                                             AttributeData::MakeNewAttributeDataFromWString(drovo_wstring()));
                throw;
            }
            m_diagManager.SetLocale(m_dsiConnection->GetLocale());
            m_stateManager.NotifyConnected();
            m_infoValues->SetDataSourceName(m_dsiConnection->GetDataSourceName());
            const AttributeData* autoCommit = m_dsiConnection->GetProperty(DSI::DSI_CONN_AUTOCOMMIT);
            m_transactionManager.SetAutoCommit((nullptr == autoCommit) ||
                                               (Support::ATTR_UINT32 != autoCommit->GetAttributeType()) ||
                                               (SQL_AUTOCOMMIT_ON == autoCommit->GetUInt32Value()));
            return (0 != m_diagManager.GetRecordCount()) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
        }
        catch (...)
        {
            return PostFailure("Connect");
        }
    }

    void Connection::OnChildStatementEnteringNeedData()
    {
        CriticalSectionLock lock(m_childStatementCountsLock);
        if (UINT32_MAX == m_numChildStatementsInNeedData)
        {
            DROVO_THROW(ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR, drovo_wstring(u"GenErr1"),
                                       std::vector<drovo_wstring>{ drovo_wstring(u"Too many statements need data.") }));
        }
        ++m_numChildStatementsInNeedData;
    }

    void Connection::OnChildStatementExitingNeedData()
    {
        CriticalSectionLock lock(m_childStatementCountsLock);
        DROVO_ASSERT(m_numChildStatementsInNeedData > 0);
        --m_numChildStatementsInNeedData;
    }

    void Connection::OnChildStatementStartAsync()
    {
        CriticalSectionLock lock(m_childStatementCountsLock);
        if (UINT32_MAX == m_numChildStatementsInAsync)
        {
            DROVO_THROW(ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR, drovo_wstring(u"GenErr1"),
                                       std::vector<drovo_wstring>{ drovo_wstring(u"Too many asynchronous statements.") }));
        }
        ++m_numChildStatementsInAsync;
    }

    void Connection::OnChildStatementFinishAsync()
    {
        CriticalSectionLock lock(m_childStatementCountsLock);
        DROVO_ASSERT(m_numChildStatementsInAsync > 0);
        --m_numChildStatementsInAsync;
    }

    bool Connection::SupportsMultipleActiveTransactions()
    {
        const AttributeData* value = GetInfoProperty(INFO_MULTIPLE_ACTIVE_TXN);
        return (nullptr != value) && (Support::ATTR_WSTRING == value->GetAttributeType()) &&
               (nullptr != value->GetWStringValue()) && (drovo_wstring(u"Y") == *value->GetWStringValue());
    }

    const AttributeData* Connection::GetInfoProperty(std::uint16_t in_infoType)
    {
        return ODBC::GetInfoProperty(m_dsiConnection.Get(), *m_infoValues, in_infoType);
    }

    const AttributeData* Connection::GetDriverProperty(std::int32_t in_key)
    {
        DSI::IDriver* driver = DriverOf(*m_dsiConnection);
        return (nullptr == driver) ? nullptr : driver->GetProperty(in_key);
    }

    bool Connection::HasStatements()
    {
        return m_stateManager.GetNumChildStatements() > 0;
    }

    bool Connection::IsTransactionCapable()
    {
        const AttributeData* value = GetInfoProperty(INFO_TXN_CAPABLE);
        return (nullptr != value) && (Support::ATTR_UINT16 == value->GetAttributeType()) &&
               (SQL_TC_NONE != value->GetUInt16Value());
    }

    void Connection::BeginDataStoreTransaction() { m_dsiConnection->BeginTransaction(); }
    void Connection::CommitDataStoreTransaction() { m_dsiConnection->Commit(); }
    void Connection::RollbackDataStoreTransaction() { m_dsiConnection->Rollback(); }

    void Connection::OnEnvironmentTransactionBegin() { m_parentEnvironment.BeginTransaction(*this); }
    void Connection::OnEnvironmentTransactionEnd() { m_parentEnvironment.EndTransaction(); }

    void Connection::NotifyStatementsOfTransactionEnd(std::int16_t, bool)
    {
        // Statements are not part of this layer yet: the list is empty.
        CriticalSectionLock lock(m_statementsLock);
    }
}
