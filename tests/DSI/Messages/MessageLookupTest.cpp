/*
 * Follows message lookup from XML files in a temporary folder to the finished text. A typical test
 * writes a file, registers its name for a component ID and asks the manager, the XML reader or the
 * message source for a key. A found message reads as an optional vendor prefix, the component
 * name, the native code in parentheses and the text; a failed manager lookup gives a fallback text
 * with code -1 instead of throwing. The folder comes from the ERRORMESSAGESPATH setting, which has
 * to be in place before a lookup. Placeholder substitution and folder resolution are also tested
 * on their own, without files.
 */
#include "DSI/DSITestSupport.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Messages/DSIMessageManager.h"
#include "DSI/Messages/DSIMessageSource.h"
#include "DSI/Messages/DSIXmlMessageReader.h"
#include "DrovoTestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Drovo::DSI
{
    namespace
    {

        using Support::drovo_wstring;
        using TestSupport::TempFolder;

        // The order of the entries matters to the tests: First stands before Second, so a search
        // for Second passes it. The repeated Second checks that the earlier entry, 12, wins over
        // 99. NoCode carries -1, the same code that a failed lookup reports.
        const char* const DRIVER_FILE = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Messages>\n"
                                        "<Package DefaultComponent=\"Corvalyn\" ID=\"100\">\n"
                                        "<Error Key=\"First\" NativeErrorCode=\"11\">first %1%</Error>\n"
                                        "<Error Key=\"Second\" NativeErrorCode=\"12\">Value %1% of %2%</Error>\n"
                                        "<Error Key=\"Second\" NativeErrorCode=\"99\">duplicate</Error>\n"
                                        "<Error Key=\"NoCode\" NativeErrorCode=\"-1\">raw %1%</Error>\n"
                                        "</Package>\n</Messages>\n";

        // A message folder in a temporary place, named by "ERRORMESSAGESPATH".
        class MessageLookupTest : public testing::Test
        {
        protected:
            // The setting is made before each test body runs, as GoogleTest builds a new fixture
            // object for each test. Tests that need another folder overwrite it.
            MessageLookupTest() { m_settings.Set("ERRORMESSAGESPATH", m_folder.Path()); }

            // Runs one lookup and returns the text as UTF-8 for plain comparison, with the native
            // code in out_code. A null in_parameters means none were given, and the fallback text
            // then leaves out its "with message parameters" part.
            std::string Text(DSIMessageManager& io_manager, const std::string& in_locale, const char16_t* in_key,
                             std::int32_t in_component, std::int32_t& out_code,
                             const std::vector<drovo_wstring>* in_parameters = nullptr)
            {
                drovo_wstring message;
                io_manager.GetErrorMessage(in_locale, drovo_wstring(in_key), in_component, message, out_code,
                                           in_parameters);
                return message.GetAsUTF8();
            }

            // Declared before m_settings on purpose or not, the order counts: the constructor
            // needs the path, and members are destroyed in reverse, so the folder outlives the
            // settings that name it.
            TempFolder m_folder;
            TestSupport::ScopedSettings m_settings;
        };

        // Shows that a lookup stores what it reads: after one search the file is deleted, and both
        // messages must still be served.
        TEST_F(MessageLookupTest, RegisteredFileGivesPrefixedTextsAndServesRepeatsFromTheCache)
        {
            const std::string path = m_folder.Write("en-US/DrovoCorvalynODBCMessages.xml", DRIVER_FILE);
            DSIMessageManager manager(true);
            manager.SetVendorName(drovo_wstring(u"Drovo"));
            manager.RegisterMessages(drovo_wstring(u"DrovoCorvalynODBCMessages"), {100});
            std::int32_t code = 0;
            // The manager adds prefix and code but leaves %1% and %2% as they stand; substitution
            // belongs to DSIMessageSource. Asking for Second first is what makes the reader pass
            // First.
            EXPECT_EQ("[Drovo][Corvalyn] (12) Value %1% of %2%", Text(manager, "en-US", u"Second", 100, code));
            EXPECT_EQ(12, code);
            // The messages passed on the way were cached, and the file is not needed any more.
            std::filesystem::remove(path);
            // First was not asked for while the file existed, so this text can only come from what
            // the search for Second stored.
            EXPECT_EQ("[Drovo][Corvalyn] (11) first %1%", Text(manager, "en-US", u"First", 100, code));
            EXPECT_EQ("[Drovo][Corvalyn] (12) Value %1% of %2%", Text(manager, "en-US", u"Second", 100, code));
        }

        // Uses the second path that is tried, with the locale as a suffix of the file name instead
        // of a folder.
        TEST_F(MessageLookupTest, SecondCandidateNameAndMissingKeyNameTheFile)
        {
            m_folder.Write("DrovoCorvalynODBCMessages_en-US.xml", DRIVER_FILE);
            DSIMessageManager manager(false);
            manager.RegisterMessages(drovo_wstring(u"DrovoCorvalynODBCMessages"), {100});
            std::int32_t code = 0;
            EXPECT_EQ("[Corvalyn] (11) first %1%", Text(manager, "en-US", u"First", 100, code));
            const std::string expectedPath = "\"" + m_folder.Path() + "/DrovoCorvalynODBCMessages_en-US.xml\"";
            // The second round checks that a repeated miss gives the same text, including the path
            // of the file that was searched, and does not lose the reason after the first attempt.
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                EXPECT_EQ("[DSI] An error occurred while attempting to retrieve the error message for key 'Absent' and "
                          "component ID 100: Message not found in file " +
                              expectedPath,
                          Text(manager, "en-US", u"Absent", 100, code));
                EXPECT_EQ(-1, code);
            }
        }

        // Covers two failures that happen before a message can be read: a component with no
        // registered file, and a registered file that does not exist, since this test writes none.
        TEST_F(MessageLookupTest, FallbackTexts)
        {
            DSIMessageManager manager(true);
            manager.SetVendorName(drovo_wstring(u"Drovo"));
            manager.RegisterMessages(drovo_wstring(u"DrovoCorvalynODBCMessages"), {100});
            std::int32_t code = 0;
            // Component 6 has no name of its own here, so the fallback carries the DSI component's
            // name behind the vendor prefix.
            EXPECT_EQ("[Drovo][DSI] An error occurred while attempting to retrieve the error message for key "
                      "'ConnFailed' and "
                      "component ID 6: Invalid source component ID: 6",
                      Text(manager, "en-US", u"ConnFailed", 6, code));
            EXPECT_EQ(-1, code);

            const std::vector<drovo_wstring> parameters{drovo_wstring(u"a"), drovo_wstring(u"b")};
            // With parameters passed, the fallback lists them in quotes, so their values are not
            // lost although there is no message to put them in. Both candidate paths are named in
            // the order in which they are tried.
            const std::string missing = Text(manager, "en-US", u"First", 100, code, &parameters);
            EXPECT_EQ(
                "[Drovo][DSI] An error occurred while attempting to retrieve the error message for key 'First' with "
                "message parameters ['a', 'b'] and component ID 100: Could not open error message files - Check that "
                "\"" +
                    m_folder.Path() + "/en-US/DrovoCorvalynODBCMessages.xml\" or \"" + m_folder.Path() +
                    "/DrovoCorvalynODBCMessages_en-US.xml\" exists and are accessible.",
                missing);
            EXPECT_EQ(-1, code);
        }

        // The file is well-formed XML, but the reader does not accept the element Unexpected, so
        // parsing stops there with Good already read.
        TEST_F(MessageLookupTest, MalformedFileGivesAFallbackInsteadOfFailing)
        {
            m_folder.Write("en-US/DrovoCorvalynODBCMessages.xml",
                           "<Messages><Package DefaultComponent=\"C\" ID=\"100\"><Error Key=\"Good\" "
                           "NativeErrorCode=\"1\">g</Error>"
                           "<Unexpected/></Package></Messages>");
            // Stands in for a driver during the lookups so that their log entries can be checked
            // below.
            TestSupport::ScopedDriverServices driver;
            DSIMessageManager manager(false);
            manager.RegisterMessages(drovo_wstring(u"DrovoCorvalynODBCMessages"), {100});
            std::int32_t code = 0;
            // Two rounds, because a file that failed once must give the same fallback on the next
            // lookup too.
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                const std::string text = Text(manager, "en-US", u"Other", 100, code);
                EXPECT_EQ(0u,
                          text.find("[DSI] An error occurred while attempting to retrieve the error message for key "
                                    "'Other' and component ID 100: "))
                    << text;
                EXPECT_NE(std::string::npos, text.find("XML_Parse() failed while parsing error message file.")) << text;
                EXPECT_EQ(-1, code);
            }
            // The parse failure is caught and logged inside the lookup, with the locale as
            // context; the caller sees only the fallback text.
            EXPECT_TRUE(driver.GetLog().Contains(Support::LOG_ERROR, "Exception caught - in_locale='en-US'"));
            // What was read before the bad element stays available.
            EXPECT_EQ("[C] (1) g", Text(manager, "en-US", u"Good", 100, code));
        }

        // IDs are registered one by one in list order, and a refusal does not undo the earlier
        // ones. Of {120, 2}, 120 is taken by Mine before 2 is found to belong to ODBCMessages.
        TEST_F(MessageLookupTest, DuplicateRegistrationIsRefusedAndEarlierIdsStay)
        {
            DSIMessageManager manager(false);
            try
            {
                manager.RegisterMessages(drovo_wstring(u"Mine"), {120, 2});
                ADD_FAILURE() << "component 2 was registered twice";
            }
            catch (const DSIException& e)
            {
                EXPECT_EQ(drovo_wstring(u"DuplicateComponentErr"), e.GetMessage().GetMessageKey());
                // The parameters are, in order, the refused ID, the file name that asked for it
                // and the file name that already holds it.
                EXPECT_EQ((std::vector<drovo_wstring>{drovo_wstring(u"2"), drovo_wstring(u"Mine"),
                                                      drovo_wstring(u"ODBCMessages")}),
                          e.GetParameterTexts());
            }
            // Throws only because 120 stayed with Mine when the first call failed halfway.
            EXPECT_THROW(manager.RegisterMessages(drovo_wstring(u"Other"), {120}), DSIException);
        }

        // The locale becomes part of a file path, so a name with other characters than expected is
        // replaced by the default locale, en-US, before a path is built.
        TEST_F(MessageLookupTest, UnsafeLocalesReadAsTheDefaultLocale)
        {
            m_folder.Write("en-US/DrovoCorvalynODBCMessages.xml", DRIVER_FILE);
            m_folder.Write("de-DE/DrovoCorvalynODBCMessages.xml",
                           "<Messages><Package DefaultComponent=\"K\" ID=\"100\"><Error Key=\"First\" "
                           "NativeErrorCode=\"5\">erste</Error>"
                           "</Package></Messages>");
            DSIMessageManager manager(false);
            manager.RegisterMessages(drovo_wstring(u"DrovoCorvalynODBCMessages"), {100});
            std::int32_t code = 0;
            // Shows first that an accepted locale reads its own file, so the en-US texts below do
            // result from the replacement.
            EXPECT_EQ("[K] (5) erste", Text(manager, "de-DE", u"First", 100, code));
            // Covers parent steps, the empty name, a space and both kinds of path separator.
            for (const char* locale : {"../de-DE", "de-DE/..", "", "en US", "a/b", "x\\y"})
            {
                EXPECT_EQ("[Corvalyn] (11) first %1%", Text(manager, locale, u"First", 100, code)) << locale;
            }
            // Letters, digits, hyphen and underscore pass, while the dot in the next line is
            // enough for refusal, even in a name without separators.
            EXPECT_TRUE(DSIXmlMessageReader::IsSafeLocaleName("zh_Hant-TW2"));
            EXPECT_FALSE(DSIXmlMessageReader::IsSafeLocaleName("en-US.xml"));
        }

        // Unlike a refused locale name, fr-FR is accepted as it stands. Its file is missing, and
        // the existing en-US file must not be used in its place.
        TEST_F(MessageLookupTest, RegisteredFileMissingInALocaleIsNotTakenFromAnother)
        {
            m_folder.Write("en-US/DrovoCorvalynODBCMessages.xml", DRIVER_FILE);
            DSIMessageManager manager(false);
            manager.RegisterMessages(drovo_wstring(u"DrovoCorvalynODBCMessages"), {100});
            std::int32_t code = 0;
            EXPECT_NE(
                std::string::npos,
                Text(manager, "fr-FR", u"First", 100, code).find("Could not open error message files - Check that \""));
            EXPECT_EQ(-1, code);
        }

        // Looks up the same message again after each change. The new names appear without
        // registering or reading anew, so a prefix must not be stored as part of a cached text.
        TEST_F(MessageLookupTest, ComponentNamesAndVendorChangesApplyToLaterLookups)
        {
            m_folder.Write("en-US/DrovoCorvalynODBCMessages.xml", DRIVER_FILE);
            DSIMessageManager manager(true);
            manager.RegisterMessages(drovo_wstring(u"DrovoCorvalynODBCMessages"), {100});
            std::int32_t code = 0;
            // The component name with its brackets and space takes 11 characters, so the rest
            // starts at the code only if nothing stands before it: with the vendor prefix switched
            // on but no vendor name set, no vendor part is added.
            EXPECT_EQ("(11) first %1%", Text(manager, "en-US", u"First", 100, code).substr(11));
            manager.SetVendorName(drovo_wstring(u"Acme"));
            EXPECT_EQ("[Acme][Corvalyn] (11) first %1%", Text(manager, "en-US", u"First", 100, code));
            // A name set here takes precedence over the DefaultComponent of the file.
            manager.SetComponentName(100, drovo_wstring(u"Renamed"));
            EXPECT_EQ("[Acme][Renamed] (11) first %1%", Text(manager, "en-US", u"First", 100, code));
            manager.SetComponentName(2, drovo_wstring(u"Store"));
            // Component 7 is not registered, so this gives the fallback, whose prefix is the name
            // of component 2 and follows its change to Store.
            EXPECT_EQ(0u, Text(manager, "en-US", u"Absent", 7, code).find("[Acme][Store] An error occurred"));
            // Removes only the vendor part; the component name set above stays.
            manager.SetUseVendorPrefix(false);
            EXPECT_EQ("[Renamed] (11) first %1%", Text(manager, "en-US", u"First", 100, code));
        }

        // Calls the reader directly. Its return value tells whether a file could be read, not
        // whether the key was found, so a caller has to look at the code as well.
        TEST_F(MessageLookupTest, ReaderLookupBypassesTheCache)
        {
            m_folder.Write("en-US/DrovoCorvalynODBCMessages.xml", DRIVER_FILE);
            DSIXmlMessageReader reader(DSIXmlMessageReader::GetMessageDirectory(),
                                       drovo_wstring(u"DrovoCorvalynODBCMessages"), "en-US", true, nullptr);
            drovo_wstring message;
            std::int32_t code = 0;
            EXPECT_TRUE(reader.GetErrorMessage("en-US", drovo_wstring(u"Second"), 100, message, code));
            EXPECT_EQ("[Corvalyn] (12) Value %1% of %2%", message.GetAsUTF8());
            // The file is there but the key is not: the result is still true, with a text of the
            // reader's own and code -1.
            EXPECT_TRUE(reader.GetErrorMessage("en-US", drovo_wstring(u"Absent"), 100, message, code));
            EXPECT_EQ("[DSI]: Error message not found: Absent", message.GetAsUTF8());
            EXPECT_EQ(-1, code);

            DSIXmlMessageReader missing(DSIXmlMessageReader::GetMessageDirectory(), drovo_wstring(u"Nowhere"), "en-US",
                                        true, nullptr);
            // No file exists under either candidate name, which is the case that returns false.
            // The text still names both paths.
            EXPECT_FALSE(missing.GetErrorMessage("en-US", drovo_wstring(u"K"), 100, message, code));
            EXPECT_EQ("[DSI] The error message K could not be found in the en-US locale. Check that \"" +
                          m_folder.Path() + "/en-US/Nowhere.xml\" or \"" + m_folder.Path() +
                          "/Nowhere_en-US.xml\" exist.",
                      message.GetAsUTF8());
        }

        // A plain TEST without the fixture, whose constructor would already have set the folder
        // that this test needs unset at first.
        TEST(MessageFolderTest, RelativeSettingIsTakenBelowTheModuleFolder)
        {
            TestSupport::ScopedSettings settings;
            TestSupport::ScopedDriverServices driver;
            driver.SetModuleDirectory("/opt/drovo/lib");
            // Without a setting the module folder itself is used, with a slash added at the end.
            EXPECT_EQ("/opt/drovo/lib/", DSIXmlMessageReader::GetMessageDirectory());
            // A relative value is appended to the module folder, and the slash it already ends
            // with is not doubled.
            settings.Set("ERRORMESSAGESPATH", "messages/");
            EXPECT_EQ("/opt/drovo/lib/messages/", DSIXmlMessageReader::GetMessageDirectory());
            // An absolute value replaces the module folder altogether.
            settings.Set("ERRORMESSAGESPATH", "/srv/messages");
            EXPECT_EQ("/srv/messages/", DSIXmlMessageReader::GetMessageDirectory());
        }

        // Placeholders count from 1, but the warnings give the index counted from 0: %3% with two
        // parameters is reported as index 2 and stays in the text. Replaced text is not scanned
        // again, so the parameter "%2%" appears literally. %0% stays without a warning, while %-1%
        // is reported as index -2. Percent signs that enclose no number are plain text.
        TEST(ParameterizedMessageTest, Substitution)
        {
            const struct
            {
                const char16_t* m_message;
                std::vector<drovo_wstring> m_parameters;
                const char* m_expected;
                // Holds a part of each expected warning. Unused parameters are reported as well as
                // bad indexes, so "%3%" with two parameters gives three entries.
                std::vector<const char*> m_warnings;
            } cases[] = {
                {u"Value %1% of %2%", {drovo_wstring(u"a"), drovo_wstring(u"b")}, "Value a of b", {}},
                {u"%2% then %1%", {drovo_wstring(u"a"), drovo_wstring(u"b")}, "b then a", {}},
                {u"(7) %1% and %1%",
                 {drovo_wstring(u"x")},
                 "(7) x and x",
                 {"The parameter with index = 0 has been used multiple times in error"}},
                {u"%3%",
                 {drovo_wstring(u"a"), drovo_wstring(u"b")},
                 "%3%",
                 {"index = 2 is out of range", "index = 0 has not been used", "index = 1 has not been used"}},
                {u"%0%", {}, "%0%", {}},
                {u"%-1%", {}, "%-1%", {"index = -2 is out of range"}},
                {u"100% done", {}, "100% done", {}},
                {u"a %x% b %1%", {drovo_wstring(u"P")}, "a %x% b P", {}},
                {u"plain", {}, "plain", {}},
                {u"plain", {drovo_wstring(u"unused")}, "plain", {"index = 0 has not been used in error message"}},
                {u"%1%", {drovo_wstring(u"%2%")}, "%2%", {}},
            };
            for (const auto& c : cases)
            {
                // A new driver for each case keeps the warnings of earlier cases out of the count.
                // Its end with the loop body also leaves the check after the loop without a
                // driver.
                TestSupport::ScopedDriverServices driver;
                EXPECT_EQ(
                    c.m_expected,
                    DSIMessageSource::GetParameterizedMessage(drovo_wstring(c.m_message), c.m_parameters).GetAsUTF8())
                    << c.m_expected;
                // The exact count makes an unexpected warning fail the case; the loop below only
                // finds missing ones.
                EXPECT_EQ(c.m_warnings.size(), driver.GetLog().Count(Support::LOG_WARNING)) << c.m_expected;
                for (const char* warning : c.m_warnings)
                {
                    EXPECT_TRUE(driver.GetLog().Contains(Support::LOG_WARNING, warning)) << warning;
                }
            }
            // Without a driver nothing is logged and the substitution still happens.
            EXPECT_EQ("x and x",
                      DSIMessageSource::GetParameterizedMessage(drovo_wstring(u"%1% and %1%"), {drovo_wstring(u"x")})
                          .GetAsUTF8());
        }

        // Covers the layer above the manager, which adds substitution and lookup of the native
        // code alone. It replaces placeholders only in messages whose code is not -1.
        TEST_F(MessageLookupTest, MessageSourceSubstitutesOnlyMessagesFromFiles)
        {
            m_folder.Write("en-US/DrovoCorvalynODBCMessages.xml", DRIVER_FILE);
            Support::SharedRef<DSIMessageSource> source(new DSIMessageSource(true));
            source->RegisterMessages("DrovoCorvalynODBCMessages", 100);
            drovo_wstring text;
            std::int32_t code = 0;
            // With parameters this overload fills in %1% and %2%; the one without them, called
            // next, returns the placeholders untouched.
            source->LoadMessage("en-US", drovo_wstring(u"Second"), 100, {drovo_wstring(u"1"), drovo_wstring(u"2")},
                                text, code);
            EXPECT_EQ("[Drovo][Corvalyn] (12) Value 1 of 2", text.GetAsUTF8());
            EXPECT_EQ(12, code);
            source->LoadMessage("en-US", drovo_wstring(u"Second"), 100, text, code);
            EXPECT_EQ("[Drovo][Corvalyn] (12) Value %1% of %2%", text.GetAsUTF8());
            // NoCode is present in the file, but its code -1 looks the same as a failed lookup, so
            // %1% stays although a value was passed.
            source->LoadMessage("en-US", drovo_wstring(u"NoCode"), 100, {drovo_wstring(u"v")}, text, code);
            EXPECT_EQ("[Drovo][Corvalyn] (-1) raw %1%", text.GetAsUTF8());
            // First and Absent show the two outcomes: the code from the file, or -1 when the key
            // is not found.
            EXPECT_EQ(11, source->GetNativeErrorCode(drovo_wstring(u"First"), 100));
            EXPECT_EQ(-1, source->GetNativeErrorCode(drovo_wstring(u"Absent"), 100));

            // An exception formatted through the source.
            const DSIException error(drovo_wstring(u"DuplicateComponentErr"),
                                     {drovo_wstring(u"2"), drovo_wstring(u"Mine"), drovo_wstring(u"ODBCMessages")});
            // The exception's key belongs to the DSI component, whose ODBCMessages file is not in
            // the temporary folder, so the setting is pointed at the shipped files. The source
            // picks the change up at its next lookup.
            m_settings.Set("ERRORMESSAGESPATH", DROVO_TEST_RESOURCES_DIR);
            // The parenthesis matters: the fallback text starts with the same two names but has no
            // code after them.
            EXPECT_NE(std::string::npos,
                      error.GetMessageText(source.Get(), "en-US").GetAsUTF8().find("[Drovo][DSI] ("));
        }

        // Two folders hold a file of the same name with different contents, so the text shows
        // which one was read.
        TEST_F(MessageLookupTest, ChangingTheMessageFolderReloadsTheFiles)
        {
            m_folder.Write("one/en-US/DrovoCorvalynODBCMessages.xml", DRIVER_FILE);
            m_folder.Write("two/en-US/DrovoCorvalynODBCMessages.xml",
                           "<Messages><Package DefaultComponent=\"New\" ID=\"100\"><Error Key=\"First\" "
                           "NativeErrorCode=\"21\">new</Error>"
                           "</Package></Messages>");
            m_settings.Set("ERRORMESSAGESPATH", m_folder.Path() + "/one");
            Support::SharedRef<DSIMessageSource> source(new DSIMessageSource(false));
            source->RegisterMessages("DrovoCorvalynODBCMessages", 100);
            drovo_wstring text;
            std::int32_t code = 0;
            // This lookup has to come before the change of folder, as it fills the cache that the
            // next one must not use.
            source->LoadMessage("en-US", drovo_wstring(u"First"), 100, text, code);
            EXPECT_EQ("[Corvalyn] (11) first %1%", text.GetAsUTF8());
            m_settings.Set("ERRORMESSAGESPATH", m_folder.Path() + "/two");
            // The same source answers from the new folder without a new registration: cached
            // messages are dropped, registrations stay. The component name in the prefix comes
            // from the new file as well.
            source->LoadMessage("en-US", drovo_wstring(u"First"), 100, text, code);
            EXPECT_EQ("[New] (21) new", text.GetAsUTF8());
        }

    } // namespace
} // namespace Drovo::DSI
