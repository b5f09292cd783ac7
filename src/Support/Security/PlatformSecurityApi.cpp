// The platform's SecurityApi: Kerberos through a GSSAPI library named by the driver-wide setting
// "GSSAPI_LIB_NAME", loaded by name on first use and reached only through symbols resolved by
// name. Without the setting, or when the library cannot be loaded, every call answers
// SEC_E_SECPKG_NOT_FOUND: the Kerberos package is not available here.
//
// The GSSAPI declarations below are the C bindings of RFC 2744, reduced to what is called.
#include "Support/Security/SecurityApi.h"

#include "Support/DrovoSettingReader.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/SharedLibrary.h"
#include "Support/ProcessLocks.h"
#include "Support/Security/TokenBuffer.h"
#include "Support/drovo_wstring.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <mutex>
#include <new>
#include <string>

namespace Drovo::Support
{
    namespace
    {
        // Read inside Load on the first call that needs the library; a later change of the setting
        // has no effect on an object that has already tried.
        constexpr const char* GSSAPI_LIBRARY_SETTING = "GSSAPI_LIB_NAME";
        constexpr const char* PLATFORM_SECURITY_API_LOG_NAMESPACE = "Drovo::Support";
        constexpr const char* PLATFORM_SECURITY_API_LOG_CLASS = "PlatformSecurityApi";

        using OM_uint32 = std::uint32_t;
        using GssName = void*;
        using GssCred = void*;
        using GssContext = void*;

        // Passed by address to the C library, which reads and fills it in place, so the order and
        // types of the members are part of the binary interface. The length is explicit: the bytes
        // need not end in NUL.
        struct GssBuffer
        {
            std::size_t m_length;
            void* m_value;
        };

        // The length is a 32-bit OM_uint32 here, not a size_t as in the other two structs, because
        // that is what the library reads. The elements are the identifier's encoded content
        // without a tag or length in front.
        struct GssOid
        {
            OM_uint32 m_length;
            void* m_elements;
        };

        struct GssOidSet
        {
            std::size_t m_count;
            GssOid* m_elements;
        };

        constexpr OM_uint32 GSS_INDEFINITE = 0xffffffffu;
        constexpr int GSS_USAGE_INITIATE = 1;
        constexpr int GSS_USAGE_ACCEPT = 2;
        constexpr OM_uint32 GSS_CONTINUE_NEEDED = 1;
        // The upper 16 bits of a major status hold errors: a calling error in the top byte and a
        // routine error in the byte below. The lower 16 bits are informational. For 0x00070000
        // this mask gives a non-zero result, and shifting by 16 and masking with 0xff leaves
        // routine error 7.
        constexpr OM_uint32 GSS_ERROR_MASK = 0xffff0000u;
        constexpr OM_uint32 GSS_ROUTINE_ERROR_SHIFT = 16;
        constexpr OM_uint32 GSS_ROUTINE_ERROR_MASK = 0xffu;

        // 1.2.840.113554.1.2.2: the Kerberos 5 mechanism; .1 under it: a Kerberos principal name.
        unsigned char s_krb5MechBytes[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x02};
        // Not const, like the mechanism bytes above, because GssOid holds a plain void* as the C
        // declaration does.
        unsigned char s_krb5PrincipalBytes[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x02, 0x01};

        using AcquireCredFn = OM_uint32 (*)(OM_uint32*, GssName, OM_uint32, GssOidSet*, int, GssCred*, GssOidSet**,
                                            OM_uint32*);
        using ReleaseCredFn = OM_uint32 (*)(OM_uint32*, GssCred*);
        using ImportNameFn = OM_uint32 (*)(OM_uint32*, GssBuffer*, GssOid*, GssName*);
        using ReleaseNameFn = OM_uint32 (*)(OM_uint32*, GssName*);
        using DisplayNameFn = OM_uint32 (*)(OM_uint32*, GssName, GssBuffer*, GssOid**);
        using InquireCredFn = OM_uint32 (*)(OM_uint32*, GssCred, GssName*, OM_uint32*, int*, GssOidSet**);
        using InitSecContextFn = OM_uint32 (*)(OM_uint32*, GssCred, GssContext*, GssName, GssOid*, OM_uint32, OM_uint32,
                                               void*, GssBuffer*, GssOid**, GssBuffer*, OM_uint32*, OM_uint32*);
        using AcceptSecContextFn = OM_uint32 (*)(OM_uint32*, GssContext*, GssCred, GssBuffer*, void*, GssName*,
                                                 GssOid**, GssBuffer*, OM_uint32*, OM_uint32*, GssCred*);
        using InquireContextFn = OM_uint32 (*)(OM_uint32*, GssContext, GssName*, GssName*, OM_uint32*, GssOid**,
                                               OM_uint32*, int*, int*);
        using DeleteSecContextFn = OM_uint32 (*)(OM_uint32*, GssContext*, GssBuffer*);
        using ReleaseBufferFn = OM_uint32 (*)(OM_uint32*, GssBuffer*);

        struct RoutineErrorMapping
        {
            OM_uint32 m_routineError;
            SecurityStatus m_status;
        };

        // Keyed by the routine error after the shift, so by 7 and not 0x00070000. The declared
        // size must equal the number of rows: a larger one would add zero-filled rows, and {0,
        // SEC_E_OK} would turn a status that has just a calling error (routine error 0) into a
        // success.
        constexpr std::array<RoutineErrorMapping, 12> ROUTINE_ERRORS = {{
            {1, SEC_E_SECPKG_NOT_FOUND},     // bad mechanism
            {2, SEC_E_TARGET_UNKNOWN},       // bad name
            {3, SEC_E_TARGET_UNKNOWN},       // bad name type
            {6, SEC_E_INVALID_TOKEN},        // bad signature
            {7, SEC_E_NO_CREDENTIALS},       // no credentials
            {8, SEC_E_INVALID_HANDLE},       // no context
            {9, SEC_E_INVALID_TOKEN},        // defective token
            {10, SEC_E_NO_CREDENTIALS},      // defective credential
            {11, SEC_E_NO_CREDENTIALS},      // credentials expired
            {12, SEC_E_CONTEXT_EXPIRED},     // context expired
            {15, SEC_E_LOGON_DENIED},        // unauthorized
            {16, SEC_E_UNSUPPORTED_FUNCTION} // unavailable
        }};
        static_assert(12 == ROUTINE_ERRORS.size());

        // Errors are tested before the informational bits, so a status that carries both an error
        // and the continue bit counts as a failure. For example, 0x00070000 finds row 7 and
        // becomes SEC_E_NO_CREDENTIALS, 0x1 becomes SEC_I_CONTINUE_NEEDED and 0 becomes SEC_E_OK.
        SecurityStatus ToSecurityStatus(OM_uint32 in_major)
        {
            if (0 != (in_major & GSS_ERROR_MASK))
            {
                const OM_uint32 routineError = (in_major >> GSS_ROUTINE_ERROR_SHIFT) & GSS_ROUTINE_ERROR_MASK;
                for (const RoutineErrorMapping& mapping : ROUTINE_ERRORS)
                {
                    if (mapping.m_routineError == routineError)
                    {
                        return mapping.m_status;
                    }
                }
                // Reached by routine errors without a row, such as the general failure 13
                // (0x000D0000), and by a calling error alone, whose routine part is 0.
                return SEC_E_INTERNAL_ERROR;
            }
            // Other informational bits are dropped, so a status that has nothing but those counts
            // as SEC_E_OK.
            return (0 != (in_major & GSS_CONTINUE_NEEDED)) ? SEC_I_CONTINUE_NEEDED : SEC_E_OK;
        }

        // Buffers handed to callers carry their size in front, so that they can be wiped on release.
        constexpr std::size_t BUFFER_HEADER = 16;

        // Returns the address just behind the header, so the result must go back through
        // ReleaseContextBuffer and not straight to free. A 100-byte token takes a 116-byte block
        // and the caller gets block + 16. Failure is reported as std::bad_alloc, which HandOut and
        // DisplayAndRelease turn into a status.
        void* AllocateContextBuffer(std::size_t in_size)
        {
            // Without this check a huge size would wrap around in the addition below and malloc
            // would return a block far too small for the copy that follows.
            if (in_size > std::numeric_limits<std::size_t>::max() - BUFFER_HEADER)
            {
                throw std::bad_alloc();
            }
            unsigned char* block = static_cast<unsigned char*>(std::malloc(BUFFER_HEADER + in_size));
            if (nullptr == block)
            {
                throw std::bad_alloc();
            }
            std::memcpy(block, &in_size, sizeof(in_size));
            return block + BUFFER_HEADER;
        }

        // Accepts nothing but a non-null pointer from AllocateContextBuffer: it steps back 16
        // bytes and trusts the size found there for both the wipe and the free.
        void ReleaseContextBuffer(void* in_buffer) noexcept
        {
            unsigned char* block = static_cast<unsigned char*>(in_buffer) - BUFFER_HEADER;
            std::size_t size = 0;
            std::memcpy(&size, block, sizeof(size));
            // Covers the header as well; the size was copied to a local first, because this call
            // erases the stored one.
            WipeMemory(block, BUFFER_HEADER + size);
            std::free(block);
        }

        // Each call that needs the library first goes through Load, then converts handles and
        // buffers to their GSSAPI counterparts, calls through a resolved pointer and maps the
        // major status with ToSecurityStatus. A handle keeps the GSSAPI pointer in m_lower;
        // m_upper is not used. Tokens leave through HandOut and names through DisplayAndRelease,
        // both as blocks from AllocateContextBuffer that the caller gives back to
        // FreeContextBuffer.
        class PlatformSecurityApi : public SecurityApi
        {
        public:
            // Loads nothing: the setting is read and the library opened by the first call that
            // reaches Load.
            explicit PlatformSecurityApi(ILogger* in_log) : m_log(in_log) {}

            // With a null principal the name stays null, which asks GSSAPI for the default
            // identity. On failure out_handle is left untouched, so a handle that was zero stays
            // zero and can still be passed to FreeCredentialsHandle.
            SecurityStatus AcquireCredentialsHandle(const char* in_principal, const char* /* in_package */,
                                                    std::uint32_t in_credentialUse, CredHandle* out_handle) override
            {
                if (!Load())
                {
                    return SEC_E_SECPKG_NOT_FOUND;
                }
                GssName name = nullptr;
                OM_uint32 minor = 0;
                if (nullptr != in_principal)
                {
                    const SecurityStatus status = ImportName(in_principal, name);
                    if (SEC_E_OK != status)
                    {
                        return status;
                    }
                }
                // Restricts the request to Kerberos, so that a library with several mechanisms
                // does not acquire credentials for the others too.
                GssOid mech{sizeof(s_krb5MechBytes), s_krb5MechBytes};
                GssOidSet mechs{1, &mech};
                GssCred cred = nullptr;
                // Any use other than SECPKG_CRED_INBOUND is treated as the client side.
                const OM_uint32 major =
                    m_acquireCred(&minor, name, GSS_INDEFINITE, &mechs,
                                  (SECPKG_CRED_INBOUND == in_credentialUse) ? GSS_USAGE_ACCEPT : GSS_USAGE_INITIATE,
                                  &cred, nullptr, nullptr);
                if (nullptr != name)
                {
                    // Released before the status is examined, so that a failed acquisition does
                    // not leak the name. This overwrites minor, which nothing reads; the result is
                    // already held in major.
                    m_releaseName(&minor, &name);
                }
                const SecurityStatus status = ToSecurityStatus(major);
                if (SEC_E_OK == status)
                {
                    out_handle->m_lower = reinterpret_cast<std::uintptr_t>(cred);
                }
                return status;
            }

            SecurityStatus FreeCredentialsHandle(CredHandle* in_handle) override
            {
                if (!Load())
                {
                    return SEC_E_SECPKG_NOT_FOUND;
                }
                GssCred cred = reinterpret_cast<GssCred>(in_handle->m_lower);
                OM_uint32 minor = 0;
                // A zero handle skips the library and counts as success, since major 0 maps to
                // SEC_E_OK.
                const OM_uint32 major = (nullptr == cred) ? 0 : m_releaseCred(&minor, &cred);
                // Zeroed whatever the library answered, so that freeing the same handle a second
                // time does not release the credential twice.
                in_handle->m_lower = 0;
                return ToSecurityStatus(major);
            }

            SecurityStatus QueryCredentialsNames(CredHandle* in_handle, char16_t** out_name) override
            {
                if (!Load())
                {
                    return SEC_E_SECPKG_NOT_FOUND;
                }
                GssName name = nullptr;
                OM_uint32 minor = 0;
                // A zero handle goes in as a null credential, which GSSAPI takes to mean the
                // default initiator credential. The lifetime, usage and mechanisms are not
                // requested.
                const OM_uint32 major = m_inquireCred(&minor, reinterpret_cast<GssCred>(in_handle->m_lower), &name,
                                                      nullptr, nullptr, nullptr);
                // Tests the error bits alone, because name is set whenever there is no error and
                // must then reach DisplayAndRelease to be freed.
                if (0 != (major & GSS_ERROR_MASK))
                {
                    return ToSecurityStatus(major);
                }
                return DisplayAndRelease(name, out_name);
            }

            SecurityStatus QueryContextNames(CtxtHandle* in_context, char16_t** out_name) override
            {
                if (!Load())
                {
                    return SEC_E_SECPKG_NOT_FOUND;
                }
                GssName name = nullptr;
                OM_uint32 minor = 0;
                // The first name output is the initiator, which is the client; the second, the
                // acceptor's name, is passed as null. Swapping the two would return the server's
                // own name instead.
                const OM_uint32 major = m_inquireContext(&minor, reinterpret_cast<GssContext>(in_context->m_lower),
                                                         &name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                if (0 != (major & GSS_ERROR_MASK))
                {
                    return ToSecurityStatus(major);
                }
                return DisplayAndRelease(name, out_name);
            }

            // Kerberos names are already principal names: there is nothing to translate.
            bool TranslateName(const char16_t*, std::uint32_t, std::uint32_t, char16_t*, std::uint32_t*) override
            {
                return false;
            }

            // One client step. The target name is imported anew for each step and released right
            // after it, so nothing but the context in io_newContext has to survive between steps.
            // The requirements are masked down to delegation and mutual authentication: other
            // bits, such as ISC_REQ_ALLOCATE_MEMORY (0x100), would otherwise be read as unrelated
            // GSSAPI flags. Output memory is allocated in HandOut whether or not that bit is set.
            SecurityStatus InitializeSecurityContext(CredHandle* in_credentials, CtxtHandle* in_context,
                                                     const char16_t* in_targetName, std::uint32_t in_requirements,
                                                     std::uint32_t /* in_dataRepresentation */, SecBufferDesc* in_input,
                                                     CtxtHandle* io_newContext, SecBufferDesc* io_output,
                                                     std::uint32_t* out_attributes) override
            {
                if (!Load())
                {
                    return SEC_E_SECPKG_NOT_FOUND;
                }
                GssName target = nullptr;
                // The temporary UTF-8 string lives until the end of this full expression, so the
                // pointer from c_str() stays valid for the whole import. It must not be stored for
                // later use.
                const SecurityStatus importStatus =
                    ImportName(drovo_wstring(in_targetName).GetAsUTF8().c_str(), target);
                if (SEC_E_OK != importStatus)
                {
                    return importStatus;
                }
                // The library takes the address of this local and may replace its value: a null
                // becomes a new context on the first step.
                GssContext context =
                    (nullptr == in_context) ? nullptr : reinterpret_cast<GssContext>(in_context->m_lower);
                // On the first step there is no server token yet, and InputOf turns a missing
                // descriptor into an empty buffer.
                GssBuffer input = InputOf(in_input);
                GssBuffer output{0, nullptr};
                GssOid mech{sizeof(s_krb5MechBytes), s_krb5MechBytes};
                OM_uint32 minor = 0;
                OM_uint32 flags = 0;
                // Delegation and mutual authentication have the same bits in both interfaces.
                const OM_uint32 major =
                    m_initSecContext(&minor, reinterpret_cast<GssCred>(in_credentials->m_lower), &context, target,
                                     &mech, in_requirements & (ISC_REQ_DELEGATE | ISC_REQ_MUTUAL_AUTH), 0, nullptr,
                                     &input, nullptr, &output, &flags, nullptr);
                m_releaseName(&minor, &target);
                // Stored before the status is looked at, failure included, so that the caller's
                // handle matches what the library left behind and DeleteSecurityContext can
                // release it.
                io_newContext->m_lower = reinterpret_cast<std::uintptr_t>(context);
                if (nullptr != out_attributes)
                {
                    *out_attributes = flags;
                }
                return HandOut(major, output, io_output);
            }

            // One server step, built like the client step but without a target name. The client's
            // name is not requested here; QueryContextNames gets it from the context afterwards.
            SecurityStatus AcceptSecurityContext(CredHandle* in_credentials, CtxtHandle* in_context,
                                                 SecBufferDesc* in_input, std::uint32_t /* in_requirements */,
                                                 std::uint32_t /* in_dataRepresentation */, CtxtHandle* io_newContext,
                                                 SecBufferDesc* io_output, std::uint32_t* out_attributes) override
            {
                if (!Load())
                {
                    return SEC_E_SECPKG_NOT_FOUND;
                }
                GssContext context =
                    (nullptr == in_context) ? nullptr : reinterpret_cast<GssContext>(in_context->m_lower);
                GssBuffer input = InputOf(in_input);
                GssBuffer output{0, nullptr};
                OM_uint32 minor = 0;
                OM_uint32 flags = 0;
                // The first null stands for channel bindings, the next two for the client name and
                // mechanism, and the last two for the lifetime and the delegated credential. A
                // credential the client delegates is therefore not handed to the caller.
                const OM_uint32 major =
                    m_acceptSecContext(&minor, &context, reinterpret_cast<GssCred>(in_credentials->m_lower), &input,
                                       nullptr, nullptr, nullptr, &output, &flags, nullptr, nullptr);
                // As in the client step, written back on failure too, so that a context begun here
                // can still be deleted.
                io_newContext->m_lower = reinterpret_cast<std::uintptr_t>(context);
                if (nullptr != out_attributes)
                {
                    *out_attributes = flags;
                }
                return HandOut(major, output, io_output);
            }

            // Tokens of this mechanism never need a completion step.
            SecurityStatus CompleteAuthToken(CtxtHandle*, SecBufferDesc*) override
            {
                return Load() ? SEC_E_OK : SEC_E_SECPKG_NOT_FOUND;
            }

            SecurityStatus DeleteSecurityContext(CtxtHandle* in_context) override
            {
                if (!Load())
                {
                    return SEC_E_SECPKG_NOT_FOUND;
                }
                GssContext context = reinterpret_cast<GssContext>(in_context->m_lower);
                OM_uint32 minor = 0;
                // The null output buffer means that no closing token is produced for the peer. A
                // zero handle, as left by a first step that created no context, succeeds without a
                // library call.
                const OM_uint32 major = (nullptr == context) ? 0 : m_deleteSecContext(&minor, &context, nullptr);
                // Makes a second deletion of the same handle harmless, as it then takes the null
                // path above.
                in_context->m_lower = 0;
                return ToSecurityStatus(major);
            }

            // A thread cannot take on a Kerberos client's identity here.
            SecurityStatus ImpersonateSecurityContext(CtxtHandle*) override
            {
                return Load() ? SEC_E_UNSUPPORTED_FUNCTION : SEC_E_SECPKG_NOT_FOUND;
            }

            // There is never an identity to give back, since ImpersonateSecurityContext does not
            // succeed on any path.
            SecurityStatus RevertSecurityContext(CtxtHandle*) override
            {
                return Load() ? SEC_E_UNSUPPORTED_FUNCTION : SEC_E_SECPKG_NOT_FOUND;
            }

            // Does not call Load: the block comes from this file's own allocator and not from the
            // GSSAPI library, so it can be released whatever the load state is.
            SecurityStatus FreeContextBuffer(void* in_buffer) override
            {
                if (nullptr != in_buffer)
                {
                    ReleaseContextBuffer(in_buffer);
                }
                return SEC_E_OK;
            }

        private:
            // True when the library is loaded; tried once per object, and once more in a child of
            // fork whose parent was inside the load.
            bool Load()
            {
                // The acquire pairs with the release store at the end of the load: a thread that
                // sees Loaded here also sees every function pointer and m_library, and can use
                // them without the lock.
                const LoadState known = m_loadState.load(std::memory_order_acquire);
                if (LoadState::NotTried != known)
                {
                    return LoadState::Loaded == known;
                }
                std::lock_guard lock(m_loadLock);
                // Checked again under the lock, because another thread may have finished the load
                // while this one waited. Relaxed order is enough here, as the mutex already orders
                // the accesses.
                if (LoadState::NotTried == m_loadState.load(std::memory_order_relaxed))
                {
                    // Stays in force when the setting is empty, which is an ordinary configuration
                    // and so logs no warning, and when an exception leaves the try block.
                    LoadState result = LoadState::Unavailable;
                    try
                    {
                        const std::string libraryName = DrovoSettingReader::ReadSetting(GSSAPI_LIBRARY_SETTING);
                        if (!libraryName.empty())
                        {
                            LoadLibrary(libraryName);
                            result = LoadState::Loaded;
                        }
                    }
                    catch (...)
                    {
                        // Some function pointers may already be set when LoadLibrary throws. They
                        // are not cleared, and the Unavailable state keeps callers from reaching
                        // them.
                        m_library.Reset();
                        WARNING_LOG(m_log, PLATFORM_SECURITY_API_LOG_NAMESPACE, PLATFORM_SECURITY_API_LOG_CLASS, "Load",
                                    "Kerberos is unavailable: the GSSAPI library could not be loaded.");
                    }
                    // Published last: a child of fork sees the load whole or not at all.
                    m_loadState.store(result, std::memory_order_release);
                }
                return LoadState::Loaded == m_loadState.load(std::memory_order_relaxed);
            }

            // T is deduced from the member that receives the symbol, so the cast follows that
            // member's alias. Nothing checks the alias against the library's real function: a
            // wrong parameter list there shows up as a corrupted call, not as a compile error.
            template <typename T>
            void Resolve(SharedLibrary& in_library, const char* in_symbol, T& out_function)
            {
                out_function = reinterpret_cast<T>(in_library.GetSymbol(in_symbol, true));
            }

            void LoadLibrary(const std::string& in_libraryName)
            {
                // Held in a local until every symbol is resolved, so that an exception on the way
                // destroys it and leaves m_library empty.
                AutoPtr<SharedLibrary> library(new SharedLibrary(drovo_wstring::CreateFromUTF8(in_libraryName), m_log));
                Resolve(*library.Get(), "gss_acquire_cred", m_acquireCred);
                Resolve(*library.Get(), "gss_release_cred", m_releaseCred);
                Resolve(*library.Get(), "gss_import_name", m_importName);
                Resolve(*library.Get(), "gss_release_name", m_releaseName);
                Resolve(*library.Get(), "gss_display_name", m_displayName);
                Resolve(*library.Get(), "gss_inquire_cred", m_inquireCred);
                Resolve(*library.Get(), "gss_init_sec_context", m_initSecContext);
                Resolve(*library.Get(), "gss_accept_sec_context", m_acceptSecContext);
                Resolve(*library.Get(), "gss_inquire_context", m_inquireContext);
                Resolve(*library.Get(), "gss_delete_sec_context", m_deleteSecContext);
                Resolve(*library.Get(), "gss_release_buffer", m_releaseBuffer);
                // Kerberos libraries leave thread-specific data with destructors inside them;
                // unloading one would leave a thread's exit to call into unmapped code.
                const std::string loadedPath = library->GetSharedLibraryPath().GetAsUTF8();
                // RTLD_NOLOAD opens nothing new: it finds the library that is already mapped, and
                // RTLD_NODELETE then marks that one as not to be unloaded. The mark outlives the
                // handle, so the dlclose below gives back just the extra reference.
                void* pin = ::dlopen(loadedPath.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                if (nullptr != pin)
                {
                    ::dlclose(pin);
                }
                m_library = std::move(library);
            }

            // The name is read as a Kerberos principal name, not as a host-based service name, so
            // a service is written as service/host and not service@host. On success the caller
            // owns out_name and must release it.
            SecurityStatus ImportName(const char* in_name, GssName& out_name)
            {
                GssBuffer text{std::strlen(in_name), const_cast<char*>(in_name)};
                GssOid nameType{sizeof(s_krb5PrincipalBytes), s_krb5PrincipalBytes};
                OM_uint32 minor = 0;
                return ToSecurityStatus(m_importName(&minor, &text, &nameType, &out_name));
            }

            // Uses the first buffer alone and copies nothing: the result points at the caller's
            // bytes, which must stay valid until the library call returns.
            static GssBuffer InputOf(SecBufferDesc* in_input)
            {
                if ((nullptr == in_input) || (0 == in_input->m_count) || (nullptr == in_input->m_buffers))
                {
                    return GssBuffer{0, nullptr};
                }
                return GssBuffer{in_input->m_buffers[0].m_length, in_input->m_buffers[0].m_bytes};
            }

            // Copies the library's output token into a buffer of ours (released with
            // FreeContextBuffer) and wipes and releases the library's.
            SecurityStatus HandOut(OM_uint32 in_major, GssBuffer& io_output, SecBufferDesc* io_output_desc)
            {
                OM_uint32 minor = 0;
                SecurityStatus status = ToSecurityStatus(in_major);
                if ((nullptr != io_output.m_value) && (0 != io_output.m_length))
                {
                    // On a failure status the caller's descriptor is left as it was, and any token
                    // the library produced is still wiped and released below.
                    if ((status >= 0) && (nullptr != io_output_desc) && (0 != io_output_desc->m_count) &&
                        (io_output.m_length <= std::numeric_limits<std::uint32_t>::max()))
                    {
                        // An exception leaving from here would skip the wipe and the release, so a
                        // failed allocation becomes a status instead.
                        try
                        {
                            void* copy = AllocateContextBuffer(io_output.m_length);
                            std::memcpy(copy, io_output.m_value, io_output.m_length);
                            io_output_desc->m_buffers[0].m_bytes = copy;
                            io_output_desc->m_buffers[0].m_length = static_cast<std::uint32_t>(io_output.m_length);
                        }
                        catch (const std::bad_alloc&)
                        {
                            status = SEC_E_INTERNAL_ERROR;
                        }
                    }
                    WipeMemory(io_output.m_value, io_output.m_length);
                }
                // Separate from the test above, because a non-null buffer of length 0 has nothing
                // to copy or wipe but must still be released.
                if (nullptr != io_output.m_value)
                {
                    m_releaseBuffer(&minor, &io_output);
                }
                return status;
            }

            // Takes over in_name and releases it on success and on failure, so callers must not
            // use it afterwards. out_name is written just on success.
            SecurityStatus DisplayAndRelease(GssName in_name, char16_t** out_name)
            {
                OM_uint32 minor = 0;
                GssBuffer text{0, nullptr};
                const OM_uint32 major = m_displayName(&minor, in_name, &text, nullptr);
                SecurityStatus status = ToSecurityStatus(major);
                if (SEC_E_OK == status)
                {
                    try
                    {
                        // Built with the explicit length, since the library's text is not relied
                        // on to end in NUL.
                        const std::u16string name =
                            drovo_wstring::CreateFromUTF8(
                                std::string(static_cast<const char*>(text.m_value), text.m_length))
                                .GetAsPlatformWString();
                        // The extra character is the terminating NUL that callers rely on: a name
                        // of 3 characters takes (3 + 1) * 2 = 8 bytes.
                        void* copy = AllocateContextBuffer((name.size() + 1) * sizeof(char16_t));
                        std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(char16_t));
                        *out_name = static_cast<char16_t*>(copy);
                    }
                    catch (...)
                    {
                        status = SEC_E_INTERNAL_ERROR;
                    }
                }
                if (nullptr != text.m_value)
                {
                    m_releaseBuffer(&minor, &text);
                }
                m_releaseName(&minor, &in_name);
                return status;
            }

            // Used when the load fails, which can be long after construction, so a logger that is
            // passed in must live as long as this object may still load.
            ILogger* m_log;
            // Load leaves NotTried once and nothing sets it back, so Loaded and Unavailable are
            // final for the object.
            enum class LoadState : std::uint8_t
            {
                NotTried,
                Loaded,
                Unavailable,
            };

            // Declared before m_loadLockEntry, which is built from it: members are constructed in
            // this order and destroyed in reverse.
            OrderedMutex m_loadLock;
            // The shared security object's loader serves every connection. It is held across
            // dlopen: fork takes it, so that a child never finds the library half loaded (the C
            // library lets a fork handler be registered meanwhile).
            ProcessLock m_loadLockEntry{"security library loader", ProcessLockRank::Loaders, m_loadLock};
            std::atomic<LoadState> m_loadState{LoadState::NotTried};
            AutoPtr<SharedLibrary> m_library;
            // These pointers are null until LoadLibrary fills them, and are valid to call just
            // after Load has returned true. They point into the library, so m_library must be kept
            // as long as they are in use.
            AcquireCredFn m_acquireCred = nullptr;
            ReleaseCredFn m_releaseCred = nullptr;
            ImportNameFn m_importName = nullptr;
            ReleaseNameFn m_releaseName = nullptr;
            DisplayNameFn m_displayName = nullptr;
            InquireCredFn m_inquireCred = nullptr;
            InitSecContextFn m_initSecContext = nullptr;
            AcceptSecContextFn m_acceptSecContext = nullptr;
            InquireContextFn m_inquireContext = nullptr;
            DeleteSecContextFn m_deleteSecContext = nullptr;
            ReleaseBufferFn m_releaseBuffer = nullptr;
        };
    }

    AutoPtr<SecurityApi> SecurityApi::CreatePlatformApi(ILogger* in_log)
    {
        return AutoPtr<SecurityApi>(new PlatformSecurityApi(in_log));
    }
}
