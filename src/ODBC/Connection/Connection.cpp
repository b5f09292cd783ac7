/*
 * Carries out the ODBC calls made on a connection handle and the services its statements and state
 * objects need from it. A typical call takes the connection lock, runs its body through Call,
 * marks itself as cancelable or not under the cancel lock and passes the work to the object for
 * the current connection state; warnings then turn a plain success into SQL_SUCCESS_WITH_INFO. A
 * cancel takes just the cancel lock, so it can reach a call that holds the connection lock. The
 * statement list, the cursor names and the counts of busy statements have locks of their own.
 */
#include "ODBC/Connection/Connection.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "ODBC/CatalogFunctions/CatalogFunctionInfo.h"
#include "ODBC/Connection/ConnectionState.h"
#include "ODBC/ConnectionSettings/ConnectionSettings.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/ODBCDiagnostics/CallFrame.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/Statement/Statement.h"
#include "Support/DrovoAbort.h"
#include "Support/DrovoSettingReader.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/Step/StepUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/drovo_wstring.h"

#include <sqlext.h>

#include <algorithm>
#include <map>
#include <new>
#include <stdexcept>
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
        constexpr std::uint16_t INFO_MAX_CURSOR_NAME_LEN = SQL_MAX_CURSOR_NAME_LEN;

        // Walks from the connection over its environment to the driver. The result can be null,
        // and users such as GetDriverProperty have to allow for that.
        DSI::IDriver* DriverOf(DSI::IConnection& in_connection)
        {
            DSI::IEnvironment* environment = in_connection.GetParentEnvironment();
            return (nullptr == environment) ? nullptr : environment->GetParentDriver();
        }

        // The connection lock, unless the driver-wide switch says that these calls run without it.
        class OptionalLock
        {
        public:
            // The decision is taken once and kept as a pointer, null meaning no lock. The
            // destructor goes by that pointer and not by the switch, so Enter and Leave stay
            // paired even if the switch changes during the call.
            OptionalLock(Support::CriticalSection& io_section, bool in_take)
                : m_section(in_take ? &io_section : nullptr)
            {
                if (nullptr != m_section)
                {
                    m_section->Enter();
                }
            }
            ~OptionalLock()
            {
                if (nullptr != m_section)
                {
                    m_section->Leave();
                }
            }
            OptionalLock(const OptionalLock&) = delete;
            OptionalLock& operator=(const OptionalLock&) = delete;

        private:
            Support::CriticalSection* m_section;
        };

        // The autocommit mode a stored SQL_ATTR_AUTOCOMMIT value stands for; no value means on.
        bool IsAutoCommitValue(const AttributeData* in_value)
        {
            if (nullptr == in_value)
            {
                return true;
            }
            // The value is read with the getter that fits its stored type, since the attribute may
            // have been stored in several integer widths.
            switch (in_value->GetAttributeType())
            {
                case Support::ATTR_UINT32:
                case Support::ATTR_UINT16:
                case Support::ATTR_UINT_NATIVE:
                    return SQL_AUTOCOMMIT_ON == in_value->GetUIntNativeValue();
                case Support::ATTR_INT32:
                    return SQL_AUTOCOMMIT_ON == in_value->GetInt32Value();
                case Support::ATTR_INT16:
                    return SQL_AUTOCOMMIT_ON == in_value->GetInt16Value();
                // These types are not read as a mode and count as autocommit on, like a missing
                // value.
                case Support::ATTR_INT_NATIVE:
                case Support::ATTR_POINTER:
                case Support::ATTR_WSTRING:
                    return true;
            }
            return true;
        }

        // One catalog-function argument as the INFO line shows it.
        std::string FormatArgument(const Support::Variant& in_argument)
        {
            // Tested first, so that a null shows as NULL without quotes and differs from the
            // string "NULL".
            if (Support::Variant::TYPE_NULL == in_argument.GetValueType())
            {
                return "NULL";
            }
            const std::string text = in_argument.GetWStringValue().GetAsUTF8();
            std::string shown;
            shown.reserve(text.size() + 2);
            for (const char c : text)
            {
                // The line is later formatted from a C string, which an embedded zero character
                // would cut short. Written as \0, it leaves the rest of the argument visible.
                if ('\0' == c)
                {
                    shown += "\\0";
                }
                else
                {
                    shown += c;
                }
            }
            // Quotes mark the string types, so the text "5" can be told from the number 5 in the
            // log.
            const bool isString = (Support::Variant::TYPE_WSTRING == in_argument.GetValueType()) ||
                                  (Support::Variant::TYPE_STRING == in_argument.GetValueType());
            return isString ? ("\"" + shown + "\"") : shown;
        }
    }

    // Holds the cancel lock for a whole method that cannot be cancelled.
    class Connection::NonCancelableSection
    {
    public:
        // The lock is a member and so is held until the section goes out of scope. A cancel that
        // arrives meanwhile waits for the method to end.
        explicit NonCancelableSection(Connection& io_connection)
            : m_connection(io_connection), m_lock(io_connection.m_cancelLock)
        {
            try
            {
                // A cancel left over from an earlier call must not hit the data-store work of this
                // one.
                m_connection.ClearPendingCancel();
            }
            catch (...)
            {
                // Logged here under the section's own name and passed on. The lock member is
                // already constructed at this point, so it is released when the exception leaves
                // the constructor.
                EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_connection.m_log, LOG_NAMESPACE, "NonCancelableConnectionSection",
                                                 "NonCancelableConnectionSection");
                throw;
            }
            m_connection.m_isExecuting = false;
        }
        NonCancelableSection(const NonCancelableSection&) = delete;
        NonCancelableSection& operator=(const NonCancelableSection&) = delete;

    private:
        Connection& m_connection;
        CriticalSectionLock m_lock;
    };

    // Marks a cancelable method as running; the cancel lock is free meanwhile so that a cancel
    // can reach it.
    class Connection::ExecutingSection
    {
    public:
        // in_clearCancel says whether an earlier cancel request is dropped. Statement execution
        // passes false, so a request made before this point stays pending for it.
        ExecutingSection(Connection& io_connection, bool in_clearCancel) : m_connection(io_connection)
        {
            // Held for the constructor alone: flag and pending request change together, and after
            // that a cancel can get in while the method runs.
            CriticalSectionLock lock(m_connection.m_cancelLock);
            if (in_clearCancel)
            {
                m_connection.ClearPendingCancel();
            }
            m_connection.m_isExecuting = true;
        }
        // Resets the flag under the same lock on every way out of the body, an exception included.
        ~ExecutingSection()
        {
            CriticalSectionLock lock(m_connection.m_cancelLock);
            m_connection.m_isExecuting = false;
        }
        ExecutingSection(const ExecutingSection&) = delete;
        ExecutingSection& operator=(const ExecutingSection&) = delete;

    private:
        Connection& m_connection;
    };

    // Takes over the data-store connection and wires up the parts that depend on it. The character
    // encoding starts with the process-wide application value; ConnectEpilogue may replace it with
    // one the data store reports.
    Connection::Connection(Environment& in_environment, Support::AutoPtr<DSI::IConnection> in_dsiConnection)
        : m_transactionManager(*this), m_stateManager(m_transactionManager),
          m_dsiConnection(std::move(in_dsiConnection)),
          m_diagManager(in_environment.GetMessageSource().Get(), drovo_wstring(u""), drovo_wstring(u"")),
          m_parentEnvironment(in_environment), m_log(nullptr),
          m_appCharEncoding(static_cast<std::int32_t>(drovo_wstring::GetAppCharEncoding()))
    {
        // Checked before the first use, since everything below reads through this pointer.
        DROVO_ASSERT(m_dsiConnection.Get());
        m_log = m_dsiConnection->GetLog();
        m_attributes = std::make_unique<ConnectionAttributes>(*this);
        // Diagnostics of the connection start out with the ODBC version known to the environment.
        m_diagManager.SetODBCVersion(in_environment.GetDiagManager().GetODBCVersion());
        m_infoValues = std::make_unique<ConnectionInfoValues>(DriverOf(*m_dsiConnection));
        ApplyDataEncodings();
    }

    // Passes the data store's encodings for narrow and wide character data on to its type metadata
    // factory. Without a factory nothing happens, and a missing property leaves the factory's own
    // encoding in place.
    void Connection::ApplyDataEncodings()
    {
        Support::SqlTypeMetadataFactory* factory = m_dsiConnection->GetTypeMetadataFactory();
        if (nullptr == factory)
        {
            return;
        }
        const AttributeData* narrow = m_dsiConnection->GetProperty(DSI::DSI_CONN_STRING_DATA_ENCODING);
        if (nullptr != narrow)
        {
            factory->SetStringDataEncoding(static_cast<Support::EncodingType>(narrow->GetInt16Value()));
        }
        const AttributeData* wide = m_dsiConnection->GetProperty(DSI::DSI_CONN_WIDE_STRING_DATA_ENCODING);
        if (nullptr != wide)
        {
            factory->SetWideStringDataEncoding(static_cast<Support::EncodingType>(wide->GetInt16Value()));
        }
    }

    // Statements go first, while the session they work on still exists. Exceptions from this part
    // are logged and dropped, since none may leave a destructor.
    Connection::~Connection()
    {
        try
        {
            DestroyStatements();
            // A browse that still waits for more input counts as live too, because the data-store
            // connection may already be in use for it.
            if (m_stateManager.IsConnected() || m_stateManager.IsBrowseInProgress())
            {
                m_dsiConnection->Disconnect();
            }
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "~Connection");
        }
        // The data-store connection may still report warnings while it goes.
        m_dsiConnection->SetWarningListener(nullptr);
        // The order is spelled out: attributes, explicit descriptors and settings go before the
        // data-store connection is released, and the info values after it.
        m_attributes.reset();
        DestroyExplicitAppDescriptors();
        m_settings.reset();
        m_dsiConnection = Support::AutoPtr<DSI::IConnection>();
        m_infoValues.reset();
    }

    // The usual form, in which an outcome without data is an error. SQLGetConnectAttr uses the
    // other overload to have it reported as a result.
    template <class TBody>
    SQLRETURN Connection::Call(const char* in_function, bool in_logsEntrance, TBody&& in_body)
    {
        return Call(in_function, in_logsEntrance, NoData::IsError, std::forward<TBody>(in_body));
    }

    // Hands the body to FramedCall together with the connection's diagnostics and the method name
    // for the failure log, so that each ODBC method supplies little more than its own work.
    template <class TBody>
    SQLRETURN Connection::Call(const char* in_function, bool in_logsEntrance, NoData in_noData, TBody&& in_body)
    {
        CallOptions options;
        options.m_logsEntrance = in_logsEntrance;
        options.m_noData = in_noData;
        return FramedCall(&m_diagManager, FailureSite{m_log, LOG_NAMESPACE, LOG_CLASS, in_function}, options,
                          std::forward<TBody>(in_body));
    }

    // For methods whose state object returns nothing: reaching this point means success, with or
    // without warnings.
    SQLRETURN Connection::FromWarnings()
    {
        return m_diagManager.HasWarning() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }

    // Raises a plain success and nothing else. SQL_ERROR, SQL_NEED_DATA and other codes pass
    // unchanged even when warnings are present.
    SQLRETURN Connection::Adjust(SQLRETURN in_result)
    {
        return ((SQL_SUCCESS == in_result) && m_diagManager.HasWarning()) ? SQL_SUCCESS_WITH_INFO : in_result;
    }

    void Connection::ClearPendingCancel()
    {
        // Caller holds m_cancelLock.
        if (m_isCancelRequested)
        {
            // The data store is cleared before the flag. If that throws, the request stays marked
            // and the next section that clears cancels tries again.
            m_dsiConnection->ClearCancel();
            m_isCancelRequested = false;
        }
    }

    // Looked up anew at each use and not kept, since a call can move the connection to another
    // state.
    ConnectionState& Connection::GetCurrentState()
    {
        return ConnectionState::GetState(m_stateManager.GetCurrentState());
    }

    // Takes the cancel lock because the sections above write the flag under it.
    bool Connection::IsExecuting()
    {
        CriticalSectionLock lock(m_cancelLock);
        return m_isExecuting;
    }

    // ---- ODBC methods ----

    SQLRETURN Connection::SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle, SQLHANDLE* out_handle)
    {
        // With the driver-wide switch set, handles are allocated and freed without waiting for a
        // call that occupies the connection. The cancel lock taken inside the body applies either
        // way.
        OptionalLock lock(m_connectionLock, !Driver::IsSkipConnectionLock());
        Support::StepUtilities::RecordStep("GetConnectionLock_SQLAllocHandle");
        return Call("SQLAllocHandle", true,
                    [&]() -> SQLRETURN
                    {
                        NonCancelableSection section(*this);
                        const SQLRETURN result =
                            GetCurrentState().SQLAllocHandle(*this, in_handleType, in_inputHandle, out_handle);
                        Support::StepUtilities::RecordStep("FreeConnectionLock_SQLAllocHandle");
                        return Adjust(result);
                    });
    }

    SQLRETURN Connection::SQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle)
    {
        // Follows the same optional locking as the allocation. The result is a plain SQL_SUCCESS,
        // not adjusted for warnings.
        OptionalLock lock(m_connectionLock, !Driver::IsSkipConnectionLock());
        Support::StepUtilities::RecordStep("GetConnectionLock_SQLFreeHandle");
        return Call("SQLFreeHandle", true,
                    [&]() -> SQLRETURN
                    {
                        NonCancelableSection section(*this);
                        GetCurrentState().SQLFreeHandle(*this, in_handleType, in_handle);
                        Support::StepUtilities::RecordStep("FreeConnectionLock_SQLFreeHandle");
                        return SQL_SUCCESS;
                    });
    }

    // Takes neither the connection lock nor the usual route through Call. The call to be cancelled
    // holds the connection lock, so waiting for it would let the cancel through after that call
    // had ended.
    SQLRETURN Connection::SQLCancelHandle()
    {
        try
        {
            CriticalSectionLock lock(m_cancelLock);
            // Drops an earlier request first, so that the data store sees this cancel as a new
            // one.
            ClearPendingCancel();
            ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLCancelHandle", "unused");
            // Set before the state object acts. If that fails half way, the mark still makes a
            // later section clear whatever reached the data store.
            m_isCancelRequested = true;
            const SQLRETURN result = GetCurrentState().SQLCancelHandle(*this);
            return (SQL_SUCCESS != result) ? result : FromWarnings();
        }
        catch (...)
        {
            // Nothing is posted: a cancel must not disturb the records of the call it cancels.
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLCancelHandle");
            return SQL_ERROR;
        }
    }

    SQLRETURN Connection::SQLConnectW(SQLWCHAR* in_serverName, SQLSMALLINT in_nameLength1, SQLWCHAR* in_userName,
                                      SQLSMALLINT in_nameLength2, SQLWCHAR* in_authentication,
                                      SQLSMALLINT in_nameLength3)
    {
        CriticalSectionLock lock(m_connectionLock);
        return Call("SQLConnectW", true,
                    [&]() -> SQLRETURN
                    {
                        // A connect begins without old cancel requests but can be cancelled while
                        // it runs.
                        ExecutingSection section(*this, true);
                        const SQLRETURN result =
                            GetCurrentState().SQLConnectW(*this, in_serverName, in_nameLength1, in_userName,
                                                          in_nameLength2, in_authentication, in_nameLength3);
                        // The last argument makes the epilogue take over the session's locale,
                        // which the other two ways to connect leave out.
                        return ConnectEpilogue(result, false, true);
                    });
    }

    SQLRETURN Connection::SQLDriverConnectW(SQLHWND in_windowHandle, SQLWCHAR* in_connectionString,
                                            SQLSMALLINT in_length, SQLWCHAR* out_connectionString,
                                            SQLSMALLINT in_bufferLength, SQLSMALLINT* out_length,
                                            SQLUSMALLINT in_driverCompletion)
    {
        CriticalSectionLock lock(m_connectionLock);
        return Call("SQLDriverConnectW", true,
                    [&]() -> SQLRETURN
                    {
                        ExecutingSection section(*this, true);
                        Support::StepUtilities::RecordStep("Connecting_SQLDriverConnect");
                        const SQLRETURN result = GetCurrentState().SQLDriverConnectW(
                            *this, in_windowHandle, in_connectionString, in_length, out_connectionString,
                            in_bufferLength, out_length, in_driverCompletion);
                        return ConnectEpilogue(result, false, false);
                    });
    }

    SQLRETURN Connection::SQLBrowseConnectW(SQLWCHAR* in_connectionString, SQLSMALLINT in_length,
                                            SQLWCHAR* out_connectionString, SQLSMALLINT in_bufferLength,
                                            SQLSMALLINT* out_length)
    {
        CriticalSectionLock lock(m_connectionLock);
        return Call("SQLBrowseConnectW", true,
                    [&]() -> SQLRETURN
                    {
                        ExecutingSection section(*this, true);
                        const SQLRETURN result = GetCurrentState().SQLBrowseConnectW(
                            *this, in_connectionString, in_length, out_connectionString, in_bufferLength, out_length);
                        // Flagged as a browse, so that SQL_NEED_DATA is taken as a step of the
                        // dialogue and recorded in the state manager.
                        return ConnectEpilogue(result, true, false);
                    });
    }

    // Common end of the three ways to connect. It also runs after a result that is not a success:
    // autocommit mode, data source name and encoding are refreshed then as well, while the state
    // moves to connected just for the two success codes.
    SQLRETURN Connection::ConnectEpilogue(SQLRETURN in_result, bool in_isBrowse, bool in_isConnect)
    {
        const bool connected = (SQL_SUCCESS == in_result) || (SQL_SUCCESS_WITH_INFO == in_result);
        if (in_isBrowse && (SQL_NEED_DATA == in_result))
        {
            m_stateManager.NotifyBrowseNeedData();
        }
        try
        {
            if (connected)
            {
                // Autocommit off may have been asked for before there was a session. It can be
                // applied now, when the data source can say whether it has transactions at all.
                ApplyDelayedAutocommitSetting();
                m_stateManager.NotifyConnected();
            }
            // Read after the delayed setting was applied, so the transaction manager gets the mode
            // that is finally stored.
            m_transactionManager.SetAutoCommit(IsAutoCommitValue(m_attributes->GetAttribute(SQL_ATTR_AUTOCOMMIT)));
            m_infoValues->SetDataSourceName(m_dsiConnection->GetDataSourceName());
            if (in_isConnect)
            {
                m_locale = m_dsiConnection->GetLocale();
                // An empty locale from the session falls back to the one configured for the
                // driver.
                if (m_locale.empty())
                {
                    m_locale = Support::DrovoSettingReader::GetDriverLocale();
                }
                m_diagManager.SetLocale(m_locale);
            }
            const AttributeData* encoding = m_dsiConnection->GetProperty(DSI::DSI_CONN_APP_CHAR_ENCODING);
            // Taken over just when stored as a 16-bit integer; another type or a missing property
            // leaves the present encoding.
            if ((nullptr != encoding) && (Support::ATTR_INT16 == encoding->GetAttributeType()))
            {
                m_appCharEncoding = encoding->GetInt16Value();
            }
        }
        catch (...)
        {
            // A connect that is reported as failed must not leave a live session behind.
            if (connected)
            {
                DisconnectAfterFailure("ConnectEpilogue");
                // Follows the disconnect, so the state manager does not go on treating the
                // connection as open. The rethrow below keeps the original error as the one
                // reported.
                m_stateManager.NotifyDisconnected();
            }
            throw;
        }
        return Adjust(in_result);
    }

    // Works in a fixed order: withdraw the statement handles, refuse if a statement is busy or a
    // transaction open, close cursors, then let the state object disconnect. Until that last step
    // a refusal leaves the session as it was, with the handles restored.
    SQLRETURN Connection::SQLDisconnect()
    {
        if (IsInherited())
        {
            // The parent's session: a child only lets go of it (see IsInherited).
            return SQL_SUCCESS;
        }
        CriticalSectionLock lock(m_connectionLock);
        return Call("SQLDisconnect", true,
                    [&]() -> SQLRETURN
                    {
                        ExecutingSection section(*this, true);
                        // A statement still executing, asynchronously or on another thread, is a
                        // function sequence error (HY010), not something to wait for: the call may
                        // itself wait for the connection lock held here. Withdrawn for the rest
                        // of the disconnect, the statements take no new call, and whatever stays
                        // of them when the disconnect fails is found again.
                        struct Withdrawn
                        {
                            Connection& m_connection;
                            WithdrawnStatements m_handles;
                            // Runs on every way out, still under the connection lock. After a
                            // disconnect that deleted the statements it restores nothing, since
                            // RestoreStatementHandles puts back just the handles still recorded
                            // for the connection.
                            ~Withdrawn() { m_connection.RestoreStatementHandles(m_handles); }
                        } withdrawn{*this, {}};
                        if (!WithdrawIdleStatements(withdrawn.m_handles))
                        {
                            // Posted directly and not thrown, so the body returns SQL_ERROR
                            // itself.
                            PostErrorRow(m_diagManager, ODBCMessage::FuncSeqErr);
                            return SQL_ERROR;
                        }
                        if (m_transactionManager.IsInTransaction())
                        {
                            // An open transaction blocks the disconnect unless it is suspended,
                            // which SQLEndTran sets when an attempt to end it failed. Without this
                            // exception, such a connection could not be closed by the application.
                            if (!m_transactionManager.IsSuspended())
                            {
                                PostErrorRow(m_diagManager, ODBCMessage::OutstandingTransDuringDisconn);
                                return SQL_ERROR;
                            }
                            WARNING_LOG_SWALLOW_EXCEPTIONS(
                                m_log, LOG_NAMESPACE, LOG_CLASS, "SQLDisconnect",
                                "Allowing disconnect because connection is in suspended state");
                            // Puts the bookkeeping back to no transaction and autocommit, as the
                            // session that held the transaction is about to go. It also makes the
                            // cursors be closed just below.
                            m_transactionManager.SetInTransaction(false);
                            m_transactionManager.SetAutoCommit(true);
                        }
                        if (m_transactionManager.IsAutoCommit())
                        {
                            CloseAllCursors();
                        }
                        // If this throws, the state manager is not told of a disconnect and the
                        // withdrawn handles come back, so the application can try again.
                        const SQLRETURN result = GetCurrentState().SQLDisconnect(*this);
                        m_stateManager.NotifyDisconnected();
                        return Adjust(result);
                    });
    }

    // Ends the open transaction and keeps track of whether its outcome is known. A failure that
    // leaves it unknown marks the transaction as suspended, which SQLDisconnect later accepts.
    SQLRETURN Connection::SQLEndTran(SQLSMALLINT in_handleType, SQLSMALLINT in_completionType)
    {
        CriticalSectionLock lock(m_connectionLock);
        return Call("SQLEndTran", true,
                    [&]() -> SQLRETURN
                    {
                        ExecutingSection section(*this, true);
                        // Without a transaction there is nothing to end, and the call succeeds
                        // without looking at the completion type.
                        if (!m_transactionManager.IsInTransaction())
                        {
                            return SQL_SUCCESS;
                        }
                        SQLRETURN result = SQL_SUCCESS;
                        try
                        {
                            result = GetCurrentState().SQLEndTran(*this, in_handleType, in_completionType);
                        }
                        catch (const ErrorException& in_exception)
                        {
                            // A refused completion type ended nothing: the transaction is still open and
                            // known, so it must still block a disconnect.
                            if (Support::DIAG_INVALID_TRANSACTION_OPCODE != in_exception.GetDiagState())
                            {
                                m_transactionManager.SetSuspended();
                            }
                            throw;
                        }
                        catch (...)
                        {
                            // An exception of another type says nothing about how far the ending
                            // got, so the transaction counts as suspended here too.
                            m_transactionManager.SetSuspended();
                            throw;
                        }
                        result = Adjust(result);
                        // Reached when the state object returned without throwing; a suspension
                        // left by an earlier attempt is lifted.
                        m_transactionManager.ClearSuspended();
                        return result;
                    });
    }

    // Refused as a function sequence error while a child statement runs asynchronously or waits
    // for data, since a changed attribute could alter the ground under that statement.
    SQLRETURN Connection::SQLSetConnectAttr(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_length)
    {
        CriticalSectionLock lock(m_connectionLock);
        return Call("SQLSetConnectAttr", true,
                    [&]() -> SQLRETURN
                    {
                        ExecutingSection section(*this, true);
                        INFO_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLSetConnectAttr",
                                                    "Attribute: %s (%d)", GetAttributeName(in_attribute), in_attribute);
                        std::uint32_t inAsync = 0;
                        std::uint32_t inNeedData = 0;
                        {
                            // Both counts are copied under one lock, so they belong to the same
                            // moment. The lock is released before the attribute is set, so
                            // statements are not held up by it.
                            CriticalSectionLock countsLock(m_childStatementCountsLock);
                            inAsync = m_numChildStatementsInAsync;
                            inNeedData = m_numChildStatementsInNeedData;
                        }
                        if ((0 != inAsync) || (0 != inNeedData))
                        {
                            ERROR_LOG_SWALLOW_EXCEPTIONS(
                                m_log, LOG_NAMESPACE, LOG_CLASS, "SQLSetConnectAttr",
                                "Cannot set an attribute, since %u child statements are running "
                                "asynchronously, and %u child statements are in a NEED DATA state.",
                                inAsync, inNeedData);
                            DROVO_THROW(MakeError(ODBCMessage::FuncSeqErr));
                        }
                        GetCurrentState().SQLSetConnectAttr(*this, in_attribute, in_value, in_length);
                        return FromWarnings();
                    });
    }

    SQLRETURN Connection::SQLGetConnectAttr(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                            SQLINTEGER* out_length)
    {
        CriticalSectionLock lock(m_connectionLock);
        // An outcome without data is passed to the application as a return code here and not
        // treated as a failure.
        return Call("SQLGetConnectAttr", true, NoData::IsResult,
                    [&]() -> SQLRETURN
                    {
                        NonCancelableSection section(*this);
                        INFO_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLGetConnectAttr",
                                                    "Attribute: %s (%d)", GetAttributeName(in_attribute), in_attribute);
                        GetCurrentState().SQLGetConnectAttr(*this, in_attribute, out_value, in_bufferLength,
                                                            out_length);
                        return FromWarnings();
                    });
    }

    SQLRETURN Connection::SQLGetInfoW(SQLUSMALLINT in_infoType, SQLPOINTER out_value, SQLSMALLINT in_bufferLength,
                                      SQLSMALLINT* out_length)
    {
        CriticalSectionLock lock(m_connectionLock);
        // The general entrance line is switched off; the line below takes its place and names the
        // info type asked for.
        return Call("SQLGetInfoW", false,
                    [&]() -> SQLRETURN
                    {
                        NonCancelableSection section(*this);
                        INFO_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLGetInfoW", "InfoType: %s (%u)",
                                                    GetInfoTypeName(in_infoType), static_cast<unsigned>(in_infoType));
                        GetCurrentState().SQLGetInfoW(*this, in_infoType, out_value, in_bufferLength, out_length);
                        return FromWarnings();
                    });
    }

    SQLRETURN Connection::SQLGetFunctions(SQLUSMALLINT in_functionId, SQLUSMALLINT* out_supported)
    {
        CriticalSectionLock lock(m_connectionLock);
        return Call("SQLGetFunctions", true,
                    [&]() -> SQLRETURN
                    {
                        NonCancelableSection section(*this);
                        // This state method returns a code of its own, so it is adjusted; where
                        // the state method returns nothing, FromWarnings supplies the code.
                        return Adjust(GetCurrentState().SQLGetFunctions(*this, in_functionId, out_supported));
                    });
    }

    SQLRETURN Connection::SQLNativeSqlW(SQLWCHAR* in_text, SQLINTEGER in_length, SQLWCHAR* out_text,
                                        SQLINTEGER in_bufferLength, SQLINTEGER* out_length)
    {
        CriticalSectionLock lock(m_connectionLock);
        return Call("SQLNativeSqlW", true,
                    [&]() -> SQLRETURN
                    {
                        NonCancelableSection section(*this);
                        GetCurrentState().SQLNativeSqlW(*this, in_text, in_length, out_text, in_bufferLength,
                                                        out_length);
                        return FromWarnings();
                    });
    }

    // ---- services of child statements ----

    SQLRETURN Connection::SQLExecDirectW(Statement& in_statement, SQLWCHAR* in_text, SQLINTEGER in_length)
    {
        // Held for the whole execution, so statements of one connection execute one after another
        // through here.
        CriticalSectionLock lock(m_connectionLock);
        Support::StepUtilities::RecordStep("GetConnectionLock_SQLExecDirect");
        SQLRETURN result = SQL_ERROR;
        result = Call("SQLExecDirectW", true,
                      [&]() -> SQLRETURN
                      {
                          // Pending cancels are kept, unlike in the connection's own methods: a
                          // request that came in just before the execution is not lost.
                          ExecutingSection section(*this, false);
                          return Adjust(GetCurrentState().SQLExecDirectW(*this, in_statement, in_text, in_length));
                      });
        // Recorded after the body has ended but before the lock goes, which happens at the return.
        Support::StepUtilities::RecordStep("FreeConnectionLock_SQLExecDirect");
        return result;
    }

    SQLRETURN Connection::SQLExecute(Statement& in_statement)
    {
        CriticalSectionLock lock(m_connectionLock);
        Support::StepUtilities::RecordStep("GetConnectionLock_SQLExecute");
        SQLRETURN result = SQL_ERROR;
        result = Call("SQLExecute", true,
                      [&]() -> SQLRETURN
                      {
                          // Keeps a pending cancel for the same reason as SQLExecDirectW.
                          ExecutingSection section(*this, false);
                          return Adjust(GetCurrentState().SQLExecute(*this, in_statement));
                      });
        Support::StepUtilities::RecordStep("FreeConnectionLock_SQLExecute");
        return result;
    }

    // Runs a catalog function for a statement under the connection lock. The arguments go to the
    // state object unchanged; the text built from them here serves the log alone.
    SQLRETURN Connection::ExecuteCatalogFunction(Statement& in_statement, std::int32_t in_catalogFunctionId,
                                                 const std::vector<Support::Variant>& in_arguments)
    {
        CriticalSectionLock lock(m_connectionLock);
        Support::StepUtilities::RecordStep("GetConnectionLock_ExecuteCatalogFunction");
        SQLRETURN result = SQL_ERROR;
        result =
            Call("ExecuteCatalogFunction", true,
                 [&]() -> SQLRETURN
                 {
                     // Drops an earlier cancel request, in contrast to the two execute methods
                     // above.
                     ExecutingSection section(*this, true);
                     // The argument text is built just when the line will be written, which spares
                     // the conversions on a normal run. A null and the string "a" are shown as
                     // NULL, "a" between the parentheses.
                     if (Support::Impl::WillLogOrTr4ce(m_log, Support::LOG_INFO))
                     {
                         std::string arguments;
                         for (std::size_t i = 0; i < in_arguments.size(); ++i)
                         {
                             arguments += (0 == i) ? "" : ", ";
                             arguments += FormatArgument(in_arguments[i]);
                         }
                         const char* name = CatalogFunctionInfo::GetCatalogFunctionName(in_catalogFunctionId);
                         INFO_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "ExecuteCatalogFunction",
                                                     "%s(%s)", (nullptr == name) ? "Unknown" : name, arguments.c_str());
                     }
                     return Adjust(GetCurrentState().ExecuteCatalogFunction(*this, in_statement, in_catalogFunctionId,
                                                                            in_arguments));
                 });
        Support::StepUtilities::RecordStep("FreeConnectionLock_ExecuteCatalogFunction");
        return result;
    }

    // Gives the statement a cursor name that no other statement of the connection has. Length and
    // uniqueness are both checked before the name is set, so a refused name leaves the old one in
    // place.
    void Connection::SetCursorNameForStatement(const drovo_wstring& in_name, Statement& in_statement)
    {
        ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SetCursorNameForStatement", "unused");
        const AttributeData* maximum = GetInfoProperty(INFO_MAX_CURSOR_NAME_LEN);
        // A maximum of 0, a missing one or one of another type means that there is no limit to
        // apply.
        if ((nullptr != maximum) && (Support::ATTR_UINT16 == maximum->GetAttributeType()) &&
            (0 != maximum->GetUInt16Value()) &&
            (in_name.GetLength() > static_cast<std::int64_t>(maximum->GetUInt16Value())))
        {
            DROVO_THROW(MakeError(ODBCMessage::CursorNameTooLong));
        }
        // The statement's lock comes before the cursor names (the statement's call holds it
        // already): the name is set on the statement under both.
        CriticalSectionLock statementLock(in_statement.GetStatementLock());
        // Enough for reading the list, because the methods that add or remove statements hold this
        // lock together with the list lock. The list lock is not an option here:
        // NotifyStatementsOfTransactionEnd holds it while it takes statement locks, and the
        // opposite order could deadlock.
        CriticalSectionLock lock(m_cursorNamesLock);
        for (Statement* other : m_statements)
        {
            // The statement itself is left out, so giving it the name it already has is no
            // duplicate.
            if ((other != &in_statement) && (other->GetCursorName() == in_name))
            {
                DROVO_THROW(MakeError(ODBCMessage::DuplicateCursorName));
            }
        }
        in_statement.SetCursorName(in_name);
    }

    // Returns whether the transaction manager began a transaction. With a statement, the manager
    // gets that statement's diagnostics; without one it gets none, and no count of ends is noted.
    bool Connection::BeginTransactionIfNeeded(Statement* in_statement)
    {
        if (nullptr == in_statement)
        {
            return m_transactionManager.BeginTransaction(nullptr);
        }
        std::uint64_t endCount = 0;
        if (!m_transactionManager.BeginTransaction(&in_statement->GetDiagManager(), &endCount))
        {
            return false;
        }
        // The statement records the count the manager supplied at the begin, which relates it to
        // the end numbers that EndTransaction receives.
        in_statement->NoteTransactionEndsTold(endCount);
        return true;
    }

    // Informs a single statement of an end that is still pending, with the same three values the
    // statements get from NotifyStatementsOfTransactionEnd. Without a pending end nothing happens.
    void Connection::TellPendingTransactionEnd(Statement& io_statement)
    {
        if (const std::optional<PendingTransactionEnd> end = m_transactionManager.GetPendingEnd())
        {
            io_statement.EndTransaction(end->m_completionType, end->m_flag, end->m_number);
        }
    }

    // ---- counters ----

    void Connection::OnChildStatementEnteringNeedData()
    {
        CriticalSectionLock lock(m_childStatementCountsLock);
        // Checked before the increment, so the count stays at its maximum and does not wrap to 0,
        // which would let attribute changes through.
        if (UINT32_MAX == m_numChildStatementsInNeedData)
        {
            DROVO_THROW(std::overflow_error("Too many NEED DATA statements."));
        }
        ++m_numChildStatementsInNeedData;
    }

    void Connection::OnChildStatementExitingNeedData()
    {
        CriticalSectionLock lock(m_childStatementCountsLock);
        if (0 == m_numChildStatementsInNeedData)
        {
            // A statement that reports leaving a state it was never counted in must not wrap
            // the count and so lock every attribute change forever.
            ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "OnChildStatementExitingNeedData",
                                         "Should not be called when no m_numChildStatementsInNeedData is 0.");
            return;
        }
        --m_numChildStatementsInNeedData;
    }

    // The asynchronous counterpart of the NEED DATA count, under the same lock and with the same
    // guard against wrapping. Every start needs its matching OnChildStatementFinishAsync, or
    // attribute changes on the connection stay refused.
    void Connection::OnChildStatementStartAsync()
    {
        CriticalSectionLock lock(m_childStatementCountsLock);
        if (UINT32_MAX == m_numChildStatementsInAsync)
        {
            DROVO_THROW(std::overflow_error("Too many async statements."));
        }
        ++m_numChildStatementsInAsync;
    }

    void Connection::OnChildStatementFinishAsync()
    {
        CriticalSectionLock lock(m_childStatementCountsLock);
        // An unmatched finish is logged and ignored. Decrementing 0 would give the largest
        // unsigned value and make the connection look busy.
        if (0 == m_numChildStatementsInAsync)
        {
            ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "OnChildStatementFinishAsync",
                                         "Should not be called when no m_numChildStatementsInAsync is 0.");
            return;
        }
        --m_numChildStatementsInAsync;
    }

    // ---- services of the state objects ----

    void Connection::Connect(ConnectionSettings& io_settings)
    {
        // Set before the connect, so the data store can read the string while it opens the
        // session. After a failure DisconnectAfterFailure overwrites it.
        m_dsiConnection->SetProperty(DSI::DSI_CONN_CONNECTION_STRING, AttributeData::MakeNewAttributeDataFromWString(
                                                                          io_settings.GetResultConnectionString()));
        try
        {
            {
                // Lives in a block of its own, so the request is released as soon as the data
                // store has connected.
                std::unique_ptr<ODBCConnectionSettingsRequest> request = io_settings.CreateSettingsRequest();
                m_dsiConnection->Connect(*request);
            }
            m_diagManager.SetLocale(m_dsiConnection->GetLocale());
            const std::map<std::int32_t, drovo_wstring>& keys = m_dsiConnection->GetSettingKeyMap();
            // Entry 1 of the data store's key map gives the name under which the query timeout
            // stands in the settings. If the entry or the setting is missing, the default timeout
            // keeps its value.
            const auto timeoutKey = keys.find(1);
            if (keys.end() != timeoutKey)
            {
                const auto value = io_settings.GetMasterSettings().find(timeoutKey->second);
                if (io_settings.GetMasterSettings().end() != value)
                {
                    m_defaultQueryTimeout = static_cast<std::uintptr_t>(value->second.GetUIntNativeValue());
                }
            }
            const auto sortOrder = io_settings.GetMasterSettings().find(drovo_wstring(u"NullStatisticsSortOrder"));
            // Just the exact text "1" turns this on; a missing setting turns it off.
            m_nullsStatisticsSortOrder = (io_settings.GetMasterSettings().end() != sortOrder) &&
                                         (drovo_wstring(u"1") == sortOrder->second.GetWStringValue());
        }
        catch (...)
        {
            // Also covers a failure after the data store had connected, for instance while the
            // settings were read.
            DisconnectAfterFailure("Connect");
            throw;
        }
    }

    // Cleans up inside a catch block of its callers and lets nothing escape, so that the error
    // they rethrow is the one that caused the failure. in_function names the caller in the log.
    void Connection::DisconnectAfterFailure(const char* in_function)
    {
        // A connect that failed half way must not leave a live session behind.
        try
        {
            m_dsiConnection->Disconnect();
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, in_function);
        }
        // A separate attempt, so that the connection string is overwritten even when the
        // disconnect has thrown.
        try
        {
            m_dsiConnection->SetProperty(DSI::DSI_CONN_CONNECTION_STRING,
                                         AttributeData::MakeNewAttributeDataFromWString(drovo_wstring()));
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, in_function);
        }
    }

    // Enters the statement in the list and records its handle, under the list lock and then the
    // cursor-name lock. Statement and handle must be recorded together, since disconnect and free
    // later match one against the other.
    void Connection::AddStatement(Statement* in_statement, void* in_handle)
    {
        {
            CriticalSectionLock lock(m_statementsLock);
            CriticalSectionLock namesLock(m_cursorNamesLock);
            DROVO_ASSERT(in_statement);
            DROVO_ASSERT(m_statements.end() == std::find(m_statements.begin(), m_statements.end(), in_statement));
            m_statements.push_back(in_statement);
            m_statementHandles[in_statement] = in_handle;
        }
        // Told after both locks are released, so the state manager does not run under them.
        m_stateManager.NotifyStatementAllocated();
    }

    // A linear search, since the map is keyed by statement and not by handle. The lock ends with
    // the call, so the caller must make sure by other means that the statement found stays alive.
    Statement* Connection::FindStatement(SQLHANDLE in_handle)
    {
        CriticalSectionLock lock(m_statementsLock);
        const auto found = std::find_if(m_statementHandles.begin(), m_statementHandles.end(),
                                        [&](const auto& in_entry) { return in_entry.second == in_handle; });
        return (m_statementHandles.end() == found) ? nullptr : found->first;
    }

    // Claims a statement for its free. True means that this call took the handle out of the
    // driver's map; a second free, or a disconnect that was faster, makes it false.
    bool Connection::WithdrawStatementHandle(SQLHANDLE in_handle, Statement* in_statement)
    {
        StatementHandleMap& map = Driver::GetDriverUnlocked()->GetStatementHandleMap();
        CriticalSectionLock lock(m_statementsLock);
        const auto found = m_statementHandles.find(in_statement);
        // The statement is searched for by address, and the recorded handle has to match as well,
        // so an address reused by a newer statement is not mistaken for the old one.
        return (m_statementHandles.end() != found) && (in_handle == found->second) &&
               map.WithdrawHandleOf(in_handle, in_statement);
    }

    // Removes one child from the list, deletes it and then reports the change. A statement that is
    // not in the list is refused by exception before anything is changed in the list.
    void Connection::DeleteStatement(Statement* in_statement)
    {
        // Read now because the statement no longer exists when the state manager is told.
        const bool hadCursor = in_statement->HasOpenCursor();
        // A call on another thread that this free ended has failed with HY008 on a handle that
        // goes now: the connection carries the record, where the application can still read it.
        const bool endedCall = in_statement->TakeCallEndedByCloser();
        {
            CriticalSectionLock lock(m_statementsLock);
            const auto found = std::find(m_statements.begin(), m_statements.end(), in_statement);
            if (m_statements.end() == found)
            {
                DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidStmt));
            }
            {
                CriticalSectionLock namesLock(m_cursorNamesLock);
                // Moves the statement to the end to remove it cheaply, which does not keep the
                // order: taking B from A, B, C, D leaves A, D, C.
                std::iter_swap(found, m_statements.end() - 1);
                m_statements.pop_back();
            }
            DROVO_ASSERT(m_statements.end() == std::find(m_statements.begin(), m_statements.end(), in_statement));
            m_statementHandles.erase(in_statement);
            // Still under the list lock, so a method walking the list has either finished with
            // this statement or no longer sees it.
            delete in_statement;
        }
        if (endedCall)
        {
            PostErrorRow(m_diagManager, ODBCMessage::OperationCanceled);
        }
        if (hadCursor)
        {
            // The closed cursor is reported before the freed statement, the order
            // DestroyStatements keeps too.
            m_stateManager.NotifyCursorClosed(1);
        }
        m_stateManager.NotifyStatementFreed(1);
    }

    void Connection::DeleteAllStatements()
    {
        DestroyStatements();
    }

    // Deletes all children at once. They are first moved out of the shared list, then each is
    // closed, waited for and deleted, and at the end the state manager gets the totals.
    void Connection::DestroyStatements()
    {
        std::vector<Statement*> statements;
        std::map<Statement*, void*> handles;
        {
            CriticalSectionLock lock(m_statementsLock);
            {
                CriticalSectionLock namesLock(m_cursorNamesLock);
                // The swap empties the shared list in one step, under both locks as for every
                // change to it. From here on the statements are reachable just through the local
                // copies.
                statements.swap(m_statements);
            }
            handles.swap(m_statementHandles);
        }
        std::int64_t openCursors = 0;
        for (Statement* statement : statements)
        {
            // Counted before the deletions, since the statements cannot be asked afterwards.
            if (statement->HasOpenCursor())
            {
                ++openCursors;
            }
        }
        // Out of the list, the statements are waited for without the statement-list lock, which
        // a call in flight on one of them may need to end.
        Driver* driver = Driver::HasDriver() ? Driver::GetDriverUnlocked() : nullptr;
        for (Statement* statement : statements)
        {
            const auto found = handles.find(statement);
            // Null when there is no driver any more or no handle was recorded; the steps on the
            // driver's maps are then left out.
            void* const handle = ((nullptr != driver) && (handles.end() != found)) ? found->second : nullptr;
            {
                // As when the statement alone is freed: no later call finds the handle, and one that
                // found it before and marked itself on it is cancelled and waited for.
                const Statement::ClosingSection closing(*statement);
                if (nullptr != handle)
                {
                    driver->GetStatementHandleMap().WithdrawHandle(handle);
                }
                statement->ReleasePendingWork();
                // Taking the statement's lock waits until a call in progress has left it. The lock
                // belongs to the statement, so it must be released again, at the end of this
                // block, before the delete.
                const CriticalSectionLock callsEnded(statement->GetStatementLock());
            }
            if (nullptr != handle)
            {
                // Done after the wait, when no call is using the handle any longer.
                driver->UnregisterStatement(handle);
            }
            delete statement;
        }
        if (0 != openCursors)
        {
            m_stateManager.NotifyCursorClosed(openCursors);
        }
        if (!statements.empty())
        {
            // One notification carries the number of statements, and an empty list causes none.
            m_stateManager.NotifyStatementFreed(static_cast<std::int64_t>(statements.size()));
        }
    }

    // Takes the handles of all child statements away from the application and returns whether
    // every statement was idle. On false, the handles already taken remain in io_withdrawn, and
    // the caller has to give them back through RestoreStatementHandles.
    bool Connection::WithdrawIdleStatements(WithdrawnStatements& io_withdrawn)
    {
        // Without a driver there is no handle map to withdraw from, and the statements are not
        // examined.
        if (!Driver::HasDriver())
        {
            return true;
        }
        StatementHandleMap& map = Driver::GetDriverUnlocked()->GetStatementHandleMap();
        CriticalSectionLock lock(m_statementsLock);
        // Room is made before the first withdrawal. If memory ran out later, between taking a
        // handle and noting it, that handle could not be restored.
        io_withdrawn.reserve(m_statementHandles.size());
        bool isAnyBeingFreed = false;
        for (const auto& [statement, handle] : m_statementHandles)
        {
            // A statement recorded without a handle has nothing to withdraw, but it still takes
            // part in the test for use below.
            if (nullptr == handle)
            {
                continue;
            }
            // Withdrawn already, under this lock: its free owns it (WithdrawStatementHandle) and
            // deletes it once it has the connection lock, so it must not be deleted here.
            if (map.WithdrawHandleOf(handle, statement))
            {
                io_withdrawn.emplace_back(handle, statement);
            }
            else
            {
                isAnyBeingFreed = true;
            }
        }
        // A call marks itself on its statement before it looks whether the handle is still there:
        // one that is not marked now finds it gone.
        return !isAnyBeingFreed && std::none_of(m_statements.begin(), m_statements.end(),
                                                [](Statement* in_statement) { return in_statement->IsInUse(); });
    }

    // Undoes WithdrawIdleStatements. It runs from a destructor in SQLDisconnect, possibly while an
    // exception is under way, so nothing may be thrown out of it.
    void Connection::RestoreStatementHandles(const WithdrawnStatements& in_withdrawn) noexcept
    {
        if (in_withdrawn.empty())
        {
            return;
        }
        StatementHandleMap& map = Driver::GetDriverUnlocked()->GetStatementHandleMap();
        CriticalSectionLock lock(m_statementsLock);
        for (const auto& [handle, statement] : in_withdrawn)
        {
            const auto found = m_statementHandles.find(statement);
            // Statements deleted since the withdrawal have no entry any more and are passed over.
            // The pointer serves as a key for this test and is not dereferenced.
            if ((m_statementHandles.end() != found) && (handle == found->second))
            {
                map.RestoreHandle(handle, statement);
            }
        }
    }

    bool Connection::HasStatements()
    {
        CriticalSectionLock lock(m_statementsLock);
        return !m_statements.empty();
    }

    // Runs under the list lock, so no statement can be added or deleted during the walk. The
    // return codes of the closes are not looked at.
    void Connection::CloseAllCursors()
    {
        CriticalSectionLock lock(m_statementsLock);
        for (Statement* statement : m_statements)
        {
            // Asked first because SQLCloseCursor without an open cursor is an error in ODBC
            // (24000).
            if (statement->HasOpenCursor())
            {
                statement->SQLCloseCursor();
            }
        }
    }

    // Just remembers the wish; ConnectEpilogue has it applied once a connect has succeeded.
    void Connection::SetDelayedAutocommitOff(bool in_autocommitOff)
    {
        DEBUG_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SetDelayedAutocommitOff",
                                     "in_autocommitSetting=%s", in_autocommitOff ? "True" : "False");
        m_delayedAutocommitOff = in_autocommitOff ? 1 : 0;
    }

    void Connection::ApplyDelayedAutocommitSetting()
    {
        // Nothing was deferred, or the data source has no transactions and so stays in autocommit
        // mode.
        if ((0 == m_delayedAutocommitOff) || !IsTransactionCapable())
        {
            return;
        }
        // Goes through the normal attribute path, with the integer passed inside the pointer
        // argument as ODBC does.
        m_attributes->SetAttribute(SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                   SQL_IS_INTEGER);
        // Reads back what was stored and does not assume that the mode is now off, so the
        // transaction manager and the attribute agree.
        const AttributeData* value = m_attributes->GetAttribute(SQL_ATTR_AUTOCOMMIT);
        DROVO_ASSERT(value);
        m_transactionManager.SetAutoCommit(IsAutoCommitValue(value));
    }

    // Keeps the setting on the connection and passes it to each existing statement. The results of
    // the single statement calls are not evaluated.
    void Connection::SetStatementAsyncEnabled(bool in_isEnabled)
    {
        m_isStatementAsyncEnabled = in_isEnabled;
        CriticalSectionLock lock(m_statementsLock);
        for (Statement* statement : m_statements)
        {
            statement->SQLSetStmtAttrW(
                SQL_ATTR_ASYNC_ENABLE,
                reinterpret_cast<SQLPOINTER>(in_isEnabled ? SQL_ASYNC_ENABLE_ON : SQL_ASYNC_ENABLE_OFF), 0);
        }
    }

    // Takes ownership; settings held before are destroyed by the assignment.
    void Connection::SetSettings(std::unique_ptr<ConnectionSettings> in_settings)
    {
        m_settings = std::move(in_settings);
    }

    // ---- hosts ----

    bool Connection::SupportsMultipleActiveTransactions()
    {
        // Just a text value of exactly "Y" counts as support; a missing value or another type
        // means no.
        const AttributeData* value = GetInfoProperty(INFO_MULTIPLE_ACTIVE_TXN);
        return (nullptr != value) && (Support::ATTR_WSTRING == value->GetAttributeType()) &&
               (nullptr != value->GetWStringValue()) && (drovo_wstring(u"Y") == *value->GetWStringValue());
    }

    const AttributeData* Connection::GetInfoProperty(std::uint16_t in_infoType)
    {
        // Qualified because this method's own name hides the free function of the same name. The
        // lookup gets both the data-store connection and the info values kept here.
        return ODBC::GetInfoProperty(m_dsiConnection.Get(), *m_infoValues, in_infoType);
    }

    // Gives null both when the driver cannot be reached through the environment and when it
    // returns no such property.
    const AttributeData* Connection::GetDriverProperty(std::int32_t in_key)
    {
        DSI::IDriver* driver = DriverOf(*m_dsiConnection);
        return (nullptr == driver) ? nullptr : driver->GetProperty(in_key);
    }

    // A missing value or an unexpected type counts as not capable, which keeps a delayed
    // autocommit-off from being applied.
    bool Connection::IsTransactionCapable()
    {
        const AttributeData* value = GetInfoProperty(INFO_TXN_CAPABLE);
        return (nullptr != value) && (Support::ATTR_UINT16 == value->GetAttributeType()) &&
               (SQL_TC_NONE != value->GetUInt16Value());
    }

    void Connection::BeginDataStoreTransaction()
    {
        // A bare pass-through, like the commit and rollback below: no lock is taken and no state
        // is changed here, so the caller keeps the transaction bookkeeping.
        m_dsiConnection->BeginTransaction();
    }
    void Connection::CommitDataStoreTransaction()
    {
        m_dsiConnection->Commit();
    }
    void Connection::RollbackDataStoreTransaction()
    {
        m_dsiConnection->Rollback();
    }

    // The environment learns which connection has begun; the matching end below names none.
    void Connection::OnEnvironmentTransactionBegin()
    {
        m_parentEnvironment.BeginTransaction(*this);
    }
    void Connection::OnEnvironmentTransactionEnd()
    {
        m_parentEnvironment.EndTransaction();
    }

    // Tells every child statement that a transaction ended, with the completion type, the flag and
    // the number of that end passed on unchanged.
    void Connection::NotifyStatementsOfTransactionEnd(std::int16_t in_completionType, bool in_flag,
                                                      std::uint64_t in_endNumber)
    {
        // Where a test holds the end of a transaction before it takes the statements' locks.
        Support::StepUtilities::RecordStep("TellStatements_EndTransaction");
        // Held across all the calls, so the list cannot change during the walk. The order is list
        // lock first, then each statement's own lock; code that already holds a statement lock
        // must not ask for this one.
        CriticalSectionLock lock(m_statementsLock);
        for (Statement* statement : m_statements)
        {
            statement->EndTransaction(in_completionType, in_flag, in_endNumber);
        }
    }
}
