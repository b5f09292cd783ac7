// The exported ODBC functions: each is one statement that enters its C++ body. The list of
// names is ODBC/CInterface/ExportList.h, from which the linker version script is generated.
#include "ODBC/CInterface/EntryPoints.h"

// Gives an entry point its plain C name, which a driver manager looks up as text, and keeps the
// symbol visible when a build hides symbols by default. The functions below hold no state and make
// no checks: handles, pointers and lengths reach the body in EntryPoints as the caller gave them,
// and its SQLRETURN goes back unchanged. Nothing here catches, so a C++ exception has to be
// stopped inside the body before it reaches a C caller. C names cannot be overloaded, hence the
// separate names ending in W for wide text.
#define DROVO_EXPORTED extern "C" __attribute__((visibility("default")))

// HandleType says what InputHandle is: no handle for an environment, an environment for a
// connection, a connection for a statement or descriptor. SQLHANDLE is an untyped pointer, so the
// two must travel together.
DROVO_EXPORTED SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle)
{
    // The full qualification matters here and in each function below. The bare name would find the
    // exported function itself, and the call would recurse instead of reaching the body.
    return Drovo::ODBC::EntryPoints::SQLAllocHandle(HandleType, InputHandle, OutputHandle);
}

// TargetValue and StrLen_or_Ind are deferred: a later fetch writes through them, after this call
// has returned. They must therefore be handed on as the caller's own addresses, never as the
// address of a local copy. A null TargetValue is meaningful too, as it unbinds the column.
DROVO_EXPORTED SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                                            SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind)
{
    return Drovo::ODBC::EntryPoints::SQLBindCol(StatementHandle, ColumnNumber, TargetType, TargetValue, BufferLength,
                                                StrLen_or_Ind);
}

// rgbValue and pcbValue are read when the statement executes, not now, so the caller may still
// change the values behind them. For data sent at execution, rgbValue need not point to data at
// all; it can be a token that SQLParamData hands back.
DROVO_EXPORTED SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                                                  SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                                  SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                                  SQLLEN* pcbValue)
{
    return Drovo::ODBC::EntryPoints::SQLBindParameter(hstmt, ipar, fParamType, fCType, fSqlType, cbColDef, ibScale,
                                                      rgbValue, cbValueMax, pcbValue);
}

// One connection attempt may take several calls on the same hdbc, each answered with SQL_NEED_DATA
// and the keywords still wanted. The progress between calls has to live behind the handle, since
// nothing is kept here.
DROVO_EXPORTED SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC hdbc, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                                  SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax,
                                                  SQLSMALLINT* pcbConnStrOut)
{
    return Drovo::ODBC::EntryPoints::SQLBrowseConnect(hdbc, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax,
                                                      pcbConnStrOut);
}

// May arrive on another thread while a call on the same statement is still running. A lock added
// at this level and shared with the other entries would make the cancel wait for the very work it
// should stop.
DROVO_EXPORTED SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle)
{
    return Drovo::ODBC::EntryPoints::SQLCancel(StatementHandle);
}

// Differs from SQLFreeStmt with SQL_CLOSE in one case: with no open cursor this call reports an
// error, while that one does nothing. The two therefore cannot simply be routed to one another.
DROVO_EXPORTED SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle)
{
    return Drovo::ODBC::EntryPoints::SQLCloseCursor(StatementHandle);
}

// The field decides which output is used: text goes to CharacterAttribute, with its size in
// StringLength, and numbers go to NumericAttribute. The latter is a full SQLLEN, 8 bytes on a
// 64-bit platform, so a caller's 4-byte integer would be overrun.
DROVO_EXPORTED SQLRETURN SQL_API SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                                 SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                                 SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                                 SQLLEN* NumericAttribute)
{
    return Drovo::ODBC::EntryPoints::SQLColAttribute(StatementHandle, ColumnNumber, FieldIdentifier, CharacterAttribute,
                                                     BufferLength, StringLength, NumericAttribute);
}

// Each name is followed by its own length, which may be SQL_NTS for text that ends in a
// terminator. The body sees the pairs exactly as given.
DROVO_EXPORTED SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                                     SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName,
                                                     SQLCHAR* szTableName, SQLSMALLINT cbTableName,
                                                     SQLCHAR* szColumnName, SQLSMALLINT cbColumnName)
{
    return Drovo::ODBC::EntryPoints::SQLColumnPrivileges(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                                         cbSchemaName, szTableName, cbTableName, szColumnName,
                                                         cbColumnName);
}

// A null name and an empty one are different filters: null does not restrict the result, while an
// empty string asks for objects without that name part. Turning one into the other here would
// change which columns are listed.
DROVO_EXPORTED SQLRETURN SQL_API SQLColumns(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                                            SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName,
                                            SQLSMALLINT NameLength3, SQLCHAR* ColumnName, SQLSMALLINT NameLength4)
{
    return Drovo::ODBC::EntryPoints::SQLColumns(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2,
                                                TableName, NameLength3, ColumnName, NameLength4);
}

// Three text and length pairs in the order data source, user, authentication. The pointers share
// one type, so exchanging user and authentication would still compile.
DROVO_EXPORTED SQLRETURN SQL_API SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName, SQLSMALLINT NameLength1,
                                            SQLCHAR* UserName, SQLSMALLINT NameLength2, SQLCHAR* Authentication,
                                            SQLSMALLINT NameLength3)
{
    return Drovo::ODBC::EntryPoints::SQLConnect(ConnectionHandle, ServerName, NameLength1, UserName, NameLength2,
                                                Authentication, NameLength3);
}

// The source comes first and the target, which is overwritten, second. Both have the same type, so
// the compiler would not notice a swap.
DROVO_EXPORTED SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle)
{
    return Drovo::ODBC::EntryPoints::SQLCopyDesc(SourceDescHandle, TargetDescHandle);
}

// ColumnName is cut to BufferLength, but NameLength reports the full length, which is how a caller
// sees that it was cut. ColumnSize is a SQLULEN while the neighbouring outputs are 16 bits wide.
DROVO_EXPORTED SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                                SQLCHAR* ColumnName, SQLSMALLINT BufferLength, SQLSMALLINT* NameLength,
                                                SQLSMALLINT* DataType, SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits,
                                                SQLSMALLINT* Nullable)
{
    return Drovo::ODBC::EntryPoints::SQLDescribeCol(StatementHandle, ColumnNumber, ColumnName, BufferLength, NameLength,
                                                    DataType, ColumnSize, DecimalDigits, Nullable);
}

// Describes a parameter marker by its position, counted from 1. With no text among its arguments,
// it has no W twin in the list below.
DROVO_EXPORTED SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT* pfSqlType,
                                                  SQLULEN* pcbParamDef, SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable)
{
    return Drovo::ODBC::EntryPoints::SQLDescribeParam(hstmt, ipar, pfSqlType, pcbParamDef, pibScale, pfNullable);
}

// Ends the session but leaves the handle allocated. The caller can connect again with it or
// release it through SQLFreeHandle.
DROVO_EXPORTED SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle)
{
    return Drovo::ODBC::EntryPoints::SQLDisconnect(ConnectionHandle);
}

// fDriverCompletion decides whether a dialog may be shown, and hwnd is its parent window. They are
// forwarded together with the output string because the completed connection string can include
// what the user entered.
DROVO_EXPORTED SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn,
                                                  SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut,
                                                  SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                                  SQLUSMALLINT fDriverCompletion)
{
    return Drovo::ODBC::EntryPoints::SQLDriverConnect(hdbc, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut,
                                                      cbConnStrOutMax, pcbConnStrOut, fDriverCompletion);
}

// Handle is either an environment or a connection, as HandleType states. For an environment, the
// commit or rollback covers its connections, so the type cannot be dropped or assumed.
DROVO_EXPORTED SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType)
{
    return Drovo::ODBC::EntryPoints::SQLEndTran(HandleType, Handle, CompletionType);
}

// TextLength is a 32-bit SQLINTEGER, unlike the 16-bit lengths of the name arguments elsewhere, so
// long statements fit. It counts bytes here and characters in SQLExecDirectW.
DROVO_EXPORTED SQLRETURN SQL_API SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength)
{
    return Drovo::ODBC::EntryPoints::SQLExecDirect(StatementHandle, StatementText, TextLength);
}

// SQL_NEED_DATA is a normal answer here. The caller then alternates SQLParamData and SQLPutData on
// this statement, so the return code must not be folded into success or error.
DROVO_EXPORTED SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle)
{
    return Drovo::ODBC::EntryPoints::SQLExecute(StatementHandle);
}

// The older block fetch. It receives its row count and status array as arguments, while SQLFetch
// and SQLFetchScroll take those addresses from attributes set on the statement.
DROVO_EXPORTED SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                                                  SQLUSMALLINT* rgfRowStatus)
{
    return Drovo::ODBC::EntryPoints::SQLExtendedFetch(hstmt, fFetchType, irow, pcrow, rgfRowStatus);
}

// The row has no argument here: values go to the buffers registered by SQLBindCol or are read
// afterwards with SQLGetData. SQL_NO_DATA marks the end and is not an error.
DROVO_EXPORTED SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle)
{
    return Drovo::ODBC::EntryPoints::SQLFetch(StatementHandle);
}

// FetchOffset is signed because a relative fetch can go backwards: -1 moves the rowset start back
// one row. Orientations such as SQL_FETCH_NEXT ignore it.
DROVO_EXPORTED SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation,
                                                SQLLEN FetchOffset)
{
    return Drovo::ODBC::EntryPoints::SQLFetchScroll(StatementHandle, FetchOrientation, FetchOffset);
}

// The first three pairs name the table holding the primary key, the last three the table holding
// the foreign key. Filling one group or the other selects the direction of the search. All six
// pairs have equal types, so their order is the sole guard against a mix-up.
DROVO_EXPORTED SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR* szPkCatalogName, SQLSMALLINT cbPkCatalogName,
                                                SQLCHAR* szPkSchemaName, SQLSMALLINT cbPkSchemaName,
                                                SQLCHAR* szPkTableName, SQLSMALLINT cbPkTableName,
                                                SQLCHAR* szFkCatalogName, SQLSMALLINT cbFkCatalogName,
                                                SQLCHAR* szFkSchemaName, SQLSMALLINT cbFkSchemaName,
                                                SQLCHAR* szFkTableName, SQLSMALLINT cbFkTableName)
{
    return Drovo::ODBC::EntryPoints::SQLForeignKeys(
        hstmt, szPkCatalogName, cbPkCatalogName, szPkSchemaName, cbPkSchemaName, szPkTableName, cbPkTableName,
        szFkCatalogName, cbFkCatalogName, szFkSchemaName, cbFkSchemaName, szFkTableName, cbFkTableName);
}

// After success the handle is dead and must not be used again, not even to ask for diagnostics.
// After SQL_ERROR it is still valid, so the caller needs the body's exact code.
DROVO_EXPORTED SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle)
{
    return Drovo::ODBC::EntryPoints::SQLFreeHandle(HandleType, Handle);
}

// Option covers very different effects: closing the cursor, dropping column bindings or dropping
// parameter bindings keeps the handle usable, whereas SQL_DROP frees it.
DROVO_EXPORTED SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option)
{
    return Drovo::ODBC::EntryPoints::SQLFreeStmt(StatementHandle, Option);
}

// What Value points to depends on Attribute: an integer or a character buffer. BufferLength
// matters for text and is a byte count, also in the W form.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                                   SQLINTEGER BufferLength, SQLINTEGER* StringLength)
{
    return Drovo::ODBC::EntryPoints::SQLGetConnectAttr(ConnectionHandle, Attribute, Value, BufferLength, StringLength);
}

// NameLength receives the full length even when CursorName was too small, so a caller can compare
// it with BufferLength to detect truncation.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName,
                                                  SQLSMALLINT BufferLength, SQLSMALLINT* NameLength)
{
    return Drovo::ODBC::EntryPoints::SQLGetCursorName(StatementHandle, CursorName, BufferLength, NameLength);
}

// Repeated calls for the same column return successive parts of a long value, then SQL_NO_DATA.
// The read position belongs to the statement, so even two calls with equal arguments are not
// interchangeable and must both reach the body.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                                            SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind)
{
    return Drovo::ODBC::EntryPoints::SQLGetData(StatementHandle, ColumnNumber, TargetType, TargetValue, BufferLength,
                                                StrLen_or_Ind);
}

// RecNumber 0 addresses the bookmark record, and for header fields the number is ignored. Column
// and parameter records start at 1.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                                 SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength,
                                                 SQLINTEGER* StringLength)
{
    return Drovo::ODBC::EntryPoints::SQLGetDescField(DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength,
                                                     StringLength);
}

// Reads several fields of one record at once. Type, SubType, Precision, Scale and Nullable are
// outputs of the same pointer type, so only their position tells them apart.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLCHAR* Name,
                                               SQLSMALLINT BufferLength, SQLSMALLINT* StringLength, SQLSMALLINT* Type,
                                               SQLSMALLINT* SubType, SQLLEN* Length, SQLSMALLINT* Precision,
                                               SQLSMALLINT* Scale, SQLSMALLINT* Nullable)
{
    return Drovo::ODBC::EntryPoints::SQLGetDescRec(DescriptorHandle, RecNumber, Name, BufferLength, StringLength, Type,
                                                   SubType, Length, Precision, Scale, Nullable);
}

// BufferLength and StringLength are 16 bits wide here, while SQLGetDescField uses 32 bits for the
// same roles. One signature cannot be copied onto the other.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                                 SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                                                 SQLSMALLINT BufferLength, SQLSMALLINT* StringLength)
{
    return Drovo::ODBC::EntryPoints::SQLGetDiagField(HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo,
                                                     BufferLength, StringLength);
}

// Records count from 1 and SQL_NO_DATA says there are no more. Reading them must leave the
// handle's diagnostics as they are, so a caller can ask twice. Sqlstate has no length argument:
// the buffer must hold five characters and a terminator.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                               SQLCHAR* Sqlstate, SQLINTEGER* NativeError, SQLCHAR* MessageText,
                                               SQLSMALLINT BufferLength, SQLSMALLINT* TextLength)
{
    return Drovo::ODBC::EntryPoints::SQLGetDiagRec(HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText,
                                                   BufferLength, TextLength);
}

// Reads from the environment rather than a connection. The matching setter is SQLSetEnvAttr, and
// neither has a W twin among these exports.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                               SQLINTEGER BufferLength, SQLINTEGER* StringLength)
{
    return Drovo::ODBC::EntryPoints::SQLGetEnvAttr(EnvironmentHandle, Attribute, Value, BufferLength, StringLength);
}

// Supported may be one value or an array, depending on FunctionId: a request for all functions
// fills many elements through the same pointer. The answer should agree with the functions
// exported here, because callers use it to decide what to call.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId,
                                                 SQLUSMALLINT* Supported)
{
    return Drovo::ODBC::EntryPoints::SQLGetFunctions(ConnectionHandle, FunctionId, Supported);
}

// The width written to InfoValue follows InfoType: 16 bits, 32 bits or text, and for some types a
// pointer-sized value. For the numeric kinds BufferLength is no protection, so the caller must
// supply a large enough variable.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,
                                            SQLSMALLINT BufferLength, SQLSMALLINT* StringLength)
{
    return Drovo::ODBC::EntryPoints::SQLGetInfo(ConnectionHandle, InfoType, InfoValue, BufferLength, StringLength);
}

// Value may receive an integer, a pointer or a descriptor handle, depending on Attribute. It is
// left untyped because this level does not know which.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                                SQLINTEGER BufferLength, SQLINTEGER* StringLength)
{
    return Drovo::ODBC::EntryPoints::SQLGetStmtAttr(StatementHandle, Attribute, Value, BufferLength, StringLength);
}

// Produces a result set on the statement, not output arguments, so the rows are read with the
// ordinary fetch calls. SQL_ALL_TYPES asks for the whole list.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    return Drovo::ODBC::EntryPoints::SQLGetTypeInfo(StatementHandle, DataType);
}

// Discards what is left of the current result and moves to the next one. SQL_NO_DATA means that
// there was none, which ends the usual caller loop.
DROVO_EXPORTED SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt)
{
    return Drovo::ODBC::EntryPoints::SQLMoreResults(hstmt);
}

// Translates the text without executing it, which is why it needs a connection and no statement.
// pcbSqlStr gives the full length, so a short output buffer can be noticed.
DROVO_EXPORTED SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn,
                                              SQLCHAR* szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr)
{
    return Drovo::ODBC::EntryPoints::SQLNativeSql(hdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
}

// The count concerns parameter markers in the SQL text, not the parameters bound so far, so the
// statement must have been prepared first.
DROVO_EXPORTED SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar)
{
    return Drovo::ODBC::EntryPoints::SQLNumParams(hstmt, pcpar);
}

// A count of 0 is a valid result: it tells the caller that the statement returns no rows and there
// is nothing to fetch.
DROVO_EXPORTED SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount)
{
    return Drovo::ODBC::EntryPoints::SQLNumResultCols(StatementHandle, ColumnCount);
}

// Value is a pointer to a pointer because the call returns the address or token that
// SQLBindParameter received as rgbValue. That is how the caller knows which parameter to send
// next. Once the last one is complete, this same call runs the statement.
DROVO_EXPORTED SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value)
{
    return Drovo::ODBC::EntryPoints::SQLParamData(StatementHandle, Value);
}

// The text is compiled for later SQLExecute calls, so the body cannot count on StatementText
// staying valid after this returns.
DROVO_EXPORTED SQLRETURN SQL_API SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength)
{
    return Drovo::ODBC::EntryPoints::SQLPrepare(StatementHandle, StatementText, TextLength);
}

// The table name is an exact name, not a search pattern as in SQLTables: an underscore in it
// stands for itself.
DROVO_EXPORTED SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                                SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szTableName,
                                                SQLSMALLINT cbTableName)
{
    return Drovo::ODBC::EntryPoints::SQLPrimaryKeys(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName,
                                                    szTableName, cbTableName);
}

// The fourth pair filters parameter names, one level below the procedure named by the third pair.
// It is the pair that SQLProcedures lacks.
DROVO_EXPORTED SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                                     SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName,
                                                     SQLCHAR* szProcName, SQLSMALLINT cbProcName, SQLCHAR* szColumnName,
                                                     SQLSMALLINT cbColumnName)
{
    return Drovo::ODBC::EntryPoints::SQLProcedureColumns(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                                         cbSchemaName, szProcName, cbProcName, szColumnName,
                                                         cbColumnName);
}

// Lists the procedures themselves. Schema and procedure names are search patterns, so a percent
// sign matches any run of characters.
DROVO_EXPORTED SQLRETURN SQL_API SQLProcedures(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                               SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szProcName,
                                               SQLSMALLINT cbProcName)
{
    return Drovo::ODBC::EntryPoints::SQLProcedures(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName,
                                                   szProcName, cbProcName);
}

// One long value can arrive in several calls, for example 4,000 bytes and then 1,000 for a value
// of 5,000. StrLen_or_Ind can also be SQL_NULL_DATA, so a negative number is not necessarily a
// wrong length.
DROVO_EXPORTED SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind)
{
    return Drovo::ODBC::EntryPoints::SQLPutData(StatementHandle, Data, StrLen_or_Ind);
}

// RowCount is a signed SQLLEN because -1 says that the count is not known. An unsigned type on the
// way would turn that into a huge number.
DROVO_EXPORTED SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount)
{
    return Drovo::ODBC::EntryPoints::SQLRowCount(StatementHandle, RowCount);
}

// For integer attributes the number itself travels inside the Value pointer; 30, say, arrives as
// address 30. Value must not be dereferenced before Attribute has been examined.
DROVO_EXPORTED SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                                   SQLINTEGER StringLength)
{
    return Drovo::ODBC::EntryPoints::SQLSetConnectAttr(ConnectionHandle, Attribute, Value, StringLength);
}

// Changes the name that SQLGetCursorName returns. NameLength is an input here, whereas in the
// getter the argument of that name is an output pointer.
DROVO_EXPORTED SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT NameLength)
{
    return Drovo::ODBC::EntryPoints::SQLSetCursorName(StatementHandle, CursorName, NameLength);
}

// Like the attribute setters, Value is either a number stored in the pointer, a string or a buffer
// address that is kept for later. BufferLength helps to tell how it is meant.
DROVO_EXPORTED SQLRETURN SQL_API SQLSetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                                 SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength)
{
    return Drovo::ODBC::EntryPoints::SQLSetDescField(DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength);
}

// Data, StringLength and Indicator are deferred addresses, as with SQLBindCol. There is no name
// argument, unlike in SQLGetDescRec, and so no W form.
DROVO_EXPORTED SQLRETURN SQL_API SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type,
                                               SQLSMALLINT SubType, SQLLEN Length, SQLSMALLINT Precision,
                                               SQLSMALLINT Scale, SQLPOINTER Data, SQLLEN* StringLength,
                                               SQLLEN* Indicator)
{
    return Drovo::ODBC::EntryPoints::SQLSetDescRec(DescriptorHandle, RecNumber, Type, SubType, Length, Precision, Scale,
                                                   Data, StringLength, Indicator);
}

// The first call an application normally makes on a new environment, as it declares the ODBC
// behaviour it expects before a connection is allocated. That integer too is carried in the Value
// pointer itself.
DROVO_EXPORTED SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                               SQLINTEGER StringLength)
{
    return Drovo::ODBC::EntryPoints::SQLSetEnvAttr(EnvironmentHandle, Attribute, Value, StringLength);
}

// irow counts within the current rowset, from 1; 0 applies the operation to the whole rowset.
// SQLSETPOSIROW is as wide as a row number on the platform, so it must not be narrowed to 16 bits.
DROVO_EXPORTED SQLRETURN SQL_API SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock)
{
    return Drovo::ODBC::EntryPoints::SQLSetPos(hstmt, irow, fOption, fLock);
}

// Some attributes hand over addresses that later fetches write to, such as the counter of rows
// fetched. Value therefore has to stay the caller's pointer.
DROVO_EXPORTED SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                                SQLINTEGER StringLength)
{
    return Drovo::ODBC::EntryPoints::SQLSetStmtAttr(StatementHandle, Attribute, Value, StringLength);
}

// IdentifierType, Scope and Nullable are three 16-bit codes placed on both sides of the names.
// Their equal types mean that an exchange of Scope and Nullable would compile unnoticed.
DROVO_EXPORTED SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType,
                                                   SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                                                   SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3,
                                                   SQLUSMALLINT Scope, SQLUSMALLINT Nullable)
{
    return Drovo::ODBC::EntryPoints::SQLSpecialColumns(StatementHandle, IdentifierType, CatalogName, NameLength1,
                                                       SchemaName, NameLength2, TableName, NameLength3, Scope,
                                                       Nullable);
}

// Unique limits the answer to unique indexes when asked to. Despite its name, Reserved carries a
// choice as well: it is the argument that SQLStatisticsW calls fAccuracy.
DROVO_EXPORTED SQLRETURN SQL_API SQLStatistics(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                                               SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName,
                                               SQLSMALLINT NameLength3, SQLUSMALLINT Unique, SQLUSMALLINT Reserved)
{
    return Drovo::ODBC::EntryPoints::SQLStatistics(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2,
                                                   TableName, NameLength3, Unique, Reserved);
}

// Stops at table level, with three pairs. The variant with a fourth pair for columns is
// SQLColumnPrivileges.
DROVO_EXPORTED SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                                    SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName,
                                                    SQLCHAR* szTableName, SQLSMALLINT cbTableName)
{
    return Drovo::ODBC::EntryPoints::SQLTablePrivileges(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName,
                                                        szTableName, cbTableName);
}

// TableType is a comma-separated list of types, not a pattern. Certain combinations of a percent
// sign with empty strings list catalogs, schemas or types instead of tables, another reason to
// pass empty and null names as they are.
DROVO_EXPORTED SQLRETURN SQL_API SQLTables(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                                           SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName,
                                           SQLSMALLINT NameLength3, SQLCHAR* TableType, SQLSMALLINT NameLength4)
{
    return Drovo::ODBC::EntryPoints::SQLTables(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2,
                                               TableName, NameLength3, TableType, NameLength4);
}

// The functions from here on take wide text. The connection string lengths count SQLWCHAR
// characters, not bytes, for both the input and the output buffer.
DROVO_EXPORTED SQLRETURN SQL_API SQLBrowseConnectW(SQLHDBC hdbc, SQLWCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                                   SQLWCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax,
                                                   SQLSMALLINT* pcbConnStrOut)
{
    return Drovo::ODBC::EntryPoints::SQLBrowseConnectW(hdbc, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax,
                                                       pcbConnStrOut);
}

// cbCharAttrMax is a size in bytes although the text is wide. A buffer of 100 two-byte characters
// is passed as 200, unlike the character counts of SQLDescribeColW.
DROVO_EXPORTED SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT iCol, SQLUSMALLINT iField,
                                                  SQLPOINTER pCharAttr, SQLSMALLINT cbCharAttrMax,
                                                  SQLSMALLINT* pcbCharAttr, SQLLEN* pNumAttr)
{
    return Drovo::ODBC::EntryPoints::SQLColAttributeW(hstmt, iCol, iField, pCharAttr, cbCharAttrMax, pcbCharAttr,
                                                      pNumAttr);
}

// The name lengths are in characters, so a body that copies the text must multiply by the size of
// SQLWCHAR to get bytes.
DROVO_EXPORTED SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName,
                                                      SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                                                      SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                                      SQLSMALLINT cbTableName, SQLWCHAR* szColumnName,
                                                      SQLSMALLINT cbColumnName)
{
    return Drovo::ODBC::EntryPoints::SQLColumnPrivilegesW(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                                          cbSchemaName, szTableName, cbTableName, szColumnName,
                                                          cbColumnName);
}

// Null, empty and pattern names keep the meanings they have in SQLColumns; what differs is the
// unit of the four lengths.
DROVO_EXPORTED SQLRETURN SQL_API SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                             SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                             SQLSMALLINT cbTableName, SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName)
{
    return Drovo::ODBC::EntryPoints::SQLColumnsW(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName,
                                                 szTableName, cbTableName, szColumnName, cbColumnName);
}

// szAuthStr has its own character count, or SQL_NTS when it ends in a wide terminator. A
// terminator is one whole SQLWCHAR, not a single zero byte.
DROVO_EXPORTED SQLRETURN SQL_API SQLConnectW(SQLHDBC hdbc, SQLWCHAR* szDSN, SQLSMALLINT cbDSN, SQLWCHAR* szUID,
                                             SQLSMALLINT cbUID, SQLWCHAR* szAuthStr, SQLSMALLINT cbAuthStr)
{
    return Drovo::ODBC::EntryPoints::SQLConnectW(hdbc, szDSN, cbDSN, szUID, cbUID, szAuthStr, cbAuthStr);
}

// cbColNameMax and pcbColName both count characters. With room for 10, a 14-character name is cut
// to 9 plus the terminator, and 14 is reported.
DROVO_EXPORTED SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLWCHAR* szColName,
                                                 SQLSMALLINT cbColNameMax, SQLSMALLINT* pcbColName,
                                                 SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef, SQLSMALLINT* pibScale,
                                                 SQLSMALLINT* pfNullable)
{
    return Drovo::ODBC::EntryPoints::SQLDescribeColW(hstmt, icol, szColName, cbColNameMax, pcbColName, pfSqlType,
                                                     pcbColDef, pibScale, pfNullable);
}

// Carries the same dialog arguments as SQLDriverConnect. cbConnStrOutMax is in characters, so
// passing a byte size would overstate the room in szConnStrOut.
DROVO_EXPORTED SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR* szConnStrIn,
                                                   SQLSMALLINT cbConnStrIn, SQLWCHAR* szConnStrOut,
                                                   SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                                   SQLUSMALLINT fDriverCompletion)
{
    return Drovo::ODBC::EntryPoints::SQLDriverConnectW(hdbc, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut,
                                                       cbConnStrOutMax, pcbConnStrOut, fDriverCompletion);
}

// For example, SELECT 1 has a length of 8 here, though it occupies 16 bytes when SQLWCHAR has two.
DROVO_EXPORTED SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr)
{
    return Drovo::ODBC::EntryPoints::SQLExecDirectW(hstmt, szSqlStr, cbSqlStr);
}

// Keeps the primary-key group ahead of the foreign-key group, as in SQLForeignKeys, so both bodies
// can read the direction from the same positions.
DROVO_EXPORTED SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT hstmt, SQLWCHAR* szPkCatalogName, SQLSMALLINT cbPkCatalogName,
                                                 SQLWCHAR* szPkSchemaName, SQLSMALLINT cbPkSchemaName,
                                                 SQLWCHAR* szPkTableName, SQLSMALLINT cbPkTableName,
                                                 SQLWCHAR* szFkCatalogName, SQLSMALLINT cbFkCatalogName,
                                                 SQLWCHAR* szFkSchemaName, SQLSMALLINT cbFkSchemaName,
                                                 SQLWCHAR* szFkTableName, SQLSMALLINT cbFkTableName)
{
    return Drovo::ODBC::EntryPoints::SQLForeignKeysW(
        hstmt, szPkCatalogName, cbPkCatalogName, szPkSchemaName, cbPkSchemaName, szPkTableName, cbPkTableName,
        szFkCatalogName, cbFkCatalogName, szFkSchemaName, cbFkSchemaName, szFkTableName, cbFkTableName);
}

// cbCursorMax counts characters including room for the terminator; pcbCursor reports the length
// without it.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursorMax,
                                                   SQLSMALLINT* pcbCursor)
{
    return Drovo::ODBC::EntryPoints::SQLGetCursorNameW(hstmt, szCursor, cbCursorMax, pcbCursor);
}

// Needed as a separate export because some attributes return text. The size stays in bytes, as the
// value may be something other than characters.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                                    SQLINTEGER cbValueMax, SQLINTEGER* pcbValue)
{
    return Drovo::ODBC::EntryPoints::SQLGetConnectAttrW(hdbc, fAttribute, rgbValue, cbValueMax, pcbValue);
}

// cbValueMax and pcbValue are bytes here, whereas SQLGetDescRecW measures the record name in
// characters. The two calls read the same descriptor with different units.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC hdesc, SQLSMALLINT iRecord, SQLSMALLINT iField,
                                                  SQLPOINTER rgbValue, SQLINTEGER cbValueMax, SQLINTEGER* pcbValue)
{
    return Drovo::ODBC::EntryPoints::SQLGetDescFieldW(hdesc, iRecord, iField, rgbValue, cbValueMax, pcbValue);
}

// Only szName is wide; the type, length, precision and scale outputs are the same as in the narrow
// form.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC hdesc, SQLSMALLINT iRecord, SQLWCHAR* szName,
                                                SQLSMALLINT cbNameMax, SQLSMALLINT* pcbName, SQLSMALLINT* pfType,
                                                SQLSMALLINT* pfSubType, SQLLEN* pLength, SQLSMALLINT* pPrecision,
                                                SQLSMALLINT* pScale, SQLSMALLINT* pNullable)
{
    return Drovo::ODBC::EntryPoints::SQLGetDescRecW(hdesc, iRecord, szName, cbNameMax, pcbName, pfType, pfSubType,
                                                    pLength, pPrecision, pScale, pNullable);
}

// Sizes are byte counts, because a diagnostic field can be a number as well as text.
// SQLGetDiagRecW counts its message in characters, so a helper shared by the two must convert.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT fHandleType, SQLHANDLE handle, SQLSMALLINT iRecord,
                                                  SQLSMALLINT fDiagField, SQLPOINTER rgbDiagInfo,
                                                  SQLSMALLINT cbDiagInfoMax, SQLSMALLINT* pcbDiagInfo)
{
    return Drovo::ODBC::EntryPoints::SQLGetDiagFieldW(fHandleType, handle, iRecord, fDiagField, rgbDiagInfo,
                                                      cbDiagInfoMax, pcbDiagInfo);
}

// szSqlState needs room for six wide characters, terminator included. A message longer than
// cbErrorMsgMax is cut, and pcbErrorMsg tells its full length in characters.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT fHandleType, SQLHANDLE handle, SQLSMALLINT iRecord,
                                                SQLWCHAR* szSqlState, SQLINTEGER* pfNativeError, SQLWCHAR* szErrorMsg,
                                                SQLSMALLINT cbErrorMsgMax, SQLSMALLINT* pcbErrorMsg)
{
    return Drovo::ODBC::EntryPoints::SQLGetDiagRecW(fHandleType, handle, iRecord, szSqlState, pfNativeError, szErrorMsg,
                                                    cbErrorMsgMax, pcbErrorMsg);
}

// Both sizes are in bytes: a 12-character answer in two-byte text is reported as 24. Numeric
// information types come out exactly as from SQLGetInfo.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                                             SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue)
{
    return Drovo::ODBC::EntryPoints::SQLGetInfoW(hdbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue);
}

// For attributes that are integers or handles the result does not depend on the text width; the W
// form matters for string values, whose sizes are bytes.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                                 SQLINTEGER cbValueMax, SQLINTEGER* pcbValue)
{
    return Drovo::ODBC::EntryPoints::SQLGetStmtAttrW(hstmt, fAttribute, rgbValue, cbValueMax, pcbValue);
}

// The arguments contain no text, so this signature equals that of SQLGetTypeInfo. What can differ
// is how the text columns of the result set are described.
DROVO_EXPORTED SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    return Drovo::ODBC::EntryPoints::SQLGetTypeInfoW(StatementHandle, DataType);
}

// Input and output lengths count characters, and the translated text may be longer than the input,
// so the output needs its own size.
DROVO_EXPORTED SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn,
                                               SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr)
{
    return Drovo::ODBC::EntryPoints::SQLNativeSqlW(hdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
}

// cbSqlStr counts characters or is SQL_NTS. The prepared statement is then run by SQLExecute,
// which has no W form since it takes no text.
DROVO_EXPORTED SQLRETURN SQL_API SQLPrepareW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr)
{
    return Drovo::ODBC::EntryPoints::SQLPrepareW(hstmt, szSqlStr, cbSqlStr);
}

// An exact table name is expected, as in SQLPrimaryKeys.
DROVO_EXPORTED SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                                 SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName,
                                                 SQLWCHAR* szTableName, SQLSMALLINT cbTableName)
{
    return Drovo::ODBC::EntryPoints::SQLPrimaryKeysW(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName,
                                                     szTableName, cbTableName);
}

// Four pairs again: the third is the procedure, the fourth its parameter or result column.
DROVO_EXPORTED SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName,
                                                      SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                                                      SQLSMALLINT cbSchemaName, SQLWCHAR* szProcName,
                                                      SQLSMALLINT cbProcName, SQLWCHAR* szColumnName,
                                                      SQLSMALLINT cbColumnName)
{
    return Drovo::ODBC::EntryPoints::SQLProcedureColumnsW(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                                          cbSchemaName, szProcName, cbProcName, szColumnName,
                                                          cbColumnName);
}

// Three pairs, of which the schema and procedure names act as patterns.
DROVO_EXPORTED SQLRETURN SQL_API SQLProceduresW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                                SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szProcName,
                                                SQLSMALLINT cbProcName)
{
    return Drovo::ODBC::EntryPoints::SQLProceduresW(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName,
                                                    szProcName, cbProcName);
}

// cbValue describes text in bytes. For an integer attribute rgbValue is still the number itself,
// so widening or copying it as text is right only after looking at fAttribute.
DROVO_EXPORTED SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                                    SQLINTEGER cbValue)
{
    return Drovo::ODBC::EntryPoints::SQLSetConnectAttrW(hdbc, fAttribute, rgbValue, cbValue);
}

// cbCursor is a character count or SQL_NTS; the name set here is visible to both getters, since it
// belongs to the statement.
DROVO_EXPORTED SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursor)
{
    return Drovo::ODBC::EntryPoints::SQLSetCursorNameW(hstmt, szCursor, cbCursor);
}

// BufferLength is a byte count for text, and the wide form matters for fields such as a record
// name. Buffer addresses set through it remain the caller's.
DROVO_EXPORTED SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                                  SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                                  SQLINTEGER BufferLength)
{
    return Drovo::ODBC::EntryPoints::SQLSetDescFieldW(DescriptorHandle, RecNumber, FieldIdentifier, Value,
                                                      BufferLength);
}

// Despite its name, cbValueMax is the length of an input here, as there is no output argument to
// report a size through.
DROVO_EXPORTED SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                                 SQLINTEGER cbValueMax)
{
    return Drovo::ODBC::EntryPoints::SQLSetStmtAttrW(hstmt, fAttribute, rgbValue, cbValueMax);
}

// Two numeric codes follow the names and one precedes them, in the same positions as in
// SQLSpecialColumns.
DROVO_EXPORTED SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLWCHAR* szCatalogName,
                                                    SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                                                    SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                                    SQLSMALLINT cbTableName, SQLUSMALLINT fScope,
                                                    SQLUSMALLINT fNullable)
{
    return Drovo::ODBC::EntryPoints::SQLSpecialColumnsW(hstmt, fColType, szCatalogName, cbCatalogName, szSchemaName,
                                                        cbSchemaName, szTableName, cbTableName, fScope, fNullable);
}

// fUnique and fAccuracy sit where the narrow form has Unique and Reserved. fAccuracy says whether
// row and page counts must be fetched exactly or may be left out when not at hand.
DROVO_EXPORTED SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                                SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                                SQLSMALLINT cbTableName, SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy)
{
    return Drovo::ODBC::EntryPoints::SQLStatisticsW(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName,
                                                    szTableName, cbTableName, fUnique, fAccuracy);
}

// The table and schema names may be patterns, so one call can report on several tables.
DROVO_EXPORTED SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                                     SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName,
                                                     SQLWCHAR* szTableName, SQLSMALLINT cbTableName)
{
    return Drovo::ODBC::EntryPoints::SQLTablePrivilegesW(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                                         cbSchemaName, szTableName, cbTableName);
}

// cbTableType is the length of the whole comma-separated list in characters, not the number of
// types in it: TABLE,VIEW is 10.
DROVO_EXPORTED SQLRETURN SQL_API SQLTablesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                            SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                            SQLSMALLINT cbTableName, SQLWCHAR* szTableType, SQLSMALLINT cbTableType)
{
    return Drovo::ODBC::EntryPoints::SQLTablesW(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName,
                                                szTableName, cbTableName, szTableType, cbTableType);
}
