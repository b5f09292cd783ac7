// The directly executed statement, connection and descriptor functions: the common frame of
// EntryPointFrame around one method of the object; ANSI forms convert their text at the boundary
// and run the wide method.
#include "ODBC/CInterface/EntryPoints.h"

#include "ODBC/Attributes/ConnectionAttributesInfo.h"
#include "ODBC/Attributes/StatementAttributes.h"
#include "ODBC/Attributes/StatementAttributesInfo.h"
#include "ODBC/CInterface/CInterfaceUtilities.h"
#include "ODBC/CInterface/ConnectionTasks.h"
#include "ODBC/CInterface/DoTask.h"
#include "ODBC/CInterface/EntryPointFrame.h"
#include "ODBC/CInterface/FPExceptionDisabler.h"
#include "ODBC/CInterface/StatementTasks.h"
#include "ODBC/CInterface/TaskStrings.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Connection/ODBCFunctionsHelper.h"
#include "ODBC/Descriptor/Descriptor.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/Statement/Statement.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/FitLength.h"

#include <limits>
#include <string>
#include <vector>

namespace Drovo::ODBC::EntryPoints
{
    using EntryPointFrame::Direct;
    using TaskStrings::AnsiInput;
    using TaskStrings::AnsiOutput;

    namespace
    {
        // Passed by AnsiText to AnsiOutput::Prepare as the limit for a text result. 32767 is the
        // largest SQLSMALLINT, the length type of the cursor name, info and descriptor record
        // calls. SQLGetStmtAttr and SQLGetDescField use it too, although they report their length
        // as SQLINTEGER.
        constexpr std::int64_t SHORT_LIMIT = 32767;
        // The wider limit, 2147483647, for the two text results that may outgrow a short:
        // connection attributes and the SQL text returned by SQLNativeSql.
        constexpr std::int64_t LONG_LIMIT = std::numeric_limits<std::int32_t>::max();

        // Puts the attribute number into the message as decimal text, so attribute 99999 is
        // reported as "99999". Being noreturn, it lets StatementAttributeType end on this call
        // without a return value.
        [[noreturn]] void ThrowInvalidAttribute(SQLINTEGER in_attribute)
        {
            DROVO_THROW(
                MakeError(ODBCMessage::InvalidAttrIdent,
                          std::vector<Support::drovo_wstring>{Support::drovo_wstring(std::to_string(in_attribute))}));
        }

        // Tells the ANSI attribute functions whether a value is text and so needs converting. The
        // standard attributes are looked up without touching the statement; only then are the
        // statement's own custom attributes asked. A number known to neither ends in an exception,
        // so the ANSI forms reject it before the wide method runs. It must be called inside the
        // frame, because the exported functions are noexcept and an exception leaving them would
        // end the process.
        Support::AttributeType StatementAttributeType(Statement& in_statement, SQLINTEGER in_attribute)
        {
            if (StatementAttributesInfo::IsODBCAttribute(in_attribute))
            {
                return StatementAttributesInfo::GetAttributeType(in_attribute);
            }
            // The statement may have no attributes object. That case is treated like an unknown
            // attribute and reaches the throw below.
            StatementAttributes* attributes = in_statement.GetAttributes();
            if ((nullptr != attributes) && attributes->IsCustomAttribute(in_attribute))
            {
                return attributes->GetCustomAttributeType(in_attribute);
            }
            ThrowInvalidAttribute(in_attribute);
        }

        // A wide call producing text into (buffer, capacity, &length); its ANSI form: the text is
        // produced into a wide buffer and converted into the application's buffer, the reported
        // length raised to the narrow length when that is larger, 01004 when it was cut.
        template <typename TLength, typename TCallWide>
        SQLRETURN AnsiText(DiagManager& io_diagnostics, void* io_buffer, std::int32_t in_bufferLength,
                           TLength* out_length, bool in_lengthInBytes, std::int64_t in_limit, TCallWide&& in_callWide)
        {
            // Owns the wide buffer that the call writes into, so it has to live until CopyBack has
            // converted the text.
            AnsiOutput output;
            SQLCHAR* narrow = static_cast<SQLCHAR*>(io_buffer);
            // The byte flag goes in with the capacity because the wide calls differ in how they
            // count: attribute, info and descriptor field calls take bytes, while cursor name,
            // native SQL and descriptor record calls take characters. GetWideLength then gives the
            // capacity that is handed to the wide call.
            SQLWCHAR* wide = output.Prepare(narrow, in_bufferLength, in_lengthInBytes, in_limit);
            std::int64_t length = 0;
            // The length starts at 0, so a wide call that reports none yields 0. An exception from
            // the call leaves here at once, and then neither the application's buffer nor its
            // length is written.
            SQLRETURN result = in_callWide(wide, output.GetWideLength(), length);
            // A byte-counting call reports wide bytes, but the application receives narrow text.
            // Dividing by the unit size gives the number of units: with 2-byte units 20 bytes
            // become 10, with 4-byte units 40 bytes become 10. Character-counting calls skip this,
            // as dividing their result would report too short a text.
            if (in_lengthInBytes)
            {
                length /= TaskStrings::DriverManagerUnitSize();
            }
            // After an error the application's buffer stays untouched. With a null buffer the
            // application asks only for the length, so there is nothing to convert and no
            // truncation to report.
            if (SQL_SUCCEEDED(result) && (nullptr != narrow))
            {
                bool truncated = false;
                const std::int32_t ansiLength = output.CopyBack(narrow, in_bufferLength, truncated);
                // Taking the larger value covers both directions. If 10 units become 12 narrow
                // bytes, 12 is reported. If the wide call reports 10 and the copy yields only 7,
                // 10 remains, so the application can still see that the text is longer than what
                // it received.
                length = std::max<std::int64_t>(length, ansiLength);
                if (truncated)
                {
                    // The previous result goes in and the returned one replaces it, so the caller
                    // of AnsiText gets a code that matches the posted record.
                    result = TaskStrings::PostTruncation(io_diagnostics, result);
                }
            }
            // The length pointer is optional. When given, it is written after a returned error as
            // well, with whatever length the wide call left. FitLength brings the 64-bit value
            // into the application's type, SQLSMALLINT or SQLINTEGER depending on the function.
            if (nullptr != out_length)
            {
                *out_length = Support::FitLength<TLength>(length);
            }
            return result;
        }

        // The cursor attributes a pending call forbids with HY011 on a prepared statement.
        bool IsCursorAttribute(SQLINTEGER in_attribute)
        {
            switch (in_attribute)
            {
                case SQL_ATTR_CURSOR_TYPE:
                case SQL_ATTR_CONCURRENCY:
                case SQL_ATTR_SIMULATE_CURSOR:
                case SQL_ATTR_USE_BOOKMARKS:
                case SQL_ATTR_CURSOR_SENSITIVITY:
                case SQL_ATTR_CURSOR_SCROLLABLE:
                    return true;
                // Every other attribute falls under the general sequence error in
                // CheckNoPendingCall, even on a prepared statement.
                default:
                    return false;
            }
        }

        // Setting a statement attribute while an asynchronous call is pending is refused, in the
        // ANSI and the wide form alike.
        void CheckNoPendingCall(Statement& io_statement, SQLINTEGER in_attribute)
        {
            // Lives until the function returns, so the questions about asynchronous mode, the task
            // and the prepared state are all asked while it is held.
            ODBCTaskContainer::Locked state(io_statement);
            // Both conditions are needed for a refusal: asynchronous execution is enabled and a
            // task is present. A statement with asynchronous mode on but nothing pending accepts
            // attributes as usual.
            if (!state.IsAsyncEnabled() || !state.HasTask())
            {
                return;
            }
            // The narrower case has to be tested first, since the throw below would otherwise take
            // it. With a call pending, SQL_ATTR_CURSOR_TYPE on a prepared statement gives HY011;
            // the same attribute on an unprepared statement, or SQL_ATTR_QUERY_TIMEOUT on either,
            // gives the function sequence error HY010.
            if (IsCursorAttribute(in_attribute) && io_statement.IsPrepared())
            {
                DROVO_THROW(MakeError(ODBCMessage::AttrCantBeSetNow));
            }
            DROVO_THROW(MakeError(ODBCMessage::FuncSeqErr));
        }
    }

    // ---- statement functions ----

    SQLRETURN SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                         SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) noexcept
    {
        // Most functions here open with the same steps in the same order: the driver state macro,
        // the floating point guard, then the frame. The guard is a local object, so it stays in
        // effect until the frame has returned, including any error handling done there.
        DROVO_ENTER_RUNNING_DRIVER("SQLBindCol");
        FPExceptionDisabler guard;
        // The lambda captures the arguments by reference, which works because the frame calls it
        // before this function returns. The target and length pointers are another matter: ODBC
        // binds them for later fetches, so the application has to keep them valid beyond this
        // call.
        return Direct<Statement>(
            "SQLBindCol", SQL_API_SQLBINDCOL, StatementHandle,
            [&](Statement& s)
            { return s.SQLBindCol(ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind); });
    }

    SQLRETURN SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType, SQLSMALLINT fCType,
                               SQLSMALLINT fSqlType, SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue,
                               SQLLEN cbValueMax, SQLLEN* pcbValue) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLBindParameter");
        FPExceptionDisabler guard;
        return Direct<Statement>("SQLBindParameter", SQL_API_SQLBINDPARAMETER, hstmt,
                                 [&](Statement& s) {
                                     // The value and length pointers are handed on as they are.
                                     // ODBC reads bound parameters at execution, so the text
                                     // behind rgbValue cannot be converted here; the application
                                     // may still change it after binding.
                                     return s.SQLBindParameter(ipar, fParamType, fCType, fSqlType, cbColDef, ibScale,
                                                               rgbValue, cbValueMax, pcbValue);
                                 });
    }

    // A cancel is meant to arrive while another call on the statement is pending. A check like
    // CheckNoPendingCall must therefore not be added here, or it would refuse the very calls this
    // function exists for.
    SQLRETURN SQLCancel(SQLHSTMT StatementHandle) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLCancel");
        FPExceptionDisabler guard;
        return Direct<Statement>("SQLCancel", SQL_API_SQLCANCEL, StatementHandle,
                                 [&](Statement& s) { return s.SQLCancel(); });
    }

    // Not interchangeable with SQLFreeStmt and SQL_CLOSE: ODBC defines closing without an open
    // cursor as error 24000 here and as a harmless call there. That is why each has its own method
    // on the statement.
    SQLRETURN SQLCloseCursor(SQLHSTMT StatementHandle) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLCloseCursor");
        FPExceptionDisabler guard;
        return Direct<Statement>("SQLCloseCursor", SQL_API_SQLCLOSECURSOR, StatementHandle,
                                 [&](Statement& s) { return s.SQLCloseCursor(); });
    }

    // The row count and status array arrive as arguments of this call, unlike SQLFetchScroll,
    // which takes them from statement attributes. They are passed through unchanged and may not be
    // replaced by the attribute values.
    SQLRETURN SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                               SQLUSMALLINT* rgfRowStatus) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLExtendedFetch");
        FPExceptionDisabler guard;
        return Direct<Statement>("SQLExtendedFetch", SQL_API_SQLEXTENDEDFETCH, hstmt,
                                 [&](Statement& s)
                                 { return s.SQLExtendedFetch(fFetchType, irow, pcrow, rgfRowStatus); });
    }

    SQLRETURN SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option) noexcept
    {
        // Tested before anything else so that this function has no frame open around the statement
        // while SQLFreeHandle destroys it. SQLFreeHandle then enters the driver on its own.
        if (SQL_DROP == Option)
        {
            // Releasing the statement is SQLFreeHandle's work, state check included.
            return SQLFreeHandle(SQL_HANDLE_STMT, StatementHandle);
        }
        DROVO_ENTER_RUNNING_DRIVER("SQLFreeStmt");
        FPExceptionDisabler guard;
        // The remaining options are not checked here; the statement's method receives the value as
        // given and decides about unknown ones.
        return Direct<Statement>("SQLFreeStmt", SQL_API_SQLFREESTMT, StatementHandle,
                                 [&](Statement& s) { return s.SQLFreeStmt(Option); });
    }

    SQLRETURN SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLRowCount");
        FPExceptionDisabler guard;
        return Direct<Statement>("SQLRowCount", SQL_API_SQLROWCOUNT, StatementHandle,
                                 [&](Statement& s) { return s.SQLRowCount(RowCount); });
    }

    SQLRETURN SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax,
                              SQLINTEGER* pcbValue) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetStmtAttrW");
        FPExceptionDisabler guard;
        // The wide form needs no type lookup: text, integer and pointer values all go straight to
        // the method, with buffer and result lengths in bytes.
        return Direct<Statement>("SQLGetStmtAttrW", SQL_API_SQLGETSTMTATTR, hstmt,
                                 [&](Statement& s)
                                 { return s.SQLGetStmtAttrW(fAttribute, rgbValue, cbValueMax, pcbValue); });
    }

    SQLRETURN SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength,
                             SQLINTEGER* StringLength) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetStmtAttr");
        FPExceptionDisabler guard;
        return Direct<Statement>("SQLGetStmtAttr", SQL_API_SQLGETSTMTATTR, StatementHandle,
                                 [&](Statement& s)
                                 {
                                     // Only text attributes may take the conversion path. For an
                                     // integer or pointer attribute the buffer holds a binary
                                     // value that must reach the application byte for byte, so the
                                     // wide method writes directly into it. The lookup throws for
                                     // an unknown attribute, so neither path is taken then.
                                     if (Support::ATTR_WSTRING != StatementAttributeType(s, Attribute))
                                     {
                                         return s.SQLGetStmtAttrW(Attribute, Value, BufferLength, StringLength);
                                     }
                                     // Attribute lengths count bytes, hence the true. For the text
                                     // "abc" with 2-byte units the wide method reports 6, and
                                     // AnsiText turns that into 3 for the application.
                                     return AnsiText(
                                         s.GetDiagManager(), Value, BufferLength, StringLength, true, SHORT_LIMIT,
                                         [&](SQLWCHAR* in_wide, std::int32_t in_wideLength, std::int64_t& out_length)
                                         {
                                             // The method writes its length through a pointer of
                                             // its own type, so a local SQLINTEGER stands between
                                             // it and the 64-bit length of AnsiText. The same step
                                             // appears in each text getter below, with SQLSMALLINT
                                             // where the method expects that.
                                             SQLINTEGER length = 0;
                                             const SQLRETURN result =
                                                 s.SQLGetStmtAttrW(Attribute, in_wide, in_wideLength, &length);
                                             out_length = length;
                                             return result;
                                         });
                                 });
    }

    SQLRETURN SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                              SQLINTEGER cbValueMax) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLSetStmtAttrW");
        FPExceptionDisabler guard;
        return Direct<Statement>("SQLSetStmtAttrW", SQL_API_SQLSETSTMTATTR, hstmt,
                                 [&](Statement& s)
                                 {
                                     // Runs inside the lambda because it needs the resolved
                                     // statement, and because its exception has to be caught by
                                     // the frame.
                                     CheckNoPendingCall(s, fAttribute);
                                     return s.SQLSetStmtAttrW(fAttribute, rgbValue, cbValueMax);
                                 });
    }

    SQLRETURN SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                             SQLINTEGER StringLength) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLSetStmtAttr");
        FPExceptionDisabler guard;
        // DirectAs takes two names where Direct takes one, and here they differ: "SQLStmtAttr"
        // comes first and "SQLSetStmtAttr" second. Swapping them or moving to Direct would change
        // what the frame is told.
        return EntryPointFrame::DirectAs<Statement>(
            "SQLStmtAttr", "SQLSetStmtAttr", SQL_API_SQLSETSTMTATTR, StatementHandle,
            [&](Statement& s)
            {
                // The pending check precedes the type lookup, so during a pending call even an
                // unknown attribute number gives the sequence error and not the invalid attribute
                // error.
                CheckNoPendingCall(s, Attribute);
                // ODBC passes integer attributes in the pointer argument itself, so a query
                // timeout of 30 arrives as the address 30. Converting such a value as text would
                // read from that address, so the type must be known first. A null text pointer
                // also skips conversion and is left to the wide method, but only after the lookup
                // has accepted the attribute.
                if ((Support::ATTR_WSTRING != StatementAttributeType(s, Attribute)) || (nullptr == Value))
                {
                    return s.SQLSetStmtAttrW(Attribute, Value, StringLength);
                }
                // Holds the converted text and must stay in scope until the wide method has
                // returned.
                AnsiInput input;
                // A copy, because Convert adjusts the length to the wide text and the adjusted
                // value is what the wide method needs. The true argument matches methods that
                // count in bytes; SQLNativeSql passes false because its lengths count characters.
                std::int32_t length = StringLength;
                SQLWCHAR* wide = input.Convert(static_cast<const SQLCHAR*>(Value), length, true);
                return s.SQLSetStmtAttrW(Attribute, wide, length);
            });
    }

    SQLRETURN SQLGetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursorMax,
                                SQLSMALLINT* pcbCursor) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetCursorNameW");
        FPExceptionDisabler guard;
        return Direct<Statement>("SQLGetCursorNameW", SQL_API_SQLGETCURSORNAME, hstmt,
                                 [&](Statement& s) { return s.SQLGetCursorNameW(szCursor, cbCursorMax, pcbCursor); });
    }

    SQLRETURN SQLGetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT BufferLength,
                               SQLSMALLINT* NameLength) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetCursorName");
        FPExceptionDisabler guard;
        return Direct<Statement>(
            "SQLGetCursorName", SQL_API_SQLGETCURSORNAME, StatementHandle,
            [&](Statement& s)
            {
                // Cursor name lengths count characters, hence the false: the length the wide
                // method reports is used without dividing by the unit size.
                return AnsiText(s.GetDiagManager(), CursorName, BufferLength, NameLength, false, SHORT_LIMIT,
                                [&](SQLWCHAR* in_wide, std::int32_t in_wideLength, std::int64_t& out_length)
                                {
                                    SQLSMALLINT length = 0;
                                    // The capacity is held in 32 bits, but the method takes
                                    // SQLSMALLINT. A plain cast would turn 40000 into -25536,
                                    // which is why FitLength does the narrowing.
                                    const SQLRETURN result = s.SQLGetCursorNameW(
                                        in_wide, Support::FitLength<SQLSMALLINT>(in_wideLength), &length);
                                    out_length = length;
                                    return result;
                                });
            });
    }

    SQLRETURN SQLSetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursor) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLSetCursorNameW");
        FPExceptionDisabler guard;
        return Direct<Statement>("SQLSetCursorNameW", SQL_API_SQLSETCURSORNAME, hstmt,
                                 [&](Statement& s) { return s.SQLSetCursorNameW(szCursor, cbCursor); });
    }

    SQLRETURN SQLSetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT NameLength) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLSetCursorName");
        FPExceptionDisabler guard;
        return Direct<Statement>("SQLSetCursorName", SQL_API_SQLSETCURSORNAME, StatementHandle,
                                 [&](Statement& s)
                                 {
                                     // This Convert overload works on an SQLSMALLINT length and
                                     // takes the function name in place of the byte flag. As in
                                     // SQLSetStmtAttr, the length is a copy that is updated to fit
                                     // the wide text, and the converter has to outlive the call.
                                     AnsiInput input;
                                     SQLSMALLINT length = NameLength;
                                     SQLWCHAR* wide = input.Convert(CursorName, length, "SQLSetCursorName");
                                     return s.SQLSetCursorNameW(wide, length);
                                 });
    }

    // ---- connection functions ----

    SQLRETURN SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax,
                                 SQLINTEGER* pcbValue) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetConnectAttrW");
        FPExceptionDisabler guard;
        // The connection has one method for this, named without a suffix, and it works on wide
        // text. SQLGetConnectAttr below calls the same method and adds the conversion around it.
        return Direct<Connection>("SQLGetConnectAttrW", SQL_API_SQLGETCONNECTATTR, hdbc,
                                  [&](Connection& c)
                                  { return c.SQLGetConnectAttr(fAttribute, rgbValue, cbValueMax, pcbValue); });
    }

    SQLRETURN SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                SQLINTEGER BufferLength, SQLINTEGER* StringLength) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetConnectAttr");
        FPExceptionDisabler guard;
        return Direct<Connection>("SQLGetConnectAttr", SQL_API_SQLGETCONNECTATTR, ConnectionHandle,
                                  [&](Connection& c)
                                  {
                                      // Same choice as in SQLGetStmtAttr, with the type taken from
                                      // the connection. Handles and integers are written straight
                                      // into the application's buffer.
                                      if (Support::ATTR_WSTRING != ConnectionAttributeType(c, Attribute))
                                      {
                                          return c.SQLGetConnectAttr(Attribute, Value, BufferLength, StringLength);
                                      }
                                      return AnsiText(
                                          c.GetDiagManager(), Value, BufferLength, StringLength, true, LONG_LIMIT,
                                          [&](SQLWCHAR* in_wide, std::int32_t in_wideLength, std::int64_t& out_length)
                                          {
                                              SQLINTEGER length = 0;
                                              const SQLRETURN result =
                                                  c.SQLGetConnectAttr(Attribute, in_wide, in_wideLength, &length);
                                              out_length = length;
                                              return result;
                                          });
                                  });
    }

    SQLRETURN SQLGetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId, SQLUSMALLINT* Supported) noexcept
    {
        // The driver manager asks for the functions as soon as a connect succeeds, and unixODBC
        // then calls through a null pointer when the question fails: a connect that completes
        // while the process exits would crash it there. Once the exit handler ran, the answer
        // comes from the constant tables (one id as to an ODBC 3 application), touching no
        // handle, lock or driver object.
        if (DRIVER_DESTROYED == GetDriverState())
        {
            // The connection handle is not looked at on this path, and success is returned
            // whatever the function id. With no environment to ask, SQL_OV_ODBC3 stands in for the
            // application's declared version.
            ODBCFunctionsHelper::Answer(FunctionId, Supported, SQL_OV_ODBC3);
            return SQL_SUCCESS;
        }
        // Has to stay below the test for the destroyed driver; entering first would bring back the
        // failure that the early answer prevents.
        DROVO_ENTER_RUNNING_DRIVER("SQLGetFunctions");
        FPExceptionDisabler guard;
        return Direct<Connection>("SQLGetFunctions", SQL_API_SQLGETFUNCTIONS, ConnectionHandle,
                                  [&](Connection& c) { return c.SQLGetFunctions(FunctionId, Supported); });
    }

    SQLRETURN SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax,
                          SQLSMALLINT* pcbInfoValue) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetInfoW");
        FPExceptionDisabler guard;
        return Direct<Connection>("SQLGetInfoW", SQL_API_SQLGETINFO, hdbc,
                                  [&](Connection& c)
                                  { return c.SQLGetInfoW(fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue); });
    }

    SQLRETURN SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,
                         SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetInfo");
        FPExceptionDisabler guard;
        return Direct<Connection>(
            "SQLGetInfo", SQL_API_SQLGETINFO, ConnectionHandle,
            [&](Connection& c)
            {
                // The type depends on the info type alone, so the connection is not consulted.
                // Numeric answers such as bit masks are written directly, since passing them
                // through the text conversion would corrupt them.
                if (Support::ATTR_WSTRING != CInterfaceUtilities::GetInfoSqlType(InfoType))
                {
                    return c.SQLGetInfoW(InfoType, InfoValue, BufferLength, StringLength);
                }
                // Buffer and result lengths of SQLGetInfo count bytes even in the wide form, hence
                // the true, while their SQLSMALLINT type calls for the short limit.
                return AnsiText(c.GetDiagManager(), InfoValue, BufferLength, StringLength, true, SHORT_LIMIT,
                                [&](SQLWCHAR* in_wide, std::int32_t in_wideLength, std::int64_t& out_length)
                                {
                                    SQLSMALLINT length = 0;
                                    const SQLRETURN result =
                                        c.SQLGetInfoW(InfoType, in_wide,
                                                      Support::FitLength<SQLSMALLINT>(in_wideLength), &length);
                                    out_length = length;
                                    return result;
                                });
            });
    }

    SQLRETURN SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLWCHAR* szSqlStr,
                            SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLNativeSqlW");
        FPExceptionDisabler guard;
        return Direct<Connection>(
            "SQLNativeSqlW", SQL_API_SQLNATIVESQL, hdbc,
            [&](Connection& c) { return c.SQLNativeSqlW(szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr); });
    }

    SQLRETURN SQLNativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLCHAR* szSqlStr,
                           SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLNativeSql");
        FPExceptionDisabler guard;
        return Direct<Connection>(
            "SQLNativeSql", SQL_API_SQLNATIVESQL, hdbc,
            [&](Connection& c)
            {
                // Two conversions meet in this function: the statement text is widened once here,
                // and AnsiText narrows the result. The converter sits outside the inner lambda
                // because that lambda still reads wideInput and inputLength while AnsiText runs.
                AnsiInput input;
                std::int32_t inputLength = cbSqlStrIn;
                SQLWCHAR* wideInput = input.Convert(szSqlStrIn, inputLength, false);
                // Lengths are characters on both sides, so nothing is divided. A null output
                // buffer still yields the length of the translated text, which lets the
                // application size its buffer first.
                return AnsiText(c.GetDiagManager(), szSqlStr, cbSqlStrMax, pcbSqlStr, false, LONG_LIMIT,
                                [&](SQLWCHAR* in_wide, std::int32_t in_wideLength, std::int64_t& out_length)
                                {
                                    SQLINTEGER length = 0;
                                    const SQLRETURN result =
                                        c.SQLNativeSqlW(wideInput, inputLength, in_wide, in_wideLength, &length);
                                    out_length = length;
                                    return result;
                                });
            });
    }

    // ---- descriptor functions ----

    SQLRETURN SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLCopyDesc");
        FPExceptionDisabler guard;
        // The profiling, event and error handling are written out because this function enters two
        // descriptors, while Direct is given a single handle.
        ProfileLogger profile("SQLCopyDesc");
        EventHandlerHelper events(SQL_API_SQLCOPYDESC);
        // Both counted on until what escapes is posted on the target.
        EnteredDescriptor enteredSource;
        // Declared after the source, so it is released first.
        EnteredDescriptor enteredTarget;
        // Declared outside the try block so that the handler can tell whether the target was
        // reached and where to post.
        Descriptor* target = nullptr;
        try
        {
            // The source is resolved first, and the target is not entered at all when that fails.
            // Either bad handle leaves target null, so the one test below returns
            // SQL_INVALID_HANDLE for both.
            Descriptor* source = EnterDescriptor(SourceDescHandle, "SQLCopyDesc", enteredSource);
            target = (nullptr == source) ? nullptr : EnterDescriptor(TargetDescHandle, "SQLCopyDesc", enteredTarget);
            if (nullptr == target)
            {
                return SQL_INVALID_HANDLE;
            }
            // The events are started with the source, whereas errors are posted on the target.
            // Keep the two apart when changing either.
            EntryPointFrame::Start(events, *source);
            // The method runs on the descriptor being written and takes the one being read as its
            // argument, the reverse of the parameter order of this function.
            return target->SQLCopyDesc(source);
        }
        catch (...)
        {
            // An exception thrown while a handle is still being entered arrives with target null,
            // so there is no diagnostics object to post on. Otherwise the new error replaces the
            // records already on the target.
            return PostCurrentException((nullptr != target) ? &target->GetDiagManager() : nullptr,
                                        EntryPointFrame::Site("SQLCopyDesc"), PriorRecords::Replace);
        }
    }

    SQLRETURN SQLGetDescFieldW(SQLHDESC hdesc, SQLSMALLINT iRecord, SQLSMALLINT iField, SQLPOINTER rgbValue,
                               SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetDescFieldW");
        FPExceptionDisabler guard;
        return Direct<Descriptor>("SQLGetDescFieldW", SQL_API_SQLGETDESCFIELD, hdesc,
                                  [&](Descriptor& d)
                                  { return d.SQLGetDescFieldW(iRecord, iField, rgbValue, cbValueMax, pcbValue); });
    }

    SQLRETURN SQLGetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
                              SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER* StringLength) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetDescField");
        FPExceptionDisabler guard;
        return Direct<Descriptor>(
            "SQLGetDescField", SQL_API_SQLGETDESCFIELD, DescriptorHandle,
            [&](Descriptor& d)
            {
                // The cast leaves the standard field numbers alone, such as 1011 for
                // SQL_DESC_NAME, but turns a negative one such as -1 into 65535. An unknown field
                // is not rejected here as an unknown attribute is; it counts as not being text and
                // goes to the wide method.
                if (!IsCharacterDescriptorField(static_cast<SQLUSMALLINT>(FieldIdentifier)))
                {
                    return d.SQLGetDescFieldW(RecNumber, FieldIdentifier, Value, BufferLength, StringLength);
                }
                return AnsiText(d.GetDiagManager(), Value, BufferLength, StringLength, true, SHORT_LIMIT,
                                [&](SQLWCHAR* in_wide, std::int32_t in_wideLength, std::int64_t& out_length)
                                {
                                    SQLINTEGER length = 0;
                                    const SQLRETURN result =
                                        d.SQLGetDescFieldW(RecNumber, FieldIdentifier, in_wide, in_wideLength, &length);
                                    out_length = length;
                                    return result;
                                });
            });
    }

    SQLRETURN SQLGetDescRecW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLWCHAR* Name, SQLSMALLINT BufferLength,
                             SQLSMALLINT* StringLength, SQLSMALLINT* Type, SQLSMALLINT* SubType, SQLLEN* Length,
                             SQLSMALLINT* Precision, SQLSMALLINT* Scale, SQLSMALLINT* Nullable) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetDescRecW");
        FPExceptionDisabler guard;
        // The result is kept instead of returned at once, because an invalid handle calls for more
        // work on the outputs below.
        const SQLRETURN result =
            Direct<Descriptor>("SQLGetDescRecW", SQL_API_SQLGETDESCREC, DescriptorHandle,
                               [&](Descriptor& d)
                               {
                                   return d.SQLGetDescRecW(RecNumber, Name, BufferLength, StringLength, Type, SubType,
                                                           Length, Precision, Scale, Nullable);
                               });
        if (SQL_INVALID_HANDLE == result)
        {
            // The wide form zeroes its numeric outputs for an unknown descriptor.
            for (SQLSMALLINT* output : {StringLength, Type, SubType, Precision, Scale, Nullable})
            {
                // Each output is optional, so every pointer is tested before it is cleared. The
                // name buffer is not part of this and keeps its content.
                if (nullptr != output)
                {
                    *output = 0;
                }
            }
            // Handled apart from the loop because it points to SQLLEN, which is wider than
            // SQLSMALLINT on 64-bit platforms and cannot join that list.
            if (nullptr != Length)
            {
                *Length = 0;
            }
        }
        return result;
    }

    SQLRETURN SQLGetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLCHAR* Name, SQLSMALLINT BufferLength,
                            SQLSMALLINT* StringLength, SQLSMALLINT* Type, SQLSMALLINT* SubType, SQLLEN* Length,
                            SQLSMALLINT* Precision, SQLSMALLINT* Scale, SQLSMALLINT* Nullable) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetDescRec");
        FPExceptionDisabler guard;
        return Direct<Descriptor>(
            "SQLGetDescRec", SQL_API_SQLGETDESCREC, DescriptorHandle,
            [&](Descriptor& d)
            {
                // Only the name is text. The other outputs are filled directly by the wide method,
                // so they are complete even when the name is cut.
                return AnsiText(d.GetDiagManager(), Name, BufferLength, StringLength, false, SHORT_LIMIT,
                                [&](SQLWCHAR* in_wide, std::int32_t in_wideLength, std::int64_t& out_length)
                                {
                                    SQLSMALLINT length = 0;
                                    // The local length takes the place of the application's
                                    // StringLength, which AnsiText writes once the narrow length
                                    // is known.
                                    const SQLRETURN result = d.SQLGetDescRecW(
                                        RecNumber, in_wide, Support::FitLength<SQLSMALLINT>(in_wideLength),
                                        &length, Type, SubType, Length, Precision, Scale, Nullable);
                                    out_length = length;
                                    return result;
                                });
            });
    }

    SQLRETURN SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
                               SQLPOINTER Value, SQLINTEGER BufferLength) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLSetDescFieldW");
        FPExceptionDisabler guard;
        return Direct<Descriptor>("SQLSetDescFieldW", SQL_API_SQLSETDESCFIELD, DescriptorHandle,
                                  [&](Descriptor& d)
                                  { return d.SQLSetDescFieldW(RecNumber, FieldIdentifier, Value, BufferLength); });
    }

    SQLRETURN SQLSetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
                              SQLPOINTER Value, SQLINTEGER BufferLength) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLSetDescField");
        FPExceptionDisabler guard;
        return Direct<Descriptor>("SQLSetDescField", SQL_API_SQLSETDESCFIELD, DescriptorHandle,
                                  [&](Descriptor& d)
                                  {
                                      // As with statement attributes, an integer field carries its
                                      // value in the pointer itself and must not be read as text.
                                      // A null pointer has nothing to convert, so the wide method
                                      // receives it with the original length.
                                      if (!IsCharacterDescriptorField(static_cast<SQLUSMALLINT>(FieldIdentifier)) ||
                                          (nullptr == Value))
                                      {
                                          return d.SQLSetDescFieldW(RecNumber, FieldIdentifier, Value, BufferLength);
                                      }
                                      // The converter must outlive the wide call, and the length
                                      // passed on is the one Convert has adjusted, in bytes as
                                      // this method expects.
                                      AnsiInput input;
                                      std::int32_t length = BufferLength;
                                      SQLWCHAR* wide = input.Convert(static_cast<const SQLCHAR*>(Value), length, true);
                                      return d.SQLSetDescFieldW(RecNumber, FieldIdentifier, wide, length);
                                  });
    }

    SQLRETURN SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type, SQLSMALLINT SubType,
                            SQLLEN Length, SQLSMALLINT Precision, SQLSMALLINT Scale, SQLPOINTER Data,
                            SQLLEN* StringLength, SQLLEN* Indicator) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLSetDescRec");
        FPExceptionDisabler guard;
        return Direct<Descriptor>("SQLSetDescRec", SQL_API_SQLSETDESCREC, DescriptorHandle,
                                  [&](Descriptor& d) {
                                      // None of the arguments is text, so one form serves ANSI and
                                      // wide applications alike. Data, StringLength and Indicator
                                      // are pointers ODBC keeps in the record for later use, so
                                      // the application's variables have to remain valid after the
                                      // call.
                                      return d.SQLSetDescRec(RecNumber, Type, SubType, Length, Precision, Scale, Data,
                                                             StringLength, Indicator);
                                  });
    }
}
