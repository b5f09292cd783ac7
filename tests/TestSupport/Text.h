// Text helpers for assertions: the tests' literals are ASCII, so widening and narrowing copy code
// units one by one; driver strings are read back as UTF-8.
#ifndef DROVO_TESTS_TESTSUPPORT_TEXT_H
#define DROVO_TESTS_TESTSUPPORT_TEXT_H

#include "Support/drovo_wstring.h"

#include <string>
#include <string_view>

namespace DrovoTest
{
    // ASCII text as UTF-16 code units.
    inline std::u16string Wide(std::string_view in_text)
    {
        return std::u16string(in_text.begin(), in_text.end());
    }

    // A zero-terminated text of 16-bit code units (SQLWCHAR or char16_t) as a UTF-16 string.
    template <typename CodeUnit>
    std::u16string WideFrom(const CodeUnit* in_text)
    {
        static_assert(2 == sizeof(CodeUnit), "16-bit code units");
        std::u16string text;
        for (; 0 != *in_text; ++in_text)
        {
            text.push_back(static_cast<char16_t>(*in_text));
        }
        return text;
    }

    // A zero-terminated text of 16-bit code units that holds only ASCII, narrowed.
    template <typename CodeUnit>
    std::string NarrowFrom(const CodeUnit* in_text)
    {
        static_assert(2 == sizeof(CodeUnit), "16-bit code units");
        std::string text;
        for (; 0 != *in_text; ++in_text)
        {
            text.push_back(static_cast<char>(*in_text));
        }
        return text;
    }

    inline std::string Utf8(const Drovo::Support::drovo_wstring& in_text)
    {
        return in_text.GetAsUTF8();
    }
}

#endif
