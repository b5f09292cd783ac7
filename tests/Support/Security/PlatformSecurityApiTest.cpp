// The platform's security layer without a Kerberos library: every call reports the package as
// unavailable, which the credential classes turn into their own errors; a configured library that
// cannot serve (missing, or without the GSSAPI entry points) is treated the same way; one that
// loads turns its failures into statuses. Status texts.
#include "SecurityTestSupport.h"
#include "Support/DrovoSettingReader.h"
#include "Support/Security/DrovoCredentialFactory.h"
#include "Support/Security/DrovoLocalCredentials.h"
#include "Support/Security/DrovoSecurity.h"
#include "Support/Security/ICredentials.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace Drovo::Support;
using namespace Drovo::Support::SecurityTest;

namespace
{
    constexpr const char* UNAVAILABLE_TEXT = "The requested security package does not exist.";

    class PlatformSecurityApiTest : public ::testing::TestWithParam<const char*>
    {
    protected:
        void SetUp() override
        {
            DrovoSettingReader::Clear();
            DrovoSettingReader::SetSetting("GSSAPI_LIB_NAME", GetParam(), true);
        }
        void TearDown() override { DrovoSettingReader::Clear(); }

        RecordingLogger m_log;
    };

    TEST_P(PlatformSecurityApiTest, EveryCallReportsThePackageUnavailable)
    {
        AutoPtr<SecurityApi> api = SecurityApi::CreatePlatformApi(&m_log);
        CredHandle credentials;
        CtxtHandle context;
        SecBuffer buffer;
        SecBufferDesc output{SECBUFFER_VERSION, 1, &buffer};
        char16_t* name = nullptr;

        EXPECT_EQ(SEC_E_SECPKG_NOT_FOUND, api->AcquireCredentialsHandle(nullptr, "Kerberos", 2, &credentials));
        EXPECT_EQ(SEC_E_SECPKG_NOT_FOUND, api->QueryCredentialsNames(&credentials, &name));
        EXPECT_EQ(SEC_E_SECPKG_NOT_FOUND, api->InitializeSecurityContext(&credentials, nullptr, u"svc/host", 0x100, 0,
                                                                         nullptr, &context, &output, nullptr));
        EXPECT_EQ(SEC_E_SECPKG_NOT_FOUND,
                  api->AcceptSecurityContext(&credentials, nullptr, nullptr, 0x103, 0, &context, &output, nullptr));
        EXPECT_EQ(SEC_E_SECPKG_NOT_FOUND, api->ImpersonateSecurityContext(&context));
        EXPECT_EQ(nullptr, name);
        EXPECT_EQ(nullptr, buffer.m_bytes);
        EXPECT_EQ(SEC_E_OK, api->FreeContextBuffer(nullptr));
        EXPECT_EQ(drovo_wstring(UNAVAILABLE_TEXT), api->GetStatusText(SEC_E_SECPKG_NOT_FOUND));
    }

    TEST_P(PlatformSecurityApiTest, CredentialsFailWithTheUnavailableText)
    {
        DrovoSecurity security;
        AutoPtr<DrovoCredentialFactory> factory = security.CreateCredentialFactory(&m_log);
        AutoPtr<ICredentials> local = factory->GetLocalCredentials();

        const Raised raised = CatchRaised([&] { local->GetName(); });
        EXPECT_EQ("FailedToAcquireCredentials", raised.m_key);
        EXPECT_EQ(std::vector<std::string>{UNAVAILABLE_TEXT}, raised.m_parameters);

        TokenBuffer output;
        const Raised accepting =
            CatchRaised([&] { factory->GetAuthenticatedCredentials(TokenBuffer("token", 5), output); });
        EXPECT_EQ("FailedToAcquireCredentials", accepting.m_key);
        EXPECT_FALSE(output.HasBytes());
    }

    // No library named; a library that does not exist; a library without the GSSAPI entry points.
    INSTANTIATE_TEST_SUITE_P(Unavailable, PlatformSecurityApiTest,
                             ::testing::Values("", "libdrovo-no-such-gssapi.so.9", "libm.so.6"));

    TEST(SecurityApiStatusTextTest, KnownStatusesHaveTextsOthersTheirCode)
    {
        AutoPtr<SecurityApi> api = SecurityApi::CreatePlatformApi(nullptr);
        EXPECT_EQ(drovo_wstring("The logon attempt failed."), api->GetStatusText(SEC_E_LOGON_DENIED));
        EXPECT_EQ(drovo_wstring("Status Code: 123"), api->GetStatusText(123));
        EXPECT_EQ(drovo_wstring("Status Code: 4294967295"), api->GetStatusText(-1));
    }
}

namespace
{
    // With the system's GSSAPI library configured but no ticket cache and no realm, the calls reach
    // the library and come back as mapped failures instead of "package not available".
    class ConfiguredGssapiTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            void* probe = ::dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL);
            if (nullptr == probe)
            {
                GTEST_SKIP() << LIBRARY << " is not installed";
            }
            ::dlclose(probe);
            const char* root = std::getenv("DROVO_TEST_TMPDIR");
            m_folder = std::string((nullptr == root) ? "/tmp" : root) + "/gssapi-" + std::to_string(::getpid());
            ::mkdir(m_folder.c_str(), 0700);
            {
                std::ofstream config(m_folder + "/krb5.conf");
            }
            Save("KRB5_CONFIG", m_folder + "/krb5.conf");
            Save("KRB5CCNAME", "FILE:" + m_folder + "/no-such-cache");
            Save("KRB5_KTNAME", "FILE:" + m_folder + "/no-such-keytab");
            DrovoSettingReader::Clear();
            DrovoSettingReader::SetSetting("GSSAPI_LIB_NAME", LIBRARY, true);
        }

        void TearDown() override
        {
            DrovoSettingReader::Clear();
            for (const auto& saved : m_saved)
            {
                if (saved.second.first)
                {
                    ::setenv(saved.first.c_str(), saved.second.second.c_str(), 1);
                }
                else
                {
                    ::unsetenv(saved.first.c_str());
                }
            }
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }

        void Save(const std::string& in_name, const std::string& in_value)
        {
            const char* old = std::getenv(in_name.c_str());
            m_saved[in_name] = {nullptr != old, (nullptr == old) ? std::string() : std::string(old)};
            ::setenv(in_name.c_str(), in_value.c_str(), 1);
        }

        static constexpr const char* LIBRARY = "libgssapi_krb5.so.2";
        std::string m_folder;
        std::map<std::string, std::pair<bool, std::string>> m_saved;
    };

    TEST_F(ConfiguredGssapiTest, CallsReachTheLibraryAndFailWithoutTickets)
    {
        AutoPtr<SecurityApi> api = SecurityApi::CreatePlatformApi(nullptr);
        CredHandle credentials;
        const SecurityStatus acquired =
            api->AcquireCredentialsHandle(nullptr, "Kerberos", SECPKG_CRED_OUTBOUND, &credentials);
        EXPECT_NE(SEC_E_SECPKG_NOT_FOUND, acquired);

        // Whether or not the library defers its ticket lookup, the first token cannot be made.
        CtxtHandle context;
        SecBuffer buffer;
        SecBufferDesc output{SECBUFFER_VERSION, 1, &buffer};
        const SecurityStatus started = api->InitializeSecurityContext(
            &credentials, nullptr, u"HTTP/dw.example.com@EXAMPLE.COM", 0x100, 0, nullptr, &context, &output, nullptr);
        EXPECT_LT(started, 0);
        EXPECT_NE(SEC_E_SECPKG_NOT_FOUND, started);
        EXPECT_EQ(nullptr, buffer.m_bytes);
        EXPECT_EQ(SEC_E_OK, api->DeleteSecurityContext(&context));
        if (SEC_E_OK == acquired)
        {
            EXPECT_EQ(SEC_E_OK, api->FreeCredentialsHandle(&credentials));
        }
        EXPECT_EQ(SEC_E_UNSUPPORTED_FUNCTION, api->ImpersonateSecurityContext(&context));
    }
}
