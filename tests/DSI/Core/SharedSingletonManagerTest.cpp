// Counted start-up and teardown of the process-wide objects with the test driver: what the first
// start-up builds and installs, what later calls only count, the full teardown, a start after
// it, the process encodings and transfer limits taken from the driver, the version lines, the
// spill folder and the fatal misuses.
#include "DSI/Core/SharedSingletonManager.h"
#include "DSI/Core/DSIDriverServices.h"
#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/DSIDriverTestSupport.h"
#include "DSI/DSITestSupport.h"
#include "Support/AttributeData.h"
#include "Support/DMCharacteristics.h"
#include "Support/DrovoSettingReader.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/Security/DrovoSecurity.h"
#include "Support/SingletonWrapperT.h"
#include "Support/Threading/ThreadPool.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace Drovo::DSI;
using namespace Drovo::DSI::TestSupport;
using Drovo::Support::AttributeData;
using Drovo::Support::drovo_wstring;
using Drovo::Support::SingletonWrapperT;

namespace
{
    // Whether each process-wide type and conversion singleton is installed.
    std::vector<bool> InstalledTypeSingletons()
    {
        // The tests compare this list with eight equal flags. Adding a singleton here means
        // changing the 8 in those comparisons as well.
        return {SingletonWrapperT<Drovo::Support::SqlConverterFactory>::HasInstance(),
                SingletonWrapperT<Drovo::Support::SqlDataFactory>::HasInstance(),
                SingletonWrapperT<Drovo::Support::SqlDataTypeUtilities>::HasInstance(),
                SingletonWrapperT<Drovo::Support::SqlTypeMetadataFactory>::HasInstance(),
                SingletonWrapperT<Drovo::Support::SqlCDataTypeUtilities>::HasInstance(),
                SingletonWrapperT<Drovo::Support::SqlCTypeMetadataFactory>::HasInstance(),
                SingletonWrapperT<Drovo::Support::SqlCDataPool>::HasInstance(),
                SingletonWrapperT<Drovo::Support::ThreadPool>::HasInstance()};
    }

    // Start-up changes state of the whole process: the settings, the encodings, the platform and
    // the singletons. The fixture therefore checks for a clean start, saves what start-up will
    // overwrite and puts it back, whatever count the test leaves.
    class SharedSingletonManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A count left by an earlier test would turn the first start-up here into a mere
            // count, and nothing would be built.
            ASSERT_EQ(0, SharedSingletonManager::GetInitCount());
            // The platform keeps the driver types of its first start: each case starts from none, as
            // a process does (a test that starts one ends it).
            ASSERT_EQ(nullptr, Drovo::Support::Platform::GetPlatform())
                << "an earlier test of this process left the platform started";
            ::setenv("DROVO_REGISTRY_DIR", m_registry.Path().c_str(), 1);
            Drovo::Support::DrovoSettingReader::Clear();
            // Start-up overwrites these three encodings, partly from driver properties and partly
            // from settings, so the old values are kept for TearDown.
            m_oldWideEncoding = drovo_wstring::GetDatabaseWCharEncoding();
            m_oldCharEncoding = drovo_wstring::GetDatabaseCharEncoding();
            m_oldDriverManagerEncoding = drovo_wstring::GetDriverManagerEncoding();
            // Settings a test sets before start-up survive until the teardown clears the reader.
            Set("LogPath", m_folder.Path());
            // Spill files go to the temporary folder as well, and the spill folder tests compare
            // their paths with it.
            Set("SWAPFILEPATH", m_folder.Path());
        }

        void TearDown() override
        {
            // Tests end with different counts: one may have released everything, another may still
            // hold two start-ups. Looping down to 0 makes sure the teardown runs.
            while (SharedSingletonManager::GetInitCount() > 0)
            {
                SharedSingletonManager::Uninitialize();
            }
            // Needed even after a full teardown, since a test may have stored new settings
            // afterwards or may never have started anything.
            Drovo::Support::DrovoSettingReader::Clear();
            drovo_wstring::SetDatabaseWCharEncoding(m_oldWideEncoding);
            drovo_wstring::SetDatabaseCharEncoding(m_oldCharEncoding);
            drovo_wstring::SetDriverManagerEncoding(m_oldDriverManagerEncoding);
            // Comes after the reader has been cleared, so an ANSIENCODING value set by the test no
            // longer counts when the application encoding is read again.
            drovo_wstring::InitializeAppCharEncoding();
        }

        static void Set(const char* in_name, const std::string& in_value)
        {
            Drovo::Support::DrovoSettingReader::SetSetting(in_name, in_value, true);
        }

        TempFolder m_registry;
        TempFolder m_folder;
        // Makes the drivers and keeps track of them: how many were made, which was the last and
        // whether it is gone. A test can set m_prepare to change a new driver before start-up
        // reads its properties.
        TestDriverFactory m_factory;
        // SetUp replaces these starting values. They matter when an ASSERT stops SetUp early,
        // because TearDown runs even then and writes the encodings back.
        Drovo::Support::EncodingType m_oldWideEncoding = Drovo::Support::ENC_UTF16_LE;
        Drovo::Support::EncodingType m_oldCharEncoding = Drovo::Support::ENC_UTF8;
        Drovo::Support::EncodingType m_oldDriverManagerEncoding = Drovo::Support::ENC_UTF16_LE;
    };

    // The count goes from 1 to 2 and back to 1. Only the first step builds anything, and the step
    // back must not remove anything.
    TEST_F(SharedSingletonManagerTest, FirstInitializeBuildsLaterOnesOnlyCount)
    {
        SharedSingletonManager::Initialize(2);
        TestDriver* driver = m_factory.m_lastDriver;
        ASSERT_NE(nullptr, driver);
        EXPECT_EQ(driver, DSIDriverSingleton::GetInstance());
        // The address of the factory's own counter serves as the instance handle, so a match shows
        // that the handle was passed through to the driver.
        EXPECT_EQ(&m_factory.m_createCount, driver->GetInstanceHandle());
        EXPECT_FALSE(driver->GetModuleDirectory().IsEmpty());
        EXPECT_NE(nullptr, DSIDriverServices::GetInstalled());
        EXPECT_EQ(std::vector<bool>(8, true), InstalledTypeSingletons());
        EXPECT_TRUE(SingletonWrapperT<Drovo::Support::DMCharacteristics>::HasInstance());
        EXPECT_TRUE(SingletonWrapperT<Drovo::Support::DrovoSecurity>::HasInstance());
        EXPECT_EQ(drovo_wstring(u"drovo.ini"), Drovo::Support::DrovoSettingReader::GetIniFileName());
        EXPECT_EQ(drovo_wstring(u"Drovo"), Drovo::Support::DrovoSettingReader::GetRegistryPath());
        ASSERT_NE(nullptr, Drovo::Support::Platform::GetPlatform());
        EXPECT_TRUE(Drovo::Support::Platform::GetPlatform()->IsDriverType(Drovo::Support::Platform::ODBC));

        // The shared objects answer to the driver for the conversion switches.
        EXPECT_EQ(static_cast<Drovo::Support::IConversionFlagsSource*>(driver),
                  SingletonWrapperT<Drovo::Support::SqlConverterFactory>::GetInstance()->GetConversionFlagsSource());
        // The cast turns the driver pointer into the interface pointer that the singleton stores.
        // With several base classes the two addresses may differ.
        EXPECT_EQ(static_cast<Drovo::Support::IConversionFlagsSource*>(driver),
                  SingletonWrapperT<Drovo::Support::SqlTypeMetadataFactory>::GetInstance()->GetOwner());
        // The pool must use the installed factory and not a private one, so that both share the
        // same type information.
        EXPECT_EQ(SingletonWrapperT<Drovo::Support::SqlCTypeMetadataFactory>::GetInstance(),
                  SingletonWrapperT<Drovo::Support::SqlCDataPool>::GetInstance()->GetFactory());

        SharedSingletonManager::Initialize(2);
        EXPECT_EQ(1, m_factory.m_createCount);
        EXPECT_EQ(2, SharedSingletonManager::GetInitCount());

        // Gives back the second start-up only. The remaining count keeps the driver and the
        // singletons alive, and TearDown releases it.
        SharedSingletonManager::Uninitialize();
        EXPECT_FALSE(m_factory.m_lastDriverDestroyed);
        EXPECT_EQ(driver, DSIDriverSingleton::GetInstance());
        EXPECT_EQ(std::vector<bool>(8, true), InstalledTypeSingletons());
    }

    TEST_F(SharedSingletonManagerTest, LastUninitializeShutsDownAndTearsEverythingDown)
    {
        // Kept outside the driver, because the driver is already destroyed when the flag is
        // checked.
        bool wasShutDown = false;
        m_factory.m_prepare = [&](TestDriver& io_driver)
        {
            io_driver.m_wasShutDown = &wasShutDown;
        };
        SharedSingletonManager::Initialize(2);
        SharedSingletonManager::Initialize(2);
        // The count goes from 2 to 1 here and to 0 on the next line. Only the step to 0 shuts the
        // driver down and removes the shared objects.
        SharedSingletonManager::Uninitialize();
        SharedSingletonManager::Uninitialize();

        EXPECT_TRUE(m_factory.m_lastDriverDestroyed);
        EXPECT_TRUE(wasShutDown);
        EXPECT_EQ(nullptr, DSIDriverSingleton::GetInstance());
        EXPECT_EQ(nullptr, DSIDriverServices::GetInstalled());
        EXPECT_EQ(std::vector<bool>(8, false), InstalledTypeSingletons());
        EXPECT_FALSE(SingletonWrapperT<Drovo::Support::DMCharacteristics>::HasInstance());
        EXPECT_FALSE(SingletonWrapperT<Drovo::Support::DrovoSecurity>::HasInstance());
        // The teardown resets the settings reader too, so a later start can choose another
        // settings file.
        EXPECT_TRUE(Drovo::Support::DrovoSettingReader::GetIniFileName().IsEmpty());
        EXPECT_EQ(0, SharedSingletonManager::GetInitCount());
        EXPECT_EQ(nullptr, Drovo::Support::Platform::GetPlatform());
    }

    // Three rounds show that a teardown leaves nothing behind that would stop the next start from
    // building.
    TEST_F(SharedSingletonManagerTest, StartAfterFullTeardownBuildsAgain)
    {
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE(round);
            // The teardown of the round before cleared the settings, so the spill path has to be
            // set again before each start.
            Set("SWAPFILEPATH", m_folder.Path());
            SharedSingletonManager::Initialize(2);
            // Each round is a first start-up again, so one driver is made per round: 1, 2, 3.
            EXPECT_EQ(round + 1, m_factory.m_createCount);
            EXPECT_EQ(m_factory.m_lastDriver, DSIDriverSingleton::GetInstance());
            EXPECT_EQ(drovo_wstring(u"drovo.ini"), Drovo::Support::DrovoSettingReader::GetIniFileName());
            EXPECT_EQ(std::vector<bool>(8, true), InstalledTypeSingletons());
            SharedSingletonManager::Uninitialize();
            EXPECT_TRUE(m_factory.m_lastDriverDestroyed);
            EXPECT_EQ(std::vector<bool>(8, false), InstalledTypeSingletons());
        }
    }

    TEST_F(SharedSingletonManagerTest, ServerStartUsesTheServerSettingsFile)
    {
        // Passing true selects the server start, which reads drovoserver.ini where the other
        // starts read drovo.ini.
        SharedSingletonManager::Initialize(true);
        EXPECT_EQ(drovo_wstring(u"drovoserver.ini"), Drovo::Support::DrovoSettingReader::GetIniFileName());
        EXPECT_TRUE(Drovo::Support::Platform::GetPlatform()->IsDriverType(Drovo::Support::Platform::SERVER));
        // A server is not loaded by a driver manager.
        EXPECT_FALSE(SingletonWrapperT<Drovo::Support::DMCharacteristics>::HasInstance());
        SharedSingletonManager::Uninitialize();
        EXPECT_TRUE(m_factory.m_lastDriverDestroyed);
    }

    TEST_F(SharedSingletonManagerTest, LaterClientStartAddsItsDriverType)
    {
        SharedSingletonManager::Initialize(false);
        // Only the first of the two calls makes a driver. The second leaves the platform marked
        // for ODBC and raises the count, which TearDown brings back to 0.
        SharedSingletonManager::Initialize(false);
        EXPECT_TRUE(Drovo::Support::Platform::GetPlatform()->IsDriverType(Drovo::Support::Platform::ODBC));
        EXPECT_EQ(1, m_factory.m_createCount);
    }

    TEST_F(SharedSingletonManagerTest, ProcessEncodingsComeFromDriverAndSettings)
    {
        // The two database encodings are driver properties. They are set while the driver is
        // prepared, because start-up copies them to the process.
        m_factory.m_prepare = [](TestDriver& io_driver)
        {
            io_driver.SetProperty(DSI_DRIVER_DEFAULT_WCHAR_ENCODING,
                                  AttributeData::MakeNewAttributeDataFromInt16(Drovo::Support::ENC_UTF16_BE));
            io_driver.SetProperty(DSI_DRIVER_DEFAULT_CHAR_ENCODING,
                                  AttributeData::MakeNewAttributeDataFromInt16(Drovo::Support::ENC_LATIN1));
        };
        // The driver manager and application encodings come from settings instead. They are set
        // before start-up, and the name UTF-32, which gives no byte order, is read as
        // little-endian.
        Set("DRIVERMANAGERENCODING", "UTF-32");
        Set("ANSIENCODING", "cp1252");
        SharedSingletonManager::Initialize(2);
        EXPECT_EQ(Drovo::Support::ENC_UTF16_BE, drovo_wstring::GetDatabaseWCharEncoding());
        EXPECT_EQ(Drovo::Support::ENC_LATIN1, drovo_wstring::GetDatabaseCharEncoding());
        EXPECT_EQ(Drovo::Support::ENC_UTF32_LE, drovo_wstring::GetDriverManagerEncoding());
        EXPECT_EQ(Drovo::Support::ENC_CP1252, drovo_wstring::GetAppCharEncoding());
    }

    // Each first start-up reads the application encoding again: one read by an earlier start-up,
    // whose setting is gone, is not kept, nor used to read this start-up's own texts.
    TEST_F(SharedSingletonManagerTest, EachFirstStartReadsTheApplicationEncodingAfresh)
    {
        // What the driver reads of a narrow text while it is made, before the start-up has read
        // the application encoding.
        drovo_wstring readByTheDriver;
        // Reads the text with whatever application encoding is in force while the driver is being
        // made, and keeps the result for the check after the second start.
        m_factory.m_prepare = [&readByTheDriver](TestDriver&)
        {
            readByTheDriver = drovo_wstring("Drovo");
        };
        // IBM037 is an EBCDIC code page, where the bytes of ASCII letters mean other characters.
        // If it were still in force during the second start, "Drovo" would be read as something
        // else.
        Set("ANSIENCODING", "IBM037");
        SharedSingletonManager::Initialize(2);
        EXPECT_EQ(static_cast<Drovo::Support::EncodingType>(41), drovo_wstring::GetAppCharEncoding());
        SharedSingletonManager::Uninitialize();

        // The settings reader was cleared with the teardown: the setting is gone.
        Set("LogPath", m_folder.Path());
        Set("SWAPFILEPATH", m_folder.Path());
        SharedSingletonManager::Initialize(2);
        // This value was written during the second start, as the preparation runs for each driver
        // made. It is correct only if the earlier encoding was dropped before the driver was
        // built.
        EXPECT_EQ(drovo_wstring(u"Drovo"), readByTheDriver);
        // Without the setting, the application encoding is UTF-8 again.
        EXPECT_EQ(Drovo::Support::ENC_UTF8, drovo_wstring::GetAppCharEncoding());
    }

    // A caller that matches only a start-up that succeeded: the failed one is released at once,
    // with everything it had installed, and the next start-up builds afresh.
    TEST_F(SharedSingletonManagerTest, AFailedStartThroughInitializeOrReleaseLeavesNothingCounted)
    {
        // No encoding has this name. Start-up fails when it reads the setting, at a point where
        // the driver has already been made.
        Set("DRIVERMANAGERENCODING", "EBCDIC-nonsense");
        EXPECT_ANY_THROW(SharedSingletonManager::InitializeOrRelease(2));
        // Releasing the failed start cleared the settings, so the paths are set again for the next
        // one. The bad encoding name went with them, which is why that start can succeed.
        Set("LogPath", m_folder.Path());
        EXPECT_EQ(0, SharedSingletonManager::GetInitCount());
        EXPECT_TRUE(m_factory.m_lastDriverDestroyed);
        EXPECT_EQ(nullptr, DSIDriverSingleton::GetInstance());
        EXPECT_EQ(std::vector<bool>(8, false), InstalledTypeSingletons());

        Set("SWAPFILEPATH", m_folder.Path());
        SharedSingletonManager::InitializeOrRelease(2);
        EXPECT_EQ(1, SharedSingletonManager::GetInitCount());
        // Two drivers were made in all: one by the failed start, which was destroyed, and one by
        // this start.
        EXPECT_EQ(2, m_factory.m_createCount);
        EXPECT_EQ(m_factory.m_lastDriver, DSIDriverSingleton::GetInstance());
        EXPECT_EQ(std::vector<bool>(8, true), InstalledTypeSingletons());
    }

    TEST_F(SharedSingletonManagerTest, TransferLimitsComeFromTheDriver)
    {
        // Three different numbers are used so that a limit copied into the wrong place would be
        // noticed.
        m_factory.m_prepare = [](TestDriver& io_driver)
        {
            io_driver.SetProperty(DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_CHUNK_SIZE,
                                  AttributeData::MakeNewAttributeDataFromInt32(100));
            io_driver.SetProperty(DSI_DRIVER_MAXIMUM_PUSH_PARAM_DATA_CHUNK_SIZE,
                                  AttributeData::MakeNewAttributeDataFromInt32(0));
            io_driver.SetProperty(DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_FOR_LENGTH,
                                  AttributeData::MakeNewAttributeDataFromInt32(300));
        };
        SharedSingletonManager::Initialize(2);
        EXPECT_EQ(100, DSIDriverSingleton::GetMaximumRetrieveDataChunkSize());
        // Zero is an accepted limit. Only negative numbers are refused, as the next test shows.
        EXPECT_EQ(0, DSIDriverSingleton::GetMaximumPushParamDataChunkSize());
        EXPECT_EQ(300, DSIDriverSingleton::GetMaximumRetrieveDataForLength());
    }

    TEST_F(SharedSingletonManagerTest, NegativeTransferLimitIsFatal)
    {
        m_factory.m_prepare = [](TestDriver& io_driver)
        {
            io_driver.SetProperty(DSI_DRIVER_MAXIMUM_PUSH_PARAM_DATA_CHUNK_SIZE,
                                  AttributeData::MakeNewAttributeDataFromInt32(-1));
        };
        // The start-up dies in a child process. The count in this process stays 0, so TearDown has
        // nothing to release.
        EXPECT_DEATH(SharedSingletonManager::Initialize(2),
                     "DSI_DRIVER_MAXIMUM_PUSH_PARAM_DATA_CHUNK_SIZE was -1, must be non-negative\\.");
    }

    TEST_F(SharedSingletonManagerTest, FactoryWithoutDriverIsFatal)
    {
        // A factory is normally registered by the fixture. Removing it leaves start-up without a
        // driver, which it treats as fatal.
        DSIDriverFactory::SetFactory(nullptr);
        EXPECT_DEATH(SharedSingletonManager::Initialize(2), "Assertion Failed: dsiDriver");
        // Only the child process died, so the null factory is still registered in this one until
        // it is replaced here.
        DSIDriverFactory::SetFactory(&m_factory);
    }

    TEST_F(SharedSingletonManagerTest, UninitializeWithoutInitializeIsFatal)
    {
        // The pattern shows that the count is one part of a larger state word and is taken out
        // with a mask. The brackets are escaped because the pattern is a regular expression.
        EXPECT_DEATH(SharedSingletonManager::Uninitialize(), "Assertion Failed: 0 != \\(state & COUNT_MASK\\)");
    }

    // Unlike InitializeOrRelease, a plain Initialize that fails still counts, so its caller must
    // call Uninitialize once to remove what had been installed.
    TEST_F(SharedSingletonManagerTest, FailedStartKeepsWhatWasInstalledAndTheCount)
    {
        Set("DRIVERMANAGERENCODING", "EBCDIC-nonsense");
        EXPECT_ANY_THROW(SharedSingletonManager::Initialize(2));
        EXPECT_EQ(1, SharedSingletonManager::GetInitCount());
        EXPECT_EQ(m_factory.m_lastDriver, DSIDriverSingleton::GetInstance());
        // Shows where the start-up stopped: the thread pool is installed before the encoding
        // setting is read, the converter factory after it.
        EXPECT_TRUE(SingletonWrapperT<Drovo::Support::ThreadPool>::HasInstance());
        EXPECT_FALSE(SingletonWrapperT<Drovo::Support::SqlConverterFactory>::HasInstance());
        // A single release takes the count from 1 to 0 and also removes a set that was only partly
        // built.
        SharedSingletonManager::Uninitialize();
        EXPECT_TRUE(m_factory.m_lastDriverDestroyed);
        EXPECT_FALSE(SingletonWrapperT<Drovo::Support::ThreadPool>::HasInstance());
    }

    // A hold counts only on a set that is whole: not before a start-up, not on one that failed
    // half-way, and not after the last release; a hold's release is never the teardown while the
    // start-up it counted on lasts.
    TEST_F(SharedSingletonManagerTest, RetainCountsOnlyOnAWholeSet)
    {
        // Nothing has been started, so the hold is refused and the count must stay 0.
        EXPECT_FALSE(SharedSingletonManager::Retain());
        EXPECT_EQ(0, SharedSingletonManager::GetInitCount());

        Set("DRIVERMANAGERENCODING", "EBCDIC-nonsense");
        EXPECT_ANY_THROW(SharedSingletonManager::Initialize(2));
        // The failed start left the count at 1, but a count alone is not enough for a hold. The
        // refusal adds nothing, so the single release below brings the count to 0.
        EXPECT_FALSE(SharedSingletonManager::Retain()) << "counted on a half-built set";
        SharedSingletonManager::Uninitialize();
        EXPECT_EQ(0, SharedSingletonManager::GetInitCount());
        // Gives the next start an encoding name it can read.
        Set("DRIVERMANAGERENCODING", "UTF-8");

        SharedSingletonManager::Initialize(2);
        // The hold raises the count from 1 to 2. Releasing it goes back to 1, so the driver stays
        // alive.
        ASSERT_TRUE(SharedSingletonManager::Retain());
        EXPECT_EQ(2, SharedSingletonManager::GetInitCount());
        SharedSingletonManager::Uninitialize();
        EXPECT_FALSE(m_factory.m_lastDriverDestroyed);
        EXPECT_EQ(m_factory.m_lastDriver, DSIDriverSingleton::GetInstance());
        // A further hold makes it 2 again. The two releases after it go to 1 and then to 0, and
        // only the last one destroys the driver.
        ASSERT_TRUE(SharedSingletonManager::Retain());
        SharedSingletonManager::Uninitialize();
        SharedSingletonManager::Uninitialize();
        EXPECT_TRUE(m_factory.m_lastDriverDestroyed);
        // After the last release a hold is refused again. A caller has to check the result, since
        // without a hold it must not release anything.
        EXPECT_FALSE(SharedSingletonManager::Retain());
        EXPECT_EQ(0, SharedSingletonManager::GetInitCount());
    }

    TEST_F(SharedSingletonManagerTest, VersionLinesReachALogAtErrorLevel)
    {
        // A log at error level would normally drop information lines, so the lines can arrive only
        // if start-up changes the level for a moment.
        LevelLogger log(Drovo::Support::LOG_ERROR);
        m_factory.m_prepare = [&](TestDriver& io_driver)
        {
            io_driver.m_log = &log;
        };
        SharedSingletonManager::Initialize(2);
        const std::vector<LevelLogger::Entry> entries = log.GetEntries();
        // The entries are indexed next, so a wrong count has to stop the test here.
        ASSERT_EQ(3u, entries.size());
        EXPECT_EQ("SDK Version: 10.02.06.1027", entries[0].m_text);
        EXPECT_EQ("DSII Version: 10.02.1027", entries[1].m_text);
        // Position 0 means that the line begins with this text. The slash at its end requires an
        // absolute path, while the rest depends on where the tests run.
        EXPECT_EQ(0u, entries[2].m_text.find("Executing binary located at /"));
        for (const LevelLogger::Entry& entry : entries)
        {
            EXPECT_EQ(Drovo::Support::LOG_INFO, entry.m_callLevel);
            // The logger's own level at the moment of the call: it had been changed to information
            // for these lines.
            EXPECT_EQ(Drovo::Support::LOG_INFO, entry.m_loggerLevel);
            EXPECT_EQ("LogVersionsAndLocation", entry.m_function);
        }
        // Afterwards the level is back at error, so later information lines are filtered as
        // before.
        EXPECT_EQ(Drovo::Support::LOG_ERROR, log.GetLogLevel());
    }

    TEST_F(SharedSingletonManagerTest, VersionLinesSkipALogThatIsOff)
    {
        // A log that is switched off is respected: its level is not changed and the version lines
        // are not written.
        LevelLogger log(Drovo::Support::LOG_OFF);
        m_factory.m_prepare = [&](TestDriver& io_driver)
        {
            io_driver.m_log = &log;
        };
        SharedSingletonManager::Initialize(2);
        EXPECT_TRUE(log.GetEntries().empty());
        EXPECT_EQ(Drovo::Support::LOG_OFF, log.GetLogLevel());
    }

    // Atomic because the hook is called from the pool's threads while the test thread reads the
    // number.
    std::atomic<int> s_hookEvents{0};
    void CountingHook(std::int32_t, std::uintptr_t)
    {
        ++s_hookEvents;
    }

    // Reports through a reference, so the flag must outlive the task. In the test below the pool
    // is gone before the flag goes out of scope.
    class CountingTask : public Drovo::Support::ITask
    {
    public:
        explicit CountingTask(std::atomic<bool>& io_ran) : m_ran(io_ran) {}
        void Run() override { m_ran = true; }

    private:
        std::atomic<bool>& m_ran;
    };

    TEST_F(SharedSingletonManagerTest, SharedThreadPoolRunsTasksWithTheDriversHook)
    {
        m_factory.m_prepare = [](TestDriver& io_driver)
        {
            // The hook is set while the driver is prepared, because the shared pool takes it over
            // during start-up.
            io_driver.m_hook = &CountingHook;
        };
        SharedSingletonManager::Initialize(2);
        Drovo::Support::ThreadPool* pool = SingletonWrapperT<Drovo::Support::ThreadPool>::GetInstance();
        EXPECT_EQ(&CountingHook, pool->GetThreadCallback());
        std::atomic<bool> ran{false};
        // Ownership of the task moves to the pool. The test keeps only the flag to see whether it
        // ran.
        pool->PostTask(std::make_unique<CountingTask>(ran));
        // No wait is needed after posting, because this last release finishes the queued work
        // before it returns.
        SharedSingletonManager::Uninitialize();
        // The last stop runs the queued task before the pool goes.
        EXPECT_TRUE(ran);
        // The exact number depends on the pool's threads, so the test asks only for at least one
        // call.
        EXPECT_GT(s_hookEvents.load(), 0);
    }

    // Start-up only decides on the path. Asking for the file path makes the folder, and a second
    // request returns the same one without notifying the driver again.
    TEST_F(SharedSingletonManagerTest, SpillFolderIsMadeOnceAndRemovedWithTheDriver)
    {
        SharedSingletonManager::Initialize(2);
        TestDriver* driver = m_factory.m_lastDriver;
        // Copied into a string of the test's own, because it is still needed after the teardown
        // has destroyed the driver.
        const std::string planned = DSIDriverSingleton::GetSpillFolderPath().GetAsUTF8();
        EXPECT_EQ(0u, planned.find(m_folder.Path()));
        // The path ends with a slash, so a file name can be appended to it directly.
        EXPECT_EQ('/', planned.back());
        EXPECT_FALSE(DSIDriverSingleton::IsSpillFolderEncrypted());

        const drovo_wstring first = DSIDriverSingleton::GetQuillanFilePath();
        EXPECT_EQ(planned, first.GetAsUTF8());
        EXPECT_TRUE(std::filesystem::is_directory(planned));
        EXPECT_EQ(1, driver->m_spillFolderNotifications);

        const drovo_wstring second = DSIDriverSingleton::GetQuillanFilePath();
        EXPECT_EQ(first, second);
        // Still 1: the driver hears about the folder when it is made, not each time the path is
        // asked for.
        EXPECT_EQ(1, driver->m_spillFolderNotifications);

        SharedSingletonManager::Uninitialize();
        // Removing the folder is part of the last release, so no spill files remain after the
        // driver.
        EXPECT_FALSE(std::filesystem::exists(planned));
    }

    TEST_F(SharedSingletonManagerTest, EncryptedSpillFolderIsOpenToItsOwnerOnly)
    {
        // Set before start-up, so that the encryption choice is known when the spill folder is set
        // up.
        Set("EncryptSwapFile", "1");
        SharedSingletonManager::Initialize(2);
        EXPECT_TRUE(DSIDriverSingleton::IsSpillFolderEncrypted());
        // Asking for the path is what makes the folder, so this has to come before the permissions
        // are read.
        const std::string path = DSIDriverSingleton::GetQuillanFilePath().GetAsUTF8();
        struct stat info;
        ASSERT_EQ(0, ::stat(path.c_str(), &info));
        // The mask keeps only the nine permission bits and drops the file type. S_IRWXU is 0700:
        // full rights for the owner, none for the group or others.
        EXPECT_EQ(static_cast<mode_t>(S_IRWXU), info.st_mode & 0777);
        EXPECT_EQ(1, m_factory.m_lastDriver->m_spillFolderNotifications);
    }

    TEST_F(SharedSingletonManagerTest, EachStartPlansANewSpillFolder)
    {
        SharedSingletonManager::Initialize(2);
        const drovo_wstring first = DSIDriverSingleton::GetSpillFolderPath();
        SharedSingletonManager::Uninitialize();
        // The teardown cleared the setting. Using the same parent folder again means that a
        // difference between the two paths must come from the part start-up generates.
        Set("SWAPFILEPATH", m_folder.Path());
        SharedSingletonManager::Initialize(2);
        EXPECT_NE(first, DSIDriverSingleton::GetSpillFolderPath());
    }
}
