// Helpers of the numeric conversion tests: the posts of a conversion as one comparable text, and
// a fixture that brings up the platform for the wide-text conversions.
#ifndef DROVO_TESTS_NUMERICCONVERSIONTESTSUPPORT_H
#define DROVO_TESTS_NUMERICCONVERSIONTESTSUPPORT_H

#include "SqlToCFunctorTestSupport.h"

#include "Support/PlatformAbstraction/Platform.h"

#include <gtest/gtest.h>

#include <string>

namespace Drovo::Support::Test
{
    // "" when nothing was posted, else each post as "Key:info" joined by ",", where info is the
    // overflow info of range results, the truncation info of fractional truncations, and nothing
    // for the other keys.
    inline std::string PostsOf(const RecordingConversionListener& in_listener)
    {
        std::string text;
        for (const PostedResult& post : in_listener.m_posts)
        {
            std::string item = post.m_key;
            if (("NumericValOutOfRange" == post.m_key) || ("IntervalFieldOverflow" == post.m_key))
            {
                item += ":" + std::to_string(post.m_overflowInfo);
            }
            else if ("FractionalTrunc" == post.m_key)
            {
                item += ":" + std::to_string(post.m_truncationInfo);
            }
            text += (text.empty() ? "" : ",") + item;
        }
        return text;
    }

    class PlatformFixture : public ::testing::Test
    {
    protected:
        void SetUp() override { Platform::InitializePlatform(false, Platform::ODBC); }
        void TearDown() override { Platform::UninitializePlatform(); }
    };

    template <typename Param>
    class PlatformParamFixture : public ::testing::TestWithParam<Param>
    {
    protected:
        void SetUp() override { Platform::InitializePlatform(false, Platform::ODBC); }
        void TearDown() override { Platform::UninitializePlatform(); }
    };
}

#endif
