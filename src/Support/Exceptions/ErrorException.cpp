#include "Support/Exceptions/ErrorException.h"

#include "Support/Exceptions/SupportMessages.h"
#include "Support/IMessageSource.h"
#include "Tools/trace.h"

#include <string>
#include <utility>

namespace Drovo::Support
{

    // Never changed once built: filling in a member makes a new object, so copies
    // of an exception keep the cache they saw.
    struct ErrorMessageCache
    {
        std::int32_t m_nativeErrorCode = 0;
        std::string m_narrowText;
        drovo_wstring m_formattedText;
        std::vector<drovo_wstring> m_parameterTexts;
    };

    namespace
    {

        const char16_t s_nullSourceText[] = u"Cannot create a message with a NULL message source.";
        const char s_whatFailedText[] = "Failed to generate message for std::exception::what().";

        const std::shared_ptr<const ErrorMessageCache>& GetEmptyCache()
        {
            static const std::shared_ptr<const ErrorMessageCache>& s_emptyCache =
                *new const std::shared_ptr<const ErrorMessageCache>(std::make_shared<const ErrorMessageCache>());
            return s_emptyCache;
        }

        // The key of the diagnostic that wraps a thrown LocalizableString.
        const drovo_wstring& GetWrapperMessageKey()
        {
            static const drovo_wstring& s_key = *new const drovo_wstring(RowOf(SupportMessage::WrapperMessage).Key());
            return s_key;
        }

        const drovo_wstring& GetUnknownExceptionText()
        {
            static const drovo_wstring& s_text = *new const drovo_wstring(u"Unknown exception type.");
            return s_text;
        }

        drovo_wstring DecimalText(std::int64_t in_value)
        {
            return drovo_wstring(std::to_string(in_value));
        }

    } // namespace

    // ---- construction ----

    ErrorException::ErrorException(DiagState in_diagState, std::int32_t in_componentId,
                                   const drovo_wstring& in_messageKey, std::int64_t in_rowNumber,
                                   std::int32_t in_columnNumber)
        : ErrorException(in_diagState, LocalizableDiagnostic(in_componentId, in_messageKey, LocalizableParamList()),
                         in_rowNumber, in_columnNumber)
    {
    }

    ErrorException::ErrorException(DiagState in_diagState, std::int32_t in_componentId,
                                   const drovo_wstring& in_messageKey,
                                   const std::vector<drovo_wstring>& in_parameterTexts, std::int64_t in_rowNumber,
                                   std::int32_t in_columnNumber)
        : ErrorException(in_diagState, LocalizableDiagnostic(in_componentId, in_messageKey, in_parameterTexts),
                         in_rowNumber, in_columnNumber)
    {
    }

    ErrorException::ErrorException(DiagState in_diagState, LocalizableDiagnostic in_message, std::int64_t in_rowNumber,
                                   std::int32_t in_columnNumber)
        : m_diagState(in_diagState), m_message(std::move(in_message)), m_rowNumber(in_rowNumber),
          m_columnNumber(in_columnNumber), m_cache(GetEmptyCache())
    {
    }

    ErrorException::ErrorException(const SQLState& in_customState, std::int32_t in_componentId,
                                   const drovo_wstring& in_messageKey, std::int64_t in_rowNumber,
                                   std::int32_t in_columnNumber)
        : ErrorException(DIAG_GENERAL_ERROR, in_customState,
                         LocalizableDiagnostic(in_componentId, in_messageKey, LocalizableParamList()), in_rowNumber,
                         in_columnNumber)
    {
    }

    ErrorException::ErrorException(const SQLState& in_customState, std::int32_t in_componentId,
                                   const drovo_wstring& in_messageKey,
                                   const std::vector<drovo_wstring>& in_parameterTexts, std::int64_t in_rowNumber,
                                   std::int32_t in_columnNumber)
        : ErrorException(DIAG_GENERAL_ERROR, in_customState,
                         LocalizableDiagnostic(in_componentId, in_messageKey, in_parameterTexts), in_rowNumber,
                         in_columnNumber)
    {
    }

    ErrorException::ErrorException(const SQLState& in_customState, LocalizableDiagnostic in_message,
                                   std::int64_t in_rowNumber, std::int32_t in_columnNumber)
        : ErrorException(DIAG_GENERAL_ERROR, in_customState, std::move(in_message), in_rowNumber, in_columnNumber)
    {
    }

    ErrorException::ErrorException(DiagState in_diagState, const SQLState& in_customState,
                                   LocalizableDiagnostic in_message, std::int64_t in_rowNumber,
                                   std::int32_t in_columnNumber)
        : m_diagState(in_diagState), m_customState(in_customState), m_message(std::move(in_message)),
          m_rowNumber(in_rowNumber), m_columnNumber(in_columnNumber), m_cache(GetEmptyCache())
    {
    }

    ErrorException::ErrorException(bool, DiagState in_diagState, std::int32_t in_nativeErrorCode,
                                   const drovo_wstring& in_text, std::int64_t in_rowNumber,
                                   std::int32_t in_columnNumber)
        : ErrorException(in_diagState, LocalizableDiagnostic(in_text, in_nativeErrorCode), in_rowNumber,
                         in_columnNumber)
    {
    }

    ErrorException::ErrorException(bool, const SQLState& in_customState, std::int32_t in_nativeErrorCode,
                                   const drovo_wstring& in_text, std::int64_t in_rowNumber,
                                   std::int32_t in_columnNumber)
        : ErrorException(DIAG_GENERAL_ERROR, in_customState, LocalizableDiagnostic(in_text, in_nativeErrorCode),
                         in_rowNumber, in_columnNumber)
    {
    }

    ErrorException::ErrorException(DiagState in_diagState, const SQLState& in_customState,
                                   std::int32_t in_nativeErrorCode, const drovo_wstring& in_text,
                                   std::int64_t in_rowNumber, std::int32_t in_columnNumber)
        : ErrorException(in_diagState, in_customState, LocalizableDiagnostic(in_text, in_nativeErrorCode), in_rowNumber,
                         in_columnNumber)
    {
    }

    ErrorException::ErrorException(const ErrorException& in_other) = default;

    ErrorException::ErrorException(const ErrorException& in_other, LocalizableDiagnostic in_message)
        : ErrorException(in_other.m_diagState, in_other.m_customState, std::move(in_message), in_other.m_rowNumber,
                         in_other.m_columnNumber)
    {
    }

    ErrorException::ErrorException(LocalizableDiagnostic in_message)
        : ErrorException(DIAG_GENERAL_ERROR, std::move(in_message), -1, -1)
    {
    }

    ErrorException::ErrorException(drovo_wstring&& in_text, std::int32_t in_nativeErrorCode)
        : ErrorException(DIAG_GENERAL_ERROR, LocalizableDiagnostic(std::move(in_text), in_nativeErrorCode), -1, -1)
    {
    }

    ErrorException& ErrorException::operator=(const ErrorException& in_other)
    {
        m_diagState = in_other.m_diagState;
        m_customState = in_other.m_customState;
        m_rowNumber = in_other.m_rowNumber;
        m_columnNumber = in_other.m_columnNumber;
        m_message = in_other.m_message;
        m_cache = in_other.m_cache;
        return *this;
    }

    ErrorException::~ErrorException() = default;

    // ---- accessors ----

    void ErrorException::SetRowNumber(std::int64_t in_rowNumber, bool in_overwrite)
    {
        if ((-1 == m_rowNumber) || in_overwrite)
        {
            m_rowNumber = in_rowNumber;
        }
    }

    void ErrorException::SetColumnNumber(std::int32_t in_columnNumber, bool in_overwrite)
    {
        if ((-1 == m_columnNumber) || in_overwrite)
        {
            m_columnNumber = in_columnNumber;
        }
    }

    std::int32_t ErrorException::GetComponentId() const
    {
        return m_message.GetComponentId();
    }

    bool ErrorException::HasParameters() const
    {
        return !m_message.GetParameters().empty();
    }

    bool ErrorException::HasMessageText() const
    {
        return !m_cache->m_formattedText.IsNull() || m_message.IsPreformatted();
    }

    drovo_wstring ErrorException::GetMessageKeyOrText() const
    {
        if (!m_cache->m_formattedText.IsNull())
        {
            return m_cache->m_formattedText;
        }
        return m_message.GetMessageKey();
    }

    const std::vector<drovo_wstring>& ErrorException::GetParameterTexts() const
    {
        const LocalizableParamList& parameters = m_message.GetParameters();
        if (m_cache->m_parameterTexts.empty() && !parameters.empty())
        {
            auto cache = std::make_shared<ErrorMessageCache>(*m_cache);
            cache->m_parameterTexts.reserve(parameters.size());
            for (const LocalizableString& parameter : parameters)
            {
                cache->m_parameterTexts.push_back(parameter.ToString());
            }
            ReplaceCache(std::move(cache));
        }
        return m_cache->m_parameterTexts;
    }

    // ---- message text ----

    void ErrorException::ReplaceCache(std::shared_ptr<const ErrorMessageCache> in_cache) const
    {
        m_cache = std::move(in_cache);
    }

    void ErrorException::FormatThrough(IMessageSource* in_source, const std::string& in_locale) const
    {
        // The first formatting wins; later calls with other sources or locales
        // see the cached text.
        if (!m_cache->m_formattedText.IsNull())
        {
            return;
        }

        drovo_wstring text;
        std::int32_t nativeErrorCode = 0;
        if (nullptr == in_source)
        {
            text = drovo_wstring(s_nullSourceText);
            nativeErrorCode = -1;
        }
        else
        {
            // A failure of the source leaves the cache as it was, so a later
            // call tries again.
            m_message.GetMessage(in_source, in_locale, text, nativeErrorCode);
        }

        auto cache = std::make_shared<ErrorMessageCache>();
        cache->m_nativeErrorCode = nativeErrorCode;
        cache->m_narrowText = text.GetAsAnsiString(ENC_UTF8);
        cache->m_formattedText = std::move(text);
        if (cache->m_formattedText.IsNull())
        {
            // A source that answers with a null text still formatted the message.
            cache->m_formattedText = drovo_wstring(u"");
        }
        cache->m_parameterTexts = m_cache->m_parameterTexts;
        ReplaceCache(std::move(cache));
    }

    drovo_wstring ErrorException::GetMessageText(IMessageSource* in_source, const std::string& in_locale) const
    {
        if (m_message.IsPreformatted())
        {
            return m_message.GetMessageKey();
        }
        FormatThrough(in_source, in_locale);
        return m_cache->m_formattedText;
    }

    drovo_wstring ErrorException::GetMessageText(SharedRef<IMessageSource> in_source,
                                                 const std::string& in_locale) const
    {
        return GetMessageText(in_source.Get(), in_locale);
    }

    drovo_wstring ErrorException::GetMessageText() const
    {
        if (!m_cache->m_formattedText.IsNull())
        {
            return m_cache->m_formattedText;
        }
        if (m_message.IsPreformatted())
        {
            return m_message.GetMessageKey();
        }

        drovo_wstring text(u"Unformatted ErrorException: {Message=");
        text += Impl::QuoteText(m_message.ToString());
        text += drovo_wstring(u" ComponentID=");
        text += DecimalText(m_message.GetComponentId());
        text += drovo_wstring(u"' RowNumber=");
        text += (-1 == m_rowNumber) ? drovo_wstring(u"UNKNOWN") : DecimalText(m_rowNumber);
        text += drovo_wstring(u" ColumnNumber=");
        text += (-1 == m_columnNumber) ? drovo_wstring(u"UNKNOWN") : DecimalText(m_columnNumber);
        if (m_customState.IsSet())
        {
            text += drovo_wstring(u" CustomState=");
            text += Impl::QuoteText(drovo_wstring(std::string(m_customState.GetState())));
        }
        text += drovo_wstring(u" DiagState=");
        text += DecimalText(m_diagState);
        text += drovo_wstring(u"}");
        return text;
    }

    std::int32_t ErrorException::GetNativeErrorCode(IMessageSource* in_source, const std::string& in_locale) const
    {
        if (m_message.IsPreformatted())
        {
            return m_message.GetNativeErrorCode();
        }
        FormatThrough(in_source, in_locale);
        return m_cache->m_nativeErrorCode;
    }

    std::int32_t ErrorException::GetNativeErrorCode(SharedRef<IMessageSource> in_source,
                                                    const std::string& in_locale) const
    {
        return GetNativeErrorCode(in_source.Get(), in_locale);
    }

    const char* ErrorException::what() const noexcept
    {
        if (!m_cache->m_narrowText.empty())
        {
            return m_cache->m_narrowText.c_str();
        }
        try
        {
            auto cache = std::make_shared<ErrorMessageCache>();
            cache->m_narrowText = GetMessageText().GetAsAnsiString(ENC_UTF8);
            cache->m_nativeErrorCode = m_cache->m_nativeErrorCode;
            cache->m_parameterTexts = m_cache->m_parameterTexts;
            // Keep a formatted text that happened to be empty, so what() never
            // takes away what HasMessageText reported.
            cache->m_formattedText = m_cache->m_formattedText;
            ReplaceCache(std::move(cache));
            return m_cache->m_narrowText.c_str();
        }
        catch (...)
        {
            return s_whatFailedText;
        }
    }

    // ---- the exception in flight ----

    ErrorException ErrorException::GetCurrentExceptionAsErrorException(std::int32_t in_nativeErrorCode)
    {
        try
        {
            throw;
        }
        catch (const ErrorException& e)
        {
            return e;
        }
        catch (...)
        {
            return ErrorException(DIAG_GENERAL_ERROR, GetCurrentExceptionAsLocalizableDiagnostic(in_nativeErrorCode),
                                  -1, -1);
        }
    }

    LocalizableDiagnostic GetCurrentExceptionAsLocalizableDiagnostic(std::int32_t in_nativeErrorCode)
    {
        try
        {
            throw;
        }
        catch (const ErrorException& e)
        {
            return e.GetMessage();
        }
        catch (const LocalizableDiagnostic& e)
        {
            return e;
        }
        catch (const LocalizableString& e)
        {
            return LocalizableDiagnosticBuilder(SUPPORT_ERROR, GetWrapperMessageKey(), 1).AddParameter(e).Build(false);
        }
        catch (const std::exception& e)
        {
            return LocalizableDiagnostic(drovo_wstring(e.what()), in_nativeErrorCode);
        }
        catch (const std::u16string& e)
        {
            return LocalizableDiagnostic(drovo_wstring(e), in_nativeErrorCode);
        }
        catch (const std::string& e)
        {
            return LocalizableDiagnostic(drovo_wstring(e), in_nativeErrorCode);
        }
        catch (const drovo_wstring& e)
        {
            return LocalizableDiagnostic(e, in_nativeErrorCode);
        }
        catch (const char* e)
        {
            return LocalizableDiagnostic(drovo_wstring(e), in_nativeErrorCode);
        }
        catch (const char16_t* e)
        {
            return LocalizableDiagnostic(drovo_wstring(e), in_nativeErrorCode);
        }
        catch (...)
        {
            return LocalizableDiagnostic(GetUnknownExceptionText(), in_nativeErrorCode);
        }
    }

    drovo_wstring GetCurrentExceptionMessage(IMessageSource* in_source, const std::string& in_locale)
    {
        try
        {
            throw;
        }
        catch (const ErrorException& e)
        {
            return (nullptr != in_source) ? e.GetMessageText(in_source, in_locale) : e.GetMessageText();
        }
        catch (const std::exception& e)
        {
            return drovo_wstring(e.what());
        }
        catch (const std::string& e)
        {
            return drovo_wstring(e);
        }
        catch (const std::u16string& e)
        {
            return drovo_wstring(e);
        }
        catch (const drovo_wstring& e)
        {
            return e;
        }
        catch (const LocalizableString& e)
        {
            return (nullptr != in_source) ? e.GetString(in_source, in_locale) : e.ToString();
        }
        catch (const char* e)
        {
            return drovo_wstring(e);
        }
        catch (const char16_t* e)
        {
            return drovo_wstring(e);
        }
        catch (...)
        {
            return GetUnknownExceptionText();
        }
    }

    drovo_wstring GetCurrentExceptionMessage(SharedRef<IMessageSource> in_source, const std::string& in_locale)
    {
        return GetCurrentExceptionMessage(in_source.Get(), in_locale);
    }

    drovo_wstring GetCurrentExceptionMessage()
    {
        return GetCurrentExceptionMessage(static_cast<IMessageSource*>(nullptr), std::string());
    }

    void ThrowErrorException(const ErrorException& in_exception)
    {
        throw in_exception;
    }

    void Impl::TraceThrowSite(const char* in_function, const char* in_file, int in_line, const char* in_expressionText)
    {
        if (0 != drovo_trace_verbosity())
        {
            drovo_trace(1, in_function, in_file, in_line, "Throwing: %s", in_expressionText);
            if (0 != drovo_trace_verbosity())
            {
                drovo_trace_stack(1, in_function, in_file, in_line);
            }
        }
    }

} // namespace Drovo::Support
