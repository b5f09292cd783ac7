// SecurityApi: the one door of the credential classes and the security context to the platform's
// Kerberos facility. The calls and their status codes follow the Windows security-provider
// interface that the classes were designed for; on this platform the default implementation
// (CreatePlatformApi) answers every call "package not available" unless the driver-wide setting
// "GSSAPI_LIB_NAME" names a GSSAPI library, which is then loaded by name on first use and the
// calls are mapped onto it. Tests inject their own implementation.
//
// Buffers that an implementation allocates for the caller (output tokens, names) are released
// with FreeContextBuffer; implementations wipe token bytes before they release them.
#ifndef DROVO_SUPPORT_SECURITY_SECURITYAPI_H
#define DROVO_SUPPORT_SECURITY_SECURITYAPI_H

#include "Support/AutoPtr.h"

#include <cstdint>

namespace Drovo::Support
{
    class drovo_wstring;
    class ILogger;

    // Negative values are failures, 0 is success, positive values are informational.
    using SecurityStatus = std::int32_t;

    constexpr SecurityStatus SEC_E_OK = 0;
    constexpr SecurityStatus SEC_I_CONTINUE_NEEDED = 0x00090312;
    constexpr SecurityStatus SEC_I_COMPLETE_NEEDED = 0x00090313;
    constexpr SecurityStatus SEC_I_COMPLETE_AND_CONTINUE = 0x00090314;
    constexpr SecurityStatus SEC_E_INVALID_HANDLE = static_cast<SecurityStatus>(0x80090301u);
    constexpr SecurityStatus SEC_E_UNSUPPORTED_FUNCTION = static_cast<SecurityStatus>(0x80090302u);
    constexpr SecurityStatus SEC_E_TARGET_UNKNOWN = static_cast<SecurityStatus>(0x80090303u);
    constexpr SecurityStatus SEC_E_INTERNAL_ERROR = static_cast<SecurityStatus>(0x80090304u);
    constexpr SecurityStatus SEC_E_SECPKG_NOT_FOUND = static_cast<SecurityStatus>(0x80090305u);
    constexpr SecurityStatus SEC_E_INVALID_TOKEN = static_cast<SecurityStatus>(0x80090308u);
    constexpr SecurityStatus SEC_E_LOGON_DENIED = static_cast<SecurityStatus>(0x8009030Cu);
    constexpr SecurityStatus SEC_E_UNKNOWN_CREDENTIALS = static_cast<SecurityStatus>(0x8009030Du);
    constexpr SecurityStatus SEC_E_NO_CREDENTIALS = static_cast<SecurityStatus>(0x8009030Eu);
    constexpr SecurityStatus SEC_E_CONTEXT_EXPIRED = static_cast<SecurityStatus>(0x80090317u);
    constexpr SecurityStatus SEC_E_WRONG_PRINCIPAL = static_cast<SecurityStatus>(0x80090322u);

    constexpr std::uint32_t SECPKG_CRED_INBOUND = 1;
    constexpr std::uint32_t SECPKG_CRED_OUTBOUND = 2;
    constexpr std::uint32_t SECBUFFER_TOKEN = 2;
    constexpr std::uint32_t SECBUFFER_VERSION = 0;
    constexpr std::uint32_t SECURITY_NETWORK_DREP = 0;

    constexpr std::uint32_t ISC_REQ_DELEGATE = 0x1;
    constexpr std::uint32_t ISC_REQ_MUTUAL_AUTH = 0x2;
    constexpr std::uint32_t ISC_REQ_ALLOCATE_MEMORY = 0x100;
    constexpr std::uint32_t ASC_REQ_DELEGATE = 0x1;
    constexpr std::uint32_t ASC_REQ_MUTUAL_AUTH = 0x2;
    constexpr std::uint32_t ASC_REQ_ALLOCATE_MEMORY = 0x100;

    // Name formats of TranslateName.
    constexpr std::uint32_t NAME_SAM_COMPATIBLE = 2;
    constexpr std::uint32_t NAME_USER_PRINCIPAL = 8;

    // Two words filled by the implementation; all zero means "nothing acquired / no context".
    struct CredHandle
    {
        std::uintptr_t m_lower = 0;
        std::uintptr_t m_upper = 0;
    };

    struct CtxtHandle
    {
        std::uintptr_t m_lower = 0;
        std::uintptr_t m_upper = 0;
    };

    struct SecBuffer
    {
        std::uint32_t m_length = 0;
        std::uint32_t m_type = SECBUFFER_TOKEN;
        void* m_bytes = nullptr;
    };

    struct SecBufferDesc
    {
        std::uint32_t m_version = SECBUFFER_VERSION;
        std::uint32_t m_count = 0;
        SecBuffer* m_buffers = nullptr;
    };

    class SecurityApi
    {
    public:
        virtual ~SecurityApi() = default;

        // in_principal null: the current user. in_package is "Kerberos".
        virtual SecurityStatus AcquireCredentialsHandle(const char* in_principal, const char* in_package,
                                                        std::uint32_t in_credentialUse, CredHandle* out_handle) = 0;
        virtual SecurityStatus FreeCredentialsHandle(CredHandle* in_handle) = 0;

        // The name of the handle's user, NUL-terminated, released with FreeContextBuffer.
        virtual SecurityStatus QueryCredentialsNames(CredHandle* in_handle, char16_t** out_name) = 0;
        // The name of the context's client, NUL-terminated, released with FreeContextBuffer.
        virtual SecurityStatus QueryContextNames(CtxtHandle* in_context, char16_t** out_name) = 0;

        // Writes the translated name, NUL-terminated, into out_name; *io_size is the buffer's
        // capacity in characters on entry and the characters written on return. False: no translation.
        virtual bool TranslateName(const char16_t* in_name, std::uint32_t in_fromFormat, std::uint32_t in_toFormat,
                                   char16_t* out_name, std::uint32_t* io_size) = 0;

        // Client step: in_context null starts a context in io_newContext.
        virtual SecurityStatus InitializeSecurityContext(CredHandle* in_credentials, CtxtHandle* in_context,
                                                         const char16_t* in_targetName, std::uint32_t in_requirements,
                                                         std::uint32_t in_dataRepresentation, SecBufferDesc* in_input,
                                                         CtxtHandle* io_newContext, SecBufferDesc* io_output,
                                                         std::uint32_t* out_attributes) = 0;
        // Server step: in_context null starts a context in io_newContext.
        virtual SecurityStatus AcceptSecurityContext(CredHandle* in_credentials, CtxtHandle* in_context,
                                                     SecBufferDesc* in_input, std::uint32_t in_requirements,
                                                     std::uint32_t in_dataRepresentation, CtxtHandle* io_newContext,
                                                     SecBufferDesc* io_output, std::uint32_t* out_attributes) = 0;
        virtual SecurityStatus CompleteAuthToken(CtxtHandle* in_context, SecBufferDesc* io_token) = 0;
        virtual SecurityStatus DeleteSecurityContext(CtxtHandle* in_context) = 0;
        virtual SecurityStatus ImpersonateSecurityContext(CtxtHandle* in_context) = 0;
        virtual SecurityStatus RevertSecurityContext(CtxtHandle* in_context) = 0;

        // Releases (and wipes) a buffer this object allocated; null does nothing.
        virtual SecurityStatus FreeContextBuffer(void* in_buffer) = 0;

        // The text of a status: a known message, else "Status Code: " and the unsigned decimal.
        virtual drovo_wstring GetStatusText(SecurityStatus in_status);

        // The platform's implementation; in_log (may be null, not owned) receives load failures.
        static AutoPtr<SecurityApi> CreatePlatformApi(ILogger* in_log);
    };
}

#endif
