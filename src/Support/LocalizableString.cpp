/*
 * Forwards both text reads of a message parameter to a shared implementation object. The text
 * constructors wrap their argument in a plain-text implementation, while the remaining one adopts
 * an implementation that already exists. Copying and assigning pass on the reference, not the
 * text.
 */
#include "Support/LocalizableString.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/LocalizableDiagnostic.h"

#include <utility>

namespace Drovo::Support
{
    namespace
    {

        class PlainTextImpl final : public LocalizableString::Impl
        {
        public:
            explicit PlainTextImpl(drovo_wstring in_text) : m_text(std::move(in_text)) {}

            // Neither argument is read, so plain text can be asked for without a message source.
            drovo_wstring GetString(IMessageSource*, const std::string&) const override { return m_text; }

            drovo_wstring ToString() const override { return m_text; }

        private:
            const drovo_wstring m_text;
        };

    } // namespace

    LocalizableString::LocalizableString(const drovo_wstring& in_text) : m_impl(new PlainTextImpl(in_text)) {}

    LocalizableString::LocalizableString(drovo_wstring&& in_text) : m_impl(new PlainTextImpl(std::move(in_text))) {}

    LocalizableString::LocalizableString(const std::string& in_text) : m_impl(new PlainTextImpl(drovo_wstring(in_text)))
    {
    }

    LocalizableString::LocalizableString(const SharedRef<Impl>& in_impl) : m_impl(in_impl)
    {
        // GetImpl dereferences m_impl with no null test of its own, so a null reference has to
        // stop here.
        DROVO_ASSERT_NAMED("LocalizableString::LocalizableString", !m_impl.IsNull());
    }

    LocalizableString::LocalizableString(const LocalizableString& in_other) = default;

    LocalizableString::LocalizableString(LocalizableString&& in_other) noexcept = default;

    LocalizableString& LocalizableString::operator=(const LocalizableString& in_other)
    {
        // Decided by the variables' classes, not by their implementations: a
        // LocalizableString holding a diagnostic still may not become one.
        if (IsDiagnostic() && !in_other.IsDiagnostic())
        {
            ThrowInvalidAssignmentException();
        }
        m_impl = in_other.m_impl;
        return *this;
    }

    LocalizableString::~LocalizableString() = default;

    // Can differ from the implementation's answer: after a LocalizableString is assigned a
    // LocalizableDiagnostic, this still gives false while m_impl's IsDiagnostic gives true.
    bool LocalizableString::IsDiagnostic() const
    {
        return false;
    }

    drovo_wstring LocalizableString::GetString(IMessageSource* in_source, const std::string& in_locale) const
    {
        return GetImpl().GetString(in_source, in_locale);
    }

    drovo_wstring LocalizableString::ToString() const
    {
        return GetImpl().ToString();
    }

    void LocalizableString::ThrowInvalidAssignmentException()
    {
        DROVO_THROW(MakeError(SupportMessage::CannotAssignLocalizableStringToLocalizableDiagnostic));
    }

} // namespace Drovo::Support
