/*
 * Drives the client side of a token exchange by calling InitializeSecurityContext once per leg.
 * GetToken and UpdateToken share one path: an empty input replaces any existing context with a new
 * one, and a non-empty input continues the current one. The returned token goes to the server,
 * whose reply comes back through UpdateToken. The mutual authentication and delegation requests
 * feed into each leg, so they have to be set before the first token is asked for.
 */
#include "Support/Security/DrovoSecurityContext.h"

#include "Support/ILogger.h"
#include "Support/Security/SecurityApi.h"
#include "Support/Security/SecurityFailure.h"

namespace Drovo::Support
{
    namespace
    {
        constexpr const char* DROVO_SECURITY_CONTEXT_CLASS_NAME = "DrovoSecurityContext";

        // Releases what the implementation allocated into the output descriptor, on every path.
        class OutputTokenGuard
        {
        public:
            OutputTokenGuard(SecurityApi* in_securityApi, SecBuffer& in_buffer)
                : m_securityApi(in_securityApi), m_buffer(in_buffer)
            {
            }
            // Reads m_bytes at destruction, through the reference, and so sees the pointer the
            // provider stored after this guard was built.
            ~OutputTokenGuard() { SecurityImpl::FreeBuffer(m_securityApi, m_buffer.m_bytes); }
            OutputTokenGuard(const OutputTokenGuard&) = delete;
            OutputTokenGuard& operator=(const OutputTokenGuard&) = delete;

        private:
            SecurityApi* m_securityApi;
            SecBuffer& m_buffer;
        };
    }

    DrovoSecurityContext::DrovoSecurityContext(ILogger* in_log, SecurityApi* in_securityApi,
                                               CredHandle* in_credentialHandle, const drovo_wstring& in_targetName)
        : m_log(in_log), m_securityApi(in_securityApi), m_credentialHandle(in_credentialHandle),
          m_targetName(in_targetName), m_context(nullptr), m_requestMutualAuthentication(false),
          m_requestDelegation(false)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_SECURITY_CONTEXT_CLASS_NAME, "DrovoSecurityContext", "unused");
    }

    DrovoSecurityContext::~DrovoSecurityContext()
    {
        DeleteContext();
    }

    // Does nothing without a context, and resets the member so that repeated calls are harmless.
    // The provider is told first because it needs the handle structure that is deleted next.
    void DrovoSecurityContext::DeleteContext() noexcept
    {
        if (nullptr != m_context)
        {
            m_securityApi->DeleteSecurityContext(m_context);
            delete m_context;
            m_context = nullptr;
        }
    }

    TokenBuffer DrovoSecurityContext::GetToken()
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_SECURITY_CONTEXT_CLASS_NAME, "GetToken", "unused");
        // An empty buffer selects the starting branch, so calling this in the middle of an
        // exchange drops that exchange and begins another.
        return UpdateToken(TokenBuffer());
    }

    TokenBuffer DrovoSecurityContext::UpdateToken(TokenBuffer in_inputToken)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_SECURITY_CONTEXT_CLASS_NAME, "UpdateToken", "unused");

        SecBuffer outputBuffer;
        SecBufferDesc output{SECBUFFER_VERSION, 1, &outputBuffer};
        // Declared after outputBuffer so that it is destroyed first, while the buffer it refers to
        // still exists.
        OutputTokenGuard outputGuard(m_securityApi, outputBuffer);

        SecBuffer inputBuffer;
        SecBufferDesc input{SECBUFFER_VERSION, 1, &inputBuffer};
        const bool isContinuing = in_inputToken.HasBytes();
        if (isContinuing)
        {
            // A reply without a context to continue would have the provider write into nothing.
            if (nullptr == m_context)
            {
                SecurityImpl::ThrowInvalidOperation("DrovoSecurityContext::UpdateToken", __FILE__, __LINE__);
            }
            inputBuffer.m_length = static_cast<std::uint32_t>(in_inputToken.GetLength());
            // Points into in_inputToken, which as a by-value parameter lives until the call
            // returns.
            inputBuffer.m_bytes = in_inputToken.GetBytes();
        }
        else
        {
            // A new context replaces the old one, which would otherwise leak in the provider.
            CtxtHandle* fresh = new CtxtHandle();
            // The new handle is allocated before the old context goes, so a failed allocation
            // leaves the current context as it was.
            DeleteContext();
            m_context = fresh;
        }

        // The provider allocates the output token, which is why outputBuffer has no storage of its
        // own and needs the guard. With both requests set, the flags become
        // ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_DELEGATE | ISC_REQ_MUTUAL_AUTH.
        std::uint32_t requirements = ISC_REQ_ALLOCATE_MEMORY;
        if (m_requestDelegation)
        {
            requirements |= ISC_REQ_DELEGATE;
        }
        if (m_requestMutualAuthentication)
        {
            requirements |= ISC_REQ_MUTUAL_AUTH;
        }

        // A named local keeps the converted target name alive for the pointer passed below.
        const std::u16string target = m_targetName.GetAsPlatformWString();
        std::uint32_t attributes = 0;
        // A starting call passes null for the existing context and the input, and m_context
        // receives the new one. A continuing call passes m_context in both places together with
        // the server's token.
        const SecurityStatus status = m_securityApi->InitializeSecurityContext(
            m_credentialHandle, isContinuing ? m_context : nullptr, target.c_str(), requirements, SECURITY_NETWORK_DREP,
            isContinuing ? &input : nullptr, m_context, &output, &attributes);
        // SEC_I_CONTINUE_NEEDED and the other SEC_I_ values are positive and pass this test, so
        // only real errors throw.
        if (status < 0)
        {
            const drovo_wstring text = SecurityImpl::StatusText(m_securityApi, status);
            ERROR_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_SECURITY_CONTEXT_CLASS_NAME, "UpdateToken",
                      "Failed accepting security token: %s", text.GetAsPlatformString().c_str());
            SecurityImpl::Throw(DV_ERR_IS_AUTH_FAILED, text);
        }

        // The provider finishes the token in place, so this must precede the copy that is returned
        // to the caller.
        if ((SEC_I_COMPLETE_NEEDED == status) || (SEC_I_COMPLETE_AND_CONTINUE == status))
        {
            const SecurityStatus completeStatus = m_securityApi->CompleteAuthToken(m_context, &output);
            if (completeStatus < 0)
            {
                const drovo_wstring text = SecurityImpl::StatusText(m_securityApi, completeStatus);
                ERROR_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_SECURITY_CONTEXT_CLASS_NAME, "UpdateToken",
                          "Failed completion while accepting security token: %s", text.GetAsPlatformString().c_str());
                SecurityImpl::Throw(DV_ERR_IS_AUTH_FAILED, text);
            }
        }

        // The choice rests on the token, not on the status: a last leg that still yields a token
        // returns it, because the server needs it.
        if ((0 != outputBuffer.m_length) && (nullptr != outputBuffer.m_bytes))
        {
            DEBUG_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_SECURITY_CONTEXT_CLASS_NAME, "UpdateToken", "Output token size: %llu",
                      static_cast<unsigned long long>(outputBuffer.m_length));
            // The result must hold its own copy of the bytes, since the guard frees the provider's
            // buffer as the function returns.
            return TokenBuffer(outputBuffer.m_bytes, outputBuffer.m_length);
        }

        INFO_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_SECURITY_CONTEXT_CLASS_NAME, "UpdateToken",
                 "Security context has been established.");
        return TokenBuffer();
    }

    void DrovoSecurityContext::SetRequestMutualAuthentication(bool in_request)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_SECURITY_CONTEXT_CLASS_NAME, "SetRequestMutualAuthentication", "unused");
        // Keeps the request the same for all legs of a context. A restart swaps the context
        // without clearing the member, so after the first token request the setting is fixed for
        // this object's lifetime.
        if (nullptr != m_context)
        {
            SecurityImpl::Throw(DV_ERR_SEC_CONTEXT_IN_PROGRESS);
        }
        m_requestMutualAuthentication = in_request;
    }

    bool DrovoSecurityContext::GetRequestMutualAuthentication()
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_SECURITY_CONTEXT_CLASS_NAME, "GetRequestMutualAuthentication", "unused");
        // Tells what was requested, not what the provider granted.
        return m_requestMutualAuthentication;
    }

    void DrovoSecurityContext::SetRequestDelegation(bool in_request)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_SECURITY_CONTEXT_CLASS_NAME, "SetRequestDelegation", "unused");
        // Same rule as for mutual authentication; the throw comes before the assignment, so a
        // refused call leaves the earlier value in place.
        if (nullptr != m_context)
        {
            SecurityImpl::Throw(DV_ERR_SEC_CONTEXT_IN_PROGRESS);
        }
        m_requestDelegation = in_request;
    }

    bool DrovoSecurityContext::GetRequestDelegation()
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_SECURITY_CONTEXT_CLASS_NAME, "GetRequestDelegation", "unused");
        // The request only; whether delegation was granted cannot be learned here.
        return m_requestDelegation;
    }
}
