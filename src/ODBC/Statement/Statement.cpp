/*
 * Runs the ODBC calls made on one statement handle and hands their work to the current state
 * object in m_state. A call passes through Call or CancelableCall, which take the locks in the
 * order connection, statement, cancel, mark the call as cancelable or not, and run the body
 * through FramedCall. The next state that a body returns is put in place by AdoptState, which also
 * tells the connection about cursor and data-at-execution changes. SQLCancel and ClosingSection
 * work from other threads beside a running call, and meet it through the atomic bits of
 * CancelFlags() and m_cancelLock. The statement also owns its four implicit descriptors and keeps
 * track of which application descriptors are in use.
 */
#include "ODBC/Statement/Statement.h"

#include "DSI/Core/ODBCSemantics.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IDataEngine.h"
#include "DSI/Interfaces/IQueryExecutor.h"
#include "DSI/Interfaces/IStatement.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/CInterface/HandleLookup.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/ImplParamDescriptor.h"
#include "ODBC/Descriptor/ImplRowDescriptor.h"
#include "ODBC/Descriptor/InvalidTypeException.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/ODBCDiagnostics/CallFrame.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/QueryManager/QueryManager.h"
#include "ODBC/Statement/StatementLogNames.h"
#include "ODBC/Statement/StatementState.h"
#include "ODBC/Statement/StatementState1.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/Step/StepUtilities.h"
#include "Support/Variant.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

namespace Drovo::ODBC
{
    using Support::CriticalSectionLock;
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "Statement";
        constexpr const char* CANCEL_FUNCTION = "SQLCancel";

        // One kind of exception handled inside a handler: whatever a post or a log line throws
        // must not replace the diagnostic of the call.
        template <typename Action>
        void Swallow(Action&& in_action) noexcept
        {
            // The destructor and UnregisterDescriptors put their steps into separate calls of
            // this, so that a step that throws does not keep the later ones from running.
            try
            {
                in_action();
            }
            catch (...)
            {
            }
        }

        // A buffer length below zero describes no buffer; it is never taken as a size.
        void RefuseNegativeBufferLength(SQLLEN in_bufferLength)
        {
            // Zero passes: a length of 0 goes on to the state, while -1 is refused before the
            // state sees the call.
            if (in_bufferLength < 0)
            {
                DROVO_THROW(MakeError(ODBCMessage::InvalidStrOrBuffLen));
            }
        }
    }

    // Describes how Call has to run one operation. Call sites fill it by position, as in
    // {"SQLColAttributeW", false, true}, so the order of the fields is part of the contract: a new
    // field belongs at the end, or those lists shift their meaning without an error.
    struct Statement::CallFrame
    {
        const char* m_function;
        // Has no effect while Driver::IsSkipConnectionLock() holds; the statement lock is taken
        // either way.
        bool m_takesConnectionLock = false;
        // Chooses between the two sections below: true lets SQLCancel run beside the call, false
        // makes it wait until the call is over.
        bool m_isCancelable = false;
        // The step names are passed to RecordStep, and null records nothing. This one is recorded
        // after the attempt at the connection lock, also when that lock was skipped.
        const char* m_getLockStep = nullptr;
        // Recorded at the end of Call while the locks are still held; they are released when Call
        // returns.
        const char* m_freeLockStep = nullptr;
        const char* m_cancelableStep = nullptr;
        bool m_clearsDiagnostics = true;
        // A close: the records of a call it ended on another thread stay (TakeCallEndedByCloser).
        bool m_keepsEndedCallRecords = false;
        // May begin a transaction under the statement's lock without the connection's entry lock:
        // an end still being told to the statements is told to this one first.
        bool m_mayBeginTransaction = false;
    };

    // Keeps the cancel lock for the whole call: a SQLCancel from another thread waits.
    class Statement::NonCancelableSection
    {
    public:
        // Runs with the statement lock held, so it follows the lock order. The same thread enters
        // the cancel lock again further down, for example in AdoptState, so the lock has to be one
        // that its owner can re-enter.
        explicit NonCancelableSection(Statement& io_statement) : m_statement(io_statement)
        {
            m_statement.m_cancelLock.Enter();
            try
            {
                m_statement.ClearPendingCancel();
            }
            catch (...)
            {
                EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_statement.m_log, LOG_NAMESPACE, "NonCancelableStatementSection",
                                                 "NonCancelableStatementSection");
                TRACE_LOG_SWALLOW_EXCEPTIONS(m_statement.m_log, LOG_NAMESPACE, "NonCancelableStatementSection",
                                             "NonCancelableStatementSection", "Rethrowing current exception");
                // The destructor does not run for an object whose constructor throws, so the lock
                // has to be given back by hand here. Otherwise every later call on the statement
                // from another thread would block.
                m_statement.m_cancelLock.Leave();
                throw;
            }
            // The operation may have been marked cancelable before it came here. The mark goes
            // while the lock is held, so a SQLCancel or a close that gets the lock later does not
            // take this call for one it may interrupt.
            m_statement.CancelFlags().fetch_and(~CANCELABLE, std::memory_order_acq_rel);
        }

        ~NonCancelableSection() { m_statement.m_cancelLock.Leave(); }

        NonCancelableSection(const NonCancelableSection&) = delete;
        NonCancelableSection& operator=(const NonCancelableSection&) = delete;

    private:
        Statement& m_statement;
    };

    // Marks the call cancelable, so that SQLCancel can run beside it. Fetches pass here for every
    // row and cell, so with no cancel about the marks are single atomic operations; otherwise the
    // section works under the cancel lock: it forgets a cancel left from before the call, and at
    // its end waits for a SQLCancel still working on this call.
    class Statement::CancelableSection
    {
    public:
        explicit CancelableSection(Statement& io_statement) : m_statement(io_statement)
        {
            // Succeeds when none of the cancel bits is set. A request left from an earlier cancel,
            // a SQLCancel at work or a waiting close makes it fail and sends the call through the
            // locked path below.
            if (m_statement.TryChangeCancelBits(0, CANCELABLE))
            {
                return;
            }
            CriticalSectionLock lock(m_statement.m_cancelLock);
            // The old request has to go before the mark is set, since
            // CheckAndThrowCanceledOperation throws as soon as both bits are seen together, and
            // this call would then end for a cancel meant for an earlier one.
            m_statement.ClearPendingCancel();
            m_statement.CancelFlags().fetch_or(CANCELABLE, std::memory_order_acq_rel);
            // Example: a SQLCloseCursor finds no cancelable call, so it cancels nothing and raises
            // the count to 1. If a SQLExecute then gets the statement lock first, it cancels
            // itself here. This has to follow ClearPendingCancel, which would otherwise wipe out
            // the new request.
            if (0 != m_statement.m_closersWaiting)
            {
                // A close or a free came before this call had the statement: it must not wait
                // for whatever this call would wait for on the network.
                m_statement.CancelRunningCall();
                m_statement.m_cancelFromCloser = true;
            }
        }

        ~CancelableSection()
        {
            // Works when CANCELABLE is the one cancel bit set. After a cancel the request bit is
            // still there, so the call leaves under the lock; the request itself stays and is
            // cleared by the next section that is entered.
            if (m_statement.TryChangeCancelBits(CANCELABLE, 0))
            {
                return;
            }
            CriticalSectionLock lock(m_statement.m_cancelLock);
            m_statement.CancelFlags().fetch_and(~CANCELABLE, std::memory_order_acq_rel);
        }

        CancelableSection(const CancelableSection&) = delete;
        CancelableSection& operator=(const CancelableSection&) = delete;

    private:
        Statement& m_statement;
    };

    // ---- Construction and destruction ----

    Statement::Statement(void* in_handle, Connection* in_parentConnection)
        : m_parentConnection(in_parentConnection),
          m_messageSource(in_parentConnection->GetDSIConnection().GetMessageSource()),
          m_diagMgr(m_messageSource.Get(), drovo_wstring(u""), drovo_wstring(u"")),
          m_log(in_parentConnection->GetDSIConnection().GetLog())
    {
        // When a constructor throws, the destructor of the class does not run, so the handler
        // below has to undo by itself what outside objects already know of this statement: the
        // descriptor handles and the warning listener.
        try
        {
            m_dsiStatement.reset(m_parentConnection->GetDSIConnection().CreateStatement().Detach());
            if (!m_dsiStatement)
            {
                DROVO_THROW(ODBCInternalException(ODBCMessage::DSIStatementNotCreated));
            }
            // From here on the statement logs to the log of its data-store statement instead of
            // the connection's. The descriptors created below receive this log, so the switch has
            // to come first.
            m_log = m_dsiStatement->GetLog();
            m_attributes = std::make_unique<StatementAttributes>(*this, &m_parentConnection->GetAttributes());
            m_dsiStatement->SetWarningListener(&m_diagMgr);
            m_diagMgr.SetLocale(m_parentConnection->GetDiagManager().GetLocale());
            m_diagMgr.SetODBCVersion(m_parentConnection->GetDiagManager().GetODBCVersion());

            // Has to follow the two setters above, because the new descriptors copy the locale and
            // the ODBC version from m_diagMgr.
            CreateImplicitDescriptors(in_handle);

            // The default name is the prefix and the handle in decimal: handle 0x1F40 gives
            // SQL_CUR8000. It is set directly on the data-store statement because SetCursorName
            // refuses this prefix.
            m_cursorName = drovo_wstring(u"SQL_CUR");
            m_cursorName += drovo_wstring(std::to_string(reinterpret_cast<std::uintptr_t>(in_handle)));
            m_dsiStatement->SetCursorName(m_cursorName);

            m_state = std::make_unique<StatementState1>(this);

            if (m_parentConnection->IsStatementAsyncEnabled())
            {
                // The attribute's value travels in the pointer argument itself; nothing is read
                // through it.
                m_attributes->SetAttribute(SQL_ATTR_ASYNC_ENABLE, reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_ON),
                                           SQL_IS_UINTEGER);
            }
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "Statement");
            TRACE_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "Statement", "Rethrowing current exception");
            // The members go with the failed construction; the driver's maps must not keep
            // handles of descriptors that no longer exist.
            UnregisterDescriptors();
            // m_diagMgr is about to be destroyed with the other members, so the data-store
            // statement must not keep its address as a listener.
            if (m_dsiStatement)
            {
                m_dsiStatement->SetWarningListener(nullptr);
            }
            throw;
        }
    }

    // Takes the statement apart in dependency order: first the background task, which may still
    // use everything, then what the connection and the explicit descriptors know of it, then the
    // driver's handles, and last the objects it owns.
    Statement::~Statement()
    {
        Swallow(
            [this]()
            {
                Locked state(*this);
                if (state.HasTask())
                {
                    state.WaitForRunningTask();
                    state.RemoveTask();
                }
            });
        Swallow(
            [this]()
            {
                // AdoptState told the connection when this state was entered. No further
                // transition will report the exit, so it is reported here, and the connection does
                // not go on counting a statement that is gone.
                if (m_state && m_state->IsNeedDataState())
                {
                    m_parentConnection->OnChildStatementExitingNeedData();
                }
            });
        Swallow(
            [this]()
            {
                // An explicit descriptor can outlive the statement and calls DropDescriptor on its
                // listeners from its own destructor, so it must not keep a pointer to this one.
                if ((nullptr != m_apd) && m_apd->IsExplicit())
                {
                    m_apd->UnregisterListener(this);
                }
            });
        Swallow(
            [this]()
            {
                // One explicit descriptor may serve as both APD and ARD. The step above has then
                // already unregistered the statement, and this one skips it.
                if ((nullptr != m_ard) && m_ard->IsExplicit() && (m_ard != m_apd))
                {
                    m_ard->UnregisterListener(this);
                }
            });
        UnregisterDescriptors();

        // The query manager goes before the data engine, the same order as in SetQueryManager.
        m_queryManager.reset();
        m_dataEngine.reset();
        // The data-store statement outlives the diagnostics it would post to.
        if (m_dsiStatement)
        {
            m_dsiStatement->SetWarningListener(nullptr);
        }
        m_implicitARD.reset();
        m_implicitAPD.reset();
        m_ird.reset();
        m_ipd.reset();
        // Goes after the descriptors, because the callback given to the IRD reads the attributes.
        m_attributes.reset();
    }

    // Creates the IPD, the IRD, the implicit APD and the implicit ARD, in this order. The handle
    // is generated before the object because the descriptor's constructor takes it. Each block
    // cleans up its own failure and rethrows; the handler in the statement's constructor then
    // gives back the descriptors finished earlier.
    void Statement::CreateImplicitDescriptors(SQLHSTMT in_handle)
    {
        Driver* driver = Driver::GetDriver();
        Support::IMessageSource* messageSource = m_messageSource.Get();

        // Each descriptor is registered as soon as it exists, so that a failure further on
        // finds exactly the handles it has to give back.
        const auto prepare = [this, in_handle](Descriptor& io_descriptor)
        {
            io_descriptor.SetOwningStatement(this, in_handle);
            io_descriptor.GetDiagManager().SetLocale(m_diagMgr.GetLocale());
            io_descriptor.GetDiagManager().SetODBCVersion(m_diagMgr.GetODBCVersion());
        };

        void* handle = driver->GenerateDescriptorHandle();
        try
        {
            m_ipd = std::make_unique<ImplParamDescriptor>(handle, messageSource, m_log, m_statementLock,
                                                          m_parentConnection);
            prepare(*m_ipd);
            m_ipd->SetSemantics(&driver->GetSemantics());
            driver->RegisterImplDescriptor(handle, m_ipd.get());
        }
        catch (...)
        {
            // Emptying the member tells UnregisterDescriptors that this handle has been dealt
            // with. If the IRD fails, for example, its handle is given back in its own handler,
            // m_ird is null, and the later cleanup finds just the IPD.
            m_ipd.reset();
            driver->UnregisterImplDescriptor(handle);
            throw;
        }

        handle = driver->GenerateDescriptorHandle();
        try
        {
            m_ird = std::make_unique<ImplRowDescriptor>(
                handle, messageSource, m_log, m_statementLock, m_parentConnection,
                [this]()
                {
                    // Evaluated each time the callback is called, not once here, so it follows
                    // later changes of the attribute. It yields true when bookmarks are off, and a
                    // missing value counts as off.
                    const Support::AttributeData* value = m_attributes->GetAttributeData(SQL_ATTR_USE_BOOKMARKS);
                    return (nullptr == value) || (SQL_UB_OFF == value->GetUIntNativeValue());
                });
            prepare(*m_ird);
            m_ird->SetSemantics(&driver->GetSemantics());
            driver->RegisterImplDescriptor(handle, m_ird.get());
        }
        catch (...)
        {
            m_ird.reset();
            driver->UnregisterImplDescriptor(handle);
            throw;
        }

        // The first pass, with false, makes the APD and the second the ARD. Both kinds go into the
        // driver's map of application descriptors, apart from the implementation descriptors
        // above.
        for (const bool isRowDescriptor : {false, true})
        {
            std::unique_ptr<AppDescriptor>& slot = isRowDescriptor ? m_implicitARD : m_implicitAPD;
            handle = driver->GenerateDescriptorHandle();
            try
            {
                slot = std::make_unique<ImplicitAppDescriptor>(handle, messageSource, m_log, isRowDescriptor,
                                                               m_statementLock, m_parentConnection);
                prepare(*slot);
                driver->RegisterAppDescriptor(handle, slot.get());
            }
            catch (...)
            {
                slot.reset();
                driver->UnregisterAppDescriptor(handle);
                throw;
            }
        }

        // A new statement uses its implicit descriptors. From here on both pointers are non-null,
        // which SetAPD, SetARD and GetDescriptorInUse rely on, as they dereference them without a
        // test.
        m_apd = m_implicitAPD.get();
        m_ard = m_implicitARD.get();
    }

    void Statement::UnregisterDescriptors()
    {
        // Without a driver there are no maps to take the handles out of. Null members are skipped
        // below, so this also works after a construction that failed halfway.
        if (!Driver::HasDriver())
        {
            return;
        }
        Driver* driver = Driver::GetDriverUnlocked();
        Swallow(
            [&]()
            {
                if (m_ipd)
                {
                    driver->UnregisterImplDescriptor(m_ipd->GetHandle());
                }
            });
        Swallow(
            [&]()
            {
                if (m_ird)
                {
                    driver->UnregisterImplDescriptor(m_ird->GetHandle());
                }
            });
        Swallow(
            [&]()
            {
                if (m_implicitAPD)
                {
                    driver->UnregisterAppDescriptor(m_implicitAPD->GetHandle());
                }
            });
        Swallow(
            [&]()
            {
                if (m_implicitARD)
                {
                    driver->UnregisterAppDescriptor(m_implicitARD->GetHandle());
                }
            });
    }

    // ---- Accessors with behaviour ----

    void Statement::SetCursorName(const drovo_wstring& in_cursorName)
    {
        CriticalSectionLock lock(m_statementLock);
        // Only a match at position 0 counts: SQL_CUR7 is refused, while MY_SQL_CUR, where the
        // prefix is found at 3, is accepted.
        if ((0 == in_cursorName.Find(drovo_wstring(u"SQL_CUR"), 0)) ||
            (0 == in_cursorName.Find(drovo_wstring(u"SQLCUR"), 0)))
        {
            DROVO_THROW(MakeError(ODBCMessage::CursorNameBeginWithReservedPrefix));
        }
        // The data-store statement comes first: if it throws, m_cursorName keeps the old name and
        // the two still agree.
        m_dsiStatement->SetCursorName(in_cursorName);
        m_cursorName = in_cursorName;
    }

    bool Statement::IsCancelable()
    {
        // Tells whether a cancel is being carried out for a call that is running, not whether the
        // current call could be cancelled. SQLCancel and CancelRunningCall set it around
        // m_state->SQLCancel(), so that the state can tell this case from an idle cancel.
        return m_cancelingRunningCall;
    }

    // Replaces the cancel bits in one atomic step, provided they equal in_from exactly; the other
    // bits of the word are kept. From 0 to CANCELABLE, a word with CANCEL_REQUESTED set returns
    // false and stays as it was.
    bool Statement::TryChangeCancelBits(std::uint64_t in_from, std::uint64_t in_to)
    {
        std::uint64_t word = CancelFlags().load(std::memory_order_relaxed);
        do
        {
            // A failed exchange reloads the word, so this test is repeated on the fresh value; a
            // bit set by another thread in between is not overwritten.
            if (in_from != (word & CANCEL_BITS))
            {
                return false;
            }
        } while (!CancelFlags().compare_exchange_weak(word, (word & ~CANCEL_BITS) | in_to, std::memory_order_acq_rel,
                                                      std::memory_order_relaxed));
        return true;
    }

    void Statement::OnMarkedOperationEnd(std::uint32_t in_marks) noexcept
    {
        // A cancel or a close is about (or arrived during the call): as a cancelable section's
        // end, under the cancel lock, so that a SQLCancel at work finishes with the call still
        // cancelable.
        DROVO_ASSERT(CANCELABLE_MARK == in_marks);
        CriticalSectionLock lock(m_cancelLock);
        // Takes away just the mark. A request that is still set stays for the next section, whose
        // ClearPendingCancel also resets the data-store statement.
        CancelFlags().fetch_and(~CANCELABLE, std::memory_order_acq_rel);
    }

    bool Statement::IsCancelRequested()
    {
        return 0 != (CancelFlags().load(std::memory_order_acquire) & CANCEL_REQUESTED);
    }

    bool Statement::HasOpenCursor()
    {
        // AdoptState replaces and destroys the state under this lock, so the state object cannot
        // go away while it is being asked.
        CriticalSectionLock lock(m_cancelLock);
        return m_state->IsCursorState();
    }

    DSI::IDataEngine* Statement::GetDataEngine()
    {
        // Created on first use and then kept. The pointer handed out is valid until
        // SetQueryManager is called with null or the statement is destroyed; the next request
        // after that creates a new engine.
        if (!m_dataEngine)
        {
            m_dataEngine.reset(m_dsiStatement->CreateDataEngine().Detach());
        }
        return m_dataEngine.get();
    }

    void Statement::SetQueryManager(std::unique_ptr<QueryManager> in_queryManager)
    {
        CriticalSectionLock lock(m_cancelLock);
        if (in_queryManager.get() != m_queryManager.get())
        {
            m_queryManager = std::move(in_queryManager);
        }
        // Setting null also ends the use of the data engine. The manager has already been
        // destroyed by the assignment above when the engine goes.
        if (!m_queryManager)
        {
            m_dataEngine.reset();
        }
    }

    bool Statement::IsImplicitAPD(const Descriptor* in_descriptor) const
    {
        return in_descriptor == m_implicitAPD.get();
    }

    bool Statement::IsImplicitARD(const Descriptor* in_descriptor) const
    {
        return in_descriptor == m_implicitARD.get();
    }

    void Statement::SetAPD(AppDescriptor* in_descriptor)
    {
        // If the same explicit descriptor is also the ARD, the registration has to stay. With D in
        // both roles, SetAPD to the implicit descriptor leaves D registered, so that freeing D
        // still reaches DropDescriptor and the ARD falls back too.
        if (m_apd->IsExplicit() && (m_apd != m_ard))
        {
            m_apd->UnregisterListener(this);
        }
        if (in_descriptor->IsExplicit())
        {
            in_descriptor->RegisterListener(this);
        }
        m_apd = in_descriptor;
    }

    void Statement::SetARD(AppDescriptor* in_descriptor)
    {
        // The mirror of SetAPD: the old descriptor stays registered while it is still the APD.
        if (m_ard->IsExplicit() && (m_ard != m_apd))
        {
            m_ard->UnregisterListener(this);
        }
        if (in_descriptor->IsExplicit())
        {
            in_descriptor->RegisterListener(this);
        }
        m_ard = in_descriptor;
    }

    bool Statement::IsCursorAttribute(SQLINTEGER in_attribute)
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
            default:
                return false;
        }
    }

    void Statement::DropDescriptor(Descriptor* in_descriptor)
    {
        if (!in_descriptor->IsExplicit())
        {
            // Implicit descriptors belong to the statement and are themselves the fallback, so
            // there would be nothing to fall back to.
            DROVO_THROW(ODBCInternalException(ODBCMessage::DropImplicitAppDesc));
        }
        // Under the statement's lock, as every call that reads the descriptors in use: the free of
        // the descriptor on another thread holds the connection's lock, which comes first.
        CriticalSectionLock lock(m_statementLock);
        bool found = false;
        if (in_descriptor == m_apd)
        {
            in_descriptor->UnregisterListener(this);
            m_apd = m_implicitAPD.get();
            found = true;
        }
        // A separate test rather than an else: a descriptor used in both roles has to be replaced
        // in both, or one pointer would be left to a destroyed object.
        if (in_descriptor == m_ard)
        {
            in_descriptor->UnregisterListener(this);
            m_ard = m_implicitARD.get();
            found = true;
        }
        // Being told about a descriptor that is in neither role means that registration and use
        // have come apart, which is reported as an internal error.
        if (!found)
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::ExplAppDescNotFound));
        }
    }

    void Statement::OnStartAsync()
    {
        m_parentConnection->OnChildStatementStartAsync();
    }

    void Statement::OnFinishAsync()
    {
        m_parentConnection->OnChildStatementFinishAsync();
    }

    // ---- The statement-attributes host ----

    DSI::IConnection& Statement::GetDSIConnection()
    {
        return m_parentConnection->GetDSIConnection();
    }

    const Support::AttributeData* Statement::GetConnectionInfoProperty(std::uint16_t in_infoType)
    {
        return m_parentConnection->GetInfoProperty(in_infoType);
    }

    bool Statement::IsAutoIPDPopulationConfirmed()
    {
        return Driver::GetDriver()->GetSemantics().IsAutoIPDSupported(&GetDSIConnection());
    }

    std::optional<SQLULEN> Statement::GetDefaultQueryTimeout()
    {
        const std::uintptr_t timeout = m_parentConnection->GetDefaultQueryTimeout();
        // Zero on the connection stands for no default and becomes an empty optional; 30 is
        // returned as 30.
        return (0 == timeout) ? std::nullopt : std::optional<SQLULEN>(static_cast<SQLULEN>(timeout));
    }

    void Statement::SetAsyncEnabled(bool in_isEnabled)
    {
        // The qualified name is needed: an unqualified call would find this method again and
        // recurse without end.
        ODBCTaskContainer::SetAsyncEnabled(in_isEnabled);
    }

    // For the ARD and APD this may be an explicit descriptor that other statements use too, so the
    // reference holds for the descriptor in use now and not beyond the next SetARD, SetAPD or
    // DropDescriptor. The two header field methods below therefore lock the descriptor itself.
    Descriptor& Statement::GetDescriptorInUse(StatementDescriptorKind in_kind)
    {
        switch (in_kind)
        {
            case STMT_DESC_ARD:
                return *m_ard;
            case STMT_DESC_APD:
                return *m_apd;
            case STMT_DESC_IRD:
                return *m_ird;
            case STMT_DESC_IPD:
                return *m_ipd;
        }
        DROVO_INVALID_ENUM(in_kind);
    }

    SQLHANDLE Statement::GetDescriptorHandle(StatementDescriptorKind in_kind)
    {
        return GetDescriptorInUse(in_kind).GetHandle();
    }

    void Statement::GetDescriptorHeaderField(StatementDescriptorKind in_kind, SQLSMALLINT in_field,
                                             SQLPOINTER out_value, SQLINTEGER, SQLINTEGER* out_length)
    {
        Descriptor& descriptor = GetDescriptorInUse(in_kind);
        CriticalSectionLock lock(descriptor.GetLock());
        descriptor.GetHeaderField(in_field, out_value, out_length);
    }

    void Statement::SetDescriptorHeaderField(StatementDescriptorKind in_kind, SQLSMALLINT in_field, SQLPOINTER in_value)
    {
        Descriptor& descriptor = GetDescriptorInUse(in_kind);
        CriticalSectionLock lock(descriptor.GetLock());
        descriptor.SetHeaderField(in_field, in_value);
    }

    // Classifies a handle without changing anything. The statement's own descriptors are tested
    // first by address, and others have to be entered before they are read. A handle that is in
    // the map but can no longer be entered counts as unknown.
    AppDescriptorMatch Statement::MatchAppDescriptor(SQLHANDLE in_handle)
    {
        // Compared by address only: this statement's own descriptors live as long as it does.
        const AppDescriptor* found = Driver::GetDriver()->GetAppDescriptor(in_handle);
        if (nullptr == found)
        {
            return APP_DESC_UNKNOWN;
        }
        if (found == m_implicitARD.get())
        {
            return APP_DESC_OWN_IMPLICIT_ARD;
        }
        if (found == m_implicitAPD.get())
        {
            return APP_DESC_OWN_IMPLICIT_APD;
        }
        // Another thread may free the descriptor, or the statement it belongs to, meanwhile.
        EnteredDescriptor entered;
        if (nullptr == EnterDescriptor(in_handle, nullptr, entered))
        {
            return APP_DESC_UNKNOWN;
        }
        const Descriptor* descriptor = entered.Get();
        if (descriptor->IsExplicit())
        {
            // The connection is compared here because a statement and an explicit descriptor may
            // belong to different ones; the caller gets separate answers for the two cases.
            return (descriptor->GetParentConnection() == m_parentConnection) ? APP_DESC_EXPLICIT_SAME_CONNECTION
                                                                             : APP_DESC_EXPLICIT_OTHER_CONNECTION;
        }
        return APP_DESC_OTHER_IMPLICIT;
    }

    void Statement::UseAppDescriptor(StatementDescriptorKind in_kind, SQLHANDLE in_handle)
    {
        const bool isRow = (STMT_DESC_ARD == in_kind);
        AppDescriptor* descriptor = nullptr;
        // Declared at this level so that it lasts past the branch below, until SetARD or SetAPD
        // has registered the statement as a listener.
        EnteredDescriptor entered;
        if (nullptr == in_handle)
        {
            // A null handle returns the role to the statement's implicit descriptor, which needs
            // no entering.
            descriptor = isRow ? m_implicitARD.get() : m_implicitAPD.get();
        }
        else
        {
            // Entered until the statement is registered with it: a free on another thread either
            // waits for that, then tells the statement, or has begun and the handle is not found.
            descriptor = Driver::GetDriver()->GetAppDescriptor(in_handle);
            if ((nullptr == descriptor) || (nullptr == EnterDescriptor(in_handle, nullptr, entered)))
            {
                DROVO_THROW(ODBCInternalException(ODBCMessage::ExplAppDescNotFound));
            }
        }
        if (isRow)
        {
            SetARD(descriptor);
        }
        else
        {
            SetAPD(descriptor);
        }
    }

    // ---- The call protocol ----

    void Statement::ClearPendingCancel()
    {
        // Both sections call this with the cancel lock held. The data-store statement is cleared
        // before the bit: if ClearCancel throws, the request stays visible and the next section
        // tries again.
        if (IsCancelRequested())
        {
            m_dsiStatement->ClearCancel();
            CancelFlags().fetch_and(~CANCEL_REQUESTED, std::memory_order_acq_rel);
            m_cancelFromCloser = false;
        }
    }

    // Decides what a finished cancelable call reports. A call that succeeded keeps its result even
    // if a cancel came in, and so does one that failed after an application's SQLCancel. If it
    // failed after a close or a free cancelled it, OperationCanceled is reported in place of
    // whatever the interrupted work raised.
    SQLRETURN Statement::EndCancelableCall(SQLRETURN in_result, const FailureSite& in_site)
    {
        // Read after the call rather than caught inside it, so that the body of a fetch or a
        // SQLGetData runs unwrapped.
        if ((SQL_ERROR != in_result) || (0 == (CancelFlags().load(std::memory_order_acquire) & CANCEL_REQUESTED)))
        {
            return in_result;
        }
        {
            CriticalSectionLock lock(m_cancelLock);
            if (!m_cancelFromCloser)
            {
                return in_result;
            }
            // Remembered for the closing call, which would otherwise clear the records of the
            // ended call before the application could read them.
            m_callEndedByCloser = true;
        }
        // Whatever the interrupted work raised, the call was cancelled.
        return FramedCall(&m_diagMgr, in_site, CALL_BODY,
                          []() -> SQLRETURN { DROVO_THROW(MakeError(ODBCMessage::OperationCanceled)); });
    }

    bool Statement::TakeCallEndedByCloser()
    {
        CriticalSectionLock lock(m_cancelLock);
        // Read and reset in one go under the lock, so one ended call is reported to one asker.
        return std::exchange(m_callEndedByCloser, false);
    }

    // The common path of the operations other than the fetches and SQLGetData. The lock and
    // section objects are released in reverse order of declaration when it returns, so the cancel
    // section ends first, then the statement lock, then the connection lock. Moving the
    // declarations would change the lock order that SQLCancel and DropDescriptor count on.
    SQLRETURN Statement::Call(const CallFrame& in_frame, Support::FunctionRef<SQLRETURN()> in_body)
    {
        std::optional<CriticalSectionLock> connectionLock;
        if (in_frame.m_takesConnectionLock && !Driver::IsSkipConnectionLock())
        {
            connectionLock.emplace(m_parentConnection->GetConnectionLock());
        }
        if (nullptr != in_frame.m_getLockStep)
        {
            Support::StepUtilities::RecordStep(in_frame.m_getLockStep);
        }
        CriticalSectionLock statementLock(m_statementLock);
        if (in_frame.m_mayBeginTransaction)
        {
            // Done before the body runs, since the body may begin a new transaction, and an end
            // that belongs to the previous one must not reach the statement after that.
            m_parentConnection->TellPendingTransactionEnd(*this);
        }
        std::optional<NonCancelableSection> nonCancelable;
        std::optional<CancelableSection> cancelable;
        if (in_frame.m_isCancelable)
        {
            EnterCancelable(cancelable);
        }
        else
        {
            nonCancelable.emplace(*this);
        }
        if (nullptr != in_frame.m_cancelableStep)
        {
            Support::StepUtilities::RecordStep(in_frame.m_cancelableStep);
        }

        // Thanks to the short circuit, the flag is consumed just by frames that keep ended
        // records. An ordinary call leaves it for the close: after an ended call the close runs
        // without clearing, and a second close finds the flag false and clears as usual.
        CallOptions options;
        // A close holds the cancel lock (non-cancelable), and the call it ended is over.
        options.m_clearsDiagnostics =
            in_frame.m_clearsDiagnostics && !(in_frame.m_keepsEndedCallRecords && std::exchange(m_callEndedByCloser, false));
        const FailureSite site{m_log, LOG_NAMESPACE, LOG_CLASS, in_frame.m_function};
        SQLRETURN result = SQL_ERROR;
        if (in_frame.m_isCancelable)
        {
            // EndCancelableCall runs while the section is still open. Once the section has ended,
            // another call's section could clear the request bit that it has to read.
            result = EndCancelableCall(FramedCall(&m_diagMgr, site, options, in_body), site);
        }
        else
        {
            result = FramedCall(&m_diagMgr, site, options, in_body);
        }
        if (nullptr != in_frame.m_freeLockStep)
        {
            Support::StepUtilities::RecordStep(in_frame.m_freeLockStep);
        }
        return result;
    }

    void Statement::EnterCancelable(std::optional<CancelableSection>& io_section)
    {
        // An operation that already carries the mark gets no section of its own, and whoever set
        // the mark also removes it. A section here would take the mark away too early, when this
        // call returns.
        if (0 == (CancelFlags().load(std::memory_order_relaxed) & CANCELABLE))
        {
            io_section.emplace(*this);
        }
    }

    // The short path for SQLFetch, SQLFetchScroll and SQLGetData, which run per row or cell: no
    // connection lock, no CallFrame, default options. Apart from that it keeps the order of Call:
    // statement lock, section, body, then the check for a cancel by a closer.
    template <typename TBody>
    SQLRETURN Statement::CancelableCall(const char* in_function, const char* in_cancelableStep, TBody&& in_body)
    {
        CriticalSectionLock statementLock(m_statementLock);
        std::optional<CancelableSection> cancelable;
        EnterCancelable(cancelable);
        if (nullptr != in_cancelableStep)
        {
            Support::StepUtilities::RecordStep(in_cancelableStep);
        }
        const FailureSite site{m_log, LOG_NAMESPACE, LOG_CLASS, in_function};
        return EndCancelableCall(FramedCall(&m_diagMgr, site, CallOptions{}, std::forward<TBody>(in_body)), site);
    }

    // Puts a new state in place; in_next must not be null, and FromState, FromResult and SQLCancel
    // test it first. The kinds of both states are read before the exchange because the old object
    // is destroyed by it.
    void Statement::AdoptState(std::unique_ptr<StatementState> in_next)
    {
        std::unique_ptr<StatementState> next = std::move(in_next);
        bool wasCursor = false;
        bool wasNeedData = false;
        bool isCursor = false;
        bool isNeedData = false;
        {
            CriticalSectionLock lock(m_cancelLock);
            wasCursor = m_state->IsCursorState();
            wasNeedData = m_state->IsNeedDataState();
            isCursor = next->IsCursorState();
            isNeedData = next->IsNeedDataState();
            // A state may return itself as the next one. Both pointers would then own the same
            // object, so the extra one gives it up instead of deleting the current state.
            if (next.get() == m_state.get())
            {
                next.release();
            }
            else
            {
                m_state = std::move(next);
            }
        }
        // The connection is told about changes only: a fetch that moves from one cursor state to
        // another sends nothing, so openings and closings stay in pairs.
        if (wasCursor && !isCursor)
        {
            m_parentConnection->NotifyCursorClosed();
        }
        else if (!wasCursor && isCursor)
        {
            m_parentConnection->NotifyCursorOpened();
        }
        // Independent of the cursor test: going from a data-at-execution state to a cursor state
        // sends both the cursor opening and this exit.
        if (wasNeedData && !isNeedData)
        {
            m_parentConnection->OnChildStatementExitingNeedData();
        }
        else if (!wasNeedData && isNeedData)
        {
            m_parentConnection->OnChildStatementEnteringNeedData();
        }
    }

    SQLRETURN Statement::SuccessOrInfo()
    {
        return m_diagMgr.HasWarning() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }

    SQLRETURN Statement::AdjustResult(SQLRETURN in_result)
    {
        // Only a plain success is turned into SQL_SUCCESS_WITH_INFO. SQL_NO_DATA with a warning
        // posted stays SQL_NO_DATA, and an error stays an error.
        return ((SQL_SUCCESS == in_result) && m_diagMgr.HasWarning()) ? SQL_SUCCESS_WITH_INFO : in_result;
    }

    SQLRETURN Statement::FromState(std::unique_ptr<StatementState> in_next)
    {
        // Null means that the state does not change.
        if (in_next)
        {
            AdoptState(std::move(in_next));
        }
        return SuccessOrInfo();
    }

    SQLRETURN Statement::FromResult(StatementStateResult&& io_result)
    {
        // The next state is adopted whatever the return code is, so a result of SQL_ERROR can
        // still move the statement to another state.
        if (io_result.m_nextState)
        {
            AdoptState(std::move(io_result.m_nextState));
        }
        return AdjustResult(io_result.m_returnCode);
    }

    void Statement::CheckAndThrowCanceledOperation()
    {
        // Both bits are needed. A SQLCancel that met a call not open to cancelling sets the
        // request alone, and that must not interrupt anything.
        const std::uint64_t canceled = CANCELABLE | CANCEL_REQUESTED;
        if (canceled == (CancelFlags().load(std::memory_order_acquire) & canceled))
        {
            DROVO_THROW(MakeError(ODBCMessage::OperationCanceled));
        }
    }

    // Called with the cancel lock held, by a closer or by a call that finds closers waiting.
    // Nothing escapes: a failure is logged, and the request bit, set first, is still there for the
    // running call to notice. The state that SQLCancel returns is dropped.
    void Statement::CancelRunningCall() noexcept
    {
        CancelFlags().fetch_or(CANCEL_REQUESTED, std::memory_order_acq_rel);
        // The former value is put back at the end rather than false, so a use inside another
        // cancel does not end that one's marking.
        const bool wasCancelingRunningCall = std::exchange(m_cancelingRunningCall, true);
        try
        {
            // While a call runs, it owns the state: its own transitions win over the cancel's.
            m_state->SQLCancel();
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "CancelRunningCall");
        }
        m_cancelingRunningCall = wasCancelingRunningCall;
    }

    // Has to be constructed before the closing call asks for its locks: a running call holds the
    // statement lock, and the close would otherwise wait for it to finish by itself instead of
    // ending it.
    Statement::ClosingSection::ClosingSection(Statement& io_statement) : m_statement(io_statement)
    {
        CriticalSectionLock lock(m_statement.m_cancelLock);
        ++m_statement.m_closersWaiting;
        // With CLOSING set, a cancelable call can neither leave its section nor enter one without
        // the cancel lock, so what is read here stays true while the call is cancelled.
        if (0 != (m_statement.CancelFlags().fetch_or(CLOSING, std::memory_order_acq_rel) & CANCELABLE))
        {
            m_statement.CancelRunningCall();
            m_statement.m_cancelFromCloser = true;
        }
    }

    Statement::ClosingSection::~ClosingSection()
    {
        CriticalSectionLock lock(m_statement.m_cancelLock);
        // Several threads may be closing at once. With two of them, the first to leave brings the
        // count to 1 and CLOSING stays; the second brings it to 0 and clears it, which reopens the
        // lock-free path for cancelable calls.
        if (0 == --m_statement.m_closersWaiting)
        {
            m_statement.CancelFlags().fetch_and(~CLOSING, std::memory_order_acq_rel);
        }
    }

    // Has three outcomes. If the statement lock is free, the cancel is idle and may change the
    // state. If a cancelable call is running, the state is asked to interrupt it but is not
    // replaced. If another call runs, just the request bit is set.
    SQLRETURN Statement::SQLCancel()
    {
        SQLRETURN result = SQL_ERROR;
        // Calls take the statement lock, then the cancel lock. An idle cancel changes the state
        // (it closes a cursor, ends a data-at-execution sequence), so it needs the statement lock
        // too, in that order; a cancel must never wait for a call, so it only tries. When another
        // thread holds it inside a call that cannot be cancelled now, that call owns the state and
        // only sees the request.
        Support::CriticalSectionTryLock statementLock(m_statementLock);
        CriticalSectionLock lock(m_cancelLock);
        // CANCELING keeps a cancelable call from leaving its section (and one from entering)
        // without the cancel lock while this runs, so whether the call is cancelable cannot change
        // meanwhile.
        // A fetch is marked cancelable from its dispatch on, also while it waits for the statement
        // lock or has just left it: holding the lock, this cancel finds no call at work, as before
        // a call has the statement or after it gave it up.
        const bool isCancelable =
            (0 != (CancelFlags().fetch_or(CANCELING, std::memory_order_acq_rel) & CANCELABLE)) && !statementLock.Owns();
        // Its destructor runs on every way out, including the early return. Being declared after
        // the cancel lock, it is destroyed before that lock is released, so CANCELING is cleared
        // while the lock is still held.
        struct CancelEnd
        {
            ActivityWord& m_flags;
            bool& m_cancelingRunningCall;
            ~CancelEnd()
            {
                m_cancelingRunningCall = false;
                m_flags.fetch_and(~CANCELING, std::memory_order_acq_rel);
            }
        } cancelEnd{CancelFlags(), m_cancelingRunningCall};
        m_cancelingRunningCall = isCancelable;
        try
        {
            // Example: SQLRowCount holds both locks on another thread. The try fails, this thread
            // waits for the cancel lock, finds no CANCELABLE mark, leaves the request and reports
            // success. The next section clears that request.
            if (!statementLock.Owns() && !isCancelable)
            {
                CancelFlags().fetch_or(CANCEL_REQUESTED, std::memory_order_acq_rel);
                ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLCancel", "unused");
                return SQL_SUCCESS;
            }
            // The records of a running call belong to that call and must not be cleared from here.
            // With asynchronous execution enabled they are kept as well.
            if (!isCancelable && !IsAsyncEnabled())
            {
                m_diagMgr.Clear();
            }
            // Set before the state is asked, so a running call can already see the request while
            // the state's own cancel is still working.
            CancelFlags().fetch_or(CANCEL_REQUESTED, std::memory_order_acq_rel);
            ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLCancel", "unused");
            std::unique_ptr<StatementState> next = m_state->SQLCancel();
            // While a call runs, it owns the state: its own transitions win.
            if (next && !isCancelable)
            {
                AdoptState(std::move(next));
            }
            result = SuccessOrInfo();
        }
        catch (...)
        {
            Swallow(
                [this]()
                {
                    // Posted also while another call runs: SQL_ERROR without a record would leave
                    // the application no way to learn why the cancel failed. The record joins
                    // those of the running call, whose own diagnostics stay as they are.
                    const ErrorException error = ErrorException::GetCurrentExceptionAsErrorException();
                    m_diagMgr.PostError(error);
                    Support::Impl::TraceException(CANCEL_FUNCTION, __FILE__, __LINE__, error);
                });
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, CANCEL_FUNCTION);
            result = SQL_ERROR;
        }
        return result;
    }

    // ---- The operations ----

    SQLRETURN Statement::SQLBindCol(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType, SQLPOINTER in_targetValue,
                                    SQLLEN in_bufferLength, SQLLEN* in_strLenOrInd)
    {
        // A frame with just a name means no connection lock, not cancelable, and diagnostics
        // cleared.
        return Call({"SQLBindCol"},
                    [&]()
                    {
                        RefuseNegativeBufferLength(in_bufferLength);
                        // The translation is done inside the body, so the exception that leaves it
                        // already has the application buffer type as its diagnostic; component and
                        // message key are carried over unchanged.
                        try
                        {
                            m_state->SQLBindCol(in_columnNumber, in_targetType, in_targetValue, in_bufferLength,
                                                in_strLenOrInd);
                        }
                        catch (const InvalidCTypeException& in_exception)
                        {
                            // An invalid C type met by the descriptor is the application's buffer type.
                            DROVO_THROW(ErrorException(Support::DIAG_INVALID_APP_BUFFER_TYPE,
                                                       in_exception.GetComponentId(),
                                                       in_exception.GetMessage().GetMessageKey()));
                        }
                        return SuccessOrInfo();
                    });
    }

    SQLRETURN Statement::SQLBindParameter(SQLUSMALLINT in_parameterNumber, SQLSMALLINT in_inputOutputType,
                                          SQLSMALLINT in_valueType, SQLSMALLINT in_parameterType, SQLULEN in_columnSize,
                                          SQLSMALLINT in_decimalDigits, SQLPOINTER in_parameterValue,
                                          SQLLEN in_bufferLength, SQLLEN* in_strLenOrInd)
    {
        return Call({"SQLBindParameter"},
                    [&]()
                    {
                        RefuseNegativeBufferLength(in_bufferLength);
                        m_state->SQLBindParameter(in_parameterNumber, in_inputOutputType, in_valueType,
                                                  in_parameterType, in_columnSize, in_decimalDigits, in_parameterValue,
                                                  in_bufferLength, in_strLenOrInd);
                        return SuccessOrInfo();
                    });
    }

    SQLRETURN Statement::SQLCloseCursor()
    {
        // Lives until Call has returned, so calls arriving while the close waits for its locks are
        // cancelled as well.
        const ClosingSection closing(*this);
        // By position: takes the connection lock, is not cancelable, clears the diagnostics, but
        // keeps the records of a call that this close ended.
        return Call({"SQLCloseCursor", true, false, "GetConnectionLock_SQLCloseCursor",
                     "FreeConnectionLock_SQLCloseCursor", nullptr, true, true},
                    [&]() { return FromState(m_state->SQLCloseCursor()); });
    }

    SQLRETURN Statement::SQLColAttributeW(SQLUSMALLINT in_columnNumber, SQLUSMALLINT in_fieldIdentifier,
                                          SQLPOINTER out_characterAttribute, SQLSMALLINT in_bufferLength,
                                          SQLSMALLINT* out_stringLength, SQLLEN* out_numericAttribute)
    {
        return Call({"SQLColAttributeW", false, true},
                    [&]()
                    {
                        INFO_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLColAttributeW", "FieldIdentifier: %s (%u)",
                                 StatementLogNames::GetFieldIdentifierName(in_fieldIdentifier),
                                 static_cast<unsigned>(in_fieldIdentifier));
                        return FromResult(m_state->SQLColAttributeW(in_columnNumber, in_fieldIdentifier,
                                                                    out_characterAttribute, in_bufferLength,
                                                                    out_stringLength, out_numericAttribute));
                    });
    }

    SQLRETURN Statement::SQLDescribeColW(SQLUSMALLINT in_columnNumber, SQLWCHAR* out_columnName,
                                         SQLSMALLINT in_bufferLength, SQLSMALLINT* out_nameLength,
                                         SQLSMALLINT* out_dataType, SQLULEN* out_columnSize,
                                         SQLSMALLINT* out_decimalDigits, SQLSMALLINT* out_nullable)
    {
        return Call({"SQLDescribeColW", false, true},
                    [&]()
                    {
                        // The state's method returns nothing here, so the state stays the same and
                        // the result depends only on whether a warning was posted. The other
                        // operations that end in SuccessOrInfo() work the same way.
                        m_state->SQLDescribeColW(in_columnNumber, out_columnName, in_bufferLength, out_nameLength,
                                                 out_dataType, out_columnSize, out_decimalDigits, out_nullable);
                        return SuccessOrInfo();
                    });
    }

    SQLRETURN Statement::SQLDescribeParam(SQLUSMALLINT in_parameterNumber, SQLSMALLINT* out_dataType,
                                          SQLULEN* out_parameterSize, SQLSMALLINT* out_decimalDigits,
                                          SQLSMALLINT* out_nullable)
    {
        return Call({"SQLDescribeParam", false, true},
                    [&]()
                    {
                        m_state->SQLDescribeParam(in_parameterNumber, out_dataType, out_parameterSize,
                                                  out_decimalDigits, out_nullable);
                        return SuccessOrInfo();
                    });
    }

    SQLRETURN Statement::SQLExecDirectW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength)
    {
        return Call({"SQLExecDirectW", false, true, nullptr, nullptr, "SetCancelable_SQLExecDirect"},
                    [&]()
                    {
                        // Accepts a positive length or SQL_NTS. SQL_NTS is -3, so it needs its own
                        // exception from the test: 12 and -3 pass, 0 and -1 are refused.
                        if ((in_textLength <= 0) && (SQL_NTS != in_textLength))
                        {
                            DROVO_THROW(MakeError(ODBCMessage::InvalidStrOrBuffLen));
                        }
                        return FromResult(m_state->SQLExecDirectW(in_statementText, in_textLength));
                    });
    }

    SQLRETURN Statement::SQLExecute()
    {
        return Call({"SQLExecute", false, true, nullptr, nullptr, "SetCancelable_SQLExecute"},
                    [&]() { return FromResult(m_state->SQLExecute()); });
    }

    SQLRETURN Statement::SQLExtendedFetch(SQLUSMALLINT in_fetchOrientation, SQLLEN in_fetchOffset,
                                          SQLULEN* out_rowCount, SQLUSMALLINT* out_rowStatusArray)
    {
        return Call({"SQLExtendedFetch", false, true},
                    [&]()
                    {
                        return FromResult(m_state->SQLExtendedFetch(in_fetchOrientation, in_fetchOffset, out_rowCount,
                                                                    out_rowStatusArray));
                    });
    }

    SQLRETURN Statement::SQLFetch()
    {
        return CancelableCall("SQLFetch", "SetCancelable_SQLFetch", [&]() { return FromResult(m_state->SQLFetch()); });
    }

    SQLRETURN Statement::SQLFetchScroll(SQLSMALLINT in_fetchOrientation, SQLLEN in_fetchOffset)
    {
        return CancelableCall("SQLFetchScroll", "SetCancelable_SQLFetchScroll",
                              [&]()
                              { return FromResult(m_state->SQLFetchScroll(in_fetchOrientation, in_fetchOffset)); });
    }

    SQLRETURN Statement::SQLFreeStmt(SQLUSMALLINT in_option)
    {
        // Optional because only SQL_CLOSE ends a running call. The other options, such as
        // SQL_UNBIND, wait for the locks like an ordinary call, and their frame does not keep
        // ended records either.
        std::optional<ClosingSection> closing;
        if (SQL_CLOSE == in_option)
        {
            closing.emplace(*this);
        }
        return Call({"SQLFreeStmt", true, false, "GetConnectionLock_SQLFreeStmt", "FreeConnectionLock_SQLFreeStmt",
                     nullptr, true, SQL_CLOSE == in_option},
                    [&]() { return FromState(m_state->SQLFreeStmt(in_option)); });
    }

    SQLRETURN Statement::SQLGetCursorNameW(SQLWCHAR* out_cursorName, SQLSMALLINT in_bufferLength,
                                           SQLSMALLINT* out_nameLength)
    {
        return Call({"SQLGetCursorNameW"},
                    [&]()
                    {
                        m_state->SQLGetCursorNameW(out_cursorName, in_bufferLength, out_nameLength);
                        return SuccessOrInfo();
                    });
    }

    SQLRETURN Statement::SQLGetData(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType, SQLPOINTER out_targetValue,
                                    SQLLEN in_bufferLength, SQLLEN* out_strLenOrInd)
    {
        // Null means that no step is recorded for this call.
        return CancelableCall("SQLGetData", nullptr,
                              [&]() -> SQLRETURN
                              {
                                  RefuseNegativeBufferLength(in_bufferLength);
                                  // Caught inside the body so that running out of data is not
                                  // treated as a failed call: the application gets SQL_NO_DATA,
                                  // and the state remains as it was.
                                  try
                                  {
                                      return FromResult(m_state->SQLGetData(in_columnNumber, in_targetType,
                                                                            out_targetValue, in_bufferLength,
                                                                            out_strLenOrInd));
                                  }
                                  catch (const NoDataException&)
                                  {
                                      return SQL_NO_DATA;
                                  }
                              });
    }

    SQLRETURN Statement::SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                         SQLINTEGER* out_stringLength)
    {
        return Call({"SQLGetStmtAttrW"},
                    [&]()
                    {
                        INFO_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLGetStmtAttrW", "Attribute: %s (%d)",
                                 StatementLogNames::GetAttributeName(in_attribute), static_cast<int>(in_attribute));
                        m_state->SQLGetStmtAttrW(in_attribute, out_value, in_bufferLength, out_stringLength);
                        return SuccessOrInfo();
                    });
    }

    SQLRETURN Statement::SQLMoreResults()
    {
        CallFrame frame{"SQLMoreResults", true, true, "GetConnectionLock_SQLMoreResults",
                        "FreeConnectionLock_SQLMoreResults"};
        // Set by name because it is the last field; setting it by position would mean repeating
        // the defaults in between.
        frame.m_mayBeginTransaction = true;
        return Call(frame, [&]() { return FromResult(m_state->SQLMoreResults()); });
    }

    SQLRETURN Statement::SQLNumParams(SQLSMALLINT* out_parameterCount)
    {
        return Call({"SQLNumParams", false, true},
                    [&]()
                    {
                        m_state->SQLNumParams(out_parameterCount);
                        return SuccessOrInfo();
                    });
    }

    SQLRETURN Statement::SQLNumResultCols(SQLSMALLINT* out_columnCount)
    {
        return Call({"SQLNumResultCols", false, true, nullptr, nullptr, "SetCancelable_SQLNumResultCols"},
                    [&]()
                    {
                        m_state->SQLNumResultCols(out_columnCount);
                        return SuccessOrInfo();
                    });
    }

    SQLRETURN Statement::SQLParamData(SQLPOINTER* out_value)
    {
        return Call({"SQLParamData", true, true}, [&]() { return FromResult(m_state->SQLParamData(out_value)); });
    }

    SQLRETURN Statement::SQLPrepareW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength)
    {
        CallFrame frame{"SQLPrepareW", true, true, "GetConnectionLock_SQLPrepare", "FreeConnectionLock_SQLPrepare"};
        // Preparing may begin a transaction as well, so a transaction end not yet told to this
        // statement has to be told before the body runs.
        frame.m_mayBeginTransaction = true;
        return Call(frame, [&]() { return FromResult(m_state->SQLPrepareW(in_statementText, in_textLength)); });
    }

    SQLRETURN Statement::SQLPutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd)
    {
        return Call({"SQLPutData", true, true},
                    [&]() { return FromResult(m_state->SQLPutData(in_data, in_strLenOrInd)); });
    }

    SQLRETURN Statement::SQLRowCount(SQLLEN* out_rowCount)
    {
        return Call({"SQLRowCount"},
                    [&]()
                    {
                        m_state->SQLRowCount(out_rowCount);
                        return SuccessOrInfo();
                    });
    }

    SQLRETURN Statement::SQLSetCursorNameW(SQLWCHAR* in_cursorName, SQLSMALLINT in_nameLength)
    {
        return Call({"SQLSetCursorNameW"},
                    [&]()
                    {
                        m_state->SQLSetCursorNameW(in_cursorName, in_nameLength);
                        return SuccessOrInfo();
                    });
    }

    SQLRETURN Statement::SQLSetPos(SQLSETPOSIROW in_rowNumber, SQLUSMALLINT in_operation, SQLUSMALLINT in_lockType)
    {
        return Call({"SQLSetPos", false, true},
                    [&]() { return FromResult(m_state->SQLSetPos(in_rowNumber, in_operation, in_lockType)); });
    }

    SQLRETURN Statement::SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_stringLength)
    {
        return Call({"SQLSetStmtAttrW"},
                    [&]()
                    {
                        INFO_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLSetStmtAttrW", "Attribute: %s (%d)",
                                 StatementLogNames::GetAttributeName(in_attribute), static_cast<int>(in_attribute));
                        m_state->SQLSetStmtAttrW(in_attribute, in_value, in_stringLength);
                        return SuccessOrInfo();
                    });
    }

    // Tells the state that a transaction has ended. The diagnostics are not cleared, because the
    // application did not make this call on the statement and may still want to read its records.
    SQLRETURN Statement::EndTransaction(SQLSMALLINT in_completionType, bool in_flag, std::uint64_t in_endNumber)
    {
        CallFrame frame{"EndTransaction"};
        frame.m_clearsDiagnostics = false;
        return Call(frame,
                    [&]()
                    {
                        // Under the statement's lock: the end is told here once.
                        if (m_transactionEndsTold.load(std::memory_order_acquire) >= in_endNumber)
                        {
                            // The type is spelled out because both returns of the lambda have to
                            // deduce the same one, and SQL_SUCCESS alone would be an int.
                            return SQLRETURN{SQL_SUCCESS};
                        }
                        // Noted before the state is told, so an end whose handling throws is not
                        // told a second time.
                        NoteTransactionEndsTold(in_endNumber);
                        return FromResult(m_state->EndTransaction(in_completionType, in_flag));
                    });
    }

    // Raises the number and never lowers it. A failed exchange reloads told: with 4 stored and 6
    // to be noted, a thread that stores 7 in between ends the loop, and 7 stays.
    void Statement::NoteTransactionEndsTold(std::uint64_t in_endCount)
    {
        std::uint64_t told = m_transactionEndsTold.load(std::memory_order_acquire);
        while ((told < in_endCount) &&
               !m_transactionEndsTold.compare_exchange_weak(told, in_endCount, std::memory_order_acq_rel))
        {
        }
    }

    SQLRETURN Statement::ExecuteCatalogFunction(std::int32_t in_catalogFunctionId,
                                                const std::vector<Support::Variant>& in_arguments)
    {
        return Call({"ExecuteCatalogFunction", false, true},
                    [&]() { return FromResult(m_state->ExecuteCatalogFunction(in_catalogFunctionId, in_arguments)); });
    }
}
