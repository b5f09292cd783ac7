// The text of odbc.ini with one entry changed: every byte outside the entry as it was, the entry as
// unixODBC writes it, and the files unixODBC cannot read whole refused with the reason. The reader
// of the text is held against unixODBC's own reader on the same files.
#include "Driver/Setup/DSDataSourceFileText.h"
#include "Support/PlatformAbstraction/ODBCInstaller.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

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
            {"a second entry of the name removed", "[Sales]\nA=1\n\n[X]\nY=2\n\n[sales]\nB=2\n\n; end\n",
             TEXT_SAVE_SALES, SalesEntryText("\n") + "\n[X]\nY=2\n\n; end\n"},
            {"a key given twice: the later value, in the first one's place",
             "",
             {"Sales", {{"Driver", "D"}, {"Catalog", "p"}, {"Schema", "s"}, {"catalog", "q"}}, false},
             "[Sales]\nDriver=D\ncatalog=q\nSchema=s\n\n"},
            {"a removal, with the blank lines after the entry", "[A]\nK=v\n\n[Sales]\nDriver=x\n\n\n[B]\nJ=w\n",
             TEXT_REMOVE_SALES, "[A]\nK=v\n\n[B]\nJ=w\n"},
            {"a removal keeps the comments after the entry", "[Sales]\nDriver=x\n; about B\n[B]\nJ=w\n",
             TEXT_REMOVE_SALES, "; about B\n[B]\nJ=w\n"},
            {"a removal of an entry that is not there", "[A]\nK=v\n", TEXT_REMOVE_SALES, "[A]\nK=v\n"},
            {"a line too long for unixODBC in the changed entry goes with it",
             "[Sales]\nDriver=x\nDescription=" + longValue + "\n\n[B]\nJ=w\n", TEXT_SAVE_SALES,
             SalesEntryText("\n") + "\n[B]\nJ=w\n"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            const DS::DSEntryTextChange result = DS::ChangeEntryText(c.m_before, c.m_change);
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
        }
    }
}
