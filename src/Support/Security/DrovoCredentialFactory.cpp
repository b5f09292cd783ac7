/*
 * Runs the accepting side of a token exchange, one client token per GetAuthenticatedCredentials
 * call, and creates credentials for the current user. Each call feeds the client's token to
 * AcceptSecurityContext and passes back whatever token the provider produced. While more legs are
 * needed, the half-built context stays in m_pendingContext and the caller gets an empty pointer.
 * Once established, the context moves into a DrovoAuthenticatedCredentials and the member is
 * cleared, which is what lets the next call start afresh. The inbound server credentials are made
 * once and reused by later negotiations.
 */
#include "Support/Security/DrovoCredentialFactory.h"

#include "Support/ILogger.h"
#include "Support/Security/DrovoAuthenticatedCredentials.h"
#include "Support/Security/DrovoLocalCredentials.h"
#include "Support/Security/SecurityApi.h"
#include "Support/Security/SecurityFailure.h"

namespace Drovo::Support
{
    namespace
    {
        constexpr const char* DROVO_CREDENTIAL_FACTORY_CLASS_NAME = "DrovoCredentialFactory";
        constexpr const char* FUNCTION_NAME = "GetAuthenticatedCredentials";
    }

    DrovoCredentialFactory::DrovoCredentialFactory(ILogger* in_log, SecurityApi* in_securityApi)
        : m_log(in_log), m_securityApi(in_securityApi), m_serverCredentials(nullptr), m_pendingContext(nullptr)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_CREDENTIAL_FACTORY_CLASS_NAME, "DrovoCredentialFactory", "unused");
    }

    DrovoCredentialFactory::~DrovoCredentialFactory()
    {
        // Non-null only when an exchange was left unfinished; an established context has already
        // passed to the credentials that were handed out.
        if (nullptr != m_pendingContext)
        {
            m_securityApi->DeleteSecurityContext(m_pendingContext);
            delete m_pendingContext;
        }
        delete m_serverCredentials;
    }

    AutoPtr<ICredentials> DrovoCredentialFactory::GetLocalCredentials()
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_CREDENTIAL_FACTORY_CLASS_NAME, "GetLocalCredentials", "unused");
        // False selects outbound use, for opening client contexts. Each call builds a separate
        // object with its own handle table.
        return AutoPtr<ICredentials>(new DrovoLocalCredentials(m_log, m_securityApi, false));
    }

    AutoPtr<ICredentials> DrovoCredentialFactory::GetAuthenticatedCredentials(TokenBuffer in_inputToken,
                                                                              TokenBuffer& io_outputToken)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_CREDENTIAL_FACTORY_CLASS_NAME, FUNCTION_NAME, "unused");

        // This only builds the object. The Kerberos handle is acquired when GetCredentialHandle
        // runs as an argument of AcceptSecurityContext, so that failure surfaces inside the try
        // block below.
        if (nullptr == m_serverCredentials)
        {
            m_serverCredentials = new DrovoLocalCredentials(m_log, m_securityApi, true);
        }
        // No pending context: this call starts a negotiation (also after an earlier one ended).
        const bool isStarting = (nullptr == m_pendingContext);
        // On a continuing call newContext and m_pendingContext are the same pointer, so the catch
        // block must not delete it there.
        CtxtHandle* newContext = isStarting ? new CtxtHandle() : m_pendingContext;
        try
        {
            DEBUG_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_CREDENTIAL_FACTORY_CLASS_NAME, FUNCTION_NAME,
                      "The size of received security token from client is : %llu bytes",
                      static_cast<unsigned long long>(in_inputToken.GetLength()));

            SecBuffer inputBuffer{static_cast<std::uint32_t>(in_inputToken.GetLength()), SECBUFFER_TOKEN,
                                  in_inputToken.GetBytes()};
            SecBufferDesc input{SECBUFFER_VERSION, 1, &inputBuffer};
            SecBuffer outputBuffer;
            SecBufferDesc output{SECBUFFER_VERSION, 1, &outputBuffer};

            // Frees the token the provider allocated. It holds a reference because m_bytes is
            // filled in only later, and being local to the try block it runs before the catch
            // handler does.
            struct OutputRelease
            {
                SecurityApi* m_api;
                SecBuffer& m_buffer;
                ~OutputRelease() { SecurityImpl::FreeBuffer(m_api, m_buffer.m_bytes); }
            } outputRelease{m_securityApi, outputBuffer};

            std::uint32_t attributes = 0;
            // The first leg passes a null existing context and has the provider fill newContext;
            // later legs pass the same handle as both existing and new context.
            // ASC_REQ_ALLOCATE_MEMORY is why outputBuffer can start without storage.
            const SecurityStatus status = m_securityApi->AcceptSecurityContext(
                m_serverCredentials->GetCredentialHandle(), isStarting ? nullptr : m_pendingContext, &input,
                ASC_REQ_DELEGATE | ASC_REQ_MUTUAL_AUTH | ASC_REQ_ALLOCATE_MEMORY, SECURITY_NETWORK_DREP, newContext,
                &output, &attributes);
            // Only negative statuses are errors; the SEC_I_ values tested below are positive and
            // mean success with more to do.
            if (status < 0)
            {
                const drovo_wstring text = SecurityImpl::StatusText(m_securityApi, status);
                ERROR_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_CREDENTIAL_FACTORY_CLASS_NAME, FUNCTION_NAME,
                          "Failed accepting security token: %s", text.GetAsPlatformString().c_str());
                SecurityImpl::Throw(DV_ERR_IS_AUTH_FAILED, text);
            }
            // From here the provider holds the context: it must be deleted, not just freed.
            m_pendingContext = newContext;

            // Completion works on the output token, so it has to happen before that token is
            // copied out for the client.
            if ((SEC_I_COMPLETE_NEEDED == status) || (SEC_I_COMPLETE_AND_CONTINUE == status))
            {
                const SecurityStatus completeStatus = m_securityApi->CompleteAuthToken(m_pendingContext, &output);
                if (completeStatus < 0)
                {
                    const drovo_wstring text = SecurityImpl::StatusText(m_securityApi, completeStatus);
                    ERROR_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_CREDENTIAL_FACTORY_CLASS_NAME, FUNCTION_NAME,
                              "Failed completion while accepting security token: %s",
                              text.GetAsPlatformString().c_str());
                    SecurityImpl::Throw(DV_ERR_IS_AUTH_FAILED, text);
                }
            }

            // SEC_I_COMPLETE_NEEDED alone leaves this false: after the completion above, the
            // context is established. SEC_I_COMPLETE_AND_CONTINUE takes both the completion step
            // and another leg.
            const bool isContinuing = (SEC_I_CONTINUE_NEEDED == status) || (SEC_I_COMPLETE_AND_CONTINUE == status);
            if (!isContinuing)
            {
                INFO_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_CREDENTIAL_FACTORY_CLASS_NAME, FUNCTION_NAME,
                         "Security context has been established.");
            }

            // The final leg can produce a token too, so the caller has to look at io_outputToken
            // even when credentials are returned.
            if ((0 != outputBuffer.m_length) && (nullptr != outputBuffer.m_bytes))
            {
                DEBUG_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_CREDENTIAL_FACTORY_CLASS_NAME, FUNCTION_NAME,
                          "The generated security token to be sent is %llu bytes.",
                          static_cast<unsigned long long>(outputBuffer.m_length));
                io_outputToken.Assign(outputBuffer.m_bytes, outputBuffer.m_length);
            }
            else
            {
                io_outputToken.Clear();
            }

            if (isContinuing)
            {
                // An empty pointer tells the caller to send the output token and call again with
                // the client's reply.
                return AutoPtr<ICredentials>();
            }
            AutoPtr<ICredentials> credentials(
                new DrovoAuthenticatedCredentials(m_log, m_securityApi, m_pendingContext));
            // Cleared only after the new owner exists. If its construction throws, the member
            // still refers to the context and the catch block or a later call can deal with it.
            m_pendingContext = nullptr;
            return credentials;
        }
        catch (...)
        {
            // A failed starting call leaves nothing pending, as before it; a failed continuing
            // call leaves its negotiation pending.
            if (isStarting)
            {
                // Equal only if AcceptSecurityContext succeeded before something threw. When the
                // accept itself failed, the member is still null and just the memory is released.
                if (m_pendingContext == newContext)
                {
                    m_securityApi->DeleteSecurityContext(newContext);
                    m_pendingContext = nullptr;
                }
                delete newContext;
            }
            throw;
        }
    }
}
