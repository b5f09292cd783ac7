// A credential or trust file that cannot be opened because the process has no descriptor left
// (EMFILE) is not the file's fault: every road that reads one names the limit instead. Before, a
// child at RLIMIT_NOFILE 16 read "Invalid file path .../ca.pem: Too many open files" on the REST
// road and "The trusted certificates file cannot be read or holds no certificate" (10603) on the
// storage read road, after 20,000 rows had already been delivered.
#include "Driver/KevraAPI/HighThroughputAPI/V2/KChannelSetup.h"
#include "Driver/Utils/KCredentialFile.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/ChildSays.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using namespace Drovo;

    // What a read raised: its message key and parameters, or "no error" and what it returned.
    std::string RaisedByOpenFileRead(const std::function<std::string()>& in_read)
    {
        try
        {
            return "no error: " + in_read();
        }
        catch (const Support::ErrorException& e)
        {
            std::string text = e.GetMessageKeyOrText().GetAsUTF8();
            for (const Support::drovo_wstring& parameter : e.GetParameterTexts())
            {
                text += " | " + parameter.GetAsUTF8();
            }
            return text;
        }
    }

    TEST(KCredentialFileTest, AFileRefusedForWantOfDescriptorsNamesTheLimitOnEveryRoad)
    {
        DrovoTest::TempDir folder;
        const std::string pem = folder.Path() + "/ca.pem";
        std::ofstream(pem) << "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
        const std::string key = folder.Path() + "/key.json";
        std::ofstream(key) << "{}\n";
        struct OpenCase
        {
            const char* m_road;
            std::string m_path;
            std::function<std::string()> m_read;
        };
        const std::vector<OpenCase> cases = {
            {"the storage read road's trusted certificates", pem,
             [&]
             {
                 const auto roots = Kevra::HighThroughputAPI::V2::ReadTrustedCertificates(pem, 1000);
                 return roots ? std::string("roots") : std::string("no roots");
             }},
            {"the REST road's trusted certificates (read in TLS's callback, raised after the transfer)", pem,
             [&]
             {
                 const Kevra::KTrustedCertsText text = Kevra::ReadTrustedCertsFile(pem, 1000);
                 Kevra::ThrowTrustedCertsBoundMet(pem);
                 return std::string(text.m_pem ? "text" : "no text: ") + text.m_reason;
             }},
            {"a key file (KeyFilePath, external-account files)", key,
             [&]
             {
                 std::string reason;
                 const auto content =
                     Kevra::ReadCredentialFile(key, "KeyFilePath", 1000, Kevra::CREDENTIAL_FILE_MAX_BYTES, reason);
                 return content ? std::string("content") : "no content: " + reason;
             }},
        };
        for (const OpenCase& c : cases)
        {
            SCOPED_TRACE(c.m_road);
            const DrovoTest::ChildSaid said = DrovoTest::RunInChildAndHear(
                [&]() -> std::string
                {
                    // No descriptor left: the lowest free number becomes the limit.
                    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                    if (lowest < 0)
                    {
                        return "no descriptor to begin with";
                    }
                    ::close(lowest);
                    rlimit files{};
                    ::getrlimit(RLIMIT_NOFILE, &files);
                    files.rlim_cur = static_cast<rlim_t>(lowest);
                    if (0 != ::setrlimit(RLIMIT_NOFILE, &files))
                    {
                        return "setrlimit failed";
                    }
                    return RaisedByOpenFileRead(c.m_read);
                });
            ASSERT_TRUE(said.m_piped);
            EXPECT_EQ(0, said.m_status) << said.m_said;
            EXPECT_EQ(0u, said.m_said.rfind("KOpenFilesLimit | " + c.m_path, 0))
                << said.m_said;
            EXPECT_NE(std::string::npos, said.m_said.find("limit on open files (RLIMIT_NOFILE, ulimit -n, is "))
                << said.m_said;
        }
    }
}
