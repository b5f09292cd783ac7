// Helpers of the date-time and GUID conversion tests: a listener that records every post, a
// target pre-filled with a marker byte so that a test sees exactly which bytes were written, and
// a fixture that starts the platform for the wide-text conversions.
#ifndef DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_DATETIMETOCTESTSUPPORT_H
#define DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_DATETIMETOCTESTSUPPORT_H

#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Drovo::Support::DateTimeTest
{
    inline constexpr unsigned char MARKER = 0xCC;
    inline constexpr std::size_t TARGET_SIZE = 96;

    struct Posted
    {
        std::string m_key;
        std::int32_t m_overflowInfo;
        std::int32_t m_truncationInfo;
    };

    class RecordingListener : public IConversionListener
    {
    public:
        void Post(const ConversionResult& in_result) override
        {
            m_posts.push_back({in_result.GetMessageKey().GetAsUTF8(), in_result.GetOverflowInfo(),
                               in_result.GetFractionalTruncationInfo()});
        }

        // The keys posted, in order.
        std::vector<std::string> Keys() const
        {
            std::vector<std::string> keys;
            for (const Posted& posted : m_posts)
            {
                keys.push_back(posted.m_key);
            }
            return keys;
        }

        std::vector<Posted> m_posts;
    };

    // A target buffer filled with the marker.
    struct MarkedTarget
    {
        MarkedTarget() { m_bytes.fill(MARKER); }

        bool Untouched() const
        {
            return std::all_of(m_bytes.begin(), m_bytes.end(), [](unsigned char b) { return MARKER == b; });
        }

        // The narrow text up to its terminator (the terminator must be there).
        std::string Text() const
        {
            const auto end = std::find(m_bytes.begin(), m_bytes.end(), 0);
            EXPECT_NE(end, m_bytes.end()) << "no terminator";
            return std::string(m_bytes.begin(), end);
        }

        // in_count UTF-16LE units read as ASCII, and whether a zero unit follows them.
        std::string Utf16Text(std::size_t in_count, bool& out_terminated) const
        {
            std::string text;
            for (std::size_t i = 0; i < in_count; ++i)
            {
                EXPECT_EQ(0, m_bytes[2 * i + 1]);
                text.push_back(static_cast<char>(m_bytes[2 * i]));
            }
            out_terminated = (0 == m_bytes[2 * in_count]) && (0 == m_bytes[2 * in_count + 1]);
            return text;
        }

        bool ZeroUpTo(std::size_t in_count) const
        {
            return std::all_of(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(in_count),
                               [](unsigned char b) { return 0 == b; }) &&
                   (MARKER == m_bytes[in_count]);
        }

        template <typename T>
        T As() const
        {
            T value;
            std::memcpy(&value, m_bytes.data(), sizeof(T));
            return value;
        }

        void* Data() { return m_bytes.data(); }

        std::array<unsigned char, TARGET_SIZE> m_bytes;
    };

    // Starts the platform, which owns the converter of ASCII text into wide encodings.
    class PlatformTest : public ::testing::Test
    {
    protected:
        void SetUp() override { Platform::InitializePlatform(false, Platform::ODBC); }
        void TearDown() override { Platform::UninitializePlatform(); }
    };
}

#endif
