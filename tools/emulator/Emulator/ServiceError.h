#pragma once
// A refusal in the service's own shape: an HTTP status, the "reason" of errors[0] and a message.

#include <stdexcept>
#include <string>

namespace Drovo::Emulator
{

    class ServiceError : public std::runtime_error
    {
    public:
        ServiceError(int status, std::string reason, const std::string& message)
            : std::runtime_error(message), m_status(status), m_reason(std::move(reason))
        {
        }
        int Status() const { return m_status; }
        const std::string& Reason() const { return m_reason; }

    private:
        int m_status;
        std::string m_reason;
    };

    inline ServiceError InvalidQuery(const std::string& message)
    {
        return {400, "invalidQuery", message};
    }
    inline ServiceError Invalid(const std::string& message)
    {
        return {400, "invalid", message};
    }
    inline ServiceError NotFound(const std::string& message)
    {
        return {404, "notFound", message};
    }

    /// The JSON error body: {"error":{"code","message","status","errors":[{"reason","message"}]}}.
    std::string ErrorBody(int status, const std::string& reason, const std::string& message);
    /// The canonical status name of an HTTP status ("NOT_FOUND", ...).
    const char* StatusName(int status);

} // namespace Drovo::Emulator
