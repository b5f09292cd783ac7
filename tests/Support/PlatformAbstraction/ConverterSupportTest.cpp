// An encoding whose converter cannot be opened (the "td_" code pages, which this ICU lacks): every
// converter answers "ICUCreateUConverterErr" naming it, and building that error never goes through
// a converter in the application's encoding, which may be the very one that cannot be opened.
#include "ConverterTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Support/LocalizableDiagnostic.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/WideStreamConverterFactory.h"
#include "Support/drovo_wstring.h"

using namespace Drovo::Support;

namespace
{
    constexpr EncodingType ENC_TD_KANJIEUC_0U = static_cast<EncodingType>(119);
    constexpr EncodingType ENC_TD_TCHINESE950_8R0 = static_cast<EncodingType>(139);

    // What a conversion threw: the message key and its parameters as plain text, or a note that
    // it threw nothing (or something else).
    struct ConverterFailure
    {
        std::string m_key;
        std::vector<std::u16string> m_parameters;
    };

    ConverterFailure FailureOf(const std::function<void()>& in_conversion)
    {
        try
        {
            in_conversion();
            return {"<no exception>", {}};
        }
        catch (const ErrorException& e)
        {
            ConverterFailure failure{e.GetMessage().GetMessageKey().GetAsUTF8(), {}};
            for (const LocalizableString& parameter : e.GetMessage().GetParameters())
            {
                const drovo_wstring text = parameter.ToString();
                failure.m_parameters.emplace_back(text.GetConstBuffer(), static_cast<std::size_t>(text.GetLength()));
            }
            return failure;
        }
    }

    // Every way text reaches a converter of in_encoding: the platform's wide-string converter in
    // both directions and measuring, a stream converter, and the string type itself.
    std::vector<std::pair<const char*, std::function<void()>>> ConversionsInto(EncodingType in_encoding)
    {
        return {
            {"ConvertToWString",
             [in_encoding]
             {
                 drovo_wstring target;
                 Platform::GetPlatform()->GetWStringConverter()->ConvertToWString("ab", 2, in_encoding, target);
             }},
            {"ConvertFromWString",
             [in_encoding]
             {
                 char buffer[16] = {};
                 bool truncated = false;
                 Platform::GetPlatform()->GetWStringConverter()->ConvertFromWString(
                     drovo_wstring(u"ab"), buffer, sizeof(buffer), in_encoding, truncated);
             }},
            {"GetLengthAsEncoding",
             [in_encoding]
             { Platform::GetPlatform()->GetWStringConverter()->GetLengthAsEncoding(drovo_wstring(u"ab"), in_encoding); }},
            {"stream converter",
             [in_encoding]
             {
                 Platform::GetPlatform()->GetWideStreamConverterFactory()->CreateConverter(in_encoding, ENC_UTF16_LE,
                                                                                           false);
             }},
            {"drovo_wstring", [in_encoding] { drovo_wstring("ab", 2, in_encoding); }},
        };
    }

    class ConverterSupportTest : public ConverterTest::PlatformFixture
    {
    };

    // Names the application encoding for its scope, then puts back the default (UTF-8).
    class ConverterSupportAppEncoding
    {
    public:
        explicit ConverterSupportAppEncoding(const char* in_name)
        {
            ::setenv("DROVO_APP_ANSI_ENCODING", in_name, 1);
            drovo_wstring::InitializeAppCharEncoding();
        }
        ~ConverterSupportAppEncoding()
        {
            ::unsetenv("DROVO_APP_ANSI_ENCODING");
            drovo_wstring::InitializeAppCharEncoding();
        }
    };

    // The child's body: the application encoding named in_name cannot be opened. Adopting it is
    // refused with the converter's error and the encoding stays as it was; a conversion in it
    // (as every narrow text of the process would be, had it been adopted) answers the same error
    // instead of building that error's parameter through the same converter without end. Exits 0
    // when all holds, else 1 after saying what did not.
    [[noreturn]] void ConverterSupportRefuseApplicationEncoding(const char* in_name, EncodingType in_encoding)
    {
        std::string failures;
        ::setenv("DROVO_APP_ANSI_ENCODING", in_name, 1);
        Platform::InitializePlatform(false, Platform::ODBC);
        const EncodingType before = drovo_wstring::GetAppCharEncoding();
        const ConverterFailure adopted = FailureOf([] { drovo_wstring::InitializeAppCharEncoding(); });
        if (("ICUCreateUConverterErr" != adopted.m_key) || (adopted.m_parameters.size() != 1))
        {
            failures += "adopting it answered " + adopted.m_key + "\n";
        }
        if (before != drovo_wstring::GetAppCharEncoding())
        {
            failures += "the application encoding changed\n";
        }
        const ConverterFailure converted = FailureOf(
            [in_encoding]
            {
                drovo_wstring target;
                Platform::GetPlatform()->GetWStringConverter()->ConvertToWString("ab", 2, in_encoding, target);
            });
        if ("ICUCreateUConverterErr" != converted.m_key)
        {
            failures += "a conversion in it answered " + converted.m_key + "\n";
        }
        if (drovo_wstring(u"narrow text") != drovo_wstring("narrow text"))
        {
            failures += "narrow text no longer converts\n";
        }
        Platform::UninitializePlatform();
        std::fputs(failures.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(failures.empty() ? 0 : 1);
    }
}

// With an EBCDIC application encoding, in which the bytes of an ASCII name read as other
// characters, the error still names the converter exactly: its parameter was never converted.
TEST_F(ConverterSupportTest, AConverterThatCannotBeOpenedIsNamedExactlyWhateverTheApplicationEncoding)
{
    const ConverterSupportAppEncoding ebcdic("IBM037");
    ASSERT_EQ(static_cast<EncodingType>(41), drovo_wstring::GetAppCharEncoding());
    for (const EncodingType encoding : {ENC_TD_KANJIEUC_0U, ENC_TD_TCHINESE950_8R0})
    {
        for (const auto& [route, conversion] : ConversionsInto(encoding))
        {
            SCOPED_TRACE(std::string(ICUUtils::GetEncoding(encoding)) + " through " + route);
            const ConverterFailure failure = FailureOf(conversion);
            EXPECT_EQ("ICUCreateUConverterErr", failure.m_key);
            const std::string name = ICUUtils::GetEncoding(encoding);
            EXPECT_EQ(std::vector<std::u16string>{std::u16string(name.begin(), name.end())}, failure.m_parameters);
        }
    }
}

// Each in a child process, so that a recursion that overflows the stack shows as a dead child,
// not a dead test executable.
TEST(ConverterSupportChildTest, AnApplicationEncodingThatCannotBeOpenedIsRefusedNotRecursedInto)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        const char* m_name;
        EncodingType m_encoding;
    } cases[] = {
        {"td_kanjieuc_0u", ENC_TD_KANJIEUC_0U},
        {"TD_KANJIEUC_0U", ENC_TD_KANJIEUC_0U},
        {"td_tchinese950_8r0", ENC_TD_TCHINESE950_8R0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        EXPECT_EXIT(ConverterSupportRefuseApplicationEncoding(c.m_name, c.m_encoding), ::testing::ExitedWithCode(0),
                    "");
    }
}
