/*
 * Keeps the process's installed driver with the limits, spill-folder path and encryption flag that
 * belong to it, in one state object. SetInstance fills these values first and publishes the driver
 * pointer last; the plain getters take no lock and rely on installation having finished. The spill
 * folder is only named at installation, and GetQuillanFilePath makes it when it is first needed.
 * Removing the driver clears the pointer and the services but leaves the limits and the path as
 * they were.
 */
#include "DSI/Core/DSIDriverSingleton.h"

#include "DSI/Core/DSIDriverServices.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Messages/DSIMessageSource.h"
#include "Support/AttributeData.h"
#include "Support/DrovoAbort.h"
#include "Support/DrovoSettingReader.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/DrovoUtility.h"
#include "Support/PlatformAbstraction/FileSystemUtils.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using Drovo::Support::drovo_wstring;

namespace Drovo::DSI
{
    namespace
    {
        // Lets the message and logging units reach the installed driver.
        class DriverServices : public IDSIDriverServices
        {
        public:
            explicit DriverServices(IDriver* in_driver) : m_driver(in_driver) {}

            Support::ILogger* GetDriverLog() override { return m_driver->GetDriverLog(); }

            Support::SharedRef<Support::IMessageSource> GetMessageSource() override
            {
                return Support::SharedRef<Support::IMessageSource>(m_driver->GetMessageSource());
            }

            std::string GetModuleDirectory() override
            {
                std::string directory = m_driver->GetModuleDirectory().GetAsUTF8();
                // Strips trailing slashes but never the only character: "/opt/drv//" becomes
                // "/opt/drv" and "/" stays "/". An empty text skips the loop, so back() is not
                // called on it.
                while ((directory.size() > 1) && ('/' == directory.back()))
                {
                    directory.pop_back();
                }
                return directory;
            }

        private:
            // Not owned, so the driver must stay alive until SetInstance(nullptr) has dropped this
            // object.
            IDriver* m_driver;
        };

        struct SingletonState
        {
            // Published last, with release: a thread that reads a driver here also sees the
            // limits and the spill folder stored before it.
            std::atomic<IDriver*> m_driver{nullptr};
            std::int32_t m_maximumRetrieveDataChunkSize = 0;
            std::int32_t m_maximumPushParamDataChunkSize = 0;
            std::int32_t m_maximumRetrieveDataForLength = 0;
            drovo_wstring m_spillFolderPath;
            bool m_isSpillFolderEncrypted = false;
            Support::AutoPtr<DriverServices> m_services;
        };

        SingletonState& State()
        {
            // Allocated and never freed, so code that runs at process exit can still read the
            // state after static objects are destroyed.
            static SingletonState& s_state = *new SingletonState();
            return s_state;
        }

        // One limit to copy at installation: the driver property to read, the tail of its name for
        // the abort message, and the state member that receives the value.
        struct LimitRow
        {
            DSIDriverPropertyKey m_key;
            const char* m_name;
            std::int32_t SingletonState::*m_limit;
        };

        constexpr std::array<LimitRow, 3> LIMITS = {
            {{DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_CHUNK_SIZE, "RETRIEVE_DATA_CHUNK_SIZE",
              &SingletonState::m_maximumRetrieveDataChunkSize},
             {DSI_DRIVER_MAXIMUM_PUSH_PARAM_DATA_CHUNK_SIZE, "PUSH_PARAM_DATA_CHUNK_SIZE",
              &SingletonState::m_maximumPushParamDataChunkSize},
             {DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_FOR_LENGTH, "RETRIEVE_DATA_FOR_LENGTH",
              &SingletonState::m_maximumRetrieveDataForLength}}};

        // A time-ordered UUID (version 1 layout with a random node), so that folders made one
        // after another sort by creation and never collide between processes.
        std::string NewSequentialUuid()
        {
            // 100-nanosecond intervals since 1582-10-15, the UUID epoch.
            constexpr std::uint64_t UUID_EPOCH_OFFSET = 0x01B21DD213814000ULL;
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            // The clock's nanoseconds are divided by 100 before the offset is added, so that both
            // terms count the same unit: 1000 ns are 10 ticks.
            const std::uint64_t timestamp =
                static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100) +
                UUID_EPOCH_OFFSET;

            std::random_device device;
            const std::uint32_t randomHigh = device();
            const std::uint32_t randomLow = device();

            // The low 60 bits of the tick count are cut into 32, 16 and 12 bits. The 0x1000 puts
            // the version digit 1 in front of the last part: top bits 0x1EF give 0x11EF.
            const std::uint32_t timeLow = static_cast<std::uint32_t>(timestamp & 0xFFFFFFFFu);
            const std::uint32_t timeMid = static_cast<std::uint32_t>((timestamp >> 32) & 0xFFFFu);
            const std::uint32_t timeHigh = static_cast<std::uint32_t>((timestamp >> 48) & 0x0FFFu) | 0x1000u;
            // Keeps 14 random bits and sets the top two to binary 10, the UUID variant, so the
            // field lies between 0x8000 and 0xBFFF. It draws on the upper half of randomHigh and
            // the node on the lower half, so no random bit is used twice.
            const std::uint32_t clockSeq = ((randomHigh >> 16) & 0x3FFFu) | 0x8000u;
            // The node's multicast bit marks it as random rather than a hardware address.
            const std::uint64_t node =
                ((static_cast<std::uint64_t>(randomHigh & 0xFFFFu) << 32) | randomLow) | 0x010000000000ULL;

            // Room for 32 hex digits (8+4+4+4+12), four hyphens and the terminating NUL.
            char text[37];
            std::snprintf(text, sizeof(text), "%08" PRIx32 "-%04" PRIx32 "-%04" PRIx32 "-%04" PRIx32 "-%012" PRIx64,
                          timeLow, timeMid, timeHigh, clockSeq, node);
            return std::string(text);
        }

        // The folder must be a real directory of this user that nobody else can enter.
        bool RestrictToOwner(const std::string& in_path)
        {
            if (0 != ::chmod(in_path.c_str(), S_IRWXU))
            {
                return false;
            }
            struct stat info;
            if (0 != ::lstat(in_path.c_str(), &info))
            {
                return false;
            }
            // The entry is read back rather than relying on chmod's result alone. lstat does not
            // follow a symbolic link, so a link in place of the folder fails the directory test.
            if (!S_ISDIR(info.st_mode) || (info.st_uid != ::geteuid()) || (0 != (info.st_mode & (S_IRWXG | S_IRWXO))))
            {
                // No system call failed here, so errno is set by hand to give the caller's error
                // text a reason.
                errno = EPERM;
                return false;
            }
            return true;
        }
    }

    void DSIDriverSingleton::SetInstance(IDriver* in_driver, void* in_instanceHandle)
    {
        SingletonState& state = State();
        if (nullptr == in_driver)
        {
            // The order matters: the pointer is cleared first so that GetInstance returns null,
            // and the services are uninstalled before Reset drops the object they point to.
            state.m_driver.store(nullptr, std::memory_order_release);
            DSIDriverServices::Install(nullptr);
            state.m_services.Reset();
            return;
        }

        in_driver->SetInstanceHandle(in_instanceHandle);

        for (const LimitRow& row : LIMITS)
        {
            // The driver must already hold a value for each of these properties, because the
            // result of GetProperty is used directly. Zero is accepted; -1 in the first row ends
            // the process with "DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_CHUNK_SIZE was -1, must be
            // non-negative."
            const std::int32_t value = in_driver->GetProperty(row.m_key)->GetInt32Value();
            if (value < 0)
            {
                DROVO_ABORT("DSI_DRIVER_MAXIMUM_%s was %d, must be non-negative.", row.m_name, value);
            }
            state.*(row.m_limit) = value;
        }

        // Each installation gets a fresh name. The parts are joined with nothing between them, so
        // a swap path of "/tmp/" gives "/tmp/<uuid>/".
        state.m_spillFolderPath =
            drovo_wstring::CreateFromUTF8(Support::DrovoSettingReader::GetSwapFilePath() + NewSequentialUuid() + "/");
        state.m_isSpillFolderEncrypted =
            (1 == in_driver->GetProperty(DSI_DRIVER_ENCRYPT_SPILL_FOLDER)->GetUInt32Value());

        // The state owns the services object, while DSIDriverServices is handed just the raw
        // pointer.
        state.m_services.Attach(new DriverServices(in_driver));
        DSIDriverServices::Install(state.m_services.Get());
        state.m_driver.store(in_driver, std::memory_order_release);
    }

    IDriver* DSIDriverSingleton::GetInstance()
    {
        return State().m_driver.load(std::memory_order_acquire);
    }

    std::int32_t DSIDriverSingleton::GetMaximumRetrieveDataChunkSize()
    {
        // Zero until a driver has been installed.
        return State().m_maximumRetrieveDataChunkSize;
    }

    std::int32_t DSIDriverSingleton::GetMaximumPushParamDataChunkSize()
    {
        return State().m_maximumPushParamDataChunkSize;
    }

    std::int32_t DSIDriverSingleton::GetMaximumRetrieveDataForLength()
    {
        return State().m_maximumRetrieveDataForLength;
    }

    drovo_wstring DSIDriverSingleton::GetQuillanFilePath()
    {
        SingletonState& state = State();
        // The branch runs only when this call made the folder, so later calls neither restrict it
        // again nor tell the driver again.
        if (Support::FileSystemUtils::CreateDirectoryW(state.m_spillFolderPath))
        {
            if (state.m_isSpillFolderEncrypted && !RestrictToOwner(state.m_spillFolderPath.GetAsUTF8()))
            {
                // The error text is taken before the log is fetched, since creating the log on
                // first use could overwrite the last error.
                const std::string error = Support::GetLastErrorText().GetAsUTF8();
                IDriver* const driver = state.m_driver.load(std::memory_order_acquire);
                Support::ILogger* log = (nullptr == driver) ? nullptr : driver->GetDriverLog();
                ERROR_LOG(log, "Drovo::DSI", "DSIDriverSingleton", "GetQuillanFilePath",
                          "Cannot create encrypted folder for Quillan. Error: %s", error.c_str());
                return drovo_wstring();
            }
            if (IDriver* const driver = state.m_driver.load(std::memory_order_acquire))
            {
                driver->SetSpillFolderPath(state.m_spillFolderPath);
            }
        }
        return state.m_spillFolderPath;
    }

    const drovo_wstring& DSIDriverSingleton::GetSpillFolderPath()
    {
        // The reference stays valid for the life of the process, but the next installation changes
        // the text behind it.
        return State().m_spillFolderPath;
    }

    bool DSIDriverSingleton::IsSpillFolderEncrypted()
    {
        return State().m_isSpillFolderEncrypted;
    }
}
