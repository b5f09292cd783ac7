// Helpers of the diagnostics, environment and task tests: a message source that spells out what
// it was asked for, the platform start-up the string converters need, and a handle's records by
// SQLSTATE, row and column.
#ifndef DROVO_TESTS_ODBC_ODBCDIAGTESTSUPPORT_H
#define DROVO_TESTS_ODBC_ODBCDIAGTESTSUPPORT_H

#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "Support/IMessageSource.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/drovo_wstring.h"
#include "TestSupport/Text.h"

#include <gtest/gtest.h>

#include <sql.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace Drovo::ODBC::TestSupport
{
    // Text "<locale>|<key>" (parameters appended with '|'), native code 7, or -1 for keys
    // listed in m_unknownKeys.
    class SpellingMessageSource : public Support::IMessageSource
    {
    public:
        // Answers the 7 of a known message for any key, since m_unknownKeys is not consulted here.
        // An unknown key shows up as -1 only through LoadMessage.
        std::int32_t GetNativeErrorCode(const Support::drovo_wstring&, std::int32_t) override { return 7; }

        // Locale "en-US", key "GenErr1" and the parameter "disk on fire" give "en-US|GenErr1|disk
        // on fire". Without parameters the text ends after the key, with no trailing bar.
        void LoadMessage(const std::string& in_locale, const Support::drovo_wstring& in_key, std::int32_t,
                         const std::vector<Support::drovo_wstring>& in_parameters, Support::drovo_wstring& out_text,
                         std::int32_t& out_nativeErrorCode) override
        {
            // The overload without parameters forwards here, so a load through either one counts
            // once.
            ++m_loadCount;
            std::string text = in_locale + "|" + in_key.GetAsUTF8();
            for (const auto& parameter : in_parameters)
            {
                text += "|" + parameter.GetAsUTF8();
            }
            out_text = Support::drovo_wstring::CreateFromUTF8(text);
            out_nativeErrorCode = 7;
            // An unknown key still gets its spelled-out text; only the native code changes from 7
            // to -1.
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

        // Atomic, so that loads on several threads are counted correctly. m_unknownKeys has no
        // such protection and must be filled before other threads load messages.
        std::atomic<int> m_loadCount{0};
        std::vector<std::string> m_unknownKeys;
    };

    // Where a record stands: its SQLSTATE, SQL_DIAG_ROW_NUMBER and SQL_DIAG_COLUMN_NUMBER.
    struct Diagnostic
    {
        std::string m_state;
        SQLLEN m_row;
        SQLINTEGER m_column;

        bool operator==(const Diagnostic&) const = default;
    };

    // GoogleTest finds this by argument-dependent lookup, so a failed comparison prints HY000 at
    // row 3, column 4 as "HY000@3:4".
    inline void PrintTo(const Diagnostic& in_diagnostic, std::ostream* out_stream)
    {
        *out_stream << in_diagnostic.m_state << "@" << in_diagnostic.m_row << ":" << in_diagnostic.m_column;
    }

    // Every record, in the order SQLGetDiagRec reads them.
    inline std::vector<Diagnostic> Diagnostics(DiagManager& io_diagnostics)
    {
        std::vector<Diagnostic> records;
        // ODBC numbers records from 1. The first read that does not succeed ends the loop, so a
        // handle without records gives an empty vector.
        for (SQLSMALLINT i = 1;; ++i)
        {
            // Five characters of SQLSTATE and the terminator.
            SQLWCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(io_diagnostics.SQLGetDiagRecW(i, state, &native, nullptr, 0, &length)))
            {
                return records;
            }
            // An SQLSTATE is plain ASCII, so narrowing each SQLWCHAR to a char loses nothing. The
            // terminator is left out.
            Diagnostic record{std::string(state, state + 5), 0, 0};
            io_diagnostics.SQLGetDiagFieldW(i, SQL_DIAG_ROW_NUMBER, &record.m_row, 0, nullptr);
            io_diagnostics.SQLGetDiagFieldW(i, SQL_DIAG_COLUMN_NUMBER, &record.m_column, 0, nullptr);
            records.push_back(record);
        }
    }

    // The platform (string converters) for the length of each test.
    class PlatformTest : public ::testing::Test
    {
    protected:
        // The encoding is saved before it is overwritten and set before the platform starts. A
        // derived fixture with its own SetUp must call this one.
        void SetUp() override
        {
            // unixODBC's SQLWCHAR is UTF-16.
            m_oldEncoding = Support::drovo_wstring::GetDriverManagerEncoding();
            Support::drovo_wstring::SetDriverManagerEncoding(Support::ENC_UTF16_LE);
            Support::Platform::InitializePlatform(false, Support::Platform::ODBC);
        }

        void TearDown() override
        {
            // Undoes SetUp in reverse order, so the old encoding returns only after the platform
            // has been shut down.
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
