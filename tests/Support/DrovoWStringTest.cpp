// Construction, conversion in and out, and the process encodings of drovo_wstring, converting
// through ICU directly (no platform exists in these tests).
#include "Support/drovo_wstring.h"

#include "Support/AppCharEncodingReset.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/ICUUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Drovo::Support;
using namespace std::string_literals;

namespace
{
    // The cast checks nothing, so a number without a named constant here, such as 18 for Shift-JIS
    // or 121 for an encoding without a converter, reaches the conversion code unchanged.
    EncodingType Enc(std::int32_t in_value)
    {
        return static_cast<EncodingType>(in_value);
    }

    // Sets DROVO_APP_ANSI_ENCODING (or clears it for null) and re-reads the application
    // encoding; the destructor puts back the platform default (UTF-8).
    class AppEncodingScope
    {
    public:
        explicit AppEncodingScope(const char* in_value) { Set(in_value); }
        // Clears the variable rather than restoring an earlier value, so it also removes names
        // that a test put there with setenv while the scope was alive. Scopes therefore do not
        // nest: leaving an inner one gives UTF-8, not the outer encoding.
        ~AppEncodingScope() { Set(nullptr); }
        // Static because the state it changes belongs to the process, not to the object. The
        // variable must change before InitializeAppCharEncoding runs, since that call is what
        // reads it.
        static void Set(const char* in_value)
        {
            if (nullptr == in_value)
            {
                unsetenv("DROVO_APP_ANSI_ENCODING");
            }
            else
            {
                setenv("DROVO_APP_ANSI_ENCODING", in_value, 1);
            }
            drovo_wstring::InitializeAppCharEncoding();
        }
    };

    // Turns the outcome of an action into a text that EXPECT_EQ can compare: the message key, or
    // the finished text where the exception carries one. Other exception types pass through and
    // fail the test, and a missing throw gives a marker that matches no expected key.
    std::string ErrorKey(const std::function<void()>& in_action)
    {
        try
        {
            in_action();
        }
        catch (const ErrorException& e)
        {
            return e.GetMessageKeyOrText().GetAsUTF8();
        }
        return "<no exception>";
    }
}

TEST(DrovoWString, ConstructionNullEmptyAndLengths)
{
    AppEncodingScope utf8(nullptr);
    struct Case
    {
        const char* m_name;
        std::function<drovo_wstring()> m_make;
        // Null and empty are separate states. A null string is also empty with length 0, so this
        // flag alone tells the row "default" from "empty narrow".
        bool m_isNull;
        std::u16string m_text;
    };
    const char* nullNarrow = nullptr;
    const char16_t* nullWide = nullptr;
    const std::uint8_t utf8Bytes[] = {'h', 0xC3, 0xA9, 0};
    // Length and terminator lead to different texts: "ab\0cd" with length 5 keeps all five
    // characters, with DROVO_NTS it ends after "ab". Expected texts with a zero inside need the s
    // suffix, because a plain literal would be cut at that zero when it becomes a std::u16string.
    const std::vector<Case> cases = {
        {"default", [] { return drovo_wstring(); }, true, u""},
        {"null narrow", [&] { return drovo_wstring(nullNarrow); }, true, u""},
        {"null narrow with length", [&] { return drovo_wstring(nullNarrow, 5); }, true, u""},
        {"empty narrow", [] { return drovo_wstring(""); }, false, u""},
        {"narrow", [] { return drovo_wstring("abc"); }, false, u"abc"},
        {"narrow UTF-8", [] { return drovo_wstring("h\xC3\xA9"); }, false, u"h\u00E9"},
        {"narrow with length", [] { return drovo_wstring("abcdef", 3); }, false, u"abc"},
        {"narrow with length 0", [] { return drovo_wstring("abc", 0); }, false, u""},
        {"narrow NTS", [] { return drovo_wstring("ab\0cd", DROVO_NTS); }, false, u"ab"},
        {"narrow length keeps NUL", [] { return drovo_wstring("ab\0cd", 5); }, false, u"ab\0cd"s},
        {"empty std::string", [] { return drovo_wstring(std::string()); }, false, u""},
        {"std::string with NUL", [] { return drovo_wstring("a\0b"s); }, false, u"a\0b"s},
        {"null wide", [&] { return drovo_wstring(nullWide); }, true, u""},
        {"null wide with length", [&] { return drovo_wstring(nullWide, 3); }, true, u""},
        {"empty wide", [] { return drovo_wstring(u""); }, false, u""},
        {"wide", [] { return drovo_wstring(u"h\u00E9\U0001F600"); }, false, u"h\u00E9\U0001F600"},
        {"wide with 3 units", [] { return drovo_wstring(u"abcdef", 3); }, false, u"abc"},
        {"wide NTS", [] { return drovo_wstring(u"ab\0cd", DROVO_NTS); }, false, u"ab"},
        {"empty std::u16string", [] { return drovo_wstring(std::u16string()); }, false, u""},
        {"std::u16string with NUL", [] { return drovo_wstring(u"a\0b"s); }, false, u"a\0b"s},
        {"null buffer with encoding", [] { return drovo_wstring(nullptr, 4, ENC_LATIN1); }, true, u""},
        {"buffer with encoding, length 0", [] { return drovo_wstring("x", 0, ENC_LATIN1); }, false, u""},
        {"buffer with encoding NTS", [] { return drovo_wstring("\xE9\xFF", DROVO_NTS, ENC_LATIN1); }, false,
         u"\u00E9\u00FF"},
        {"UTF-8 bytes", [&] { return drovo_wstring(utf8Bytes, 3); }, false, u"h\u00E9"},
        {"null UTF-8 bytes", [] { return drovo_wstring(static_cast<const std::uint8_t*>(nullptr), 3); }, true, u""},
        {"char and count", [] { return drovo_wstring('x', 3); }, false, u"xxx"},
        {"char and count 0", [] { return drovo_wstring('x', 0); }, false, u""},
        // Bytes of 0x80 and above are Latin-1 characters, never sign-extended to U+FFxx.
        {"char 0xE9 and count", [] { return drovo_wstring('\xE9', 2); }, false, u"\u00E9\u00E9"},
        {"char 0xFF and count", [] { return drovo_wstring('\xFF', 1); }, false, u"\u00FF"},
        {"copy of null", [] { return drovo_wstring(drovo_wstring()); }, true, u""},
        {"copy of empty",
         []
         {
             const drovo_wstring empty("");
             return drovo_wstring(empty);
         },
         false, u""},
        {"UTF-8 through SetFromUTF8", [] { return drovo_wstring::CreateFromUTF8("h\xC3\xA9"); }, false, u"h\u00E9"},
    };
    for (const Case& c : cases)
    {
        const drovo_wstring s = c.m_make();
        EXPECT_EQ(c.m_isNull, s.IsNull()) << c.m_name;
        EXPECT_EQ(c.m_text.empty(), s.IsEmpty()) << c.m_name;
        // GetLength counts UTF-16 units, not characters: the row "wide" holds h, U+00E9 and the
        // surrogate pair of U+1F600, which makes 4.
        EXPECT_EQ(static_cast<std::int32_t>(c.m_text.size()), s.GetLength()) << c.m_name;
        EXPECT_EQ(c.m_text, s.GetAsPlatformWString()) << c.m_name;
    }
}

// Each row is decoded twice, by the constructor and by Assign, and encoded back where the encoding
// allows it, so a mistake in one direction cannot hide behind an equal one in the other.
TEST(DrovoWString, RoundTripsInSeveralEncodings)
{
    struct Case
    {
        EncodingType m_encoding;
        std::string m_bytes;
        std::u16string m_text;
    };
    // In UTF-32LE the bytes 00 F6 01 00, read low byte first, give 0001F600, stored as the units
    // D83D DE00. The last row spells the same character as those two surrogates in three bytes
    // each: ED A0 BD is D83D and ED B8 80 is DE00. The s suffix keeps the rows with zero bytes
    // whole.
    const std::vector<Case> cases = {
        {ENC_UTF8, "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"h\u00E9\u20AC\U0001F600"},
        {ENC_UTF16_LE, "h\0\xE9\0\x3D\xD8\x00\xDE"s, u"h\u00E9\U0001F600"},
        {ENC_UTF16_BE, "\0h\0\xE9\xD8\x3D\xDE\x00"s, u"h\u00E9\U0001F600"},
        {ENC_UTF32_LE, "h\0\0\0\xE9\0\0\0\x00\xF6\x01\x00"s, u"h\u00E9\U0001F600"},
        {ENC_UTF32_BE, "\0\0\0h\0\0\0\xE9\x00\x01\xF6\x00"s, u"h\u00E9\U0001F600"},
        {ENC_LATIN1, "h\xE9\xFF", u"h\u00E9\u00FF"},
        {ENC_CP1252, "\x80\x93x", u"\u20AC\u201Cx"},
        {ENC_US_ASCII, "plain", u"plain"},
        {Enc(18), "\x93\xFA\x96\x7B", u"\u65E5\u672C"},       // Shift-JIS
        {Enc(19), "\xC6\xFC\xCB\xDC", u"\u65E5\u672C"},       // EUC-JP
        {Enc(23), "\xC7\xD1\xB1\xB9", u"\uD55C\uAD6D"},       // EUC-KR
        {Enc(32), "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},       // GBK
        {Enc(39), "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},       // Big5
        {Enc(41), "\xC1\x40\x81", u"A a"},                    // EBCDIC 037
        {ENC_MAX, "\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"}, // CESU-8
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ICUUtils::GetEncoding(c.m_encoding));
        // The size is passed because a std::string ends in a single zero byte, too short a
        // terminator for UTF-16 or UTF-32.
        const drovo_wstring s(c.m_bytes.data(), static_cast<std::int32_t>(c.m_bytes.size()), c.m_encoding);
        EXPECT_EQ(c.m_text, s.GetAsPlatformWString());
        drovo_wstring assigned(u"old");
        assigned.Assign(c.m_bytes.data(), static_cast<std::int32_t>(c.m_bytes.size()), c.m_encoding);
        EXPECT_EQ(s, assigned);
        // GetAsAnsiString asserts a one-byte code unit, so the UTF-16 and UTF-32 rows are tested
        // in the decoding direction alone.
        if (1 == EncodingInfo::GetNumBytesInCodeUnit(c.m_encoding))
        {
            EXPECT_EQ(c.m_bytes, drovo_wstring(c.m_text).GetAsAnsiString(c.m_encoding));
        }
    }
}

TEST(DrovoWString, NulTerminatedWideBuffersAreMeasuredInWholeUnits)
{
    // "AB" in UTF-16BE starts with a zero byte; a byte-wise measure would see an empty text.
    const char utf16be[] = {0, 'A', 0, 'B', 0, 0};
    EXPECT_EQ(drovo_wstring(u"AB"), drovo_wstring(utf16be, DROVO_NTS, ENC_UTF16_BE));
    // U+0100 begins with a zero byte here, so four zero bytes in a row already start at offset 1.
    // The search must step in whole units of four, and then finds the end at offset 8.
    const char utf32le[] = {'A', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(drovo_wstring(u"A\u0100"), drovo_wstring(utf32le, DROVO_NTS, ENC_UTF32_LE));
    const char utf32be[] = {0, 0, 0, 'A', 0, 0, 0, 0};
    EXPECT_EQ(drovo_wstring(u"A"), drovo_wstring(utf32be, DROVO_NTS, ENC_UTF32_BE));
}

// Bad text is replaced, not refused: undecodable bytes become U+FFFD on the way in, and characters
// the target lacks become the byte 1A on the way out.
TEST(DrovoWString, MalformedAndUnmappableTextIsSubstituted)
{
    // FF cannot occur in UTF-8 and costs one replacement character, after which decoding goes on
    // with b. The literal is split because b would otherwise be read as another hex digit of the
    // escape.
    EXPECT_EQ(drovo_wstring(u"a\uFFFDb"), drovo_wstring("a\xFF"
                                                        "b",
                                                        3, ENC_UTF8));
    EXPECT_EQ("a\x1A", drovo_wstring(u"a\u20AC").GetAsAnsiString(ENC_LATIN1));
    EXPECT_EQ("x\x1A", drovo_wstring(u"x\u4E2D").GetAsAnsiString(ENC_US_ASCII));
}

TEST(DrovoWString, EncodingsWithoutAConverterFailWithConverterCreationError)
{
    for (std::int32_t value = 119; value <= 139; ++value)
    {
        SCOPED_TRACE(value);
        EXPECT_EQ("ICUCreateUConverterErr", ErrorKey([&] { drovo_wstring("A", 1, Enc(value)); }));
        EXPECT_EQ("ICUCreateUConverterErr", ErrorKey([&] { drovo_wstring(u"A").GetAsAnsiString(Enc(value)); }));
    }
    // The string keeps its content when the conversion fails.
    drovo_wstring kept(u"kept");
    EXPECT_EQ("ICUCreateUConverterErr", ErrorKey([&] { kept.Assign("A", 1, Enc(121)); }));
    EXPECT_EQ(drovo_wstring(u"kept"), kept);
}

TEST(DrovoWString, AssignmentAndMove)
{
    drovo_wstring target(u"abc");
    target = drovo_wstring();
    EXPECT_TRUE(target.IsNull());

    drovo_wstring self(u"same");
    // Assigning through a reference makes this a self-assignment; code that released the old text
    // before copying would lose "same".
    const drovo_wstring& alias = self;
    self = alias;
    EXPECT_EQ(drovo_wstring(u"same"), self);

    drovo_wstring fromNull(u"x");
    fromNull = static_cast<const char*>(nullptr);
    EXPECT_TRUE(fromNull.IsNull());
    fromNull = static_cast<const char16_t*>(nullptr);
    EXPECT_TRUE(fromNull.IsNull());
    fromNull = "narrow";
    EXPECT_EQ(drovo_wstring(u"narrow"), fromNull);
    fromNull = std::string();
    EXPECT_FALSE(fromNull.IsNull());
    EXPECT_TRUE(fromNull.IsEmpty());
    fromNull = std::u16string(u"wide");
    EXPECT_EQ(drovo_wstring(u"wide"), fromNull);
    fromNull = u"w2";
    EXPECT_EQ(drovo_wstring(u"w2"), fromNull);

    drovo_wstring copyTarget;
    copyTarget = fromNull;
    EXPECT_EQ(fromNull, copyTarget);

    drovo_wstring moved(std::move(copyTarget));
    // A moved-from string is expected to be null, where the standard's own strings promise only a
    // valid but unspecified state.
    EXPECT_TRUE(copyTarget.IsNull());
    EXPECT_EQ(drovo_wstring(u"w2"), moved);
    drovo_wstring moveAssigned(u"old");
    moveAssigned = std::move(moved);
    EXPECT_TRUE(moved.IsNull());
    EXPECT_EQ(drovo_wstring(u"w2"), moveAssigned);

    drovo_wstring nulled(u"x");
    nulled.SetNull();
    EXPECT_TRUE(nulled.IsNull());
    // Holds the object to the size of one pointer; a second data member would fail here.
    EXPECT_EQ(sizeof(void*), sizeof(drovo_wstring));
}

// With Latin-1 as the application encoding, the narrow constructor would read C3 A9 as U+00C3
// U+00A9. SetFromUTF8 still yields the single U+00E9, so it does not depend on that setting.
TEST(DrovoWString, SetFromUTF8AlwaysUsesUtf8)
{
    AppEncodingScope latin1("latin1");
    drovo_wstring s;
    s.SetFromUTF8("h\xC3\xA9");
    EXPECT_EQ(drovo_wstring(u"h\u00E9"), s);
    s.SetFromUTF8(std::string("x\0y", 3));
    EXPECT_EQ(drovo_wstring(u"x\0y"s), s);
    // A null pointer gives an empty string here, unlike the narrow constructor and assignment,
    // which turn null.
    s.SetFromUTF8(nullptr);
    EXPECT_FALSE(s.IsNull());
    EXPECT_TRUE(s.IsEmpty());
    s.SetFromUTF8("abcdef", 2);
    EXPECT_EQ(drovo_wstring(u"ab"), s);
}

// Null and empty both come out as an empty text, so a caller that must tell them apart has to ask
// IsNull first.
TEST(DrovoWString, OutputConversionsOfNullAndEmpty)
{
    EXPECT_EQ("", drovo_wstring().GetAsPlatformString());
    EXPECT_EQ("", drovo_wstring().GetAsUTF8());
    EXPECT_EQ("", drovo_wstring(u"").GetAsAnsiString(ENC_LATIN1));
    EXPECT_EQ(u"", drovo_wstring().GetAsPlatformWString());
    EXPECT_EQ("h\xC3\xA9", drovo_wstring(u"h\u00E9").GetAsUTF8());
}

TEST(DrovoWString, ApplicationEncodingFromTheEnvironment)
{
    {
        AppEncodingScope cp1252("cp1252");
        EXPECT_TRUE(drovo_wstring::IsAppCharEncodingInitialized());
        EXPECT_EQ(ENC_CP1252, drovo_wstring::GetAppCharEncoding());
        const drovo_wstring euro("\x80");
        EXPECT_EQ(drovo_wstring(u"\u20AC"), euro);
        EXPECT_EQ("\x80", euro.GetAsPlatformString());
        EXPECT_EQ(drovo_wstring(u"\u201C"), drovo_wstring("\x93"s));
        drovo_wstring assigned;
        assigned = "\x80";
        EXPECT_EQ(euro, assigned);
    }
    {
        // A name outside the map, resolved through ICU's aliases.
        AppEncodingScope iso("ISO-8859-1");
        EXPECT_EQ(ENC_LATIN1, drovo_wstring::GetAppCharEncoding());
    }
    // Nothing set: UTF-8, the platform's default.
    EXPECT_EQ(ENC_UTF8, drovo_wstring::GetAppCharEncoding());
    EXPECT_EQ(drovo_wstring(u"\u00E9"), drovo_wstring("\xC3\xA9"));

    // An unknown name fails and leaves the encoding as it was.
    setenv("DROVO_APP_ANSI_ENCODING", "no-such-encoding", 1);
    EXPECT_EQ("DrovoSettingReader::GetAppCharEncoding(): \"no-such-encoding\" is not a legal encoding.",
              ErrorKey([] { drovo_wstring::InitializeAppCharEncoding(); }));
    // No scope is alive at this point, so the variable is removed by hand; left set, it would make
    // the next plain InitializeAppCharEncoding throw.
    unsetenv("DROVO_APP_ANSI_ENCODING");
    EXPECT_EQ(ENC_UTF8, drovo_wstring::GetAppCharEncoding());
}

// Narrow text is bytes ended by one zero byte: an encoding whose code units are wider cannot hold
// it (its first narrow diagnostic once ended the process). Refused by every name that reaches such
// a converter, with a message that names it and what serves instead; the encoding in use stays.
TEST(DrovoWString, AnApplicationEncodingWiderThanAByteIsRefused)
{
    // CP1252 rather than the default, so that keeping the old encoding can be told from falling
    // back to UTF-8: afterwards 80 must still be the euro sign.
    const AppEncodingScope cp1252("cp1252");
    const struct
    {
        const char* m_name;
        // The message names the converter, not the alias that was asked for: "UnicodeBigUnmarked"
        // is reported as "UTF-16BE" and plain "UTF-16" as "UTF-16LE".
        const char* m_converter;
    } cases[] = {
        {"UTF-16", "UTF-16LE"},   {"UTF-16LE", "UTF-16LE"},  {"utf-16be", "UTF-16BE"},
        {"UnicodeBigUnmarked", "UTF-16BE"}, {"UTF-32", "UTF-32LE"}, {"UTF-32BE", "UTF-32BE"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        setenv("DROVO_APP_ANSI_ENCODING", c.m_name, 1);
        try
        {
            drovo_wstring::InitializeAppCharEncoding();
            ADD_FAILURE() << "adopted";
        }
        catch (const ErrorException& e)
        {
            // Written out whole: no message file is read before the encoding is settled.
            EXPECT_EQ("The ANSI encoding \"" + std::string(c.m_converter) +
                          "\" cannot be used: its code units are wider than a byte, so narrow text, which ends at "
                          "its first zero byte, cannot hold it. A narrow encoding serves instead: UTF-8, or for "
                          "Japanese text EUC-JP or Shift_JIS.",
                      e.GetMessageKeyOrText().GetAsUTF8());
        }
        EXPECT_EQ(ENC_CP1252, drovo_wstring::GetAppCharEncoding());
        EXPECT_EQ(drovo_wstring(u"\u20AC"), drovo_wstring("\x80"));
    }
}

// A start-up reads the application encoding afresh: until it does, narrow text is ASCII again,
// whatever an earlier start-up had read.
TEST(DrovoWString, ResettingTheApplicationEncodingForgetsTheOneRead)
{
    // EBCDIC gives ASCII letters other bytes (A is C1, not 41), so the check on "ANSIENCODING"
    // below would fail if this encoding survived the reset. Leaving the test reads the environment
    // again and ends the ASCII-only state for later tests.
    const AppEncodingScope ebcdic("IBM037");
    ASSERT_EQ(static_cast<EncodingType>(41), drovo_wstring::GetAppCharEncoding());
    ResetAppCharEncoding();
    EXPECT_FALSE(drovo_wstring::IsAppCharEncodingInitialized());
    // UTF-8 is reported even while nothing has been read, so this getter cannot show whether the
    // encoding is settled; IsAppCharEncodingInitialized does.
    EXPECT_EQ(ENC_UTF8, drovo_wstring::GetAppCharEncoding());
    EXPECT_EQ(drovo_wstring(u"ANSIENCODING"), drovo_wstring("ANSIENCODING"));
    EXPECT_THROW(drovo_wstring("\xC3\xA9"), std::runtime_error);
}

// These settings are shared by the whole process, so each is saved first and put back afterwards;
// otherwise later tests would run with the values set here.
TEST(DrovoWString, OtherProcessEncodings)
{
    const EncodingType savedDm = drovo_wstring::GetDriverManagerEncoding();
    drovo_wstring::SetDriverManagerEncoding(ENC_UTF32_LE);
    EXPECT_EQ(ENC_UTF32_LE, drovo_wstring::GetDriverManagerEncoding());
    drovo_wstring::SetDriverManagerEncoding(savedDm);

    const EncodingType savedChar = drovo_wstring::GetDatabaseCharEncoding();
    drovo_wstring::SetDatabaseCharEncoding(ENC_LATIN1);
    EXPECT_EQ(ENC_LATIN1, drovo_wstring::GetDatabaseCharEncoding());
    drovo_wstring::SetDatabaseCharEncoding(savedChar);

    const EncodingType savedWChar = drovo_wstring::GetDatabaseWCharEncoding();
    drovo_wstring::SetDatabaseWCharEncoding(ENC_UTF16_BE);
    EXPECT_EQ(ENC_UTF16_BE, drovo_wstring::GetDatabaseWCharEncoding());
    const char bytes[] = {0, 'h', 0, 'i'};
    // The DATABASE_WCHARS tag selects decoding by the database wide encoding, and the length
    // counts bytes: four bytes in UTF-16BE make the two units of "hi".
    EXPECT_EQ(drovo_wstring(u"hi"), drovo_wstring(DATABASE_WCHARS, bytes, 4));
    EXPECT_TRUE(drovo_wstring(DATABASE_WCHARS, nullptr, 4).IsNull());
    drovo_wstring::SetDatabaseWCharEncoding(savedWChar);

    EXPECT_EQ(ENC_UTF16_LE, drovo_wstring::GetInternalEncoding());
}

// Runs in a fresh process (threadsafe death-test style re-executes the binary), so that no
// earlier test has set the process encodings yet.
TEST(DrovoWStringDeathTest, NarrowTextIsAsciiOnlyBeforeTheApplicationEncodingIsSet)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child process, where the parent sees just the exit code and stderr. Failures are
    // therefore gathered in a string, printed at the end and turned into exit code 1.
    EXPECT_EXIT(
        {
            std::string failures;
            auto expectRuntimeError =
                [&](const char* in_name, const std::function<void()>& in_action, const char* in_text)
            {
                // Compares the whole what() text, so the right type with another message also
                // counts as a failure. An exception that is no std::runtime_error leaves the
                // lambda and fails the death test.
                try
                {
                    in_action();
                    failures += std::string(in_name) + ": no exception; ";
                }
                catch (const std::runtime_error& e)
                {
                    if (std::string(in_text) != e.what())
                    {
                        failures += std::string(in_name) + ": " + e.what() + "; ";
                    }
                }
            };
            const char* notYet = "drovo_wstring::InitializeAppCharEncoding() not yet called!";
            if (drovo_wstring::IsAppCharEncodingInitialized())
            {
                failures += "already initialised; ";
            }
            if (drovo_wstring(u"abc") != drovo_wstring("abc"))
            {
                failures += "ASCII not converted; ";
            }
            expectRuntimeError(
                "pointer", [] { drovo_wstring("caf\xE9"); }, notYet);
            expectRuntimeError(
                "pointer and length", [] { drovo_wstring("\xE9", 1); }, notYet);
            expectRuntimeError(
                "std::string", [] { drovo_wstring("\xC3\xA9"s); }, notYet);
            drovo_wstring target(u"kept");
            expectRuntimeError(
                "assignment", [&] { target = "\xE9"; }, notYet);
            if (drovo_wstring(u"kept") != target)
            {
                failures += "assignment changed the target; ";
            }
            expectRuntimeError(
                "database wide characters", [] { drovo_wstring(DATABASE_WCHARS, "a\0", 2); },
                "drovo_wstring::SetDatabaseWCharEncoding() not yet called!");
            // Wide and encoded byte input is not narrow text and converts at once.
            if (drovo_wstring(u"\u00E9") != drovo_wstring("\xE9", 1, ENC_LATIN1))
            {
                failures += "encoded bytes refused; ";
            }
            unsetenv("DROVO_APP_ANSI_ENCODING");
            drovo_wstring::InitializeAppCharEncoding();
            if (drovo_wstring(u"\u00E9") != drovo_wstring("\xC3\xA9"))
            {
                failures += "UTF-8 refused after initialisation; ";
            }
            std::fputs(failures.c_str(), stderr);
            std::exit(failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Wrong lengths and a wide target encoding are caller errors that stop the process by an assertion
// instead of throwing. The expected texts are regular expressions, hence the escaped parentheses
// and bars.
TEST(DrovoWStringDeathTest, ContractViolationsStopTheProcess)
{
    EXPECT_DEATH(drovo_wstring("abc", -2),
                 "Assertion Failed: \\(in_length >= 0\\) \\|\\| \\(DROVO_NTS == in_length\\)");
    EXPECT_DEATH(drovo_wstring(u"abc", -2), "Assertion Failed: in_length >= 0");
    // The string is null, yet the assertion still fires: the encoding is checked before a null
    // string can give its empty result.
    EXPECT_DEATH(drovo_wstring().GetAsAnsiString(ENC_UTF16_LE),
                 "Assertion Failed: EncodingInfo::GetNumBytesInCodeUnit\\(in_encoding\\) == 1");
}
