/*
 * Reads the service's JSON error object into plain fields and logs a one-line summary of them.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/Utils/KCVApiError.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    KCVApiError::KCVApiError(const KJsonDocument& in_document)
    {
        if (!in_document.HasParseError() && in_document.IsObject())
        {
            Parse(in_document);
        }
    }

    void KCVApiError::Parse(const KJsonValue& in_root)
    {
        // Repeated here because Parse can also be called directly, without the constructor's
        // checks.
        if (!in_root.IsObject())
        {
            return;
        }
        KJson::ExtractString(in_root, "error", "message", m_message);
        KJson::ExtractString(in_root, "error", "status", m_status);
        KJson::ExtractNumber(in_root, "error", "code", m_code);
        // Index 0 takes the first entry of the errors array; later entries are not read.
        KJson::ExtractString(in_root, "error", "errors", 0, "reason", m_reason);
        KJson::ExtractString(in_root, "error", "errors", 0, "message", m_firstErrorMessage);
    }

    void KCVApiError::LogError(Support::ILogger* in_log) const
    {
        ERROR_LOG(in_log, "Drovo::Corvalyn", "KCVApiError", "LogError", "HTTP error: %s [code: %d][reason: %s]",
                  m_message.c_str(), static_cast<int>(m_code), m_reason.c_str());
    }
}
