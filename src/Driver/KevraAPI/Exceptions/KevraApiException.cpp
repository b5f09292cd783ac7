/*
 * Builds the texts of these exceptions in layers. A constructor only stores its arguments; the
 * text is made when What() is called. Each override first runs its parent's What(), which writes
 * into the shared m_message stream, then appends its own details and returns the whole stream. The
 * parent's returned string is dropped, since the same text is already in the stream.
 */
#include "Driver/KevraAPI/Exceptions/KevraApiException.h"

#include <utility>

namespace Drovo::KevraApiExceptions
{
    KevraApiException::KevraApiException(std::string in_className, std::string in_functionName)
        : m_className(std::move(in_className)), m_functionName(std::move(in_functionName))
    {
    }

    // Written out because a std::ostringstream cannot be copied: the text gathered so far is
    // inserted into the copy's own stream. The subclasses' implicit copies come through here too,
    // so a copy made after What() starts with that text.
    KevraApiException::KevraApiException(const KevraApiException& in_other)
        : std::exception(in_other), m_className(in_other.m_className), m_functionName(in_other.m_functionName)
    {
        m_message << in_other.m_message.str();
    }

    const char* KevraApiException::what() const noexcept
    {
        // A literal: valid after the exception is gone.
        return "std::exception::what() not implemented. Call Drovo::KevraApiExceptions::KevraApiException::What() "
               "instead.";
    }

    std::string KevraApiException::What()
    {
        // Resets the stream's state flags only; text already in the stream stays.
        m_message.clear();
        m_message << "Error thrown in " << m_className << ":" << m_functionName << ".";
        return m_message.str();
    }

    KRequestException::KRequestException(std::string in_className, std::string in_functionName, std::string in_uri,
                                         std::string in_parameters, bool in_canRetry)
        : KevraApiException(std::move(in_className), std::move(in_functionName)),
          m_parameters(std::move(in_parameters)), m_uri(std::move(in_uri)), m_canRetry(in_canRetry)
    {
    }

    std::string KRequestException::What()
    {
        // The qualified name makes this a direct call to the parent; a plain What() would dispatch
        // back to this override and recurse without end.
        KevraApiException::What();
        // m_canRetry only picks the wording here. The parent's sentence ends without a space, so
        // the text runs on as "Error thrown in C:F.URI: u", then a tab and "Params: p", then a tab
        // and "Can retry."
        m_message << "URI: " << m_uri << "\t"
                  << "Params: " << m_parameters << "\t" << (m_canRetry ? "Can retry" : "Cannot retry") << ".";
        return m_message.str();
    }

    KBadAuthException::KBadAuthException(std::string in_className, std::string in_functionName, std::string in_uri,
                                         std::string in_parameters, bool in_canRetry, std::string in_accessToken)
        : KRequestException(std::move(in_className), std::move(in_functionName), std::move(in_uri),
                            std::move(in_parameters), in_canRetry),
          m_accessToken(std::move(in_accessToken))
    {
    }

    std::string KBadAuthException::What()
    {
        KRequestException::What();
        m_message << " Auth token: " << m_accessToken;
        return m_message.str();
    }

    KAvroInvalidCVTypeException::KAvroInvalidCVTypeException(std::string in_className, std::string in_functionName,
                                                             Kevra::CorvalynDatatype in_type)
        : KevraApiException(std::move(in_className), std::move(in_functionName)), m_type(in_type)
    {
    }

    std::string KAvroInvalidCVTypeException::What()
    {
        KevraApiException::What();
        // The type appears as its number, not its name.
        m_message << "Invalid CorvalynType specified for copy/move operation. "
                  << "Type is "
                  << ": " << static_cast<std::int32_t>(m_type.GetValue());
        return m_message.str();
    }

    KHighThroughputResponseCacheInitException::KHighThroughputResponseCacheInitException(std::string in_className,
                                                                                         std::string in_functionName,
                                                                                         std::uint32_t in_columnIndex,
                                                                                         std::string in_reason)
        : KevraApiException(std::move(in_className), std::move(in_functionName)), m_columnIndex(in_columnIndex),
          m_reason(std::move(in_reason))
    {
    }

    std::string KHighThroughputResponseCacheInitException::What()
    {
        KevraApiException::What();
        m_message << "Failed to initialize response cache for High-Throughput API.";
        // Column 0 is a real column and is reported; only NO_COLUMN, the largest 32-bit value,
        // leaves the column out. Column 3 with reason "x" ends the text with " Column 3.Reason:
        // x".
        if (NO_COLUMN != m_columnIndex)
        {
            m_message << " Column " << m_columnIndex << ".";
        }
        if (!m_reason.empty())
        {
            m_message << "Reason: " << m_reason;
        }
        return m_message.str();
    }
}
