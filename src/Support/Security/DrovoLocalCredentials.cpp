/*
 * Acquires Kerberos credential handles on demand and keeps them in a case-insensitive table keyed
 * by user principal name. Both GetCredentialHandle forms look for a stored handle first and fall
 * back to DelayAcquireCredentials, which asks the system for a handle, reads back whose it is and
 * only then stores it. Until it is stored, a PendingHandle owns it, so an exception on the way
 * releases it. The table owns the stored handles, while m_defaultCredentialHandle and the security
 * contexts made here merely borrow them.
 */
#include "Support/Security/DrovoLocalCredentials.h"

#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"
#include "Support/Security/DrovoSecurityContext.h"
#include "Support/Security/SecurityApi.h"
#include "Support/Security/SecurityFailure.h"

#include <string>

namespace Drovo::Support
{
    namespace
    {
        constexpr const char* DROVO_LOCAL_CREDENTIALS_CLASS_NAME = "DrovoLocalCredentials";
        // Named in each acquisition, so the handles are for this package rather than a negotiated
        // one.
        constexpr const char* KERBEROS_PACKAGE = "Kerberos";

        // A handle acquired but not yet stored: released unless kept.
        class PendingHandle
        {
        public:
            // Allocates the structure for the provider to fill; nothing is acquired yet, hence the
            // false flag.
            explicit PendingHandle(SecurityApi* in_securityApi)
                : m_securityApi(in_securityApi), m_handle(new CredHandle()), m_isAcquired(false)
            {
            }
            ~PendingHandle()
            {
                // Null after Keep, when the table has taken over. Otherwise the memory is freed,
                // preceded by FreeCredentialsHandle only if acquisition succeeded, since an
                // unfilled handle has nothing to give back.
                if (nullptr != m_handle)
                {
                    if (m_isAcquired)
                    {
                        m_securityApi->FreeCredentialsHandle(m_handle);
                    }
                    delete m_handle;
                }
            }
            PendingHandle(const PendingHandle&) = delete;
            PendingHandle& operator=(const PendingHandle&) = delete;

            CredHandle* Get() const { return m_handle; }
            void SetAcquired() { m_isAcquired = true; }
            // Ends this object's ownership; the caller must store the result at once or the handle
            // leaks.
            CredHandle* Keep()
            {
                CredHandle* handle = m_handle;
                m_handle = nullptr;
                return handle;
            }

        private:
            SecurityApi* m_securityApi;
            CredHandle* m_handle;
            bool m_isAcquired;
        };
    }

    // Acquires nothing, so construction succeeds even when the user has no credentials; errors
    // appear at the first call that needs a handle.
    DrovoLocalCredentials::DrovoLocalCredentials(ILogger* in_log, SecurityApi* in_securityApi, bool in_isInbound)
        : AbstractCredentials(in_log, in_securityApi), m_isInbound(in_isInbound), m_defaultCredentialHandle(nullptr),
          m_credentials(CaseInsensitiveKeyLess(0))
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_LOCAL_CREDENTIALS_CLASS_NAME, "DrovoLocalCredentials", "unused");
    }

    DrovoLocalCredentials::~DrovoLocalCredentials()
    {
        // The default handle is one of these entries, so freeing it separately would release it
        // twice.
        for (auto& entry : m_credentials)
        {
            m_securityApi->FreeCredentialsHandle(entry.second);
            delete entry.second;
        }
    }

    AutoPtr<ISecurityContext> DrovoLocalCredentials::GetSecurityContext(const drovo_wstring& in_userPrincipalName,
                                                                        const drovo_wstring& in_targetName)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_LOCAL_CREDENTIALS_CLASS_NAME, "GetSecurityContext", "unused");
        // The context borrows the table's handle, so this object must stay alive as long as the
        // context does.
        return AutoPtr<ISecurityContext>(
            new DrovoSecurityContext(m_log, m_securityApi, GetCredentialHandle(in_userPrincipalName), in_targetName));
    }

    AutoPtr<ISecurityContext> DrovoLocalCredentials::GetSecurityContext(const drovo_wstring& in_targetName)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_LOCAL_CREDENTIALS_CLASS_NAME, "GetSecurityContext", "unused");
        return AutoPtr<ISecurityContext>(
            new DrovoSecurityContext(m_log, m_securityApi, GetCredentialHandle(), in_targetName));
    }

    drovo_wstring DrovoLocalCredentials::GetName()
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_LOCAL_CREDENTIALS_CLASS_NAME, "GetName", "unused");
        // May acquire the default handle first, and so can throw an acquisition error as well as a
        // name error.
        return GetName(GetCredentialHandle());
    }

    void* DrovoLocalCredentials::ExecuteAs(IExecuteAsWork& in_work)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_LOCAL_CREDENTIALS_CLASS_NAME, "ExecuteAs", "unused");
        return in_work.Run();
    }

    CredHandle* DrovoLocalCredentials::GetCredentialHandle(const drovo_wstring& in_userPrincipalName)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_LOCAL_CREDENTIALS_CLASS_NAME, "GetCredentialHandle", "unused");
        CredHandle* credHandle = nullptr;
        // The comparison ignores case, so two spellings of one principal share a handle.
        const auto found = m_credentials.find(in_userPrincipalName);
        if (m_credentials.end() != found)
        {
            credHandle = found->second;
        }
        else
        {
            credHandle = DelayAcquireCredentials(in_userPrincipalName);
        }
        DROVO_ASSERT(credHandle);
        return credHandle;
    }

    CredHandle* DrovoLocalCredentials::GetCredentialHandle()
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_LOCAL_CREDENTIALS_CLASS_NAME, "GetCredentialHandle", "unused");
        if (nullptr == m_defaultCredentialHandle)
        {
            // The result can be ignored because a null name makes DelayAcquireCredentials set
            // m_defaultCredentialHandle itself.
            DelayAcquireCredentials(drovo_wstring());
        }
        DROVO_ASSERT(m_defaultCredentialHandle);
        return m_defaultCredentialHandle;
    }

    drovo_wstring DrovoLocalCredentials::GetName(CredHandle* in_credentialHandle)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_LOCAL_CREDENTIALS_CLASS_NAME, "GetName", "unused");
        char16_t* rawName = nullptr;
        // DelayAcquireCredentials also calls this on a handle that is not in the table yet, so it
        // must depend on nothing but its argument.
        const SecurityStatus status = m_securityApi->QueryCredentialsNames(in_credentialHandle, &rawName);
        if (status < 0)
        {
            // Releases whatever the failed query may have left in rawName before the throw.
            SecurityImpl::FreeBuffer(m_securityApi, rawName);
            const drovo_wstring text = SecurityImpl::StatusText(m_securityApi, status);
            ERROR_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_LOCAL_CREDENTIALS_CLASS_NAME, "GetName", "Failed to get name: %s",
                      text.GetAsPlatformString().c_str());
            SecurityImpl::Throw(DV_ERR_FAILED_GET_USERNAME, text);
        }

        const drovo_wstring name = SecurityImpl::TakeUserName(m_securityApi, rawName);

        INFO_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_LOCAL_CREDENTIALS_CLASS_NAME, "GetName",
                 "Successfully queried credentials to get username: %s", name.GetAsPlatformString().c_str());
        return name;
    }

    // Acquires, verifies, then stores. For example, a request for "svc@REALM" stores handle A
    // under that name. A later default request acquires B, whose name reads back as "svc@realm";
    // the lookup finds A, A becomes the default too, and B is released when pending goes out of
    // scope.
    CredHandle* DrovoLocalCredentials::DelayAcquireCredentials(const drovo_wstring& in_userPrincipalName)
    {
        ENTRANCE_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_LOCAL_CREDENTIALS_CLASS_NAME, "DelayAcquireCredentials", "unused");
        PendingHandle pending(m_securityApi);
        // Null, not empty, selects the current user: an empty but non-null name would be passed on
        // as a principal.
        const bool hasPrincipal = !in_userPrincipalName.IsNull();
        // Held in a local so that the c_str pointer stays valid during the acquisition call.
        const std::string principal = hasPrincipal ? in_userPrincipalName.GetAsPlatformString() : std::string();

        const SecurityStatus status = m_securityApi->AcquireCredentialsHandle(
            hasPrincipal ? principal.c_str() : nullptr, KERBEROS_PACKAGE,
            m_isInbound ? SECPKG_CRED_INBOUND : SECPKG_CRED_OUTBOUND, pending.Get());
        // Stricter than the negative-status tests elsewhere: anything but SEC_E_OK counts as
        // failure.
        if (SEC_E_OK != status)
        {
            const drovo_wstring text = SecurityImpl::StatusText(m_securityApi, status);
            ERROR_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_LOCAL_CREDENTIALS_CLASS_NAME, "DelayAcquireCredentials",
                      "Failed to acquire credentials: %s", text.GetAsPlatformString().c_str());
            SecurityImpl::Throw(DV_ERR_IS_ACQUIRE_CRED_FAILED, text);
        }
        // Must come before GetName, which can throw; from here on the destructor also returns the
        // handle to the provider.
        pending.SetAcquired();

        const drovo_wstring name = GetName(pending.Get());
        // Guards the table's rule that a handle sits under its own user's name. Asking for
        // "a@REALM" and reading back "A@realm" passes; reading back "b@REALM" throws, and pending
        // releases the handle.
        if (hasPrincipal && !name.IsEqualIgnoreCase(in_userPrincipalName))
        {
            ERROR_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_LOCAL_CREDENTIALS_CLASS_NAME, "DelayAcquireCredentials",
                      "Failed to acquire credentials: %s", principal.c_str());
            SecurityImpl::Throw(DV_ERR_IS_ACQUIRE_CRED_FAILED, in_userPrincipalName);
        }

        INFO_LOG(m_log, SecurityImpl::LOG_NAMESPACE, DROVO_LOCAL_CREDENTIALS_CLASS_NAME, "DelayAcquireCredentials",
                 "Successfully acquired credentials for current user.");

        if (hasPrincipal)
        {
            // The slot is created before Keep gives up ownership. Should the insertion throw,
            // pending still releases the handle.
            CredHandle*& slot = m_credentials[in_userPrincipalName];
            slot = pending.Keep();
            return slot;
        }

        // This lookup is needed because overwriting an existing entry would leak its handle and
        // pull it from under contexts that borrow it.
        const auto found = m_credentials.find(name);
        if (m_credentials.end() != found)
        {
            // The current user was asked for by name before: one handle serves both.
            m_defaultCredentialHandle = found->second;
            return m_defaultCredentialHandle;
        }
        CredHandle*& slot = m_credentials[name];
        slot = pending.Keep();
        // Default and table entry now point to the same handle, so a later request for this user
        // by name finds it without acquiring again.
        m_defaultCredentialHandle = slot;
        return slot;
    }
}
