// KCVApiError: the service's error record, read from an error body
// {"error":{"code","message","status","errors":[{"reason","message"}]}}. Only the members present,
// and of the expected JSON type, are written; the others keep their earlier values. A code outside
// the signed 16-bit range raises the support layer's narrowing error.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_UTILS_KCVAPIERROR_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_UTILS_KCVAPIERROR_H

#include "Driver/KevraAPI/Helpers/KJson.h"
#include "Support/ILogger.h"

#include <cstdint>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KCVApiError
    {
    public:
        KCVApiError() = default;
        // Parses the document when it parsed without error and its root is an object.
        explicit KCVApiError(const KJsonDocument& in_document);

        void Parse(const KJsonValue& in_root);

        // "HTTP error: %s [code: %d][reason: %s]" at LOG_ERROR (or to the developer trace).
        void LogError(Support::ILogger* in_log) const;

        std::int16_t GetCode() const { return m_code; }
        const std::string& GetMessage() const { return m_message; }
        const std::string& GetStatus() const { return m_status; }
        const std::string& GetFirstErrorMessage() const { return m_firstErrorMessage; }
        const std::string& GetReason() const { return m_reason; }

    private:
        std::int16_t m_code = 200;
        std::string m_message;
        std::string m_status;
        std::string m_firstErrorMessage;
        std::string m_reason;
    };
}

#endif
