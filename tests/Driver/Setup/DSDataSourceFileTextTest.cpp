// The text of odbc.ini with one entry changed: every byte outside the entry as it was, the entry as
// unixODBC writes it, and the files unixODBC cannot read whole refused with the reason. The reader
// of the text is held against unixODBC's own reader on the same files.
#include "Driver/Setup/DSDataSourceFileText.h"
#include "Driver/Setup/DSEntryText.h"
#include "Support/drovo_wstring.h"
#include "Support/PlatformAbstraction/ODBCInstaller.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace
{
    namespace DS = Drovo::DriverSupport;
    namespace Inst = Drovo::Support::ODBCInstaller;

    const DS::DSDataSourceEntryChange TEXT_SAVE_SALES{
        "Sales",
        {{"Driver", "Corvalyn ODBC Driver"}, {"Catalog", "  ventes-été  "}, {"Description", "a = b ; c # d"}},
        false};
    const DS::DSDataSourceEntryChange TEXT_REMOVE_SALES{"sales", {}, true};

    // The entry as unixODBC writes it, with in_end at the end of each line.
    std::string SalesEntryText(const std::string& in_end)
    {
        return "[Sales]" + in_end + "Driver=Corvalyn ODBC Driver" + in_end + "Catalog=ventes-été" + in_end +
               "Description=a = b ; c # d" + in_end;
    }

    TEST(DSDataSourceFileTextTest, AChangeKeepsEveryByteOutsideTheEntryAndWritesTheEntryAsUnixOdbcDoes)
    {
        const std::string longValue(1200, 'x');
        struct Case
        {
            const char* m_name;
            std::string m_before;
            DS::DSDataSourceEntryChange m_change;
            std::string m_after;
        };
        const Case cases[] = {
            {"an entry changed in place, comments, CRLF, spacing and keys without \"=\" kept around it",
             "; written by hand\r\n[First]\r\nDriver = x\r\nKeyWithoutValue\r\n  Spaced   =   v  \r\n\r\n"
             "; about sales\r\n[Sales]\r\nDriver=old\r\n; inside\r\nOld=1\r\n; after its last key\r\n\r\n[Last]\r\nA=b",
             TEXT_SAVE_SALES,
             "; written by hand\r\n[First]\r\nDriver = x\r\nKeyWithoutValue\r\n  Spaced   =   v  \r\n\r\n"
             "; about sales\r\n" +
                 SalesEntryText("\r\n") + "; after its last key\r\n\r\n[Last]\r\nA=b"},
            {"an entry of another letter case, written under the name given",
             "[A]\nK=v\n\n[sALES]\nDriver=old\n\n[B]\nJ=w\n", TEXT_SAVE_SALES,
             "[A]\nK=v\n\n" + SalesEntryText("\n") + "\n[B]\nJ=w\n"},
            {"a new entry after the others, a blank line between", "[A]\nK=v\n", TEXT_SAVE_SALES,
             "[A]\nK=v\n\n" + SalesEntryText("\n") + "\n"},
            {"a new entry in a file without its last line end", "[A]\nK=v", TEXT_SAVE_SALES,
             "[A]\nK=v\n\n" + SalesEntryText("\n") + "\n"},
            {"a new entry in an empty file", "", TEXT_SAVE_SALES, SalesEntryText("\n") + "\n"},
            {"a new entry after comments only", "; nothing yet\n", TEXT_SAVE_SALES,
             "; nothing yet\n\n" + SalesEntryText("\n") + "\n"},
            {"a later entry of the name, which unixODBC never reads, kept as it stands",
             "[Sales]\nA=1\n\n[X]\nY=2\n\n[sales]\nB=2\n\n; end\n", TEXT_SAVE_SALES,
             SalesEntryText("\n") + "\n[X]\nY=2\n\n[sales]\nB=2\n\n; end\n"},
            {"a key given twice: the later value, in the first one's place",
             "",
             {"Sales", {{"Driver", "D"}, {"Catalog", "p"}, {"Schema", "s"}, {"catalog", "q"}}, false},
             "[Sales]\nDriver=D\ncatalog=q\nSchema=s\n\n"},
            {"a removal, with the blank lines after the entry", "[A]\nK=v\n\n[Sales]\nDriver=x\n\n\n[B]\nJ=w\n",
             TEXT_REMOVE_SALES, "[A]\nK=v\n\n[B]\nJ=w\n"},
            {"a removal keeps the comments after the entry", "[Sales]\nDriver=x\n; about B\n[B]\nJ=w\n",
             TEXT_REMOVE_SALES, "; about B\n[B]\nJ=w\n"},
            {"a removal of an entry that is not there", "[A]\nK=v\n", TEXT_REMOVE_SALES, "[A]\nK=v\n"},
            {"a line too long for unixODBC in the removed entry goes with it",
             "[Sales]\nDriver=x\nDescription=" + longValue + "\n\n[B]\nJ=w\n", TEXT_REMOVE_SALES, "[B]\nJ=w\n"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            const DS::DSEntryTextChange result = DS::ChangeEntryText(c.m_before, c.m_change);
            EXPECT_EQ("", result.m_refusal);
            EXPECT_EQ(c.m_after, result.m_content);
        }
    }

    // A change that names what it changed (a configure request of a stored entry) leaves every other
    // line of the entry as it stands, and an entry another file holds is copied with the change made.
    TEST(DSDataSourceFileTextTest, AChangeOfSomeKeysKeepsEveryOtherLineAndACopiedEntryKeepsItsOwn)
    {
        const auto change = [](std::vector<std::pair<std::string, std::string>> in_lines,
                               std::vector<std::string> in_unchanged, std::vector<std::string> in_removed)
        {
            DS::DSDataSourceEntryChange made{"Sales", std::move(in_lines), false};
            made.m_changesOnly = true;
            made.m_unchangedKeys = std::move(in_unchanged);
            made.m_removedKeys = std::move(in_removed);
            return made;
        };
        struct Case
        {
            const char* m_name;
            std::string m_before;
            DS::DSDataSourceEntryChange m_change;
            std::optional<std::string> m_copySource;
            std::string m_after;
        };
        const Case cases[] = {
            {"a value changed in its line, as the line spells the key, with its own line end; a key that is no "
             "UTF-8 kept; a later line of the key kept; a new key after the last",
             "[Sales]\r\nDriver=x\r\n  catalog = old \r\n; note\r\nK\xE9y=\xE9t\xE9\r\nCatalog=second\r\n\r\n[B]\r\nJ=w\r\n",
             change({{"Driver", "x"}, {"Catalog", "new"}, {"K\xEF\xBF\xBDy", "\xEF\xBF\xBDt\xEF\xBF\xBD"}, {"Timeout", "5"}},
                    {"Driver", "K\xEF\xBF\xBDy"}, {}),
             std::nullopt,
             "[Sales]\r\nDriver=x\r\ncatalog=new\r\n; note\r\nK\xE9y=\xE9t\xE9\r\nCatalog=second\r\nTimeout=5\r\n\r\n[B]\r\nJ=w\r\n"},
            {"a key taken out goes, every line of it; the last line without its line end gets one",
             "[Sales]\nOld=1\nKeep=\x80\nold=2",
             change({{"Keep", "\xEF\xBF\xBD"}}, {"Keep"}, {"Old"}),
             std::nullopt,
             "[Sales]\nKeep=\x80\n"},
            {"a key the entry lost meanwhile that the change holds as read stays lost",
             "[Sales]\nDriver=x\n", change({{"Driver", "x"}, {"Catalog", "read"}}, {"Driver", "Catalog"}, {}),
             std::nullopt, "[Sales]\nDriver=x\n"},
            {"an entry of another file copied, its lines with this file's line ends, the change made",
             "[A]\nK=v\n",
             change({{"Driver", "x"}, {"Timeout", "77"}, {"Description", "new"}, {"New", "1"}}, {"Driver", "Timeout"}, {}),
             "[Other]\r\nDriver=y\r\n\r\n[ sales ]\r\nDriver=x\r\n  Timeout = 77\r\n; admin\r\nDescription=Caf\xE9\r\n\r\n[Z]\r\n",
             "[A]\nK=v\n\n[Sales]\nDriver=x\n  Timeout = 77\n; admin\nDescription=new\nNew=1\n\n"},
            {"an entry this file holds is changed where it stands, the other file's aside",
             "[Sales]\nDriver=x\nTimeout=5\n", change({{"Driver", "x"}, {"Timeout", "6"}}, {"Driver"}, {}),
             "[Sales]\nDriver=x\nTimeout=77\nOnlyThere=1\n", "[Sales]\nDriver=x\nTimeout=6\n"},
            {"no entry in either: the change's own", "", change({{"Driver", "x"}, {"Timeout", "6"}}, {"Driver"}, {}),
             "[Other]\nDriver=y\n", "[Sales]\nDriver=x\nTimeout=6\n\n"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            const DS::DSEntryTextChange result =
                DS::ChangeEntryText(c.m_before, c.m_change, c.m_copySource ? &*c.m_copySource : nullptr);
            EXPECT_EQ("", result.m_refusal);
            EXPECT_EQ(c.m_after, result.m_content);
        }
    }

    TEST(DSDataSourceFileTextTest, AFileUnixOdbcCannotReadWholeIsRefusedWithTheReasonAndWhatToDo)
    {
        const std::string longValue(1000, 'y');
        struct Case
        {
            const char* m_name;
            std::string m_before;
            std::initializer_list<const char*> m_named;
        };
        const Case cases[] = {
            {"a byte-order mark", "\xEF\xBB\xBF[A]\nK=v\n", {"byte-order mark", "EF BB BF", "without"}},
            {"a line before the first entry", "; fine\nPWD=hunter2\n[A]\nK=v\n", {"line 2", "comment", "\";\""}},
            {"an entry's name not in the first column before the first entry", "  [A]\nK=v\n", {"line 1"}},
            {"a key line of another entry longer than unixODBC reads",
             "[Other]\nDriver=x\nDescription = " + longValue + "\n",
             {"\"Other\"", "\"Description\"", "line 3", "1014 bytes", "999", "Shorten"}},
            {"a comment line longer than unixODBC reads",
             "[Other]\n;" + longValue + "\n",
             {"line 2", "\"Other\"", "999"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            for (const DS::DSDataSourceEntryChange& change : {TEXT_SAVE_SALES, TEXT_REMOVE_SALES})
            {
                const DS::DSEntryTextChange result = DS::ChangeEntryText(c.m_before, change);
                EXPECT_EQ("", result.m_content);
                for (const char* named : c.m_named)
                {
                    EXPECT_NE(std::string::npos, result.m_refusal.find(named)) << result.m_refusal;
                }
                // What stands on such a line may be a secret: it is never quoted.
                EXPECT_EQ(std::string::npos, result.m_refusal.find("hunter2")) << result.m_refusal;
                EXPECT_EQ(std::string::npos, result.m_refusal.find("yyyy")) << result.m_refusal;
            }
        }
    }

    // The sections and keys unixODBC itself reads from a file, through the installer library.
    std::vector<DS::DSIniSection> UnixOdbcSections(const std::string& in_file)
    {
        const char* previous = std::getenv("ODBCINI");
        const std::optional<std::string> kept =
            (nullptr == previous) ? std::nullopt : std::optional<std::string>(previous);
        setenv("ODBCINI", in_file.c_str(), 1);
        // unixODBC keeps what it read for a while: each file is read afresh.
        EXPECT_TRUE(Inst::ForgetCachedProfiles());
        std::vector<DS::DSIniSection> sections;
        std::vector<char> names(65536, '\0');
        Inst::SQLGetPrivateProfileString(nullptr, nullptr, "", names.data(), static_cast<int>(names.size()),
                                         "odbc.ini");
        for (const char* name = names.data(); '\0' != *name; name += std::strlen(name) + 1)
        {
            DS::DSIniSection section{name, {}};
            std::vector<char> keys(65536, '\0');
            Inst::SQLGetPrivateProfileString(name, nullptr, "", keys.data(), static_cast<int>(keys.size()), "odbc.ini");
            for (const char* key = keys.data(); '\0' != *key; key += std::strlen(key) + 1)
            {
                std::vector<char> value(4096, '\0');
                Inst::SQLGetPrivateProfileString(name, key, "", value.data(), static_cast<int>(value.size()),
                                                 "odbc.ini");
                section.m_keys.emplace_back(key, value.data());
            }
            sections.push_back(std::move(section));
        }
        if (kept)
        {
            setenv("ODBCINI", kept->c_str(), 1);
        }
        else
        {
            unsetenv("ODBCINI");
        }
        EXPECT_TRUE(Inst::ForgetCachedProfiles());
        return sections;
    }

    // A line unixODBC reads cut stops a save whether it stands in another entry or in the one the
    // save changes (whose value the save loaded cut, and would write cut), naming its entry and key;
    // a line at the limit is read whole and is no reason. The limit is 999 bytes: unixODBC 2.3 reads
    // a line with fgets into 1000 bytes, and a line end or blanks past that read as an empty line.
    TEST(DSDataSourceFileTextTest, ALineUnixOdbcWouldCutIsRefusedNamingItsKeyInTheChangedEntryAsInAnother)
    {
        // The line of exactly in_bytes bytes whose long part is the key or the value, of "é" (two bytes
        // each) or ASCII, and the key it holds.
        const auto makeLine = [](std::size_t in_bytes, bool in_inKey, bool in_nonAscii)
        {
            std::string fill;
            const std::string unit = in_nonAscii ? "é" : "y";
            const std::size_t room = in_bytes - (in_inKey ? std::string("K=v").size() : std::string("Ké=").size());
            while (fill.size() + unit.size() <= room)
            {
                fill += unit;
            }
            fill.append(room - fill.size(), 'y');
            return in_inKey ? std::pair<std::string, std::string>{"K" + fill, "K" + fill + "=v"}
                            : std::pair<std::string, std::string>{"Ké", "Ké=" + fill};
        };
        for (const bool inChanged : {true, false})
        {
            for (const std::size_t bytes : {DS::LONGEST_ENTRY_LINE, DS::LONGEST_ENTRY_LINE + 1})
            {
                for (const bool inKey : {false, true})
                {
                    for (const bool nonAscii : {false, true})
                    {
                        for (const bool crlf : {false, true})
                        {
                            const auto [key, line] = makeLine(bytes, inKey, nonAscii);
                            const std::string end = crlf ? "\r\n" : "\n";
                            const std::string entry = inChanged ? "Sales" : "Other";
                            const std::string before = "[Other]" + end + "Driver=x" + end +
                                                       (inChanged ? "" : line + end) + end + "[Sales]" + end +
                                                       "Driver=old" + end + (inChanged ? line + end : "");
                            SCOPED_TRACE(std::to_string(bytes) + " bytes in " + entry + (inKey ? ", key" : ", value") +
                                         (nonAscii ? ", beyond ASCII" : ", ASCII") + (crlf ? ", CRLF" : ", LF"));
                            ASSERT_EQ(bytes, line.size());
                            const DS::DSEntryTextChange saved = DS::ChangeEntryText(before, TEXT_SAVE_SALES);
                            const DS::DSEntryTextChange removed = DS::ChangeEntryText(before, TEXT_REMOVE_SALES);
                            if (bytes == DS::LONGEST_ENTRY_LINE)
                            {
                                EXPECT_EQ("", saved.m_refusal);
                                EXPECT_EQ(!inChanged, std::string::npos != saved.m_content.find(line + end));
                                EXPECT_EQ("", removed.m_refusal);
                                continue;
                            }
                            // A removal takes the entry whole, the long line with it.
                            EXPECT_EQ(inChanged, removed.m_refusal.empty()) << removed.m_refusal;
                            EXPECT_EQ("", saved.m_content);
                            for (const std::string& named :
                                 {"the entry \"" + entry + "\" holds the key \"" + key.substr(0, 3),
                                  std::string("1000 bytes"), std::string("at most 999"), std::string("Shorten")})
                            {
                                EXPECT_NE(std::string::npos, saved.m_refusal.find(named)) << saved.m_refusal;
                            }
                            // The value is never quoted, and a key shown in part is cut before a character.
                            EXPECT_EQ(std::string::npos, saved.m_refusal.find(inKey ? "=v" : "yyyy")) << saved.m_refusal;
                            EXPECT_EQ(saved.m_refusal,
                                      Drovo::Support::drovo_wstring::CreateFromUTF8(saved.m_refusal).GetAsUTF8());
                        }
                    }
                }
            }
        }
    }

    // unixODBC reads the first entry of a name and never a later one; SQLWriteDSNToIni removes the
    // first and the later one then stands in its place. A save changes the first where it stands and
    // keeps the later one byte for byte (nothing is lost, and unixODBC reads the new values); a
    // removal is refused naming the lines, as removing the first would bring the later one back and
    // removing both would lose what only it holds.
    TEST(DSDataSourceFileTextTest, AnEntryThatStandsTwiceKeepsTheLaterOneOnASaveAndARemovalIsRefusedNamingTheLines)
    {
        const DrovoTest::TempDir folder;
        struct Case
        {
            const char* m_name;
            std::string m_before;
            std::string m_saved;
            const char* m_lines;
        };
        const std::string later = "[sales]\nCatalog=later\nOnlyLater=kept\n";
        const Case cases[] = {
            {"twice", "[Sales]\nDriver=old\nCatalog=first\n\n[B]\nJ=w\n\n" + later,
             SalesEntryText("\n") + "\n[B]\nJ=w\n\n" + later, "2 times (on lines 1 and 8)"},
            {"three times, CRLF", "[Sales]\r\nCatalog=first\r\n[Sales]\r\nX=2\r\n[ SALES ]\r\nY=3\r\n",
             SalesEntryText("\r\n") + "[Sales]\r\nX=2\r\n[ SALES ]\r\nY=3\r\n", "3 times (on lines 1, 3 and 5)"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            const DS::DSEntryTextChange saved = DS::ChangeEntryText(c.m_before, TEXT_SAVE_SALES);
            EXPECT_EQ("", saved.m_refusal);
            EXPECT_EQ(c.m_saved, saved.m_content);
            // unixODBC reads the new values under the name.
            const std::vector<DS::DSIniSection> read = UnixOdbcSections(folder.Write("twice.ini", saved.m_content));
            ASSERT_FALSE(read.empty());
            EXPECT_TRUE(DS::SameIniSections({read.front()}, {{"Sales",
                                                              {{"Driver", "Corvalyn ODBC Driver"},
                                                               {"Catalog", "ventes-été"},
                                                               {"Description", "a = b ; c # d"}}}}));

            const DS::DSEntryTextChange removed = DS::ChangeEntryText(c.m_before, TEXT_REMOVE_SALES);
            EXPECT_EQ("", removed.m_content);
            for (const char* named : {"the entry \"Sales\" stands in it", c.m_lines, "reads only the first",
                                      "bring back the next", "text editor", "remove the data source again"})
            {
                EXPECT_NE(std::string::npos, removed.m_refusal.find(named)) << removed.m_refusal;
            }
            // Another entry's change keeps every one of them.
            const DS::DSEntryTextChange other = DS::ChangeEntryText(c.m_before, {"Other", {{"Driver", "D"}}, false});
            EXPECT_EQ("", other.m_refusal);
            EXPECT_TRUE(other.m_content.starts_with(c.m_before)) << other.m_content;
        }
    }

    // The driver's reader of the text and unixODBC's read the same entries from each file, down to
    // the parts of a line too long for unixODBC and the files it cannot read at all.
    TEST(DSDataSourceFileTextTest, TheTextIsReadAsUnixOdbcReadsIt)
    {
        const DrovoTest::TempDir folder;
        const std::string part(994, 'a');
        const std::string texts[] = {
            "; c\n\n# d\n[A]\nK=v\n",
            "\r\n[A]\r\nK = v \r\nJ\r\n",
            "[A] trailing\n  K  =  v  \n  ; K=w\n\tL\t=\tx=y\n",
            "[A]\nK=v\n  [B]\nJ=w\n",
            "[A\nK=v\n[ B ]\nJ=w # not a comment\n",
            "[A]\nLong=" + part + "\nNext=1\n",
            "[A]\nLong=" + part + "b\nNext=1\n",
            "[A]\nLong=" + part + part + part + "\nNext=1\n",
            // The longest whole line with its carriage return, and followed by blanks: read whole.
            "[A]\r\nLong=" + part + "\r\nNext=1\r\n",
            "[A]\nLong=" + part + "    \t \nNext=1\n",
            "\xEF\xBB\xBF[A]\nK=v\n",
            "text\n[A]\nK=v\n",
            "  [A]\nK=v\n",
            "[A]\nK=v\n[B]\nK=w\n[C]\nK=x\n",
        };
        for (const std::string& text : texts)
        {
            SCOPED_TRACE(text.substr(0, 60));
            const std::string file = folder.Write("read.ini", text);
            const std::vector<DS::DSIniSection> expected = UnixOdbcSections(file);
            const std::vector<DS::DSIniSection> read = DS::ReadIniSections(text);
            EXPECT_TRUE(DS::SameIniSections(expected, read));
            EXPECT_EQ(expected.size(), read.size());
            EXPECT_EQ(expected.empty() && (std::string::npos != text.find('[')),
                      !DS::FindUnreadableStart(text).empty());
            // A change refuses the text for a long line exactly where unixODBC reads one cut: more
            // keys than the text's key lines.
            const std::size_t keyLines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '='));
            std::size_t readKeys = 0;
            for (const DS::DSIniSection& section : expected)
            {
                readKeys += section.m_keys.size();
            }
            if (std::string::npos != text.find("Long="))
            {
                EXPECT_EQ(readKeys > keyLines,
                          std::string::npos !=
                              DS::ChangeEntryText(text, TEXT_SAVE_SALES).m_refusal.find("unixODBC reads at most"));
            }
        }
    }
}
