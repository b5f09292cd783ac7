/*
 * Puts itself in a statement's listener slot and holds back warnings until they are flushed or the
 * interceptor is detached. m_wrapped is both the earlier listener and the state flag: non-null
 * means attached, and the posting methods choose between keeping and forwarding by it. Forwarding
 * goes through Target(), and kept warnings leave through HandOn(), which picks the richest form
 * the receiver can take. One lock covers the list and the flag, and it stays held during calls
 * into the receiving listener.
 */
#include "DSI/Core/InterceptingWarningListener.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IStatement.h"
#include "Support/DrovoAbort.h"

namespace Drovo::DSI
{
    using Support::CriticalSectionLock;
    using Support::drovo_wstring;
    using Support::ErrorException;

    // Changes nothing on the statement; until Attach() runs, posted diagnostics are forwarded. The
    // statement is not owned and must outlive this object.
    InterceptingWarningListener::InterceptingWarningListener(IStatement* in_statement)
        : m_statement(in_statement), m_wrapped(nullptr)
    {
    }

    // Does not detach: Detach() has to run before destruction, or the statement keeps a pointer to
    // a dead listener.
    InterceptingWarningListener::~InterceptingWarningListener() = default;

    void InterceptingWarningListener::Attach()
    {
        CriticalSectionLock lock(m_lock);
        // A second Attach() would read this object back from the statement and wrap it around
        // itself, losing the earlier listener.
        DROVO_ASSERT(!m_wrapped);
        m_wrapped = m_statement->GetWarningListener();
        DROVO_ASSERT(m_wrapped);
        m_statement->SetWarningListener(this);
    }

    void InterceptingWarningListener::Detach()
    {
        // FlushCapturedWarnings() takes the same lock again below, so the critical section must
        // let its owner re-enter.
        CriticalSectionLock lock(m_lock);
        DROVO_ASSERT(m_wrapped);
        // Flushed while m_wrapped is still set. Were it cleared with this object still registered,
        // Target() would answer this object and HandOn() would drop the warnings.
        FlushCapturedWarnings();
        m_statement->SetWarningListener(m_wrapped);
        m_wrapped = nullptr;
    }

    bool InterceptingWarningListener::HasCapturedWarnings()
    {
        // The lock is released on return, so the answer can be out of date at once; a caller that
        // acts on it should hold GetLock() across both steps.
        CriticalSectionLock lock(m_lock);
        return !m_captured.empty();
    }

    void InterceptingWarningListener::FlushCapturedWarnings()
    {
        CriticalSectionLock lock(m_lock);
        Support::IWarningListener* const target = Target();
        // Works from the back: warnings kept as A, B, C are handed on as C, B, A. Each is removed
        // after its hand-over, so one whose hand-over throws stays in the list. If there is no
        // usable target, the list is emptied all the same.
        while (!m_captured.empty())
        {
            HandOn(target, m_captured.back());
            m_captured.pop_back();
        }
    }

    Support::IWarningListener* InterceptingWarningListener::Target()
    {
        // While attached, the statement's own listener is this object, so asking the statement
        // would lead straight back here.
        return (nullptr != m_wrapped) ? m_wrapped : m_statement->GetWarningListener();
    }

    void InterceptingWarningListener::HandOn(Support::IWarningListener* in_target, const ErrorException& in_warning)
    {
        // Forwarding to itself would recurse without end, so a warning with no other receiver is
        // dropped.
        if ((nullptr == in_target) || (this == in_target))
        {
            return;
        }
        // Tried first because it passes the exception whole, parameters included. The cast looks
        // at the object's real type, as IWarningListener itself says nothing of this interface.
        if (IErrorExceptionListener* const rich = dynamic_cast<IErrorExceptionListener*>(in_target))
        {
            rich->PostWarning(in_warning);
            return;
        }
        // Here GetMessageKeyOrText() yields finished text, which must not go out through
        // PostWarning(), where it would be taken for a message key.
        if (in_warning.HasMessageText())
        {
            in_target->PostPreformattedWarning(in_warning.GetDiagState(), in_warning.GetComponentId(),
                                               in_warning.GetMessageKeyOrText(), in_warning.GetRowNumber(),
                                               in_warning.GetColumnNumber());
            return;
        }
        if (in_warning.HasParameters())
        {
            // The plain listener has no form with parameters: post the finished text instead, so
            // that they are not lost.
            Support::SharedRef<DSIMessageSource> source = m_statement->GetMessageSource();
            // The text is built in the connection's locale, or in en-US when the statement has no
            // parent connection.
            IConnection* const connection = m_statement->GetParentConnection();
            const std::string locale = (nullptr != connection) ? connection->GetLocale() : std::string("en-US");
            in_target->PostPreformattedWarning(in_warning.GetDiagState(), in_warning.GetComponentId(),
                                               in_warning.GetMessageText(source.Get(), locale),
                                               in_warning.GetRowNumber(), in_warning.GetColumnNumber());
            return;
        }
        // What remains is a bare key without parameters, which the plain form carries in full.
        in_target->PostWarning(in_warning.GetDiagState(), in_warning.GetComponentId(), in_warning.GetMessageKeyOrText(),
                               in_warning.GetRowNumber(), in_warning.GetColumnNumber());
    }

    void InterceptingWarningListener::PostWarning(const ErrorException& in_warning)
    {
        CriticalSectionLock lock(m_lock);
        if (nullptr != m_wrapped)
        {
            // Kept by value, since the caller's exception may be gone before the flush.
            m_captured.push_back(in_warning);
            return;
        }
        HandOn(Target(), in_warning);
    }

    void InterceptingWarningListener::PostWarning(Support::DiagState in_diagState, std::int32_t in_componentId,
                                                  const drovo_wstring& in_messageKey, std::int64_t in_row,
                                                  std::int32_t in_column)
    {
        CriticalSectionLock lock(m_lock);
        if (nullptr != m_wrapped)
        {
            // Built into an ErrorException so that both warning forms share one list and one way
            // out; row and column travel with it.
            m_captured.emplace_back(in_diagState, in_componentId, in_messageKey, in_row, in_column);
            return;
        }
        // Detached from here on. The test against this matters if the statement still names this
        // object as its listener.
        if (Support::IWarningListener* const target = Target(); (nullptr != target) && (this != target))
        {
            target->PostWarning(in_diagState, in_componentId, in_messageKey, in_row, in_column);
        }
    }

    void InterceptingWarningListener::PostPreformattedWarning(Support::DiagState in_diagState,
                                                              std::int32_t in_componentId, const drovo_wstring& in_text,
                                                              std::int64_t in_row, std::int32_t in_column)
    {
        CriticalSectionLock lock(m_lock);
        if (nullptr != m_wrapped)
        {
            // The kept entry is given -1 in place of in_componentId, while the forwarding path
            // below passes the caller's id on unchanged.
            m_captured.emplace_back(true, in_diagState, -1, in_text, in_row, in_column);
            return;
        }
        if (Support::IWarningListener* const target = Target(); (nullptr != target) && (this != target))
        {
            target->PostPreformattedWarning(in_diagState, in_componentId, in_text, in_row, in_column);
        }
    }

// Errors are never kept: they go straight to the listener in charge.
#define DROVO_PASS_ERROR(in_call)                                                                                      \
    CriticalSectionLock lock(m_lock);                                                                                  \
    if (Support::IWarningListener* const target = Target(); (nullptr != target) && (this != target))                   \
    {                                                                                                                  \
        target->in_call;                                                                                               \
    }

    void InterceptingWarningListener::PostError(const Support::SQLState& in_customState, std::int32_t in_componentId,
                                                const drovo_wstring& in_messageKey, std::int64_t in_row,
                                                std::int32_t in_column)
    {
        // Because errors are not held back, one posted after two kept warnings reaches the
        // listener before both. The macro declares the lock and closes its own block, so it can
        // stand once per body and needs no semicolon.
        DROVO_PASS_ERROR(PostError(in_customState, in_componentId, in_messageKey, in_row, in_column))
    }

    void InterceptingWarningListener::PostError(const Support::SQLState& in_customState, std::int32_t in_componentId,
                                                const drovo_wstring& in_messageKey,
                                                const Support::LocalizableParamList& in_parameters, std::int64_t in_row,
                                                std::int32_t in_column)
    {
        // Errors keep their parameters on the way through, since the plain listener does have an
        // error form that takes them; warnings need the formatting done in HandOn().
        DROVO_PASS_ERROR(PostError(in_customState, in_componentId, in_messageKey, in_parameters, in_row, in_column))
    }

    void InterceptingWarningListener::PostError(Support::DiagState in_diagState, std::int32_t in_componentId,
                                                const drovo_wstring& in_messageKey, std::int64_t in_row,
                                                std::int32_t in_column)
    {
        DROVO_PASS_ERROR(PostError(in_diagState, in_componentId, in_messageKey, in_row, in_column))
    }

    void InterceptingWarningListener::PostError(Support::DiagState in_diagState, std::int32_t in_componentId,
                                                const drovo_wstring& in_messageKey,
                                                const Support::LocalizableParamList& in_parameters, std::int64_t in_row,
                                                std::int32_t in_column)
    {
        DROVO_PASS_ERROR(PostError(in_diagState, in_componentId, in_messageKey, in_parameters, in_row, in_column))
    }

    void InterceptingWarningListener::PostPreformattedError(const Support::SQLState& in_customState,
                                                            std::int32_t in_componentId, const drovo_wstring& in_text,
                                                            std::int64_t in_row, std::int32_t in_column)
    {
        // The text is forwarded as it stands, with no lookup through the statement's message
        // source.
        DROVO_PASS_ERROR(PostPreformattedError(in_customState, in_componentId, in_text, in_row, in_column))
    }

    void InterceptingWarningListener::PostPreformattedError(Support::DiagState in_diagState,
                                                            std::int32_t in_componentId, const drovo_wstring& in_text,
                                                            std::int64_t in_row, std::int32_t in_column)
    {
        DROVO_PASS_ERROR(PostPreformattedError(in_diagState, in_componentId, in_text, in_row, in_column))
    }

#undef DROVO_PASS_ERROR
}
