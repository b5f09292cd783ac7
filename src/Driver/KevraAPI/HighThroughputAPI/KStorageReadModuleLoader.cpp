#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModuleLoader.h"

#include "DSI/Core/DSIDriverServices.h"
#include "Driver/Utils/KMessages.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "DriverSupport/HTTP/DSCredentialMasking.h"
#include "Support/ProcessLocks.h"

#include <atomic>
#include <mutex>

#include <dlfcn.h>

namespace Drovo::Kevra::HighThroughputAPI
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KStorageReadModuleLoader";
        constexpr const char* GRPC_CLASS = "gRPC";

        [[noreturn]] void ThrowRefused(const std::string& in_path, const std::string& in_reason)
        {
            DROVO_THROW(Support::MakeError(
                KMessage::StorageReadModuleError,
                {Support::drovo_wstring::CreateFromUTF8(in_path), Support::drovo_wstring::CreateFromUTF8(in_reason)}));
        }

        std::string TakeDlError()
        {
            const char* text = ::dlerror();
            return (nullptr == text) ? std::string("the dynamic loader gave no reason") : std::string(text);
        }

        // gRPC's lines, from whatever thread gRPC logs on, into the installed driver log; dropped
        // while none is installed. Its traces quote what the driver gave it, the channel
        // arguments with the proxy's Proxy-Authorization header among them, and the headers of
        // its calls: each line loses its credentials as libcurl's do.
        void WriteGrpcLine(KStorageReadLogLevel in_level, const char* in_file, std::int32_t in_line,
                           const char* in_message) noexcept
        {
            Support::ILogger* log = DSI::DSIDriverServices::GetDriverLog();
            const Support::LogLevel level = (KStorageReadLogLevel::Debug == in_level)  ? Support::LOG_DEBUG
                                            : (KStorageReadLogLevel::Info == in_level) ? Support::LOG_INFO
                                                                                       : Support::LOG_ERROR;
            if ((nullptr == log) || !Support::Impl::WillLogOrTr4ce(log, level))
            {
                return;
            }
            std::string message;
            try
            {
                message = DriverSupport::MaskCredentials(in_message);
            }
            catch (...)
            {
                // Out of memory: the line is dropped rather than written unmasked.
                return;
            }
            switch (in_level)
            {
            case KStorageReadLogLevel::Debug:
                DEBUG_LOG_SWALLOW_EXCEPTIONS(log, NS, GRPC_CLASS, in_file, "%d: %s", in_line, message.c_str());
                break;
            case KStorageReadLogLevel::Info:
                INFO_LOG_SWALLOW_EXCEPTIONS(log, NS, GRPC_CLASS, in_file, "%d: %s", in_line, message.c_str());
                break;
            case KStorageReadLogLevel::Error:
                ERROR_LOG_SWALLOW_EXCEPTIONS(log, NS, GRPC_CLASS, in_file, "%d: %s", in_line, message.c_str());
                break;
            }
        }

        // The process's module: written once under LoadLock() (a leaf: nothing under it takes
        // another driver lock), read without it.
        std::atomic<const KStorageReadModule*> s_module{nullptr};
        // Held across dlopen and the module's making, and taken by fork: a fork waits for a load
        // on the way. A child forked inside dlopen would find the module's libraries in the
        // loader's list but half mapped or relocated (its C library remakes the loader's lock, not
        // what it guards), and its own dlopen would answer that half-made module (a null function
        // of the module's table). Nothing under this lock registers a fork handler, which would
        // wait for that fork: the module and its libraries register none as they load (the
        // module's fork entries are run by the gate's fork hooks below). So the child has the
        // module whole, or none and loads it itself.
        Support::OrderedMutex& LoadLock()
        {
            static Support::OrderedMutex& s_loadLock =
                Support::MakeProcessMutex("storage read module loader", Support::ProcessLockRank::Loaders,
                                          Support::ProcessLockAtFork::TakenAndReleased);
            return s_loadLock;
        }

        // Made at load as well, so that fork knows it before any thread can hold it.
        [[maybe_unused]] Support::OrderedMutex& s_loadLockAtLoad = LoadLock();

        // The module's fork entries, run by fork with the gate held: only where the module was
        // published when fork took the gate (a module published during the fork was not touched by
        // any thread before the copy, for the fork held the gate).
        const KStorageReadModule* s_moduleAtFork = nullptr;

        void GatePrepared(void*) noexcept
        {
            s_moduleAtFork = s_module.load(std::memory_order_acquire);
            if (nullptr != s_moduleAtFork)
            {
                s_moduleAtFork->m_prepareFork();
            }
        }

        void GateInParent(void*) noexcept
        {
            if (nullptr != s_moduleAtFork)
            {
                s_moduleAtFork->m_parentAfterFork();
            }
        }

        void GateInChild(void*) noexcept
        {
            if (nullptr != s_moduleAtFork)
            {
                s_moduleAtFork->m_childAfterFork();
            }
        }

        // The gate the driver lends its module: registered before any thread can reach the module.
        struct StorageReadGate
        {
            Support::OrderedMutex m_lock;
            Support::ProcessLock m_entry{"storage read gate", Support::ProcessLockRank::StorageReadGate, m_lock,
                                         Support::ProcessLock::ForkHooks{nullptr, &GatePrepared, &GateInParent,
                                                                         &GateInChild}};
        };

        Support::OrderedMutex& GateLock()
        {
            static Support::OrderedMutex& s_gate = (new StorageReadGate)->m_lock;
            return s_gate;
        }

        [[maybe_unused]] Support::OrderedMutex& s_gateAtLoad = GateLock();

        void LockGate() noexcept
        {
            GateLock().lock();
        }

        bool TryLockGate() noexcept
        {
            return GateLock().try_lock();
        }

        void UnlockGate() noexcept
        {
            GateLock().unlock();
        }

        constexpr KStorageReadHost HOST{&LockGate, &TryLockGate, &UnlockGate};
    }

    const KStorageReadModule& LoadStorageReadModuleFrom(const std::string& in_path)
    {
        // A bare name would be searched for along the library path: only a path is loaded.
        if (std::string::npos == in_path.find('/'))
        {
            ThrowRefused(in_path, "it is not named by a path (the driver library's folder is unknown).");
        }
        // RTLD_LOCAL keeps gRPC's and protobuf's names out of the application's namespace;
        // RTLD_NODELETE keeps the module mapped for the threads gRPC starts, whoever closes it.
        // RTLD_LAZY: the libraries the module needs are found and mapped now (a missing one is
        // refused here), but their functions are bound at their first call, as a program's are by
        // default. Binding all of them now (gRPC's core alone has ~3,600) costs ~6M instructions
        // on the first storage result's road to its first row, for functions most reads never call.
        ::dlerror();
        void* handle = ::dlopen(in_path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        if (nullptr == handle)
        {
            ThrowRefused(in_path, TakeDlError());
        }
        const auto entry = reinterpret_cast<KStorageReadModuleEntry>(::dlsym(handle, STORAGE_READ_MODULE_ENTRY));
        if (nullptr == entry)
        {
            const std::string reason = TakeDlError();
            ::dlclose(handle);
            ThrowRefused(in_path, reason);
        }
        const KStorageReadModule* module = entry();
        if (nullptr == module)
        {
            ::dlclose(handle);
            ThrowRefused(in_path, std::string(STORAGE_READ_MODULE_ENTRY) + " gave no module.");
        }
        if (STORAGE_READ_MODULE_ABI != module->m_abi)
        {
            const std::uint32_t abi = module->m_abi;
            ::dlclose(handle);
            ThrowRefused(in_path, "it was built for interface version " + std::to_string(abi) +
                                      " and this driver needs version " + std::to_string(STORAGE_READ_MODULE_ABI) +
                                      "; install the module that came with this driver.");
        }
        return *module;
    }

    std::string GetStorageReadModulePath()
    {
        return DriverSupport::GetDriverModuleDirectory().GetAsUTF8() + STORAGE_READ_MODULE_FILE;
    }

    const KStorageReadModule& GetStorageReadModule(Support::ILogger* in_log)
    {
        if (const KStorageReadModule* loaded = s_module.load(std::memory_order_acquire))
        {
            return *loaded;
        }
        const std::string path = GetStorageReadModulePath();
        const KStorageReadModule* module = nullptr;
        {
            std::lock_guard lock(LoadLock());
            if (const KStorageReadModule* loaded = s_module.load(std::memory_order_relaxed))
            {
                return *loaded;
            }
            module = &LoadStorageReadModuleFrom(path);
            // Before any other entry: the module's gate is the driver's from here.
            module->m_attach(HOST);
            module->m_routeLog(&WriteGrpcLine);
            s_module.store(module, std::memory_order_release);
        }
        INFO_LOG(in_log, NS, CLASS, "GetStorageReadModule", "Loaded the storage read module %s (gRPC %s).",
                 path.c_str(), module->m_grpcVersion);
        return *module;
    }

    StorageReadAnswer StorageReadServesThisProcess(std::uint32_t in_timeoutMs, const std::atomic<bool>* in_cancel,
                                                   bool in_withoutWaiting) noexcept
    {
        StorageReadAnswer answer;
        const KStorageReadModule* module = s_module.load(std::memory_order_acquire);
        if (nullptr == module)
        {
            return answer;
        }
        KStorageReadWait wait;
        wait.m_timeoutMs = in_timeoutMs;
        wait.m_cancel = in_cancel;
        wait.m_withoutWaiting = in_withoutWaiting;
        const KStorageReadStatus status = module->m_servesThisProcess(wait);
        // gRPC's codes: 1 CANCELLED, 4 DEADLINE_EXCEEDED.
        answer.m_road = (0 == status.m_code)   ? StorageReadRoad::Storage
                        : (1 == status.m_code) ? StorageReadRoad::Cancelled
                        : (4 == status.m_code) ? StorageReadRoad::TimedOut
                                               : StorageReadRoad::RestPages;
        try
        {
            answer.m_why = status.m_message;
        }
        catch (...)
        {
            // Out of memory: the road is known, its reason is not.
        }
        return answer;
    }

    void LoadStorageReadModule() noexcept
    {
        try
        {
            GetStorageReadModule(nullptr);
        }
        catch (...)
        {
            // The first storage read loads it again and reports why it cannot be used.
        }
    }
}
