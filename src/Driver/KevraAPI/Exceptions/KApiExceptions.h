// The REST layer's failures that reach the application as ODBC diagnostics: ErrorExceptions of the
// driver's message file (component 100), each with its fixed key, state and parameter order (see
// KMessages.h). KHttpErrorException and its subclasses keep the HTTP status and the service's
// reason and message as members too, so that a catcher can test them, and let a caller catch each
// status apart. Raisers: the response status table, the client manager, the resource responses.
#ifndef DROVO_DRIVER_KEVRAAPI_EXCEPTIONS_KAPIEXCEPTIONS_H
#define DROVO_DRIVER_KEVRAAPI_EXCEPTIONS_KAPIEXCEPTIONS_H

#include "Support/Exceptions/ErrorException.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::KevraApiExceptions
{
    // "KAPIErr" with the message; the raiser picks the state (HY000, or 42000 for access denied).
    class KApiErrorException : public Support::ErrorException
    {
    public:
        KApiErrorException(const char* in_message, Support::DiagState in_state);
    };

    // A transfer that never reached the peer: the connection was refused, or its host or proxy
    // has no address. 08S01 (the connection is lost); the connect road reports it as 08001. The
    // request was not sent.
    class KPeerUnreachableException : public KApiErrorException
    {
    public:
        explicit KPeerUnreachableException(const char* in_message);
    };

    // The proxy answered the tunnel request with 407: it refused the user name or password
    // ("KProxyAuthRefused", 08001). Nothing reached the service.
    class KProxyAuthRefusedException : public Support::ErrorException
    {
    public:
        KProxyAuthRefusedException();
    };

    // A transfer that timed out (HYT00) once its request had gone out: the peer may act on it.
    class KAnswerTimedOutException : public KApiErrorException
    {
    public:
        explicit KAnswerTimedOutException(const char* in_message);
    };

    class KUnknownRequestTypeException : public Support::ErrorException
    {
    public:
        explicit KUnknownRequestTypeException(std::int32_t in_requestType);
    };

    class KTaskCancelledException : public Support::ErrorException
    {
    public:
        KTaskCancelledException(const std::string& in_place, std::uint32_t in_threadId);
    };

    class KQueryExecFailException : public Support::ErrorException
    {
    public:
        explicit KQueryExecFailException(const std::string& in_message);
    };

    class KInvalidQueryException : public Support::ErrorException
    {
    public:
        explicit KInvalidQueryException(const std::string& in_message);
    };

    class KDatasetNotFoundException : public Support::ErrorException
    {
    public:
        explicit KDatasetNotFoundException(const std::string& in_message);
    };

    class KLargeResultsDatasetNotFoundException : public Support::ErrorException
    {
    public:
        explicit KLargeResultsDatasetNotFoundException(const std::string& in_message);
    };

    class KTableOrViewMissingException : public Support::ErrorException
    {
    public:
        explicit KTableOrViewMissingException(const std::string& in_message);
    };

    class KErrorInJobException : public Support::ErrorException
    {
    public:
        KErrorInJobException(const std::string& in_message, const std::string& in_reason);
        explicit KErrorInJobException(const std::vector<Support::drovo_wstring>& in_parameters);
    };

    class KResourceNotFoundException : public Support::ErrorException
    {
    public:
        explicit KResourceNotFoundException(const std::string& in_message);
    };

    class KRequestTooLargeException : public Support::ErrorException
    {
    public:
        KRequestTooLargeException();
    };

    // The calling thread's id as the cancellation texts report it.
    std::uint32_t CurrentThreadId();
}

namespace Drovo::KevraApiExceptions::CorvalynApi::V3
{
    class KInvalidProjectIdException : public KApiErrorException
    {
    public:
        KInvalidProjectIdException();
    };
}

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KHttpErrorException : public Support::ErrorException
    {
    public:
        // "KHttpError": status, the service's reason and message.
        KHttpErrorException(std::uint16_t in_status, const std::string& in_reason, const std::string& in_message);
        // "KHttpErrorNoJson": the status alone, for an error body that does not parse.
        explicit KHttpErrorException(std::uint16_t in_status);

        std::uint16_t GetStatusCode() const { return m_statusCode; }
        const std::string& GetServiceReason() const { return m_reason; }
        const std::string& GetServiceMessage() const { return m_message; }

    private:
        std::uint16_t m_statusCode;
        std::string m_reason;
        std::string m_message;
    };

    class KHttpBadRequestException : public KHttpErrorException
    {
    public:
        KHttpBadRequestException(const std::string& in_reason, const std::string& in_message);
    };

    class KHttpUnauthorizedException : public KHttpErrorException
    {
    public:
        KHttpUnauthorizedException(const std::string& in_reason, const std::string& in_message);
    };

    class KHttpNotFoundException : public KHttpErrorException
    {
    public:
        KHttpNotFoundException(const std::string& in_reason, const std::string& in_message);
    };

    class KOperationTimedOutException : public Support::ErrorException
    {
    public:
        explicit KOperationTimedOutException(const char* in_message);
    };
}

namespace Drovo::Kevra
{
    class KEmptyResponseCacheException : public Support::ErrorException
    {
    public:
        KEmptyResponseCacheException();
    };
}

#endif
