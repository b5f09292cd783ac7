// The exported functions whose body is the task dispatch: each builds its argument record on the
// stack and hands it to DoTask with its task class and the name of its log lines.
#include "ODBC/CInterface/EntryPoints.h"

#include "ODBC/CInterface/ConnectionTasks.h"
#include "ODBC/CInterface/DoTask.h"
#include "ODBC/CInterface/EntryPointFrame.h"
#include "ODBC/CInterface/FPExceptionDisabler.h"
#include "ODBC/CInterface/StatementTasks.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Statement/Statement.h"

namespace Drovo::ODBC::EntryPoints
{
// Forwards ODBC calls on connections and statements to task classes through one macro, which is
// the whole body of these functions except SQLDisconnect. The export's name goes to
// DROVO_ENTER_RUNNING_DRIVER first, then the floating-point guard is built, then the arguments are
// packed by position into the task's Parameters, and DoTask gets the raw handle and a pointer to
// that record. The guard outlives DoTask, so the application's trap mask comes back only as the
// function returns. The functions themselves examine no handle, pointer or length. Text width is
// picked by the template argument: 0 for the SQLCHAR functions, 1 for their W twins.
#define DROVO_DISPATCH(in_export, in_task, in_logName, in_handle, ...)                                                 \
    DROVO_ENTER_RUNNING_DRIVER(#in_export);                                                                            \
    FPExceptionDisabler guard;                                                                                         \
    in_task::Parameters parameters{__VA_ARGS__};                                                                       \
    return DoTask<in_task>(in_logName, in_handle, &parameters)

    // ---- connection functions ----

    SQLRETURN SQLBrowseConnect(SQLHDBC hdbc, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut,
                               SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut) noexcept
    {
        // The macro expands to several statements, among them two named locals, and ends in a
        // return. It can therefore stand only once in a function, as the last thing in it, and not
        // as the unbraced body of an if. DoTask is given the address of one of those locals, so
        // the record must not be used after this call has returned.
        DROVO_DISPATCH(SQLBrowseConnect, SQLBrowseConnectTask<0>, "SQLBrowseConnect", hdbc, szConnStrIn, cbConnStrIn,
                       szConnStrOut, cbConnStrOutMax, pcbConnStrOut);
    }

    // The arguments go into the record in the same order as in SQLBrowseConnect, because both
    // widths use the same task template; a change to that order has to be made in both functions.
    SQLRETURN SQLBrowseConnectW(SQLHDBC hdbc, SQLWCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn, SQLWCHAR* szConnStrOut,
                                SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut) noexcept
    {
        DROVO_DISPATCH(SQLBrowseConnectW, SQLBrowseConnectTask<1>, "SQLBrowseConnectW", hdbc, szConnStrIn, cbConnStrIn,
                       szConnStrOut, cbConnStrOutMax, pcbConnStrOut);
    }

    // The string and length pairs stay interleaved in the record as they are in the signature,
    // unlike the catalog functions further down, which split names and lengths into two lists.
    SQLRETURN SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName, SQLSMALLINT NameLength1, SQLCHAR* UserName,
                         SQLSMALLINT NameLength2, SQLCHAR* Authentication, SQLSMALLINT NameLength3) noexcept
    {
        // The three strings share one type and so do the three lengths, so the compiler would not
        // notice if UserName and ServerName changed places here.
        DROVO_DISPATCH(SQLConnect, SQLConnectTask<0>, "SQLConnect", ConnectionHandle, ServerName, NameLength1, UserName,
                       NameLength2, Authentication, NameLength3);
    }

    // Being noexcept matters at this C boundary: an exception that got out of DoTask would end the
    // process through std::terminate instead of unwinding into the application's frames.
    SQLRETURN SQLConnectW(SQLHDBC hdbc, SQLWCHAR* szDSN, SQLSMALLINT cbDSN, SQLWCHAR* szUID, SQLSMALLINT cbUID,
                          SQLWCHAR* szAuthStr, SQLSMALLINT cbAuthStr) noexcept
    {
        DROVO_DISPATCH(SQLConnectW, SQLConnectTask<1>, "SQLConnectW", hdbc, szDSN, cbDSN, szUID, cbUID, szAuthStr,
                       cbAuthStr);
    }

    SQLRETURN SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                               SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                               SQLUSMALLINT fDriverCompletion) noexcept
    {
        // The record leaves out hdbc, which goes to DoTask as an argument of its own, so its seven
        // values start at hwnd and end with fDriverCompletion.
        DROVO_DISPATCH(SQLDriverConnect, SQLDriverConnectTask<0>, "SQLDriverConnect", hdbc, hwnd, szConnStrIn,
                       cbConnStrIn, szConnStrOut, cbConnStrOutMax, pcbConnStrOut, fDriverCompletion);
    }

    SQLRETURN SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                SQLWCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                SQLUSMALLINT fDriverCompletion) noexcept
    {
        // The <1> covers both directions: the connection string that is read and the one that is
        // written back are both SQLWCHAR here.
        DROVO_DISPATCH(SQLDriverConnectW, SQLDriverConnectTask<1>, "SQLDriverConnectW", hdbc, hwnd, szConnStrIn,
                       cbConnStrIn, szConnStrOut, cbConnStrOutMax, pcbConnStrOut, fDriverCompletion);
    }

    SQLRETURN SQLDisconnect(SQLHDBC ConnectionHandle) noexcept
    {
        // This test has to come before the dispatch, whose first step is to enter the running
        // driver. The && skips the second question while the driver is initialized, so a usual
        // disconnect pays only for reading the state. If the driver is in another state but the
        // second answer is false, the call still goes on to the dispatch.
        if ((DRIVER_INITIALIZED != GetDriverState()) && IsFakeCleanupDuringStaticDestruction())
        {
            // The caller gets success although no task runs and the handle is not even read.
            return SQL_SUCCESS;
        }
        // Nothing follows the handle, so __VA_ARGS__ is empty and the record becomes parameters{},
        // a value-initialized object. DoTask still gets a real address, not null.
        DROVO_DISPATCH(SQLDisconnect, SQLDisconnectTask<>, "SQLDisconnect", ConnectionHandle);
    }

    // Depending on Attribute, Value holds either an integer or a pointer to data. It is passed on
    // as the bare SQLPOINTER and must not be dereferenced before the attribute is known.
    SQLRETURN SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                SQLINTEGER StringLength) noexcept
    {
        DROVO_DISPATCH(SQLSetConnectAttr, SQLSetConnectAttrTask<0>, "SQLSetConnectAttr", ConnectionHandle, Attribute,
                       Value, StringLength);
    }

    // rgbValue has the same untyped pointer type as in the narrow function, so the compiler cannot
    // catch a mix-up of the two: only the <1> tells the task that a text value is wide.
    SQLRETURN SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValue) noexcept
    {
        // DoTask gets the log name without the W, while the entry macro gets SQLSetConnectAttrW,
        // so the log name alone does not tell the two widths apart.
        DROVO_DISPATCH(SQLSetConnectAttrW, SQLSetConnectAttrTask<1>, "SQLSetConnectAttr", hdbc, fAttribute, rgbValue,
                       cbValue);
    }

    // ---- statement functions without text ----

    SQLRETURN SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT* pfSqlType, SQLULEN* pcbParamDef,
                               SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) noexcept
    {
        // The empty <> takes the task's default template argument, since no argument here is text
        // and there is no width to choose. pcbParamDef points to an SQLULEN, while the other
        // outputs are SQLSMALLINT, so the pointers cannot be treated alike.
        DROVO_DISPATCH(SQLDescribeParam, SQLDescribeParamTask<>, "SQLDescribeParam", hstmt, ipar, pfSqlType,
                       pcbParamDef, pibScale, pfNullable);
    }

    // Runs the text that an earlier SQLPrepare or SQLPrepareW gave to the same statement handle,
    // which is why it needs neither text nor width of its own.
    SQLRETURN SQLExecute(SQLHSTMT StatementHandle) noexcept
    {
        DROVO_DISPATCH(SQLExecute, SQLExecuteTask<>, "SQLExecute", StatementHandle);
    }

    // Has a task class of its own instead of going through SQLFetchScroll with a fixed
    // orientation, so a change to fetching has to be considered for both tasks.
    SQLRETURN SQLFetch(SQLHSTMT StatementHandle) noexcept
    {
        DROVO_DISPATCH(SQLFetch, SQLFetchTask<>, "SQLFetch", StatementHandle);
    }

    SQLRETURN SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation, SQLLEN FetchOffset) noexcept
    {
        // FetchOffset is signed and goes through as given, so a relative move of -5 rows keeps its
        // sign.
        DROVO_DISPATCH(SQLFetchScroll, SQLFetchScrollTask<>, "SQLFetchScroll", StatementHandle, FetchOrientation,
                       FetchOffset);
    }

    // An application may call this several times for one column to read a long value in pieces.
    // The record lasts for a single call, so the position reached in the value cannot be kept in
    // it.
    SQLRETURN SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                         SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) noexcept
    {
        // StrLen_or_Ind is an output pointer here, whereas SQLPutData takes an argument of the
        // same name by value.
        DROVO_DISPATCH(SQLGetData, SQLGetDataTask<>, "SQLGetData", StatementHandle, ColumnNumber, TargetType,
                       TargetValue, BufferLength, StrLen_or_Ind);
    }

    // SQL type codes can be negative, for example SQL_WVARCHAR is -9, so DataType has to stay a
    // signed type on its way to the task.
    SQLRETURN SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType) noexcept
    {
        DROVO_DISPATCH(SQLGetTypeInfo, SQLGetTypeInfoTask<>, "SQLGetTypeInfo", StatementHandle, DataType);
    }

    // Uses the very same task as SQLGetTypeInfo, as a type code has no text width. The two
    // functions differ only in the names they give to the entry macro and to the log.
    SQLRETURN SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType) noexcept
    {
        DROVO_DISPATCH(SQLGetTypeInfoW, SQLGetTypeInfoTask<>, "SQLGetTypeInfoW", StatementHandle, DataType);
    }

    SQLRETURN SQLMoreResults(SQLHSTMT hstmt) noexcept
    {
        DROVO_DISPATCH(SQLMoreResults, SQLMoreResultsTask<>, "SQLMoreResults", hstmt);
    }

    // The count comes back through pcpar, while the return value carries only the status. The
    // pointer is not tested here, so a null one reaches the task.
    SQLRETURN SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) noexcept
    {
        DROVO_DISPATCH(SQLNumParams, SQLNumParamsTask<>, "SQLNumParams", hstmt, pcpar);
    }

    SQLRETURN SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount) noexcept
    {
        DROVO_DISPATCH(SQLNumResultCols, SQLNumResultColsTask<>, "SQLNumResultCols", StatementHandle, ColumnCount);
    }

    // Takes turns with SQLPutData: this call tells the application through Value which parameter
    // wants data, SQLPutData sends it in one or more pieces, and the next call here moves on.
    // These are separate tasks with separate records, so the progress between them cannot live in
    // the record.
    SQLRETURN SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value) noexcept
    {
        DROVO_DISPATCH(SQLParamData, SQLParamDataTask<>, "SQLParamData", StatementHandle, Value);
    }

    SQLRETURN SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind) noexcept
    {
        // StrLen_or_Ind may be a negative marker instead of a length, such as SQL_NULL_DATA (-1),
        // so its sign must survive the copy into the record.
        DROVO_DISPATCH(SQLPutData, SQLPutDataTask<>, "SQLPutData", StatementHandle, Data, StrLen_or_Ind);
    }

    // The width of SQLSETPOSIROW is set by the platform's ODBC headers. The braces around the
    // record's values refuse a narrowing conversion, so an integer field too small for irow would
    // fail to compile rather than cut the row number.
    SQLRETURN SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock) noexcept
    {
        DROVO_DISPATCH(SQLSetPos, SQLSetPosTask<>, "SQLSetPos", hstmt, irow, fOption, fLock);
    }

    // ---- statement functions with text ----

    SQLRETURN SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength) noexcept
    {
        // TextLength is an SQLINTEGER, unlike the SQLSMALLINT lengths of the catalog functions: a
        // statement of 40000 characters would not fit into 16 signed bits.
        DROVO_DISPATCH(SQLExecDirect, SQLExecDirectTask<0>, "SQLExecDirect", StatementHandle, StatementText,
                       TextLength);
    }

    // A length of SQL_NTS (-3), meaning text that ends with a null character, is passed on as it
    // came. The task has to recognize it before using cbSqlStr as a size.
    SQLRETURN SQLExecDirectW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr) noexcept
    {
        DROVO_DISPATCH(SQLExecDirectW, SQLExecDirectTask<1>, "SQLExecDirectW", hstmt, szSqlStr, cbSqlStr);
    }

    // The record carries only the application's pointer to the text. Whatever a later SQLExecute
    // needs has to be taken from it before this call returns, as the application may then reuse
    // its buffer.
    SQLRETURN SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength) noexcept
    {
        DROVO_DISPATCH(SQLPrepare, SQLPrepareTask<0>, "SQLPrepare", StatementHandle, StatementText, TextLength);
    }

    SQLRETURN SQLPrepareW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr) noexcept
    {
        DROVO_DISPATCH(SQLPrepareW, SQLPrepareTask<1>, "SQLPrepareW", hstmt, szSqlStr, cbSqlStr);
    }

    SQLRETURN SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLCHAR* ColumnName,
                             SQLSMALLINT BufferLength, SQLSMALLINT* NameLength, SQLSMALLINT* DataType,
                             SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits, SQLSMALLINT* Nullable) noexcept
    {
        // NameLength, DataType, DecimalDigits and Nullable are all SQLSMALLINT pointers, so the
        // compiler cannot tell them apart. Their order here is all that sends each result to the
        // right place.
        DROVO_DISPATCH(SQLDescribeCol, SQLDescribeColTask<0>, "SQLDescribeCol", StatementHandle, ColumnNumber,
                       ColumnName, BufferLength, NameLength, DataType, ColumnSize, DecimalDigits, Nullable);
    }

    // Only szColName depends on the width; the other outputs have the same types as in
    // SQLDescribeCol.
    SQLRETURN SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLWCHAR* szColName, SQLSMALLINT cbColNameMax,
                              SQLSMALLINT* pcbColName, SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef,
                              SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) noexcept
    {
        DROVO_DISPATCH(SQLDescribeColW, SQLDescribeColTask<1>, "SQLDescribeColW", hstmt, icol, szColName, cbColNameMax,
                       pcbColName, pfSqlType, pcbColDef, pibScale, pfNullable);
    }

    // FieldIdentifier decides whether the answer is text, for CharacterAttribute, or a number, for
    // NumericAttribute. Both destinations are handed over, because that choice is not made here.
    SQLRETURN SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLUSMALLINT FieldIdentifier,
                              SQLPOINTER CharacterAttribute, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                              SQLLEN* NumericAttribute) noexcept
    {
        DROVO_DISPATCH(SQLColAttribute, SQLColAttributeTask<0>, "SQLColAttribute", StatementHandle, ColumnNumber,
                       FieldIdentifier, CharacterAttribute, BufferLength, StringLength, NumericAttribute);
    }

    SQLRETURN SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT iCol, SQLUSMALLINT iField, SQLPOINTER pCharAttr,
                               SQLSMALLINT cbCharAttrMax, SQLSMALLINT* pcbCharAttr, SQLLEN* pNumAttr) noexcept
    {
        // As pCharAttr is untyped in both widths, the <1> is the only sign that a text answer is
        // to be written as SQLWCHAR.
        DROVO_DISPATCH(SQLColAttributeW, SQLColAttributeTask<1>, "SQLColAttributeW", hstmt, iCol, iField, pCharAttr,
                       cbCharAttrMax, pcbCharAttr, pNumAttr);
    }

    // ---- catalog functions: names with their lengths, then the small numbers ----

#define DROVO_NAMES(...)                                                                                               \
    {                                                                                                                  \
        {                                                                                                              \
            __VA_ARGS__                                                                                                \
        }                                                                                                              \
    }

    // The signature alternates names and lengths, but the record wants a list of names and a list
    // of lengths, matched by position. TableName is entry 2 of the first list, so its NameLength3
    // has to be entry 2 of the second. DROVO_NAMES puts two pairs of braces around a list, one for
    // an aggregate and one for the array inside it.
    SQLRETURN SQLTables(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                        SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLCHAR* TableType,
                        SQLSMALLINT NameLength4) noexcept
    {
        // The closing {} fills the place of the small numbers, of which this function has none.
        // SQLSpecialColumns and SQLStatistics are the ones that put values there.
        DROVO_DISPATCH(SQLTables, SQLTablesTask<0>, "SQLTables", StatementHandle,
                       DROVO_NAMES(CatalogName, SchemaName, TableName, TableType),
                       DROVO_NAMES(NameLength1, NameLength2, NameLength3, NameLength4), {});
    }

    // Despite the cb prefix, ODBC counts these lengths in characters for the W catalog functions,
    // so they are not byte counts.
    SQLRETURN SQLTablesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                         SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName, SQLSMALLINT cbTableName,
                         SQLWCHAR* szTableType, SQLSMALLINT cbTableType) noexcept
    {
        DROVO_DISPATCH(SQLTablesW, SQLTablesTask<1>, "SQLTablesW", hstmt,
                       DROVO_NAMES(szCatalogName, szSchemaName, szTableName, szTableType),
                       DROVO_NAMES(cbCatalogName, cbSchemaName, cbTableName, cbTableType), {});
    }

    SQLRETURN SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                 SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szTableName,
                                 SQLSMALLINT cbTableName) noexcept
    {
        // Only three names here, so the entries run from 0 to 2 in both lists; adding a name
        // without its length would shift the pairs after it.
        DROVO_DISPATCH(SQLTablePrivileges, SQLTablePrivilegesTask<0>, "SQLTablePrivileges", hstmt,
                       DROVO_NAMES(szCatalogName, szSchemaName, szTableName),
                       DROVO_NAMES(cbCatalogName, cbSchemaName, cbTableName), {});
    }

    SQLRETURN SQLTablePrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                  SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                  SQLSMALLINT cbTableName) noexcept
    {
        DROVO_DISPATCH(SQLTablePrivilegesW, SQLTablePrivilegesTask<1>, "SQLTablePrivilegesW", hstmt,
                       DROVO_NAMES(szCatalogName, szSchemaName, szTableName),
                       DROVO_NAMES(cbCatalogName, cbSchemaName, cbTableName), {});
    }

    // The lists have the same shape as those of SQLTables, but entry 3 is a column name instead of
    // a table type. Only the task class gives that entry its meaning.
    SQLRETURN SQLColumns(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                         SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLCHAR* ColumnName,
                         SQLSMALLINT NameLength4) noexcept
    {
        DROVO_DISPATCH(SQLColumns, SQLColumnsTask<0>, "SQLColumns", StatementHandle,
                       DROVO_NAMES(CatalogName, SchemaName, TableName, ColumnName),
                       DROVO_NAMES(NameLength1, NameLength2, NameLength3, NameLength4), {});
    }

    SQLRETURN SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                          SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName, SQLSMALLINT cbTableName,
                          SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName) noexcept
    {
        // The log name is the one SQLColumns uses, while the entry macro gets SQLColumnsW.
        DROVO_DISPATCH(SQLColumnsW, SQLColumnsTask<1>, "SQLColumns", hstmt,
                       DROVO_NAMES(szCatalogName, szSchemaName, szTableName, szColumnName),
                       DROVO_NAMES(cbCatalogName, cbSchemaName, cbTableName, cbColumnName), {});
    }

    SQLRETURN SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                  SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szTableName,
                                  SQLSMALLINT cbTableName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) noexcept
    {
        // The entries go from the outermost name to the innermost: catalog, schema, table, column.
        DROVO_DISPATCH(SQLColumnPrivileges, SQLColumnPrivilegesTask<0>, "SQLColumnPrivileges", hstmt,
                       DROVO_NAMES(szCatalogName, szSchemaName, szTableName, szColumnName),
                       DROVO_NAMES(cbCatalogName, cbSchemaName, cbTableName, cbColumnName), {});
    }

    SQLRETURN SQLColumnPrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                   SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                   SQLSMALLINT cbTableName, SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName) noexcept
    {
        DROVO_DISPATCH(SQLColumnPrivilegesW, SQLColumnPrivilegesTask<1>, "SQLColumnPrivilegesW", hstmt,
                       DROVO_NAMES(szCatalogName, szSchemaName, szTableName, szColumnName),
                       DROVO_NAMES(cbCatalogName, cbSchemaName, cbTableName, cbColumnName), {});
    }

    SQLRETURN SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR* szPkCatalogName, SQLSMALLINT cbPkCatalogName,
                             SQLCHAR* szPkSchemaName, SQLSMALLINT cbPkSchemaName, SQLCHAR* szPkTableName,
                             SQLSMALLINT cbPkTableName, SQLCHAR* szFkCatalogName, SQLSMALLINT cbFkCatalogName,
                             SQLCHAR* szFkSchemaName, SQLSMALLINT cbFkSchemaName, SQLCHAR* szFkTableName,
                             SQLSMALLINT cbFkTableName) noexcept
    {
        // The primary key table takes entries 0 to 2 and the foreign key table entries 3 to 5, so
        // szFkTableName and cbFkTableName are both entry 5. Exchanging the two halves would
        // compile and turn the question round.
        DROVO_DISPATCH(
            SQLForeignKeys, SQLForeignKeysTask<0>, "SQLForeignKeys", hstmt,
            DROVO_NAMES(szPkCatalogName, szPkSchemaName, szPkTableName, szFkCatalogName, szFkSchemaName, szFkTableName),
            DROVO_NAMES(cbPkCatalogName, cbPkSchemaName, cbPkTableName, cbFkCatalogName, cbFkSchemaName, cbFkTableName),
            {});
    }

    SQLRETURN SQLForeignKeysW(SQLHSTMT hstmt, SQLWCHAR* szPkCatalogName, SQLSMALLINT cbPkCatalogName,
                              SQLWCHAR* szPkSchemaName, SQLSMALLINT cbPkSchemaName, SQLWCHAR* szPkTableName,
                              SQLSMALLINT cbPkTableName, SQLWCHAR* szFkCatalogName, SQLSMALLINT cbFkCatalogName,
                              SQLWCHAR* szFkSchemaName, SQLSMALLINT cbFkSchemaName, SQLWCHAR* szFkTableName,
                              SQLSMALLINT cbFkTableName) noexcept
    {
        // The six entries keep the order of SQLForeignKeys, since both widths feed the same task
        // template.
        DROVO_DISPATCH(
            SQLForeignKeysW, SQLForeignKeysTask<1>, "SQLForeignKeysW", hstmt,
            DROVO_NAMES(szPkCatalogName, szPkSchemaName, szPkTableName, szFkCatalogName, szFkSchemaName, szFkTableName),
            DROVO_NAMES(cbPkCatalogName, cbPkSchemaName, cbPkTableName, cbFkCatalogName, cbFkSchemaName, cbFkTableName),
            {});
    }

    SQLRETURN SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName,
                             SQLSMALLINT cbSchemaName, SQLCHAR* szTableName, SQLSMALLINT cbTableName) noexcept
    {
        // Several catalog functions pass lists of this same shape, so the compiler may accept the
        // wrong task class. When such a call is copied, the export name, task class and log name
        // have to be changed together.
        DROVO_DISPATCH(SQLPrimaryKeys, SQLPrimaryKeysTask<0>, "SQLPrimaryKeys", hstmt,
                       DROVO_NAMES(szCatalogName, szSchemaName, szTableName),
                       DROVO_NAMES(cbCatalogName, cbSchemaName, cbTableName), {});
    }

    SQLRETURN SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                              SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                              SQLSMALLINT cbTableName) noexcept
    {
        DROVO_DISPATCH(SQLPrimaryKeysW, SQLPrimaryKeysTask<1>, "SQLPrimaryKeysW", hstmt,
                       DROVO_NAMES(szCatalogName, szSchemaName, szTableName),
                       DROVO_NAMES(cbCatalogName, cbSchemaName, cbTableName), {});
    }

    // Entry 2 is a procedure name here, where the table functions have the table name.
    SQLRETURN SQLProcedures(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName,
                            SQLSMALLINT cbSchemaName, SQLCHAR* szProcName, SQLSMALLINT cbProcName) noexcept
    {
        DROVO_DISPATCH(SQLProcedures, SQLProceduresTask<0>, "SQLProcedures", hstmt,
                       DROVO_NAMES(szCatalogName, szSchemaName, szProcName),
                       DROVO_NAMES(cbCatalogName, cbSchemaName, cbProcName), {});
    }

    SQLRETURN SQLProceduresW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                             SQLSMALLINT cbSchemaName, SQLWCHAR* szProcName, SQLSMALLINT cbProcName) noexcept
    {
        DROVO_DISPATCH(SQLProceduresW, SQLProceduresTask<1>, "SQLProceduresW", hstmt,
                       DROVO_NAMES(szCatalogName, szSchemaName, szProcName),
                       DROVO_NAMES(cbCatalogName, cbSchemaName, cbProcName), {});
    }

    // Entry 2 is the procedure and entry 3 one of its columns.
    SQLRETURN SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                  SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szProcName,
                                  SQLSMALLINT cbProcName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) noexcept
    {
        DROVO_DISPATCH(SQLProcedureColumns, SQLProcedureColumnsTask<0>, "SQLProcedureColumns", hstmt,
                       DROVO_NAMES(szCatalogName, szSchemaName, szProcName, szColumnName),
                       DROVO_NAMES(cbCatalogName, cbSchemaName, cbProcName, cbColumnName), {});
    }

    SQLRETURN SQLProcedureColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                   SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szProcName,
                                   SQLSMALLINT cbProcName, SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName) noexcept
    {
        DROVO_DISPATCH(SQLProcedureColumnsW, SQLProcedureColumnsTask<1>, "SQLProcedureColumnsW", hstmt,
                       DROVO_NAMES(szCatalogName, szSchemaName, szProcName, szColumnName),
                       DROVO_NAMES(cbCatalogName, cbSchemaName, cbProcName, cbColumnName), {});
    }

    SQLRETURN SQLSpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType, SQLCHAR* CatalogName,
                                SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2,
                                SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Scope,
                                SQLUSMALLINT Nullable) noexcept
    {
        // IdentifierType stands before the names in the signature but goes into the third list,
        // with the two numbers that follow the names. That list therefore reads IdentifierType,
        // Scope, Nullable as entries 0, 1 and 2.
        DROVO_DISPATCH(SQLSpecialColumns, SQLSpecialColumnsTask<0>, "SQLSpecialColumns", StatementHandle,
                       DROVO_NAMES(CatalogName, SchemaName, TableName),
                       DROVO_NAMES(NameLength1, NameLength2, NameLength3),
                       DROVO_NAMES(IdentifierType, Scope, Nullable));
    }

    SQLRETURN SQLSpecialColumnsW(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLWCHAR* szCatalogName,
                                 SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName,
                                 SQLWCHAR* szTableName, SQLSMALLINT cbTableName, SQLUSMALLINT fScope,
                                 SQLUSMALLINT fNullable) noexcept
    {
        // The third list keeps the order of the narrow function: fColType, fScope, fNullable. The
        // log name is again the one without the W.
        DROVO_DISPATCH(SQLSpecialColumnsW, SQLSpecialColumnsTask<1>, "SQLSpecialColumns", hstmt,
                       DROVO_NAMES(szCatalogName, szSchemaName, szTableName),
                       DROVO_NAMES(cbCatalogName, cbSchemaName, cbTableName), DROVO_NAMES(fColType, fScope, fNullable));
    }

    SQLRETURN SQLStatistics(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                            SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3,
                            SQLUSMALLINT Unique, SQLUSMALLINT Reserved) noexcept
    {
        // The third list has two numbers here, against three for SQLSpecialColumns, so entry 1 is
        // Reserved in this record and Scope in that one.
        DROVO_DISPATCH(SQLStatistics, SQLStatisticsTask<0>, "SQLStatistics", StatementHandle,
                       DROVO_NAMES(CatalogName, SchemaName, TableName),
                       DROVO_NAMES(NameLength1, NameLength2, NameLength3), DROVO_NAMES(Unique, Reserved));
    }

    // fAccuracy is the argument that SQLStatistics calls Reserved: it has the same place in the
    // signature and is entry 1 of the third list.
    SQLRETURN SQLStatisticsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                             SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName, SQLSMALLINT cbTableName,
                             SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy) noexcept
    {
        DROVO_DISPATCH(SQLStatisticsW, SQLStatisticsTask<1>, "SQLStatisticsW", hstmt,
                       DROVO_NAMES(szCatalogName, szSchemaName, szTableName),
                       DROVO_NAMES(cbCatalogName, cbSchemaName, cbTableName), DROVO_NAMES(fUnique, fAccuracy));
    }

#undef DROVO_NAMES
#undef DROVO_DISPATCH
}
