// Shared helpers of the conversion functor tests: a listener that records every post, and
// byte-vector views of buffers.
#ifndef DROVO_TESTS_SQLTOCFUNCTORTESTSUPPORT_H
#define DROVO_TESTS_SQLTOCFUNCTORTESTSUPPORT_H

#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Drovo::Support::Test
{
    using Bytes = std::vector<std::uint8_t>;

    // One posted result, reduced to what the tests compare.
    struct PostedResult
    {
        std::string m_key;
        ConversionState m_state;
        std::int32_t m_overflowInfo;
        std::int32_t m_truncationInfo;
    };

    class RecordingConversionListener : public IConversionListener
    {
    public:
        void Post(const ConversionResult& in_result) override
        {
            m_posts.push_back({in_result.GetMessageKey().GetAsUTF8(), in_result.GetConversionState(),
                               in_result.GetOverflowInfo(), in_result.GetFractionalTruncationInfo()});
        }

        // The keys posted, in order, joined by ",".
        std::string Keys() const
        {
            std::string keys;
            for (const PostedResult& post : m_posts)
            {
                keys += (keys.empty() ? "" : ",") + post.m_key;
            }
            return keys;
        }

        std::vector<PostedResult> m_posts;
    };

    template <typename T>
    Bytes BytesOf(const T& in_value)
    {
        Bytes bytes(sizeof(T));
        std::memcpy(bytes.data(), &in_value, sizeof(T));
        return bytes;
    }

    inline Bytes BytesOf(const std::string& in_text)
    {
        return Bytes(in_text.begin(), in_text.end());
    }

    inline Bytes BytesOf(const std::u16string& in_text)
    {
        const auto* data = reinterpret_cast<const std::uint8_t*>(in_text.data());
        return Bytes(data, data + in_text.size() * sizeof(char16_t));
    }

    // Fill byte for untouched target space.
    inline constexpr std::uint8_t FILL = 0xCC;
}

#endif
