// Helpers of the diagnostics, environment and task tests: a message source that spells out what
// it was asked for, and the platform start-up the string converters need.
#ifndef DROVO_TESTS_ODBC_ODBCDIAGTESTSUPPORT_H
#define DROVO_TESTS_ODBC_ODBCDIAGTESTSUPPORT_H

#include "Support/IMessageSource.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/drovo_wstring.h"
#include "TestSupport/Text.h"

#include <gtest/gtest.h>

#include <sql.h>

#include <atomic>
#include <string>
#include <vector>

namespace Drovo::ODBC::TestSupport
{
    // Text "<locale>|<key>" (parameters appended with '|'), native code 7, or -1 for keys
    // listed in m_unknownKeys.
    class SpellingMessageSource : public Support::IMessageSource
    {
    public:
        std::int32_t GetNativeErrorCode(const Support::drovo_wstring&, std::int32_t) override { return 7; }

        void LoadMessage(const std::string& in_locale, const Support::drovo_wstring& in_key, std::int32_t,
                         const std::vector<Support::drovo_wstring>& in_parameters, Support::drovo_wstring& out_text,
                         std::int32_t& out_nativeErrorCode) override
        {
            ++m_loadCount;
            std::string text = in_locale + "|" + in_key.GetAsUTF8();
            for (const auto& parameter : in_parameters)
            {
                text += "|" + parameter.GetAsUTF8();
            }
            out_text = Support::drovo_wstring::CreateFromUTF8(text);
            out_nativeErrorCode = 7;
            for (const auto& unknown : m_unknownKeys)
            {
                if (unknown == in_key.GetAsUTF8())
                {
                    out_nativeErrorCode = -1;
                }
            }
        }

        void LoadMessage(const std::string& in_locale, const Support::drovo_wstring& in_key, std::int32_t in_component,
                         Support::drovo_wstring& out_text, std::int32_t& out_nativeErrorCode) override
        {
            LoadMessage(in_locale, in_key, in_component, {}, out_text, out_nativeErrorCode);
        }

        using Support::IMessageSource::LoadMessage;

        std::atomic<int> m_loadCount{0};
        std::vector<std::string> m_unknownKeys;
    };

    // The platform (string converters) for the length of each test.
    class PlatformTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // unixODBC's SQLWCHAR is UTF-16.
            m_oldEncoding = Support::drovo_wstring::GetDriverManagerEncoding();
            Support::drovo_wstring::SetDriverManagerEncoding(Support::ENC_UTF16_LE);
            Support::Platform::InitializePlatform(false, Support::Platform::ODBC);
        }

        void TearDown() override
        {
            Support::Platform::UninitializePlatform();
            Support::drovo_wstring::SetDriverManagerEncoding(m_oldEncoding);
        }

        Support::EncodingType m_oldEncoding = Support::ENC_UTF16_LE;
    };

    inline std::u16string Wide(const SQLWCHAR* in_text)
    {
        return DrovoTest::WideFrom(in_text);
    }
}

#endif
