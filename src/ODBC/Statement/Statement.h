// Statement: the object behind one ODBC statement handle. It owns the data-store statement,
// the statement attributes, the handle's diagnostics, the four implicit descriptors, the
// current state object of the statement state machine, the cursor name, the data engine and
// the query manager of the current statement text.
//
// Every ODBC operation follows one protocol: the connection lock (only where marked and only
// when the driver-wide switch asks for it), the statement lock, then a cancelable or a
// non-cancelable section (the latter holds the cancel lock; the former marks itself in an
// atomic word and takes the cancel lock only when a cancel is about); the diagnostics are
// cleared, the current state runs the call and the state it hands back is installed (the
// connection hears of cursors opened or closed and of need-data entered or left). Exceptions
// become diagnostic records and SQL_ERROR; SQL_SUCCESS becomes SQL_SUCCESS_WITH_INFO when a
// warning was posted. SQLCancel only tries the statement lock and takes the cancel lock, so it
// can run beside a cancelable call on another thread; while it works on such a call, the call
// cannot leave its section.
//
// The connection's state object constructs a statement (with the handle value the driver
// generated) and registers it; the handle-freeing path unregisters and deletes it.
#ifndef DROVO_ODBC_STATEMENT_STATEMENT_H
#define DROVO_ODBC_STATEMENT_STATEMENT_H

#include "DSI/Messages/DSIMessageSource.h"
#include "ODBC/Attributes/StatementAttributes.h"
#include "ODBC/Descriptor/IDescriptorListener.h"
#include "ODBC/Driver/HandleLockKinds.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/Task/ODBCTaskContainer.h"
#include "Support/FunctionRef.h"
#include "Support/SharedRef.h"
#include "Support/TryableCriticalSection.h"
#include "Support/drovo_wstring.h"

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Drovo::Support
{
    class ILogger;
    class Variant;
}

namespace Drovo::DSI
{
    class IDataEngine;
    class IStatement;
}

namespace Drovo::ODBC
{
    struct FailureSite;
    class AppDescriptor;
    class Connection;
    class Descriptor;
    class ImplParamDescriptor;
    class ImplRowDescriptor;
    class QueryManager;
    class StatementAttributes;
    class StatementState;
    struct StatementStateResult;

    class Statement : public IDescriptorListener, public ODBCTaskContainer, public IStatementAttributesHost
    {
    public:
        // Failures (for example HY014 "TooManyHandles", or the data store's CreateStatement)
        // are logged and passed on; members already built are released.
        Statement(void* in_handle, Connection* in_parentConnection);
        ~Statement() override;

        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        // ---- ODBC operations (wide forms, without the handle) ----
        SQLRETURN SQLBindCol(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType, SQLPOINTER in_targetValue,
                             SQLLEN in_bufferLength, SQLLEN* in_strLenOrInd);
        SQLRETURN SQLBindParameter(SQLUSMALLINT in_parameterNumber, SQLSMALLINT in_inputOutputType,
                                   SQLSMALLINT in_valueType, SQLSMALLINT in_parameterType, SQLULEN in_columnSize,
                                   SQLSMALLINT in_decimalDigits, SQLPOINTER in_parameterValue, SQLLEN in_bufferLength,
                                   SQLLEN* in_strLenOrInd);
        SQLRETURN SQLCancel();
        SQLRETURN SQLCloseCursor();
        SQLRETURN SQLColAttributeW(SQLUSMALLINT in_columnNumber, SQLUSMALLINT in_fieldIdentifier,
                                   SQLPOINTER out_characterAttribute, SQLSMALLINT in_bufferLength,
                                   SQLSMALLINT* out_stringLength, SQLLEN* out_numericAttribute);
        SQLRETURN SQLDescribeColW(SQLUSMALLINT in_columnNumber, SQLWCHAR* out_columnName, SQLSMALLINT in_bufferLength,
                                  SQLSMALLINT* out_nameLength, SQLSMALLINT* out_dataType, SQLULEN* out_columnSize,
                                  SQLSMALLINT* out_decimalDigits, SQLSMALLINT* out_nullable);
        SQLRETURN SQLDescribeParam(SQLUSMALLINT in_parameterNumber, SQLSMALLINT* out_dataType,
                                   SQLULEN* out_parameterSize, SQLSMALLINT* out_decimalDigits,
                                   SQLSMALLINT* out_nullable);
        // A length that is neither positive nor SQL_NTS: HY090, the state is not called.
        SQLRETURN SQLExecDirectW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength);
        SQLRETURN SQLExecute();
        SQLRETURN SQLExtendedFetch(SQLUSMALLINT in_fetchOrientation, SQLLEN in_fetchOffset, SQLULEN* out_rowCount,
                                   SQLUSMALLINT* out_rowStatusArray);
        SQLRETURN SQLFetch();
        SQLRETURN SQLFetchScroll(SQLSMALLINT in_fetchOrientation, SQLLEN in_fetchOffset);
        SQLRETURN SQLFreeStmt(SQLUSMALLINT in_option);
        SQLRETURN SQLGetCursorNameW(SQLWCHAR* out_cursorName, SQLSMALLINT in_bufferLength, SQLSMALLINT* out_nameLength);
        SQLRETURN SQLGetData(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType, SQLPOINTER out_targetValue,
                             SQLLEN in_bufferLength, SQLLEN* out_strLenOrInd);
        SQLRETURN SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                  SQLINTEGER* out_stringLength);
        SQLRETURN SQLMoreResults();
        SQLRETURN SQLNumParams(SQLSMALLINT* out_parameterCount);
        SQLRETURN SQLNumResultCols(SQLSMALLINT* out_columnCount);
        SQLRETURN SQLParamData(SQLPOINTER* out_value);
        SQLRETURN SQLPrepareW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength);
        SQLRETURN SQLPutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd);
        SQLRETURN SQLRowCount(SQLLEN* out_rowCount);
        SQLRETURN SQLSetCursorNameW(SQLWCHAR* in_cursorName, SQLSMALLINT in_nameLength);
        SQLRETURN SQLSetPos(SQLSETPOSIROW in_rowNumber, SQLUSMALLINT in_operation, SQLUSMALLINT in_lockType);
        SQLRETURN SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_stringLength);
        // Told by the connection of the transaction's end numbered in_endNumber, once (an end the
        // statement was told of, or counts as told of, changes nothing); keeps the diagnostics of
        // earlier calls.
        SQLRETURN EndTransaction(SQLSMALLINT in_completionType, bool in_flag, std::uint64_t in_endNumber);
        // The statement's call works in a transaction begun after the end numbered in_endCount:
        // it counts as told of that end and of those before it.
        void NoteTransactionEndsTold(std::uint64_t in_endCount);
        SQLRETURN ExecuteCatalogFunction(std::int32_t in_catalogFunctionId,
                                         const std::vector<Support::Variant>& in_arguments);

        // Throws HY008 "OperationCanceled" when a cancel arrived during the running cancelable
        // call; the states call it between the steps of long work.
        void CheckAndThrowCanceledOperation();

        // Held by SQLFreeStmt(SQL_CLOSE), SQLCloseCursor and the freeing of the handle from before
        // they wait for a call in flight until they no longer wait: that call is cancelled as
        // SQLCancel would cancel it, and a call that becomes cancelable meanwhile starts
        // cancelled. A call blocked on the network then ends at once (HY008) instead of holding
        // the closer for as long as the peer stays silent. Takes only the cancel lock, briefly.
        class ClosingSection
        {
        public:
            explicit ClosingSection(Statement& io_statement);
            ~ClosingSection();
            ClosingSection(const ClosingSection&) = delete;
            ClosingSection& operator=(const ClosingSection&) = delete;

        private:
            Statement& m_statement;
        };

        // Whether a call that a close or a free (ClosingSection) ended has returned SQL_ERROR since
        // last asked, and forgets it. Its record is HY008 "Operation canceled"; the free of the
        // statement, whose handle then goes, reports it where the application can still read it.
        bool TakeCallEndedByCloser();

        // ---- Parts the states, attributes, descriptors and query managers reach ----
        StatementAttributes* GetAttributes() { return m_attributes.get(); }
        Support::ILogger* GetLog() override { return m_log; }
        Support::CriticalSection& GetStatementLock() { return m_statementLock; }
        Support::CriticalSection& GetCancelLock() { return m_cancelLock; }
        DiagManager& GetDiagManager() override { return m_diagMgr; }
        DSI::IStatement& GetDSIStatement() override { return *m_dsiStatement; }
        Connection* GetParentConnection() { return m_parentConnection; }

        const Support::drovo_wstring& GetCursorName() const { return m_cursorName; }
        // Only after the connection's own checks (length, uniqueness). A name that begins with
        // "SQL_CUR" or "SQLCUR" is refused with 34000 and leaves the name unchanged.
        void SetCursorName(const Support::drovo_wstring& in_cursorName);

        bool IsPrepared() const { return m_isPrepared; }
        void SetPrepared(bool in_isPrepared) { m_isPrepared = in_isPrepared; }
        // Under the cancel lock, for the states' cancel: whether the cancel at work stops a call
        // running on another thread (else it is an idle cancel).
        bool IsCancelable();
        bool IsCancelRequested();

        // Set by the dispatch of SQLFetch, SQLFetchScroll and SQLGetData together with the busy
        // mark: the call is cancelable from then on until its dispatch ends (the cancel section
        // is then not entered again).
        static constexpr std::uint64_t CANCELABLE_MARK = ODBCTaskContainer::OWNER_BITS;
        // Whether the current state has an open cursor (under the cancel lock).
        bool HasOpenCursor();

        // Created through the data-store statement on first use.
        DSI::IDataEngine* GetDataEngine();
        QueryManager* GetQueryManager() { return m_queryManager.get(); }
        // Replaces the current manager (null allowed); a null manager also releases the data engine.
        void SetQueryManager(std::unique_ptr<QueryManager> in_queryManager);

        ImplParamDescriptor* GetIPD() { return m_ipd.get(); }
        ImplRowDescriptor* GetIRD() { return m_ird.get(); }
        AppDescriptor* GetARD() { return m_ard; }
        AppDescriptor* GetAPD() { return m_apd; }
        AppDescriptor* GetImplicitAPD() { return m_implicitAPD.get(); }
        AppDescriptor* GetImplicitARD() { return m_implicitARD.get(); }
        bool IsImplicitAPD(const Descriptor* in_descriptor) const;
        bool IsImplicitARD(const Descriptor* in_descriptor) const;
        // Register the statement with an explicit descriptor taken into use and unregister it
        // from an explicit one put aside.
        void SetAPD(AppDescriptor* in_descriptor);
        void SetARD(AppDescriptor* in_descriptor);

        // SQL_ATTR_CURSOR_TYPE, _CONCURRENCY, _SIMULATE_CURSOR, _USE_BOOKMARKS,
        // _CURSOR_SENSITIVITY and _CURSOR_SCROLLABLE.
        static bool IsCursorAttribute(SQLINTEGER in_attribute);

        // An explicit descriptor in use as APD and/or ARD is being freed: fall back to the
        // implicit ones. HY000 "DropImplicitAppDesc" / "ExplAppDescNotFound" otherwise.
        void DropDescriptor(Descriptor* in_descriptor) override;

        // ---- What the statement attributes reach through their host ----
        DSI::IConnection& GetDSIConnection() override;
        const Support::AttributeData* GetConnectionInfoProperty(std::uint16_t in_infoType) override;
        bool IsAutoIPDPopulationConfirmed() override;
        std::optional<SQLULEN> GetDefaultQueryTimeout() override;
        void SetAsyncEnabled(bool in_isEnabled) override;
        SQLHANDLE GetDescriptorHandle(StatementDescriptorKind in_kind) override;
        void GetDescriptorHeaderField(StatementDescriptorKind in_kind, SQLSMALLINT in_field, SQLPOINTER out_value,
                                      SQLINTEGER in_bufferLength, SQLINTEGER* out_length) override;
        void SetDescriptorHeaderField(StatementDescriptorKind in_kind, SQLSMALLINT in_field,
                                      SQLPOINTER in_value) override;
        AppDescriptorMatch MatchAppDescriptor(SQLHANDLE in_handle) override;
        void UseAppDescriptor(StatementDescriptorKind in_kind, SQLHANDLE in_handle) override;

    protected:
        void OnStartAsync() override;
        void OnFinishAsync() override;
        void OnMarkedOperationEnd(std::uint32_t in_marks) noexcept override;

    private:
        class CancelableSection;
        class NonCancelableSection;
        struct CallFrame;

        // The protocol around one operation: locks, section, entry log, cleared diagnostics,
        // in_body, exception capture.
        SQLRETURN Call(const CallFrame& in_frame, Support::FunctionRef<SQLRETURN()> in_body);
        // Call's protocol for the fetches (cancelable, without the connection lock), expanded in
        // place: SQLFetch and SQLGetData run once per row and per cell. in_cancelableStep (null:
        // none) is recorded once the call is cancelable, where a test on another thread knows a
        // close or a cancel reaches it.
        template <typename TBody>
        SQLRETURN CancelableCall(const char* in_function, const char* in_cancelableStep, TBody&& in_body);
        // Enters the cancelable section unless the call is cancelable already (the dispatch of a
        // fetch marked it so; a cancel or a close that came since is this call's and stays).
        void EnterCancelable(std::optional<CancelableSection>& io_section);
        // Under the cancel lock: forgets a cancel left over from an earlier call.
        void ClearPendingCancel();
        // After a cancelable call: a failure that a close or a free caused is the cancel it is,
        // "OperationCanceled" (HY008) in place of whatever the interrupted work posted, and is
        // noted for TakeCallEndedByCloser; any other result is returned as it is.
        SQLRETURN EndCancelableCall(SQLRETURN in_result, const FailureSite& in_site);
        // Under the cancel lock, while a cancelable call runs: cancels it as SQLCancel does.
        // Never throws: a cancel that fails leaves the call to end on its own.
        void CancelRunningCall() noexcept;
        SQLRETURN FromState(std::unique_ptr<StatementState> in_next);
        SQLRETURN FromResult(StatementStateResult&& io_result);

        void CreateImplicitDescriptors(SQLHSTMT in_handle);
        Descriptor& GetDescriptorInUse(StatementDescriptorKind in_kind);
        void UnregisterDescriptors();

        // Installs in_next (unless it is the current state) and tells the connection what
        // changed; takes ownership.
        void AdoptState(std::unique_ptr<StatementState> in_next);
        SQLRETURN SuccessOrInfo();
        SQLRETURN AdjustResult(SQLRETURN in_result);

        std::unique_ptr<StatementState> m_state;
        std::unique_ptr<DSI::IStatement> m_dsiStatement;
        Connection* m_parentConnection;
        std::unique_ptr<StatementAttributes> m_attributes;
        // Keeps the message source of the diagnostics alive as long as they are.
        Support::SharedRef<DSI::DSIMessageSource> m_messageSource;
        DiagManager m_diagMgr;
        Support::ILogger* m_log;
        std::unique_ptr<ImplParamDescriptor> m_ipd;
        std::unique_ptr<ImplRowDescriptor> m_ird;
        std::unique_ptr<AppDescriptor> m_implicitAPD;
        std::unique_ptr<AppDescriptor> m_implicitARD;
        AppDescriptor* m_ard = nullptr;
        AppDescriptor* m_apd = nullptr;
        Support::TryableCriticalSection m_statementLock{HandleLockKinds::STATEMENT_ENTRY};
        Support::CriticalSection m_cancelLock{HandleLockKinds::STATEMENT_CANCEL};
        // The bits of CancelFlags(): the running call may be cancelled; a cancel was asked for;
        // a SQLCancel is at work (it holds the cancel lock); a close or a free waits for the call
        // in flight (ClosingSection). Changed under the cancel lock, except that a cancelable
        // section (or the dispatch of a fetch, CANCELABLE_MARK) marks its start and end by
        // compare-and-swap when it finds no other bit set. They live in the task container's
        // word beside its busy mark, so the dispatch sets both in one operation.
        static constexpr std::uint64_t CANCELABLE = CANCELABLE_MARK;
        static constexpr std::uint64_t CANCEL_REQUESTED = CANCELABLE << 1;
        static constexpr std::uint64_t CANCELING = CANCELABLE << 2;
        static constexpr std::uint64_t CLOSING = CANCELABLE << 3;
        static constexpr std::uint64_t CANCEL_BITS = CANCELABLE | CANCEL_REQUESTED | CANCELING | CLOSING;
        static_assert(0 == (CANCEL_BITS & ~ODBCTaskContainer::OWNER_MASK), "the cancel flags are the owner's bits");
        // The word moves into the handle map's slot when the statement gets its handle, so it is
        // reached through the container each time.
        ActivityWord& CancelFlags() { return GetActivityWord(); }
        // Changes only the cancel bits, from exactly in_from to in_to, leaving the container's
        // bits as they are; false (nothing changed) when the cancel bits are not in_from.
        bool TryChangeCancelBits(std::uint64_t in_from, std::uint64_t in_to);
        // Under the cancel lock, while a SQLCancel, a close or a section's entry cancels: whether
        // that cancel stops a running call (IsCancelable).
        bool m_cancelingRunningCall = false;
        // Closers waiting for the call in flight (ClosingSection), under the cancel lock; CLOSING
        // is set while there is any.
        std::uint32_t m_closersWaiting = 0;
        // Under the cancel lock: the pending cancel came from a close or a free; and a call it
        // ended has failed (TakeCallEndedByCloser). A close keeps that call's records instead of
        // clearing them: they are the application's only word of why its call failed.
        bool m_cancelFromCloser = false;
        bool m_callEndedByCloser = false;
        // The number of the last transaction end the statement was told of or counts as told of:
        // raised under the statement's lock, or by an execution's begin under the connection's
        // entry lock, which every end holds too.
        std::atomic<std::uint64_t> m_transactionEndsTold{0};
        Support::drovo_wstring m_cursorName;
        bool m_isPrepared = false;
        std::unique_ptr<DSI::IDataEngine> m_dataEngine;
        std::unique_ptr<QueryManager> m_queryManager;
    };
}

#endif
