// The server side of a token exchange over a scripted provider: starting and continuing
// negotiations, the output token written into the caller's buffer, the completion step, failures
// that leave the negotiation as it was, and a new negotiation after an established one.
#include "Support/Security/DrovoCredentialFactory.h"
#include "SecurityTestSupport.h"
#include "Support/Security/DrovoSecurity.h"
#include "Support/Security/ICredentials.h"

#include <gtest/gtest.h>

using namespace Drovo::Support;
using namespace Drovo::Support::SecurityTest;

namespace
{
    class DrovoCredentialFactoryTest : public ::testing::Test
    {
    protected:
        DrovoCredentialFactoryTest() : m_factory(new DrovoCredentialFactory(&m_log, &m_api)) {}

        void TearDown() override
        {
            m_factory.Reset();
            EXPECT_TRUE(m_api.m_liveBuffers.empty()) << "a provider buffer was not released";
            EXPECT_TRUE(m_api.m_liveHandles.empty()) << "a credential handle was not released";
        }

        RecordingLogger m_log;
        FakeSecurityApi m_api;
        AutoPtr<DrovoCredentialFactory> m_factory;
    };

    TEST_F(DrovoCredentialFactoryTest, ATokenAcceptedAtOnceGivesCredentialsAndTheMutualReply)
    {
        m_api.m_steps.push_back({SEC_E_OK, "mutual-reply"});
        TokenBuffer output;
        AutoPtr<ICredentials> credentials = m_factory->GetAuthenticatedCredentials(Token("kerberos-ap-req"), output);

        ASSERT_FALSE(credentials.IsNull());
        EXPECT_EQ("mutual-reply", AsText(output));
        const StepCall call = m_api.m_calls[0];
        EXPECT_EQ(nullptr, call.m_context);
        EXPECT_EQ("kerberos-ap-req", call.m_input);
        EXPECT_EQ(0x103u, call.m_requirements);
        EXPECT_EQ(std::vector<std::uint32_t>{SECPKG_CRED_INBOUND}, m_api.m_credentialUses);
        EXPECT_TRUE(m_log.Has(LOG_DEBUG, "The size of received security token from client is : 15 bytes"));
        EXPECT_TRUE(m_log.Has(LOG_DEBUG, "The generated security token to be sent is 12 bytes."));
        EXPECT_TRUE(m_log.Has(LOG_INFO, "Security context has been established."));
        EXPECT_FALSE(m_log.Mentions("kerberos-ap-req"));

        // The credentials own the accepted context.
        EXPECT_EQ(drovo_wstring(u"bob@EXAMPLE.COM"), credentials->GetName());
        const std::uintptr_t accepted = call.m_newContext->m_lower;
        credentials.Reset();
        EXPECT_EQ(std::vector<std::uintptr_t>{accepted}, m_api.m_deletedContexts);
    }

    TEST_F(DrovoCredentialFactoryTest, ANegotiationContinuesOnThePendingContextUntilEstablished)
    {
        m_api.m_steps.push_back({SEC_I_CONTINUE_NEEDED, "challenge"});
        m_api.m_steps.push_back({SEC_I_COMPLETE_AND_CONTINUE, "CHALLENGE"});
        m_api.m_steps.push_back({SEC_E_OK, ""});

        TokenBuffer output("stale-bytes", 11);
        EXPECT_TRUE(m_factory->GetAuthenticatedCredentials(Token("first"), output).IsNull());
        EXPECT_EQ("challenge", AsText(output));
        EXPECT_FALSE(m_log.Has(LOG_INFO, "Security context has been established."));
        CtxtHandle* pending = m_api.m_calls[0].m_newContext;

        // Same length as the caller's buffer: written in place.
        const std::uint8_t* buffer = output.GetBytes();
        EXPECT_TRUE(m_factory->GetAuthenticatedCredentials(Token("second"), output).IsNull());
        EXPECT_EQ(buffer, output.GetBytes());
        EXPECT_EQ("CHALLENGE", AsText(output));
        EXPECT_EQ(pending, m_api.m_calls[1].m_context);
        EXPECT_EQ(std::vector<CtxtHandle*>{pending}, m_api.m_completed);

        AutoPtr<ICredentials> credentials = m_factory->GetAuthenticatedCredentials(Token("third"), output);
        EXPECT_FALSE(credentials.IsNull());
        EXPECT_FALSE(output.HasBytes());
        EXPECT_EQ(0u, output.GetLength());
        EXPECT_EQ(pending, m_api.m_calls[2].m_context);
        // The server credentials were acquired once for the whole exchange.
        EXPECT_EQ(1u, m_api.m_acquired.size());
    }

    TEST_F(DrovoCredentialFactoryTest, AFailedStepLeavesTheNegotiationAsItWas)
    {
        m_api.m_steps.push_back({SEC_I_CONTINUE_NEEDED, "challenge"});
        m_api.m_steps.push_back({SEC_E_INVALID_TOKEN, ""});
        m_api.m_steps.push_back({SEC_E_OK, ""});
        TokenBuffer output;
        m_factory->GetAuthenticatedCredentials(Token("first"), output);
        CtxtHandle* pending = m_api.m_calls[0].m_newContext;

        const Raised raised = CatchRaised([&] { m_factory->GetAuthenticatedCredentials(Token("garbled"), output); });
        EXPECT_EQ("IntegratedSecurityAuthFailed", raised.m_key);
        EXPECT_EQ(std::vector<std::string>{"The token supplied to the function is invalid."}, raised.m_parameters);
        EXPECT_TRUE(m_log.Has(LOG_ERROR, "Failed accepting security token: The token supplied to the function is "
                                         "invalid."));

        EXPECT_FALSE(m_factory->GetAuthenticatedCredentials(Token("retry"), output).IsNull());
        EXPECT_EQ(pending, m_api.m_calls[2].m_context);
    }

    TEST_F(DrovoCredentialFactoryTest, AFailedCompletionOfAStartingCallLeavesNothingPending)
    {
        m_api.m_steps.push_back({SEC_I_COMPLETE_NEEDED, "reply"});
        m_api.m_steps.push_back({SEC_E_OK, ""});
        m_api.m_completeStatus = SEC_E_INTERNAL_ERROR;
        TokenBuffer output;
        const Raised raised = CatchRaised([&] { m_factory->GetAuthenticatedCredentials(Token("first"), output); });
        EXPECT_EQ("IntegratedSecurityAuthFailed", raised.m_key);
        EXPECT_TRUE(m_log.Has(LOG_ERROR, "Failed completion while accepting security token: The security package "
                                         "reported an internal error."));
        EXPECT_EQ(1u, m_api.m_deletedContexts.size());

        m_api.m_completeStatus = SEC_E_OK;
        EXPECT_FALSE(m_factory->GetAuthenticatedCredentials(Token("again"), output).IsNull());
        EXPECT_EQ(nullptr, m_api.m_calls[1].m_context);
    }

    TEST_F(DrovoCredentialFactoryTest, AnEstablishedNegotiationIsFollowedByANewOne)
    {
        m_api.m_steps.push_back({SEC_E_OK, ""});
        m_api.m_steps.push_back({SEC_I_CONTINUE_NEEDED, "challenge"});
        TokenBuffer output;
        AutoPtr<ICredentials> first = m_factory->GetAuthenticatedCredentials(Token("a"), output);
        EXPECT_TRUE(m_factory->GetAuthenticatedCredentials(Token("b"), output).IsNull());
        EXPECT_EQ(nullptr, m_api.m_calls[1].m_context);
        EXPECT_NE(m_api.m_calls[0].m_newContext, m_api.m_calls[1].m_newContext);

        // Destroying the factory deletes the negotiation still pending.
        const std::uintptr_t pending = m_api.m_calls[1].m_newContext->m_lower;
        m_factory.Reset();
        EXPECT_EQ(std::vector<std::uintptr_t>{pending}, m_api.m_deletedContexts);
    }

    TEST_F(DrovoCredentialFactoryTest, LocalCredentialsAreOutboundAndTheSecurityServiceLendsItsApi)
    {
        AutoPtr<ICredentials> local = m_factory->GetLocalCredentials();
        EXPECT_EQ(drovo_wstring(u"alice@EXAMPLE.COM"), local->GetName());
        EXPECT_EQ(std::vector<std::uint32_t>{SECPKG_CRED_OUTBOUND}, m_api.m_credentialUses);
        local.Reset();

        auto* api = new FakeSecurityApi();
        DrovoSecurity security{AutoPtr<SecurityApi>(api)};
        EXPECT_EQ(api, security.GetSecurityApi());
        AutoPtr<DrovoCredentialFactory> factory = security.CreateCredentialFactory(&m_log);
        EXPECT_EQ(drovo_wstring(u"alice@EXAMPLE.COM"), factory->GetLocalCredentials()->GetName());
        EXPECT_EQ(1u, api->m_acquired.size());
    }
}
