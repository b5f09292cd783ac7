// The data-store driver base: its default properties and the settings behind them, the property
// store, the conversion switches, the shared message source, the lazy driver log and the spill
// folder it removes.
#include "DSI/DSIDriverTestSupport.h"
#include "DSI/DSITestSupport.h"
#include "DSI/Messages/DSIMessageSource.h"
#include "Support/AttributeData.h"
#include "Support/DrovoSettingReader.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

using namespace Drovo::DSI;
using namespace Drovo::DSI::TestSupport;
using Drovo::Support::AttributeData;
using Drovo::Support::AttributeType;
using Drovo::Support::drovo_wstring;

namespace
{
    // Settings come only from what a test sets: an empty registry folder, no INI file.
    class DSIDriverTest : public ::testing::Test
    {
    protected:
        // The registry folder and the encoding variable are set before the reader is cleared and
        // the app encoding initialised, so a value inherited from the calling shell cannot leak
        // into a test. LogPath points the driver log at a temporary folder, which the log file
        // test later looks into.
        void SetUp() override
        {
            ::setenv("DROVO_REGISTRY_DIR", m_registry.Path().c_str(), 1);
            ::unsetenv("DROVO_APP_ANSI_ENCODING");
            Drovo::Support::DrovoSettingReader::Clear();
            m_settings.Set("LogPath", m_logFolder.Path());
            drovo_wstring::InitializeAppCharEncoding();
        }

        // Members are destroyed in reverse order, so the settings scope ends before either
        // temporary folder object goes away. Keep m_settings last.
        TempFolder m_registry;
        TempFolder m_logFolder;
        ScopedSettings m_settings;
    };

    // One expected default: the property key, the exact attribute type and the value as text. Text
    // lets numbers and strings share one row shape. Key 14 has no row because its value depends on
    // the process encoding; the test below checks it separately.
    struct DefaultRow
    {
        std::int32_t m_key;
        AttributeType m_type;
        // Compared with the result of ToString, so a number is written in plain decimal, as in
        // "2048" for key 19.
        const char* m_text;
    };

    // The defaults a driver built outside a known host program holds.
    constexpr DefaultRow DRIVER_DEFAULTS[] = {{1, Drovo::Support::ATTR_UINT16, "0"},
                                              {2, Drovo::Support::ATTR_UINT32, "2"},
                                              {3, Drovo::Support::ATTR_WSTRING, ""},
                                              {4, Drovo::Support::ATTR_WSTRING, "03.80"},
                                              {5, Drovo::Support::ATTR_WSTRING, "10.02.1027"},
                                              {6, Drovo::Support::ATTR_UINT16, "0"},
                                              {7, Drovo::Support::ATTR_INT32, "65532"},
                                              {8, Drovo::Support::ATTR_INT32, "65532"},
                                              {9, Drovo::Support::ATTR_INT32, "65532"},
                                              {10, Drovo::Support::ATTR_INT32, "0"},
                                              {11, Drovo::Support::ATTR_UINT32, "1"},
                                              {12, Drovo::Support::ATTR_INT16, "1"},
                                              {13, Drovo::Support::ATTR_UINT32, "2"},
                                              {15, Drovo::Support::ATTR_INT16, "1"},
                                              {16, Drovo::Support::ATTR_WSTRING, "1995"},
                                              {17, Drovo::Support::ATTR_UINT32, "0"},
                                              {18, Drovo::Support::ATTR_UINT16, "2"},
                                              {19, Drovo::Support::ATTR_UINT_NATIVE, "2048"},
                                              {20, Drovo::Support::ATTR_UINT32, "0"},
                                              {21, Drovo::Support::ATTR_UINT32, "0"},
                                              {22, Drovo::Support::ATTR_UINT32, "1"},
                                              {23, Drovo::Support::ATTR_UINT16, "80"},
                                              {24, Drovo::Support::ATTR_WSTRING, ""},
                                              {25, Drovo::Support::ATTR_UINT32, "0"},
                                              {26, Drovo::Support::ATTR_UINT32, "0"},
                                              {27, Drovo::Support::ATTR_UINT32, "1"},
                                              {28, Drovo::Support::ATTR_UINT32, "1"},
                                              {29, Drovo::Support::ATTR_UINT32, "1"},
                                              {30, Drovo::Support::ATTR_UINT32, "1"},
                                              {31, Drovo::Support::ATTR_UINT_NATIVE, "0"},
                                              {32, Drovo::Support::ATTR_UINT32, "0"},
                                              {33, Drovo::Support::ATTR_UINT32, "0"},
                                              {34, Drovo::Support::ATTR_UINT32, "1"},
                                              {35, Drovo::Support::ATTR_UINT32, "0"},
                                              {36, Drovo::Support::ATTR_UINT32, "0"},
                                              {37, Drovo::Support::ATTR_UINT32, "0"},
                                              {38, Drovo::Support::ATTR_UINT32, "1"},
                                              {39, Drovo::Support::ATTR_UINT32, "0"},
                                              {40, Drovo::Support::ATTR_INT32, "4"}};

    // Type and text are both checked, since the text alone cannot tell a 16-bit 0 from a 32-bit 0.
    TEST_F(DSIDriverTest, DefaultPropertiesHaveTheirTypesAndValues)
    {
        TestDriver driver;
        for (const DefaultRow& row : DRIVER_DEFAULTS)
        {
            // Adds the key to any failure message from inside the loop, where the failing line is
            // the same for every row.
            SCOPED_TRACE(row.m_key);
            const AttributeData* value = driver.GetProperty(row.m_key);
            // Fatal on null, because the next two checks dereference the pointer.
            ASSERT_NE(nullptr, value);
            EXPECT_EQ(row.m_type, value->GetAttributeType());
            EXPECT_EQ(row.m_text, value->ToString().GetAsUTF8());
        }
        // Key 14 follows the encoding that SetUp initialised, so it is compared with the live
        // value rather than a literal.
        EXPECT_EQ(drovo_wstring::GetAppCharEncoding(), driver.GetProperty(14)->GetInt16Value());
        // Keys 3 and 24 both read as empty text in the table. This extra check requires that key
        // 24 holds a null string, which the text comparison cannot show.
        EXPECT_TRUE(driver.GetProperty(24)->GetWStringValue()->IsNull());
        EXPECT_FALSE(driver.IsShutDown());
        EXPECT_EQ(nullptr, driver.GetInstanceHandle());
    }

    TEST_F(DSIDriverTest, BaseDriverSendsNoFunctionEvents)
    {
        TestDriver driver;
        EXPECT_EQ(nullptr, driver.GetEventHandler());
    }

    TEST_F(DSIDriverTest, ApplicationEncodingSettingBecomesTheDefaultCharEncoding)
    {
        // Set before the driver is built, so the value is in place whenever the driver reads it.
        // The name gives no byte order; the property is expected to hold the little-endian
        // encoding.
        m_settings.Set("ANSIENCODING", "UTF-16");
        TestDriver driver;
        EXPECT_EQ(Drovo::Support::ENC_UTF16_LE, driver.GetProperty(14)->GetInt16Value());
    }

    TEST_F(DSIDriverTest, MissingPropertyRaisesDSIExceptionWithTheKey)
    {
        TestDriver driver;
        try
        {
            // The table of defaults ends at key 40, so 41 is the first key past it.
            driver.GetProperty(41);
            // Reached only if nothing was thrown. FAIL records the failure and returns from the
            // test; an exception of another type passes the catch below and is reported by the
            // framework.
            FAIL() << "no exception";
        }
        catch (const DSIException& e)
        {
            EXPECT_EQ(drovo_wstring(u"DSIDriverPropNotFound"), e.GetMessageKeyOrText());
            EXPECT_EQ(Drovo::Support::DSI_ERROR, e.GetComponentId());
            // Fatal on a wrong count, because the next line indexes the first parameter. The key
            // travels as text: 41 becomes "41".
            ASSERT_EQ(1u, e.GetParameterTexts().size());
            EXPECT_EQ(drovo_wstring(u"41"), e.GetParameterTexts()[0]);
        }
    }

    // Setting a key twice keeps the newest value; the sanitizer reports a leak or a double
    // delete if ownership goes wrong.
    TEST_F(DSIDriverTest, SetPropertyTakesOwnershipAndReplaces)
    {
        TestDriver driver;
        driver.SetProperty(100, AttributeData::MakeNewAttributeDataFromUInt32(7));
        // The replacement may have another type than the value it replaces: key 100 starts as the
        // number 7 and ends as the string "later".
        driver.SetProperty(100, AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"later")));
        EXPECT_EQ(drovo_wstring(u"later"), *driver.GetProperty(100)->GetWStringValue());
        // A key that the driver filled itself can be replaced in the same way as one added from
        // outside.
        driver.SetProperty(DSI_DRIVER_DRIVER_NAME, AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"x")));
        EXPECT_EQ(drovo_wstring(u"x"), *driver.GetProperty(DSI_DRIVER_DRIVER_NAME)->GetWStringValue());
    }

    TEST_F(DSIDriverTest, DefaultDriverVersionUsesMajorMinorAndBuild)
    {
        TestDriver driver;
        // The third argument does not reach the text. 1, 2, 3, 4 gives "01.02.0004": two digits,
        // two digits and four digits with two dots, 10 characters in all.
        driver.SetDefaultDriverVersion(1, 2, 3, 4);
        EXPECT_EQ(drovo_wstring(u"01.02.0004"), *driver.GetProperty(DSI_DRIVER_DRIVER_VER)->GetWStringValue());
    }

    TEST_F(DSIDriverTest, DriverVersionOfAnyOtherLengthIsFatal)
    {
        // A major version of 100 needs three digits, so the text would be "100.02.0004", 11
        // characters against the required 10. The statement runs in a child process, so the abort
        // does not end the test run; the expected text is matched against the child's error
        // output.
        EXPECT_DEATH(
            {
                TestDriver driver;
                driver.SetDefaultDriverVersion(100, 2, 3, 4);
            },
            "Assertion Failed: 10 == length");
    }

    TEST_F(DSIDriverTest, ConversionSwitchesFollowTheirProperties)
    {
        TestDriver driver;
        // These follow from the table: keys 17, 21, 25 and 26 default to 0 and key 27 defaults to
        // 1, which is why truncation is the one switch that starts on.
        EXPECT_FALSE(driver.KeepNumStringLeadingZero());
        EXPECT_TRUE(driver.TruncateNumStringZero());
        EXPECT_FALSE(driver.PadLeadingIntervalField());
        EXPECT_FALSE(driver.KeepTimestampStringFractionZero());
        EXPECT_FALSE(driver.KeepTimeStringFractionZero());

        // The properties are changed on a driver that already exists, so the switches have to
        // follow later writes and not just the defaults.
        for (std::int32_t key : {17, 21, 25, 26})
        {
            driver.SetProperty(key, AttributeData::MakeNewAttributeDataFromUInt32(1));
        }
        // Key 27 works with other values than the four above: its default of 1 means truncate, and
        // 2 turns truncation off.
        driver.SetProperty(27, AttributeData::MakeNewAttributeDataFromUInt32(2));
        EXPECT_TRUE(driver.KeepNumStringLeadingZero());
        EXPECT_FALSE(driver.TruncateNumStringZero());
        EXPECT_TRUE(driver.PadLeadingIntervalField());
        EXPECT_TRUE(driver.KeepTimestampStringFractionZero());
        EXPECT_TRUE(driver.KeepTimeStringFractionZero());
    }

    // One setting as text, the property key it feeds and the property's expected text. For a
    // rejected value the expected text is the default from the table.
    struct SettingCase
    {
        const char* m_setting;
        const char* m_value;
        std::int32_t m_key;
        const char* m_expected;
    };

    // WithParamInterface adds only the parameter. TestWithParam would bring in a second
    // testing::Test base beside the one that DSIDriverTest already has.
    class DSIDriverSettingTest : public DSIDriverTest, public ::testing::WithParamInterface<SettingCase>
    {
    };

    TEST_P(DSIDriverSettingTest, SettingGivesPropertyOrDefault)
    {
        const SettingCase& testCase = GetParam();
        // Set before the driver is built. Each case runs with a fresh fixture, so a setting from
        // one case is not meant to reach the next.
        m_settings.Set(testCase.m_setting, testCase.m_value);
        TestDriver driver;
        EXPECT_EQ(testCase.m_expected, driver.GetProperty(testCase.m_key)->ToString().GetAsUTF8());
    }

    // Bad input falls back to the default and is not clamped: strategy 4 gives 2, not 3, and
    // threshold 101 gives 80, not 100. The accepted ends are covered too, with strategies 1 and 3
    // and thresholds 0 and 100. A memory limit of 0 or -5 gives 2048. Number text must be plain
    // digits, so "1e6" leaves the swap limit at 0. For the encryption switch "1" turns it on,
    // while "true" and "11" leave it off.
    INSTANTIATE_TEST_SUITE_P(MemoryManagerAndSpill, DSIDriverSettingTest,
                             ::testing::Values(SettingCase{"MemoryManagerStrategy", "1", 18, "1"},
                                               SettingCase{"MemoryManagerStrategy", "3", 18, "3"},
                                               SettingCase{"MemoryManagerStrategy", "4", 18, "2"},
                                               SettingCase{"MemoryManagerStrategy", "0", 18, "2"},
                                               SettingCase{"MemoryManagerStrategy", "two", 18, "2"},
                                               SettingCase{"MemoryManagerMemoryLimit", "4096", 19, "4096"},
                                               SettingCase{"MemoryManagerMemoryLimit", "0", 19, "2048"},
                                               SettingCase{"MemoryManagerMemoryLimit", "-5", 19, "2048"},
                                               SettingCase{"MemoryManagerThresholdPercent", "100", 23, "100"},
                                               SettingCase{"MemoryManagerThresholdPercent", "0", 23, "0"},
                                               SettingCase{"MemoryManagerThresholdPercent", "101", 23, "80"},
                                               SettingCase{"MemoryManagerThresholdPercent", "most", 23, "80"},
                                               SettingCase{"MemoryManagerSwapDiskLimit", "1000000", 31, "1000000"},
                                               SettingCase{"MemoryManagerSwapDiskLimit", "1e6", 31, "0"},
                                               SettingCase{"EncryptSwapFile", "1", 33, "1"},
                                               SettingCase{"EncryptSwapFile", "true", 33, "0"},
                                               SettingCase{"EncryptSwapFile", "11", 33, "0"}));

    struct HostCase
    {
        const char16_t* m_path;
        bool m_isKnown;
    };

    // Needs none of the settings fixture, because the check is a static function that takes the
    // path as its argument.
    class KnownHostTest : public ::testing::TestWithParam<HostCase>
    {
    };

    TEST_P(KnownHostTest, PathEndingInAKnownNameAndLongerThanItIsKnown)
    {
        EXPECT_EQ(GetParam().m_isKnown, DSIDriver::IsKnownNoAsyncHost(drovo_wstring(GetParam().m_path)));
    }

    // The cases fix three rules. Letter case is ignored, so "qv.exe" and "QV.EXE" both match at
    // the end of a path. The name must come last, so "/opt/qv.exe.bak" fails. The path must be
    // longer than the name, so a bare "QV.EXE" fails, as does an empty path.
    INSTANTIATE_TEST_SUITE_P(HostPrograms, KnownHostTest,
                             ::testing::Values(HostCase{u"C:\\Program Files\\QlikView\\qv.exe", true},
                                               HostCase{u"/opt/qlik/QV.EXE", true},
                                               HostCase{u"/opt/office/MSQry32.exe", true},
                                               HostCase{u"/opt/office/msquery32.exe", true},
                                               HostCase{u"/opt/qlik/QlikSenseBrowser.exe", true},
                                               HostCase{u"/opt/qlik/qvconnect64.EXE", true}, HostCase{u"QV.EXE", false},
                                               HostCase{u"/usr/bin/isql", false}, HostCase{u"/opt/qv.exe.bak", false},
                                               HostCase{u"", false}));

    TEST_F(DSIDriverTest, MessageSourceIsSharedAndCounted)
    {
        TestDriver driver;
        Drovo::Support::SharedRef<DSIMessageSource> first = driver.GetMessageSource();
        // Read before the second reference is taken, because both references look at the same
        // counter. The count goes from 2, the driver and first, to 3 once second exists.
        const std::uint32_t countWithOne = first->GetReferenceCount();
        Drovo::Support::SharedRef<DSIMessageSource> second = driver.GetMessageSource();
        EXPECT_EQ(first.Get(), second.Get());
        EXPECT_EQ(countWithOne + 1, second->GetReferenceCount());
        // The driver holds one reference of its own.
        EXPECT_EQ(2u, countWithOne);
    }

    TEST_F(DSIDriverTest, MessageSourceOutlivesTheDriverWhileReferenced)
    {
        // Declared outside the inner block so that it survives the driver. When the driver goes,
        // its own reference goes too and the count falls from 2 to 1.
        Drovo::Support::SharedRef<DSIMessageSource> source;
        {
            TestDriver driver;
            source = driver.GetMessageSource();
        }
        EXPECT_EQ(1u, source->GetReferenceCount());
    }

    TEST_F(DSIDriverTest, DriverLogIsCreatedOnceAndSharedBetweenThreads)
    {
        TestDriver driver;
        Drovo::Support::ILogger* logs[2] = {nullptr, nullptr};
        // Each thread writes its own array slot, so the test adds no data race of its own while
        // both ask for a log that may not exist yet.
        std::thread first([&] { logs[0] = driver.GetDriverLog(); });
        std::thread second([&] { logs[1] = driver.GetDriverLog(); });
        // Both joins must come before the slots are read, and before the locals that the lambdas
        // capture by reference go out of scope.
        first.join();
        second.join();
        // Two null results would compare equal, so null is ruled out first.
        ASSERT_NE(nullptr, logs[0]);
        EXPECT_EQ(logs[0], logs[1]);
        EXPECT_EQ(logs[0], driver.GetDriverLog());
    }

    TEST_F(DSIDriverTest, DriverLogFileIsNamedDriverLogWithoutPrefix)
    {
        m_settings.Set("LogLevel", "6");
        TestDriver driver;
        Drovo::Support::ILogger* log = driver.GetDriverLog();
        // The level is also set on the logger itself, so the info message below is let through
        // before the file is looked for.
        log->SetLogLevel(Drovo::Support::LOG_INFO);
        log->LogInfo("Drovo::DSI", "DSIDriverTest", "Log", "%s", "written");
        EXPECT_TRUE(std::filesystem::exists(m_logFolder.Path() + "/driver.log"));
        // UseLogPrefix is not set here, so the prefix is empty and the file name is plain
        // "driver.log". This call also computes the prefix for the whole process, which is why the
        // next test needs a fresh one.
        EXPECT_TRUE(DSIDriver::GetLogFilePrefix().IsEmpty());
    }

    // The prefix is computed once per process and kept for the rest of its life: the case runs in a
    // process of its own, so that no other test of this one, before or after it, meets the prefix.
    TEST_F(DSIDriverTest, LogFilePrefixIsUserAndProcessAndStaysOnceComputed)
    {
        // The threadsafe style starts the test program again for the child instead of only
        // forking. A plain fork would inherit a prefix that an earlier test had already computed.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The child reads the prefix with the setting on, switches the setting off and reads
        // again; equal results show that the first value was kept. The process id is taken inside
        // the child, so for id 4321 the prefix must end in "_4321_". The size test comes first
        // because the unsigned subtraction would wrap on a shorter prefix. The verdict leaves as
        // the exit code, and the line on the error stream satisfies the expected text and shows
        // both values on failure.
        EXPECT_EXIT(
            {
                m_settings.Set("UseLogPrefix", "1");
                const std::string prefix = DSIDriver::GetLogFilePrefix().GetAsUTF8();
                const std::string pid = "_" + std::to_string(::getpid()) + "_";
                m_settings.Set("UseLogPrefix", "0");
                const std::string kept = DSIDriver::GetLogFilePrefix().GetAsUTF8();
                const bool named = (prefix.size() >= pid.size()) &&
                                   (pid == prefix.substr(prefix.size() - pid.size())) && (prefix == kept);
                std::fprintf(stderr, "prefix \"%s\", then \"%s\"\n", prefix.c_str(), kept.c_str());
                std::_Exit(named ? 0 : 1);
            },
            testing::ExitedWithCode(0), "prefix");
    }

    TEST_F(DSIDriverTest, SetInstanceHandleRecordsTheModuleFolder)
    {
        TestDriver driver;
        // Before a handle is set the folder is null, so the later value must come from
        // SetInstanceHandle.
        EXPECT_TRUE(driver.GetModuleDirectory().IsNull());
        int handle = 0;
        // The address of a local serves as the handle; the test compares it only as a pointer.
        driver.SetInstanceHandle(&handle);
        EXPECT_EQ(&handle, driver.GetInstanceHandle());
        const std::string folder = driver.GetModuleDirectory().GetAsUTF8();
        // Fatal on an empty string, because calling back() on one is undefined. The trailing slash
        // lets a file name be appended directly.
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ('/', folder.back());
        EXPECT_TRUE(std::filesystem::is_directory(folder));
    }

    TEST_F(DSIDriverTest, ShutDownSetsTheFlag)
    {
        TestDriver driver;
        // The driver is still destroyed at the end of the test, so its destructor also runs after
        // an explicit ShutDown.
        driver.ShutDown();
        EXPECT_TRUE(driver.IsShutDown());
        EXPECT_EQ(nullptr, driver.GetThreadPoolHook());
    }

    TEST_F(DSIDriverTest, DestroyingTheDriverRemovesItsSpillFolderOnly)
    {
        TempFolder base;
        // The spill folder sits inside another temporary folder, so removing it can be told apart
        // from removing its parent.
        const std::string spill = base.Path() + "/spill";
        std::filesystem::create_directory(spill);
        {
            TestDriver driver;
            // The test made the folder itself; handing over the path is enough for the driver's
            // destructor to remove it at the end of this block.
            driver.SetSpillFolderPath(drovo_wstring::CreateFromUTF8(spill));
        }
        EXPECT_FALSE(std::filesystem::exists(spill));
        EXPECT_TRUE(std::filesystem::exists(base.Path()));
        {
            // Never set: nothing is removed.
            TestDriver driver;
        }
        EXPECT_TRUE(std::filesystem::exists(base.Path()));
    }

    TEST_F(DSIDriverTest, EnvironmentsComeFromTheDriver)
    {
        TestDriver driver;
        // Declared after the driver, so the environment is destroyed first, while the parent it
        // points to still exists.
        Drovo::Support::AutoPtr<IEnvironment> environment = driver.CreateEnvironment();
        // Fatal on null, because the next line dereferences it.
        ASSERT_FALSE(environment.IsNull());
        EXPECT_EQ(&driver, environment->GetParentDriver());
    }
}
