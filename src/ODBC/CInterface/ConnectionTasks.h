// The task classes of the connection functions that DoTask dispatches: SQLBrowseConnect,
// SQLConnect, SQLDriverConnect (each <0> ANSI, <1> wide), SQLDisconnect, SQLEndTran on a
// connection, and SQLSetConnectAttr (<0>/<1>, always run synchronously).
//
// Wide classes copy their input strings when a task is made, and the two with an output string
// produce it into a buffer of their own, its length into a field of their own; the call that
// collects the finished task receives them through its own pointers, with 01004 when its buffer
// is smaller than the first call's and the text does not fit. ANSI classes convert at the
// boundary and run the wide method; their tasks keep the application's pointers.
//
// The classes are templates over the handle class (Connection by default) so that the string
// work can be exercised on a stand-in handle.
#ifndef DROVO_ODBC_CINTERFACE_CONNECTIONTASKS_H
#define DROVO_ODBC_CINTERFACE_CONNECTIONTASKS_H

#include "ODBC/Attributes/ConnectionAttributesInfo.h"
#include "ODBC/CInterface/TaskDispatch.h"
#include "ODBC/CInterface/TaskStrings.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/Task/AsyncConfig.h"
#include "ODBC/Task/ODBCTask.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/FitLength.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace Drovo::ODBC
{
    class Connection;

    // Sends the start event of a connection task with the handle's data-store connection.
    template <class THandle>
    void StartConnectionTaskNotification(EventHandlerHelper& io_events, THandle& in_connection)
    {
        io_events.StartConnectionFunction(&in_connection.GetDSIConnection());
    }

    // The overload for the real handle class is not a template: Connection is only declared here,
    // and the body needs its complete type for GetDSIConnection.
    void StartTaskNotification(EventHandlerHelper& io_events, Connection& in_connection);

    // Zero selects the ANSI character and any other value the wide one; the task classes test
    // TWide against zero in the same way.
    template <int TWide>
    using TaskChar = std::conditional_t<(0 != TWide), SQLWCHAR, SQLCHAR>;

    namespace TaskResults
    {
        // Tells whether a call's output arguments may be passed on. SQL_SUCCESS and
        // SQL_SUCCESS_WITH_INFO qualify, SQL_NEED_DATA only when the caller asks for it, and
        // SQL_ERROR does not, so a failed call leaves the application's string buffer alone.
        inline bool HasOutputs(SQLRETURN in_result, bool in_needDataCounts)
        {
            return SQL_SUCCEEDED(in_result) || (in_needDataCounts && (SQL_NEED_DATA == in_result));
        }
    }

    // ---- SQLBrowseConnect and SQLDriverConnect share their output handling ----

    template <int TWide>
    struct BrowseConnectParameters
    {
        TaskChar<TWide>* m_inConnectionString;
        SQLSMALLINT m_stringLength1;
        TaskChar<TWide>* m_outConnectionString;
        SQLSMALLINT m_bufferLength;
        SQLSMALLINT* m_stringLength2Ptr;
    };

    // The five fields shared with BrowseConnectParameters must keep the same names and types in
    // both records, because WidenedCopy and ConnectStringTask reach them through the template
    // parameter.
    template <int TWide>
    struct DriverConnectParameters
    {
        SQLHWND m_windowHandle;
        TaskChar<TWide>* m_inConnectionString;
        SQLSMALLINT m_stringLength1;
        TaskChar<TWide>* m_outConnectionString;
        SQLSMALLINT m_bufferLength;
        SQLSMALLINT* m_stringLength2Ptr;
        SQLUSMALLINT m_driverCompletion;
    };

    // Calls the wide method of SQLBrowseConnect / SQLDriverConnect.
    template <class THandle>
    SQLRETURN CallConnectW(THandle& io_handle, BrowseConnectParameters<1>& in_p)
    {
        return io_handle.SQLBrowseConnectW(in_p.m_inConnectionString, in_p.m_stringLength1, in_p.m_outConnectionString,
                                           in_p.m_bufferLength, in_p.m_stringLength2Ptr);
    }

    // Overload resolution on the record type picks the connection's method, so ConnectStringTask
    // needs no branch for the function it serves.
    template <class THandle>
    SQLRETURN CallConnectW(THandle& io_handle, DriverConnectParameters<1>& in_p)
    {
        return io_handle.SQLDriverConnectW(in_p.m_windowHandle, in_p.m_inConnectionString, in_p.m_stringLength1,
                                           in_p.m_outConnectionString, in_p.m_bufferLength, in_p.m_stringLength2Ptr,
                                           in_p.m_driverCompletion);
    }

    // Builds the wide record for an ANSI call. The two string pointers stay null from the value
    // initialization, and the caller must set them to converted text and a wide buffer before
    // using the record. The length pointer remains the application's, so the wide method writes
    // its length straight there.
    template <template <int> class TParameters>
    TParameters<1> WidenedCopy(const TParameters<0>& in_p)
    {
        TParameters<1> result{};
        // The browse record lacks these two fields; if constexpr drops the branch for it, where a
        // plain if would not compile.
        if constexpr (std::is_same_v<TParameters<0>, DriverConnectParameters<0>>)
        {
            result.m_windowHandle = in_p.m_windowHandle;
            result.m_driverCompletion = in_p.m_driverCompletion;
        }
        // This still counts the narrow text. RunSynchronously hands the field to Convert together
        // with that text before it goes to the wide method.
        result.m_stringLength1 = in_p.m_stringLength1;
        result.m_bufferLength = in_p.m_bufferLength;
        result.m_stringLength2Ptr = in_p.m_stringLength2Ptr;
        return result;
    }

    // One connect-string function (browse or driver connect) in either width.
    template <template <int> class TParameters, int TWide, class THandle, class TTask>
    class ConnectStringTask : public ODBCTask<THandle, TTask>
    {
    public:
        using Handle = THandle;
        using Parameters = TParameters<TWide>;

        // Takes over the call's record and, for the wide class, points its strings and length at
        // members of this object. Such a task must stay at its address: a copied or moved one
        // would still have m_stringLength2Ptr pointing into the old object.
        ConnectStringTask(THandle* in_handle, const Parameters& in_parameters, std::int32_t in_functionID)
            : ODBCTask<THandle, TTask>(in_handle, in_functionID), m_parameters(in_parameters),
              m_firstBufferLength(in_parameters.m_bufferLength)
        {
            if constexpr (0 != TWide)
            {
                m_parameters.m_inConnectionString =
                    m_input.Capture(in_parameters.m_inConnectionString, m_parameters.m_stringLength1);
                m_parameters.m_outConnectionString = static_cast<SQLWCHAR*>(
                    m_output.Capture(in_parameters.m_outConnectionString, in_parameters.m_bufferLength, false));
                // The redirection happens even when the application passed no length pointer,
                // since CollectResult needs the length to copy the text out.
                m_parameters.m_stringLength2Ptr = &m_capturedLength2;
            }
        }

        // An asynchronous run takes the same path as a synchronous one, but with the task's own
        // record, whose pointers the constructor has already replaced in the wide class.
        SQLRETURN DoRun() { return TTask::RunSynchronously(*this->m_handle, m_parameters); }

        // The wide call works directly on the pointers in the record. The ANSI call converts the
        // input, lets the wide method fill a temporary buffer and converts that back into the
        // application's buffer.
        static SQLRETURN RunSynchronously(THandle& io_handle, Parameters& in_p)
        {
            if constexpr (0 != TWide)
            {
                return CallConnectW(io_handle, in_p);
            }
            else
            {
                TParameters<1> wide = WidenedCopy<TParameters>(in_p);
                // This object and the output below must outlive CallConnectW, because the wide
                // record points to the text they provide.
                TaskStrings::AnsiInput input;
                wide.m_inConnectionString =
                    input.Convert(in_p.m_inConnectionString, wide.m_stringLength1, TTask::TASK_NAME);
                TaskStrings::AnsiOutput output;
                wide.m_outConnectionString =
                    output.Prepare(in_p.m_outConnectionString, in_p.m_bufferLength, false, 0x7FFF);
                // The wide method has to be told the size of the temporary buffer it writes to,
                // not the byte size of the application's narrow one.
                wide.m_bufferLength = Support::FitLength<SQLSMALLINT>(output.GetWideLength());
                SQLRETURN result = CallConnectW(io_handle, wide);
                // Without usable outputs the temporary buffer holds nothing to convert, and
                // without an application buffer there is nowhere to put it.
                if (TaskResults::HasOutputs(result, TTask::NEED_DATA_HAS_OUTPUT) &&
                    (nullptr != in_p.m_outConnectionString))
                {
                    bool truncated = false;
                    const std::int32_t ansiLength =
                        output.CopyBack(in_p.m_outConnectionString, in_p.m_bufferLength, truncated);
                    // The wide method has already stored its count of code units, which is too
                    // small when characters take several bytes. Ten letters "é" in UTF-8 are 10
                    // units but 20 bytes: 20 > 10, so 20 is stored. For ten ASCII letters 10 > 10
                    // is false and the value stays.
                    if ((nullptr != in_p.m_stringLength2Ptr) && (ansiLength > *in_p.m_stringLength2Ptr))
                    {
                        // A longer text than the 16-bit argument can count was cut anyway (01004).
                        *in_p.m_stringLength2Ptr = Support::FitLength<SQLSMALLINT>(ansiLength);
                    }
                    if (truncated)
                    {
                        // The returned code replaces the wide method's, because the cut happened
                        // in the conversion, after that method had returned.
                        result = TaskStrings::PostTruncation(io_handle.GetDiagManager(), result);
                    }
                }
                return result;
            }
        }

        // Hands a finished task's outcome to the call that collects it. An ANSI task wrote to the
        // application's buffers while it ran, so its result alone is returned. A wide task copies
        // its captured length and text through the collecting call's pointers, which may differ
        // from those of the first call.
        SQLRETURN CollectResult(const void* in_collectParameters) override
        {
            SQLRETURN result = this->GetResult();
            if constexpr (0 != TWide)
            {
                if ((nullptr == in_collectParameters) || !TaskResults::HasOutputs(result, true))
                {
                    return result;
                }
                // The cast relies on the collecting call being the same function in the same
                // width, so that its record has this type.
                const Parameters& collecting = *static_cast<const Parameters*>(in_collectParameters);
                if (nullptr != collecting.m_stringLength2Ptr)
                {
                    *collecting.m_stringLength2Ptr = m_capturedLength2;
                }
                // The order of the tests matters: CopyTo does the copying, so testing the sizes
                // first would leave any buffer at least as large as the first one unfilled. With a
                // first buffer of 100, a text of 60 and a collecting buffer of 40, the copy is cut
                // and 40 < 100 posts the warning. With both buffers at 100 and a text of 150,
                // nothing is posted here.
                if (m_output.IsCaptured() &&
                    m_output.CopyTo(collecting.m_outConnectionString, collecting.m_bufferLength, m_capturedLength2,
                                    false) &&
                    (collecting.m_bufferLength < m_firstBufferLength))
                {
                    result = TaskStrings::PostTruncation(this->m_handle->GetDiagManager(), result);
                }
            }
            return result;
        }

    private:
        // In the wide class its string and length pointers lead to the members below, not to the
        // application's memory.
        Parameters m_parameters;
        SQLSMALLINT m_firstBufferLength;
        // Written by the wide method during the run and read when the task is collected; it stays
        // 0 if the method reports no length.
        SQLSMALLINT m_capturedLength2 = 0;
        TaskStrings::WideInputCopy m_input;
        TaskStrings::WideOutputCapture m_output;
    };

    // Passes itself to the base as TTask, through which the shared code reads TASK_NAME and
    // NEED_DATA_HAS_OUTPUT and calls RunSynchronously without virtual functions.
    template <int TWide, class THandle = Connection>
    class SQLBrowseConnectTask
        : public ConnectStringTask<BrowseConnectParameters, TWide, THandle, SQLBrowseConnectTask<TWide, THandle>>
    {
    public:
        static constexpr std::int32_t FUNCTION_ID = SQL_API_SQLBROWSECONNECT;
        static constexpr std::int32_t ASYNC_ID = ASYNC_SQLBROWSECONNECT;
        static constexpr const char* TASK_NAME = "SQLBrowseConnectTask";
        // A browse step that answers SQL_NEED_DATA describes the attributes still wanted in its
        // output string, so the ANSI path must convert the text for that result too.
        static constexpr bool NEED_DATA_HAS_OUTPUT = true;

        SQLBrowseConnectTask(THandle* in_handle, const BrowseConnectParameters<TWide>& in_parameters)
            : ConnectStringTask<BrowseConnectParameters, TWide, THandle, SQLBrowseConnectTask>(in_handle, in_parameters,
                                                                                               FUNCTION_ID)
        {
        }
    };

    template <int TWide, class THandle = Connection>
    class SQLDriverConnectTask
        : public ConnectStringTask<DriverConnectParameters, TWide, THandle, SQLDriverConnectTask<TWide, THandle>>
    {
    public:
        static constexpr std::int32_t FUNCTION_ID = SQL_API_SQLDRIVERCONNECT;
        static constexpr std::int32_t ASYNC_ID = ASYNC_SQLDRIVERCONNECT;
        static constexpr const char* TASK_NAME = "SQLDriverConnectTask";
        // The ANSI path converts the output string only after success; with SQL_NEED_DATA it
        // leaves the application's buffer as it was.
        static constexpr bool NEED_DATA_HAS_OUTPUT = false;

        SQLDriverConnectTask(THandle* in_handle, const DriverConnectParameters<TWide>& in_parameters)
            : ConnectStringTask<DriverConnectParameters, TWide, THandle, SQLDriverConnectTask>(in_handle, in_parameters,
                                                                                               FUNCTION_ID)
        {
        }
    };

    // ---- SQLConnect ----

    template <int TWide>
    struct ConnectParameters
    {
        TaskChar<TWide>* m_serverName;
        SQLSMALLINT m_nameLength1;
        TaskChar<TWide>* m_userName;
        SQLSMALLINT m_nameLength2;
        TaskChar<TWide>* m_authentication;
        SQLSMALLINT m_nameLength3;
    };

    // The function has inputs only, so there is nothing to copy out on collection and
    // CollectResult is not overridden.
    template <int TWide, class THandle = Connection>
    class SQLConnectTask : public ODBCTask<THandle, SQLConnectTask<TWide, THandle>>
    {
    public:
        using Handle = THandle;
        using Parameters = ConnectParameters<TWide>;
        static constexpr std::int32_t FUNCTION_ID = SQL_API_SQLCONNECT;
        static constexpr std::int32_t ASYNC_ID = ASYNC_SQLCONNECT;
        static constexpr const char* TASK_NAME = "SQLConnectTask";

        SQLConnectTask(THandle* in_handle, const Parameters& in_parameters)
            : ODBCTask<THandle, SQLConnectTask>(in_handle, FUNCTION_ID), m_parameters(in_parameters)
        {
            if constexpr (0 != TWide)
            {
                // Each string has a copy object of its own, since all three must stay readable
                // until the run ends. Each is captured along with its own length field, which
                // keeps text and length paired.
                m_parameters.m_serverName = m_copies[0].Capture(in_parameters.m_serverName, m_parameters.m_nameLength1);
                m_parameters.m_userName = m_copies[1].Capture(in_parameters.m_userName, m_parameters.m_nameLength2);
                m_parameters.m_authentication =
                    m_copies[2].Capture(in_parameters.m_authentication, m_parameters.m_nameLength3);
            }
        }

        SQLRETURN DoRun() { return RunSynchronously(*this->m_handle, m_parameters); }

        static SQLRETURN RunSynchronously(THandle& io_handle, Parameters& in_p)
        {
            if constexpr (0 != TWide)
            {
                return io_handle.SQLConnectW(in_p.m_serverName, in_p.m_nameLength1, in_p.m_userName, in_p.m_nameLength2,
                                             in_p.m_authentication, in_p.m_nameLength3);
            }
            else
            {
                // Three converters are needed because the wide method reads the three texts in one
                // call; they live until it returns.
                TaskStrings::AnsiInput inputs[3];
                // Convert works on these local lengths, and the same variables then accompany the
                // wide texts, so the caller's record keeps its narrow lengths.
                SQLSMALLINT lengths[3] = {in_p.m_nameLength1, in_p.m_nameLength2, in_p.m_nameLength3};
                SQLWCHAR* server = inputs[0].Convert(in_p.m_serverName, lengths[0], TASK_NAME);
                SQLWCHAR* user = inputs[1].Convert(in_p.m_userName, lengths[1], TASK_NAME);
                SQLWCHAR* authentication = inputs[2].Convert(in_p.m_authentication, lengths[2], TASK_NAME);
                return io_handle.SQLConnectW(server, lengths[0], user, lengths[1], authentication, lengths[2]);
            }
        }

    private:
        Parameters m_parameters;
        TaskStrings::WideInputCopy m_copies[3];
    };

    // ---- SQLDisconnect and SQLEndTran ----

    struct NoParameters
    {
    };

    // There are no arguments to keep, so the constructor ignores the empty record, which exists
    // only because DoTask expects every task class to have a Parameters type.
    template <class THandle = Connection>
    class SQLDisconnectTask : public ODBCTask<THandle, SQLDisconnectTask<THandle>>
    {
    public:
        using Handle = THandle;
        using Parameters = NoParameters;
        static constexpr std::int32_t FUNCTION_ID = SQL_API_SQLDISCONNECT;
        static constexpr std::int32_t ASYNC_ID = ASYNC_SQLDISCONNECT;
        static constexpr const char* TASK_NAME = "SQLDisconnectTask";

        SQLDisconnectTask(THandle* in_handle, const Parameters&)
            : ODBCTask<THandle, SQLDisconnectTask>(in_handle, FUNCTION_ID)
        {
        }

        SQLRETURN DoRun() { return this->m_handle->SQLDisconnect(); }
        static SQLRETURN RunSynchronously(THandle& io_handle, Parameters&) { return io_handle.SQLDisconnect(); }
    };

    struct EndTranParameters
    {
        SQLSMALLINT m_completionType;
    };

    // Ends the transaction of a single connection. The record holds one plain value, so copying it
    // is enough for the task to outlast the call that started it.
    template <class THandle = Connection>
    class SQLEndTranTask : public ODBCTask<THandle, SQLEndTranTask<THandle>>
    {
    public:
        using Handle = THandle;
        using Parameters = EndTranParameters;
        static constexpr std::int32_t FUNCTION_ID = SQL_API_SQLENDTRAN;
        static constexpr std::int32_t ASYNC_ID = ASYNC_SQLENDTRAN;
        static constexpr const char* TASK_NAME = "SQLEndTranTask";

        SQLEndTranTask(THandle* in_handle, const Parameters& in_parameters)
            : ODBCTask<THandle, SQLEndTranTask>(in_handle, FUNCTION_ID), m_parameters(in_parameters)
        {
        }

        SQLRETURN DoRun() { return RunSynchronously(*this->m_handle, m_parameters); }
        static SQLRETURN RunSynchronously(THandle& io_handle, Parameters& in_p)
        {
            // The handle type is fixed because the object is already known to be a connection; the
            // completion type passes through unchanged for the connection to judge.
            return io_handle.SQLEndTran(SQL_HANDLE_DBC, in_p.m_completionType);
        }

    private:
        Parameters m_parameters;
    };

    // ---- SQLSetConnectAttr ----

    struct SetConnectAttrParameters
    {
        SQLINTEGER m_attribute;
        // Holds either the address of a text or an integer carried in the pointer itself; only the
        // attribute's type tells which, so it must be looked up before the value is dereferenced.
        SQLPOINTER m_value;
        // For a string attribute this counts bytes in both widths, unlike the character counts of
        // the connect functions.
        SQLINTEGER m_stringLength;
    };

    // The value type of a connection attribute: the standard table, else the connection's
    // driver-defined attributes; neither raises HY092 "InvalidAttrIdent" with the number.
    template <class THandle>
    Support::AttributeType ConnectionAttributeType(THandle& in_connection, SQLINTEGER in_attribute)
    {
        // The standard table is asked first, so a driver-defined attribute with the number of a
        // standard one would get the standard type.
        if (ConnectionAttributesInfo::IsODBCAttribute(in_attribute))
        {
            return ConnectionAttributesInfo::GetAttributeType(in_attribute);
        }
        if (in_connection.GetAttributes().IsCustomAttribute(in_attribute))
        {
            return in_connection.GetAttributes().GetCustomAttributeType(in_attribute);
        }
        DROVO_THROW(MakeError(ODBCMessage::InvalidAttrIdent, std::vector<Support::drovo_wstring>{Support::drovo_wstring(
                                                                 std::to_string(in_attribute))}));
    }

    // Sets one connection attribute. The ANSI class must know the value's type before the call,
    // because only strings are converted.
    template <int TWide, class THandle = Connection>
    class SQLSetConnectAttrTask : public ODBCTask<THandle, SQLSetConnectAttrTask<TWide, THandle>>
    {
    public:
        using Handle = THandle;
        using Parameters = SetConnectAttrParameters;
        static constexpr std::int32_t FUNCTION_ID = SQL_API_SQLSETCONNECTATTR;
        // Attribute changes never run asynchronously.
        static constexpr std::int32_t ASYNC_ID = NEVER_ASYNC;
        static constexpr const char* TASK_NAME = "SQLSetConnectAttrTask";

        SQLSetConnectAttrTask(THandle* in_handle, const Parameters& in_parameters)
            : ODBCTask<THandle, SQLSetConnectAttrTask>(in_handle, FUNCTION_ID), m_parameters(in_parameters)
        {
            // The lookup raises for an unknown attribute, so constructing the task can throw.
            const bool isString =
                Support::ATTR_WSTRING == ConnectionAttributeType(*in_handle, in_parameters.m_attribute);
            if ((0 != TWide) && isString)
            {
                m_parameters.m_value = m_copy.CaptureBytes(in_parameters.m_value, m_parameters.m_stringLength);
            }
        }

        SQLRETURN DoRun() { return RunSynchronously(*this->m_handle, m_parameters); }

        static SQLRETURN RunSynchronously(THandle& io_handle, Parameters& in_p)
        {
            if constexpr (0 != TWide)
            {
                // No type lookup takes place on this path: the value goes on as it came, and an
                // unknown attribute is left to the connection's method. The ANSI path raises HY092
                // itself before that method is called.
                return io_handle.SQLSetConnectAttr(in_p.m_attribute, in_p.m_value, in_p.m_stringLength);
            }
            else
            {
                // An integer value must not be read as text: SQL_ATTR_AUTOCOMMIT with
                // SQL_AUTOCOMMIT_OFF arrives as the pointer value 0. A null string has nothing to
                // convert either, so both go on unchanged with the length given.
                if ((Support::ATTR_WSTRING != ConnectionAttributeType(io_handle, in_p.m_attribute)) ||
                    (nullptr == in_p.m_value))
                {
                    return io_handle.SQLSetConnectAttr(in_p.m_attribute, in_p.m_value, in_p.m_stringLength);
                }
                TaskStrings::AnsiInput input;
                // A local copy, because the length is passed to Convert with the narrow text and
                // then on with the wide one, while the record keeps the application's value.
                std::int32_t length = in_p.m_stringLength;
                SQLWCHAR* wide = input.Convert(static_cast<const SQLCHAR*>(in_p.m_value), length, true);
                return io_handle.SQLSetConnectAttr(in_p.m_attribute, wide, length);
            }
        }

    private:
        Parameters m_parameters;
        // Used only by the wide class and only for string attributes; it provides the text that
        // m_parameters.m_value then points to.
        TaskStrings::WideInputCopy m_copy;
    };
}

#endif
