// InterceptingWarningListener: stands in front of a statement's warning listener while a batch
// runs, so that the warnings each text posts can be charged to it. While attached, warnings are
// kept (in arrival order) and errors go straight on to the listener that was registered before;
// while detached, every call goes to the statement's current listener. Every operation holds the
// interceptor's lock; the batch takes the same lock (GetLock) while moving the kept warnings.
//
// IErrorExceptionListener: a listener that can take a whole ErrorException (with its message
// parameters); captured diagnostics are handed on through it when the listener offers it, else
// as a warning with the key, or with the text formatted through the statement's message source
// when the message has parameters.
#ifndef DROVO_DSI_INTERCEPTINGWARNINGLISTENER_H
#define DROVO_DSI_INTERCEPTINGWARNINGLISTENER_H

#include "DSI/Results/BatchResult.h"
#include "Support/CriticalSection.h"
#include "Support/IWarningListener.h"

namespace Drovo::DSI
{
    class IStatement;

    class IErrorExceptionListener
    {
    public:
        virtual ~IErrorExceptionListener() = default;
        virtual void PostWarning(const Support::ErrorException& in_warning) = 0;
    };

    class InterceptingWarningListener : public Support::IWarningListener
    {
    public:
        explicit InterceptingWarningListener(IStatement* in_statement);
        ~InterceptingWarningListener() override;

        // Takes the statement's listener (which must exist) and registers itself instead.
        void Attach();
        // Hands the kept warnings on, newest first, and puts the earlier listener back.
        void Detach();
        bool HasCapturedWarnings();
        // Under the caller's hold of GetLock: the kept warnings.
        ErrorList& GetCapturedWarnings() { return m_captured; }
        Support::CriticalSection& GetLock() { return m_lock; }
        // Hands every kept warning to the earlier listener, newest first, emptying the list.
        void FlushCapturedWarnings();
        // Keeps a copy of in_warning while attached, else hands it on.
        void PostWarning(const Support::ErrorException& in_warning);

        void PostError(const Support::SQLState& in_customState, std::int32_t in_componentId,
                       const Support::drovo_wstring& in_messageKey, std::int64_t in_row,
                       std::int32_t in_column) override;
        void PostError(const Support::SQLState& in_customState, std::int32_t in_componentId,
                       const Support::drovo_wstring& in_messageKey, const Support::LocalizableParamList& in_parameters,
                       std::int64_t in_row, std::int32_t in_column) override;
        void PostError(Support::DiagState in_diagState, std::int32_t in_componentId,
                       const Support::drovo_wstring& in_messageKey, std::int64_t in_row,
                       std::int32_t in_column) override;
        void PostError(Support::DiagState in_diagState, std::int32_t in_componentId,
                       const Support::drovo_wstring& in_messageKey, const Support::LocalizableParamList& in_parameters,
                       std::int64_t in_row, std::int32_t in_column) override;
        void PostPreformattedError(const Support::SQLState& in_customState, std::int32_t in_componentId,
                                   const Support::drovo_wstring& in_text, std::int64_t in_row,
                                   std::int32_t in_column) override;
        void PostPreformattedError(Support::DiagState in_diagState, std::int32_t in_componentId,
                                   const Support::drovo_wstring& in_text, std::int64_t in_row,
                                   std::int32_t in_column) override;
        void PostWarning(Support::DiagState in_diagState, std::int32_t in_componentId,
                         const Support::drovo_wstring& in_messageKey, std::int64_t in_row,
                         std::int32_t in_column) override;
        void PostPreformattedWarning(Support::DiagState in_diagState, std::int32_t in_componentId,
                                     const Support::drovo_wstring& in_text, std::int64_t in_row,
                                     std::int32_t in_column) override;

    private:
        // Where calls go when not kept: the earlier listener while attached, else the statement's.
        Support::IWarningListener* Target();
        void HandOn(Support::IWarningListener* in_target, const Support::ErrorException& in_warning);

        IStatement* m_statement;
        Support::IWarningListener* m_wrapped;
        ErrorList m_captured;
        Support::CriticalSection m_lock;
    };
}

#endif
