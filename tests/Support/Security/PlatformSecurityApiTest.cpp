// The platform's security layer without a Kerberos library: every call reports the package as
// unavailable, which the credential classes turn into their own errors; a configured library that
// cannot serve (missing, or without the GSSAPI entry points) is treated the same way. Status texts.
#include "SecurityTestSupport.h"
#include "Support/DrovoSettingReader.h"
#include "Support/Security/DrovoCredentialFactory.h"
#include "Support/Security/DrovoLocalCredentials.h"
#include "Support/Security/DrovoSecurity.h"
#include "Support/Security/ICredentials.h"

#include <gtest/gtest.h>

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
