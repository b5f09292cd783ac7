// A data-store connection for the catalog filter tests, on the fake data store, with the
// platform started so that text converts through its string converter.
#ifndef DROVO_TESTS_DSI_CLIENT_METADATAFILTERFIXTURE_H
#define DROVO_TESTS_DSI_CLIENT_METADATAFILTERFIXTURE_H

#include "DSI/Client/DSIMetadataFilter.h"
#include "DSI/DSIDriverTestSupport.h"
#include "DSI/DSITestSupport.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace Drovo::DSI::TestSupport
{
    class MetadataFilterFixture : public DataStoreFixture
    {
    protected:
        MetadataFilterFixture() : DataStoreFixture(true) {}

        void SetUp() override
        {
            // As start-up sets them from the driver's defaults, before any connection exists:
            // catalog holders are UTF-16LE.
            m_oldWideEncoding = Support::drovo_wstring::GetDatabaseWCharEncoding();
            m_oldCharEncoding = Support::drovo_wstring::GetDatabaseCharEncoding();
            Support::drovo_wstring::SetDatabaseWCharEncoding(Support::ENC_UTF16_LE);
            Support::drovo_wstring::SetDatabaseCharEncoding(Support::ENC_UTF8);
            DataStoreFixture::SetUp();
        }

        void TearDown() override
        {
            DataStoreFixture::TearDown();
            Support::drovo_wstring::SetDatabaseWCharEncoding(m_oldWideEncoding);
            Support::drovo_wstring::SetDatabaseCharEncoding(m_oldCharEncoding);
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
    };
}

#endif
