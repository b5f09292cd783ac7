/*
 * Checks that a data source configuration can be exported to a text file and imported back. Each
 * test gets a temporary folder and a fake installer from the fixture, fills configurations made by
 * Make, exports or imports them, and compares the file's text and permissions or the resulting
 * values. Export and import are each given their own key filter, so what is written and what is
 * accepted are decided separately. A refused import must leave its target as it was, and a refused
 * export must leave no new file and no change behind a link.
 */
#include "Driver/Setup/DSConfigurationFile.h"
#include "Driver/Setup/FakeInstaller.h"
#include "Driver/Setup/KDSNConfiguration.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Drovo::Kevra::KDSNConfiguration;
    using Drovo::Support::drovo_wstring;

    drovo_wstring W(const std::u16string& in_text)
    {
        return drovo_wstring(in_text);
    }

    // Binary mode keeps the carriage returns, which the tests look for. A file that cannot be
    // opened gives an empty string.
    std::string ReadFile(const std::string& in_path)
    {
        std::ifstream stream(in_path, std::ios::binary);
        std::stringstream content;
        content << stream.rdbuf();
        return content.str();
    }

    class DSConfigurationFileTest : public ::testing::Test
    {
    protected:
        DSConfigurationFileTest() : m_installer(m_folder.Path("driver.ini"))
        {
            // Keeps files that belong under the user's configuration folder inside the temporary
            // one.
            setenv("XDG_CONFIG_HOME", m_folder.Path("config").c_str(), 1);
        }

        // The configuration is given a plain pointer to the fixture's installer, so it must not be
        // used after the test. It starts with the data source name "a", which imports are expected
        // to leave alone.
        std::unique_ptr<KDSNConfiguration> Make()
        {
            auto configuration = std::make_unique<KDSNConfiguration>(W(u"Corvalyn ODBC Driver"), nullptr, 2, true,
                                                                     &m_installer);
            configuration->Load(DrovoTest::Attributes({u"DSN=a"}));
            return configuration;
        }

        void Export(KDSNConfiguration& io_configuration, const std::string& in_path)
        {
            Drovo::DriverSupport::ExportConfiguration(io_configuration, in_path, &Drovo::Kevra::IsSecretKey);
        }

        void Import(KDSNConfiguration& io_configuration, const std::string& in_path)
        {
            Drovo::DriverSupport::ImportConfiguration(io_configuration, in_path, &Drovo::Kevra::IsDataSourceKey);
        }

        // Declared before the installer, whose constructor argument is a path in this folder;
        // members are initialised in this order.
        DrovoTest::TempDir m_folder;
        DrovoTest::FakeInstaller m_installer;
    };

    TEST_F(DSConfigurationFileTest, AnExportRoundTripsEveryValueButTheSecrets)
    {
        auto source = Make();
        source->SetValue(W(u"Catalog"), W(u"proj"));
        // A backslash before an "n" is text, not a line break.
        source->SetValue(W(u"QueryProperties"), W(u"a=1,c=C:\\dir\\n"));
        source->SetValue(W(u"ClientSecret"), W(u"s3cret"));
        source->SetValue(W(u"RefreshToken_Enc"), W(u"ABCDEF"));
        source->SetValue(W(u"ProxyPwd"), W(u"pw"));
        const std::string file = m_folder.Path("backup.sdc");
        Export(*source, file);

        const std::string text = ReadFile(file);
        EXPECT_NE(std::string::npos, text.find("Catalog=proj\r\n"));
        // Each backslash is doubled in the file: the value C:\dir\n is written as C:\\dir\\n, and
        // the import below turns it back. The value's own equals signs are not escaped, as the
        // first one on a line ends the key.
        EXPECT_NE(std::string::npos, text.find("QueryProperties=a=1,c=C:\\\\dir\\\\n\r\n")) << text;
        // Looks for the secrets' values as well as their key names. The data source name, the
        // driver and the log settings are not secret but stay out of the file too.
        for (const char* absent : {"s3cret", "ClientSecret", "RefreshToken", "ProxyPwd", "ABCDEF", "DSN=", "Driver=",
                                   "LogLevel", "LogFileSize"})
        {
            EXPECT_EQ(std::string::npos, text.find(absent)) << absent << "\n" << text;
        }
        struct stat status = {};
        ASSERT_EQ(0, ::stat(file.c_str(), &status));
        // The mask keeps the permission bits alone; 0600 is read and write for the owner and
        // nothing for others.
        EXPECT_EQ(0600u, status.st_mode & 0777u);

        // A fresh configuration, so "proj" can come from nowhere but the file.
        auto target = Make();
        Import(*target, file);
        EXPECT_EQ("proj", target->GetValue(W(u"Catalog")).GetAsUTF8());
        EXPECT_EQ("a=1,c=C:\\dir\\n", target->GetValue(W(u"QueryProperties")).GetAsUTF8());
        EXPECT_FALSE(target->HasKey(W(u"ClientSecret")));
        EXPECT_EQ("a", target->GetDSN().GetAsUTF8());
    }

    TEST_F(DSConfigurationFileTest, AnExportedFileIsPrivateEvenWhenItExistedAndNeverALink)
    {
        auto source = Make();
        const std::string file = m_folder.Write("shared.sdc", "old");
        // Gives the existing file wider permissions first, so the check shows that an export
        // narrows them rather than keeping them.
        ASSERT_EQ(0, ::chmod(file.c_str(), 0644));
        Export(*source, file);
        struct stat status = {};
        ASSERT_EQ(0, ::stat(file.c_str(), &status));
        EXPECT_EQ(0600u, status.st_mode & 0777u);

        const std::string target = m_folder.Write("target.txt", "keep");
        const std::string link = m_folder.Path("link.sdc");
        ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
        // The link is refused instead of followed, so the file it points to keeps its text.
        EXPECT_THROW(Export(*source, link), Drovo::Support::ErrorException);
        EXPECT_EQ("keep", ReadFile(target));
    }

    TEST_F(DSConfigurationFileTest, AnImportTakesOnlyTheDriversKeysAndTheFirstOfEach)
    {
        // Driver, Setup, DSN and UnknownKey are passed over without an error, and so is the line
        // without a separator. Catalog and catalog are the same key, so the first value wins.
        const std::string file = m_folder.Write(
            "crafted.sdc", "Driver=/tmp/evil.so\r\nSetup=/tmp/evil.so\r\nDSN=other\r\nCatalog=first\r\n"
                           "catalog=second\r\nUnknownKey=1\r\nno separator line\r\nTrustedCerts=C:\\certs\\a.pem\r\n"
                           "DefaultDataset=\r\n");
        auto target = Make();
        Import(*target, file);
        EXPECT_EQ("Corvalyn ODBC Driver", target->GetValue(W(u"Driver")).GetAsUTF8());
        EXPECT_EQ("a", target->GetDSN().GetAsUTF8());
        EXPECT_FALSE(target->HasKey(W(u"Setup")));
        EXPECT_FALSE(target->HasKey(W(u"UnknownKey")));
        EXPECT_EQ("first", target->GetValue(W(u"Catalog")).GetAsUTF8());
        // A backslash that starts no escape stays as written.
        EXPECT_EQ("C:\\certs\\a.pem", target->GetValue(W(u"TrustedCerts")).GetAsUTF8());
        // A key with nothing after the equals sign is still imported, with an empty value.
        EXPECT_TRUE(target->HasKey(W(u"DefaultDataset")));
    }

    TEST_F(DSConfigurationFileTest, AControlCharacterIsNeitherExportedNorImportedAndTheKeyIsNamed)
    {
        // A value with a line break was exported and imported, and the save then wrote it into
        // odbc.ini as extra lines.
        auto source = Make();
        source->SetValue(W(u"Description"), W(u"one\nKeyFilePath=evil.json"));
        const std::string exported = m_folder.Path("refused.sdc");
        try
        {
            Export(*source, exported);
            ADD_FAILURE() << "exported";
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            // The error carries the key first and then the character as a code point: the line
            // feed is U+000A.
            ASSERT_EQ(2u, e.GetParameterTexts().size());
            EXPECT_EQ("Description", e.GetParameterTexts()[0].GetAsUTF8());
            EXPECT_EQ("U+000A", e.GetParameterTexts()[1].GetAsUTF8());
        }
        // The refusal must not leave a file behind, not even an empty one.
        EXPECT_NE(0, ::access(exported.c_str(), F_OK));

        // In the first row the file holds a backslash and an "n", which the import decodes to a
        // line break; the check must therefore look at the decoded value. In the last row a lone
        // carriage return does not end the line but counts as part of the value.
        const std::pair<const char*, const char*> lines[] = {
            {"escaped line break, as earlier exports wrote it", "Description=one\\nKeyFilePath=evil.json\r\n"},
            {"raw control character", "Description=done \x13\r\n"},
            {"carriage return inside the line", "Description=a\rb\r\n"},
        };
        for (const auto& [name, line] : lines)
        {
            SCOPED_TRACE(name);
            // The good Catalog line stands before the bad one. An import that applied lines as it
            // read them would have changed Catalog to "other" by the time it failed.
            const std::string file = m_folder.Write("crafted.sdc", std::string("Catalog=other\r\n") + line);
            auto target = Make();
            target->SetValue(W(u"Catalog"), W(u"mine"));
            try
            {
                Import(*target, file);
                ADD_FAILURE() << "imported";
            }
            catch (const Drovo::Support::ErrorException& e)
            {
                ASSERT_EQ(2u, e.GetParameterTexts().size());
                EXPECT_EQ("Description", e.GetParameterTexts()[0].GetAsUTF8());
            }
            EXPECT_EQ("mine", target->GetValue(W(u"Catalog")).GetAsUTF8());
            // The text after the line break must not turn into a setting of its own.
            EXPECT_FALSE(target->HasKey(W(u"KeyFilePath")));
        }
    }

    TEST_F(DSConfigurationFileTest, AFileThatCannotBeReadLeavesTheConfigurationAsItWas)
    {
        auto target = Make();
        target->SetValue(W(u"Catalog"), W(u"mine"));
        // The failure to open the file is reported by an exception, not taken as an empty
        // configuration.
        EXPECT_THROW(Import(*target, m_folder.Path("missing.sdc")), Drovo::Support::ErrorException);
        EXPECT_EQ("mine", target->GetValue(W(u"Catalog")).GetAsUTF8());
    }
}
