// The client side of a context over a scripted provider: the requirements each step asks for,
// what a continuing step passes on, the completion step, the established step, the options that
// freeze once a context exists, the failures and the release of everything the provider hands out.
#include "Support/Security/DrovoSecurityContext.h"
#include "SecurityTestSupport.h"

#include <gtest/gtest.h>

using namespace Drovo::Support;
using namespace Drovo::Support::SecurityTest;

namespace
{
    class DrovoSecurityContextTest : public ::testing::Test
    {
    protected:
        AutoPtr<DrovoSecurityContext> MakeContext()
        {
            return AutoPtr<DrovoSecurityContext>(new DrovoSecurityContext(
                &m_log, &m_api, &m_credentials, drovo_wstring(u"HTTP/dw.example.com@EXAMPLE.COM")));
        }

        void TearDown() override { EXPECT_TRUE(m_api.m_liveBuffers.empty()) << "a provider buffer was not released"; }

        RecordingLogger m_log;
        FakeSecurityApi m_api;
        CredHandle m_credentials{7, 0};
    };

    struct OptionCase
    {
        bool m_mutual;
        bool m_delegation;
        std::uint32_t m_requirements;
    };

    class DrovoSecurityContextOptionTest : public DrovoSecurityContextTest,
                                           public ::testing::WithParamInterface<OptionCase>
    {
    };

    TEST_P(DrovoSecurityContextOptionTest, OptionsSetBeforeTheFirstTokenSelectTheRequirements)
    {
        AutoPtr<DrovoSecurityContext> context = MakeContext();
        context->SetRequestMutualAuthentication(GetParam().m_mutual);
        context->SetRequestDelegation(GetParam().m_delegation);
        EXPECT_EQ(GetParam().m_mutual, context->GetRequestMutualAuthentication());
        EXPECT_EQ(GetParam().m_delegation, context->GetRequestDelegation());
        m_api.m_steps.push_back({SEC_I_CONTINUE_NEEDED, "first"});

        EXPECT_EQ("first", AsText(context->GetToken()));
        ASSERT_EQ(1u, m_api.m_calls.size());
        EXPECT_EQ(GetParam().m_requirements, m_api.m_calls[0].m_requirements);
    }

    INSTANTIATE_TEST_SUITE_P(Requirements, DrovoSecurityContextOptionTest,
                             ::testing::Values(OptionCase{false, false, 0x100}, OptionCase{false, true, 0x101},
                                               OptionCase{true, false, 0x102}, OptionCase{true, true, 0x103}));

    TEST_F(DrovoSecurityContextTest, AFreshContextStartsWithoutInputAndContinuesWithTheReply)
    {
        AutoPtr<DrovoSecurityContext> context = MakeContext();
        EXPECT_FALSE(context->GetRequestMutualAuthentication());
        EXPECT_FALSE(context->GetRequestDelegation());
        m_api.m_steps.push_back({SEC_I_CONTINUE_NEEDED, "client-1"});
        m_api.m_steps.push_back({SEC_E_OK, "client-2"});
        m_api.m_steps.push_back({SEC_E_OK, ""});

        EXPECT_EQ("client-1", AsText(context->GetToken()));
        const StepCall start = m_api.m_calls[0];
        EXPECT_EQ(&m_credentials, start.m_credentials);
        EXPECT_EQ(nullptr, start.m_context);
        EXPECT_FALSE(start.m_hasInput);
        EXPECT_NE(nullptr, start.m_newContext);
        EXPECT_EQ("HTTP/dw.example.com@EXAMPLE.COM", start.m_target);
        EXPECT_TRUE(m_log.Has(LOG_DEBUG, "Output token size: 8"));

        EXPECT_EQ("client-2", AsText(context->UpdateToken(Token("server-1"))));
        const StepCall next = m_api.m_calls[1];
        EXPECT_EQ(start.m_newContext, next.m_context);
        EXPECT_EQ(start.m_newContext, next.m_newContext);
        EXPECT_TRUE(next.m_hasInput);
        EXPECT_EQ("server-1", next.m_input);

        TokenBuffer last = context->UpdateToken(Token("server-2"));
        EXPECT_FALSE(last.HasBytes());
        EXPECT_EQ(0u, last.GetLength());
        EXPECT_TRUE(m_log.Has(LOG_INFO, "Security context has been established."));
        EXPECT_TRUE(m_api.m_completed.empty());
    }

    TEST_F(DrovoSecurityContextTest, OptionsAreRefusedOnceAContextExistsAndLaterStepsKeepThem)
    {
        AutoPtr<DrovoSecurityContext> context = MakeContext();
        context->SetRequestMutualAuthentication(true);
        m_api.m_steps.push_back({SEC_I_CONTINUE_NEEDED, "client-1"});
        m_api.m_steps.push_back({SEC_E_OK, ""});
        context->GetToken();

        for (auto set :
             {&DrovoSecurityContext::SetRequestMutualAuthentication, &DrovoSecurityContext::SetRequestDelegation})
        {
            const Raised raised = CatchRaised([&] { ((*context.Get()).*set)(false); });
            EXPECT_EQ("SecurityContextInProgress", raised.m_key);
            EXPECT_TRUE(raised.m_parameters.empty());
        }
        EXPECT_TRUE(context->GetRequestMutualAuthentication());
        EXPECT_FALSE(context->GetRequestDelegation());

        context->UpdateToken(Token("server-1"));
        EXPECT_EQ(0x102u, m_api.m_calls[1].m_requirements);
    }

    TEST_F(DrovoSecurityContextTest, ACompletionStatusCompletesTheTokenBeforeItIsReturned)
    {
        AutoPtr<DrovoSecurityContext> context = MakeContext();
        m_api.m_steps.push_back({SEC_I_COMPLETE_NEEDED, "needs-completion"});
        EXPECT_EQ("needs-completion", AsText(context->GetToken()));
        ASSERT_EQ(1u, m_api.m_completed.size());
        EXPECT_EQ(m_api.m_calls[0].m_newContext, m_api.m_completed[0]);
    }

    TEST_F(DrovoSecurityContextTest, AnInputWithALengthButNoBytesStartsANewContext)
    {
        AutoPtr<DrovoSecurityContext> context = MakeContext();
        m_api.m_steps.push_back({SEC_I_CONTINUE_NEEDED, "client-1"});
        m_api.m_steps.push_back({SEC_I_CONTINUE_NEEDED, "client-again"});
        context->GetToken();
        const std::uintptr_t firstContext = m_api.m_calls[0].m_newContext->m_lower;

        EXPECT_EQ("client-again", AsText(context->UpdateToken(TokenBuffer(nullptr, 40))));
        EXPECT_EQ(nullptr, m_api.m_calls[1].m_context);
        EXPECT_FALSE(m_api.m_calls[1].m_hasInput);
        // The replaced context is deleted rather than left behind in the provider.
        EXPECT_EQ(std::vector<std::uintptr_t>{firstContext}, m_api.m_deletedContexts);

        context.Reset();
        EXPECT_EQ(2u, m_api.m_deletedContexts.size());
    }

    TEST_F(DrovoSecurityContextTest, AReplyBeforeAnyContextIsRefused)
    {
        AutoPtr<DrovoSecurityContext> context = MakeContext();
        const Raised raised = CatchRaised([&] { context->UpdateToken(Token("unexpected")); });
        EXPECT_EQ("InvalidOperation", raised.m_key);
        ASSERT_EQ(3u, raised.m_parameters.size());
        EXPECT_EQ("DrovoSecurityContext::UpdateToken", raised.m_parameters[0]);
        EXPECT_TRUE(m_api.m_calls.empty());
    }

    struct FailureCase
    {
        SecurityStatus m_stepStatus;
        SecurityStatus m_completeStatus;
        const char* m_logLine;
    };

    class DrovoSecurityContextFailureTest : public DrovoSecurityContextTest,
                                            public ::testing::WithParamInterface<FailureCase>
    {
    };

    TEST_P(DrovoSecurityContextFailureTest, AFailedStepLogsAndRaisesWithTheStatusTextAndKeepsTheContext)
    {
        AutoPtr<DrovoSecurityContext> context = MakeContext();
        m_api.m_steps.push_back({GetParam().m_stepStatus, "partial"});
        m_api.m_completeStatus = GetParam().m_completeStatus;

        const Raised raised = CatchRaised([&] { context->GetToken(); });
        EXPECT_EQ("IntegratedSecurityAuthFailed", raised.m_key);
        EXPECT_EQ(DIAG_GENERAL_ERROR, raised.m_state);
        EXPECT_EQ(std::vector<std::string>{"The token supplied to the function is invalid."}, raised.m_parameters);
        EXPECT_TRUE(m_log.Has(LOG_ERROR, GetParam().m_logLine));
        EXPECT_FALSE(m_log.Mentions("partial"));

        // The structure stays: options remain frozen.
        EXPECT_EQ("SecurityContextInProgress", CatchRaised([&] { context->SetRequestDelegation(true); }).m_key);
    }

    INSTANTIATE_TEST_SUITE_P(
        Failures, DrovoSecurityContextFailureTest,
        ::testing::Values(
            FailureCase{SEC_E_INVALID_TOKEN, SEC_E_OK,
                        "Failed accepting security token: The token supplied to the function is invalid."},
            FailureCase{SEC_I_COMPLETE_AND_CONTINUE, SEC_E_INVALID_TOKEN,
                        "Failed completion while accepting security token: The token supplied to the function is "
                        "invalid."}));

    TEST_F(DrovoSecurityContextTest, AnUnknownStatusIsNamedByItsCode)
    {
        AutoPtr<DrovoSecurityContext> context = MakeContext();
        m_api.m_steps.push_back({static_cast<SecurityStatus>(0x80091234u), ""});
        const Raised raised = CatchRaised([&] { context->GetToken(); });
        EXPECT_EQ(std::vector<std::string>{"Status Code: 2148078132"}, raised.m_parameters);
    }
}
