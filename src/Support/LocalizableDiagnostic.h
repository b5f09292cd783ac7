// Localizable diagnostics: a message named by a component id and a message key
// with its parameters (or a preformatted text with a native error code), made
// into text later through a message source in the reader's locale.
// Also the parameter list, the builder and the DRN_LOCALIZABLE_* forms that
// throw sites use.
#ifndef DROVO_SUPPORT_LOCALIZABLEDIAGNOSTIC_H
#define DROVO_SUPPORT_LOCALIZABLEDIAGNOSTIC_H

#include "Support/EncodingType.h"
#include "Support/LocalizableString.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::Support
{

    // Component ids: the message's component selects its message file.
    inline constexpr std::int32_t ODBC_ERROR = 1;
    inline constexpr std::int32_t DSI_ERROR = 2;
    inline constexpr std::int32_t SUPPORT_ERROR = 3;

    class LocalizableDiagnostic;

    // The parameters of a diagnostic; element 0 is parameter 1. Every Add appends
    // one plain-text parameter (or the given LocalizableString) and returns the
    // list, so calls chain.
    class LocalizableParamList : public std::vector<LocalizableString>
    {
    public:
        LocalizableParamList() = default;
        explicit LocalizableParamList(std::size_t in_count);

        LocalizableParamList& Add(LocalizableString in_param);
        LocalizableParamList& Add(drovo_wstring in_text);
        // Narrow texts are in the application encoding.
        LocalizableParamList& Add(const std::string& in_text);
        LocalizableParamList& Add(const char* in_text);
        LocalizableParamList& Add(const std::u16string& in_text);
        LocalizableParamList& Add(const char16_t* in_text);
        // A buffer in an encoding; DROVO_NTS measures a NUL-terminated buffer.
        LocalizableParamList& Add(const void* in_buffer, std::int32_t in_length, EncodingType in_encoding);
        // UTF-16 code units; DROVO_NTS measures a NUL-terminated buffer.
        LocalizableParamList& Add(const char16_t* in_buffer, std::int32_t in_length);
        // Decimal texts.
        LocalizableParamList& Add(std::int32_t in_value);
        LocalizableParamList& Add(std::uint32_t in_value);
        LocalizableParamList& Add(std::int64_t in_value);
        LocalizableParamList& Add(std::uint64_t in_value);
        // Shortest text that reads back as the same double (at most 17 digits).
        LocalizableParamList& Add(double in_value);
    };

    class LocalizableDiagnostic : public LocalizableString
    {
    public:
        // Implementation base of diagnostics: key based or preformatted.
        class Impl : public LocalizableString::Impl
        {
        public:
            bool IsDiagnostic() const override { return true; }

            virtual void GetMessage(drovo_wstring& out_text, IMessageSource* in_source, const std::string& in_locale,
                                    std::int32_t& out_nativeErrorCode) const = 0;
            virtual std::int32_t GetComponentId() const = 0;
            virtual const drovo_wstring& GetMessageKey() const = 0;
            virtual const LocalizableParamList& GetParameters() const = 0;
            // Only preformatted messages know their code without a source; on a
            // key-based one this ends the process.
            virtual std::int32_t GetNativeErrorCode() const;
            virtual std::int32_t GetNativeErrorCode(IMessageSource* in_source) const = 0;
            virtual bool IsPreformatted() const = 0;
        };

        // Key based; each text becomes one plain-text parameter, in order.
        LocalizableDiagnostic(std::int32_t in_componentId, drovo_wstring in_messageKey,
                              const std::vector<drovo_wstring>& in_parameterTexts);

        // Key based; the list is moved in.
        LocalizableDiagnostic(std::int32_t in_componentId, drovo_wstring in_messageKey,
                              LocalizableParamList&& in_parameters);

        // Preformatted.
        LocalizableDiagnostic(drovo_wstring in_text, std::int32_t in_nativeErrorCode);

        LocalizableDiagnostic(const LocalizableDiagnostic& in_other) = default;
        LocalizableDiagnostic(LocalizableDiagnostic&& in_other) noexcept = default;
        LocalizableDiagnostic& operator=(const LocalizableDiagnostic& in_other) = default;
        // Assigning a plain LocalizableString throws (see LocalizableString).
        using LocalizableString::operator=;

        ~LocalizableDiagnostic() override;

        bool IsDiagnostic() const override;
        virtual bool IsPreformatted() const;

        // With a null source: "Cannot create a message with a NULL message
        // source." and -1. Exceptions of the source propagate.
        void GetMessage(IMessageSource* in_source, const std::string& in_locale, drovo_wstring& out_text,
                        std::int32_t& out_nativeErrorCode) const;

        // 0 for a preformatted message.
        std::int32_t GetComponentId() const;
        // The key, or the text of a preformatted message.
        const drovo_wstring& GetMessageKey() const;
        // Empty for a preformatted message.
        const LocalizableParamList& GetParameters() const;
        // Ends the process on a key-based message: ask IsPreformatted first.
        std::int32_t GetNativeErrorCode() const;
        std::int32_t GetNativeErrorCode(IMessageSource* in_source) const;

    private:
        const Impl& GetDiagImpl() const;
    };

    // Assembles a key-based diagnostic parameter by parameter. Build(false) moves
    // the key and parameters out and consumes the builder; afterwards, and for a
    // null key at construction, its operations throw InvalidOperationException.
    class LocalizableDiagnosticBuilder
    {
    public:
        LocalizableDiagnosticBuilder(std::int32_t in_componentId, drovo_wstring in_messageKey,
                                     std::size_t in_paramCount);

        LocalizableDiagnosticBuilder& AddParameter(LocalizableString in_param);
        LocalizableDiagnosticBuilder& AddParameter(drovo_wstring in_text);
        LocalizableDiagnosticBuilder& AddParameter(const std::string& in_text);
        LocalizableDiagnosticBuilder& AddParameter(const char* in_text);
        LocalizableDiagnosticBuilder& AddParameter(const std::u16string& in_text);
        LocalizableDiagnosticBuilder& AddParameter(const char16_t* in_text);
        LocalizableDiagnosticBuilder& AddParameter(const void* in_buffer, std::int32_t in_length,
                                                   EncodingType in_encoding);
        LocalizableDiagnosticBuilder& AddParameter(const char16_t* in_buffer, std::int32_t in_length);
        LocalizableDiagnosticBuilder& AddParameter(std::int32_t in_value);
        LocalizableDiagnosticBuilder& AddParameter(std::uint32_t in_value);
        LocalizableDiagnosticBuilder& AddParameter(std::int64_t in_value);
        LocalizableDiagnosticBuilder& AddParameter(std::uint64_t in_value);
        LocalizableDiagnosticBuilder& AddParameter(double in_value);

        LocalizableDiagnostic Build(bool in_keepBuilder);

    private:
        void CheckUsable(const char* in_functionName, int in_line) const;

        drovo_wstring m_messageKey;
        std::int32_t m_componentId;
        LocalizableParamList m_parameters;
    };

    namespace Impl
    {

        // The text with every double quote escaped as \" and enclosed in double
        // quotes (a null text is quoted as empty).
        drovo_wstring QuoteText(const drovo_wstring& in_text);

        template <typename... Params>
        LocalizableParamList MakeLocalizableParamList(Params&&... in_params)
        {
            LocalizableParamList list(sizeof...(Params));
            (list.Add(std::forward<Params>(in_params)), ...);
            return list;
        }

        template <typename... Params>
        LocalizableDiagnostic MakeLocalizableDiag(std::int32_t in_componentId, drovo_wstring in_key,
                                                  Params&&... in_params)
        {
            return LocalizableDiagnostic(in_componentId, std::move(in_key),
                                         MakeLocalizableParamList(std::forward<Params>(in_params)...));
        }

    } // namespace Impl
} // namespace Drovo::Support

// Key-based diagnostic with 0 to 5 parameters, added in order.
#define DRN_LOCALIZABLE_DIAG(component, key)                                                                           \
    ::Drovo::Support::Impl::MakeLocalizableDiag((component), ::Drovo::Support::drovo_wstring(key))
#define DRN_LOCALIZABLE_DIAG1(component, key, p1)                                                                      \
    ::Drovo::Support::Impl::MakeLocalizableDiag((component), ::Drovo::Support::drovo_wstring(key), (p1))
#define DRN_LOCALIZABLE_DIAG2(component, key, p1, p2)                                                                  \
    ::Drovo::Support::Impl::MakeLocalizableDiag((component), ::Drovo::Support::drovo_wstring(key), (p1), (p2))
#define DRN_LOCALIZABLE_DIAG3(component, key, p1, p2, p3)                                                              \
    ::Drovo::Support::Impl::MakeLocalizableDiag((component), ::Drovo::Support::drovo_wstring(key), (p1), (p2), (p3))
#define DRN_LOCALIZABLE_DIAG4(component, key, p1, p2, p3, p4)                                                          \
    ::Drovo::Support::Impl::MakeLocalizableDiag((component), ::Drovo::Support::drovo_wstring(key), (p1), (p2), (p3),   \
                                                (p4))
#define DRN_LOCALIZABLE_DIAG5(component, key, p1, p2, p3, p4, p5)                                                      \
    ::Drovo::Support::Impl::MakeLocalizableDiag((component), ::Drovo::Support::drovo_wstring(key), (p1), (p2), (p3),   \
                                                (p4), (p5))

// The parameter list alone, for constructors that take one.
#define DRN_LOCALIZABLE_STRING_VEC1(p1) ::Drovo::Support::Impl::MakeLocalizableParamList((p1))
#define DRN_LOCALIZABLE_STRING_VEC2(p1, p2) ::Drovo::Support::Impl::MakeLocalizableParamList((p1), (p2))
#define DRN_LOCALIZABLE_STRING_VEC3(p1, p2, p3) ::Drovo::Support::Impl::MakeLocalizableParamList((p1), (p2), (p3))

#endif
