// Secrets under the names people give them: near misses of a secret's name, the names of harmless
// settings beside a secret, what a later connection shows (LogMaskingSuite.h).
#include "CorvalynLibrary/LogMaskingSuite.h"
#include "CorvalynLibrary/SecretLikeNames.h"

#include <odbcinst.h>

#include <functional>
#include <sstream>

namespace
{
    using namespace DrovoTest::LogMasking;

    // Lower-cased, "_" dropped.
    std::string NearMissFolded(const std::string& in_name)
    {
        std::string folded;
        for (const char c : in_name)
        {
            if ('_' != c)
            {
                folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
        }
        return folded;
    }

    // Whether a name holds a word that makes any setting's value masked by its name alone.
    bool HoldsSecretWord(const std::string& in_name)
    {
        const std::string folded = NearMissFolded(in_name);
        for (const char* word : {"pwd", "password", "secret", "token", "key"})
        {
            if (std::string::npos != folded.find(word))
            {
                return true;
            }
        }
        return false;
    }

    // The single-edit typos of a secret's name (a letter less, swapped, changed or more) that hold
    // no word that masks a name (a name without one: every typo), at most in_most of them spread
    // over the name.
    std::vector<std::string> NearMissesOf(const std::string& in_name, std::size_t in_most)
    {
        const auto changed = [](char in_char)
        {
            switch (std::tolower(static_cast<unsigned char>(in_char)))
            {
                case 'e': return '3';
                case 'o': return '0';
                case 'i': return '1';
                case 'x': return 'q';
                default: return 'x';
            }
        };
        std::vector<std::string> typos;
        for (std::size_t at = 0; at < in_name.size(); ++at)
        {
            std::string less = in_name;
            less.erase(at, 1);
            std::string swapped = in_name;
            if (at + 1 < in_name.size())
            {
                std::swap(swapped[at], swapped[at + 1]);
            }
            std::string other = in_name;
            other[at] = changed(in_name[at]);
            std::string more = in_name;
            more.insert(at + 1, 1, (at % 2) ? 'e' : 'r');
            for (const std::string& typo : {less, swapped, other, more})
            {
                if ((NearMissFolded(typo) != NearMissFolded(in_name)) && !HoldsSecretWord(typo) &&
                    (typos.end() == std::find(typos.begin(), typos.end(), typo)))
                {
                    typos.push_back(typo);
                }
            }
        }
        std::vector<std::string> spread;
        for (std::size_t i = 0; (i < in_most) && (i < typos.size()); ++i)
        {
            spread.push_back(typos[i * typos.size() / std::min(in_most, typos.size())]);
        }
        return spread;
    }


    // Before: where the string held no secret of a correctly written name, a secret given under a
    // near miss of its name that lost the word masking it ("ClientSecrte", "ProxyPdw", "K3yFilePath",
    // "PDW") was logged whole at INFO and in the trace. Every secret name × its typos (at least
    // 360), alone in the string and beside another secret, the settings read and refused without a
    // sign-in; the typos users were seen to make also through a whole connect (alone, with the key
    // in the data source; beside KeyFilePath; written into a data source's entry): no run of four
    // bytes of the secret in any log line, the trace or what the application was told.
    TEST_F(LogMaskingEndToEndTest, ASecretUnderANearMissOfItsNameIsMaskedInEveryLine)
    {
        const std::string logs = s_folder + "/near-miss-logs";
        const std::string logged = "LogLevel=6;LogPath=" + logs + ";";
        const std::string seen[] = {"ClientSecrte", "ProxyPdw", "RefreshTokne", "K3yFilePath", "PDW"};
        std::vector<std::string> typos(std::begin(seen), std::end(seen));
        for (const char* name : NEAR_MISS_SECRET_NAMES)
        {
            for (const std::string& typo : NearMissesOf(name, 27))
            {
                if (typos.end() == std::find(typos.begin(), typos.end(), typo))
                {
                    typos.push_back(typo);
                }
            }
        }
        EXPECT_LE(360u, typos.size());
        std::vector<SecretRow> rows;
        // The typos read and refused, each line in the connection's log and the trace; the whole
        // connects also write the driver-wide log.
        MaskingRun child;
        child.m_name = "near misses of secret names";
        MaskingRun connects;
        connects.m_name = "near misses through a connect";
        connects.m_driverLogLevel = 6;
        const std::string driver = std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME + "};";
        const std::string other = "Ot8Hr9Sq4Xv";
        rows.push_back({"the other secret", other});
        for (const std::string& typo : typos)
        {
            for (const bool beside : {false, true})
            {
                const std::string secret = SecretOfRow(rows.size());
                child.m_connections.push_back(driver + (beside ? "ClientSecret=" + other + ";" : "") + typo + "=" +
                                              secret + ";" + logged);
                rows.push_back({typo + (beside ? " beside ClientSecret" : " alone"), secret});
            }
        }
        const std::string dataSource = MaskingDataSource("MaskingNearMiss", ServiceAccountConnection());
        for (std::size_t i = 0; i < std::size(seen); ++i)
        {
            const std::string secret = SecretOfRow(rows.size());
            const std::string setting = seen[i] + "=" + secret + ";";
            connects.m_connections.push_back(dataSource + setting + logged);
            connects.m_connections.push_back(ServiceAccountConnection(setting + logged));
            connects.m_connections.push_back(
                MaskingDataSource("MaskingNearMissEntry" + std::to_string(i), ServiceAccountConnection(setting)) +
                logged);
            rows.push_back({seen[i] + " through a connect", secret});
        }
        std::string text;
        for (const MaskingRun* run : {&child, &connects})
        {
            const auto [output, files] = RunApart(*run, logs);
            text += output;
            for (const auto& [file, content] : files)
            {
                text += content;
            }
            if (run == &connects)
            {
                EXPECT_EQ(3 * std::size(seen), TimesWritten(output, "connected rows=0")) << output.substr(0, 2000);
            }
        }
        EXPECT_NE(std::string::npos, text.find("ConnString setting: \"K3yFilePath\" = \"***\"")) << "the name is shown";
        EXPECT_NE(std::string::npos, text.find("MaskingNearMissEntry3 setting: \"K3yFilePath\" = \"***\""));
        ExpectNoRunOfAnySecret(text, rows);
    }


    // Before: with any secret setting in the string (every service-account string holds
    // KeyFilePath) every setting the driver does not read was logged as "***" = "***": a typo in a
    // harmless setting could not be found. What may be a piece of a secret stays masked (the
    // rest of a secret cut by a slip, a near miss of a secret's name); the rest is named, and a near
    // miss of a setting the driver reads is named once at WARNING with the setting it resembles.
    TEST_F(LogMaskingEndToEndTest, ATypoInAHarmlessSettingIsNamedBesideASecret)
    {
        const std::string logs = s_folder + "/named-logs";
        const std::string logged = "LogLevel=6;LogPath=" + logs + ";";
        const std::string piece = "Pc7Rest" + SecretOfRow(7);
        MaskingRun child;
        child.m_name = "named settings";
        child.m_driverLogLevel = 6;
        child.m_connections = {ServiceAccountConnection("DefaultDatset=sales;APP=myreport;Trusted_Connection=yes;" +
                                                        logged),
                               ServiceAccountConnection("ProxyPwd=Pq;Zs=" + piece + ";Timeout=60;MyOwnSetting=shown;" + logged)};
        const auto [output, files] = RunApart(child, logs);
        std::string log;
        for (const auto& [file, content] : files)
        {
            if ("trace.log" != file)
            {
                log += content;
            }
        }
        EXPECT_EQ(2u, TimesWritten(output, "connected rows=0")) << output;
        const std::string warning =
            "The setting \"DefaultDatset\" is not read by the driver: it resembles \"DefaultDataset\"";
        EXPECT_EQ(1u, TimesWritten(log, warning)) << log.substr(0, 3000);
        for (const char* named : {"\"DefaultDatset\" = \"sales\"", "\"APP\" = \"myreport\"",
                                  "\"Trusted_Connection\" = \"yes\""})
        {
            EXPECT_NE(std::string::npos, log.find(named)) << named;
        }
        // After a secret, up to a setting of a known name, a setting the driver does not read may be
        // the secret's rest; a later one is named.
        EXPECT_EQ(std::string::npos, log.find("Pc7Rest")) << MaskingContext(log, "Pc7Rest");
        EXPECT_NE(std::string::npos, log.find("\"***\" = \"***\""));
        // A setting no one knows is named, but its value may be a secret: masked.
        EXPECT_NE(std::string::npos, log.find("\"MyOwnSetting\" = \"***\""));
    }

    // Before: the values held for the whole process took those of every setting whose name holds
    // "key" or "token", and UID: after one connection with UID=demo, a later connection of the same
    // process that holds no such value logged "Catalog: ***-project". Only secrets are held
    // beyond their connection.
    TEST_F(LogMaskingEndToEndTest, ALaterConnectionShowsWhatAnEarlierOnesHarmlessSettingsHeld)
    {
        const std::string logs = s_folder + "/held-logs";
        for (const char* setting : {"UID", "KMSKeyName", "BYOID_TokenUri", "BYOID_SubjectTokenType"})
        {
            SCOPED_TRACE(setting);
            MaskingRun child;
            child.m_name = setting;
            // The first writes no log of its own: what the second's log shows is its own.
            child.m_connections = {ServiceAccountConnection(std::string(setting) + "=demo;"),
                                   ServiceAccountConnection("LogLevel=6;LogPath=" + logs + ";")};
            const auto [output, files] = RunApart(child, logs);
            // The trace is the process's: it holds the first connection's lines too.
            std::string log;
            for (const auto& [file, content] : files)
            {
                log += ("trace.log" == file) ? "" : content;
            }
            EXPECT_EQ(2u, TimesWritten(output, "connected rows=0")) << output;
            EXPECT_NE(std::string::npos, log.find("demo-project"));
            EXPECT_EQ(std::string::npos, log.find("***-project")) << MaskingContext(log, "***-project");
        }
    }

    // Before: a setting the driver does not read beside a secret was shown with its value unless
    // its name held "pwd", "password", "secret", "token" or "key" or was one byte from a secret's
    // name, so a secret given under "Passwd", "ProxyPass", "Bearer", "ClinetScret", "ClientSecrét",
    // full-width letters, a zero-width space or Cyrillic look-alikes was logged whole in two INFO
    // lines, a DEBUG line and the trace. Every name of the table, in every place it is given (after
    // the key, before it, alone, beside a sealed data source, written into a data source's entry),
    // through whole connects at LogLevel 6 with the driver-wide log at 6 and the trace: no run of
    // four bytes of any secret in any line, the trace or what the application was told.
    TEST_F(LogMaskingEndToEndTest, ASecretUnderAnyNameAPersonGivesItIsMaskedInEveryPlaceAndLine)
    {
        const std::string logs = s_folder + "/secret-name-logs";
        const std::string logged = "LogLevel=6;LogPath=" + logs + ";";
        std::vector<std::string> names(std::begin(DrovoTest::SECRET_LIKE_NAMES),
                                       std::end(DrovoTest::SECRET_LIKE_NAMES));
        names.insert(names.end(), std::begin(NEAR_MISS_SECRET_NAMES), std::end(NEAR_MISS_SECRET_NAMES));
        EXPECT_LE(68u, names.size());
        const std::string driver = std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME + "};";
        // The README's sealing step over a data source written by a template: its key file sealed.
        const std::string sealed = MaskingDataSource("MaskingNamesSealed", ServiceAccountConnection());
        const std::string request = sealed.substr(0, sealed.size() - 1) + std::string(2, '\0');
        ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_CONFIG_DSN, DrovoTest::CORVALYN_DRIVER_NAME, request.c_str()));
        std::vector<SecretRow> rows;
        MaskingRun child;
        child.m_name = "secret-like names";
        child.m_driverLogLevel = 6;
        for (std::size_t i = 0; i < names.size(); ++i)
        {
            const std::string& name = names[i];
            const auto add = [&](const std::string& in_place, const std::function<std::string(const std::string&)>& in_text)
            {
                const std::string secret = SecretOfRow(rows.size());
                child.m_connections.push_back(in_text(name + "=" + secret + ";") + logged);
                rows.push_back({name + " " + in_place, secret});
            };
            add("after the key", [&](const std::string& in_setting) { return ServiceAccountConnection(in_setting); });
            add("before the key", [&](const std::string& in_setting)
                { return driver + in_setting + "Catalog=demo-project;" + s_emulator->ServiceAccountSettings(); });
            add("alone", [&](const std::string& in_setting) { return driver + in_setting; });
            add("beside a sealed data source", [&](const std::string& in_setting) { return sealed + in_setting; });
            add("in a data source's entry", [&](const std::string& in_setting)
                { return MaskingDataSource("MaskingNameEntry" + std::to_string(i), ServiceAccountConnection(in_setting)); });
        }
        const auto [output, files] = RunApart(child, logs);
        std::string text = output;
        for (const auto& [file, content] : files)
        {
            text += content;
        }
        // Every connect with the key signed in, and none without it; the settings were logged.
        std::vector<std::string> results;
        std::istringstream said(output);
        for (std::string line; std::getline(said, line);)
        {
            if ((0 == line.find("connected")) || (0 == line.find("failed")))
            {
                results.push_back(line);
            }
        }
        ASSERT_EQ(rows.size(), results.size()) << output.substr(0, 3000);
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            // KeyFile and KeyFilePath are read: a value of the test's own is no key, whatever else signs in.
            const bool isKey = (0 == rows[i].m_what.find("KeyFile ")) || (0 == rows[i].m_what.find("KeyFilePath "));
            const bool signsIn = std::string::npos == rows[i].m_what.find(" alone");
            if (!isKey || !signsIn)
            {
                EXPECT_EQ(signsIn, 0 == results[i].find("connected rows=0")) << rows[i].m_what << ": " << results[i];
            }
        }
        EXPECT_NE(std::string::npos, text.find("LogConnectionSettings")) << "the settings were not logged";
        EXPECT_NE(std::string::npos, text.find("ConnString setting: \"Passwd\" = \"***\""));
        ExpectNoRunOfAnySecret(text, rows);
    }
}
