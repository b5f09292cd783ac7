// The stored entry a configure request starts from, read from the odbc.ini files in one pass each:
// the keys and values the installer's own profile reads find (the user's entry, else the system's,
// the first entry of the name, a key standing twice with its first value), where before every key
// made unixODBC parse the whole file again (seconds for an entry of a file of 10,000).
#include "Driver/Setup/DSInstaller.h"
#include "Driver/Setup/FakeInstaller.h"
#include "Driver/Setup/KDSNConfiguration.h"
#include "TestSupport/PlantedFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
    namespace DS = Drovo::DriverSupport;
    using Entry = std::vector<std::pair<std::u16string, std::u16string>>;

    std::string ReadText(const std::string& in_path)
    {
        std::ifstream stream(in_path, std::ios::binary);
        std::stringstream content;
        content << stream.rdbuf();
        return content.str();
    }

    // The entry as the installer's profile reads give it: its key names, then each value.
    Entry EntryByProfileReads(DS::IDSInstaller& in_installer, const std::u16string& in_section)
    {
        constexpr int SIZE = 32767;
        std::u16string names(SIZE, u'\0');
        Entry entry;
        if (in_installer.GetPrivateProfileString(in_section, nullptr, names.data(), SIZE) <= 0)
        {
            return entry;
        }
        for (std::size_t start = 0; (start < names.size()) && (u'\0' != names[start]);)
        {
            const std::size_t end = names.find(u'\0', start);
            const std::u16string key = names.substr(start, end - start);
            start = end + 1;
            std::u16string value(SIZE, u'\0');
            in_installer.GetPrivateProfileString(in_section, key.c_str(), value.data(), SIZE);
            entry.emplace_back(key, value.c_str());
        }
        return entry;
    }

    // Puts the process's odbc.ini files back as they were.
    class KeptFile
    {
    public:
        explicit KeptFile(std::string in_path) : m_path(std::move(in_path)), m_text(ReadText(m_path)) {}
        ~KeptFile() { std::ofstream(m_path, std::ios::binary | std::ios::trunc) << m_text; }
        KeptFile(const KeptFile&) = delete;
        KeptFile& operator=(const KeptFile&) = delete;
        void Write(const std::string& in_text) const { std::ofstream(m_path, std::ios::binary | std::ios::trunc) << in_text; }

    private:
        std::string m_path;
        std::string m_text;
    };
}

// Before: each key of the entry was one more profile read, which parses the whole file. Now one read
// of each file, which finds what the profile reads find, row by row.
TEST(DSInstallerEntryReadTest, AStoredEntryIsReadOnceAndAsTheInstallersProfileReadsFindIt)
{
    const char* userIni = std::getenv("ODBCINI");
    const char* systemFolder = std::getenv("ODBCSYSINI");
    if ((nullptr == userIni) || (nullptr == systemFolder))
    {
        GTEST_SKIP() << "the process's odbc.ini files are not named (ODBCINI, ODBCSYSINI)";
    }
    const KeptFile user(userIni);
    const KeptFile system(std::string(systemFolder) + "/odbc.ini");
    DS::IDSInstaller& installer = DS::GetSystemInstaller();
    const struct
    {
        const char* m_name;
        const char* m_user;
        const char* m_system;
        const char16_t* m_section;
    } rows[] = {
        {"the user's entry", "[Sales]\nDriver=Corvalyn\nCatalog=sales\n", "", u"Sales"},
        {"the system's where the user has none", "[Other]\nDriver=x\n", "[Sales]\nDriver=Corvalyn\nCatalog=sys\n",
         u"Sales"},
        {"the user's where both have one", "[Sales]\nCatalog=mine\n", "[Sales]\nCatalog=theirs\nExtra=1\n", u"Sales"},
        {"a name of another case", "[sales]\nCatalog=lower\n", "", u"SALES"},
        {"the first of two entries of the name", "[Sales]\nCatalog=first\n\n[Sales]\nCatalog=second\nMore=x\n", "",
         u"Sales"},
        {"a key twice, and in another case", "[Sales]\nCatalog=one\nTimeout=5\ncatalog=two\nCATALOG=three\n", "",
         u"Sales"},
        {"blanks, comments, keys without a value, line ends of two bytes",
         "; head\n\n[Sales]\r\n  Catalog = spaced value \r\n# note\r\nFlag\r\nEmpty=\r\n", "", u"Sales"},
        {"no such entry", "[Other]\nDriver=x\n", "[Another]\nDriver=y\n", u"Sales"},
        {"non-ASCII values", "[Sales]\nDescription=Z\xC3\xBCrich \xE2\x82\xAC\n", "", u"Sales"},
        {"a file unixODBC cannot read, the system's entry then", "\xEF\xBB\xBF[Sales]\nCatalog=bom\n",
         "[Sales]\nCatalog=sys\n", u"Sales"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_name);
        user.Write(row.m_user);
        system.Write(row.m_system);
        installer.ForgetCachedProfiles();
        const Entry expected = EntryByProfileReads(installer, row.m_section);
        Entry read;
        ASSERT_TRUE(installer.ReadDataSourceEntry(row.m_section, read));
        EXPECT_EQ(expected, read);
    }

    // An entry of a file of 10,000, loaded by a configure request: the file is read once.
    std::string big;
    for (int entry = 0; entry < 10000; ++entry)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "DSN%05d", entry);
        big += std::string("[") + name + "]\nDriver=Corvalyn ODBC Driver\nCatalog=project-" + (name + 3) +
               "\nDescription=Data source " + name + "\nTimeout=300\nLogLevel=0\nMaxThreads=4\nUseQueryCache=1\n\n";
    }
    user.Write(big);
    system.Write("");
    installer.ForgetCachedProfiles();
    const long long start = DrovoTest::BytesReadSoFar();
    if (start < 0)
    {
        GTEST_SKIP() << "the kernel tells no bytes read (/proc/self/io)";
    }
    Drovo::Kevra::KDSNConfiguration configuration(DrovoTest::W(u"Corvalyn ODBC Driver"), nullptr, 1, true, &installer);
    configuration.Load(DrovoTest::Attributes({u"DSN=DSN05000"}));
    const long long read = DrovoTest::BytesReadSoFar() - start;
    EXPECT_EQ("project-05000", DrovoTest::U8(configuration.GetValue(DrovoTest::W(u"Catalog"))));
    EXPECT_LT(read, 2 * static_cast<long long>(big.size()))
        << read / static_cast<long long>(big.size()) << " times the file read for one entry";
}
