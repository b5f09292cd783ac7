/*
 * Turns each kind of API failure into its own exception type, so callers can catch by type while
 * the user gets a message built from a key and its parameters. KApiErrorException and its derived
 * types share one message row and differ in text and diagnostic state; the others name their own
 * key through MakeError, directly or by way of a base class. Parameters are positional, so their
 * order here has to agree with the message text.
 */
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"

#include "Driver/Utils/KMessages.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace Drovo::KevraApiExceptions
{
    using Kevra::KMessage;
    using Support::drovo_wstring;
    using Support::MakeError;

    // Asks Linux for the kernel's thread id, which differs from the pthread_self handle and is the
    // number that system tools show.
    std::uint32_t CurrentThreadId()
    {
        return static_cast<std::uint32_t>(::syscall(SYS_gettid));
    }

    // Passes component and key from the ApiError row straight to the base class, because the
    // diagnostic state is chosen by the caller here.
    KApiErrorException::KApiErrorException(const char* in_message, Support::DiagState in_state)
        : ErrorException(in_state, Kevra::RowOf(KMessage::ApiError).m_component, Kevra::RowOf(KMessage::ApiError).Key(),
                         std::vector<drovo_wstring>{drovo_wstring(in_message)})
    {
    }

    // Same message row as its base, but with the communication link state, so an application can
    // tell a lost connection from a general error.
    KPeerUnreachableException::KPeerUnreachableException(const char* in_message)
        : KApiErrorException(in_message, Support::DIAG_COMM_LINK_FAILURE)
    {
    }

    KProxyAuthRefusedException::KProxyAuthRefusedException() : ErrorException(MakeError(KMessage::ProxyAuthRefused)) {}

    KAnswerTimedOutException::KAnswerTimedOutException(const char* in_message)
        : KApiErrorException(in_message, Support::DIAG_TIMEOUT_EXPIRED)
    {
    }

    // The number is inserted as decimal text, so type 7 appears as 7.
    KUnknownRequestTypeException::KUnknownRequestTypeException(std::int32_t in_requestType)
        : ErrorException(MakeError(KMessage::UnknownRequestType, {drovo_wstring(std::to_string(in_requestType))}))
    {
    }

    // The thread id is handed in and not read here, so it need not be that of the throwing thread.
    KTaskCancelledException::KTaskCancelledException(const std::string& in_place, std::uint32_t in_threadId)
        : ErrorException(
              MakeError(KMessage::TaskCancelled, {drovo_wstring(in_place), drovo_wstring(std::to_string(in_threadId))}))
    {
    }

    KQueryExecFailException::KQueryExecFailException(const std::string& in_message)
        : ErrorException(MakeError(KMessage::QueryExecFail, {drovo_wstring(in_message)}))
    {
    }

    KInvalidQueryException::KInvalidQueryException(const std::string& in_message)
        : ErrorException(MakeError(KMessage::InvalidQuery, {drovo_wstring(in_message)}))
    {
    }

    KDatasetNotFoundException::KDatasetNotFoundException(const std::string& in_message)
        : ErrorException(MakeError(KMessage::DatasetNotFound, {drovo_wstring(in_message)}))
    {
    }

    // Has its own key, apart from KDatasetNotFoundException, so a missing dataset for large
    // results is reported with a different message.
    KLargeResultsDatasetNotFoundException::KLargeResultsDatasetNotFoundException(const std::string& in_message)
        : ErrorException(MakeError(KMessage::LargeResultDatasetNotFound, {drovo_wstring(in_message)}))
    {
    }

    KTableOrViewMissingException::KTableOrViewMissingException(const std::string& in_message)
        : ErrorException(MakeError(KMessage::TableNotFound, {drovo_wstring(in_message)}))
    {
    }

    KErrorInJobException::KErrorInJobException(const std::string& in_message, const std::string& in_reason)
        : ErrorException(
              MakeError(KMessage::TransactionJobError, {drovo_wstring(in_message), drovo_wstring(in_reason)}))
    {
    }

    // Passes a ready parameter list through unchanged; it should hold message then reason, as the
    // constructor above builds it, because both use the same key.
    KErrorInJobException::KErrorInJobException(const std::vector<drovo_wstring>& in_parameters)
        : ErrorException(MakeError(KMessage::TransactionJobError, in_parameters))
    {
    }

    KResourceNotFoundException::KResourceNotFoundException(const std::string& in_message)
        : ErrorException(MakeError(KMessage::ResourceNotFound, {drovo_wstring(in_message)}))
    {
    }

    KRequestTooLargeException::KRequestTooLargeException() : ErrorException(MakeError(KMessage::RequestTooLarge)) {}
}

namespace Drovo::KevraApiExceptions::CorvalynApi::V3
{
    // Uses the general API error row with a fixed text, so it is also caught as a
    // KApiErrorException.
    KInvalidProjectIdException::KInvalidProjectIdException()
        : KApiErrorException("Invalid project ID specified.", Support::DIAG_GENERAL_ERROR)
    {
    }
}

namespace Drovo::Kevra::CorvalynApi::V3
{
    using Support::drovo_wstring;
    using Support::MakeError;

    // Status, reason and message go into the text and are also kept as members, so a handler can
    // examine them without taking the text apart.
    KHttpErrorException::KHttpErrorException(std::uint16_t in_status, const std::string& in_reason,
                                             const std::string& in_message)
        : ErrorException(MakeError(KMessage::HttpError, {drovo_wstring(std::to_string(in_status)),
                                                         drovo_wstring(in_reason), drovo_wstring(in_message)})),
          m_statusCode(in_status), m_reason(in_reason), m_message(in_message)
    {
    }

    // For an answer without a usable JSON error: a separate key takes the status alone, and reason
    // and message are not set.
    KHttpErrorException::KHttpErrorException(std::uint16_t in_status)
        : ErrorException(MakeError(KMessage::HttpErrorNoJson, {drovo_wstring(std::to_string(in_status))})),
          m_statusCode(in_status)
    {
    }

    // Fixes the status at 400, so the type caught and the stored code can't disagree; the 401 and
    // 404 types below work the same way.
    KHttpBadRequestException::KHttpBadRequestException(const std::string& in_reason, const std::string& in_message)
        : KHttpErrorException(400, in_reason, in_message)
    {
    }

    KHttpUnauthorizedException::KHttpUnauthorizedException(const std::string& in_reason, const std::string& in_message)
        : KHttpErrorException(401, in_reason, in_message)
    {
    }

    KHttpNotFoundException::KHttpNotFoundException(const std::string& in_reason, const std::string& in_message)
        : KHttpErrorException(404, in_reason, in_message)
    {
    }

    // Has its own message key, unlike KAnswerTimedOutException, which reuses the API error row
    // with a timeout state. The two are separate types, so catching one does not catch the other.
    KOperationTimedOutException::KOperationTimedOutException(const char* in_message)
        : ErrorException(MakeError(KMessage::OperationTimedOut, {drovo_wstring(in_message)}))
    {
    }
}

namespace Drovo::Kevra
{
    // Takes no parameters; the key alone determines the message.
    KEmptyResponseCacheException::KEmptyResponseCacheException()
        : ErrorException(Support::MakeError(KMessage::EmptyResponseCache))
    {
    }
}
