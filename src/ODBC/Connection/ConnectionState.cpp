/*
 * Carries out ODBC calls on a connection in the way its states have in common, and hands out the
 * state objects themselves. Those objects are shared between connections, so whatever a call must
 * remember goes into the Connection passed to it: its settings, attributes, statements,
 * transaction manager and diagnostics. The SQL methods are the default entry points, while the Do
 * methods hold the work that a state can reuse after its own checks. Most refusals are thrown as
 * exceptions rather than returned. The free functions before the class methods serve the connect
 * calls, which gather settings, post warnings and build the final error.
 */
#include "ODBC/Connection/ConnectionState.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "ODBC/Attributes/Attributes.h"
#include "ODBC/CInterface/CInterfaceUtilities.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Connection/ConnectionAttributes.h"
#include "ODBC/Connection/ConnectionSemantics.h"
#include "ODBC/Connection/ConnectionStateHelpers.h"
#include "ODBC/Connection/ODBCFunctionsHelper.h"
#include "ODBC/ConnectionSettings/ConnectionSettings.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/DrovoWStringHelper.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/Environment/EnvironmentAttributes.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/Statement/Statement.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/FitLength.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/IODBCStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/SQLState.h"
#include "Support/drovo_wstring.h"

#include <sqlext.h>

#include <cstring>
#include <memory>
#include <string>

namespace Drovo::ODBC
{
    using Support::AttributeData;
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* BASE_CLASS = "ConnectionState";
        constexpr std::uint16_t INFO_DRIVER_AWARE_POOLING_SUPPORTED = 10024;
        constexpr std::uint16_t INFO_ASYNC_NOTIFICATION = 10025;
        constexpr std::uint16_t INFO_CURSOR_SENSITIVITY = SQL_CURSOR_SENSITIVITY;
        constexpr std::uint16_t INFO_DATA_SOURCE_READ_ONLY = SQL_DATA_SOURCE_READ_ONLY;
        constexpr std::uint16_t INFO_CURSOR_COMMIT_BEHAVIOR = SQL_CURSOR_COMMIT_BEHAVIOR;
        constexpr std::uint16_t INFO_CURSOR_ROLLBACK_BEHAVIOR = SQL_CURSOR_ROLLBACK_BEHAVIOR;
        // The two driver properties below count only when stored as UINT32; a value of another
        // type is treated like a missing one.
        constexpr std::int32_t DRIVER_PROP_UPDATE_SETTINGS = 34;
        constexpr std::int32_t DRIVER_PROP_KEEP_AUTOCOMMIT_OFF = 35;
        constexpr std::uint32_t ODBC_VERSION_3_80 = 380;

        // ODBC passes integer attributes inside the pointer argument itself. Only the low 32 bits
        // are kept, so on a 64-bit platform 0x100000001 reads as 1 and stray upper bits cannot
        // spoil a comparison.
        std::uint32_t ValueAs32Bits(SQLPOINTER in_value)
        {
            return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(in_value));
        }

        // Brings integer values of several widths down to 16 bits by truncation: an INT16 of -1
        // becomes 65535 and an INT32 of 65537 becomes 1. Null, text and pointer values give 0,
        // which a caller cannot tell from a stored 0, so one that cares must test for null first.
        std::uint16_t ReadUInt16(const AttributeData* in_value)
        {
            if (nullptr == in_value)
            {
                return 0;
            }
            switch (in_value->GetAttributeType())
            {
                case Support::ATTR_UINT16:
                    return in_value->GetUInt16Value();
                case Support::ATTR_INT16:
                    return static_cast<std::uint16_t>(in_value->GetInt16Value());
                case Support::ATTR_UINT32:
                case Support::ATTR_UINT_NATIVE:
                    return static_cast<std::uint16_t>(in_value->GetUIntNativeValue());
                case Support::ATTR_INT32:
                    return static_cast<std::uint16_t>(in_value->GetInt32Value());
                case Support::ATTR_INT_NATIVE:
                case Support::ATTR_POINTER:
                case Support::ATTR_WSTRING:
                    return 0;
            }
            return 0;
        }
    }

    drovo_wstring ConvertWideArgument(const SQLWCHAR* in_text, std::int32_t in_length)
    {
        drovo_wstring text;
        // SQL_NTS is -3 and marks null-terminated text, so it is the one negative length let
        // through. A length of -1, for example, is refused here before the converter sees it,
        // while 0 passes as an ordinary length.
        if ((in_length < 0) && (SQL_NTS != in_length))
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidStrOrBuffLen));
        }
        Support::Platform::GetPlatform()->GetODBCStringConverter()->ConvertSQLWCHARCharsToWString(in_text, in_length,
                                                                                                  false, text, false);
        return text;
    }

    // True only for a UINT32 property that is not 0. A driver that lacks the property, or stores
    // it with another type, gets false.
    bool CallUpdateConnectionSettings(Connection& io_connection)
    {
        const AttributeData* value = io_connection.GetDriverProperty(DRIVER_PROP_UPDATE_SETTINGS);
        return (nullptr != value) && (Support::ATTR_UINT32 == value->GetAttributeType()) &&
               (0 != value->GetUInt32Value());
    }

    // Meant for a connect that has already succeeded: it looks at the number of diagnostic
    // records, not at their kind, and never answers SQL_ERROR. One posted warning is enough to
    // turn SQL_SUCCESS into SQL_SUCCESS_WITH_INFO.
    SQLRETURN ResultAfterConnect(Connection& io_connection)
    {
        return (0 != io_connection.GetDiagManager().GetRecordCount()) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }

    bool CanPrompt(DSI::IConnection& io_dsiConnection, ConnectionSettings& io_settings)
    {
        // The request is built from the current settings for this one question and is destroyed on
        // return, so the data-store connection must not hold on to it.
        std::unique_ptr<ODBCConnectionSettingsRequest> request = io_settings.CreateSettingsRequest();
        return io_dsiConnection.CanPrompt(*request);
    }

    // Builds the error but does not throw it; that is left to the caller. Missing credentials get
    // a record of their own, posted at once because only one error can be returned. When no
    // credentials are missing, the general error is the only result.
    ErrorException MakeConnectFailure(Connection& io_connection, const ConnectionSettings& in_settings)
    {
        const drovo_wstring credentials = in_settings.GetMissingCredentialsAsString();
        if (0 != credentials.GetLength())
        {
            io_connection.GetDiagManager().PostError(
                MakeError(ODBCMessage::CredentialMissing, std::vector<drovo_wstring>{credentials}));
        }
        return MakeError(ODBCMessage::UnableToEstConn,
                         std::vector<drovo_wstring>{in_settings.GetMissingRequiredSettingsAsString()});
    }

    void PostTruncation(Connection& io_connection)
    {
        PostWarningRow(io_connection.GetDiagManager(), ODBCMessage::StrRightTruncWarn);
    }

    // Ends one round of browsing. The settings move into the connection, which owns them from here
    // on, so that they outlast this call. Truncated output adds a warning record but does not
    // alter the result: SQL_NEED_DATA is returned either way, since browsing is not finished.
    SQLRETURN KeepBrowsing(Connection& io_connection, std::unique_ptr<ConnectionSettings> in_settings,
                           bool in_truncated)
    {
        if (in_truncated)
        {
            PostTruncation(io_connection);
        }
        io_connection.SetSettings(std::move(in_settings));
        return SQL_NEED_DATA;
    }

    // Writes the trace line only. The rethrow itself has to follow in the caller's catch block.
    void TraceRethrow()
    {
        Support::Impl::Tr4ce("TraceRethrow", __FILE__, __LINE__, "%s", "Rethrowing current exception");
    }

    // The first call builds all five objects, whichever state is asked for, and the language makes
    // that initialisation thread-safe. They are never deleted, so a returned reference stays valid
    // even while other statics are being destroyed at process exit. A value outside C2 to C6
    // leaves the switch and aborts. A new state needs both a static and a case here.
    ConnectionState& ConnectionState::GetState(ConnectionStateId in_state)
    {
        // Stateless objects: function-local statics, built on first use and shared by every
        // connection of the process.
        static ConnectionState2& s_state2 = *new ConnectionState2();
        static ConnectionState3& s_state3 = *new ConnectionState3();
        static ConnectionState4& s_state4 = *new ConnectionState4();
        static ConnectionState5& s_state5 = *new ConnectionState5();
        static ConnectionState6& s_state6 = *new ConnectionState6();
        switch (in_state)
        {
            case ConnectionStateId::C2:
                return s_state2;
            case ConnectionStateId::C3:
                return s_state3;
            case ConnectionStateId::C4:
                return s_state4;
            case ConnectionStateId::C5:
                return s_state5;
            case ConnectionStateId::C6:
                return s_state6;
        }
        DROVO_ABORT("Invalid enum value %ld", static_cast<long>(in_state));
    }

    // Always leaves by exception. Callers rely on this and put no return after it, so it must not
    // be changed to post the error and come back.
    void ConnectionState::Refuse(ODBCMessage in_id)
    {
        DROVO_THROW(MakeError(in_id));
    }

    // The class name is a parameter so that a derived state can log under its own name; the
    // methods here pass BASE_CLASS.
    void ConnectionState::LogEntrance(Connection& io_connection, const char* in_class, const char* in_function)
    {
        TRACE_LOG_SWALLOW_EXCEPTIONS(io_connection.GetLog(), LOG_NAMESPACE, in_class, in_function, "%s", "entrance");
    }

    // The input handle is ignored, because the parent is already known as io_connection.
    SQLRETURN ConnectionState::SQLAllocHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE,
                                              SQLHANDLE* out_handle)
    {
        LogEntrance(io_connection, BASE_CLASS, "SQLAllocHandle");
        return DoAllocHandle(io_connection, in_handleType, out_handle);
    }

    SQLRETURN ConnectionState::DoAllocHandle(Connection& io_connection, SQLSMALLINT in_handleType,
                                             SQLHANDLE* out_handle)
    {
        switch (in_handleType)
        {
            case SQL_HANDLE_STMT:
            {
                // A statement is built in three steps: obtain a handle value, register the
                // statement under it with the driver, then add it to the connection. A failure in
                // a later step must undo the registration, or the driver's map would keep a
                // pointer to a destroyed statement.
                Driver* driver = Driver::GetDriverUnlocked();
                void* handle = driver->GenerateStatementHandle();
                std::unique_ptr<Statement> statement;
                try
                {
                    statement = std::make_unique<Statement>(handle, &io_connection);
                    driver->RegisterStatement(handle, statement.get());
                }
                catch (...)
                {
                    // Gives the handle value back to the generator.
                    driver->UnregisterStatement(handle);
                    throw;
                }
                if (nullptr != out_handle)
                {
                    *out_handle = handle;
                }
                try
                {
                    // The unique_ptr still owns the statement during this call, so an exception
                    // destroys it. Ownership passes to the connection only when the call has
                    // succeeded, which is why release() comes last.
                    io_connection.AddStatement(statement.get(), handle);
                }
                catch (...)
                {
                    driver->UnregisterStatement(handle);
                    throw;
                }
                statement.release();
                return SQL_SUCCESS;
            }
            case SQL_HANDLE_DESC:
                io_connection.AllocateExplicitAppDescriptor(out_handle);
                return SQL_SUCCESS;
            default:
                DROVO_THROW(ODBCInternalException(ODBCMessage::AllocNonStmtDescInConn));
        }
    }

    SQLRETURN ConnectionState::DoDisconnect(Connection& io_connection)
    {
        DSI::IConnection& dsiConnection = io_connection.GetDSIConnection();
        // The data store is disconnected first; the connection string property is then overwritten
        // with an empty text, so the old string does not linger on a connection object that may be
        // used again. If Disconnect throws, the string stays as it was.
        dsiConnection.Disconnect();
        dsiConnection.SetProperty(DSI::DSI_CONN_CONNECTION_STRING,
                                  AttributeData::MakeNewAttributeDataFromWString(drovo_wstring()));
        return SQL_SUCCESS;
    }

    SQLRETURN ConnectionState::SQLCancelHandle(Connection& io_connection)
    {
        // Cancelling with nothing in progress is not an error: the data store is left alone and
        // the answer is still SQL_SUCCESS.
        if (io_connection.IsExecuting())
        {
            io_connection.GetDSIConnection().Cancel();
        }
        return SQL_SUCCESS;
    }

    // The default for a state with no transaction to end: it does nothing and reports success. A
    // state that can have one must override it.
    SQLRETURN ConnectionState::SQLEndTran(Connection&, SQLSMALLINT, SQLSMALLINT)
    {
        return SQL_SUCCESS;
    }

    SQLRETURN ConnectionState::SQLExecute(Connection& io_connection, Statement& in_statement)
    {
        LogEntrance(io_connection, BASE_CLASS, "SQLExecute");
        return in_statement.SQLExecute();
    }

    SQLRETURN ConnectionState::SQLExecDirectW(Connection& io_connection, Statement& in_statement, SQLWCHAR* in_text,
                                              SQLINTEGER in_length)
    {
        LogEntrance(io_connection, BASE_CLASS, "SQLExecDirectW");
        return in_statement.SQLExecDirectW(in_text, in_length);
    }

    // Shared path of prepared and direct execution: begin a transaction if one is needed, run the
    // statement, then tidy up if no transaction is left open. For prepared execution in_text and
    // in_length are not used.
    SQLRETURN ConnectionState::DoExecute(Connection& io_connection, Statement& in_statement, SQLWCHAR* in_text,
                                         SQLINTEGER in_length, bool in_isDirect)
    {
        // Nothing is executed when the transaction cannot be started. The bare SQL_ERROR carries
        // no message of its own.
        if (!io_connection.BeginTransactionIfNeeded(&in_statement))
        {
            return SQL_ERROR;
        }
        // The qualified names call the base versions directly. An unqualified call could reach a
        // derived state's override and, if that override uses DoExecute, recurse without end.
        const SQLRETURN result = in_isDirect
                                     ? ConnectionState::SQLExecDirectW(io_connection, in_statement, in_text, in_length)
                                     : ConnectionState::SQLExecute(io_connection, in_statement);
        ConnectionTransactionManager& transactions = io_connection.GetTransactionManager();
        // With no transaction open after a run that did not fail, as under autocommit, the work
        // has already ended, so the statements are told now. Inside a manual transaction this
        // waits for the real end.
        if ((SQL_ERROR != result) && !transactions.IsInTransaction())
        {
            transactions.NotifyStatementsOfTransactionEnd();
        }
        return result;
    }

    SQLRETURN ConnectionState::DoCatalogFunction(Connection& io_connection, Statement& in_statement,
                                                 std::int32_t in_catalogFunctionId,
                                                 const std::vector<Support::Variant>& in_arguments)
    {
        // Catalog functions can read from the data store like a query, so they too need the
        // transaction begun before they run.
        if (!io_connection.BeginTransactionIfNeeded(&in_statement))
        {
            return SQL_ERROR;
        }
        return in_statement.ExecuteCatalogFunction(in_catalogFunctionId, in_arguments);
    }

    SQLRETURN ConnectionState::SQLFreeHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE in_handle)
    {
        return DoFreeHandle(io_connection, in_handleType, in_handle);
    }

    SQLRETURN ConnectionState::DoFreeHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE in_handle)
    {
        switch (in_handleType)
        {
            case SQL_HANDLE_STMT:
            {
                // The handle was withdrawn from the driver's map before the calls on it were
                // waited for; the connection still knows it.
                Statement* statement = io_connection.FindStatement(in_handle);
                if (nullptr == statement)
                {
                    DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidStmt));
                }
                // The statement is deleted before its handle value is given back. In the reverse
                // order a new statement could receive the same value while the connection still
                // lists the old one under it.
                io_connection.DeleteStatement(statement);
                Driver::GetDriverUnlocked()->UnregisterStatement(in_handle);
                return SQL_SUCCESS;
            }
            case SQL_HANDLE_DESC:
                io_connection.FreeExplicitAppDescriptor(in_handle);
                return SQL_SUCCESS;
            default:
                DROVO_THROW(ODBCInternalException(ODBCMessage::FreeNonStmtDescInConn));
        }
    }

    SQLRETURN ConnectionState::SQLGetFunctions(Connection& io_connection, SQLUSMALLINT in_functionId,
                                               SQLUSMALLINT* out_supported)
    {
        LogEntrance(io_connection, BASE_CLASS, "SQLGetFunctions");
        // ODBC 3 is assumed unless the environment holds a version as INT32. The version is passed
        // on because the answer about a function can depend on it.
        std::int32_t version = SQL_OV_ODBC3;
        const AttributeData* value =
            io_connection.GetParentEnvironment().GetAttributes().GetAttributeData(SQL_ATTR_ODBC_VERSION);
        if ((nullptr != value) && (Support::ATTR_INT32 == value->GetAttributeType()))
        {
            version = value->GetInt32Value();
        }
        ODBCFunctionsHelper::Answer(in_functionId, out_supported, version);
        return SQL_SUCCESS;
    }

    void ConnectionState::SQLGetInfoW(Connection& io_connection, SQLUSMALLINT in_infoType, SQLPOINTER out_value,
                                      SQLSMALLINT in_bufferLength, SQLSMALLINT* out_length)
    {
        // These two types are answered here with a 32-bit 0 and never reach the property lookup,
        // so a value stored for them in a table has no effect. Either output pointer may be null.
        if ((INFO_DRIVER_AWARE_POOLING_SUPPORTED == in_infoType) || (INFO_ASYNC_NOTIFICATION == in_infoType))
        {
            if (nullptr != out_value)
            {
                const std::uint32_t zero = 0;
                std::memcpy(out_value, &zero, sizeof(zero));
            }
            if (nullptr != out_length)
            {
                *out_length = sizeof(std::uint32_t);
            }
            return;
        }
        const AttributeData* value = io_connection.GetInfoProperty(in_infoType);
        if (nullptr == value)
        {
            DROVO_THROW(MakeError(ODBCMessage::GetInfoPropNotFound,
                                  std::vector<drovo_wstring>{drovo_wstring(std::to_string(in_infoType))}));
        }
        // The application's buffer for this type is 32 bits wide, but the stored value may be a
        // wider native integer. It is therefore extracted into a 64-bit local, and only the low 4
        // bytes are copied out, so nothing past the buffer is overwritten. The reported length is
        // 4 in every case.
        if (INFO_CURSOR_SENSITIVITY == in_infoType)
        {
            std::uint64_t local = 0;
            Attributes::ExtractAttrData(&io_connection.GetDiagManager(), value, in_bufferLength, &local, nullptr);
            if (nullptr != out_value)
            {
                const std::uint32_t low = static_cast<std::uint32_t>(local);
                std::memcpy(out_value, &low, sizeof(low));
            }
            if (nullptr != out_length)
            {
                *out_length = sizeof(std::uint32_t);
            }
            return;
        }
        CInterfaceUtilities::GetInfoSqlType(in_infoType);
        // Extraction works with a 32-bit length, while SQLGetInfo reports a 16-bit one, so the
        // length goes through a local and is fitted to the smaller type afterwards.
        SQLINTEGER length = 0;
        Attributes::ExtractAttrData(&io_connection.GetDiagManager(), value, in_bufferLength, out_value, &length);
        if (nullptr != out_length)
        {
            *out_length = Support::FitLength<SQLSMALLINT>(length);
        }
    }

    void ConnectionState::SQLNativeSqlW(Connection& io_connection, SQLWCHAR* in_text, SQLINTEGER in_length,
                                        SQLWCHAR* out_text, SQLINTEGER in_bufferLength, SQLINTEGER* out_length)
    {
        const drovo_wstring input = ConvertWideArgument(in_text, in_length);
        Support::ILogger* log = io_connection.GetLog();
        // Asked once and kept, so that the UTF-8 copies of both texts are made only when debug
        // output is wanted.
        const bool debug = Support::Impl::WillLogOrTr4ce(log, Support::LOG_DEBUG);
        if (debug)
        {
            DEBUG_LOG_SWALLOW_EXCEPTIONS(log, LOG_NAMESPACE, BASE_CLASS, "SQLNativeSqlW", "Query Before: %s",
                                         input.GetAsUTF8().c_str());
        }
        drovo_wstring output;
        io_connection.GetDSIConnection().ToNativeSql(input, output);
        if (debug)
        {
            DEBUG_LOG_SWALLOW_EXCEPTIONS(log, LOG_NAMESPACE, BASE_CLASS, "SQLNativeSqlW", "Query After: %s",
                                         output.GetAsUTF8().c_str());
        }
        DrovoWStringHelper::DoExtract(output, true, out_text, static_cast<std::int32_t>(in_bufferLength),
                                      reinterpret_cast<std::int32_t*>(out_length), &io_connection.GetDiagManager(),
                                      nullptr);
    }

    void ConnectionState::SQLGetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER out_value,
                                            SQLINTEGER in_bufferLength, SQLINTEGER* out_length)
    {
        io_connection.GetAttributes().GetAttributeValue(in_attribute, out_value, in_bufferLength, out_length);
    }

    void ConnectionState::SQLSetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                                            SQLINTEGER in_length)
    {
        DoSetConnectAttr(io_connection, in_attribute, in_value, in_length);
    }

    // Works in three stages: refuse what is not allowed, store the attribute, then pass the few
    // attributes that steer behaviour on to the connection. A refusal throws before anything is
    // stored, so the old value stays in force.
    void ConnectionState::DoSetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                                           SQLINTEGER in_length)
    {
        // Only switching autocommit off on a connection that cannot do transactions is special.
        // Switching it on, or off on a capable connection, takes the normal path below.
        if ((SQL_ATTR_AUTOCOMMIT == in_attribute) && (SQL_AUTOCOMMIT_OFF == ValueAs32Bits(in_value)) &&
            !io_connection.IsTransactionCapable())
        {
            if (io_connection.GetStateManager().IsConnected())
            {
                const AttributeData* readOnly = io_connection.GetInfoProperty(INFO_DATA_SOURCE_READ_ONLY);
                const bool isReadOnly =
                    (nullptr != readOnly) && (Support::ATTR_WSTRING == readOnly->GetAttributeType()) &&
                    (nullptr != readOnly->GetWStringValue()) && (drovo_wstring(u"Y") == *readOnly->GetWStringValue());
                // For a read-only source, or a driver that ignores transactions, the request is
                // accepted without effect: the call succeeds, but the attribute is not stored and
                // the transaction manager keeps its mode. The driver is asked only if the source
                // is not read-only.
                if (isReadOnly || ShouldIgnoreTransactions(io_connection.GetDSIConnection()))
                {
                    return;
                }
            }
            else
            {
                const AttributeData* keep = io_connection.GetDriverProperty(DRIVER_PROP_KEEP_AUTOCOMMIT_OFF);
                const bool forget = (nullptr != keep) && (Support::ATTR_UINT32 == keep->GetAttributeType()) &&
                                    (1 == keep->GetUInt32Value());
                if (!forget)
                {
                    io_connection.SetDelayedAutocommitOff(true);
                }
            }
            Refuse(ODBCMessage::TransNotSupported);
        }
        // Changing the catalog under an open cursor is refused here, before the attribute store is
        // touched.
        if ((SQL_ATTR_CURRENT_CATALOG == in_attribute) && io_connection.GetStateManager().HasOpenCursors())
        {
            Refuse(ODBCMessage::InvalidCursorStateSetCatalog);
        }
        // The version must equal 380 exactly. An application that declared SQL_OV_ODBC3, which is
        // 3, is told that the attribute is unknown.
        if ((SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE == in_attribute) &&
            (ODBC_VERSION_3_80 != static_cast<std::uint32_t>(io_connection.GetDiagManager().GetODBCVersion())))
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidAttrIdent,
                                  std::vector<drovo_wstring>{drovo_wstring(u"SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE")}));
        }
        // Must come before the switch: if the store rejects the value by throwing, neither the
        // transaction manager nor the async flags have changed.
        io_connection.GetAttributes().SetAttribute(in_attribute, in_value, in_length);
        switch (in_attribute)
        {
            case SQL_ATTR_AUTOCOMMIT:
            {
                const AttributeData* stored = io_connection.GetAttributes().GetAttribute(SQL_ATTR_AUTOCOMMIT);
                // Autocommit is taken from the stored value, not from the argument. The null test
                // is needed because ReadUInt16 turns null into 0, which equals SQL_AUTOCOMMIT_OFF;
                // a missing attribute has to mean the ODBC default, on.
                io_connection.GetTransactionManager().SetAutoCommit((nullptr == stored) ||
                                                                    (SQL_AUTOCOMMIT_ON == ReadUInt16(stored)));
                break;
            }
            case SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE:
                io_connection.SetAsyncEnabled(SQL_ASYNC_DBC_ENABLE_ON == ValueAs32Bits(in_value));
                break;
            case SQL_ATTR_ASYNC_ENABLE:
                io_connection.SetStatementAsyncEnabled(SQL_ASYNC_ENABLE_ON == ValueAs32Bits(in_value));
                break;
            default:
                break;
        }
    }

    // Never returns normally. Asking for a statement or descriptor too early is the application's
    // mistake and gets an ODBC error, whereas any other handle type should not arrive here and
    // raises the internal exception.
    void ConnectionState::RefuseAllocationWithoutConnection(SQLSMALLINT in_handleType)
    {
        if ((SQL_HANDLE_STMT == in_handleType) || (SQL_HANDLE_DESC == in_handleType))
        {
            Refuse(ODBCMessage::NoEstConn);
        }
        DROVO_THROW(ODBCInternalException(ODBCMessage::AllocNonStmtDescInConn));
    }

    // For states in which the connection has no statements. A statement handle here contradicts
    // the state and raises an internal exception, but an explicit descriptor can still exist and
    // is freed in the usual way.
    SQLRETURN ConnectionState::FreeHandleWithoutStatements(Connection& io_connection, SQLSMALLINT in_handleType,
                                                           SQLHANDLE in_handle)
    {
        switch (in_handleType)
        {
            case SQL_HANDLE_STMT:
                DROVO_THROW(ODBCInternalException(ODBCMessage::FreeStmtWithoutAllocStmt));
            case SQL_HANDLE_DESC:
                return DoFreeHandle(io_connection, in_handleType, in_handle);
            default:
                DROVO_THROW(ODBCInternalException(ODBCMessage::FreeNonStmtDescInConn));
        }
    }

    // Any completion type other than SQL_COMMIT is treated as a rollback. Only SQL_CB_PRESERVE,
    // which is 2, counts as preserved. A missing property reads as 0, the value of SQL_CB_DELETE,
    // so without an answer the cursor is taken as lost.
    bool ConnectionState::IsCursorPreservedAfterEnd(Connection& io_connection, SQLSMALLINT in_completionType)
    {
        const std::uint16_t infoType =
            (SQL_COMMIT == in_completionType) ? INFO_CURSOR_COMMIT_BEHAVIOR : INFO_CURSOR_ROLLBACK_BEHAVIOR;
        return SQL_CB_PRESERVE == ReadUInt16(io_connection.GetInfoProperty(infoType));
    }
}
