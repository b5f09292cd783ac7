// The task classes of the statement functions that DoTask dispatches. Functions with character
// arguments have an ANSI <0> and a wide <1> class: the wide ones copy their input text when a
// task is made, and SQLDescribeColW / SQLColAttributeW (string fields) produce their text and
// lengths into the task, handed to the call that collects it; the ANSI ones convert at the
// boundary and run the wide method. Catalog functions turn their names into owned strings and
// run through the parent connection's ExecuteCatalogFunction.
//
// Templates over the handle class (Statement by default), as for the connection tasks.
#ifndef DROVO_ODBC_CINTERFACE_STATEMENTTASKS_H
#define DROVO_ODBC_CINTERFACE_STATEMENTTASKS_H

#include "ODBC/CInterface/ConnectionTasks.h"
#include "Support/FitLength.h"
#include "Support/Variant.h"
#include "Support/drovo_wstring.h"

#include <array>
#include <cstddef>
#include <vector>

namespace Drovo::ODBC
{
    // A forward declaration is enough here: Statement is used as a default template argument and
    // by reference, and its members are looked up when a task is instantiated.
    class Statement;

    // Defined out of line because it calls a member of Statement, which is still incomplete at
    // this point.
    void StartTaskNotification(EventHandlerHelper& io_events, Statement& in_statement);

    // Descriptor fields whose value is text.
    constexpr bool IsCharacterDescriptorField(SQLUSMALLINT in_field)
    {
        // A field that is not listed, known or unknown, counts as not being text, and
        // SQLColAttributeTask then hands the caller's pointer straight to the wide method. A
        // further text field has to be listed here, or an ANSI caller would receive wide
        // characters for it.
        switch (in_field)
        {
            case SQL_DESC_TYPE_NAME:
            case SQL_DESC_TABLE_NAME:
            case SQL_DESC_SCHEMA_NAME:
            case SQL_DESC_CATALOG_NAME:
            case SQL_DESC_LABEL:
            case SQL_DESC_BASE_COLUMN_NAME:
            case SQL_DESC_BASE_TABLE_NAME:
            case SQL_DESC_LITERAL_PREFIX:
            case SQL_DESC_LITERAL_SUFFIX:
            case SQL_DESC_LOCAL_TYPE_NAME:
            case SQL_DESC_NAME:
                return true;
            default:
                return false;
        }
    }

    // ---- functions without character data: one class each over a small traits type ----

    template <class TTraits, class THandle = Statement>
    class PlainStatementTask : public ODBCTask<THandle, PlainStatementTask<TTraits, THandle>>
    {
    public:
        using Handle = THandle;
        using Parameters = typename TTraits::Parameters;
        // The ids and the name are repeated from the traits so that code working on a task class
        // can read them there, in the same way as on the hand-written task classes below.
        static constexpr std::int32_t FUNCTION_ID = TTraits::FUNCTION_ID;
        static constexpr std::int32_t ASYNC_ID = TTraits::ASYNC_ID;
        static constexpr const char* TASK_NAME = TTraits::TASK_NAME;

        // The parameter struct is copied, but not what its pointers refer to. Output is written
        // straight into the application's buffers, so these must stay valid until the task has
        // run.
        PlainStatementTask(THandle* in_handle, const Parameters& in_parameters)
            : ODBCTask<THandle, PlainStatementTask>(in_handle, FUNCTION_ID), m_parameters(in_parameters)
        {
        }

        SQLRETURN DoRun() { return RunSynchronously(*this->m_handle, m_parameters); }
        // Both ways of running meet here: DoRun passes the task's own copy of the parameters,
        // while a direct call passes the caller's struct and needs no task object.
        static SQLRETURN RunSynchronously(THandle& io_handle, Parameters& in_p)
        {
            return TTraits::Run(io_handle, in_p);
        }

    private:
        Parameters m_parameters;
    };

// Generates a traits struct and an alias template for one function. SQLFetchTask, for example,
// yields SQLFetchTaskTraits, the task name "SQLFetchTask" and the alias SQLFetchTask<THandle>. The
// body is an expression over h (the handle) and p (the parameters); commas in it must stay inside
// parentheses, or the preprocessor splits it into further arguments. Since Run is a template,
// members of h are resolved on instantiation. The cast of p to void keeps bodies without
// parameters free of an unused-parameter warning.
#define DROVO_PLAIN_TASK(in_class, in_api, in_async, in_parameters, in_body)                                           \
    struct in_class##Traits                                                                                            \
    {                                                                                                                  \
        using Parameters = in_parameters;                                                                              \
        static constexpr std::int32_t FUNCTION_ID = in_api;                                                            \
        static constexpr std::int32_t ASYNC_ID = in_async;                                                             \
        static constexpr const char* TASK_NAME = #in_class;                                                            \
        template <class THandle>                                                                                       \
        static SQLRETURN Run(THandle& h, Parameters& p)                                                                \
        {                                                                                                              \
            (void)p;                                                                                                   \
            return in_body;                                                                                            \
        }                                                                                                              \
    };                                                                                                                 \
    template <class THandle = Statement>                                                                               \
    using in_class = PlainStatementTask<in_class##Traits, THandle>;

    // The parameter structs hold the arguments of an ODBC function without its statement handle,
    // in the order of the function's signature.
    struct DescribeParamParameters
    {
        SQLUSMALLINT m_parameterNumber;
        SQLSMALLINT* m_dataTypePtr;
        SQLULEN* m_parameterSizePtr;
        SQLSMALLINT* m_decimalDigitsPtr;
        SQLSMALLINT* m_nullablePtr;
    };
    struct FetchScrollParameters
    {
        SQLSMALLINT m_fetchOrientation;
        SQLLEN m_fetchOffset;
    };
    struct GetDataParameters
    {
        SQLUSMALLINT m_columnNumber;
        SQLSMALLINT m_targetType;
        // The value and indicator pointers belong to the application and reach SQLGetData
        // unchanged; unlike the wide text tasks below, there is no buffer in the task between
        // them.
        SQLPOINTER m_targetValuePtr;
        SQLLEN m_bufferLength;
        SQLLEN* m_strLenOrIndPtr;
    };
    struct GetTypeInfoParameters
    {
        SQLSMALLINT m_dataType;
    };
    // Shared by SQLNumParams and SQLNumResultCols, which both return a single count through one
    // pointer.
    struct CountParameters
    {
        SQLSMALLINT* m_countPtr;
    };
    struct ParamDataParameters
    {
        SQLPOINTER* m_valuePtrPtr;
    };
    struct PutDataParameters
    {
        // The data is not copied when a task is made, so the application's buffer has to keep its
        // contents until SQLPutData has consumed it.
        SQLPOINTER m_dataPtr;
        SQLLEN m_strLenOrInd;
    };
    struct SetPosParameters
    {
        SQLSETPOSIROW m_rowNumber;
        SQLUSMALLINT m_operation;
        SQLUSMALLINT m_lockType;
    };

    // The catalog function ids of the connection's catalog execution.
    enum CatalogFunctionId : std::int32_t
    {
        // These numbers are passed as they are to ExecuteCatalogFunction, so they must agree with
        // what the connection expects and cannot be renumbered here alone. The sequence has a gap:
        // 1 to 3 are not defined.
        CATALOG_TABLES = 0,
        CATALOG_TABLE_PRIVILEGES = 4,
        CATALOG_COLUMNS = 5,
        CATALOG_COLUMN_PRIVILEGES = 6,
        CATALOG_FOREIGN_KEYS = 7,
        CATALOG_PRIMARY_KEYS = 8,
        CATALOG_SPECIAL_COLUMNS = 9,
        CATALOG_STATISTICS = 10,
        CATALOG_PROCEDURES = 11,
        CATALOG_PROCEDURE_COLUMNS = 12,
        CATALOG_TYPE_INFO = 13
    };

    // Most of these bodies call the statement itself. SQLExecute and SQLGetTypeInfo go through the
    // parent connection instead and pass the statement along as the first argument. SQLGetTypeInfo
    // runs as a catalog function whose single argument is a signed 16-bit value, because ODBC type
    // codes can be negative, for example SQL_WVARCHAR with -9.
    DROVO_PLAIN_TASK(SQLDescribeParamTask, SQL_API_SQLDESCRIBEPARAM, ASYNC_SQLDESCRIBEPARAM, DescribeParamParameters,
                     h.SQLDescribeParam(p.m_parameterNumber, p.m_dataTypePtr, p.m_parameterSizePtr,
                                        p.m_decimalDigitsPtr, p.m_nullablePtr))
    DROVO_PLAIN_TASK(SQLExecuteTask, SQL_API_SQLEXECUTE, ASYNC_SQLEXECUTE, NoParameters,
                     h.GetParentConnection()->SQLExecute(h))
    DROVO_PLAIN_TASK(SQLFetchScrollTask, SQL_API_SQLFETCHSCROLL, ASYNC_SQLFETCHSCROLL, FetchScrollParameters,
                     h.SQLFetchScroll(p.m_fetchOrientation, p.m_fetchOffset))
    DROVO_PLAIN_TASK(SQLFetchTask, SQL_API_SQLFETCH, ASYNC_SQLFETCH, NoParameters, h.SQLFetch())
    DROVO_PLAIN_TASK(SQLGetDataTask, SQL_API_SQLGETDATA, ASYNC_SQLGETDATA, GetDataParameters,
                     h.SQLGetData(p.m_columnNumber, p.m_targetType, p.m_targetValuePtr, p.m_bufferLength,
                                  p.m_strLenOrIndPtr))
    DROVO_PLAIN_TASK(SQLGetTypeInfoTask, SQL_API_SQLGETTYPEINFO, ASYNC_SQLGETTYPEINFO, GetTypeInfoParameters,
                     h.GetParentConnection()->ExecuteCatalogFunction(
                         h, CATALOG_TYPE_INFO,
                         std::vector<Support::Variant>{Support::Variant(static_cast<std::int16_t>(p.m_dataType))}))
    DROVO_PLAIN_TASK(SQLMoreResultsTask, SQL_API_SQLMORERESULTS, ASYNC_SQLMORERESULTS, NoParameters, h.SQLMoreResults())
    DROVO_PLAIN_TASK(SQLNumParamsTask, SQL_API_SQLNUMPARAMS, ASYNC_SQLNUMPARAMS, CountParameters,
                     h.SQLNumParams(p.m_countPtr))
    DROVO_PLAIN_TASK(SQLNumResultColsTask, SQL_API_SQLNUMRESULTCOLS, ASYNC_SQLNUMRESULTCOLS, CountParameters,
                     h.SQLNumResultCols(p.m_countPtr))
    DROVO_PLAIN_TASK(SQLParamDataTask, SQL_API_SQLPARAMDATA, ASYNC_SQLPARAMDATA, ParamDataParameters,
                     h.SQLParamData(p.m_valuePtrPtr))
    DROVO_PLAIN_TASK(SQLPutDataTask, SQL_API_SQLPUTDATA, ASYNC_SQLPUTDATA, PutDataParameters,
                     h.SQLPutData(p.m_dataPtr, p.m_strLenOrInd))
    DROVO_PLAIN_TASK(SQLSetPosTask, SQL_API_SQLSETPOS, ASYNC_SQLSETPOS, SetPosParameters,
                     h.SQLSetPos(p.m_rowNumber, p.m_operation, p.m_lockType))
#undef DROVO_PLAIN_TASK

    // ---- SQLExecDirect and SQLPrepare: one input text ----

    template <int TWide>
    struct StatementTextParameters
    {
        // The text needs a terminator only when the length is SQL_NTS; otherwise the length
        // decides where it ends.
        TaskChar<TWide>* m_statementText;
        SQLINTEGER m_textLength;
    };

    // One class serves both functions because they take the same arguments. TIsPrepare picks the
    // ids, the task name and the final call at compile time, so the two uses are separate types
    // without a run-time switch.
    template <int TWide, bool TIsPrepare, class THandle>
    class StatementTextTask : public ODBCTask<THandle, StatementTextTask<TWide, TIsPrepare, THandle>>
    {
    public:
        using Handle = THandle;
        using Parameters = StatementTextParameters<TWide>;
        static constexpr std::int32_t FUNCTION_ID = TIsPrepare ? SQL_API_SQLPREPARE : SQL_API_SQLEXECDIRECT;
        static constexpr std::int32_t ASYNC_ID = TIsPrepare ? ASYNC_SQLPREPARE : ASYNC_SQLEXECDIRECT;
        static constexpr const char* TASK_NAME = TIsPrepare ? "SQLPrepareTask" : "SQLExecDirectTask";

        StatementTextTask(THandle* in_handle, const Parameters& in_parameters)
            : ODBCTask<THandle, StatementTextTask>(in_handle, FUNCTION_ID), m_parameters(in_parameters)
        {
            // From here on the parameters refer to the text returned by Capture rather than to the
            // caller's pointer, so a wide task does not depend on the application leaving its
            // buffer alone. An ANSI task keeps the caller's pointer and reads it when it runs, so
            // that text must still be there then.
            if constexpr (0 != TWide)
            {
                m_parameters.m_statementText = m_copy.Capture(in_parameters.m_statementText, m_parameters.m_textLength);
            }
        }

        SQLRETURN DoRun() { return RunSynchronously(*this->m_handle, m_parameters); }

        static SQLRETURN RunSynchronously(THandle& io_handle, Parameters& in_p)
        {
            // The wide branch serves a direct run with the caller's pointer and a task run with
            // the captured one; the code is the same because the constructor has already swapped
            // the pointer.
            if constexpr (0 != TWide)
            {
                return Call(io_handle, in_p.m_statementText, in_p.m_textLength);
            }
            else
            {
                // The converter object is a local of this branch so that it stays alive across
                // Call, which uses the text obtained from it. The length is worked on in a local
                // variable, so in_p keeps the length the caller gave for the ANSI text.
                TaskStrings::AnsiInput input;
                std::int32_t length = in_p.m_textLength;
                SQLWCHAR* text = input.Convert(in_p.m_statementText, length, false);
                return Call(io_handle, text, length);
            }
        }

    private:
        static SQLRETURN Call(THandle& io_handle, SQLWCHAR* in_text, SQLINTEGER in_length)
        {
            // Preparing is a matter for the statement alone, while direct execution goes through
            // the parent connection, as SQLExecute does above. Both receive wide text, whatever
            // the application passed.
            if constexpr (TIsPrepare)
            {
                return io_handle.SQLPrepareW(in_text, in_length);
            }
            else
            {
                return io_handle.GetParentConnection()->SQLExecDirectW(io_handle, in_text, in_length);
            }
        }

        Parameters m_parameters;
        // Has to live as long as the task, because m_parameters points to the text captured
        // through it.
        TaskStrings::WideInputCopy m_copy;
    };

    // The alias fixes TIsPrepare, so callers choose just the text width: <0> for ANSI, <1> for
    // wide.
    template <int TWide, class THandle = Statement>
    using SQLExecDirectTask = StatementTextTask<TWide, false, THandle>;
    template <int TWide, class THandle = Statement>
    using SQLPrepareTask = StatementTextTask<TWide, true, THandle>;

    // ---- SQLDescribeCol ----

    template <int TWide>
    struct DescribeColParameters
    {
        SQLUSMALLINT m_columnNumber;
        TaskChar<TWide>* m_columnName;
        // Counted in characters, as ODBC defines it for SQLDescribeCol. This is why Capture,
        // Prepare and CopyTo get false as their flag in this class, while SQLColAttribute, which
        // counts in bytes, passes true.
        SQLSMALLINT m_bufferLength;
        SQLSMALLINT* m_nameLengthPtr;
        SQLSMALLINT* m_dataTypePtr;
        SQLULEN* m_columnSizePtr;
        SQLSMALLINT* m_decimalDigitsPtr;
        SQLSMALLINT* m_nullablePtr;
    };

    template <int TWide, class THandle = Statement>
    class SQLDescribeColTask : public ODBCTask<THandle, SQLDescribeColTask<TWide, THandle>>
    {
    public:
        using Handle = THandle;
        using Parameters = DescribeColParameters<TWide>;
        static constexpr std::int32_t FUNCTION_ID = SQL_API_SQLDESCRIBECOL;
        static constexpr std::int32_t ASYNC_ID = ASYNC_SQLDESCRIBECOL;
        static constexpr const char* TASK_NAME = "SQLDescribeColTask";

        // The buffer size of the call that makes the task is remembered apart from the parameters,
        // because CollectResult compares it with the size given by the collecting call.
        SQLDescribeColTask(THandle* in_handle, const Parameters& in_parameters)
            : ODBCTask<THandle, SQLDescribeColTask>(in_handle, FUNCTION_ID), m_parameters(in_parameters),
              m_firstBufferLength(in_parameters.m_bufferLength)
        {
            // The driver writes into members of this object, and CollectResult copies them out
            // later. The pointers are redirected even where the application passed null, so the
            // run always has a target and the null check moves to Store. As m_parameters now
            // points into the object itself, a member-wise copy of a task would still refer to the
            // original.
            if constexpr (0 != TWide)
            {
                m_parameters.m_columnName = static_cast<SQLWCHAR*>(
                    m_output.Capture(in_parameters.m_columnName, in_parameters.m_bufferLength, false));
                m_parameters.m_nameLengthPtr = &m_nameLength;
                m_parameters.m_dataTypePtr = &m_dataType;
                m_parameters.m_columnSizePtr = &m_columnSize;
                m_parameters.m_decimalDigitsPtr = &m_decimalDigits;
                m_parameters.m_nullablePtr = &m_nullable;
            }
        }

        SQLRETURN DoRun() { return RunSynchronously(*this->m_handle, m_parameters); }

        static SQLRETURN RunSynchronously(THandle& io_handle, Parameters& in_p)
        {
            if constexpr (0 != TWide)
            {
                // In a direct run these are the application's own pointers, so nothing has to be
                // collected afterwards. In a task run they are the members set up by the
                // constructor.
                return io_handle.SQLDescribeColW(in_p.m_columnNumber, in_p.m_columnName, in_p.m_bufferLength,
                                                 in_p.m_nameLengthPtr, in_p.m_dataTypePtr, in_p.m_columnSizePtr,
                                                 in_p.m_decimalDigitsPtr, in_p.m_nullablePtr);
            }
            else
            {
                TaskStrings::AnsiOutput output;
                // The driver fills a wide buffer first. The limit 0x7FFF is 32767, the largest
                // value a SQLSMALLINT can hold, which matters because the wide length is passed on
                // in that type.
                SQLWCHAR* name = output.Prepare(in_p.m_columnName, in_p.m_bufferLength, false, 0x7FFF);
                SQLRETURN result = io_handle.SQLDescribeColW(
                    in_p.m_columnNumber, name, Support::FitLength<SQLSMALLINT>(output.GetWideLength()),
                    in_p.m_nameLengthPtr, in_p.m_dataTypePtr, in_p.m_columnSizePtr, in_p.m_decimalDigitsPtr,
                    in_p.m_nullablePtr);
                // With a null name the application asks just for the length and the column data,
                // so there is nothing to convert back. After a failure the name buffer is left as
                // it was.
                if (SQL_SUCCEEDED(result) && (nullptr != in_p.m_columnName))
                {
                    bool truncated = false;
                    const std::int32_t ansiLength = output.CopyBack(in_p.m_columnName, in_p.m_bufferLength, truncated);
                    // The driver reports the length in wide characters, but the ANSI form can need
                    // more bytes. A name of 4 characters with one that takes two bytes becomes 5
                    // bytes, and 5 > 4 raises the reported length to 5. A smaller converted length
                    // changes nothing, so a full length of 40 reported for a name that was cut is
                    // kept.
                    if ((nullptr != in_p.m_nameLengthPtr) && (ansiLength > *in_p.m_nameLengthPtr))
                    {
                        *in_p.m_nameLengthPtr = Support::FitLength<SQLSMALLINT>(ansiLength);
                    }
                    // A name that fitted as wide text can still be cut by the conversion. The
                    // driver knows nothing of that, so the warning is posted here, and the result
                    // to return comes from PostTruncation.
                    if (truncated)
                    {
                        result = TaskStrings::PostTruncation(io_handle.GetDiagManager(), result);
                    }
                }
                return result;
            }
        }

        SQLRETURN CollectResult(const void* in_collectParameters) override
        {
            // The stored result of the run is the starting point. An ANSI task returns it
            // unchanged, because its run has already written to the application's pointers.
            SQLRETURN result = this->GetResult();
            if constexpr (0 != TWide)
            {
                // Without collecting parameters, or when the result carries no outputs, the
                // application's variables stay untouched instead of receiving the zero defaults of
                // the members.
                if ((nullptr == in_collectParameters) || !TaskResults::HasOutputs(result, true))
                {
                    return result;
                }
                // The caller must pass the same parameter type that this task class uses; the cast
                // from void has no way to check it.
                const Parameters& c = *static_cast<const Parameters*>(in_collectParameters);
                Store(c.m_nameLengthPtr, m_nameLength);
                Store(c.m_dataTypePtr, m_dataType);
                Store(c.m_columnSizePtr, m_columnSize);
                Store(c.m_decimalDigitsPtr, m_decimalDigits);
                Store(c.m_nullablePtr, m_nullable);
                // The order of the conditions matters: CopyTo delivers the name, so it has to run
                // before the size comparison, which would otherwise skip the copy. The comparison
                // avoids a second warning. If the first call gave 20 characters, the collecting
                // call gives 10 and the name has 15, the run saw no truncation and the warning is
                // posted here. If both calls gave 10, the run itself already met the short buffer.
                if (m_output.IsCaptured() && m_output.CopyTo(c.m_columnName, c.m_bufferLength, m_nameLength, false) &&
                    (c.m_bufferLength < m_firstBufferLength))
                {
                    result = TaskStrings::PostTruncation(this->m_handle->GetDiagManager(), result);
                }
            }
            return result;
        }

    private:
        // A null target means that the application does not want this value, which ODBC allows for
        // these outputs.
        template <typename T>
        static void Store(T* out_target, T in_value)
        {
            if (nullptr != out_target)
            {
                *out_target = in_value;
            }
        }

        Parameters m_parameters;
        SQLSMALLINT m_firstBufferLength;
        // Targets of a wide run. They start at zero, so they hold defined values even if the
        // driver leaves one unset.
        SQLSMALLINT m_nameLength = 0;
        SQLSMALLINT m_dataType = 0;
        SQLULEN m_columnSize = 0;
        SQLSMALLINT m_decimalDigits = 0;
        SQLSMALLINT m_nullable = 0;
        // Holds the name between the run and its collection, so it must not be released before
        // CollectResult has copied from it.
        TaskStrings::WideOutputCapture m_output;
    };

    // ---- SQLColAttribute ----

    struct ColAttributeParameters
    {
        SQLUSMALLINT m_columnNumber;
        SQLUSMALLINT m_fieldIdentifier;
        // Untyped because its meaning depends on the field: text in the width of the called
        // function for a character field, which is why the ANSI path below casts it to SQLCHAR.
        SQLPOINTER m_characterAttributePtr;
        // Counted in bytes for text fields, also in the wide function, unlike the character count
        // of SQLDescribeCol.
        SQLSMALLINT m_bufferLength;
        SQLSMALLINT* m_stringLengthPtr;
        SQLLEN* m_numericAttributePtr;
    };

    // The work depends on width and field. Wide text is captured in the task and collected later,
    // ANSI text is converted during the run, and other fields go directly to the application's
    // pointers in both widths.
    template <int TWide, class THandle = Statement>
    class SQLColAttributeTask : public ODBCTask<THandle, SQLColAttributeTask<TWide, THandle>>
    {
    public:
        using Handle = THandle;
        using Parameters = ColAttributeParameters;
        static constexpr std::int32_t FUNCTION_ID = SQL_API_SQLCOLATTRIBUTE;
        static constexpr std::int32_t ASYNC_ID = ASYNC_SQLCOLATTRIBUTE;
        static constexpr const char* TASK_NAME = "SQLColAttributeTask";

        SQLColAttributeTask(THandle* in_handle, const Parameters& in_parameters)
            : ODBCTask<THandle, SQLColAttributeTask>(in_handle, FUNCTION_ID), m_parameters(in_parameters),
              m_firstBufferLength(in_parameters.m_bufferLength),
              m_isStringField((0 != TWide) && IsCharacterDescriptorField(in_parameters.m_fieldIdentifier))
        {
            // Fields that are not text keep the application's pointers, so the run writes their
            // value directly and CollectResult has nothing to hand over. For text the three
            // outputs are redirected together, so that text, length and number are delivered in
            // one step.
            if (m_isStringField)
            {
                m_parameters.m_characterAttributePtr =
                    m_output.Capture(in_parameters.m_characterAttributePtr, in_parameters.m_bufferLength, true);
                m_parameters.m_stringLengthPtr = &m_stringLength;
                m_parameters.m_numericAttributePtr = &m_numericAttribute;
            }
        }

        SQLRETURN DoRun() { return RunSynchronously(*this->m_handle, m_parameters); }

        static SQLRETURN RunSynchronously(THandle& io_handle, Parameters& in_p)
        {
            // Covers the wide class and, in the ANSI class, the fields without text. No conversion
            // is needed in either case, so the arguments pass through unchanged. What follows is
            // reached just by ANSI calls for a character field.
            if ((0 != TWide) || !IsCharacterDescriptorField(in_p.m_fieldIdentifier))
            {
                return io_handle.SQLColAttributeW(in_p.m_columnNumber, in_p.m_fieldIdentifier,
                                                  in_p.m_characterAttributePtr, in_p.m_bufferLength,
                                                  in_p.m_stringLengthPtr, in_p.m_numericAttributePtr);
            }
            SQLCHAR* narrow = static_cast<SQLCHAR*>(in_p.m_characterAttributePtr);
            TaskStrings::AnsiOutput output;
            // The flag is true because the length counts bytes. The limit 0x7FFF, or 32767, again
            // keeps the wide length within the SQLSMALLINT parameter of the driver method.
            SQLWCHAR* wide = output.Prepare(narrow, in_p.m_bufferLength, true, 0x7FFF);
            SQLRETURN result = io_handle.SQLColAttributeW(in_p.m_columnNumber, in_p.m_fieldIdentifier, wide,
                                                          Support::FitLength<SQLSMALLINT>(output.GetWideLength()),
                                                          in_p.m_stringLengthPtr, in_p.m_numericAttributePtr);
            // The wide method reports a length in bytes, while the ANSI caller expects the size of
            // narrow text. Dividing by the unit size turns 20 bytes into 10 characters with
            // two-byte units, or into 5 with four-byte units. This has to come before the
            // comparison with ansiLength below, which would otherwise compare different units.
            if (nullptr != in_p.m_stringLengthPtr)
            {
                *in_p.m_stringLengthPtr =
                    static_cast<SQLSMALLINT>(*in_p.m_stringLengthPtr / TaskStrings::DriverManagerUnitSize());
            }
            if (SQL_SUCCEEDED(result) && (nullptr != narrow))
            {
                bool truncated = false;
                const std::int32_t ansiLength = output.CopyBack(narrow, in_p.m_bufferLength, truncated);
                // As with SQLDescribeCol, the length is raised when the converted text takes more
                // bytes than there were characters, and is never lowered. A reported 10 with 12
                // converted bytes becomes 12.
                if ((nullptr != in_p.m_stringLengthPtr) && (ansiLength > *in_p.m_stringLengthPtr))
                {
                    *in_p.m_stringLengthPtr = Support::FitLength<SQLSMALLINT>(ansiLength);
                }
                // The narrow copy can be cut even though the driver's wide text fitted, so the
                // truncation is reported from here.
                if (truncated)
                {
                    result = TaskStrings::PostTruncation(io_handle.GetDiagManager(), result);
                }
            }
            return result;
        }

        SQLRETURN CollectResult(const void* in_collectParameters) override
        {
            SQLRETURN result = this->GetResult();
            // m_isStringField is false throughout the ANSI class and for fields without text,
            // where the run has already written the outputs. Copying the members then would
            // overwrite the application's values with zeros.
            if (!m_isStringField || (nullptr == in_collectParameters) || !TaskResults::HasOutputs(result, true))
            {
                return result;
            }
            const Parameters& c = *static_cast<const Parameters*>(in_collectParameters);
            if (nullptr != c.m_stringLengthPtr)
            {
                *c.m_stringLengthPtr = m_stringLength;
            }
            if (nullptr != c.m_numericAttributePtr)
            {
                *c.m_numericAttributePtr = m_numericAttribute;
            }
            // CopyTo must stay ahead of the size comparison because it delivers the text. A
            // warning is added when the text is cut and the collecting buffer is smaller than the
            // first one: with 40 bytes at first and 20 now, the run could not have noticed. With
            // equal sizes the run has already dealt with the short buffer.
            if (m_output.IsCaptured() &&
                m_output.CopyTo(c.m_characterAttributePtr, c.m_bufferLength, m_stringLength, true) &&
                (c.m_bufferLength < m_firstBufferLength))
            {
                result = TaskStrings::PostTruncation(this->m_handle->GetDiagManager(), result);
            }
            return result;
        }

    private:
        Parameters m_parameters;
        SQLSMALLINT m_firstBufferLength;
        // Decided once from the field of the call that made the task; the field identifier in the
        // collecting parameters is not consulted.
        bool m_isStringField;
        SQLSMALLINT m_stringLength = 0;
        SQLLEN m_numericAttribute = 0;
        TaskStrings::WideOutputCapture m_output;
    };

    // ---- catalog functions ----

    // Names (with their lengths) and the unsigned small numbers of a catalog call, in the order
    // of the function's arguments within each kind.
    template <int TWide, std::size_t TNames, std::size_t TNumbers>
    struct CatalogParameters
    {
        // Name i and length i belong together, and a length may be SQL_NTS. The sizes come from
        // the layout, so a call with the wrong number of names does not compile. TNumbers may be
        // 0, which std::array permits, for functions that take names alone.
        std::array<TaskChar<TWide>*, TNames> m_names;
        std::array<SQLSMALLINT, TNames> m_lengths;
        std::array<SQLUSMALLINT, TNumbers> m_numbers;
    };

    namespace CatalogNames
    {
        // A name as an owned string: the null string for a null name.
        Support::drovo_wstring Convert(const SQLWCHAR* in_name, SQLSMALLINT in_length);
        // The overload is picked by the character type of the parameter struct, so CatalogTask
        // needs no branch on the text width.
        Support::drovo_wstring Convert(const SQLCHAR* in_name, SQLSMALLINT in_length);

        // Applies the null-catalog rule to the catalog names of a catalog call (for foreign keys
        // both catalogs). Only real statements have a driver default; stand-in handles keep
        // their names.
        void ApplyNullCatalogRule(Statement& in_statement, std::int32_t in_catalogId,
                                  std::vector<Support::drovo_wstring>& io_names);
        // For a Statement both overloads match equally well, and the language then prefers the one
        // that is not a template. Other handle types land here and nothing is changed. That
        // includes a class derived from Statement, since the template is the closer match for it.
        template <class THandle>
        void ApplyNullCatalogRule(THandle&, std::int32_t, std::vector<Support::drovo_wstring>&)
        {
        }
    }

    // TLayout gives FUNCTION_ID, ASYNC_ID, CATALOG_ID, TASK_NAME, NAMES, NUMBERS and
    // BuildArguments(names, numbers) -> the argument list in the catalog function's order.
    template <class TLayout, int TWide, class THandle = Statement>
    class CatalogTask : public ODBCTask<THandle, CatalogTask<TLayout, TWide, THandle>>
    {
    public:
        using Handle = THandle;
        using Parameters = CatalogParameters<TWide, TLayout::NAMES, TLayout::NUMBERS>;
        static constexpr std::int32_t FUNCTION_ID = TLayout::FUNCTION_ID;
        static constexpr std::int32_t ASYNC_ID = TLayout::ASYNC_ID;
        static constexpr const char* TASK_NAME = TLayout::TASK_NAME;

        // The names are converted here for both widths, so the task owns its text and does not go
        // back to the application's buffers when it runs. An invalid name length therefore throws
        // from the constructor, before there is a task to run.
        CatalogTask(THandle* in_handle, const Parameters& in_parameters)
            : ODBCTask<THandle, CatalogTask>(in_handle, FUNCTION_ID), m_names(ConvertNames(in_parameters)),
              m_numbers(in_parameters.m_numbers)
        {
        }

        SQLRETURN DoRun() { return DoSynchronously(*this->m_handle, m_names, m_numbers); }

        // A direct run converts at the moment of the call and then shares DoSynchronously with the
        // task run, so both apply the catalog rule and build the arguments in the same way.
        static SQLRETURN RunSynchronously(THandle& io_handle, Parameters& in_p)
        {
            return DoSynchronously(io_handle, ConvertNames(in_p), in_p.m_numbers);
        }

        static std::vector<Support::drovo_wstring> ConvertNames(const Parameters& in_p)
        {
            std::vector<Support::drovo_wstring> names;
            names.reserve(TLayout::NAMES);
            for (std::size_t i = 0; i < TLayout::NAMES; ++i)
            {
                // One entry is added for every position, also for a null name. Leaving one out
                // would shift the later names, and both the catalog rule and BuildArguments find
                // names by index.
                names.push_back(CatalogNames::Convert(in_p.m_names[i], in_p.m_lengths[i]));
            }
            return names;
        }

        static SQLRETURN DoSynchronously(THandle& io_handle, const std::vector<Support::drovo_wstring>& in_names,
                                         const std::array<SQLUSMALLINT, TLayout::NUMBERS>& in_numbers)
        {
            // The catalog rule overwrites entries, so it works on a copy and the names stored in a
            // task stay as the application gave them.
            std::vector<Support::drovo_wstring> names = in_names;
            // Applied when the call runs and not when the task is made, and before BuildArguments,
            // so that the argument list contains the resolved catalogs.
            CatalogNames::ApplyNullCatalogRule(io_handle, TLayout::CATALOG_ID, names);
            return io_handle.GetParentConnection()->ExecuteCatalogFunction(io_handle, TLayout::CATALOG_ID,
                                                                           TLayout::BuildArguments(names, in_numbers));
        }

    private:
        std::vector<Support::drovo_wstring> m_names;
        std::array<SQLUSMALLINT, TLayout::NUMBERS> m_numbers;
    };

    namespace CatalogLayouts
    {
        template <std::size_t TNumbers>
        using Numbers = std::array<SQLUSMALLINT, TNumbers>;
        using Names = std::vector<Support::drovo_wstring>;

        // Names in order, then the numbers (as unsigned 16-bit values) in order.
        template <std::size_t TNumbers>
        std::vector<Support::Variant> NamesThenNumbers(const Names& in_names, const Numbers<TNumbers>& in_numbers)
        {
            // The range constructor turns every name into a Variant of its own. For SQLStatistics
            // the result has five entries: catalog, schema and table, followed by the two numbers.
            std::vector<Support::Variant> result(in_names.begin(), in_names.end());
            for (SQLUSMALLINT number : in_numbers)
            {
                // The cast fixes the type that the Variant is built from, so the receiver gets an
                // unsigned 16-bit value. SQLGetTypeInfo passes its number as a signed one instead.
                result.emplace_back(static_cast<std::uint16_t>(number));
            }
            return result;
        }

// Defines the layout of a function whose argument list is its names followed by its numbers. The
// name literal is joined with "Task", so SQLTables gives "SQLTablesTask". The two counts set the
// array sizes in CatalogParameters, the number of conversions in ConvertNames and the type that
// BuildArguments accepts, so they must match the ODBC function's signature.
#define DROVO_CATALOG_LAYOUT(in_name, in_api, in_async, in_catalog, in_names, in_numbers)                              \
    struct in_name                                                                                                     \
    {                                                                                                                  \
        static constexpr std::int32_t FUNCTION_ID = in_api;                                                            \
        static constexpr std::int32_t ASYNC_ID = in_async;                                                             \
        static constexpr std::int32_t CATALOG_ID = in_catalog;                                                         \
        static constexpr const char* TASK_NAME = #in_name "Task";                                                      \
        static constexpr std::size_t NAMES = in_names;                                                                 \
        static constexpr std::size_t NUMBERS = in_numbers;                                                             \
        static std::vector<Support::Variant> BuildArguments(const Names& in_n, const Numbers<in_numbers>& in_u)        \
        {                                                                                                              \
            return NamesThenNumbers<in_numbers>(in_n, in_u);                                                           \
        }                                                                                                              \
    };
        // The last two values are the counts of names and numbers. SQLTables has four names
        // because the table type list is text as well. SQLForeignKeys has six, two sets of
        // catalog, schema and table, which puts its second catalog at index 3. SQLStatistics is
        // the one entry here with numbers.
        DROVO_CATALOG_LAYOUT(SQLTables, SQL_API_SQLTABLES, ASYNC_SQLTABLES, CATALOG_TABLES, 4, 0)
        DROVO_CATALOG_LAYOUT(SQLTablePrivileges, SQL_API_SQLTABLEPRIVILEGES, ASYNC_SQLTABLEPRIVILEGES,
                             CATALOG_TABLE_PRIVILEGES, 3, 0)
        DROVO_CATALOG_LAYOUT(SQLColumns, SQL_API_SQLCOLUMNS, ASYNC_SQLCOLUMNS, CATALOG_COLUMNS, 4, 0)
        DROVO_CATALOG_LAYOUT(SQLColumnPrivileges, SQL_API_SQLCOLUMNPRIVILEGES, ASYNC_SQLCOLUMNPRIVILEGES,
                             CATALOG_COLUMN_PRIVILEGES, 4, 0)
        DROVO_CATALOG_LAYOUT(SQLForeignKeys, SQL_API_SQLFOREIGNKEYS, ASYNC_SQLFOREIGNKEYS, CATALOG_FOREIGN_KEYS, 6, 0)
        DROVO_CATALOG_LAYOUT(SQLPrimaryKeys, SQL_API_SQLPRIMARYKEYS, ASYNC_SQLPRIMARYKEYS, CATALOG_PRIMARY_KEYS, 3, 0)
        DROVO_CATALOG_LAYOUT(SQLStatistics, SQL_API_SQLSTATISTICS, ASYNC_SQLSTATISTICS, CATALOG_STATISTICS, 3, 2)
        DROVO_CATALOG_LAYOUT(SQLProcedures, SQL_API_SQLPROCEDURES, ASYNC_SQLPROCEDURES, CATALOG_PROCEDURES, 3, 0)
        DROVO_CATALOG_LAYOUT(SQLProcedureColumns, SQL_API_SQLPROCEDURECOLUMNS, ASYNC_SQLPROCEDURECOLUMNS,
                             CATALOG_PROCEDURE_COLUMNS, 4, 0)
#undef DROVO_CATALOG_LAYOUT

        // IdentifierType first, then the names, then Scope and Nullable.
        struct SQLSpecialColumns
        {
            // Written by hand because the macro would put the names first, while one of the
            // numbers has to precede them here. The members must carry the same names as in the
            // generated layouts, since CatalogTask reads them by name.
            static constexpr std::int32_t FUNCTION_ID = SQL_API_SQLSPECIALCOLUMNS;
            static constexpr std::int32_t ASYNC_ID = ASYNC_SQLSPECIALCOLUMNS;
            static constexpr std::int32_t CATALOG_ID = CATALOG_SPECIAL_COLUMNS;
            static constexpr const char* TASK_NAME = "SQLSpecialColumnsTask";
            static constexpr std::size_t NAMES = 3;
            static constexpr std::size_t NUMBERS = 3;
            // The numbers must arrive as IdentifierType, Scope, Nullable. The list is built around
            // the names and has six entries: in_u[0], the catalog, schema and table, then in_u[1]
            // and in_u[2].
            static std::vector<Support::Variant> BuildArguments(const Names& in_n, const Numbers<3>& in_u)
            {
                std::vector<Support::Variant> result;
                result.emplace_back(static_cast<std::uint16_t>(in_u[0]));
                // Inserting at the end keeps the identifier type in front and turns the strings
                // into Variants, as the range constructor does in NamesThenNumbers.
                result.insert(result.end(), in_n.begin(), in_n.end());
                result.emplace_back(static_cast<std::uint16_t>(in_u[1]));
                result.emplace_back(static_cast<std::uint16_t>(in_u[2]));
                return result;
            }
        };
    }

    // These aliases bind a layout to CatalogTask and leave width and handle type open.
    // SQLTablesTask<1> is the wide task for a Statement; another handle type can be given as the
    // second argument.
    template <int TWide, class THandle = Statement>
    using SQLTablesTask = CatalogTask<CatalogLayouts::SQLTables, TWide, THandle>;
    template <int TWide, class THandle = Statement>
    using SQLTablePrivilegesTask = CatalogTask<CatalogLayouts::SQLTablePrivileges, TWide, THandle>;
    template <int TWide, class THandle = Statement>
    using SQLColumnsTask = CatalogTask<CatalogLayouts::SQLColumns, TWide, THandle>;
    template <int TWide, class THandle = Statement>
    using SQLColumnPrivilegesTask = CatalogTask<CatalogLayouts::SQLColumnPrivileges, TWide, THandle>;
    template <int TWide, class THandle = Statement>
    using SQLForeignKeysTask = CatalogTask<CatalogLayouts::SQLForeignKeys, TWide, THandle>;
    template <int TWide, class THandle = Statement>
    using SQLPrimaryKeysTask = CatalogTask<CatalogLayouts::SQLPrimaryKeys, TWide, THandle>;
    template <int TWide, class THandle = Statement>
    using SQLSpecialColumnsTask = CatalogTask<CatalogLayouts::SQLSpecialColumns, TWide, THandle>;
    // With this layout the parameter type has three names, three lengths and two numbers, so an
    // entry point has to fill the numbers in the order of the function's arguments.
    template <int TWide, class THandle = Statement>
    using SQLStatisticsTask = CatalogTask<CatalogLayouts::SQLStatistics, TWide, THandle>;
    template <int TWide, class THandle = Statement>
    using SQLProceduresTask = CatalogTask<CatalogLayouts::SQLProcedures, TWide, THandle>;
    template <int TWide, class THandle = Statement>
    using SQLProcedureColumnsTask = CatalogTask<CatalogLayouts::SQLProcedureColumns, TWide, THandle>;
}

#endif
