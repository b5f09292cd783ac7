// ErrorException: the one exception type of every failure. It carries a
// diagnostic state (or a custom SQL state that replaces its mapping), a
// localizable message, and the row and column it concerns. The message is
// made into text only when asked, through a message source; the result is
// cached in an immutable cache object shared with copies made afterwards.
//
// Throw sites use DROVO_THROW(expression): it writes the throw expression and
// the stack to the developer trace (when active) and then throws.
#ifndef DROVO_SUPPORT_EXCEPTIONS_ERROREXCEPTION_H
#define DROVO_SUPPORT_EXCEPTIONS_ERROREXCEPTION_H

#include "Support/DiagState.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/SQLState.h"
#include "Support/SharedRef.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace Drovo::Support
{

    class IMessageSource;
    struct ErrorMessageCache;

    class ErrorException : public std::exception
    {
    public:
        // (1) Key based, no parameters.
        ErrorException(DiagState in_diagState, std::int32_t in_componentId, const drovo_wstring& in_messageKey,
                       std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);

        // (2) Key based; each text becomes one plain-text parameter, in order.
        ErrorException(DiagState in_diagState, std::int32_t in_componentId, const drovo_wstring& in_messageKey,
                       const std::vector<drovo_wstring>& in_parameterTexts, std::int64_t in_rowNumber = -1,
                       std::int32_t in_columnNumber = -1);

        // (3) The given message.
        ErrorException(DiagState in_diagState, LocalizableDiagnostic in_message, std::int64_t in_rowNumber = -1,
                       std::int32_t in_columnNumber = -1);

        // (4) to (6): a custom state, diagnostic state DIAG_GENERAL_ERROR.
        ErrorException(const SQLState& in_customState, std::int32_t in_componentId, const drovo_wstring& in_messageKey,
                       std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);
        ErrorException(const SQLState& in_customState, std::int32_t in_componentId, const drovo_wstring& in_messageKey,
                       const std::vector<drovo_wstring>& in_parameterTexts, std::int64_t in_rowNumber = -1,
                       std::int32_t in_columnNumber = -1);
        ErrorException(const SQLState& in_customState, LocalizableDiagnostic in_message, std::int64_t in_rowNumber = -1,
                       std::int32_t in_columnNumber = -1);

        // (7) Both states and the given message.
        ErrorException(DiagState in_diagState, const SQLState& in_customState, LocalizableDiagnostic in_message,
                       std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);

        // (8) to (10): preformatted text with a native error code. The leading
        // flag has no influence (callers collecting warnings pass true).
        ErrorException(bool in_flag, DiagState in_diagState, std::int32_t in_nativeErrorCode,
                       const drovo_wstring& in_text, std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);
        ErrorException(bool in_flag, const SQLState& in_customState, std::int32_t in_nativeErrorCode,
                       const drovo_wstring& in_text, std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);
        ErrorException(DiagState in_diagState, const SQLState& in_customState, std::int32_t in_nativeErrorCode,
                       const drovo_wstring& in_text, std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);

        // (11) Copy: shares the message and the cache.
        ErrorException(const ErrorException& in_other);

        // (12) The other's states, row and column with another message; the cache
        // starts empty.
        ErrorException(const ErrorException& in_other, LocalizableDiagnostic in_message);

        // (13) DIAG_GENERAL_ERROR with the given message.
        explicit ErrorException(LocalizableDiagnostic in_message);

        // (14) DIAG_GENERAL_ERROR with a preformatted text.
        ErrorException(drovo_wstring&& in_text, std::int32_t in_nativeErrorCode);

        ErrorException& operator=(const ErrorException& in_other);

        ~ErrorException() override;

        // The narrow UTF-8 text of the message (see GetMessageText()); never
        // throws.
        const char* what() const noexcept override;

        DiagState GetDiagState() const { return m_diagState; }
        void SetDiagState(DiagState in_diagState) { m_diagState = in_diagState; }

        SQLState GetCustomState() const { return m_customState; }
        bool HasCustomState() const { return m_customState.IsSet(); }

        std::int64_t GetRowNumber() const { return m_rowNumber; }
        std::int32_t GetColumnNumber() const { return m_columnNumber; }
        // Store the value when none is set yet (-1) or when overwriting is asked.
        void SetRowNumber(std::int64_t in_rowNumber, bool in_overwrite);
        void SetColumnNumber(std::int32_t in_columnNumber, bool in_overwrite);

        const LocalizableDiagnostic& GetMessage() const { return m_message; }
        std::int32_t GetComponentId() const;
        bool HasParameters() const;
        bool HasMessageText() const;
        // The formatted text when there is one, else the key (or preformatted text).
        drovo_wstring GetMessageKeyOrText() const;
        // The unlocalized texts of the parameters, made on first use.
        const std::vector<drovo_wstring>& GetParameterTexts() const;

        // The message formatted through the source for the locale; the first
        // formatting is cached and wins. A null source gives "Cannot create a
        // message with a NULL message source." (cached, code -1).
        drovo_wstring GetMessageText(IMessageSource* in_source, const std::string& in_locale) const;
        drovo_wstring GetMessageText(SharedRef<IMessageSource> in_source, const std::string& in_locale) const;
        // The best text available without a source; never caches.
        drovo_wstring GetMessageText() const;

        std::int32_t GetNativeErrorCode(IMessageSource* in_source, const std::string& in_locale) const;
        std::int32_t GetNativeErrorCode(SharedRef<IMessageSource> in_source, const std::string& in_locale) const;

        // Only inside a catch block: the exception in flight as an ErrorException
        // (sliced copy of an ErrorException; any other type wrapped with
        // DIAG_GENERAL_ERROR and GetCurrentExceptionAsLocalizableDiagnostic).
        static ErrorException GetCurrentExceptionAsErrorException(std::int32_t in_nativeErrorCode = 0);

    private:
        void ReplaceCache(std::shared_ptr<const ErrorMessageCache> in_cache) const;
        void FormatThrough(IMessageSource* in_source, const std::string& in_locale) const;

        DiagState m_diagState;
        SQLState m_customState;
        LocalizableDiagnostic m_message;
        std::int64_t m_rowNumber;
        std::int32_t m_columnNumber;
        // Replaced, never changed: copies keep the cache they saw.
        mutable std::shared_ptr<const ErrorMessageCache> m_cache;
    };

    // Only inside a catch block: the exception in flight as a diagnostic. Texts of
    // std::exception, strings and character pointers become preformatted messages
    // with the given native error code; an unknown type gives "Unknown exception
    // type.".
    LocalizableDiagnostic GetCurrentExceptionAsLocalizableDiagnostic(std::int32_t in_nativeErrorCode = 0);

    // Only inside a catch block: the text of the exception in flight.
    drovo_wstring GetCurrentExceptionMessage(IMessageSource* in_source, const std::string& in_locale);
    drovo_wstring GetCurrentExceptionMessage(SharedRef<IMessageSource> in_source, const std::string& in_locale);
    drovo_wstring GetCurrentExceptionMessage();

    [[noreturn]] void ThrowErrorException(const ErrorException& in_exception);

    namespace Impl
    {
        // The first step of every throw site: "Throwing: %s" with the expression text
        // and the current stack, at level 1 of the developer trace when it is active.
        void TraceThrowSite(const char* in_function, const char* in_file, int in_line, const char* in_expressionText);
    } // namespace Impl

} // namespace Drovo::Support

#define DROVO_THROW(...)                                                                                               \
    do                                                                                                                 \
    {                                                                                                                  \
        ::Drovo::Support::Impl::TraceThrowSite(__func__, __FILE__, __LINE__, #__VA_ARGS__);                            \
        throw __VA_ARGS__;                                                                                             \
    } while (false)

#endif
