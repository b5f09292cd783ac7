/*
 * Checks how ODBCIniReader::GetKeyValuePairs turns one section of an ini file into a
 * ConnSettingMap, in two ways. The scripted tests pass a callback that answers first with a
 * NUL-separated key list and then with one value per key, so buffer growth and failures can be
 * forced without a file on disk. The installer tests write ini files to a temporary folder, point
 * ODBCSYSINI and ODBCINI at it and read without a callback. The environment variables and the
 * profile pointer are process-wide, so the fixtures set them before a test and undo that
 * afterwards.
 */
#include "ODBC/ConnectionSettings/ODBCIniReader.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/ODBCInstaller.h"
#include "TestSupport/MachineEnvironment.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Drovo::ODBC::ODBCIniReader;
using Drovo::Support::CaseInsensitiveKeyLess;
using Drovo::Support::ConnSettingMap;
using Drovo::Support::drovo_wstring;

namespace
{
    // The lookup goes through the map's own comparison, so "driver" finds an entry stored as
    // "Driver". A missing key gives "<absent>", which keeps it apart from a key whose value is
    // empty.
    std::string Value(const ConnSettingMap& in_map, const char16_t* in_key)
    {
        const auto found = in_map.find(drovo_wstring(in_key));
        return (in_map.end() == found) ? std::string("<absent>") : found->second.GetWStringValue().GetAsUTF8();
    }

    // A scripted installer: key list and values of one section, and the buffer sizes it saw.
    struct ScriptedProfile
    {
        std::u16string m_keys;                // NUL-separated, the list's own terminator added
        std::vector<std::u16string> m_values; // in key order
        int m_forcedCount = -2;               // when >= -1: answer this count to every call
        // One entry per call, pushed before a forced count is answered, so its length is also the
        // number of calls made.
        std::vector<int> m_sizes;
        std::vector<std::u16string> m_fileNames;
    };

    // ScriptedReader is a free function without a context argument, so it finds its script here.
    // The pointer must be set before the reader runs.
    ScriptedProfile* s_profile = nullptr;

    int ScriptedReader(const char16_t*, const char16_t* in_entry, const char16_t* in_default, char16_t* out_buffer,
                       int in_size, const char16_t* in_fileName)
    {
        EXPECT_EQ(std::u16string(u""), std::u16string(in_default));
        s_profile->m_sizes.push_back(in_size);
        s_profile->m_fileNames.push_back(in_fileName);
        // The default of -2 lies below this limit and leaves the script in charge. A forced count
        // returns with the buffer untouched.
        if (s_profile->m_forcedCount >= -1)
        {
            return s_profile->m_forcedCount;
        }
        std::u16string text;
        if (nullptr == in_entry)
        {
            text = s_profile->m_keys;
            // This NUL ends the last key, and the one written behind the copied text ends the
            // list. With no keys the text is a single NUL and the answer is 1, not 0.
            text.push_back(u'\0');
        }
        else
        {
            std::size_t index = 0;
            // The key's position in the list is its index in m_values. The comparison is exact, so
            // "A" and "a" are two keys with a value each: indexes 0 and 1 in the test on case.
            for (std::size_t at = 0; at < s_profile->m_keys.size(); at = s_profile->m_keys.find(u'\0', at) + 1, ++index)
            {
                if (std::u16string(s_profile->m_keys.c_str() + at) == in_entry)
                {
                    break;
                }
            }
            // Needs a value for every listed key: at() throws when m_values is shorter than the
            // key list.
            text = s_profile->m_values.at(index);
        }
        // Like the installer: copy what fits and answer the count written.
        const int count = std::min<int>(static_cast<int>(text.size()), in_size - 1);
        // One place is held back for the terminator, so a full buffer answers its size minus one:
        // 10000 characters give 4095 for a size of 4096, 8191 for 8192, and all 10000 for 16384.
        std::copy(text.begin(), text.begin() + count, out_buffer);
        out_buffer[count] = u'\0';
        return count;
    }

    class ODBCIniReaderScriptedTest : public ::testing::Test
    {
    protected:
        void SetUp() override { s_profile = &m_profile; }
        void TearDown() override { s_profile = nullptr; }

        // The section name is fixed because ScriptedReader ignores it. The failure test expects to
        // find "Sales" again among the error's parameters.
        void Read(ConnSettingMap& io_map, Drovo::ODBC::OdbcIniFile in_file = Drovo::ODBC::ODBC_INI)
        {
            ODBCIniReader::GetKeyValuePairs(in_file, drovo_wstring(u"Sales"), io_map, nullptr, &ScriptedReader);
        }

        ScriptedProfile m_profile;
    };
}

TEST_F(ODBCIniReaderScriptedTest, KeysDifferingInCaseKeepFirstSpellingAndLastValue)
{
    // The length is given because the constructor would otherwise stop at the first NUL and keep
    // only "A". It counts 1 + 1 + 1 + 1 + 5 = 9 characters.
    m_profile.m_keys = std::u16string(u"A\0a\0Empty", 9);
    m_profile.m_values = {u"first", u"second", u""};
    ConnSettingMap settings{CaseInsensitiveKeyLess(0)};
    Read(settings);

    ASSERT_EQ(2u, settings.size());
    // "A" and "a" share one entry: the key keeps the spelling that came first, while the value is
    // replaced by the later "second". The entry sorts before "Empty", so begin() is the right
    // place to look.
    EXPECT_EQ("A", settings.begin()->first.GetAsUTF8());
    EXPECT_EQ("second", Value(settings, u"a"));
    // An empty value is stored as an empty wide string, not left out.
    EXPECT_EQ("", Value(settings, u"Empty"));
    EXPECT_EQ(Drovo::Support::Variant(drovo_wstring(u"")).GetValueType(),
              settings.find(drovo_wstring(u"Empty"))->second.GetValueType());
    // Covers the call for the key list as well as those for the values, since each call logs the
    // file name it was given.
    for (const std::u16string& name : m_profile.m_fileNames)
    {
        EXPECT_EQ(u"odbc.ini", name);
    }
}

TEST_F(ODBCIniReaderScriptedTest, DriverFileIsNamedOdbcinstIni)
{
    m_profile.m_keys = u"Driver";
    m_profile.m_values = {u"/opt/lib.so"};
    ConnSettingMap settings{CaseInsensitiveKeyLess(0)};
    Read(settings, Drovo::ODBC::ODBCINST_INI);
    EXPECT_EQ("/opt/lib.so", Value(settings, u"driver"));
    EXPECT_EQ(u"odbcinst.ini", m_profile.m_fileNames.front());
}

TEST_F(ODBCIniReaderScriptedTest, EmptySectionAddsNothingAndKeepsExistingEntries)
{
    ConnSettingMap settings{CaseInsensitiveKeyLess(0)};
    // An entry from elsewhere, to show that reading adds to the map and does not clear it first.
    settings.emplace(drovo_wstring(u"UID"), drovo_wstring(u"kept"));
    m_profile.m_keys = u"";
    Read(settings);
    ASSERT_EQ(1u, settings.size());
    EXPECT_EQ("kept", Value(settings, u"UID"));
    // The single call is the one for the key list. With no key in it, no value is asked for.
    EXPECT_EQ(1u, m_profile.m_sizes.size());
}

TEST_F(ODBCIniReaderScriptedTest, LongValueGrowsTheBufferAndValueBufferIsReused)
{
    // 4094 characters fit in 4096; 4095 fill it and force a second call with 8192.
    m_profile.m_keys = std::u16string(u"Fits\0Long\0Next", 14);
    m_profile.m_values = {std::u16string(4094, u'x'), std::u16string(10000, u'y'), u"z"};
    ConnSettingMap settings{CaseInsensitiveKeyLess(0)};
    Read(settings);

    EXPECT_EQ(4094u, Value(settings, u"Fits").size());
    EXPECT_EQ(std::string(10000, 'y'), Value(settings, u"Long"));
    // Read into the buffer that has just held 10000 characters, so anything left over from "Long"
    // would show up here.
    EXPECT_EQ("z", Value(settings, u"Next"));
    // keys 4096; Fits 4096; Long 4096, 8192, 16384; Next keeps 16384.
    EXPECT_EQ((std::vector<int>{4096, 4096, 4096, 8192, 16384, 16384}), m_profile.m_sizes);
}

TEST_F(ODBCIniReaderScriptedTest, NegativeCountsFailWithTheirKeys)
{
    ConnSettingMap settings{CaseInsensitiveKeyLess(0)};
    // Every call answers -1, so the very first one, for the key list, already fails and no value
    // is requested.
    m_profile.m_forcedCount = -1;
    try
    {
        Read(settings);
        FAIL() << "expected a failure";
    }
    catch (const Drovo::Support::ErrorException& e)
    {
        EXPECT_EQ("SQLGetPrivateProfileStringGetKeysFailed", e.GetMessageKeyOrText().GetAsUTF8());
        EXPECT_EQ(Drovo::Support::DIAG_GENERAL_ERROR, e.GetDiagState());
        EXPECT_EQ(1, e.GetComponentId());
        // An ASSERT, not an EXPECT, because the lines below index into the list.
        ASSERT_EQ(2u, e.GetParameterTexts().size());
        EXPECT_EQ("Sales", e.GetParameterTexts()[0].GetAsUTF8());
        EXPECT_EQ("odbc.ini", e.GetParameterTexts()[1].GetAsUTF8());
    }
}

TEST(ODBCIniReaderTest, BufferGrowthStopsAtTheLargest32BitSize)
{
    struct Case
    {
        std::int64_t m_size;
        std::int64_t m_next;
    };
    // The size doubles while the result fits: 1073741823 gives 2147483646. Twice 1073741824 would
    // be 2147483648, one too many, so the answer is capped at 2147483647. From that cap there is
    // no larger size, and the answer is 0.
    const Case cases[] = {
        {4096, 8192}, {1073741823, 2147483646}, {1073741824, 2147483647}, {2000000000, 2147483647}, {2147483647, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_next, ODBCIniReader::NextBufferSize(c.m_size)) << c.m_size;
    }
}

namespace
{
    // Outlives a single test run, so the test resets it before reading. Left at 1 or more, it
    // would make the first key's value fail instead of the second's.
    int s_valueCalls = 0;

    // The key list is fine; the value of the second key fails.
    int FailingSecondValue(const char16_t*, const char16_t* in_entry, const char16_t*, char16_t* out_buffer, int,
                           const char16_t*)
    {
        if (nullptr == in_entry)
        {
            const char16_t keys[] = u"One\0Two\0";
            // Copies 3 + 1 + 3 + 1 = 8 characters, each name with its own NUL. The ninth
            // character, the literal's implicit terminator, is left out.
            std::copy(keys, keys + 8, out_buffer);
            return 8;
        }
        if (1 == ++s_valueCalls)
        {
            // No terminator is written after the digit, so only the returned count tells where the
            // value ends.
            out_buffer[0] = u'1';
            return 1;
        }
        return -1;
    }
}

TEST(ODBCIniReaderTest, ValueFailureNamesKeySectionAndFileAndKeepsEarlierEntries)
{
    s_valueCalls = 0;
    ConnSettingMap settings{CaseInsensitiveKeyLess(0)};
    try
    {
        ODBCIniReader::GetKeyValuePairs(Drovo::ODBC::ODBC_INI, drovo_wstring(u"Sales"), settings, nullptr,
                                        &FailingSecondValue);
        FAIL() << "expected a failure";
    }
    catch (const Drovo::Support::ErrorException& e)
    {
        EXPECT_EQ("SQLGetPrivateProfileStringGetValueFailed", e.GetMessageKeyOrText().GetAsUTF8());
        ASSERT_EQ(3u, e.GetParameterTexts().size());
        EXPECT_EQ("Two", e.GetParameterTexts()[0].GetAsUTF8());
        EXPECT_EQ("Sales", e.GetParameterTexts()[1].GetAsUTF8());
        EXPECT_EQ("odbc.ini", e.GetParameterTexts()[2].GetAsUTF8());
    }
    // "One" was stored before the call for "Two" failed, and the exception does not take it back.
    // The failing key itself leaves no entry.
    ASSERT_EQ(1u, settings.size());
    EXPECT_EQ("1", Value(settings, u"One"));
}

// Against unixODBC's installer library with a temporary configuration folder.
class ODBCIniReaderInstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (DrovoTest::TestBaseFolder() / "odbcinireaderXXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // folder's name can be taken from the pattern only after the call.
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        m_folder = pattern;
        // The unnamed stream is closed at the end of the statement, so the content is on disk
        // before anything reads it.
        std::ofstream(m_folder + "/odbcinst.ini") << "[TestDriver]\nDriver=/nowhere/libtest.so\n";
        std::ofstream(m_folder + "/odbc.ini")
            << "[ODBC]\nTrace=No\n\n[ReaderDsn]\nDriver=TestDriver\nHost=db.example.com\nPort=5439\n"
               "Empty=\n";
        SaveAndSet("ODBCSYSINI", m_folder);
        SaveAndSet("ODBCINI", m_folder + "/odbc.ini");
    }

    void TearDown() override
    {
        // Newest first: a variable set twice gets its first saved value back.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
        {
            const auto& saved = *it;
            if (saved.second.first)
            {
                setenv(saved.first.c_str(), saved.second.second.c_str(), 1);
            }
            else
            {
                unsetenv(saved.first.c_str());
            }
        }
        std::remove((m_folder + "/odbc.ini").c_str());
        std::remove((m_folder + "/odbcinst.ini").c_str());
        // rmdir removes only an empty folder, so the files have to go first. A test that adds
        // another file here has to delete it itself.
        rmdir(m_folder.c_str());
    }

    void SaveAndSet(const std::string& in_name, const std::string& in_value)
    {
        const char* old = std::getenv(in_name.c_str());
        // The old value is copied before setenv runs, since the pointer from getenv may not
        // survive the change. The flag separates a variable that was unset from one that was set
        // but empty, so that TearDown can choose between unsetenv and setenv.
        m_saved.push_back({in_name, {nullptr != old, nullptr != old ? old : ""}});
        setenv(in_name.c_str(), in_value.c_str(), 1);
    }

    std::string m_folder;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

TEST_F(ODBCIniReaderInstallerTest, ReadsDataSourceSectionThroughTheInstaller)
{
    ConnSettingMap settings{CaseInsensitiveKeyLess(0)};
    ODBCIniReader::GetKeyValuePairs(Drovo::ODBC::ODBC_INI, drovo_wstring(u"ReaderDsn"), settings, nullptr);
    // The data source written by SetUp has four keys, so an empty map is taken to mean that there
    // is no installer to ask, and the test is skipped.
    if (settings.empty())
    {
        GTEST_SKIP() << "unixODBC's installer library is not available";
    }
    EXPECT_EQ("TestDriver", Value(settings, u"DRIVER"));
    EXPECT_EQ("5439", Value(settings, u"port"));
    EXPECT_EQ("", Value(settings, u"Empty"));
    EXPECT_EQ("db.example.com", Value(settings, u"Host"));
    EXPECT_EQ(4u, settings.size());
}

TEST_F(ODBCIniReaderInstallerTest, MissingSectionGivesNoEntries)
{
    ConnSettingMap settings{CaseInsensitiveKeyLess(0)};
    ODBCIniReader::GetKeyValuePairs(Drovo::ODBC::ODBC_INI, drovo_wstring(u"NoSuchDsn"), settings, nullptr);
    EXPECT_TRUE(settings.empty());
}

namespace
{
    // Live heap bytes: the sanitizer's count under a sanitizer (its quarantine keeps freed memory
    // in the process), else malloc's.
    extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

    std::size_t LiveHeapBytes()
    {
        // A weak function that nothing defines has a null address, so the address is tested before
        // the call.
        if (nullptr != &__sanitizer_get_current_allocated_bytes)
        {
            return __sanitizer_get_current_allocated_bytes();
        }
        return mallinfo2().uordblks;
    }

    // The installer's own answer for one key, for comparing with what the reader found.
    std::string InstallerValue(const char16_t* in_section, const std::u16string& in_key)
    {
        char16_t buffer[4096] = {};
        const int count = Drovo::Support::ODBCInstaller::SQLGetPrivateProfileStringW(in_section, in_key.c_str(), u"",
                                                                                     buffer, 4096, u"odbc.ini");
        // A negative count is treated as 0 and gives an empty text. A key the installer does not
        // know also gives "", from the default passed in, whereas Value gives "<absent>", so the
        // two still differ for a missing entry.
        return drovo_wstring(std::u16string(buffer, static_cast<std::size_t>(std::max(count, 0)))).GetAsUTF8();
    }
}

// Before: every read of a section asked the installer for its key list, which unixODBC keeps in a
// cache that never shrinks: about 200 bytes more for every connect.
TEST_F(ODBCIniReaderInstallerTest, ReadingADataSourceOnEveryConnectKeepsTheHeapFlat)
{
    const auto readBoth = []
    {
        ConnSettingMap dataSource{CaseInsensitiveKeyLess(0)};
        ODBCIniReader::GetKeyValuePairs(Drovo::ODBC::ODBC_INI, drovo_wstring(u"ReaderDsn"), dataSource, nullptr);
        ConnSettingMap odbc{CaseInsensitiveKeyLess(0)};
        ODBCIniReader::GetKeyValuePairs(Drovo::ODBC::ODBC_INI, drovo_wstring(u"ODBC"), odbc, nullptr);
        return dataSource.size() + odbc.size();
    };
    // Four entries from ReaderDsn and Trace from ODBC make 5. This first round also runs before
    // the measurement, so that memory allocated once on first use is not counted as growth.
    ASSERT_EQ(5u, readBoth());
    const std::size_t before = LiveHeapBytes();
    for (int cycle = 0; cycle < 20000; ++cycle)
    {
        readBoth();
    }
    const std::size_t after = LiveHeapBytes();
    std::cout << "live heap: " << before << " -> " << after << " bytes over 20000 reads of two sections\n";
    // 262144 bytes over 20000 cycles allow about 13 bytes a cycle. Growth of 200 bytes a cycle
    // would come to 4000000 and fail.
    EXPECT_LT(after, before + 256 * 1024);
}

// The sections read from the files are those the installer answers, key by key: comments,
// blanks, "=" in values, repeated keys, names in other case, and a user's section that hides
// the system's one of the same name.
TEST_F(ODBCIniReaderInstallerTest, SectionsReadFromTheFilesAreThoseTheInstallerAnswers)
{
    // The section name is in another case than the one asked for, Driver has blanks around both
    // name and value, and Port appears in a comment and then twice in different case.
    std::ofstream(m_folder + "/user.ini") << "# user data sources\n[readerdsn]\n  Driver = TestDriver  \n"
                                             "; Port=1\nPort=5439\nport=9999\nQueryProperties=a=1,b=2\n"
                                             "Empty=\n\n[Other]\nHost=other\n";
    // The installer keeps the system folder it first found for the life of the process: the
    // system file goes where it looks, a folder of whichever test of this process used the
    // installer first (the process's machine folder, or a fixture's), never the machine's own.
    std::string systemFile;
    ASSERT_TRUE(Drovo::Support::ODBCInstaller::GetDataSourceFilePath(Drovo::Support::ODBCInstaller::ODBC_SYSTEM_DSN,
                                                                     systemFile));
    // rfind with position 0 can match only at the start, which makes this a prefix test. It has to
    // come before the first write, because the path is the installer's choice and not the test's.
    ASSERT_EQ(0u, systemFile.rfind(DrovoTest::TestBaseFolder().string() + "/", 0))
        << "the installer reads " << systemFile << ", outside the tests' folder " << DrovoTest::TestBaseFolder();
    // The folders on its way that are not there yet (the process's machine folder holds none until a
    // test makes them), made now and taken away at the end, newest first.
    std::vector<std::filesystem::path> madeFolders;
    // Walks upwards and stops at the first folder that exists, so the deepest comes first and can
    // later be removed before its parent. This must run before create_directories, after which
    // none would be missing.
    for (std::filesystem::path folder = std::filesystem::path(systemFile).parent_path();
         !folder.empty() && !std::filesystem::exists(folder); folder = folder.parent_path())
    {
        madeFolders.push_back(folder);
    }
    std::filesystem::create_directories(std::filesystem::path(systemFile).parent_path());
    // Asked before the file is opened for writing, which creates it. Only a file that was not
    // there before is deleted at the end.
    const bool systemExisted = std::ifstream(systemFile).is_open();
    ASSERT_TRUE(std::ofstream(systemFile) << "[ReaderDsn]\nDriver=Hidden\nSecret=system\n[SystemOnly]\nDriver=Sys\n"
                                             "Host = sys.example.com\n")
        << systemFile;
    // The second change of ODBCINI in this test: TearDown first goes back to the fixture's
    // odbc.ini and then to the value from before the test.
    SaveAndSet("ODBCINI", m_folder + "/user.ini");
    struct Case
    {
        const char16_t* m_section;
        std::vector<std::pair<std::u16string, std::string>> m_entries;
    };
    // Port is expected to be 5439, the first of its two lines, and QueryProperties is split at its
    // first "=" only. SystemOnly exists just in the system file, so it shows that this file is
    // read too.
    const Case cases[] = {
        {u"ReaderDsn",
         {{u"Driver", "TestDriver"}, {u"Port", "5439"}, {u"QueryProperties", "a=1,b=2"}, {u"Empty", ""}}},
        {u"SystemOnly", {{u"Driver", "Sys"}, {u"Host", "sys.example.com"}}},
        {u"NoSuchDsn", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(drovo_wstring(c.m_section).GetAsUTF8());
        ConnSettingMap settings{CaseInsensitiveKeyLess(0)};
        ODBCIniReader::GetKeyValuePairs(Drovo::ODBC::ODBC_INI, drovo_wstring(c.m_section), settings, nullptr);
        // The count catches entries that should not be there: if the hidden system section were
        // merged in, Secret would make five entries for ReaderDsn instead of four.
        EXPECT_EQ(c.m_entries.size(), settings.size());
        for (const auto& [key, value] : c.m_entries)
        {
            EXPECT_EQ(value, Value(settings, key.c_str()));
            EXPECT_EQ(InstallerValue(c.m_section, key), Value(settings, key.c_str()));
        }
    }
    std::remove((m_folder + "/user.ini").c_str());
    if (!systemExisted)
    {
        std::remove(systemFile.c_str());
    }
    for (const std::filesystem::path& folder : madeFolders)
    {
        rmdir(folder.c_str());
    }
}
