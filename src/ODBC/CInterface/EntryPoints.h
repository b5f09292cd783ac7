// The C++ bodies behind the exported ODBC functions, one per export with the export's own
// signature. Each runs the per-call frame: the driver state check (a refused call prints the
// state message to standard error and returns SQL_ERROR), the floating-point guard, then the
// function's body. None throws. The exports in driver/ are one-statement shims into these;
// nothing inside the library calls the exported names.
#ifndef DROVO_ODBC_CINTERFACE_ENTRYPOINTS_H
#define DROVO_ODBC_CINTERFACE_ENTRYPOINTS_H

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace Drovo::ODBC::EntryPoints
{
    // An exception that leaves a noexcept function ends the process through std::terminate, so a
    // body has to turn its failures into a return code before it returns. InputHandle is the
    // parent of the new handle: null for an environment, the environment for a connection, the
    // connection for a statement or descriptor.
    SQLRETURN SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle) noexcept;
    // Binding is deferred: TargetValue and StrLen_or_Ind are written by later fetches, so both
    // must outlive this call and stay valid until the column is unbound or bound again. A null
    // TargetValue unbinds the column. Column 0 is the bookmark column and data columns start at 1.
    SQLRETURN SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                         SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) noexcept;
    // As with a bound column, rgbValue and pcbValue are kept by address and read when the
    // statement executes, so a value changed between two executions is picked up without binding
    // again. Parameters count from 1, and for data-at-execution parameters rgbValue serves as a
    // token that SQLParamData hands back.
    SQLRETURN SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType, SQLSMALLINT fCType,
                               SQLSMALLINT fSqlType, SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue,
                               SQLLEN cbValueMax, SQLLEN* pcbValue) noexcept;
    // Connects step by step: SQL_NEED_DATA means szConnStrOut lists the keywords still wanted, and
    // the application calls again with them filled in until it gets success or an error.
    SQLRETURN SQLBrowseConnect(SQLHDBC hdbc, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut,
                               SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut) noexcept;
    // ODBC lets this be called from another thread while a function is running on the same
    // statement, so it can't be treated as one more call in the statement's normal sequence.
    SQLRETURN SQLCancel(SQLHSTMT StatementHandle) noexcept;
    // Differs from SQLFreeStmt with SQL_CLOSE in one case: with no cursor open, this one is an
    // error (state 24000), while SQL_CLOSE does nothing and succeeds.
    SQLRETURN SQLCloseCursor(SQLHSTMT StatementHandle) noexcept;
    // FieldIdentifier picks the output: string fields go to CharacterAttribute with their length
    // in StringLength, numeric ones to NumericAttribute. The latter is a full SQLLEN, so a caller
    // that passes the address of a 32-bit integer gets its neighbouring memory overwritten in a
    // 64-bit build.
    SQLRETURN SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLUSMALLINT FieldIdentifier,
                              SQLPOINTER CharacterAttribute, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                              SQLLEN* NumericAttribute) noexcept;
    // Catalog functions deliver their answer as a result set on the statement, to be read with the
    // ordinary fetch calls, so a cursor still open on that handle has to be closed first. Each
    // name comes with its own length, which may be SQL_NTS for a null-terminated string.
    SQLRETURN SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                  SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szTableName,
                                  SQLSMALLINT cbTableName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) noexcept;
    SQLRETURN SQLColumns(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                         SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLCHAR* ColumnName,
                         SQLSMALLINT NameLength4) noexcept;
    SQLRETURN SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName, SQLSMALLINT NameLength1, SQLCHAR* UserName,
                         SQLSMALLINT NameLength2, SQLCHAR* Authentication, SQLSMALLINT NameLength3) noexcept;
    SQLRETURN SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle) noexcept;
    // BufferLength counts the terminator but NameLength doesn't. A 10-character name in a 6-byte
    // buffer comes back as 5 characters and a terminator, with NameLength 10, which tells the
    // caller how much room a second call needs.
    SQLRETURN SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLCHAR* ColumnName,
                             SQLSMALLINT BufferLength, SQLSMALLINT* NameLength, SQLSMALLINT* DataType,
                             SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits, SQLSMALLINT* Nullable) noexcept;
    SQLRETURN SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT* pfSqlType, SQLULEN* pcbParamDef,
                               SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) noexcept;
    // ODBC refuses to disconnect while a transaction is open, so SQLEndTran comes first in
    // manual-commit mode. A successful disconnect also frees the statements still allocated on the
    // connection, after which their handles must not be used.
    SQLRETURN SQLDisconnect(SQLHDBC ConnectionHandle) noexcept;
    // szConnStrOut receives the completed connection string, which may hold more than the input
    // did. The window handle matters when fDriverCompletion permits a prompt; with
    // SQL_DRIVER_NOPROMPT it may be null.
    SQLRETURN SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                               SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                               SQLUSMALLINT fDriverCompletion) noexcept;
    // Handle may be an environment as well as a connection, and HandleType tells which. Both are
    // plain pointers to the compiler, so a mismatched pair compiles without complaint.
    SQLRETURN SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType) noexcept;
    SQLRETURN SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength) noexcept;
    SQLRETURN SQLExecute(SQLHSTMT StatementHandle) noexcept;
    // The ODBC 2 form of scrolling: row count and row statuses go to the pointers passed here,
    // whereas SQLFetchScroll takes those addresses from statement attributes. The two must not be
    // mixed on one open cursor.
    SQLRETURN SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                               SQLUSMALLINT* rgfRowStatus) noexcept;
    SQLRETURN SQLFetch(SQLHSTMT StatementHandle) noexcept;
    SQLRETURN SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation, SQLLEN FetchOffset) noexcept;
    // The side that is filled in decides the question. With a primary key table alone, the result
    // lists foreign keys that refer to it; with a foreign key table alone, it lists that table's
    // own foreign keys; with both, the keys that link the two.
    SQLRETURN SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR* szPkCatalogName, SQLSMALLINT cbPkCatalogName,
                             SQLCHAR* szPkSchemaName, SQLSMALLINT cbPkSchemaName, SQLCHAR* szPkTableName,
                             SQLSMALLINT cbPkTableName, SQLCHAR* szFkCatalogName, SQLSMALLINT cbFkCatalogName,
                             SQLCHAR* szFkSchemaName, SQLSMALLINT cbFkSchemaName, SQLCHAR* szFkTableName,
                             SQLSMALLINT cbFkTableName) noexcept;
    SQLRETURN SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) noexcept;
    // Option selects what is released: SQL_CLOSE drops the cursor, SQL_UNBIND the column bindings
    // and SQL_RESET_PARAMS the parameter bindings. The statement stays allocated for these three,
    // unlike with SQLFreeHandle.
    SQLRETURN SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option) noexcept;
    // Value has no fixed type: depending on Attribute it points to an integer or to a character
    // buffer, and BufferLength has meaning for the latter.
    SQLRETURN SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                SQLINTEGER BufferLength, SQLINTEGER* StringLength) noexcept;
    SQLRETURN SQLGetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT BufferLength,
                               SQLSMALLINT* NameLength) noexcept;
    // Repeated calls on one column return a long value in pieces. Ten characters read as
    // SQL_C_CHAR into a 6-byte buffer give 5 characters with SQL_SUCCESS_WITH_INFO and length 10,
    // then the other 5 with length 5, then SQL_NO_DATA. The statement therefore has to remember
    // its position within the column between calls.
    SQLRETURN SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                         SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) noexcept;
    SQLRETURN SQLGetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
                              SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER* StringLength) noexcept;
    SQLRETURN SQLGetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLCHAR* Name, SQLSMALLINT BufferLength,
                            SQLSMALLINT* StringLength, SQLSMALLINT* Type, SQLSMALLINT* SubType, SQLLEN* Length,
                            SQLSMALLINT* Precision, SQLSMALLINT* Scale, SQLSMALLINT* Nullable) noexcept;
    // RecNumber 0 addresses the header record, and status records start at 1. The diagnostic
    // functions post no diagnostics about themselves, since that would disturb the records being
    // read.
    SQLRETURN SQLGetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                              SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo, SQLSMALLINT BufferLength,
                              SQLSMALLINT* StringLength) noexcept;
    // Sqlstate has no length argument: the caller must supply room for 6 characters, five for the
    // state and one for the terminator. Applications usually raise RecNumber from 1 until
    // SQL_NO_DATA.
    SQLRETURN SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLCHAR* Sqlstate,
                            SQLINTEGER* NativeError, SQLCHAR* MessageText, SQLSMALLINT BufferLength,
                            SQLSMALLINT* TextLength) noexcept;
    SQLRETURN SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength,
                            SQLINTEGER* StringLength) noexcept;
    // The size of the Supported array depends on FunctionId: a single element for one function,
    // 100 elements for SQL_API_ALL_FUNCTIONS, and a 250-element bitmap for
    // SQL_API_ODBC3_ALL_FUNCTIONS.
    SQLRETURN SQLGetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId, SQLUSMALLINT* Supported) noexcept;
    SQLRETURN SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,
                         SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) noexcept;
    SQLRETURN SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength,
                             SQLINTEGER* StringLength) noexcept;
    SQLRETURN SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType) noexcept;
    // Moves the statement to the next result of a batch and returns SQL_NO_DATA when none is left.
    // Rows not yet fetched from the current result are discarded.
    SQLRETURN SQLMoreResults(SQLHSTMT hstmt) noexcept;
    SQLRETURN SQLNativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLCHAR* szSqlStr,
                           SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) noexcept;
    SQLRETURN SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) noexcept;
    SQLRETURN SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount) noexcept;
    // Works in a loop with SQLPutData. After an execute returns SQL_NEED_DATA, each call here
    // names the next parameter by returning its bound token in Value; the caller then sends that
    // data in one or more pieces, and the call that finds nothing left to ask for runs the
    // statement.
    SQLRETURN SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value) noexcept;
    SQLRETURN SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength) noexcept;
    SQLRETURN SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName,
                             SQLSMALLINT cbSchemaName, SQLCHAR* szTableName, SQLSMALLINT cbTableName) noexcept;
    SQLRETURN SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                  SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szProcName,
                                  SQLSMALLINT cbProcName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) noexcept;
    SQLRETURN SQLProcedures(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName,
                            SQLSMALLINT cbSchemaName, SQLCHAR* szProcName, SQLSMALLINT cbProcName) noexcept;
    SQLRETURN SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind) noexcept;
    // Meant for the rows affected by an update, insert or delete. ODBC allows -1 when the count
    // isn't available, so RowCount has to be read as signed.
    SQLRETURN SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount) noexcept;
    SQLRETURN SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                SQLINTEGER StringLength) noexcept;
    SQLRETURN SQLSetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT NameLength) noexcept;
    SQLRETURN SQLSetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
                              SQLPOINTER Value, SQLINTEGER BufferLength) noexcept;
    SQLRETURN SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type, SQLSMALLINT SubType,
                            SQLLEN Length, SQLSMALLINT Precision, SQLSMALLINT Scale, SQLPOINTER Data,
                            SQLLEN* StringLength, SQLLEN* Indicator) noexcept;
    // The application declares its ODBC version through this call before it allocates a connection
    // on the environment. Like SQLGetEnvAttr, it has no W counterpart here.
    SQLRETURN SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                            SQLINTEGER StringLength) noexcept;
    // Rows are numbered within the current rowset, not the whole result, starting at 1; irow 0
    // applies the operation to every row of the rowset.
    SQLRETURN SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock) noexcept;
    SQLRETURN SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                             SQLINTEGER StringLength) noexcept;
    SQLRETURN SQLSpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType, SQLCHAR* CatalogName,
                                SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2,
                                SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Scope,
                                SQLUSMALLINT Nullable) noexcept;
    SQLRETURN SQLStatistics(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                            SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3,
                            SQLUSMALLINT Unique, SQLUSMALLINT Reserved) noexcept;
    SQLRETURN SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                 SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szTableName,
                                 SQLSMALLINT cbTableName) noexcept;
    // Certain argument patterns ask for something other than tables: a catalog of "%" with empty
    // schema and table names lists the catalogs. An empty string and a null pointer are thus
    // different arguments here.
    SQLRETURN SQLTables(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                        SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLCHAR* TableType,
                        SQLSMALLINT NameLength4) noexcept;
    // The wide forms start here. When UNICODE is defined without SQL_NOUNICODEMAP, sqlucode.h
    // turns the plain names into W names by macro, so a source file that includes this header
    // needs that mapping off for the narrow declarations to keep their own names.
    SQLRETURN SQLBrowseConnectW(SQLHDBC hdbc, SQLWCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn, SQLWCHAR* szConnStrOut,
                                SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut) noexcept;
    // Lengths for SQLPOINTER text count bytes even in the wide form, while those for SQLWCHAR*
    // buffers count characters. With a 2-byte SQLWCHAR, a 64-character buffer is passed as 128
    // here but as 64 to SQLDescribeColW.
    SQLRETURN SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT iCol, SQLUSMALLINT iField, SQLPOINTER pCharAttr,
                               SQLSMALLINT cbCharAttrMax, SQLSMALLINT* pcbCharAttr, SQLLEN* pNumAttr) noexcept;
    SQLRETURN SQLColumnPrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                   SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                   SQLSMALLINT cbTableName, SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName) noexcept;
    SQLRETURN SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                          SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName, SQLSMALLINT cbTableName,
                          SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName) noexcept;
    SQLRETURN SQLConnectW(SQLHDBC hdbc, SQLWCHAR* szDSN, SQLSMALLINT cbDSN, SQLWCHAR* szUID, SQLSMALLINT cbUID,
                          SQLWCHAR* szAuthStr, SQLSMALLINT cbAuthStr) noexcept;
    SQLRETURN SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLWCHAR* szColName, SQLSMALLINT cbColNameMax,
                              SQLSMALLINT* pcbColName, SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef,
                              SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) noexcept;
    SQLRETURN SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                SQLWCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                SQLUSMALLINT fDriverCompletion) noexcept;
    SQLRETURN SQLExecDirectW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr) noexcept;
    SQLRETURN SQLForeignKeysW(SQLHSTMT hstmt, SQLWCHAR* szPkCatalogName, SQLSMALLINT cbPkCatalogName,
                              SQLWCHAR* szPkSchemaName, SQLSMALLINT cbPkSchemaName, SQLWCHAR* szPkTableName,
                              SQLSMALLINT cbPkTableName, SQLWCHAR* szFkCatalogName, SQLSMALLINT cbFkCatalogName,
                              SQLWCHAR* szFkSchemaName, SQLSMALLINT cbFkSchemaName, SQLWCHAR* szFkTableName,
                              SQLSMALLINT cbFkTableName) noexcept;
    SQLRETURN SQLGetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursorMax,
                                SQLSMALLINT* pcbCursor) noexcept;
    // The parameter types equal those of SQLGetConnectAttr, so the compiler can't catch a shim
    // that forwards to the wrong one of the pair; the text would simply be written in the wrong
    // encoding. The same holds for the other pairs that pass text through SQLPOINTER.
    SQLRETURN SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax,
                                 SQLINTEGER* pcbValue) noexcept;
    SQLRETURN SQLGetDescFieldW(SQLHDESC hdesc, SQLSMALLINT iRecord, SQLSMALLINT iField, SQLPOINTER rgbValue,
                               SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) noexcept;
    SQLRETURN SQLGetDescRecW(SQLHDESC hdesc, SQLSMALLINT iRecord, SQLWCHAR* szName, SQLSMALLINT cbNameMax,
                             SQLSMALLINT* pcbName, SQLSMALLINT* pfType, SQLSMALLINT* pfSubType, SQLLEN* pLength,
                             SQLSMALLINT* pPrecision, SQLSMALLINT* pScale, SQLSMALLINT* pNullable) noexcept;
    SQLRETURN SQLGetDiagFieldW(SQLSMALLINT fHandleType, SQLHANDLE handle, SQLSMALLINT iRecord, SQLSMALLINT fDiagField,
                               SQLPOINTER rgbDiagInfo, SQLSMALLINT cbDiagInfoMax, SQLSMALLINT* pcbDiagInfo) noexcept;
    // Takes cbErrorMsgMax in characters, unlike SQLGetDiagFieldW with its byte count, so a length
    // computed for one must not be reused for the other. szSqlState again needs 6 elements, here
    // of SQLWCHAR.
    SQLRETURN SQLGetDiagRecW(SQLSMALLINT fHandleType, SQLHANDLE handle, SQLSMALLINT iRecord, SQLWCHAR* szSqlState,
                             SQLINTEGER* pfNativeError, SQLWCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                             SQLSMALLINT* pcbErrorMsg) noexcept;
    SQLRETURN SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax,
                          SQLSMALLINT* pcbInfoValue) noexcept;
    SQLRETURN SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax,
                              SQLINTEGER* pcbValue) noexcept;
    // No text passes through the arguments, so the signature matches the narrow one exactly.
    SQLRETURN SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType) noexcept;
    SQLRETURN SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLWCHAR* szSqlStr,
                            SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) noexcept;
    SQLRETURN SQLPrepareW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr) noexcept;
    SQLRETURN SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                              SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                              SQLSMALLINT cbTableName) noexcept;
    SQLRETURN SQLProcedureColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                   SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szProcName,
                                   SQLSMALLINT cbProcName, SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName) noexcept;
    SQLRETURN SQLProceduresW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                             SQLSMALLINT cbSchemaName, SQLWCHAR* szProcName, SQLSMALLINT cbProcName) noexcept;
    SQLRETURN SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValue) noexcept;
    SQLRETURN SQLSetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursor) noexcept;
    SQLRETURN SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
                               SQLPOINTER Value, SQLINTEGER BufferLength) noexcept;
    // Despite its name, cbValueMax is the length of an input value, in bytes for strings, and not
    // the capacity of an output buffer. It fills the position that SQLSetStmtAttr calls
    // StringLength.
    SQLRETURN SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                              SQLINTEGER cbValueMax) noexcept;
    SQLRETURN SQLSpecialColumnsW(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLWCHAR* szCatalogName,
                                 SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName,
                                 SQLWCHAR* szTableName, SQLSMALLINT cbTableName, SQLUSMALLINT fScope,
                                 SQLUSMALLINT fNullable) noexcept;
    // fAccuracy is the same argument that SQLStatistics names Reserved: SQL_QUICK accepts
    // statistics that are at hand, and SQL_ENSURE asks for current ones.
    SQLRETURN SQLStatisticsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                             SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName, SQLSMALLINT cbTableName,
                             SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy) noexcept;
    SQLRETURN SQLTablePrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                  SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                  SQLSMALLINT cbTableName) noexcept;
    SQLRETURN SQLTablesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                         SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName, SQLSMALLINT cbTableName,
                         SQLWCHAR* szTableType, SQLSMALLINT cbTableType) noexcept;
}

#endif
