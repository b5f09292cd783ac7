// An encoding whose converter cannot be opened (the "td_" code pages, which this ICU lacks): every
// converter answers "ICUCreateUConverterErr" naming it, and building that error never goes through
// a converter in the application's encoding, which may be the very one that cannot be opened.
#include "ConverterTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Support/LocalizableDiagnostic.h"
#include "Support/PlatformAbstraction/ICUConverterSupport.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/WideStreamConverterFactory.h"
#include "Support/drovo_wstring.h"

#include <unicode/uset.h>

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

namespace
{
    // The kinds of ICU converter whose text is narrow text: bytes ended by one zero byte, each
    // character a run of bytes that reads the same wherever it stands. Every other kind is wider
    // than a byte or carries state from byte to byte.
    constexpr UConverterType NARROW_TEXT_KINDS[] = {UCNV_SBCS, UCNV_MBCS,     UCNV_LATIN_1,
                                                    UCNV_UTF8, UCNV_US_ASCII, UCNV_CESU8};

    // Characters from many scripts; each converter is tried on the ones it can write.
    constexpr const char16_t* NARROW_TEXT_PROBES[] = {
        u"v",      u"A",      u"0",      u"\u00E9", u"\u0100", u"\u0436", u"\u05D0",     u"\u0905",
        u"\u0915", u"\u3042", u"\u30A2", u"\u4E2D", u"\uAC00", u"\u20AC", u"\U0001F600", u"\uFF71"};

    // The bytes in_converter writes for in_text on its own (from a fresh state, flushed).
    std::string NarrowTextBytesOf(UConverter* in_converter, const std::u16string& in_text)
    {
        ucnv_resetFromUnicode(in_converter);
        char bytes[256];
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t length = ucnv_fromUChars(in_converter, bytes, sizeof(bytes), in_text.data(),
                                                    static_cast<std::int32_t>(in_text.size()), &status);
        return U_FAILURE(status) ? std::string("<") + u_errorName(status) + ">"
                                 : std::string(bytes, static_cast<std::size_t>(length));
    }

    // What shows that in_converter's text is no narrow text, found on the probes it can write: a
    // code unit wider than a byte, a zero byte inside a character, or two characters written
    // together that differ from each written alone (an announcement, a shift or a carried state).
    // Empty when the probes show nothing.
    std::string NarrowTextFault(UConverter* in_converter)
    {
        if (1 != ucnv_getMinCharSize(in_converter))
        {
            return "code units of " + std::to_string(ucnv_getMinCharSize(in_converter)) + " bytes";
        }
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<USet, void (*)(USet*)> writable(uset_openEmpty(), &uset_close);
        ucnv_getUnicodeSet(in_converter, writable.get(), UCNV_ROUNDTRIP_SET, &status);
        std::vector<std::u16string> probes;
        for (const char16_t* probe : NARROW_TEXT_PROBES)
        {
            const std::u16string text(probe);
            UChar32 codePoint = 0;
            U16_GET(text.data(), 0, 0, static_cast<std::int32_t>(text.size()), codePoint);
            if (uset_contains(writable.get(), codePoint))
            {
                probes.push_back(text);
            }
        }
        for (const std::u16string& first : probes)
        {
            const std::string alone = NarrowTextBytesOf(in_converter, first);
            if (std::string::npos != alone.find('\0'))
            {
                return "a zero byte in a character";
            }
            for (const std::u16string& second : probes)
            {
                if (NarrowTextBytesOf(in_converter, first + second) != alone + NarrowTextBytesOf(in_converter, second))
                {
                    return "two characters written together differ from each written alone";
                }
            }
        }
        return std::string();
    }
}

// Every converter this ICU has, by its kind: exactly the kinds of narrow text are accepted, and
// none of the accepted converters shows, on any character it can write, a unit wider than a byte,
// a zero byte or state carried from one character to the next. A stateful encoding accepted as
// the application's once prefixed every narrow text with its announcement (a column "v" was named
// "\x1b$)Cv") and lost every diagnostic.
TEST(ConverterSupportKindTest, EveryConverterIsAcceptedForNarrowTextExactlyWhenItsKindCarriesIt)
{
    const std::int32_t count = ucnv_countAvailable();
    ASSERT_LT(0, count);
    std::int32_t accepted = 0;
    for (std::int32_t index = 0; index < count; ++index)
    {
        const char* name = ucnv_getAvailableName(index);
        UErrorCode status = U_ZERO_ERROR;
        const Drovo::Support::Impl::UniqueUConverter converter(ucnv_open(name, &status));
        ASSERT_NE(nullptr, converter) << name << ": " << u_errorName(status);
        const UConverterType kind = ucnv_getType(converter.get());
        SCOPED_TRACE(std::string(name) + " (kind " + std::to_string(static_cast<int>(kind)) + ")");
        const bool narrowKind =
            std::end(NARROW_TEXT_KINDS) != std::find(std::begin(NARROW_TEXT_KINDS), std::end(NARROW_TEXT_KINDS), kind);
        EXPECT_EQ(narrowKind, Drovo::Support::Impl::IsNarrowTextConverter(converter.get()));
        if (narrowKind)
        {
            ++accepted;
            EXPECT_EQ("", NarrowTextFault(converter.get()));
        }
    }
    EXPECT_LT(0, accepted);
    EXPECT_LT(accepted, count);
}

// The application encoding, by the names of stateful encodings: refused at adoption with a message
// written out whole, since no message file can be read before the encoding is settled: it names the
// encoding (by ICU's name too), why it is refused and what serves instead; the encoding in use
// stays. Before: the bare key "ICUCreateUConverterErr" with the converter's name, which the first
// environment's refusal printed as an unformatted exception dump.
TEST_F(ConverterSupportTest, AStatefulApplicationEncodingIsRefusedAndTheOneInUseStays)
{
    const ConverterSupportAppEncoding cp1252("cp1252");
    // The narrow encoding advised is the language's the refused one is made for. Before: Japanese
    // for every one, Korean and Chinese included.
    const std::string japanese = ". A narrow encoding serves instead: UTF-8, or for Japanese text EUC-JP or Shift_JIS.";
    const std::string korean = ". A narrow encoding serves instead: UTF-8, or for Korean text EUC-KR.";
    const std::string chinese = ". A narrow encoding serves instead: UTF-8, or for Chinese text GBK.";
    const struct
    {
        const char* m_name;
        const char* m_converter;
        const std::string& m_advice;
    } cases[] = {
        {"ISO-2022-KR", "ISO_2022,locale=ko,version=0", korean},
        {"iso-2022-jp", "ISO_2022,locale=ja,version=0", japanese},
        {"ISO-2022-JP-2", "ISO_2022,locale=ja,version=2", japanese},
        {"JIS_Encoding", "ISO_2022,locale=ja,version=1", japanese},
        {"ISO-2022-CN", "ISO-2022-CN", chinese},
        {"ISO-2022-CN-EXT", "ISO-2022-CN-EXT", chinese},
        {"HZ", "HZ-GB-2312", chinese},
        {"HZ-GB-2312", "HZ-GB-2312", chinese},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        ::setenv("DROVO_APP_ANSI_ENCODING", c.m_name, 1);
        const ConverterFailure failure = FailureOf([] { drovo_wstring::InitializeAppCharEncoding(); });
        EXPECT_EQ(0u, failure.m_key.rfind("The ANSI encoding \"", 0)) << failure.m_key;
        EXPECT_NE(std::string::npos, failure.m_key.find(c.m_converter)) << failure.m_key;
        EXPECT_NE(std::string::npos,
                  failure.m_key.find("cannot be used: its text carries state from byte to byte"))
            << failure.m_key;
        EXPECT_EQ(failure.m_key.size() - c.m_advice.size(), failure.m_key.rfind(c.m_advice)) << failure.m_key;
        EXPECT_TRUE(failure.m_parameters.empty());
        EXPECT_EQ(ENC_CP1252, drovo_wstring::GetAppCharEncoding());
        EXPECT_EQ(drovo_wstring(u"\u20AC"), drovo_wstring("\x80"));
    }
}

// Every encoding a refusal advises is one the driver takes. Before: the advice for ISO-2022-CN,
// ISO-2022-CN-EXT and HZ named GB18030, which the encoding table lacks ("not a legal encoding").
TEST_F(ConverterSupportTest, EveryEncodingARefusalAdvisesIsAccepted)
{
    const ConverterSupportAppEncoding cp1252("cp1252");
    const std::string lead = ". A narrow encoding serves instead: ";
    for (const char* refused :
         {"ISO-2022-KR", "ISO-2022-JP", "ISO-2022-JP-2", "ISO-2022-CN", "ISO-2022-CN-EXT", "HZ", "UTF-16"})
    {
        SCOPED_TRACE(refused);
        ::setenv("DROVO_APP_ANSI_ENCODING", refused, 1);
        const std::string message = FailureOf([] { drovo_wstring::InitializeAppCharEncoding(); }).m_key;
        const std::size_t start = message.find(lead);
        ASSERT_NE(std::string::npos, start) << message;
        // "UTF-8, or for Chinese text GBK." names UTF-8 and, after "text ", one or more names
        // joined by " or ".
        std::string advice = message.substr(start + lead.size());
        ASSERT_FALSE(advice.empty());
        advice.pop_back();
        std::vector<std::string> advised{advice.substr(0, advice.find(','))};
        std::string rest = advice.substr(advice.find(" text ") + 6);
        for (std::size_t separator = rest.find(" or "); std::string::npos != separator; separator = rest.find(" or "))
        {
            advised.push_back(rest.substr(0, separator));
            rest.erase(0, separator + 4);
        }
        advised.push_back(rest);
        for (const std::string& name : advised)
        {
            ::setenv("DROVO_APP_ANSI_ENCODING", name.c_str(), 1);
            EXPECT_EQ("<no exception>", FailureOf([] { drovo_wstring::InitializeAppCharEncoding(); }).m_key)
                << name << " advised in: " << message;
            EXPECT_NE(ENC_CP1252, drovo_wstring::GetAppCharEncoding()) << name;
            ::setenv("DROVO_APP_ANSI_ENCODING", "cp1252", 1);
            drovo_wstring::InitializeAppCharEncoding();
        }
    }
}
