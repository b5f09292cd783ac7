/*
 * Follows connection settings from their input, a connection string or the DSN, user and password
 * arguments, through data store requests, browse input and the dialog to the output string and the
 * log. The fixture points unixODBC at a temporary ini folder and holds a data store whose script
 * callbacks supply the requests and the dialog entries. A test installs its callback before the
 * update or dialog call that uses it, then compares the master settings, the user's own input and
 * the resulting text. The master settings are what the connection is made with, and they may hold
 * data source entries that the output string leaves out. Tests that need the data source itself
 * are skipped when it cannot be read.
 */
#include "ODBC/ConnectionSettings/ConnectionSettings.h"

#include "../ODBCDiagTestSupport.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "OdbcInfoTestSupport.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/SQLState.h"
#include "TestSupport/MachineEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

using Drovo::ODBC::ConnectionSettings;
using Drovo::Support::ConnectionSetting;
using Drovo::Support::ConnSettingMap;
using Drovo::Support::drovo_wstring;
using Drovo::Support::DSIConnSettingResponseMap;
using Drovo::Support::Variant;

namespace
{
    // Returns a marker for a missing key, so that it cannot be confused with a stored empty value.
    // The lookup uses the map's own ordering, which ignores case: asking for "UID" also finds
    // "uid".
    std::string Value(const ConnSettingMap& in_map, const char16_t* in_key)
    {
        const auto found = in_map.find(drovo_wstring(in_key));
        return (in_map.end() == found) ? std::string("<absent>") : found->second.GetWStringValue().GetAsUTF8();
    }

    // Builds one data store request. In the tests below a single "?" value asks for free input,
    // while several values list the permitted choices.
    ConnectionSetting Setting(std::int32_t in_type, std::initializer_list<const char16_t*> in_values,
                              const char16_t* in_label = u"")
    {
        ConnectionSetting setting(in_type);
        setting.SetLabel(drovo_wstring(in_label));
        std::vector<Variant> values;
        for (const char16_t* value : in_values)
        {
            values.emplace_back(drovo_wstring(value));
        }
        setting.SetValues(values);
        return setting;
    }

    // Turns an expected exception into a comparable string. Only ErrorException is caught; another
    // exception type leaves the helper and fails the test.
    std::string ErrorKey(const std::function<void()>& in_action)
    {
        try
        {
            in_action();
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            return e.GetMessageKeyOrText().GetAsUTF8();
        }
        // A marker rather than an empty string, so a missing exception shows up clearly in the
        // failed comparison.
        return "<no error>";
    }

    // A temporary odbc.ini with the data source "SettingsDsn" and an "ODBC" section.
    class ConnectionSettingsTest : public Drovo::ODBC::TestSupport::PlatformTest
    {
    protected:
        void SetUp() override
        {
            PlatformTest::SetUp();
            std::string pattern = (DrovoTest::TestBaseFolder() / "odbcsettingsXXXXXX").string();
            // mkdtemp replaces the trailing X characters in place, so it needs the string's own
            // writable buffer, and pattern holds the real folder name afterwards.
            ASSERT_NE(nullptr, mkdtemp(pattern.data()));
            m_folder = pattern;
            // The stream is a temporary that closes at the end of the statement, so the file is
            // complete before anything reads it. The section name is what the data source's Driver
            // entry refers to.
            std::ofstream(m_folder + "/odbcinst.ini") << "[TestDriver]\nDriver=/nowhere/libtest.so\n";
            std::ofstream(m_folder + "/odbc.ini")
                << "[ODBC]\nTrace=No\n\n[SettingsDsn]\nDriver=TestDriver\nHost=dsn-host\nPort=5439\nUID=dsnuser\n";
            // unixODBC takes the folder of odbcinst.ini from ODBCSYSINI and the path of the user's
            // odbc.ini from ODBCINI. Setting both keeps the machine's own data sources out of the
            // tests.
            Save("ODBCSYSINI", m_folder);
            Save("ODBCINI", m_folder + "/odbc.ini");
        }

        void TearDown() override
        {
            // Puts back each earlier value, or unsets a variable that did not exist before.
            // Entries are replayed in the order they were saved, so a name should be saved only
            // once per test.
            for (const auto& saved : m_saved)
            {
                saved.second.first ? setenv(saved.first.c_str(), saved.second.second.c_str(), 1)
                                   : unsetenv(saved.first.c_str());
            }
            std::remove((m_folder + "/odbc.ini").c_str());
            std::remove((m_folder + "/odbcinst.ini").c_str());
            // rmdir removes only an empty folder, so both files go first. A test that adds a file
            // to the folder has to delete it as well.
            rmdir(m_folder.c_str());
            PlatformTest::TearDown();
        }

        // Records the current value and then replaces it; TearDown relies on the record.
        void Save(const std::string& in_name, const std::string& in_value)
        {
            const char* old = std::getenv(in_name.c_str());
            // Copied before setenv runs, because the pointer from getenv may not survive the
            // change. The flag keeps an unset variable apart from one set to an empty value.
            m_saved.push_back({in_name, {nullptr != old, nullptr != old ? old : ""}});
            setenv(in_name.c_str(), in_value.c_str(), 1);
        }

        // The data store answers each settings update with this response.
        void Answer(DSIConnSettingResponseMap in_response)
        {
            // The response is captured by value because the callback outlives this call. It stays
            // installed until replaced, so repeated updates get the same answer.
            m_stack.m_script.m_onUpdateSettingsRequest =
                [in_response](const auto&, DSIConnSettingResponseMap& out_response)
            {
                for (const auto& entry : in_response)
                {
                    // Overwrites an entry the response already holds; a plain insert would leave
                    // the old request in place.
                    out_response.insert_or_assign(entry.first, entry.second);
                }
            };
        }

        // Loads the data source once and looks for its Host entry. That value exists only in the
        // temporary odbc.ini, so finding it proves that the installer library read the file.
        bool DataSourceReadable()
        {
            ConnectionSettings probe(drovo_wstring(u"DSN=SettingsDsn"), &m_stack.m_connection, nullptr);
            return "dsn-host" == Value(probe.GetMasterSettings(), u"Host");
        }

        std::string m_folder;
        std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
        // Holds the connection, script and log for one test; the fixture is created anew for each
        // test, so callbacks and log lines do not carry over.
        Drovo::ODBC::InfoTestSupport::FakeStack m_stack;
    };
}

TEST_F(ConnectionSettingsTest, ConnectionStringWinsOverDataSourceAndOnlyUserInputIsWritten)
{
    if (!DataSourceReadable())
    {
        GTEST_SKIP() << "unixODBC's installer library is not available";
    }
    // The user key is written in lower case here and in upper case in the data source, so the test
    // also shows that the two count as the same setting.
    ConnectionSettings settings(drovo_wstring(u"DSN=SettingsDsn;uid=appuser;Timeout=30"), &m_stack.m_connection,
                                nullptr);
    EXPECT_FALSE(settings.IsDriverConnection());
    EXPECT_FALSE(settings.IsSettingClear());
    const ConnSettingMap& master = settings.GetMasterSettings();
    // "appuser" from the string replaces "dsnuser" from the data source, while Host and Port,
    // which the string lacks, are filled in from the data source.
    EXPECT_EQ("appuser", Value(master, u"UID"));
    EXPECT_EQ("dsn-host", Value(master, u"Host"));
    EXPECT_EQ("5439", Value(master, u"Port"));
    // The [ODBC] section is loaded into a map of its own and is not mixed into the connection's
    // settings.
    EXPECT_EQ("No", Value(settings.GetOdbcSectionSettings(), u"Trace"));
    // The data source's entries never reach the output string.
    EXPECT_EQ("DSN=SettingsDsn;Timeout=30;uid=appuser;", settings.GetResultConnectionString().GetAsUTF8());
}

TEST_F(ConnectionSettingsTest, DriverFirstReadsNoDataSource)
{
    // Whichever of DRIVER and DSN comes first decides the kind of connection. Here DRIVER leads,
    // so DSN is kept as an ordinary setting and its data source is not loaded: Host stays absent
    // although the ini file has it.
    ConnectionSettings settings(drovo_wstring(u"DRIVER={Test Driver};DSN=SettingsDsn;Port=1"), &m_stack.m_connection,
                                nullptr);
    EXPECT_TRUE(settings.IsDriverConnection());
    EXPECT_EQ("<absent>", Value(settings.GetMasterSettings(), u"Host"));
    EXPECT_EQ("SettingsDsn", Value(settings.GetMasterSettings(), u"DSN"));
    EXPECT_EQ("DRIVER={Test Driver};DSN=SettingsDsn;Port=1;", settings.GetResultConnectionString().GetAsUTF8());
}

TEST_F(ConnectionSettingsTest, LoadingErrorsAndDuplicateKeys)
{
    // A string with neither DSN nor DRIVER names nothing to connect to and is rejected while the
    // object is being constructed.
    EXPECT_EQ("InvalidConnStr",
              ErrorKey([&] { ConnectionSettings s(drovo_wstring(u"UID=a;PWD=b"), &m_stack.m_connection, nullptr); }));

    // The keys differ only in case, so they count as duplicates and the first one wins. Two
    // entries remain, DRIVER and uid, the latter with its first spelling and its first value "a".
    ConnectionSettings settings(drovo_wstring(u"DRIVER=x;uid=a;UID=b"), &m_stack.m_connection, nullptr);
    ASSERT_EQ(2u, settings.GetMasterSettings().size());
    const auto uid = settings.GetMasterSettings().find(drovo_wstring(u"UID"));
    EXPECT_EQ("uid", uid->first.GetAsUTF8());
    EXPECT_EQ("a", uid->second.GetWStringValue().GetAsUTF8());
}

TEST_F(ConnectionSettingsTest, ConnectArgumentsNullUidIsAbsentEmptyUidIsStored)
{
    // A default-constructed string is null and means that the argument was not given; one built
    // from u"" is empty and counts as given. An unknown data source name is no error at this
    // stage.
    ConnectionSettings absent(drovo_wstring(u"NoSuchDsn"), drovo_wstring(), drovo_wstring(u"secret"),
                              &m_stack.m_connection, nullptr);
    EXPECT_EQ("<absent>", Value(absent.GetMasterSettings(), u"UID"));
    EXPECT_EQ("secret", Value(absent.GetMasterSettings(), u"PWD"));
    // The data source name argument is recorded as the user's own input, just as if it had stood
    // in a connection string.
    EXPECT_EQ("NoSuchDsn", Value(absent.GetUserInputSettings(), u"DSN"));
    EXPECT_FALSE(absent.IsDriverConnection());

    // The reverse of the case above: an empty user name is stored as it is, while the null
    // password leaves no entry.
    ConnectionSettings empty(drovo_wstring(u"NoSuchDsn"), drovo_wstring(u""), drovo_wstring(), &m_stack.m_connection,
                             nullptr);
    EXPECT_EQ("", Value(empty.GetMasterSettings(), u"UID"));
    EXPECT_EQ("<absent>", Value(empty.GetMasterSettings(), u"PWD"));
}

TEST_F(ConnectionSettingsTest, ConnectArgumentsWinOverDataSource)
{
    if (!DataSourceReadable())
    {
        GTEST_SKIP() << "unixODBC's installer library is not available";
    }
    ConnectionSettings settings(drovo_wstring(u"SettingsDsn"), drovo_wstring(u"me"), drovo_wstring(),
                                &m_stack.m_connection, nullptr);
    // The user argument wins over the data source's "dsnuser"; Host has no matching argument and
    // comes from the data source.
    EXPECT_EQ("me", Value(settings.GetMasterSettings(), u"UID"));
    EXPECT_EQ("dsn-host", Value(settings.GetMasterSettings(), u"Host"));
}

TEST_F(ConnectionSettingsTest, MissingSettingsGiveBrowseStringAndLists)
{
    // The map orders its keys without regard to case. That is why PWD comes before UID in the
    // texts expected below, although UID is added first.
    DSIConnSettingResponseMap response{Drovo::Support::CaseInsensitiveKeyLess(0)};
    response.emplace(drovo_wstring(u"UID"), Setting(Drovo::Support::SETTING_REQUIRED, {u"?"}, u"User"));
    response.emplace(drovo_wstring(u"PWD"), Setting(Drovo::Support::SETTING_REQUIRED, {u"?"}, u"Password"));
    response.emplace(drovo_wstring(u"Mode"), Setting(Drovo::Support::SETTING_OPTIONAL, {u"a", u"b"}));
    Answer(response);

    ConnectionSettings settings(drovo_wstring(u"DRIVER=x"), &m_stack.m_connection, nullptr);
    settings.UpdateSettings();
    EXPECT_FALSE(settings.IsRequiredUnknownSettingsEmpty());
    // Lists required settings only; the optional Mode is left out.
    EXPECT_EQ("{[PWD] [UID]}", settings.GetMissingRequiredSettingsAsString().GetAsUTF8());
    // Equal to the list above because both missing settings are credentials. The Catalog used in a
    // later test is an example of a required setting that is not one.
    EXPECT_EQ("{[PWD] [UID]}", settings.GetMissingCredentialsAsString().GetAsUTF8());
    // Each request is written as key, label and value. Required ones come first, an optional one
    // is marked with an asterisk, a choice is written in braces, and an empty label drops the
    // colon too.
    EXPECT_EQ("PWD:Password=?;UID:User=?;*Mode={a,b};", settings.GetBrowseString().GetAsUTF8());
    // There is no completed connection string while a required setting is still missing.
    EXPECT_EQ("GenErr", ErrorKey([&] { settings.GetResultConnectionString(); }));

    char16_t buffer[64] = {};
    std::int16_t length = 0;
    // Starts as true so that the check below proves the call wrote false.
    bool truncated = true;
    // Returns false because settings are still missing; what lands in the buffer is then the
    // browse string. Its 38 characters and the terminator fit into 64 units.
    EXPECT_FALSE(settings.WriteOutputString(truncated, buffer, 64, &length));
    EXPECT_FALSE(truncated);
    EXPECT_EQ(u"PWD:Password=?;UID:User=?;*Mode={a,b};", std::u16string(buffer));
}

TEST_F(ConnectionSettingsTest, BrowseInputIsCheckedAgainstTheRequests)
{
    DSIConnSettingResponseMap response{Drovo::Support::CaseInsensitiveKeyLess(0)};
    response.emplace(drovo_wstring(u"UID"), Setting(Drovo::Support::SETTING_REQUIRED, {u"?"}));
    response.emplace(drovo_wstring(u"Mode"), Setting(Drovo::Support::SETTING_REQUIRED, {u"a", u"b"}));
    response.emplace(drovo_wstring(u"Opt"), Setting(Drovo::Support::SETTING_OPTIONAL, {u"?"}));
    Answer(response);
    // Port is given here so that the table below can try to supply it a second time.
    ConnectionSettings settings(drovo_wstring(u"DRIVER=x;Port=1"), &m_stack.m_connection, nullptr);
    settings.UpdateSettings();

    struct Case
    {
        const char16_t* m_input;
        const char* m_outcome;
    };
    // All rows run against the same settings object, so each rejected input has to leave it
    // unchanged for the next. Incomplete input or a value outside the choices returns false and
    // can be tried again; a key that was not requested or is already present throws.
    const Case cases[] = {
        {u"UID=u", "false"},        // Mode left out
        {u"UID=u;Mode=A", "false"}, // values compare case-sensitively
        {u"", "false"},             // nothing given
        {u"UID=u;Mode=a;Other=1", "NonRequestedConnAttr"},
        {u"UID=u;Mode=a;Port=2", "ConnAttrAlreadyPresent"},
    };
    for (const Case& c : cases)
    {
        std::string outcome;
        try
        {
            outcome = settings.AddAdditionalSettings(drovo_wstring(c.m_input)) ? "true" : "false";
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            outcome = e.GetMessageKeyOrText().GetAsUTF8();
        }
        // The input is added to the message because the rows share this one check.
        EXPECT_EQ(c.m_outcome, outcome) << drovo_wstring(c.m_input).GetAsUTF8();
        // Nothing is applied unless the whole input passes: "UID=u" is valid in four of the five
        // rows, yet none of them may store it.
        EXPECT_EQ("<absent>", Value(settings.GetMasterSettings(), u"UID"));
    }

    // "?" accepts the empty value; the accepted input reaches both maps as written.
    ASSERT_TRUE(settings.AddAdditionalSettings(drovo_wstring(u"UID=;Mode=b;Opt={x;y}")));
    EXPECT_EQ("", Value(settings.GetMasterSettings(), u"UID"));
    // The master settings hold the plain value x;y, while the user's input keeps the braces as
    // typed, so that it can be written out again unchanged.
    EXPECT_EQ("x;y", Value(settings.GetMasterSettings(), u"Opt"));
    EXPECT_EQ("{x;y}", Value(settings.GetUserInputSettings(), u"Opt"));
}

TEST_F(ConnectionSettingsTest, DataStoreAskingAgainForASuppliedSettingFails)
{
    DSIConnSettingResponseMap response{Drovo::Support::CaseInsensitiveKeyLess(0)};
    response.emplace(drovo_wstring(u"UID"), Setting(Drovo::Support::SETTING_REQUIRED, {u"?"}));
    response.emplace(drovo_wstring(u"Catalog"), Setting(Drovo::Support::SETTING_REQUIRED, {u"?"}));
    Answer(response);
    // Both requested settings are already supplied, so a data store that asks for them again has
    // not accepted them. The update fails instead of asking the application for the same values
    // again.
    ConnectionSettings settings(drovo_wstring(u"DRIVER=x;UID=u;Catalog=c"), &m_stack.m_connection, nullptr);
    try
    {
        settings.UpdateSettings();
        // Reached only when nothing was thrown; without it the test would pass with no check made.
        FAIL() << "expected UnableToEstConn";
    }
    catch (const Drovo::Support::ErrorException& e)
    {
        EXPECT_EQ("UnableToEstConn", e.GetMessageKeyOrText().GetAsUTF8());
        // The general message key is paired with a state of its own: 08001, the client could not
        // establish the connection.
        EXPECT_TRUE(Drovo::Support::SQLState(std::string("08001")) == e.GetCustomState());
        // Fatal, because the next line reads the first element.
        ASSERT_EQ(1u, e.GetParameterTexts().size());
        EXPECT_EQ("{[Catalog] [UID]}", e.GetParameterTexts()[0].GetAsUTF8());
    }

    DSIConnSettingResponseMap emptyKey{Drovo::Support::CaseInsensitiveKeyLess(0)};
    emptyKey.emplace(drovo_wstring(u""), Setting(Drovo::Support::SETTING_REQUIRED, {u"?"}));
    // Replaces the first answer, so the update below sees only the request with the empty key.
    Answer(emptyKey);
    // A request without a name could never be answered by the application, so it is rejected with
    // an error of its own.
    EXPECT_EQ("EmptyKeyNameInSettings", ErrorKey([&] { settings.UpdateSettings(); }));
}

TEST_F(ConnectionSettingsTest, ProcessedValueIsBraceQuotedInTheOutput)
{
    DSIConnSettingResponseMap response{Drovo::Support::CaseInsensitiveKeyLess(0)};
    // A processed setting carries its value with it instead of asking for one.
    response.emplace(drovo_wstring(u"Server"), Setting(Drovo::Support::SETTING_PROCESSED, {u"x;y"}));
    Answer(response);
    ConnectionSettings settings(drovo_wstring(u"DRIVER=x"), &m_stack.m_connection, nullptr);
    settings.UpdateSettings();
    // The value is already known, so nothing is outstanding and the output below is the completed
    // string.
    EXPECT_TRUE(settings.IsRequiredUnknownSettingsEmpty());
    // The braces belong to the written form only; the stored value is plain.
    EXPECT_EQ("x;y", Value(settings.GetMasterSettings(), u"Server"));

    char16_t buffer[8] = {};
    std::int16_t length = 0;
    bool truncated = false;
    EXPECT_TRUE(settings.WriteOutputString(truncated, buffer, 8, &length));
    EXPECT_TRUE(truncated);
    // The reported length is that of the whole string, 22 characters, not of the part that was
    // copied, so a caller can allocate a larger buffer and ask again.
    EXPECT_EQ(std::u16string(u"DRIVER=x;Server={x;y};").size(), static_cast<std::size_t>(length));
    // Of the 8 units, 7 hold text and the last one the terminator.
    EXPECT_EQ(u"DRIVER=", std::u16string(buffer));
}

TEST_F(ConnectionSettingsTest, DialogCancelAnswersNoDataAndCompletionWritesTypedValues)
{
    DSIConnSettingResponseMap response{Drovo::Support::CaseInsensitiveKeyLess(0)};
    response.emplace(drovo_wstring(u"UID"), Setting(Drovo::Support::SETTING_REQUIRED, {u"?"}));
    Answer(response);
    ConnectionSettings settings(drovo_wstring(u"DRIVER=x"), &m_stack.m_connection, nullptr);
    settings.UpdateSettings();

    // A dialog callback that returns false stands for the user cancelling.
    m_stack.m_script.m_onPromptRequest = [](auto&, auto&)
    {
        return false;
    };
    // 100 is SQL_NO_DATA, the answer for a cancelled dialog. The completion mode 3 restricts the
    // dialog to required settings, as the next line checks; mode 1, used further down, does not.
    EXPECT_EQ(100, settings.UpdateSettingsWithDialog(nullptr, 3));
    EXPECT_TRUE(m_stack.m_script.m_lastRequiredOnly);
    // Cancelling stores nothing, so UID is still outstanding and the dialog can be opened again on
    // the same object.
    EXPECT_FALSE(settings.IsRequiredUnknownSettingsEmpty());

    // The dialog types a value; the data store then needs nothing more.
    m_stack.m_script.m_onPromptRequest = [](auto&, Drovo::DSI::ConnectionSettingsRequest& io_request)
    {
        io_request.SetConnectionSetting(drovo_wstring(u"UID"), Variant(drovo_wstring(u"a;b")));
        return true;
    };
    // The update callback is replaced as well, since the earlier one would go on requesting UID
    // after the dialog had supplied it.
    m_stack.m_script.m_onUpdateSettingsRequest = [](const auto&, DSIConnSettingResponseMap&) {
    };
    EXPECT_EQ(0, settings.UpdateSettingsWithDialog(nullptr, 1));
    EXPECT_FALSE(m_stack.m_script.m_lastRequiredOnly);
    // UID is no longer outstanding: it was typed in, and the data store asks for nothing further.
    EXPECT_TRUE(settings.IsRequiredUnknownSettingsEmpty());
    // A value typed into the dialog is written so that the string reads back with it.
    EXPECT_EQ("DRIVER=x;UID={a;b};", settings.GetResultConnectionString().GetAsUTF8());
}

TEST_F(ConnectionSettingsTest, ValuesChangedInTheDialogReplaceTheApplicationsOwn)
{
    // The application presets a project, a dataset, a mechanism and a server; the person at the
    // dialog picks another project, dataset and mechanism, types a server with a separator in it,
    // keeps the rest and adds a password. The data store then needs nothing more.
    m_stack.m_script.m_onUpdateSettingsRequest = [](const auto&, DSIConnSettingResponseMap&) {
    };
    // Description is given in braces and UID without them, two spellings that the dialog leaves
    // alone further down.
    ConnectionSettings settings(drovo_wstring(u"DRIVER=x;Catalog=analytics-project;DefaultDataset=events;"
                                              u"OAuthMechanism=1;Description={a;b};UID=u;Server=s"),
                                &m_stack.m_connection, nullptr);
    m_stack.m_script.m_onPromptRequest = [](auto&, Drovo::DSI::ConnectionSettingsRequest& io_request)
    {
        // A dialog hands back all of its fields, not just the edited ones. Description and UID
        // repeat the values already held, PWD is new, and the others differ from the application's
        // string.
        const std::pair<const char16_t*, const char16_t*> typed[] = {{u"Catalog", u"demo-project"},
                                                                     {u"DefaultDataset", u"demo"},
                                                                     {u"OAuthMechanism", u"0"},
                                                                     {u"Description", u"a;b"},
                                                                     {u"UID", u"u"},
                                                                     {u"PWD", u"p"},
                                                                     {u"Server", u"t;u"}};
        for (const auto& [key, value] : typed)
        {
            io_request.SetConnectionSetting(drovo_wstring(key), Variant(drovo_wstring(value)));
        }
        return true;
    };
    // Fatal, because the checks below mean nothing unless the dialog completed.
    ASSERT_EQ(0, settings.UpdateSettingsWithDialog(nullptr, 2));

    // What the connection is made with, and what the application is told it was made with.
    EXPECT_EQ("demo-project", Value(settings.GetMasterSettings(), u"Catalog"));
    EXPECT_EQ("demo", Value(settings.GetMasterSettings(), u"DefaultDataset"));
    // Values the dialog left alone keep the application's own spelling; a changed one with a
    // separator in it is quoted.
    const drovo_wstring completed = settings.GetResultConnectionString();
    // DRIVER stays in front and the remaining keys follow in order without regard to case. Server
    // gets braces because its new value contains a separator: read back without them, "t;u" would
    // end at "t".
    EXPECT_EQ("DRIVER=x;Catalog=demo-project;DefaultDataset=demo;Description={a;b};OAuthMechanism=0;PWD=p;"
              "Server={t;u};UID=u;",
              completed.GetAsUTF8());
    // The string reads back as the settings the connection was made with.
    const ConnectionSettings again(completed, &m_stack.m_connection, nullptr);
    // Parses the completed string from scratch and compares the stored values, which catches a
    // quoting mistake that a comparison of texts could miss.
    for (const char16_t* key : {u"Catalog", u"DefaultDataset", u"OAuthMechanism", u"Description", u"Server", u"UID"})
    {
        EXPECT_EQ(Value(settings.GetMasterSettings(), key), Value(again.GetMasterSettings(), key));
    }
}

TEST_F(ConnectionSettingsTest, RemovingCredentialsAndReloadingAndCloning)
{
    ConnectionSettings settings(drovo_wstring(u"DRIVER={d};UID=u;PWD=p;Port=1"), &m_stack.m_connection, nullptr);
    // Taken before anything is removed; the clone has to keep its own copy of the maps for the
    // restore at the end to work.
    std::unique_ptr<ConnectionSettings> backup = settings.Clone();

    // User and password disappear from the master settings and from the user's input alike;
    // otherwise the output string could still carry them. Other settings such as Port stay.
    settings.RemoveCredentials();
    EXPECT_EQ("<absent>", Value(settings.GetMasterSettings(), u"UID"));
    EXPECT_EQ("<absent>", Value(settings.GetUserInputSettings(), u"PWD"));
    EXPECT_EQ("1", Value(settings.GetMasterSettings(), u"Port"));

    // Goes further than removing credentials: Port goes too, and only the entry that selects the
    // driver is left.
    settings.RemoveExceptDSNOrDriver();
    EXPECT_EQ(1u, settings.GetMasterSettings().size());
    EXPECT_EQ("DRIVER={d};", settings.GetResultConnectionString().GetAsUTF8());

    // Assignment brings back both maps, so the credentials are stored again and also written to
    // the output string.
    settings = *backup;
    EXPECT_EQ("u", Value(settings.GetMasterSettings(), u"UID"));
    EXPECT_EQ("DRIVER={d};Port=1;PWD=p;UID=u;", settings.GetResultConnectionString().GetAsUTF8());
}

TEST_F(ConnectionSettingsTest, InvalidAttributeWarningLetsTheDataStoreAskAgain)
{
    Drovo::ODBC::TestSupport::SpellingMessageSource source;
    // The diagnostics keep a pointer to the message source, so the source is declared first and
    // destroyed last.
    Drovo::ODBC::DiagManager diags{&source, drovo_wstring(u""), drovo_wstring(u"")};
    DSIConnSettingResponseMap response{Drovo::Support::CaseInsensitiveKeyLess(0)};
    response.emplace(drovo_wstring(u"UID"), Setting(Drovo::Support::SETTING_REQUIRED, {u"?"}));
    Answer(response);

    // Unlike most tests here, this one passes diagnostics, because the records in them influence
    // how a repeated request is treated.
    ConnectionSettings settings(drovo_wstring(u"DRIVER=x;UID=u"), &m_stack.m_connection, &diags);
    // With no warning posted, asking again for the supplied UID is a failure, as in the earlier
    // test.
    EXPECT_EQ("UnableToEstConn", ErrorKey([&] { settings.UpdateSettings(); }));

    // 01S00 marks an invalid connection string attribute. It tells that a supplied value was found
    // wrong, which makes a second request for it legitimate.
    diags.PostWarningText(Drovo::Support::SQLState(std::string("01S00")), 0,
                          drovo_wstring(u"Invalid connection string attribute"), -1, -1);
    settings.UpdateSettings();
    // UID counts as missing again although the string supplied it, so the application can be asked
    // for another value.
    EXPECT_EQ("{[UID]}", settings.GetMissingRequiredSettingsAsString().GetAsUTF8());
}

TEST_F(ConnectionSettingsTest, PasswordsNeverReachTheLog)
{
    DSIConnSettingResponseMap response{Drovo::Support::CaseInsensitiveKeyLess(0)};
    response.emplace(drovo_wstring(u"UID"), Setting(Drovo::Support::SETTING_REQUIRED, {u"?"}));
    Answer(response);
    // The password enters by two routes, here inside the connection string and further down as a
    // connect argument. Browse input is added in between, so that its log lines are covered too.
    ConnectionSettings fromString(drovo_wstring(u"DRIVER=x;PWD=s3cret"), &m_stack.m_connection, nullptr);
    fromString.UpdateSettings();
    ASSERT_TRUE(fromString.AddAdditionalSettings(drovo_wstring(u"UID=u")));
    ConnectionSettings fromArguments(drovo_wstring(u"NoSuchDsn"), drovo_wstring(u"u"), drovo_wstring(u"s3cret"),
                                     &m_stack.m_connection, nullptr);

    const std::vector<std::string>& lines = m_stack.m_log.m_lines;
    // These flags prove that the password was mentioned in the log. Without them an empty log
    // would satisfy the search for the plain text.
    bool sawMasked = false;
    bool sawPwdSpecified = false;
    for (const std::string& line : lines)
    {
        EXPECT_EQ(std::string::npos, line.find("s3cret")) << line;
        // The masked form keeps the key readable and replaces the value with asterisks.
        sawMasked = sawMasked || (std::string::npos != line.find("\"PWD\" = \"***\""));
        // A line that says only that a password was given, without showing a value.
        sawPwdSpecified = sawPwdSpecified || (std::string::npos != line.find("PWD specified."));
    }
    EXPECT_TRUE(sawMasked);
    EXPECT_TRUE(sawPwdSpecified);
}
