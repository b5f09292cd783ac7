// Local and authenticated credentials over a scripted provider: lazy acquisition, one handle per
// principal with the current user's shared with the default, mismatched principals, names with
// and without translation, release of every handle and name buffer, and what authenticated
// credentials refuse or run while impersonating.
#include "SecurityTestSupport.h"
#include "Support/Security/DrovoAuthenticatedCredentials.h"
#include "Support/Security/DrovoLocalCredentials.h"
#include "Support/Security/ISecurityContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace Drovo::Support;
using namespace Drovo::Support::SecurityTest;

namespace
{
    class ReturningWork : public IExecuteAsWork
    {
    public:
        explicit ReturningWork(std::function<void*()> in_body) : m_body(std::move(in_body)) {}
        void* Run() override { return m_body(); }

    private:
        std::function<void*()> m_body;
    };

    class DrovoLocalCredentialsTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            EXPECT_TRUE(m_api.m_liveBuffers.empty()) << "a name buffer was not released";
            EXPECT_TRUE(m_api.m_liveHandles.empty()) << "a credential handle was not released";
        }

        RecordingLogger m_log;
        FakeSecurityApi m_api;
    };

    TEST_F(DrovoLocalCredentialsTest, TheDefaultHandleIsAcquiredOnceForTheCurrentUser)
    {
        {
            DrovoLocalCredentials credentials(&m_log, &m_api, false);
            EXPECT_TRUE(m_api.m_acquired.empty());

            CredHandle* handle = credentials.GetCredentialHandle();
            EXPECT_EQ(handle, credentials.GetCredentialHandle());
            EXPECT_EQ(std::vector<std::string>{"<current>"}, m_api.m_acquired);
            EXPECT_EQ(std::vector<std::string>{"Kerberos"}, m_api.m_packages);
            EXPECT_EQ(std::vector<std::uint32_t>{SECPKG_CRED_OUTBOUND}, m_api.m_credentialUses);
            EXPECT_TRUE(m_log.Has(LOG_INFO, "Successfully acquired credentials for current user."));
            EXPECT_TRUE(m_log.Has(LOG_INFO, "Successfully queried credentials to get username: alice@EXAMPLE.COM"));

            // The current user's name, in any letter case, finds the default handle.
            EXPECT_EQ(handle, credentials.GetCredentialHandle(drovo_wstring(u"ALICE@example.com")));
            EXPECT_EQ(1u, m_api.m_acquired.size());
            EXPECT_EQ(drovo_wstring(u"alice@EXAMPLE.COM"), credentials.GetName());
        }
        EXPECT_EQ(1, m_api.m_freedHandles);
    }

    TEST_F(DrovoLocalCredentialsTest, TheDefaultAcquiredAfterItsPrincipalReusesTheStoredHandle)
    {
        DrovoLocalCredentials credentials(&m_log, &m_api, true);
        CredHandle* byName = credentials.GetCredentialHandle(drovo_wstring(u"alice@EXAMPLE.COM"));
        EXPECT_EQ(std::vector<std::string>{"alice@EXAMPLE.COM"}, m_api.m_acquired);

        EXPECT_EQ(byName, credentials.GetCredentialHandle());
        EXPECT_EQ(2u, m_api.m_acquired.size());
        EXPECT_EQ(1, m_api.m_freedHandles);
        EXPECT_EQ(1u, m_api.m_liveHandles.size());
        EXPECT_EQ(SECPKG_CRED_INBOUND, m_api.m_credentialUses[0]);
    }

    TEST_F(DrovoLocalCredentialsTest, APrincipalOfAnotherUserFailsAndStoresNothing)
    {
        m_api.m_userOfPrincipal["carol@EXAMPLE.COM"] = "alice@EXAMPLE.COM";
        DrovoLocalCredentials credentials(&m_log, &m_api, false);

        for (int attempt = 0; attempt < 2; ++attempt)
        {
            const Raised raised =
                CatchRaised([&] { credentials.GetCredentialHandle(drovo_wstring(u"carol@EXAMPLE.COM")); });
            EXPECT_EQ("FailedToAcquireCredentials", raised.m_key);
            EXPECT_EQ(std::vector<std::string>{"carol@EXAMPLE.COM"}, raised.m_parameters);
        }
        // Nothing was stored: the second attempt asked the provider again.
        EXPECT_EQ(2u, m_api.m_acquired.size());
        EXPECT_EQ(2, m_api.m_freedHandles);
        EXPECT_TRUE(m_log.Has(LOG_ERROR, "Failed to acquire credentials: carol@EXAMPLE.COM"));
    }

    TEST_F(DrovoLocalCredentialsTest, ProviderFailuresRaiseWithTheStatusText)
    {
        {
            m_api.m_acquireStatus = SEC_E_NO_CREDENTIALS;
            DrovoLocalCredentials credentials(&m_log, &m_api, false);
            const Raised raised = CatchRaised([&] { credentials.GetName(); });
            EXPECT_EQ("FailedToAcquireCredentials", raised.m_key);
            EXPECT_EQ(std::vector<std::string>{"No credentials are available in the security package."},
                      raised.m_parameters);
            EXPECT_TRUE(m_log.Has(LOG_ERROR, "Failed to acquire credentials: No credentials are available in the "
                                             "security package."));
        }
        {
            m_api.m_acquireStatus = SEC_E_OK;
            m_api.m_queryNameStatus = SEC_E_INVALID_HANDLE;
            DrovoLocalCredentials credentials(&m_log, &m_api, false);
            const Raised raised = CatchRaised([&] { credentials.GetCredentialHandle(); });
            EXPECT_EQ("FailedToGetUsername", raised.m_key);
            EXPECT_EQ(std::vector<std::string>{"The handle specified is invalid."}, raised.m_parameters);
            EXPECT_TRUE(m_log.Has(LOG_ERROR, "Failed to get name: The handle specified is invalid."));
            // The handle whose name could not be read was released again.
            EXPECT_TRUE(m_api.m_liveHandles.empty());
        }
    }

    TEST_F(DrovoLocalCredentialsTest, NamesAreTranslatedWhenTheProviderCan)
    {
        m_api.m_currentUser = "EXAMPLE\\alice";
        m_api.m_translations["EXAMPLE\\alice"] = "alice@example.com";
        DrovoLocalCredentials credentials(&m_log, &m_api, false);
        EXPECT_EQ(drovo_wstring(u"alice@example.com"), credentials.GetName());
    }

    TEST_F(DrovoLocalCredentialsTest, ContextsUseTheRequestedHandleAndWorkRunsDirectly)
    {
        DrovoLocalCredentials credentials(&m_log, &m_api, false);
        m_api.m_steps.push_back({SEC_I_CONTINUE_NEEDED, "t1"});
        m_api.m_steps.push_back({SEC_I_CONTINUE_NEEDED, "t2"});

        AutoPtr<ISecurityContext> byDefault = credentials.GetSecurityContext(drovo_wstring(u"svc/one"));
        AutoPtr<ISecurityContext> byName =
            credentials.GetSecurityContext(drovo_wstring(u"dave@EXAMPLE.COM"), drovo_wstring(u"svc/two"));
        byDefault->GetToken();
        byName->GetToken();
        EXPECT_EQ(credentials.GetCredentialHandle(), m_api.m_calls[0].m_credentials);
        EXPECT_EQ(credentials.GetCredentialHandle(drovo_wstring(u"dave@EXAMPLE.COM")), m_api.m_calls[1].m_credentials);
        EXPECT_EQ("svc/two", m_api.m_calls[1].m_target);

        int marker = 0;
        ReturningWork work([&] { return static_cast<void*>(&marker); });
        EXPECT_EQ(&marker, credentials.ExecuteAs(work));
        EXPECT_TRUE(m_api.m_events.empty());
    }

    class DrovoAuthenticatedCredentialsTest : public ::testing::Test
    {
    protected:
        DrovoAuthenticatedCredentialsTest()
            : m_credentials(new DrovoAuthenticatedCredentials(&m_log, &m_api, new CtxtHandle{42, 0}))
        {
        }

        RecordingLogger m_log;
        FakeSecurityApi m_api;
        AutoPtr<DrovoAuthenticatedCredentials> m_credentials;
    };

    TEST_F(DrovoAuthenticatedCredentialsTest, HandlesAndContextsAreRefused)
    {
        const drovo_wstring name(u"x@EXAMPLE.COM");
        const std::vector<std::pair<std::function<void()>, std::string>> calls = {
            {[&] { m_credentials->GetCredentialHandle(); }, "DrovoAuthenticatedCredentials::GetCredentialHandle"},
            {[&] { m_credentials->GetCredentialHandle(name); }, "DrovoAuthenticatedCredentials::GetCredentialHandle"},
            {[&] { m_credentials->GetSecurityContext(name); }, "DrovoAuthenticatedCredentials::GetSecurityContext"},
            {[&] { m_credentials->GetSecurityContext(name, name); },
             "DrovoAuthenticatedCredentials::GetSecurityContext"},
        };
        for (const auto& call : calls)
        {
            const Raised raised = CatchRaised(call.first);
            EXPECT_EQ("InvalidOperation", raised.m_key);
            ASSERT_EQ(3u, raised.m_parameters.size());
            EXPECT_EQ(call.second, raised.m_parameters[0]);
            EXPECT_NE(std::string::npos, raised.m_parameters[1].find("DrovoAuthenticatedCredentials"));
            EXPECT_NE("0", raised.m_parameters[2]);
        }
    }

    TEST_F(DrovoAuthenticatedCredentialsTest, WorkRunsImpersonatedAndTheImpersonationEndsAlsoOnAThrow)
    {
        ReturningWork work(
            [&]
            {
                m_api.m_events.push_back("work");
                return static_cast<void*>(&m_api);
            });
        EXPECT_EQ(&m_api, m_credentials->ExecuteAs(work));
        EXPECT_EQ((std::vector<std::string>{"impersonate", "work", "revert"}), m_api.m_events);
        EXPECT_EQ(42u, m_api.m_impersonated[0]->m_lower);

        m_api.m_events.clear();
        ReturningWork failing(
            [&]() -> void*
            {
                m_api.m_events.push_back("work");
                throw std::runtime_error("work failed");
            });
        EXPECT_THROW(m_credentials->ExecuteAs(failing), std::runtime_error);
        EXPECT_EQ((std::vector<std::string>{"impersonate", "work", "revert"}), m_api.m_events);
    }

    TEST_F(DrovoAuthenticatedCredentialsTest, AFailedImpersonationRunsNothing)
    {
        m_api.m_impersonateStatus = SEC_E_UNSUPPORTED_FUNCTION;
        ReturningWork work(
            [&]
            {
                m_api.m_events.push_back("work");
                return nullptr;
            });
        const Raised raised = CatchRaised([&] { m_credentials->ExecuteAs(work); });
        EXPECT_EQ("ThreadImpersonationFailed", raised.m_key);
        EXPECT_EQ(std::vector<std::string>{"The function requested is not supported."}, raised.m_parameters);
        EXPECT_EQ(std::vector<std::string>{"impersonate"}, m_api.m_events);
        EXPECT_TRUE(m_log.Has(LOG_ERROR, "Failed to apply credential impersonation: "));
    }

    TEST_F(DrovoAuthenticatedCredentialsTest, TheClientIsNamedAndTheContextDeletedAtTheEnd)
    {
        EXPECT_EQ(drovo_wstring(u"bob@EXAMPLE.COM"), m_credentials->GetName());
        EXPECT_EQ(42u, m_api.m_queriedContexts[0]->m_lower);

        m_api.m_queryNameStatus = SEC_E_CONTEXT_EXPIRED;
        const Raised raised = CatchRaised([&] { m_credentials->GetName(); });
        EXPECT_EQ("FailedToGetUsername", raised.m_key);
        EXPECT_TRUE(m_log.Has(LOG_ERROR, "Failed to query context for name: The context has expired and can no longer "
                                         "be used."));

        m_credentials.Reset();
        EXPECT_EQ(std::vector<std::uintptr_t>{42}, m_api.m_deletedContexts);
        EXPECT_TRUE(m_api.m_liveBuffers.empty());
    }
}
