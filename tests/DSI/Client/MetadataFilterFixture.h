// A data-store connection for the catalog filter tests, on the small test driver, with the
// platform started so that text converts through its string converter.
#ifndef DROVO_TESTS_DSI_CLIENT_METADATAFILTERFIXTURE_H
#define DROVO_TESTS_DSI_CLIENT_METADATAFILTERFIXTURE_H

#include "DSI/Client/DSIMetadataFilter.h"
#include "DSI/DSIDriverTestSupport.h"
#include "DSI/DSITestSupport.h"
#include "Support/DrovoSettingReader.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace Drovo::DSI::TestSupport
{
    class MetadataFilterFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ::setenv("DROVO_REGISTRY_DIR", m_registry.Path().c_str(), 1);
            Support::DrovoSettingReader::Clear();
            Support::Platform::InitializePlatform(false, Support::Platform::ODBC);
            Support::drovo_wstring::InitializeAppCharEncoding();
            // As start-up sets them from the driver's defaults: catalog holders are UTF-16LE.
            m_oldWideEncoding = Support::drovo_wstring::GetDatabaseWCharEncoding();
            m_oldCharEncoding = Support::drovo_wstring::GetDatabaseCharEncoding();
            Support::drovo_wstring::SetDatabaseWCharEncoding(Support::ENC_UTF16_LE);
            Support::drovo_wstring::SetDatabaseCharEncoding(Support::ENC_UTF8);
            m_driver.Attach(new TestDriver());
            m_environment.Attach(new TestEnvironment(m_driver.Get()));
            m_connection.Attach(new TestConnection(m_environment.Get()));
        }

        void TearDown() override
        {
            m_connection.Reset();
            m_environment.Reset();
            m_driver.Reset();
            Support::drovo_wstring::SetDatabaseWCharEncoding(m_oldWideEncoding);
            Support::drovo_wstring::SetDatabaseCharEncoding(m_oldCharEncoding);
            Support::Platform::UninitializePlatform();
        }

        // The message key of the error in_action raises, or "no error".
        static std::string ErrorKey(const std::function<void()>& in_action)
        {
            try
            {
                in_action();
            }
            catch (const Support::ErrorException& e)
            {
                return e.GetMessageKeyOrText().GetAsUTF8();
            }
            return "no error";
        }

        // Puts a SMALLINT or INTEGER cell (or NULL) into the filter's holder and asks the filter.
        template <typename T>
        static bool TestNumber(DSIMetadataFilter& io_filter, const T* in_value)
        {
            Support::SqlData* const holder = io_filter.GetSqlData();
            holder->SetNull(nullptr == in_value);
            if (nullptr != in_value)
            {
                std::memcpy(holder->GetBuffer(), in_value, sizeof(T));
            }
            return io_filter.DoFilter();
        }

        // A NULL cell in a string filter's holder.
        static bool TestNull(DSIMetadataFilter& io_filter)
        {
            io_filter.GetSqlData()->SetNull(true);
            return io_filter.DoFilter();
        }

        Support::EncodingType m_oldWideEncoding = Support::ENC_INVALID;
        Support::EncodingType m_oldCharEncoding = Support::ENC_INVALID;
        TempFolder m_registry;
        ScopedSettings m_settings;
        Support::AutoPtr<TestDriver> m_driver;
        Support::AutoPtr<TestEnvironment> m_environment;
        Support::AutoPtr<TestConnection> m_connection;
    };
}

#endif
