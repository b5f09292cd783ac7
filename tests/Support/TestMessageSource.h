// A small in-memory message source for tests: keys map to templates in which
// %n% stands for parameter n; it records what it was asked and can be told to
// fail.
#ifndef DROVO_TESTS_SUPPORT_TESTMESSAGESOURCE_H
#define DROVO_TESTS_SUPPORT_TESTMESSAGESOURCE_H

#include "Support/IMessageSource.h"

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::Support::Test
{

    // Both the code lookup and the loads go through Find, so a key that was not added throws in
    // either. The counters and last arguments are public for tests to read, and no lock guards
    // them.
    class TestMessageSource : public IMessageSource
    {
    public:
        struct Entry
        {
            std::string m_template;
            std::int32_t m_nativeErrorCode;
        };

        // Templates are keyed by component and key (UTF-8).
        void AddMessage(std::int32_t in_componentId, const std::string& in_key, std::string in_template,
                        std::int32_t in_code)
        {
            // Adding the same component and key again replaces the earlier entry.
            m_messages[{in_componentId, in_key}] = Entry{std::move(in_template), in_code};
        }

        std::int32_t GetNativeErrorCode(const drovo_wstring& in_key, std::int32_t in_componentId) override
        {
            // Counted before the lookup, so a request for an unknown key counts too. m_fail has no
            // effect here.
            ++m_codeCalls;
            return Find(in_key, in_componentId).m_nativeErrorCode;
        }

        void LoadMessage(const std::string& in_locale, const drovo_wstring& in_key, std::int32_t in_componentId,
                         const std::vector<drovo_wstring>& in_parameters, drovo_wstring& out_text,
                         std::int32_t& out_nativeErrorCode) override
        {
            // The request is recorded before anything can throw, so a test can check what was
            // asked even when the load fails.
            ++m_loadCalls;
            m_lastLocale = in_locale;
            m_lastParameters.clear();
            for (const drovo_wstring& parameter : in_parameters)
            {
                m_lastParameters.push_back(parameter.GetAsUTF8());
            }
            if (m_fail)
            {
                throw std::runtime_error("message source failed");
            }
            const Entry& entry = Find(in_key, in_componentId);
            std::string text = entry.m_template;
            // Parameters count from 1 in the template and from 0 in the vector: "%1% of %2%" with
            // "3" and "10" becomes "3 of 10". A marker without a matching parameter stays in the
            // text.
            for (std::size_t i = 0; i < m_lastParameters.size(); ++i)
            {
                // The closing % keeps the marker for parameter 1 from matching the start of
                // "%10%".
                const std::string marker = "%" + std::to_string(i + 1) + "%";
                for (std::size_t pos = text.find(marker); std::string::npos != pos; pos = text.find(marker))
                {
                    text.replace(pos, marker.size(), m_lastParameters[i]);
                }
            }
            // The outputs are written last, so a load that throws in the lookup or through m_fail
            // leaves them as they were.
            out_text = drovo_wstring::CreateFromUTF8(m_prefix + text);
            out_nativeErrorCode = entry.m_nativeErrorCode;
        }

        void LoadMessage(const std::string& in_locale, const drovo_wstring& in_key, std::int32_t in_componentId,
                         drovo_wstring& out_text, std::int32_t& out_nativeErrorCode) override
        {
            ++m_noParamLoadCalls;
            // Passes through the other form with no parameters, so m_loadCalls rises as well and
            // m_lastParameters ends up empty.
            LoadMessage(in_locale, in_key, in_componentId, std::vector<drovo_wstring>(), out_text, out_nativeErrorCode);
        }

        using IMessageSource::LoadMessage;

        bool m_fail = false;
        std::string m_prefix;       // put before every text, to tell sources apart
        int m_loadCalls = 0;        // every load, with or without parameters
        int m_noParamLoadCalls = 0; // loads through the form without parameters
        int m_codeCalls = 0;
        std::string m_lastLocale;
        std::vector<std::string> m_lastParameters;

    private:
        const Entry& Find(const drovo_wstring& in_key, std::int32_t in_componentId) const
        {
            auto it = m_messages.find({in_componentId, in_key.GetAsUTF8()});
            if (m_messages.end() == it)
            {
                // The same exception type as a failure asked for with m_fail; only the text tells
                // them apart.
                throw std::runtime_error("no message " + in_key.GetAsUTF8());
            }
            return it->second;
        }

        // The component is part of the key, so two components can give the same message key
        // different templates.
        std::map<std::pair<std::int32_t, std::string>, Entry> m_messages;
    };

    // UTF-8 of a string, for readable assertions.
    inline std::string U8(const drovo_wstring& in_text)
    {
        return in_text.GetAsUTF8();
    }

} // namespace Drovo::Support::Test

#endif
