/*
 * Represents a client by its accepted security context: the context yields the client's name and
 * lets work run under the client's identity. The object owns the context and releases it through
 * the borrowed SecurityApi, which must therefore outlive it. A failing security call is logged and
 * then thrown with its status text. Requests for a credential handle or a further security context
 * are refused with an invalid-operation error.
 */
#include "Support/Security/DrovoAuthenticatedCredentials.h"

#include "Support/ILogger.h"
#include "Support/Security/ISecurityContext.h"
#include "Support/Security/SecurityApi.h"
#include "Support/Security/SecurityFailure.h"

namespace Drovo::Support
{
    namespace
    {
        constexpr const char* DROVO_AUTHENTICATED_CREDENTIALS_CLASS_NAME = "DrovoAuthenticatedCredentials";

        // Impersonates the client for its lifetime; the revert runs also when the work throws.
        class AutoImpersonate
        {
        public:
            AutoImpersonate(ILogger* in_log, SecurityApi* in_securityApi, CtxtHandle* in_context)
                : m_securityApi(in_securityApi), m_context(in_context)
            {
                const SecurityStatus status = m_securityApi->ImpersonateSecurityContext(m_context);
                // Only a negative status is a failure; zero and positive values let the work go
                // on.
                if (status < 0)
                {
                    ERROR_LOG(in_log, SecurityImpl::LOG_NAMESPACE, DROVO_AUTHENTICATED_CREDENTIALS_CLASS_NAME, "ExecuteAs",
                              "Failed to apply credential impersonation: ");
                    // Throwing from the constructor means the destructor does not run, so an
                    // impersonation that never began is not reverted.
                    SecurityImpl::Throw(DV_ERR_IS_IMPERSONATION_FAILED,
                                        SecurityImpl::StatusText(m_securityApi, status));
                }
            }
            ~AutoImpersonate() { m_securityApi->RevertSecurityContext(m_context); }
            // A copy would revert the same context a second time, so copying is ruled out.
            AutoImpersonate(const AutoImpersonate&) = delete;
            AutoImpersonate& operator=(const AutoImpersonate&) = delete;

        private:
            SecurityApi* m_securityApi;
            CtxtHandle* m_context;
        };
    }

    // Takes ownership of the context, which must have been allocated with new because the
    // destructor uses delete on it.
    DrovoAuthenticatedCredentials::DrovoAuthenticatedCredentials(ILogger* in_log, SecurityApi* in_securityApi,
                                                                 CtxtHandle* in_acceptedContext)
        : AbstractCredentials(in_log, in_securityApi), m_acceptedContext(in_acceptedContext)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_AUTHENTICATED_CREDENTIALS_CLASS_NAME, "DrovoAuthenticatedCredentials", "unused");
    }

    DrovoAuthenticatedCredentials::~DrovoAuthenticatedCredentials()
    {
        if (nullptr != m_acceptedContext)
        {
            // The API call comes first because it still needs the handle's storage, which the
            // delete then frees.
            m_securityApi->DeleteSecurityContext(m_acceptedContext);
            delete m_acceptedContext;
        }
    }

    // Neither this method nor the three after it has a return statement: each relies on
    // ThrowInvalidOperation not coming back.
    AutoPtr<ISecurityContext> DrovoAuthenticatedCredentials::GetSecurityContext(const drovo_wstring&,
                                                                                const drovo_wstring&)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_AUTHENTICATED_CREDENTIALS_CLASS_NAME, "GetSecurityContext", "unused");
        SecurityImpl::ThrowInvalidOperation("DrovoAuthenticatedCredentials::GetSecurityContext", __FILE__, __LINE__);
    }

    AutoPtr<ISecurityContext> DrovoAuthenticatedCredentials::GetSecurityContext(const drovo_wstring&)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_AUTHENTICATED_CREDENTIALS_CLASS_NAME, "GetSecurityContext", "unused");
        SecurityImpl::ThrowInvalidOperation("DrovoAuthenticatedCredentials::GetSecurityContext", __FILE__, __LINE__);
    }

    CredHandle* DrovoAuthenticatedCredentials::GetCredentialHandle(const drovo_wstring&)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_AUTHENTICATED_CREDENTIALS_CLASS_NAME, "GetCredentialHandle", "unused");
        SecurityImpl::ThrowInvalidOperation("DrovoAuthenticatedCredentials::GetCredentialHandle", __FILE__, __LINE__);
    }

    CredHandle* DrovoAuthenticatedCredentials::GetCredentialHandle()
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_AUTHENTICATED_CREDENTIALS_CLASS_NAME, "GetCredentialHandle", "unused");
        SecurityImpl::ThrowInvalidOperation("DrovoAuthenticatedCredentials::GetCredentialHandle", __FILE__, __LINE__);
    }

    drovo_wstring DrovoAuthenticatedCredentials::GetName()
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_AUTHENTICATED_CREDENTIALS_CLASS_NAME, "GetName", "unused");
        // Starts as null so that the failure path passes on a defined value even if the query
        // wrote nothing.
        char16_t* rawName = nullptr;
        const SecurityStatus status = m_securityApi->QueryContextNames(m_acceptedContext, &rawName);
        if (status < 0)
        {
            // Freed before the throw below, which leaves the method and would otherwise lose the
            // only pointer to the buffer.
            SecurityImpl::FreeBuffer(m_securityApi, rawName);
            // Fetched once, because both the log line and the exception carry it.
            const drovo_wstring text = SecurityImpl::StatusText(m_securityApi, status);
            ERROR_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_AUTHENTICATED_CREDENTIALS_CLASS_NAME, "GetName", "Failed to query context for name: %s",
                      text.GetAsPlatformString().c_str());
            SecurityImpl::Throw(DV_ERR_FAILED_GET_USERNAME, text);
        }

        // Runs only after a successful query; rawName is not used again in this method once it has
        // been handed over.
        const drovo_wstring name = SecurityImpl::TakeUserName(m_securityApi, rawName);
        return name;
    }

    void* DrovoAuthenticatedCredentials::ExecuteAs(IExecuteAsWork& in_work)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_AUTHENTICATED_CREDENTIALS_CLASS_NAME, "ExecuteAs", "unused");
        // Must be a named local declared before the work runs: it lives until the method returns,
        // so Run is called under the client's identity. If impersonation fails, the constructor
        // throws and Run is never called.
        AutoImpersonate impersonation(m_log, m_securityApi, m_acceptedContext);
        // The result is computed before the guard's destructor reverts, so the caller receives the
        // pointer, unchanged, after the impersonation has ended.
        return in_work.Run();
    }
}
