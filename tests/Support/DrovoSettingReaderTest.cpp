/*
 * Checks how driver settings are found, changed and turned into typed values. The reader is used
 * through static calls, so its state outlives a test; the fixture clears it around each one and
 * points the INI file and the registry hives at a temporary folder. A test usually writes these
 * sources first and then reads: the first read loads the INI file or, if there is none, a hive.
 * Setters change a value and tell the listeners registered on its key. The typed getters interpret
 * the stored text on top of that, with their own defaults, accepted spellings and errors.
 */
#include "Support/DrovoSettingReader.h"

#include "Support/Exceptions/SupportExceptions.h"
#include "Support/PlatformAbstraction/IniFileConfigurationReader.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/SettingsTestUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace Drovo::Support;

namespace
{
    // Records every change it is told about.
    class RecordingListener : public ISettingListener
    {
    public:
        void OnSettingChanged(const std::string& in_key, const std::string& in_oldValue,
                              const std::string& in_newValue) override
        {
            // Recorded before the throw, so a refusing listener still shows what it was told.
            m_changes.emplace_back(in_key, in_oldValue, in_newValue);
            if (m_throw)
            {
                throw std::runtime_error("listener refuses");
            }
        }

        std::vector<std::tuple<std::string, std::string, std::string>> m_changes;
        bool m_throw = false;
    };

    // A cleared reader whose INI file and registry live in a temporary folder; no test sees the
    // user's real settings.
    class DrovoSettingReaderTest : public ::testing::Test
    {
    protected:
        // The registry folder variable redirects the hives, and nullopt unsets the encoding
        // variable so that a value from the user's shell cannot change a result.
        DrovoSettingReaderTest()
            : m_registryDir("DROVO_REGISTRY_DIR", m_folder.Path().string()),
              m_ansiEncoding("DROVO_APP_ANSI_ENCODING", std::nullopt)
        {
        }

        void SetUp() override
        {
            DrovoSettingReader::Clear();
            m_iniFile = (m_folder.Path() / "drovo.ini").string();
            // This only names the file. It does not exist until a test calls WriteIni, which is
            // how the registry tests get past it.
            DrovoSettingReader::SetSettingsLocation(drovo_wstring(m_iniFile), drovo_wstring(u"Drovo"),
                                                    drovo_wstring(u"Driver"));
        }

        // The reader would otherwise carry this test's values, and a path into a folder about to
        // vanish, over to the next test.
        void TearDown() override { DrovoSettingReader::Clear(); }

        void WriteIni(const std::string& in_content) { m_folder.Write("drovo.ini", in_content); }

        // A hive is an INI file named after it, with the registry key path as its section name.
        void WriteHive(const char* in_file, const std::string& in_content) { m_folder.Write(in_file, in_content); }

        // Declared first because m_registryDir takes its path during construction; it is also
        // destroyed last, after the variables have been restored.
        SettingsTest::TempFolder m_folder;
        SettingsTest::ScopedEnv m_registryDir;
        SettingsTest::ScopedEnv m_ansiEncoding;
        std::string m_iniFile;
    };
}

TEST_F(DrovoSettingReaderTest, IniFileWinsOverTheRegistry)
{
    WriteIni("[Driver]\nLogLevel=4\n");
    WriteHive("HKEY_CURRENT_USER.ini", "[SOFTWARE\\Drovo\\Driver]\nLogLevel=9\nServiceName=reg\n");
    EXPECT_EQ("4", DrovoSettingReader::GetLogLevel());
    // The source is chosen for all settings at once, not key by key: ServiceName stands only in
    // the hive, and since an INI file exists it reads as empty.
    EXPECT_EQ("", DrovoSettingReader::GetServiceName());
}

TEST_F(DrovoSettingReaderTest, IniFileWithoutTheSectionStillKeepsTheRegistryOut)
{
    WriteIni("[Other]\nLogLevel=4\n");
    WriteHive("HKEY_CURRENT_USER.ini", "[SOFTWARE\\Drovo\\Driver]\nLogLevel=9\n");
    // The file's existence decides, not its content. A missing [Driver] section gives empty
    // settings instead of a fall back to the hive's 9.
    EXPECT_EQ("", DrovoSettingReader::GetLogLevel());
}

TEST_F(DrovoSettingReaderTest, RelativeIniNameMeansTheModuleFolder)
{
    // The module path is shared by the whole process, so the old one is kept here and put back at
    // the end.
    const drovo_wstring savedModule = ModuleLocation::GetModulePath();
    // No such library is created. Only the folder part of the path counts, and the relative
    // "drovo.ini" is looked up there.
    ModuleLocation::SetModulePath(drovo_wstring((m_folder.Path() / "libdriver.so").string()));
    WriteIni("[Driver]\nLogLevel=5\n");
    DrovoSettingReader::SetSettingsLocation(drovo_wstring(u"drovo.ini"), drovo_wstring(u"Drovo"),
                                            drovo_wstring(u"Driver"));
    ASSERT_NE(nullptr, DrovoSettingReader::GetModuleHandle());
    EXPECT_EQ("5", DrovoSettingReader::GetLogLevel());

    // Without a module handle the relative name is not opened at all.
    DrovoSettingReader::Clear();
    DrovoSettingReader::SetSettingsLocation(drovo_wstring(u"drovo.ini"), drovo_wstring(u"Drovo"),
                                            drovo_wstring(u"Driver"));
    // Done before the first read, which is when the file is looked for. The empty result below
    // shows that the file written above was not opened, though the module path still points at its
    // folder.
    DrovoSettingReader::SetModuleHandle(nullptr);
    EXPECT_EQ("", DrovoSettingReader::GetLogLevel());
    if (!savedModule.IsNull())
    {
        ModuleLocation::SetModulePath(savedModule);
    }
}

TEST_F(DrovoSettingReaderTest, RegistryUserHiveFirstThenMachineHive)
{
    WriteHive("HKEY_CURRENT_USER.ini", "[SOFTWARE\\Drovo\\Driver]\nLogLevel=2\n");
    WriteHive("HKEY_LOCAL_MACHINE.ini", "[SOFTWARE\\Drovo\\Driver]\nLogLevel=3\nServiceName=machine\n");
    EXPECT_EQ("2", DrovoSettingReader::GetLogLevel());
    // As with the INI file, the first hive that has the driver's key supplies everything: the
    // machine hive's ServiceName is not mixed in.
    EXPECT_EQ("", DrovoSettingReader::GetServiceName());

    DrovoSettingReader::Clear();
    DrovoSettingReader::SetRegistrySettingsLocation(drovo_wstring(u"Drovo"), drovo_wstring(u"Driver"));
    // The user hive still exists but no longer has the driver's key, so this time the machine hive
    // is read, giving "3" and "machine".
    WriteHive("HKEY_CURRENT_USER.ini", "[SOFTWARE\\Elsewhere]\nX=1\n");
    EXPECT_TRUE(DrovoSettingReader::GetIniFileName().IsEmpty());
    EXPECT_EQ("3", DrovoSettingReader::GetLogLevel());
    EXPECT_EQ("machine", DrovoSettingReader::GetServiceName());
}

TEST_F(DrovoSettingReaderTest, KeysMatchInAnyCaseUnderEveryComparator)
{
    for (const KeyComparatorType type : {KEYCOMPARE_ASCII_NOCASE, KEYCOMPARE_UNICODE_NOCASE, KEYCOMPARE_TURKIC_NOCASE})
    {
        // Clearing in every round forces a new load, which then happens under the comparator
        // chosen for that round.
        DrovoSettingReader::Clear();
        DrovoSettingReader::SetSettingsLocation(drovo_wstring(m_iniFile), drovo_wstring(u"Drovo"),
                                                drovo_wstring(u"Driver"));
        WriteIni("[Driver]\nloglevel=4\n");
        DrovoSettingReader::OverrideKeyComparator(type);
        // The file spells the key in lower case. LogLevel has no letter i, the one that Turkic
        // case rules fold differently, so the three comparators agree on it.
        EXPECT_EQ("4", DrovoSettingReader::ReadSetting("LogLevel")) << type;
        EXPECT_EQ("4", DrovoSettingReader::ReadSetting("LOGLEVEL")) << type;
        EXPECT_EQ("4", DrovoSettingReader::ReadSetting("loglevel")) << type;
    }
}

TEST_F(DrovoSettingReaderTest, ListenersHearChangesInOrder)
{
    WriteIni("[Driver]\nLogLevel=4\n");
    RecordingListener first;
    RecordingListener second;
    // The two listeners register under different spellings of one key and must both be called. The
    // first is also put on a second key, which is allowed because only the same pair is refused.
    DrovoSettingReader::RegisterListener(&first, "LOGLEVEL");
    DrovoSettingReader::RegisterListener(&second, "loglevel");
    DrovoSettingReader::RegisterListener(&first, "Other");

    // A setter before the first read is replaced by the file's value, and listeners hear both.
    DrovoSettingReader::SetLogLevel("6");
    // This read triggers the load, which turns the "6" into the file's "4".
    EXPECT_EQ("4", DrovoSettingReader::GetLogLevel());
    // Both listeners are given the same key text for a change, whatever spelling they registered
    // with. That text can differ from one change to the next.
    const std::vector<std::tuple<std::string, std::string, std::string>> expected = {{"LogLevel", "", "6"},
                                                                                     {"LOGLEVEL", "6", "4"}};
    EXPECT_EQ(expected, first.m_changes);
    EXPECT_EQ(expected, second.m_changes);

    // The same value again tells nobody.
    DrovoSettingReader::SetLogLevel("4");
    EXPECT_EQ(2u, first.m_changes.size());

    // A key no source holds reads empty and is recorded; setting it tells the change from "".
    EXPECT_EQ("", DrovoSettingReader::ReadSetting("Other"));
    DrovoSettingReader::SetSetting("Other", "x", false);
    EXPECT_EQ(std::make_tuple(std::string("Other"), std::string(""), std::string("x")), first.m_changes.back());

    // Removes one pair only. The first listener keeps its three changes, two for LogLevel and one
    // for Other, while the second hears "4" become "1" as its third.
    DrovoSettingReader::UnregisterListener(&first, "LogLevel");
    DrovoSettingReader::SetLogLevel("1");
    EXPECT_EQ(3u, first.m_changes.size());
    EXPECT_EQ(3u, second.m_changes.size());
    // The reader was given plain pointers to these local objects, so they are taken off before
    // they go out of scope.
    DrovoSettingReader::UnregisterListener(&second, "LogLevel");
    DrovoSettingReader::UnregisterListener(&first, "Other");
}

TEST_F(DrovoSettingReaderTest, CustomSettingsAreNotOverwrittenByTheFile)
{
    WriteIni("[Driver]\nLogLevel=4\nLogType=file\n");
    // The last argument marks the value as custom, and the load started by the next read leaves it
    // alone. A value from SetLogLevel has no such protection, as the listener test above shows.
    // Keys without a custom value, such as LogType, still come from the file.
    DrovoSettingReader::SetSetting("LogLevel", "6", true);
    EXPECT_EQ("6", DrovoSettingReader::GetLogLevel());
    EXPECT_EQ("file", DrovoSettingReader::GetLogType());
}

TEST_F(DrovoSettingReaderTest, ThrowingListenerStopsTheChange)
{
    RecordingListener refusing;
    refusing.m_throw = true;
    RecordingListener later;
    // Stored before anyone is registered, so the refusing listener first throws on the change to
    // "new".
    DrovoSettingReader::SetSetting("ServiceName", "old", true);
    DrovoSettingReader::RegisterListener(&refusing, "ServiceName");
    DrovoSettingReader::RegisterListener(&later, "ServiceName");
    EXPECT_THROW(DrovoSettingReader::SetServiceName("new"), std::runtime_error);
    // Listeners are called in the order they registered, and the exception ends the round before
    // the second one is reached.
    EXPECT_TRUE(later.m_changes.empty());
    // The setter's exception also means that the old value stays in force.
    EXPECT_EQ("old", DrovoSettingReader::GetServiceName());
    DrovoSettingReader::UnregisterListener(&refusing, "ServiceName");
    DrovoSettingReader::UnregisterListener(&later, "ServiceName");
}

// Listeners take locks of their own (the message store's): the settings table must be free
// while they run, or a thread reading a setting under such a lock deadlocks with the change.
TEST_F(DrovoSettingReaderTest, ListenersRunWithTheTableUnlocked)
{
    class ReadingListener : public ISettingListener
    {
    public:
        // The read comes from another thread on purpose. On the calling thread a recursive lock
        // would let it in, and the test would pass with the table still locked.
        void OnSettingChanged(const std::string&, const std::string&, const std::string&) override
        {
            std::promise<std::string> read;
            std::future<std::string> value = read.get_future();
            std::thread reader([&read] { read.set_value(DrovoSettingReader::ReadSetting("LogLevel")); });
            // A safety net, not a pause: a reader that cannot get in fails the test instead of
            // hanging it.
            m_readWhileTelling = (std::future_status::ready == value.wait_for(std::chrono::seconds(60)));
            reader.join();
            m_value = value.get();
        }

        bool m_readWhileTelling = false;
        std::string m_value;
    };
    WriteIni("[Driver]\nLogLevel=4\n");
    ReadingListener listener;
    DrovoSettingReader::RegisterListener(&listener, "LogType");
    DrovoSettingReader::SetLogType("file");
    // Listeners run inside the setter call, so both fields are filled in by the time it returns.
    EXPECT_TRUE(listener.m_readWhileTelling);
    EXPECT_EQ("4", listener.m_value);
    DrovoSettingReader::UnregisterListener(&listener, "LogType");
}

TEST_F(DrovoSettingReaderTest, MalformedIniFileFailsTheReadAndIsRetried)
{
    WriteIni("[Driver]\nLogLevel=4\nbroken line\n");
    try
    {
        DrovoSettingReader::GetLogLevel();
        FAIL() << "a malformed file must fail the read";
    }
    catch (const ProductException& in_exception)
    {
        EXPECT_NE(std::string::npos, std::string(in_exception.what()).find("cannot be read: its line 3 is no"))
            << in_exception.what();
    }
    // The encoding getters treat it as unset.
    EXPECT_EQ(ENC_UTF16_LE, DrovoSettingReader::GetDriverManagerEncoding());

    // No Clear is needed here: the failed load did not count as done, so the next read tries the
    // file again.
    WriteIni("[Driver]\nLogLevel=4\n");
    EXPECT_EQ("4", DrovoSettingReader::GetLogLevel());
}

TEST_F(DrovoSettingReaderTest, TypedReadings)
{
    struct BoolCase
    {
        const char* m_key;
        const char* m_value;
        bool (*m_getter)();
        bool m_expected;
    };
    // The getters do not share one idea of true: TRACETOSTDERR takes "1" but not "true",
    // UseLogPrefix takes "TRUE" and "1" but not "yes", and EnableFIPS takes "yes". The last getter
    // is inverted, because its key says disable: an empty value means that the optimized converter
    // is used. Merging the parsing would change what existing configurations mean.
    const BoolCase cases[] = {
        {"TRACETOSTDERR", "true", &DrovoSettingReader::GetTraceToStdErr, false},
        {"TRACETOSTDERR", "1", &DrovoSettingReader::GetTraceToStdErr, true},
        {"UseLogPrefix", "TRUE", &DrovoSettingReader::GetUseLogPrefix, true},
        {"UseLogPrefix", "1", &DrovoSettingReader::GetUseLogPrefix, true},
        {"UseLogPrefix", "yes", &DrovoSettingReader::GetUseLogPrefix, false},
        {"EnableFIPS", "yes", &DrovoSettingReader::GetEnableFIPS, true},
        {"EnableFIPS", "No", &DrovoSettingReader::GetEnableFIPS, false},
        {"EnableFIPS", "", &DrovoSettingReader::GetEnableFIPS, false},
        {"DisableOptimizedEncodingConverter", "", &DrovoSettingReader::GetUseOptimizedEncodingConverter, true},
        {"DisableOptimizedEncodingConverter", "1", &DrovoSettingReader::GetUseOptimizedEncodingConverter, false},
    };
    for (const BoolCase& testCase : cases)
    {
        // Rows with the same key overwrite the value of the row before, so no reset is needed in
        // between.
        DrovoSettingReader::SetSetting(testCase.m_key, testCase.m_value, true);
        EXPECT_EQ(testCase.m_expected, testCase.m_getter()) << testCase.m_key << "=" << testCase.m_value;
    }

    DrovoSettingReader::SetUseLogPrefix(true);
    EXPECT_EQ("True", DrovoSettingReader::ReadSetting("UseLogPrefix"));
    // The setter inverts as well: switching the converter on stores "false" under the disabling
    // key.
    DrovoSettingReader::SetUseOptimizedEncodingConverter(true);
    EXPECT_EQ("false", DrovoSettingReader::ReadSetting("DisableOptimizedEncodingConverter"));
    EXPECT_TRUE(DrovoSettingReader::GetUseOptimizedEncodingConverter());

    // An unset limit reads as 0.
    EXPECT_EQ(0u, DrovoSettingReader::GetICURegexStackLimit());
    DrovoSettingReader::SetSetting("ICURegexStackLimit", "123", true);
    EXPECT_EQ(123u, DrovoSettingReader::GetICURegexStackLimit());
    // The whole text must be a number; "12a" throws rather than being read as 12.
    DrovoSettingReader::SetSetting("ICURegexStackLimit", "12a", true);
    EXPECT_THROW(DrovoSettingReader::GetICURegexStackLimit(), ErrorException);

    EXPECT_TRUE(DrovoSettingReader::GetODBCInstLibs().empty());
    DrovoSettingReader::SetODBCInstLib("/opt/lib/libodbcinst.so");
    EXPECT_EQ(std::vector<std::string>{"/opt/lib/libodbcinst.so"}, DrovoSettingReader::GetODBCInstLibs());

    // The driver locale falls back in steps: the driver's own setting, then the default locale,
    // then "en-US". The lines below fill them in from the weakest to the strongest.
    EXPECT_EQ("en-US", DrovoSettingReader::GetDriverLocale());
    DrovoSettingReader::SetDefaultLocale("de-DE");
    EXPECT_EQ("de-DE", DrovoSettingReader::GetDriverLocale());
    DrovoSettingReader::SetDriverLocale("tr-TR");
    EXPECT_EQ("tr-TR", DrovoSettingReader::GetDriverLocale());
}

TEST_F(DrovoSettingReaderTest, PathsEndInASeparator)
{
    EXPECT_EQ("./", DrovoSettingReader::GetLogPath());
    // A missing separator is added, an existing one is not doubled, and a trailing backslash
    // becomes a slash.
    const std::pair<const char*, const char*> logPaths[] = {
        {"/var/log/drovo", "/var/log/drovo/"}, {"/var/log/", "/var/log/"}, {"logs\\", "logs/"}};
    for (const auto& [value, expected] : logPaths)
    {
        DrovoSettingReader::SetLogPath(value);
        EXPECT_EQ(expected, DrovoSettingReader::GetLogPath());
    }

    EXPECT_EQ("/base/", DrovoSettingReader::GetErrorMessagesPath("/base"));
    // An empty base stays empty. Adding the separator would turn it into the root directory.
    EXPECT_EQ("", DrovoSettingReader::GetErrorMessagesPath(""));
    DrovoSettingReader::SetErrorMessagesPath("messages");
    EXPECT_EQ("/base/messages/", DrovoSettingReader::GetErrorMessagesPath("/base"));
    DrovoSettingReader::SetErrorMessagesPath("./messages/");
    // The parts are joined as text, so the "./" stays in the result; only the separators are made
    // to fit.
    EXPECT_EQ("/base/./messages/", DrovoSettingReader::GetErrorMessagesPath("/base/"));
    // An absolute setting ignores the base altogether.
    DrovoSettingReader::SetErrorMessagesPath("/abs/messages");
    EXPECT_EQ("/abs/messages/", DrovoSettingReader::GetErrorMessagesPath("/base"));

    {
        // With no swap path set, the temporary folder of the environment is used. The inner block
        // limits the changed variable to this one check.
        SettingsTest::ScopedEnv temporary("TMPDIR", m_folder.Path().string());
        EXPECT_EQ(m_folder.Path().string() + "/", DrovoSettingReader::GetSwapFilePath());
    }
    DrovoSettingReader::SetSwapFilePath("/swap");
    EXPECT_EQ("/swap/", DrovoSettingReader::GetSwapFilePath());
}

TEST_F(DrovoSettingReaderTest, OverrideKeyComparatorRefusesToMergeSettings)
{
    DrovoSettingReader::OverrideKeyComparator(KEYCOMPARE_ASCII_NOCASE);
    // Only A-Z fold under the ASCII comparison: these are two settings.
    DrovoSettingReader::SetSetting("\xC3\x84", "upper", true);
    // The two keys are the UTF-8 bytes of the upper and lower case form of one letter, so the
    // second call must not overwrite the first.
    DrovoSettingReader::SetSetting("\xC3\xA4", "lower", true);
    EXPECT_EQ("upper", DrovoSettingReader::ReadSetting("\xC3\x84"));
    EXPECT_EQ("lower", DrovoSettingReader::ReadSetting("\xC3\xA4"));

    try
    {
        // Under Unicode rules the two keys would become one and a value would be lost, so the
        // switch is refused.
        DrovoSettingReader::OverrideKeyComparator(KEYCOMPARE_UNICODE_NOCASE);
        FAIL() << "the override must refuse to merge settings";
    }
    catch (const std::runtime_error& in_error)
    {
        EXPECT_STREQ("Overriding key comparator merged existing settings!", in_error.what());
    }
    // A refused switch must leave the table as it was, with both values in place.
    EXPECT_EQ("upper", DrovoSettingReader::ReadSetting("\xC3\x84"));
    EXPECT_EQ("lower", DrovoSettingReader::ReadSetting("\xC3\xA4"));
    // Still the ASCII comparison: "ö" and "Ö" stay apart.
    DrovoSettingReader::SetSetting("\xC3\xB6", "x", true);
    EXPECT_EQ("", DrovoSettingReader::ReadSetting("\xC3\x96"));
}

TEST_F(DrovoSettingReaderTest, AppEncodingPrefersTheEnvironment)
{
    struct Case
    {
        const char* m_environment; // null: unset
        const char* m_setting;     // null: absent
        EncodingType m_expected;
        const char* m_logTail;
    };
    // The variable wins over the setting whenever it exists. Names without a byte order mean
    // little-endian here, and both Latin-1 spellings give the same encoding. The last column is
    // what must follow the function's name in the log.
    const Case cases[] = {
        {"UTF-16", "latin1", ENC_UTF16_LE, "UTF-16LE"},
        {"UTF-32", nullptr, ENC_UTF32_LE, "UTF-32LE"},
        {"shift-jis", "latin1", static_cast<EncodingType>(18), "SJIS"},
        {nullptr, "latin1", ENC_LATIN1, "latin1"},
        {nullptr, "ISO-8859-1", ENC_LATIN1, "latin1"},
        // An existing but empty variable still wins over the setting.
        {"", "cp1252", ENC_INVALID, "Failed to read setting."},
        {nullptr, nullptr, ENC_INVALID, "Failed to read setting."},
    };
    // The result is also checked through the log, which must go to stderr to be captured. The
    // switch is turned back at the end because it outlives the test.
    Platform::SetLogToStdErr(true);
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.m_logTail);
        // The settings table keeps its content from round to round, so an absent setting is
        // written as "" to wipe out the previous one.
        DrovoSettingReader::SetSetting("ANSIENCODING", (nullptr != testCase.m_setting) ? testCase.m_setting : "", true);
        // Lives until the end of the round, so the getter sees this variable and the next round
        // starts from the former state.
        SettingsTest::ScopedEnv environment(
            "DROVO_APP_ANSI_ENCODING",
            (nullptr != testCase.m_environment) ? std::optional<std::string>(testCase.m_environment) : std::nullopt);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(testCase.m_expected, DrovoSettingReader::GetAppCharEncoding());
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos,
                  log.find(std::string("DrovoSettingReader::GetAppCharEncoding(): ") + testCase.m_logTail))
            << log;
    }
    Platform::SetLogToStdErr(false);
}

TEST_F(DrovoSettingReaderTest, UnknownEncodingsThrowStartupErrors)
{
    // "utf-16" is refused although "UTF-16" is accepted in the test above: case matters for this
    // name.
    for (const char* name : {"no-such-encoding", "utf-16"})
    {
        SettingsTest::ScopedEnv environment("DROVO_APP_ANSI_ENCODING", std::string(name));
        try
        {
            DrovoSettingReader::GetAppCharEncoding();
            ADD_FAILURE() << name;
        }
        catch (const StartupInitException& in_exception)
        {
            EXPECT_EQ(drovo_wstring("DrovoSettingReader::GetAppCharEncoding(): \"" + std::string(name) +
                                    "\" is not a legal encoding."),
                      in_exception.GetMessageKeyOrText());
        }
    }

    // With nothing set, the driver manager is taken to use UTF-16.
    EXPECT_EQ(ENC_UTF16_LE, DrovoSettingReader::GetDriverManagerEncoding());
    const std::pair<const char*, EncodingType> valid[] = {
        {"UTF-8", ENC_UTF8}, {"UTF-16", ENC_UTF16_LE}, {"UTF-32", ENC_UTF32_LE}};
    for (const auto& [value, expected] : valid)
    {
        DrovoSettingReader::SetSetting("DRIVERMANAGERENCODING", value, true);
        EXPECT_EQ(expected, DrovoSettingReader::GetDriverManagerEncoding()) << value;
    }
    // This getter knows fewer names than the application one. Lower case is refused, and so is
    // "UTF-16LE", although "UTF-16" gives exactly that encoding.
    for (const char* value : {"utf-8", "UTF-16LE"})
    {
        DrovoSettingReader::SetSetting("DRIVERMANAGERENCODING", value, true);
        try
        {
            DrovoSettingReader::GetDriverManagerEncoding();
            ADD_FAILURE() << value;
        }
        catch (const StartupInitException& in_exception)
        {
            EXPECT_EQ(drovo_wstring("DrovoSettingReader::GetDriverManagerEncoding(): \"" + std::string(value) +
                                    "\" is not a legal encoding."),
                      in_exception.GetMessageKeyOrText());
        }
    }
}

TEST_F(DrovoSettingReaderTest, ListenerMisuseEndsTheProcess)
{
    RecordingListener listener;
    EXPECT_DEATH(DrovoSettingReader::UnregisterListener(&listener, "NeverRegistered"), "No listeners on that key");
    DrovoSettingReader::RegisterListener(&listener, "LogLevel");
    // Keys are compared without case, so this is the same pair again. The failing call runs in a
    // child process; here the listener stays registered once, which makes the later
    // UnregisterListener valid.
    EXPECT_DEATH(DrovoSettingReader::RegisterListener(&listener, "LOGLEVEL"),
                 "register same <Listener, Key> combination twice");
    // LogType has never had a listener, so the message complains about the key even though the
    // listener itself is registered elsewhere.
    EXPECT_DEATH(DrovoSettingReader::UnregisterListener(&listener, "LogType"), "No listeners on that key");
    DrovoSettingReader::UnregisterListener(&listener, "LogLevel");
    // An emptied list stays: the message names the pair, not the key.
    EXPECT_DEATH(DrovoSettingReader::UnregisterListener(&listener, "LogLevel"), "which wasn't registered\\.");
}

// The built-in listener reaches the platform's stream-converter factory when a platform exists,
// and does nothing without one.
TEST_F(DrovoSettingReaderTest, OptimizedConverterSwitchFollowsTheSetting)
{
    // No platform exists yet, so the built-in listener has nothing to switch, but the value must
    // still be stored and read back.
    DrovoSettingReader::SetUseOptimizedEncodingConverter(false);
    EXPECT_FALSE(DrovoSettingReader::GetUseOptimizedEncodingConverter());

    ASSERT_NE(nullptr, Platform::InitializePlatform(false, Platform::ODBC));
    DrovoSettingReader::SetUseOptimizedEncodingConverter(true);
    EXPECT_TRUE(DrovoSettingReader::GetUseOptimizedEncodingConverter());
    // Goes past the typed setter to show that plain text reaches the same switch, and that "yes"
    // also counts as disabling.
    DrovoSettingReader::SetSetting("DisableOptimizedEncodingConverter", "yes", false);
    EXPECT_FALSE(DrovoSettingReader::GetUseOptimizedEncodingConverter());
    // Balances InitializePlatform above, so that later tests start without a platform.
    Platform::UninitializePlatform();

    DrovoSettingReader::DrovoOptimizedEncoderListener listener;
    // Called directly because a setter tells nobody about an unchanged value, so equal old and new
    // values do not reach the listener that way.
    EXPECT_DEATH(listener.OnSettingChanged("DisableOptimizedEncodingConverter", "1", "1"),
                 "in_oldValue != in_newValue");
}
