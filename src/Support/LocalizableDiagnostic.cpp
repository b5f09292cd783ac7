/*
 * Implements messages that are either looked up by key when asked for or fixed as finished text.
 * LocalizableDiagnostic is a thin front that passes calls to one of two implementations: the keyed
 * one renders its parameters and asks an IMessageSource for the text, the preformatted one answers
 * from stored values. LocalizableParamList turns values of many types into parameters, and
 * LocalizableDiagnosticBuilder gathers a key and parameters before handing them to a diagnostic. A
 * builder is used up by Build unless the caller asks to keep it.
 */
#include "Support/LocalizableDiagnostic.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/IMessageSource.h"
#include "Support/SupportError.h"

#include <charconv>
#include <string>
#include <utility>

namespace Drovo::Support
{
    namespace
    {

        // Written in the code because without a source there is nothing to look a text up in. It
        // is reported together with the native error code -1.
        const char16_t s_nullSourceText[] = u"Cannot create a message with a NULL message source.";

        // Messages without parameters all answer with this one list; it is never filled.
        const LocalizableParamList& GetEmptyParamList()
        {
            // The list is allocated once and not deleted, so references handed out stay valid even
            // while other static objects are being destroyed at exit.
            static const LocalizableParamList& s_emptyList = *new const LocalizableParamList();
            return s_emptyList;
        }

        // Keeps only the key, the component and the parameters. The text is produced anew on each
        // request, so one diagnostic can be shown in several locales or through different sources.
        class KeyBasedImpl final : public LocalizableDiagnostic::Impl
        {
        public:
            KeyBasedImpl(std::int32_t in_componentId, drovo_wstring&& in_key, LocalizableParamList&& in_parameters)
                : m_key(std::move(in_key)), m_parameters(std::move(in_parameters)), m_componentId(in_componentId)
            {
            }

            // Shares the lookup with GetMessage and drops the native error code, so a null source
            // gives the null source text here too.
            drovo_wstring GetString(IMessageSource* in_source, const std::string& in_locale) const override
            {
                drovo_wstring text;
                std::int32_t nativeErrorCode = 0;
                GetMessage(text, in_source, in_locale, nativeErrorCode);
                return text;
            }

            drovo_wstring ToString() const override
            {
                // Builds a description without needing a message source. Key K, component 3 and
                // two parameters give LocalizableDiagnostic(MessageKey="K" ComponentID=3
                // Params=[p, q]), where p and q are what the parameters' own ToString returns.
                // Without parameters the Params part is left out.
                drovo_wstring result(u"LocalizableDiagnostic(MessageKey=");
                result += ::Drovo::Support::Impl::QuoteText(m_key);
                result += drovo_wstring(u" ComponentID=");
                result += drovo_wstring(std::to_string(m_componentId));
                if (!m_parameters.empty())
                {
                    result += drovo_wstring(u" Params=[");
                    bool first = true;
                    for (const LocalizableString& param : m_parameters)
                    {
                        if (!first)
                        {
                            result += drovo_wstring(u", ");
                        }
                        first = false;
                        result += param.ToString();
                    }
                    result += drovo_wstring(u"]");
                }
                result += drovo_wstring(u")");
                return result;
            }

            void GetMessage(drovo_wstring& out_text, IMessageSource* in_source, const std::string& in_locale,
                            std::int32_t& out_nativeErrorCode) const override
            {
                // A diagnostic parameter asked for its text without a source lands
                // here; answer as LocalizableDiagnostic::GetMessage does rather than
                // dereference null.
                if (nullptr == in_source)
                {
                    out_text = drovo_wstring(s_nullSourceText);
                    out_nativeErrorCode = -1;
                    return;
                }

                // Clears what the caller's string held before, so an old text cannot be taken for
                // the result of this lookup.
                out_text.SetNull();
                // The overload without a list spares building an empty vector.
                if (m_parameters.empty())
                {
                    in_source->LoadMessage(in_locale, m_key, m_componentId, out_text, out_nativeErrorCode);
                    return;
                }

                std::vector<drovo_wstring> texts;
                texts.reserve(m_parameters.size());
                for (const LocalizableString& param : m_parameters)
                {
                    // Each parameter is rendered with the same source and locale as the message
                    // around it. One that is itself a keyed diagnostic comes back through
                    // GetString and runs its own lookup, so nesting resolves from the inside out.
                    // The order of the list is kept, as the source receives the texts by position.
                    texts.push_back(param.GetString(in_source, in_locale));
                }
                in_source->LoadMessage(in_locale, m_key, m_componentId, texts, out_text, out_nativeErrorCode);
            }

            std::int32_t GetComponentId() const override { return m_componentId; }
            const drovo_wstring& GetMessageKey() const override { return m_key; }
            const LocalizableParamList& GetParameters() const override { return m_parameters; }

            std::int32_t GetNativeErrorCode(IMessageSource* in_source) const override
            {
                // Gives the same -1 as GetMessage for a missing source. Otherwise the code is
                // looked up from key and component alone, without rendering the parameters.
                if (nullptr == in_source)
                {
                    return -1;
                }
                return in_source->GetNativeErrorCode(m_key, m_componentId);
            }

            bool IsPreformatted() const override { return false; }

        private:
            // The object is held through a SharedRef, so its state is fixed at construction and a
            // change through one holder cannot show up in another.
            const drovo_wstring m_key;
            const LocalizableParamList m_parameters;
            const std::int32_t m_componentId;
        };

        // Holds a finished text with its native error code. Source and locale are ignored
        // throughout, so null is accepted as the source.
        class PreformattedImpl final : public LocalizableDiagnostic::Impl
        {
        public:
            PreformattedImpl(drovo_wstring&& in_text, std::int32_t in_nativeErrorCode)
                : m_text(std::move(in_text)), m_nativeErrorCode(in_nativeErrorCode)
            {
            }

            drovo_wstring GetString(IMessageSource*, const std::string&) const override { return m_text; }
            drovo_wstring ToString() const override { return m_text; }

            void GetMessage(drovo_wstring& out_text, IMessageSource*, const std::string&,
                            std::int32_t& out_nativeErrorCode) const override
            {
                out_text = m_text;
                out_nativeErrorCode = m_nativeErrorCode;
            }

            std::int32_t GetComponentId() const override { return 0; }
            // There is no key, so the text itself is returned in its place. Check IsPreformatted
            // before using the result for a lookup.
            const drovo_wstring& GetMessageKey() const override { return m_text; }
            const LocalizableParamList& GetParameters() const override { return GetEmptyParamList(); }
            // The form without a source works only here; KeyBasedImpl inherits the base version,
            // which aborts.
            std::int32_t GetNativeErrorCode() const override { return m_nativeErrorCode; }
            std::int32_t GetNativeErrorCode(IMessageSource*) const override { return m_nativeErrorCode; }
            bool IsPreformatted() const override { return true; }

        private:
            const drovo_wstring m_text;
            const std::int32_t m_nativeErrorCode;
        };

        LocalizableParamList ToParamList(const std::vector<drovo_wstring>& in_texts)
        {
            // The count only reserves room, so the list holds exactly one parameter per text after
            // the loop.
            LocalizableParamList list(in_texts.size());
            for (const drovo_wstring& text : in_texts)
            {
                list.Add(text);
            }
            return list;
        }

        template <typename Number>
        drovo_wstring NumberText(Number in_value)
        {
            // Large enough for any 64-bit integer and the shortest round-trip double.
            char buffer[32];
            // to_chars ignores the locale and writes no terminating NUL, so the length comes from
            // the end pointer: -42 gives 3 characters. The output is plain ASCII and therefore
            // valid UTF-8.
            const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), in_value);
            return drovo_wstring(buffer, static_cast<std::int32_t>(result.ptr - buffer), ENC_UTF8);
        }

    } // namespace

    // ---- Impl helpers ----

    drovo_wstring Impl::QuoteText(const drovo_wstring& in_text)
    {
        // Replace works in place, so a copy is needed. A null text is treated as empty and comes
        // out as a pair of quotes.
        drovo_wstring escaped(in_text.IsNull() ? drovo_wstring(u"") : in_text);
        // Only double quotes are escaped: a"b becomes "a\"b", and a backslash already in the text
        // stays as it is.
        escaped.Replace(drovo_wstring(u"\""), drovo_wstring(u"\\\""));
        drovo_wstring result(u"\"");
        result += escaped;
        result += drovo_wstring(u"\"");
        return result;
    }

    // ---- LocalizableParamList ----

    LocalizableParamList::LocalizableParamList(std::size_t in_count)
    {
        // Sets capacity, not size: a list made with 3 starts empty and takes three Add calls
        // without growing. This differs from the count constructor of std::vector, which would
        // create three elements.
        reserve(in_count);
    }

    LocalizableParamList& LocalizableParamList::Add(LocalizableString in_param)
    {
        push_back(std::move(in_param));
        return *this;
    }

    // The text and number overloads below all convert their argument to drovo_wstring and end up
    // here, so a change to how plain text is stored belongs in this one. Returning the list allows
    // calls to be chained.
    LocalizableParamList& LocalizableParamList::Add(drovo_wstring in_text)
    {
        emplace_back(std::move(in_text));
        return *this;
    }

    LocalizableParamList& LocalizableParamList::Add(const std::string& in_text)
    {
        return Add(drovo_wstring(in_text));
    }

    LocalizableParamList& LocalizableParamList::Add(const char* in_text)
    {
        // Plain char text is read in the application's character encoding. The cast to const void*
        // picks the constructor that takes an encoding, and DROVO_NTS stands in for a length, so
        // the text must be NUL-terminated.
        return Add(drovo_wstring(static_cast<const void*>(in_text), DROVO_NTS, drovo_wstring::GetAppCharEncoding()));
    }

    LocalizableParamList& LocalizableParamList::Add(const std::u16string& in_text)
    {
        return Add(drovo_wstring(in_text));
    }

    LocalizableParamList& LocalizableParamList::Add(const char16_t* in_text)
    {
        return Add(drovo_wstring(in_text));
    }

    // For text whose encoding the caller knows; length and encoding are passed on unchanged.
    LocalizableParamList& LocalizableParamList::Add(const void* in_buffer, std::int32_t in_length,
                                                    EncodingType in_encoding)
    {
        return Add(drovo_wstring(in_buffer, in_length, in_encoding));
    }

    LocalizableParamList& LocalizableParamList::Add(const char16_t* in_buffer, std::int32_t in_length)
    {
        return Add(drovo_wstring(in_buffer, in_length));
    }

    // Numbers become text at the moment they are added, so the locale of the later lookup does not
    // affect them: 1234567 stays 1234567, without grouping.
    LocalizableParamList& LocalizableParamList::Add(std::int32_t in_value)
    {
        return Add(NumberText(in_value));
    }

    LocalizableParamList& LocalizableParamList::Add(std::uint32_t in_value)
    {
        return Add(NumberText(in_value));
    }

    LocalizableParamList& LocalizableParamList::Add(std::int64_t in_value)
    {
        return Add(NumberText(in_value));
    }

    LocalizableParamList& LocalizableParamList::Add(std::uint64_t in_value)
    {
        return Add(NumberText(in_value));
    }

    // Uses the shortest form that reads back to the same value: 0.1 gives 0.1, while 100000.0
    // gives 1e+05 because that is shorter than the plain digits.
    LocalizableParamList& LocalizableParamList::Add(double in_value)
    {
        return Add(NumberText(in_value));
    }

    // ---- LocalizableDiagnostic ----

    std::int32_t LocalizableDiagnostic::Impl::GetNativeErrorCode() const
    {
        // Reached when a keyed diagnostic is asked for its code without a source. Its code exists
        // only in a message source, so there is no value to return.
        drovo_abort("LocalizableDiagnostic::Impl::GetNativeErrorCode", __FILE__, __LINE__,
                    "Should never be called, is not preformatted!");
    }

    // Copies the texts into a parameter list of its own, so the caller's vector is left unchanged.
    LocalizableDiagnostic::LocalizableDiagnostic(std::int32_t in_componentId, drovo_wstring in_messageKey,
                                                 const std::vector<drovo_wstring>& in_parameterTexts)
        : LocalizableString(SharedRef<LocalizableString::Impl>(
              new KeyBasedImpl(in_componentId, std::move(in_messageKey), ToParamList(in_parameterTexts))))
    {
    }

    // Takes over the caller's list instead of copying it; the list should not be read afterwards
    // without being set again.
    LocalizableDiagnostic::LocalizableDiagnostic(std::int32_t in_componentId, drovo_wstring in_messageKey,
                                                 LocalizableParamList&& in_parameters)
        : LocalizableString(SharedRef<LocalizableString::Impl>(
              new KeyBasedImpl(in_componentId, std::move(in_messageKey), std::move(in_parameters))))
    {
    }

    // Text first and code second selects the preformatted kind; the keyed constructors start with
    // the component id. The code given here is what later queries return, whichever source they
    // pass.
    LocalizableDiagnostic::LocalizableDiagnostic(drovo_wstring in_text, std::int32_t in_nativeErrorCode)
        : LocalizableString(
              SharedRef<LocalizableString::Impl>(new PreformattedImpl(std::move(in_text), in_nativeErrorCode)))
    {
    }

    LocalizableDiagnostic::~LocalizableDiagnostic() = default;

    bool LocalizableDiagnostic::IsDiagnostic() const
    {
        return true;
    }

    bool LocalizableDiagnostic::IsPreformatted() const
    {
        // Tells which form of GetNativeErrorCode may be used: the one without a source requires
        // true here.
        return GetDiagImpl().IsPreformatted();
    }

    void LocalizableDiagnostic::GetMessage(IMessageSource* in_source, const std::string& in_locale,
                                           drovo_wstring& out_text, std::int32_t& out_nativeErrorCode) const
    {
        // Tested before the implementation is asked, so a preformatted diagnostic also answers
        // with the null source text and -1 here, although its own GetMessage ignores the source.
        if (nullptr == in_source)
        {
            out_text = drovo_wstring(s_nullSourceText);
            out_nativeErrorCode = -1;
            return;
        }
        GetDiagImpl().GetMessage(out_text, in_source, in_locale, out_nativeErrorCode);
    }

    std::int32_t LocalizableDiagnostic::GetComponentId() const
    {
        // A preformatted diagnostic reports 0, as it belongs to no component.
        return GetDiagImpl().GetComponentId();
    }

    // The reference points into the implementation object, so do not keep it longer than the
    // diagnostic. For preformatted text it is the whole message rather than a key.
    const drovo_wstring& LocalizableDiagnostic::GetMessageKey() const
    {
        return GetDiagImpl().GetMessageKey();
    }

    const LocalizableParamList& LocalizableDiagnostic::GetParameters() const
    {
        return GetDiagImpl().GetParameters();
    }

    std::int32_t LocalizableDiagnostic::GetNativeErrorCode() const
    {
        // Call this only when IsPreformatted returns true; a keyed diagnostic ends in drovo_abort.
        return GetDiagImpl().GetNativeErrorCode();
    }

    std::int32_t LocalizableDiagnostic::GetNativeErrorCode(IMessageSource* in_source) const
    {
        // No null check is needed at this level: the keyed implementation answers -1 for a null
        // source and the preformatted one does not look at it.
        return GetDiagImpl().GetNativeErrorCode(in_source);
    }

    const LocalizableDiagnostic::Impl& LocalizableDiagnostic::GetDiagImpl() const
    {
        // Every constructor of this class installs a diagnostic implementation,
        // and assignment only ever takes one from another diagnostic.
        return static_cast<const Impl&>(GetImpl());
    }

    // ---- LocalizableDiagnosticBuilder ----

    LocalizableDiagnosticBuilder::LocalizableDiagnosticBuilder(std::int32_t in_componentId, drovo_wstring in_messageKey,
                                                               std::size_t in_paramCount)
        : m_messageKey(std::move(in_messageKey)), m_componentId(in_componentId), m_parameters(in_paramCount)
    {
        // Refuses a null key at once, because null is the mark of a used-up builder and every
        // later call would fail anyway.
        CheckUsable("LocalizableDiagnosticBuilder::LocalizableDiagnosticBuilder", __LINE__);
    }

    // A null key means that the builder cannot be used, either because it was created that way or
    // because Build has taken its content. The caller's function name and line go into the
    // exception, so it points at the call that was refused and not at this helper.
    void LocalizableDiagnosticBuilder::CheckUsable(const char* in_functionName, int in_line) const
    {
        if (m_messageKey.IsNull())
        {
            DROVO_THROW(InvalidOperationException(
                SupportError(DV_ERR_INVALID_OPR),
                DRN_LOCALIZABLE_STRING_VEC3(in_functionName, "Support/LocalizableDiagnostic", in_line)));
        }
    }

// Defines one AddParameter overload. Both arguments carry their own parentheses, since they are
// pasted as a parameter list and as call arguments: the double line yields AddParameter(double
// in_value) calling m_parameters.Add(in_value). The check runs before Add, so a used-up builder
// gains no parameters. __LINE__ takes the line of the macro's use, which tells the overloads apart
// in the exception.
#define DROVO_BUILDER_ADD(in_signature, in_forward)                                                                    \
    LocalizableDiagnosticBuilder& LocalizableDiagnosticBuilder::AddParameter in_signature                              \
    {                                                                                                                  \
        CheckUsable("LocalizableDiagnosticBuilder::AddParameter", __LINE__);                                           \
        m_parameters.Add in_forward;                                                                                   \
        return *this;                                                                                                  \
    }

    // These mirror the Add overloads of LocalizableParamList; a new one there needs a line here
    // and a declaration in the class to get its own AddParameter. Arguments taken by value are
    // moved on to avoid a second copy.
    DROVO_BUILDER_ADD((LocalizableString in_param), (std::move(in_param)))
    DROVO_BUILDER_ADD((drovo_wstring in_text), (std::move(in_text)))
    DROVO_BUILDER_ADD((const std::string& in_text), (in_text))
    DROVO_BUILDER_ADD((const char* in_text), (in_text))
    DROVO_BUILDER_ADD((const std::u16string& in_text), (in_text))
    DROVO_BUILDER_ADD((const char16_t* in_text), (in_text))
    DROVO_BUILDER_ADD((const void* in_buffer, std::int32_t in_length, EncodingType in_encoding),
                      (in_buffer, in_length, in_encoding))
    DROVO_BUILDER_ADD((const char16_t* in_buffer, std::int32_t in_length), (in_buffer, in_length))
    DROVO_BUILDER_ADD((std::int32_t in_value), (in_value))
    DROVO_BUILDER_ADD((std::uint32_t in_value), (in_value))
    DROVO_BUILDER_ADD((std::int64_t in_value), (in_value))
    DROVO_BUILDER_ADD((std::uint64_t in_value), (in_value))
    DROVO_BUILDER_ADD((double in_value), (in_value))

#undef DROVO_BUILDER_ADD

    LocalizableDiagnostic LocalizableDiagnosticBuilder::Build(bool in_keepBuilder)
    {
        CheckUsable("LocalizableDiagnosticBuilder::Build", __LINE__);
        if (in_keepBuilder)
        {
            // The constructor takes the list as an rvalue, so a copy is made to be moved from. The
            // builder keeps its key and parameters and can add more or build again.
            LocalizableParamList parameters(m_parameters);
            return LocalizableDiagnostic(m_componentId, m_messageKey, std::move(parameters));
        }

        drovo_wstring key(std::move(m_messageKey));
        // A moved-from string need not be null, so it is set explicitly; CheckUsable relies on
        // this to reject any further AddParameter or Build.
        m_messageKey.SetNull();
        LocalizableParamList parameters(std::move(m_parameters));
        // Likewise, a moved-from list is not relied on to be empty.
        m_parameters.clear();
        return LocalizableDiagnostic(m_componentId, std::move(key), std::move(parameters));
    }

} // namespace Drovo::Support
