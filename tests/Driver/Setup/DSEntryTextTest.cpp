/*
 * Tests the checks that decide whether a key and value may become one line of an ini file.
 * FindControlCharacter and StartsSection only report what they find, while CheckEntryText and
 * CheckEntryLine throw an ErrorException for a text they refuse. Where the reason matters, the
 * tests catch that exception and compare its message key and parameters, so a refusal for another
 * cause does not pass. The cases share no state and touch no file.
 */
#include "Driver/Setup/DSEntryText.h"

#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

namespace
{
    using Drovo::Support::drovo_wstring;
    namespace DS = Drovo::DriverSupport;

    TEST(DSEntryTextTest, ControlCharactersAreTheC0RangeAndDelete)
    {
        // The pairs sit on both sides of each edge: U+001F is refused and the space right after it
        // accepted, '~' accepted and U+007F right after it refused.
        const std::pair<char16_t, bool> cases[] = {
            {u'\0', true},   {u'\t', true},     {u'\n', true},     {u'\r', true},  {u'\x1F', true},
            {u' ', false},   {u'~', false},     {u'\x7F', true},   {u'\u00A0', false},
            {u'\u00FC', false}, {u'\u2713', false},
        };
        for (const auto& [unit, control] : cases)
        {
            SCOPED_TRACE(static_cast<int>(unit));
            // Joining through std::u16string keeps the U+0000 case whole, since its length is
            // counted and not ended at the zero unit. The letters put the unit in the middle of
            // the text.
            const drovo_wstring text(std::u16string(u"a") + unit + u"b");
            EXPECT_EQ(control, DS::FindControlCharacter(text).has_value());
            if (control)
            {
                EXPECT_EQ(unit, *DS::FindControlCharacter(text));
                EXPECT_THROW(DS::CheckEntryText(drovo_wstring(u"Key"), text), Drovo::Support::ErrorException);
            }
            else
            {
                EXPECT_NO_THROW(DS::CheckEntryText(drovo_wstring(u"Key"), text));
            }
        }
    }

    TEST(DSEntryTextTest, ARefusedNameIsShownWithItsControlCharacterSpelledOut)
    {
        try
        {
            // The value is harmless, so the refusal can come only from the line feed in the name.
            DS::CheckEntryText(drovo_wstring(u"Description\nKeyFilePath"), drovo_wstring(u"evil.json"));
            ADD_FAILURE() << "accepted";
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            EXPECT_EQ("KNameHoldsControlCharacter", e.GetMessageKeyOrText().GetAsUTF8());
            // An ASSERT, since a shorter list must end the test before it is indexed below.
            ASSERT_EQ(2u, e.GetParameterTexts().size());
            EXPECT_EQ("Description<U+000A>KeyFilePath", e.GetParameterTexts()[0].GetAsUTF8());
            EXPECT_EQ("U+000A", e.GetParameterTexts()[1].GetAsUTF8());
        }
    }

    TEST(DSEntryTextTest, AKeyOdbcIniWouldReadAsASectionIsRefusedByName)
    {
        // "[Evil]=x" was written as a line that unixODBC reads back as the section "Evil", which
        // unixODBC then writes into odbc.ini as a data source of its own.
        const std::pair<std::u16string, bool> cases[] = {
            {u"[Evil]", true},
            {u"[Evil] ", true},
            // unixODBC drops the blanks before a key as it writes it.
            {u"  [Evil]", true},
            {u"[", true},
            // Read back as the keys they are.
            {u"Evil]", false},
            {u"a[b]", false},
            {u"\u00A0[Evil]", false},
            {u"", false},
            {u"   ", false},
        };
        for (const auto& [key, refused] : cases)
        {
            const drovo_wstring name(key);
            SCOPED_TRACE(name.GetAsUTF8());
            // Leading spaces are passed over before the bracket is looked for, but U+00A0 is not,
            // and no closing bracket is needed.
            EXPECT_EQ(refused, DS::StartsSection(name));
            if (!refused)
            {
                EXPECT_NO_THROW(DS::CheckEntryText(name, drovo_wstring(u"x")));
                continue;
            }
            // A try block and not EXPECT_THROW, because the parameters are compared too: the name
            // comes back unchanged, with its leading blanks.
            try
            {
                DS::CheckEntryLine(name, drovo_wstring(u"x"));
                ADD_FAILURE() << "accepted";
            }
            catch (const Drovo::Support::ErrorException& e)
            {
                EXPECT_EQ("KNameStartsSection", e.GetMessageKeyOrText().GetAsUTF8());
                ASSERT_EQ(1u, e.GetParameterTexts().size());
                EXPECT_EQ(name.GetAsUTF8(), e.GetParameterTexts()[0].GetAsUTF8());
            }
        }
        // A value may begin with one: it follows the key on its line.
        EXPECT_NO_THROW(DS::CheckEntryLine(drovo_wstring(u"Description"), drovo_wstring(u"[Evil]")));
    }

    // The last case needs an odd LONGEST_ENTRY_LINE: its halving is then exact and the line is one
    // byte too long, while an even limit would round down to a line that just fits.
    TEST(DSEntryTextTest, TheLineLimitCountsKeyEqualsAndValueInBytes)
    {
        const drovo_wstring key(u"Key");
        // "Key" and '=' take 4 bytes, so this value fills the line exactly to the limit; the next
        // has one byte more.
        EXPECT_NO_THROW(DS::CheckEntryLine(key, drovo_wstring(std::u16string(DS::LONGEST_ENTRY_LINE - 4, u'v'))));
        EXPECT_THROW(DS::CheckEntryLine(key, drovo_wstring(std::u16string(DS::LONGEST_ENTRY_LINE - 3, u'v'))),
                     Drovo::Support::ErrorException);
        // Two bytes each in UTF-8.
        EXPECT_THROW(DS::CheckEntryLine(key, drovo_wstring(std::u16string((DS::LONGEST_ENTRY_LINE - 3) / 2, u'\u00FC'))),
                     Drovo::Support::ErrorException);
    }
}
