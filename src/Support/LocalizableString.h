// LocalizableString: a message parameter that is either plain text or a
// localizable diagnostic. Copies share one immutable, atomically counted
// implementation object; the text is produced only when a reader asks.
#ifndef DROVO_SUPPORT_LOCALIZABLESTRING_H
#define DROVO_SUPPORT_LOCALIZABLESTRING_H

#include "Support/SharedRef.h"
#include "Support/drovo_wstring.h"

#include <string>

namespace Drovo::Support
{

    class IMessageSource;

    class LocalizableString
    {
    public:
        // Implementation base: immutable after construction.
        class Impl : public ThreadSafeSharedObject
        {
        public:
            // The text for a reader in a locale (plain text ignores the source).
            virtual drovo_wstring GetString(IMessageSource* in_source, const std::string& in_locale) const = 0;

            // Unlocalized text, for traces and fallback messages.
            virtual drovo_wstring ToString() const = 0;

            virtual bool IsDiagnostic() const { return false; }
        };

        // Plain text.
        explicit LocalizableString(const drovo_wstring& in_text);
        explicit LocalizableString(drovo_wstring&& in_text);
        // Plain text from narrow text in the application encoding.
        explicit LocalizableString(const std::string& in_text);

        // From an implementation; a null reference ends the process.
        explicit LocalizableString(const SharedRef<Impl>& in_impl);

        LocalizableString(const LocalizableString& in_other);
        // Takes the implementation over; the source may then only be destroyed.
        LocalizableString(LocalizableString&& in_other) noexcept;

        // Shares the source's implementation. Throws ErrorException
        // ("CannotAssignLocalizableStringToLocalizableDiagnostic") when this object
        // is a LocalizableDiagnostic and the source is not; the target is then
        // unchanged.
        LocalizableString& operator=(const LocalizableString& in_other);

        virtual ~LocalizableString();

        virtual bool IsDiagnostic() const;

        // For a diagnostic the source must not be null (LocalizableDiagnostic's
        // GetMessage handles a null source).
        drovo_wstring GetString(IMessageSource* in_source, const std::string& in_locale) const;
        drovo_wstring ToString() const;

        [[noreturn]] static void ThrowInvalidAssignmentException();

    protected:
        const Impl& GetImpl() const { return *m_impl.operator->(); }

        SharedRef<Impl> m_impl;
    };

} // namespace Drovo::Support

#endif
