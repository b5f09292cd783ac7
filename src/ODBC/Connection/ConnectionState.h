// The ODBC connection states C2 to C6 as stateless objects shared by every connection. Each
// operation receives the connection it works for, decides whether the call is allowed in the
// state, and either throws the refusal or does the work; it never changes the state itself:
// the connection's state manager derives the state anew before every call.
#ifndef DROVO_ODBC_CONNECTION_CONNECTIONSTATE_H
#define DROVO_ODBC_CONNECTION_CONNECTIONSTATE_H

#include "ODBC/Connection/ConnectionStateManager.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"

#include <sql.h>

#include <cstdint>
#include <vector>

namespace Drovo::Support
{
    // Declaring the name is enough here, because the header mentions Variant solely inside
    // references to a vector. A source file that builds or reads such a vector needs the full
    // type.
    class Variant;
}

namespace Drovo::ODBC
{
    // Both types are passed by reference throughout, so this header needs no definition of them. A
    // source file that calls their members, as the C2 code does with io_connection, includes the
    // real header itself.
    class Connection;
    class Statement;

    // The pure virtual functions are those for which no common answer exists: the connect
    // functions, the disconnect and the catalog functions. The others have a body here that a
    // state inherits unless it overrides it, so a change to such a body reaches the states without
    // an override. The members bear the names of the global ODBC functions: inside a state an
    // unqualified call finds the member, and the C function needs a leading "::".
    class ConnectionState
    {
    public:
        virtual ~ConnectionState() = default;

        // The shared object of a state.
        static ConnectionState& GetState(ConnectionStateId in_state);

        // Each concrete state returns its own constant, which ties the object to the id that
        // GetState takes.
        virtual ConnectionStateId GetId() const = 0;

        // C5 and C6 run this body. C2, C3 and C4 override it, and C2 refuses without writing
        // out_handle.
        virtual SQLRETURN SQLAllocHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                                         SQLHANDLE* out_handle);
        // Pure because the answer depends on how far the connection has come: C2 begins a browse,
        // C3 has one under way, and from C4 on a connection exists.
        virtual SQLRETURN SQLBrowseConnectW(Connection& io_connection, SQLWCHAR* in_connectionString,
                                            SQLSMALLINT in_length, SQLWCHAR* out_connectionString,
                                            SQLSMALLINT in_bufferLength, SQLSMALLINT* out_length) = 0;
        // No state class overrides this, so its body answers for C2 to C6 alike. A rule for one
        // state would need a new override there.
        virtual SQLRETURN SQLCancelHandle(Connection& io_connection);
        // The user name and the authentication string come with lengths of their own,
        // in_nameLength2 and in_nameLength3, and each text must be converted with its own length.
        virtual SQLRETURN SQLConnectW(Connection& io_connection, SQLWCHAR* in_serverName, SQLSMALLINT in_nameLength1,
                                      SQLWCHAR* in_userName, SQLSMALLINT in_nameLength2, SQLWCHAR* in_authentication,
                                      SQLSMALLINT in_nameLength3) = 0;
        // Pure, so a new state cannot forget to decide it. C2 has nothing to disconnect and
        // refuses with NoEstConn; the other states each declare their own version.
        virtual SQLRETURN SQLDisconnect(Connection& io_connection) = 0;
        // in_driverCompletion decides whether a dialog may appear, and in_windowHandle is the
        // parent it would get. The C2 version holds the full decision.
        virtual SQLRETURN SQLDriverConnectW(Connection& io_connection, SQLHWND in_windowHandle,
                                            SQLWCHAR* in_connectionString, SQLSMALLINT in_length,
                                            SQLWCHAR* out_connectionString, SQLSMALLINT in_bufferLength,
                                            SQLSMALLINT* out_length, SQLUSMALLINT in_driverCompletion) = 0;
        // C5 and C6 override this; C2, C3 and C4 run the body given here.
        virtual SQLRETURN SQLEndTran(Connection& io_connection, SQLSMALLINT in_handleType,
                                     SQLSMALLINT in_completionType);
        // Each concrete state overrides this, as it does SQLExecDirectW, so the two must be kept
        // in step when the rule for executing changes in a state.
        virtual SQLRETURN SQLExecute(Connection& io_connection, Statement& in_statement);
        virtual SQLRETURN SQLExecDirectW(Connection& io_connection, Statement& in_statement, SQLWCHAR* in_text,
                                         SQLINTEGER in_length);
        // C5 and C6 run this body, since statements can exist there. C2 to C4 override it, and C2
        // goes through FreeHandleWithoutStatements.
        virtual SQLRETURN SQLFreeHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE in_handle);
        // C4, C5 and C6 share this body. C2 and C3, where no connection is complete, override it.
        virtual SQLRETURN SQLGetFunctions(Connection& io_connection, SQLUSMALLINT in_functionId,
                                          SQLUSMALLINT* out_supported);
        // Types 10024 and 10025 answer 0 without a lookup; HY096 for a type without a value.
        virtual void SQLGetInfoW(Connection& io_connection, SQLUSMALLINT in_infoType, SQLPOINTER out_value,
                                 SQLSMALLINT in_bufferLength, SQLSMALLINT* out_length);
        // Returns nothing, so a refusal has to leave as an exception. C2 and C3 override it; the
        // states from C4 on share this body.
        virtual void SQLNativeSqlW(Connection& io_connection, SQLWCHAR* in_text, SQLINTEGER in_length,
                                   SQLWCHAR* out_text, SQLINTEGER in_bufferLength, SQLINTEGER* out_length);
        // An attribute without a value is reported by a NoDataException, not by a return code. The
        // C2 override calls this body and depends on that exception to tell an absent value from
        // one that needs a connection, so the exception type must stay.
        virtual void SQLGetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER out_value,
                                       SQLINTEGER in_bufferLength, SQLINTEGER* out_length);
        // Each concrete state overrides this to put its own refusals first. C2, for example, turns
        // away the two translation attributes and hands the rest to DoSetConnectAttr.
        virtual void SQLSetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                                       SQLINTEGER in_length);
        // A single entry serves all catalog functions: in_catalogFunctionId names the one wanted
        // and in_arguments carries its parameters in a vector, so a further catalog function needs
        // no new virtual function.
        virtual SQLRETURN ExecuteCatalogFunction(Connection& io_connection, Statement& in_statement,
                                                 std::int32_t in_catalogFunctionId,
                                                 const std::vector<Support::Variant>& in_arguments) = 0;

    protected:
        // Protected, so a state object comes into being only as the base part of a derived class.
        ConnectionState() = default;
        // The object of a state is shared, so code must hold it by reference, as GetState returns
        // it. With the copy operations deleted, the derived states cannot be copied either.
        ConnectionState(const ConnectionState&) = delete;
        ConnectionState& operator=(const ConnectionState&) = delete;

        // The work of the operations, shared by the states that allow them.
        SQLRETURN DoAllocHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE* out_handle);
        // Takes any handle type, while FreeHandleWithoutStatements covers the states in which a
        // statement handle cannot be genuine.
        SQLRETURN DoFreeHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE in_handle);
        // Does the work without asking whether it is allowed, so a state has to make its refusals
        // before calling it.
        SQLRETURN DoDisconnect(Connection& io_connection);
        // The text, its length and the flag let one routine serve both execute functions:
        // SQLExecute has no text to pass, and in_isDirect tells the two apart.
        SQLRETURN DoExecute(Connection& io_connection, Statement& in_statement, SQLWCHAR* in_text, SQLINTEGER in_length,
                            bool in_isDirect);
        // Has the same parameters as ExecuteCatalogFunction, so a state that allows the call can
        // pass everything on unchanged.
        SQLRETURN DoCatalogFunction(Connection& io_connection, Statement& in_statement,
                                    std::int32_t in_catalogFunctionId,
                                    const std::vector<Support::Variant>& in_arguments);
        // Refusals that depend on the state belong before this call. C2 checks for the translation
        // attributes first and calls this for the remaining ones.
        void DoSetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                              SQLINTEGER in_length);
        // C2 and C3: statements and descriptors need a connection.
        [[noreturn]] static void RefuseAllocationWithoutConnection(SQLSMALLINT in_handleType);
        // C2 to C4: no statement can exist; explicit descriptors can.
        SQLRETURN FreeHandleWithoutStatements(Connection& io_connection, SQLSMALLINT in_handleType,
                                              SQLHANDLE in_handle);
        // The cursor behaviour after a commit (or rollback) is SQL_CB_PRESERVE.
        static bool IsCursorPreservedAfterEnd(Connection& io_connection, SQLSMALLINT in_completionType);
        // Throws the ErrorException of the ODBC component with the key and diagnostic state.
        [[noreturn]] static void Refuse(ODBCMessage in_id);
        // Takes the class name from the caller because a static function has no object to ask. An
        // inherited operation is therefore logged under the class that defines it: SQLDisconnect
        // in C2 appears as ConnectionStateAllocated, not as ConnectionState2.
        static void LogEntrance(Connection& io_connection, const char* in_class, const char* in_function);
    };

    // C2: allocated, not connected.
    class ConnectionStateAllocated : public ConnectionState
    {
    public:
        // Throws for each handle type it is given; in_inputHandle is ignored and out_handle stays
        // as the caller left it.
        SQLRETURN SQLAllocHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                                 SQLHANDLE* out_handle) override;
        // Refuses without condition, with NoEstConn.
        SQLRETURN SQLDisconnect(Connection& io_connection) override;
        // Refuses with FuncSeqErr, a sequence error, where SQLDisconnect in the same state reports
        // the missing connection.
        SQLRETURN ExecuteCatalogFunction(Connection& io_connection, Statement& in_statement,
                                         std::int32_t in_catalogFunctionId,
                                         const std::vector<Support::Variant>& in_arguments) override;
    };

    // Adds the operations that do real work before a connection exists, next to the plain refusals
    // inherited from ConnectionStateAllocated. It is the complete C2 state, the one whose GetId
    // answers.
    class ConnectionState2 : public ConnectionStateAllocated
    {
    public:
        ConnectionStateId GetId() const override { return ConnectionStateId::C2; }
        // Ends in one of three ways: it connects, it keeps the settings for a further browse call,
        // or it throws. Rejected credentials lead to the second way, not the third.
        SQLRETURN SQLBrowseConnectW(Connection& io_connection, SQLWCHAR* in_connectionString, SQLSMALLINT in_length,
                                    SQLWCHAR* out_connectionString, SQLSMALLINT in_bufferLength,
                                    SQLSMALLINT* out_length) override;
        // Never shows a dialog, so a required setting that is still missing ends the call with an
        // error.
        SQLRETURN SQLConnectW(Connection& io_connection, SQLWCHAR* in_serverName, SQLSMALLINT in_nameLength1,
                              SQLWCHAR* in_userName, SQLSMALLINT in_nameLength2, SQLWCHAR* in_authentication,
                              SQLSMALLINT in_nameLength3) override;
        // Returns SQL_NO_DATA, without connecting, when the dialog answers with that code.
        SQLRETURN SQLDriverConnectW(Connection& io_connection, SQLHWND in_windowHandle, SQLWCHAR* in_connectionString,
                                    SQLSMALLINT in_length, SQLWCHAR* out_connectionString, SQLSMALLINT in_bufferLength,
                                    SQLSMALLINT* out_length, SQLUSMALLINT in_driverCompletion) override;
        // Returns SQL_INVALID_HANDLE in place of throwing, as does SQLExecDirectW below, so these
        // two leave no exception for the caller to turn into a diagnostic.
        SQLRETURN SQLExecute(Connection& io_connection, Statement& in_statement) override;
        SQLRETURN SQLExecDirectW(Connection& io_connection, Statement& in_statement, SQLWCHAR* in_text,
                                 SQLINTEGER in_length) override;
        SQLRETURN SQLFreeHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE in_handle) override;
        // Refuses with FuncSeqErr and leaves out_supported unwritten.
        SQLRETURN SQLGetFunctions(Connection& io_connection, SQLUSMALLINT in_functionId,
                                  SQLUSMALLINT* out_supported) override;
        void SQLNativeSqlW(Connection& io_connection, SQLWCHAR* in_text, SQLINTEGER in_length, SQLWCHAR* out_text,
                           SQLINTEGER in_bufferLength, SQLINTEGER* out_length) override;
        // Uses the base lookup and changes only the outcome for an attribute that has no value.
        void SQLGetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER out_value,
                               SQLINTEGER in_bufferLength, SQLINTEGER* out_length) override;
        void SQLSetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                               SQLINTEGER in_length) override;
    };

    // C3 and C4: the browse under way or connected without statements.
    class ConnectionStateConnected : public ConnectionState
    {
    public:
        // C3 and C4 answer this and SQLDriverConnectW alike, so the rule stands here once.
        // SQLBrowseConnectW is left to each of them, because a browse under way can go on while a
        // finished connection has none to continue.
        SQLRETURN SQLConnectW(Connection& io_connection, SQLWCHAR* in_serverName, SQLSMALLINT in_nameLength1,
                              SQLWCHAR* in_userName, SQLSMALLINT in_nameLength2, SQLWCHAR* in_authentication,
                              SQLSMALLINT in_nameLength3) override;
        SQLRETURN SQLDriverConnectW(Connection& io_connection, SQLHWND in_windowHandle, SQLWCHAR* in_connectionString,
                                    SQLSMALLINT in_length, SQLWCHAR* out_connectionString, SQLSMALLINT in_bufferLength,
                                    SQLSMALLINT* out_length, SQLUSMALLINT in_driverCompletion) override;
        // Neither state can have a statement, so both share one answer.
        SQLRETURN ExecuteCatalogFunction(Connection& io_connection, Statement& in_statement,
                                         std::int32_t in_catalogFunctionId,
                                         const std::vector<Support::Variant>& in_arguments) override;
    };

    // The browse spans several calls while this object holds no data, so the settings gathered so
    // far must be kept outside it. C2 hands them over through KeepBrowsing.
    class ConnectionState3 : public ConnectionStateConnected
    {
    public:
        ConnectionStateId GetId() const override { return ConnectionStateId::C3; }
        SQLRETURN SQLAllocHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                                 SQLHANDLE* out_handle) override;
        // Reached when an earlier browse call asked for more, for example after C2 kept the
        // settings because a required value was missing.
        SQLRETURN SQLBrowseConnectW(Connection& io_connection, SQLWCHAR* in_connectionString, SQLSMALLINT in_length,
                                    SQLWCHAR* out_connectionString, SQLSMALLINT in_bufferLength,
                                    SQLSMALLINT* out_length) override;
        SQLRETURN SQLDisconnect(Connection& io_connection) override;
        SQLRETURN SQLExecute(Connection& io_connection, Statement& in_statement) override;
        SQLRETURN SQLExecDirectW(Connection& io_connection, Statement& in_statement, SQLWCHAR* in_text,
                                 SQLINTEGER in_length) override;
        SQLRETURN SQLFreeHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE in_handle) override;
        // Overridden here and in C2 but not in C4: the base body answers once the connection is
        // complete.
        SQLRETURN SQLGetFunctions(Connection& io_connection, SQLUSMALLINT in_functionId,
                                  SQLUSMALLINT* out_supported) override;
        void SQLNativeSqlW(Connection& io_connection, SQLWCHAR* in_text, SQLINTEGER in_length, SQLWCHAR* out_text,
                           SQLINTEGER in_bufferLength, SQLINTEGER* out_length) override;
        void SQLGetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER out_value,
                               SQLINTEGER in_bufferLength, SQLINTEGER* out_length) override;
        void SQLSetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                               SQLINTEGER in_length) override;
    };

    // Overrides fewer functions than C3, because with a complete connection the base bodies for
    // SQLGetFunctions, SQLNativeSqlW and SQLGetConnectAttr apply.
    class ConnectionState4 : public ConnectionStateConnected
    {
    public:
        ConnectionStateId GetId() const override { return ConnectionStateId::C4; }
        // A successful statement allocation here is what takes the connection out of the states
        // without statements.
        SQLRETURN SQLAllocHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                                 SQLHANDLE* out_handle) override;
        SQLRETURN SQLBrowseConnectW(Connection& io_connection, SQLWCHAR* in_connectionString, SQLSMALLINT in_length,
                                    SQLWCHAR* out_connectionString, SQLSMALLINT in_bufferLength,
                                    SQLSMALLINT* out_length) override;
        SQLRETURN SQLDisconnect(Connection& io_connection) override;
        SQLRETURN SQLExecute(Connection& io_connection, Statement& in_statement) override;
        SQLRETURN SQLExecDirectW(Connection& io_connection, Statement& in_statement, SQLWCHAR* in_text,
                                 SQLINTEGER in_length) override;
        SQLRETURN SQLFreeHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE in_handle) override;
        void SQLSetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                               SQLINTEGER in_length) override;
    };

    // C5 and C6: connected with statements.
    class ConnectionStateStatement : public ConnectionState
    {
    public:
        // The three connect functions are answered here for C5 and C6 together, as the connection
        // already exists in both.
        SQLRETURN SQLBrowseConnectW(Connection& io_connection, SQLWCHAR* in_connectionString, SQLSMALLINT in_length,
                                    SQLWCHAR* out_connectionString, SQLSMALLINT in_bufferLength,
                                    SQLSMALLINT* out_length) override;
        SQLRETURN SQLConnectW(Connection& io_connection, SQLWCHAR* in_serverName, SQLSMALLINT in_nameLength1,
                              SQLWCHAR* in_userName, SQLSMALLINT in_nameLength2, SQLWCHAR* in_authentication,
                              SQLSMALLINT in_nameLength3) override;
        SQLRETURN SQLDriverConnectW(Connection& io_connection, SQLHWND in_windowHandle, SQLWCHAR* in_connectionString,
                                    SQLSMALLINT in_length, SQLWCHAR* out_connectionString, SQLSMALLINT in_bufferLength,
                                    SQLSMALLINT* out_length, SQLUSMALLINT in_driverCompletion) override;
        // C6 uses this version; C5 replaces it with its own. A change made here therefore does not
        // reach C5.
        SQLRETURN ExecuteCatalogFunction(Connection& io_connection, Statement& in_statement,
                                         std::int32_t in_catalogFunctionId,
                                         const std::vector<Support::Variant>& in_arguments) override;
    };

    // In the ODBC state tables C5 has an allocated statement but no transaction in progress, which
    // is what separates it from C6.
    class ConnectionState5 : public ConnectionStateStatement
    {
    public:
        ConnectionStateId GetId() const override { return ConnectionStateId::C5; }
        SQLRETURN SQLDisconnect(Connection& io_connection) override;
        // C5 and C6 each have a version, because ending a transaction means something different
        // when none is in progress.
        SQLRETURN SQLEndTran(Connection& io_connection, SQLSMALLINT in_handleType,
                             SQLSMALLINT in_completionType) override;
        SQLRETURN SQLExecute(Connection& io_connection, Statement& in_statement) override;
        SQLRETURN SQLExecDirectW(Connection& io_connection, Statement& in_statement, SQLWCHAR* in_text,
                                 SQLINTEGER in_length) override;
        // Replaces the version of ConnectionStateStatement, which stays in force for C6.
        SQLRETURN ExecuteCatalogFunction(Connection& io_connection, Statement& in_statement,
                                         std::int32_t in_catalogFunctionId,
                                         const std::vector<Support::Variant>& in_arguments) override;
        void SQLSetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                               SQLINTEGER in_length) override;
    };

    // In the ODBC state tables this is the state with a transaction in progress, so disconnecting
    // and setting attributes are decided apart from C5.
    class ConnectionState6 : public ConnectionStateStatement
    {
    public:
        ConnectionStateId GetId() const override { return ConnectionStateId::C6; }
        SQLRETURN SQLDisconnect(Connection& io_connection) override;
        SQLRETURN SQLEndTran(Connection& io_connection, SQLSMALLINT in_handleType,
                             SQLSMALLINT in_completionType) override;
        SQLRETURN SQLExecute(Connection& io_connection, Statement& in_statement) override;
        SQLRETURN SQLExecDirectW(Connection& io_connection, Statement& in_statement, SQLWCHAR* in_text,
                                 SQLINTEGER in_length) override;
        // Some connection attributes cannot be changed during a transaction under ODBC, so C6
        // needs rules of its own here.
        void SQLSetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                               SQLINTEGER in_length) override;
    };
}

#endif
