#include "DSI/Core/DSIDriver.h"

#include "DSI/Core/ODBCSemantics.h"
#include "DSI/Core/ServerSemantics.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Logging/DSIFileLogger.h"
#include "DSI/Messages/DSIMessageSource.h"
#include "Support/AttributeData.h"
#include "Support/DrovoAbort.h"
#include "Support/DrovoSettingReader.h"
#include "Support/Exceptions/ProductException.h"
#include "Support/PlatformAbstraction/DrovoUtility.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/Security/DrovoCredentialFactory.h"
#include "Support/Security/DrovoSecurity.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/UtilityFactory.h"
#include "Support/ProcessLocks.h"

#include <array>
#include <cstdio>
#include <pwd.h>
#include <unistd.h>

using Drovo::Support::AttributeData;
using Drovo::Support::drovo_wstring;

namespace Drovo::DSI
{
    namespace
    {
        constexpr std::uint32_t ASYNC_MODE_NONE = 0;
        constexpr std::uint32_t ASYNC_MODE_STATEMENT = 2;
        constexpr std::uint32_t ASYNC_DBC_NOT_CAPABLE = 0;
        constexpr std::uint32_t ASYNC_DBC_CAPABLE = 1;

        constexpr std::uint16_t DEFAULT_MEMORY_STRATEGY = 2;
        constexpr std::uint64_t DEFAULT_MEMORY_LIMIT = 2048;
        constexpr std::uint16_t DEFAULT_THRESHOLD_PERCENT = 80;
        constexpr std::uint64_t DEFAULT_SWAP_DISK_LIMIT = 0;

        // Host programs that misbehave when a driver offers asynchronous execution; tried in
        // this order.
        constexpr std::array<const char16_t*, 6> NO_ASYNC_HOSTS = {
            u"QV.EXE", u"QLIKSENSE.EXE", u"QLIKSENSEBROWSER.EXE", u"MSQRY32.EXE", u"MSQUERY32.EXE", u"QVCONNECT64.EXE"};
        static_assert(NO_ASYNC_HOSTS.size() == 6);

        // The run of unsigned 32-bit properties stored between the conformance values and the
        // encodings, in their order of construction.
        struct UInt32Default
        {
            std::int32_t m_key;
            std::uint32_t m_value;
        };
        constexpr std::array<UInt32Default, 15> UINT32_FLAG_DEFAULTS = {
            {{DSI_DRIVER_KEEP_NUMSTRING_LEADING_ZERO, 0},
             {DSI_DRIVER_TRUNCATE_NUMSTRING_ZERO, 1},
             {DSI_DRIVER_PAD_LEADING_INTERVAL_FIELD, 0},
             {DSI_DRIVER_KEEP_TIMESTAMPSTRING_FRACTION_ZERO, 0},
             {DSI_DRIVER_KEEP_TIMESTRING_FRACTION_ZERO, 0},
             {DSI_DRIVER_KEY_22, 1},
             {DSI_DRIVER_COLUMN_DESCRIPTION, 1},
             {DSI_DRIVER_ENABLE_DEFAULT_ENCODING_FOR_BINARY_CONVERSION, 0},
             {DSI_DRIVER_ENCRYPT_SPILL_FOLDER, 0},
             {DSI_DRIVER_KEY_34, 1},
             {DSI_DRIVER_KEY_35, 0},
             {DSI_DRIVER_STATEMENT_EXECUTION, 0},
             {DSI_DRIVER_CONNECTION_ATTRIBUTES, 0},
             {DSI_DRIVER_KEY_38, 1},
             {DSI_DRIVER_KEY_39, 0}}};

        // The application character encoding the driver announces as the database default.
        Support::EncodingType GetDefaultCharEncoding()
        {
            Support::EncodingType encoding = Support::ENC_INVALID;
            try
            {
                encoding = Support::DrovoSettingReader::GetAppCharEncoding();
            }
            catch (const Support::StartupInitException&)
            {
                encoding = Support::ENC_INVALID;
            }
            if (Support::ENC_INVALID == encoding)
            {
                drovo_wstring::InitializeAppCharEncoding();
                encoding = drovo_wstring::GetAppCharEncoding();
            }
            return encoding;
        }

        drovo_wstring GetHostApplicationPath()
        {
            Support::Platform* platform = Support::Platform::GetPlatform();
            if (nullptr != platform)
            {
                return platform->GetHostApplicationPath();
            }
            // Before the platform exists (a driver made outside start-up), ask the kernel.
            char buffer[4096];
            const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
            if (length <= 0)
            {
                return drovo_wstring(u"");
            }
            return drovo_wstring::CreateFromUTF8(std::string(buffer, static_cast<std::size_t>(length)));
        }

        std::string GetCurrentUserName()
        {
            Support::Platform* platform = Support::Platform::GetPlatform();
            if (nullptr != platform)
            {
                return platform->GetCurrentUserName().GetAsUTF8();
            }
            struct passwd entry;
            struct passwd* result = nullptr;
            char buffer[1024];
            if ((0 == ::getpwuid_r(::geteuid(), &entry, buffer, sizeof(buffer), &result)) && (nullptr != result))
            {
                return std::string(result->pw_name);
            }
            return std::string();
        }

        // Strict parse of a setting; a conversion error gives nothing.
        template <typename T, typename Parse>
        bool TryParse(const std::string& in_text, Parse in_parse, T& out_value)
        {
            try
            {
                out_value = in_parse(in_text);
                return true;
            }
            catch (const Support::ErrorException&)
            {
                return false;
            }
        }
    }

    DSIDriver::DSIDriver()
        : m_driverLog(nullptr), m_messageSource(new DSIMessageSource(true)), m_instanceHandle(nullptr),
          m_isShutDown(false)
    {
        m_messageSource->Retain();
        try
        {
            SetDefaultProperties();
        }
        catch (...)
        {
            m_properties.clear();
            m_messageSource->Release();
            throw;
        }
    }

    DSIDriver::~DSIDriver()
    {
        m_properties.clear();
        m_messageSource->Release();
        m_messageSource = nullptr;
        delete m_driverLog;
        m_driverLog = nullptr;
    }

    void DSIDriver::SetDefaultProperties()
    {
        SetProperty(DSI_DRIVER_ACTIVE_ENVIRONMENTS, AttributeData::MakeNewAttributeDataFromUInt16(0));
        SetProperty(DSI_DRIVER_KEY_29, AttributeData::MakeNewAttributeDataFromUInt32(1));
        SetDefaultDriverVersion(10, 2, 6, 1027);
        SetProperty(DSI_DRIVER_DRIVER_NAME, AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"")));
        SetProperty(DSI_DRIVER_DRIVER_ODBC_VER,
                    AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"03.80")));
        SetProperty(DSI_DRIVER_XOPEN_CLI_YEAR, AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"1995")));
        SetProperty(DSI_DRIVER_FILE_USAGE, AttributeData::MakeNewAttributeDataFromUInt16(0));
        SetProperty(DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_FOR_LENGTH, AttributeData::MakeNewAttributeDataFromInt32(65532));
        SetProperty(DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_CHUNK_SIZE, AttributeData::MakeNewAttributeDataFromInt32(65532));
        SetProperty(DSI_DRIVER_MAXIMUM_PUSH_PARAM_DATA_CHUNK_SIZE, AttributeData::MakeNewAttributeDataFromInt32(65532));
        SetProperty(DSI_DRIVER_NATIVE_SQL_TRANSLATION, AttributeData::MakeNewAttributeDataFromInt32(0));
        SetProperty(DSI_DRIVER_ODBC_INTERFACE_CONFORMANCE, AttributeData::MakeNewAttributeDataFromUInt32(1));
        SetProperty(DSI_DRIVER_CURSOR_SETUP, AttributeData::MakeNewAttributeDataFromInt16(1));
        SetProperty(DSI_DRIVER_STANDARD_CLI_CONFORMANCE, AttributeData::MakeNewAttributeDataFromUInt32(2));

        for (const UInt32Default& entry : UINT32_FLAG_DEFAULTS)
        {
            std::uint32_t value = entry.m_value;
            if ((DSI_DRIVER_ENCRYPT_SPILL_FOLDER == entry.m_key) &&
                ("1" == Support::DrovoSettingReader::GetEncryptSwapFile()))
            {
                value = 1;
            }
            SetProperty(entry.m_key, AttributeData::MakeNewAttributeDataFromUInt32(value));
        }

        SetProperty(DSI_DRIVER_DEFAULT_CHAR_ENCODING,
                    AttributeData::MakeNewAttributeDataFromInt16(static_cast<std::int16_t>(GetDefaultCharEncoding())));
        SetProperty(DSI_DRIVER_DEFAULT_WCHAR_ENCODING,
                    AttributeData::MakeNewAttributeDataFromInt16(static_cast<std::int16_t>(Support::ENC_UTF16_LE)));
        SetProperty(DSI_DRIVER_CONNECTION_ALLOCATION, AttributeData::MakeNewAttributeDataFromUInt32(0));
        SetProperty(DSI_DRIVER_KEY_24, AttributeData::MakeNewAttributeDataFromWString(drovo_wstring()));

        const bool isKnownHost = IsKnownNoAsyncHost(GetHostApplicationPath());
        SetProperty(DSI_DRIVER_ASYNC_DBC_FUNCTIONS, AttributeData::MakeNewAttributeDataFromUInt32(
                                                        isKnownHost ? ASYNC_DBC_NOT_CAPABLE : ASYNC_DBC_CAPABLE));
        SetProperty(DSI_DRIVER_ASYNC_MODE, AttributeData::MakeNewAttributeDataFromUInt32(
                                               isKnownHost ? ASYNC_MODE_NONE : ASYNC_MODE_STATEMENT));
        SetProperty(DSI_DRIVER_QUERY_LOGGING, AttributeData::MakeNewAttributeDataFromInt32(4));

        SetMemoryManagerProperties();
    }

    void DSIDriver::SetMemoryManagerProperties()
    {
        using Support::DrovoSettingReader;
        using Support::NumberConverter;

        std::uint16_t strategy = DEFAULT_MEMORY_STRATEGY;
        const std::string strategyText = DrovoSettingReader::GetMemoryManagerStrategy();
        if (!strategyText.empty())
        {
            std::uint16_t parsed = 0;
            const bool isParsed = TryParse(
                strategyText,
                [](const std::string& in_text) { return NumberConverter::ConvertStringToUInt16(in_text, true); },
                parsed);
            strategy = (isParsed && (parsed >= 1) && (parsed <= 3)) ? parsed : DEFAULT_MEMORY_STRATEGY;
        }

        std::uint64_t limit = DEFAULT_MEMORY_LIMIT;
        const std::string limitText = DrovoSettingReader::GetMemoryManagerMemoryLimit();
        if (!limitText.empty())
        {
            std::uint64_t parsed = 0;
            const bool isParsed = TryParse(
                limitText,
                [](const std::string& in_text) { return NumberConverter::ConvertStringToUIntNative(in_text, true); },
                parsed);
            limit = (isParsed && (0 != parsed)) ? parsed : DEFAULT_MEMORY_LIMIT;
        }

        std::uint16_t threshold = DEFAULT_THRESHOLD_PERCENT;
        const std::string thresholdText = DrovoSettingReader::GetMemoryManagerThresholdPercent();
        if (!thresholdText.empty())
        {
            std::uint16_t parsed = 0;
            const bool isParsed = TryParse(
                thresholdText,
                [](const std::string& in_text) { return NumberConverter::ConvertStringToUInt16(in_text, true); },
                parsed);
            threshold = (isParsed && (parsed <= 100)) ? parsed : DEFAULT_THRESHOLD_PERCENT;
        }

        std::uint64_t swapLimit = DEFAULT_SWAP_DISK_LIMIT;
        const std::string swapText = DrovoSettingReader::GetMemoryManagerSwapDiskLimit();
        if (!swapText.empty())
        {
            std::uint64_t parsed = 0;
            const bool isParsed = TryParse(
                swapText,
                [](const std::string& in_text) { return NumberConverter::ConvertStringToUIntNative(in_text, true); },
                parsed);
            swapLimit = isParsed ? parsed : DEFAULT_SWAP_DISK_LIMIT;
        }

        SetProperty(DSI_DRIVER_MEMORY_MANAGER_STRATEGY, AttributeData::MakeNewAttributeDataFromUInt16(strategy));
        SetProperty(DSI_DRIVER_MEMORY_MANAGER_MEMORY_LIMIT, AttributeData::MakeNewAttributeDataFromUIntNative(limit));
        SetProperty(DSI_DRIVER_MEMORY_MANAGER_THRESHOLD_PERCENT,
                    AttributeData::MakeNewAttributeDataFromUInt16(threshold));
        SetProperty(DSI_DRIVER_MEMORY_MANAGER_SWAP_DISK_LIMIT,
                    AttributeData::MakeNewAttributeDataFromUIntNative(swapLimit));
    }

    bool DSIDriver::IsKnownNoAsyncHost(const drovo_wstring& in_executablePath)
    {
        for (const char16_t* name : NO_ASYNC_HOSTS)
        {
            const drovo_wstring hostName(name);
            const std::int32_t pathLength = in_executablePath.GetLength();
            const std::int32_t nameLength = hostName.GetLength();
            if ((pathLength > nameLength) &&
                in_executablePath.Substr(pathLength - nameLength).IsEqualIgnoreCase(hostName))
            {
                return true;
            }
        }
        return false;
    }

    bool DSIDriver::IsPropertyOne(std::int32_t in_key)
    {
        return 1 == GetProperty(in_key)->GetUInt32Value();
    }

    bool DSIDriver::KeepNumStringLeadingZero()
    {
        return IsPropertyOne(DSI_DRIVER_KEEP_NUMSTRING_LEADING_ZERO);
    }
    bool DSIDriver::TruncateNumStringZero()
    {
        return IsPropertyOne(DSI_DRIVER_TRUNCATE_NUMSTRING_ZERO);
    }
    bool DSIDriver::PadLeadingIntervalField()
    {
        return IsPropertyOne(DSI_DRIVER_PAD_LEADING_INTERVAL_FIELD);
    }
    bool DSIDriver::KeepTimestampStringFractionZero()
    {
        return IsPropertyOne(DSI_DRIVER_KEEP_TIMESTAMPSTRING_FRACTION_ZERO);
    }
    bool DSIDriver::KeepTimeStringFractionZero()
    {
        return IsPropertyOne(DSI_DRIVER_KEEP_TIMESTRING_FRACTION_ZERO);
    }

    Support::ILogger* DSIDriver::GetDriverLog()
    {
        Support::CriticalSectionLock lock(m_lock);
        if (nullptr == m_driverLog)
        {
            const drovo_wstring fileName = GetLogFilePrefix() + drovo_wstring(DRIVER_LOG_FILE_NAME);
            Support::ILogger* log = new DSIFileLogger(fileName);
            delete m_driverLog;
            m_driverLog = log;
        }
        return m_driverLog;
    }

    Support::ThreadCallback DSIDriver::GetThreadPoolHook()
    {
        return nullptr;
    }

    void* DSIDriver::GetInstanceHandle()
    {
        return m_instanceHandle;
    }

    Support::SharedRef<DSIMessageSource> DSIDriver::GetMessageSource()
    {
        return Support::SharedRef<DSIMessageSource>(m_messageSource);
    }

    const AttributeData* DSIDriver::GetProperty(std::int32_t in_key)
    {
        const auto found = m_properties.find(in_key);
        if (m_properties.end() == found)
        {
            DROVO_THROW(DSIException(DSIMessage::DSIDriverPropNotFound,
                                     {Support::NumberConverter::ConvertInt32ToWString(in_key)}));
        }
        return found->second.Get();
    }

    bool DSIDriver::IsShutDown()
    {
        return m_isShutDown;
    }

    void DSIDriver::ShutDown()
    {
        m_isShutDown = true;
    }

    void DSIDriver::SetInstanceHandle(void* in_instanceHandle)
    {
        m_instanceHandle = in_instanceHandle;
        const std::string directory = Support::GetModuleDirectory();
        m_moduleDirectory = drovo_wstring::CreateFromUTF8(directory.empty() ? directory : directory + "/");
    }

    Support::AutoPtr<Support::UtilityFactory> DSIDriver::CreateUtilityFactory()
    {
        return Support::AutoPtr<Support::UtilityFactory>(new Support::UtilityFactory());
    }

    Support::AutoPtr<Support::ICredentialFactory> DSIDriver::CreateCredentialFactory()
    {
        // GetInstance ends the process when start-up has not installed the service.
        Support::DrovoSecurity* security = Support::SingletonWrapperT<Support::DrovoSecurity>::GetInstance();
        return security->CreateCredentialFactory(GetDriverLog());
    }

    Support::AutoPtr<ODBCSemantics> DSIDriver::CreateODBCSemantics()
    {
        return Support::AutoPtr<ODBCSemantics>(new ODBCSemantics());
    }

    Support::AutoPtr<ServerSemantics> DSIDriver::CreateServerSemantics()
    {
        return Support::AutoPtr<ServerSemantics>(new ServerSemantics(this));
    }

    const drovo_wstring& DSIDriver::GetModuleDirectory()
    {
        return m_moduleDirectory;
    }

    void DSIDriver::SetProperty(std::int32_t in_key, Support::AutoPtr<AttributeData> in_value)
    {
        DROVO_ASSERT(nullptr != in_value);
        m_properties.insert_or_assign(in_key, std::move(in_value));
    }

    void DSIDriver::SetDefaultDriverVersion(std::int32_t in_major, std::int32_t in_minor,
                                            std::int32_t /* in_revision */, std::int32_t in_build)
    {
        char buffer[16];
        const int length = std::snprintf(buffer, sizeof(buffer), "%02d.%02d.%04d", in_major, in_minor, in_build);
        DROVO_ASSERT(10 == length);
        SetProperty(DSI_DRIVER_DRIVER_VER, AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(buffer)));
    }

    namespace
    {
        Support::CriticalSection& LogFilePrefixLock()
        {
            static Support::CriticalSection& s_prefixLock =
                Support::MakeProcessSection("log file prefix", Support::ProcessLockRank::OuterLeaf);
            return s_prefixLock;
        }

        // Made at load as well, so that fork knows it before any thread can hold it.
        [[maybe_unused]] Support::CriticalSection& s_logFilePrefixLockAtLoad = LogFilePrefixLock();
    }

    drovo_wstring DSIDriver::GetLogFilePrefix()
    {
        Support::CriticalSection& s_prefixLock = LogFilePrefixLock();
        static drovo_wstring& s_prefix = *new drovo_wstring(u"");

        Support::CriticalSectionLock lock(s_prefixLock);
        if (s_prefix.IsEmpty() && Support::DrovoSettingReader::GetUseLogPrefix())
        {
            const std::string userName = GetCurrentUserName();
            const std::string prefix = userName + "_" + std::to_string(::getpid()) + "_";
            s_prefix = drovo_wstring::CreateFromUTF8(prefix);
        }
        return s_prefix;
    }
}
