/*
 * Drives the logging dialog without a screen: a fake port types, selects, presses and answers the
 * pickers, and the tests then look at control states, recorded messages and the configuration
 * behind the dialog. A dialog takes its starting values from the configuration, and an accepted OK
 * or an import puts values back into it. So a test sets stored values before it opens a dialog,
 * and puts a picker's answer on the port before it presses the button. Messages and picks pile up
 * on the port across dialogs of one test.
 */
#include "Driver/Setup/DSLoggingDialog.h"
#include "Driver/Setup/FakeDialogPort.h"
#include "Driver/Setup/FakeInstaller.h"
#include "Driver/Setup/KDSNConfiguration.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using Drovo::DriverSupport::DSLoggingDialog;
    using Drovo::Kevra::KDSNConfiguration;
    using Drovo::Support::drovo_wstring;
    namespace DS = Drovo::DriverSupport;
    using D = DSLoggingDialog;

    // GoogleTest builds a new fixture for each test, so stored values, messages and queued picker
    // answers never pass from one test to the next. The environment does, as it belongs to the
    // process.
    class DSLoggingDialogTest : public ::testing::Test
    {
    protected:
        DSLoggingDialogTest() : m_installer(m_folder.Path("driver.ini"))
        {
            // Set before Load, so that whatever looks up the user's configuration folder from here
            // on finds one inside the temporary folder, not the real one of the account running
            // the tests.
            setenv("XDG_CONFIG_HOME", m_folder.Path("config").c_str(), 1);
            m_configuration.Load(DrovoTest::Attributes({u"DSN=a", u"Catalog=proj", u"RefreshToken=tok"}));
        }

        // Returns a dialog that is already started on the shared port. Each call makes a new one
        // from the configuration as it stands, so a value set afterwards is not what the dialog
        // started from.
        std::unique_ptr<DSLoggingDialog> Open(bool in_offerImportExport = true)
        {
            auto dialog = std::make_unique<DSLoggingDialog>(m_configuration, in_offerImportExport,
                                                            &Drovo::Kevra::IsSecretKey, &Drovo::Kevra::IsDataSourceKey);
            dialog->Start(m_port);
            return dialog;
        }

        // The order of these members matters: they are built from top to bottom. The installer's
        // path comes from the folder, and the configuration is given the installer's address, so
        // each must stand after what it uses.
        DrovoTest::TempDir m_folder;
        DrovoTest::FakeInstaller m_installer;
        KDSNConfiguration m_configuration{drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 2, true, &m_installer};
        DrovoTest::FakeDialogPort m_port;
    };

    TEST_F(DSLoggingDialogTest, TheStoredLevelSelectsItsItem)
    {
        // A level is taken by name, with or without LOG_ and in either case, or by number. Numbers
        // outside the list go to its nearest end (9 gives 6, -2 gives 0); an unknown word or an
        // empty text gives 0, which is LOG_OFF.
        const std::pair<const char16_t*, std::int32_t> cases[] = {
            {u"LOG_WARNING", 3}, {u"warning", 3}, {u"3", 3}, {u"9", 6}, {u"-2", 0}, {u"verbose", 0}, {u"", 0}};
        for (const auto& [level, index] : cases)
        {
            m_configuration.SetLogLevel(drovo_wstring(level));
            EXPECT_EQ(index, Open()->Control(D::LEVEL).m_selected) << drovo_wstring(level).GetAsUTF8();
        }
        auto dialog = Open();
        // The level is stored as its number, "4", even though a name is accepted on reading. The
        // path has to be an existing folder here, because OK refuses others at a level that logs.
        m_port.Select(*dialog, D::LEVEL, 4);
        m_port.Type(*dialog, D::PATH, m_folder.Path());
        m_port.Press(*dialog, DS::DS_IDOK);
        EXPECT_EQ("4", m_configuration.GetLogLevel().GetAsUTF8());
        EXPECT_EQ(m_folder.Path(), m_configuration.GetLogPath().GetAsUTF8());
    }

    TEST_F(DSLoggingDialogTest, LogOffDisablesTheRestAndOkNeedsEveryValueOtherwise)
    {
        auto dialog = Open();
        m_port.Select(*dialog, D::LEVEL, 0);
        for (const std::int32_t id : {D::PATH, D::BROWSE, D::COUNT, D::SIZE})
        {
            EXPECT_FALSE(dialog->Control(id).m_enabled);
        }
        m_port.Type(*dialog, D::PATH, "");
        EXPECT_TRUE(dialog->Control(DS::DS_IDOK).m_enabled);
        m_port.Select(*dialog, D::LEVEL, 6);
        EXPECT_FALSE(dialog->Control(DS::DS_IDOK).m_enabled);
        // Blanks alone count as no value, so OK stays disabled just as for an empty path.
        m_port.Type(*dialog, D::PATH, "  ");
        EXPECT_FALSE(dialog->Control(DS::DS_IDOK).m_enabled);
        // Typing only decides whether the field is filled. Whether the folder exists is checked
        // when OK is pressed, which this test does not do.
        m_port.Type(*dialog, D::PATH, "/var/log");
        EXPECT_TRUE(dialog->Control(DS::DS_IDOK).m_enabled);
    }

    // The texts the dialog shows beside its fields (not its labels): what it says to the user.
    std::vector<std::string> LoggingDialogShownNotes(DS::IDSDialog& io_dialog)
    {
        std::vector<std::string> notes;
        for (const DS::DSControlLayout& control : io_dialog.GetLayout().m_controls)
        {
            const DS::DSControlState& state = io_dialog.Control(control.m_id);
            // The text comes from the control's current state, not from the layout, so a note that
            // was hidden or emptied since the start is left out.
            if ((DS::DSControlKind::StaticText == control.m_kind) && state.m_visible && !state.m_text.empty())
            {
                notes.push_back(state.m_text);
            }
        }
        return notes;
    }

    TEST_F(DSLoggingDialogTest, WhileOkWaitsALineSaysWhichFieldsItWaitsFor)
    {
        // OK stayed greyed until a Log Path was typed, with nothing that said why.
        m_configuration.SetLogLevel(drovo_wstring(u"0"));
        auto dialog = Open(false);
        EXPECT_TRUE(LoggingDialogShownNotes(*dialog).empty());
        // Both rotation fields are emptied while the level is still off, so that choosing level 4
        // leaves OK waiting for all three fields at once.
        m_port.Type(*dialog, D::COUNT, "");
        m_port.Type(*dialog, D::SIZE, "");
        m_port.Select(*dialog, D::LEVEL, 4);
        ASSERT_FALSE(dialog->Control(DS::DS_IDOK).m_enabled);
        // The steps build on each other in one dialog. After COUNT "5" the path and size are still
        // missing; a size of one blank changes nothing, "20" leaves only the path. An empty m_said
        // stands for OK enabled and no line shown.
        const struct
        {
            std::int32_t m_id;
            const char* m_text;
            const char* m_said;
        } steps[] = {
            {D::PATH, "", "To log at LOG_INFO, fill in Log Path, Max Number Files and Max File Size (MB)."},
            {D::COUNT, "5", "To log at LOG_INFO, fill in Log Path and Max File Size (MB)."},
            {D::SIZE, " ", "To log at LOG_INFO, fill in Log Path and Max File Size (MB)."},
            {D::SIZE, "20", "To log at LOG_INFO, fill in Log Path."},
            {D::PATH, "/var/log/journaux-été", ""},
            {D::COUNT, "", "To log at LOG_INFO, fill in Max Number Files."},
            {D::COUNT, "5", ""},
        };
        for (const auto& step : steps)
        {
            m_port.Type(*dialog, step.m_id, step.m_text);
            SCOPED_TRACE(step.m_said);
            const std::vector<std::string> notes = LoggingDialogShownNotes(*dialog);
            EXPECT_EQ(std::string(step.m_said).empty(), dialog->Control(DS::DS_IDOK).m_enabled);
            if (std::string(step.m_said).empty())
            {
                // The streamed front() is evaluated only when the expectation fails, that is, when
                // there is a note to show.
                EXPECT_TRUE(notes.empty()) << notes.front();
                continue;
            }
            ASSERT_EQ(1u, notes.size());
            EXPECT_EQ(step.m_said, notes.front());
        }
        // Another level says its own name; LOG_OFF needs nothing, and the line goes.
        m_port.Type(*dialog, D::PATH, "");
        // Count "5" and size "20" are left from the steps above, so the path is the only field
        // named.
        m_port.Select(*dialog, D::LEVEL, 6);
        ASSERT_EQ(1u, LoggingDialogShownNotes(*dialog).size());
        EXPECT_EQ("To log at LOG_TRACE, fill in Log Path.", LoggingDialogShownNotes(*dialog).front());
        m_port.Select(*dialog, D::LEVEL, 0);
        EXPECT_TRUE(dialog->Control(DS::DS_IDOK).m_enabled);
        EXPECT_TRUE(LoggingDialogShownNotes(*dialog).empty());
    }

    TEST_F(DSLoggingDialogTest, RotationValuesAreCheckedSizeFirstAndAFailureKeepsEverything)
    {
        // A refused size once left the new level and folder stored.
        m_configuration.SetLogLevel(drovo_wstring(u"2"));
        auto dialog = Open();
        m_port.Select(*dialog, D::LEVEL, 6);
        m_port.Type(*dialog, D::PATH, m_folder.Path());
        // Both values are out of range: 70000 is above 4096, and 4294967296 is one more than 32
        // bits hold. A single message about the size shows that the check stops at the first
        // failure.
        m_port.Type(*dialog, D::SIZE, "70000");
        m_port.Type(*dialog, D::COUNT, "4294967296");
        m_port.Press(*dialog, DS::DS_IDOK);
        EXPECT_FALSE(dialog->IsEnded());
        ASSERT_EQ(1u, m_port.m_messages.size());
        EXPECT_EQ("Invalid value for the maximum size of each log file in MB, valid values are [0, 4096].",
                  m_port.m_messages[0].m_text);
        // Level 6 was selected, yet the stored level is still 2: nothing is written until all the
        // checks have passed.
        EXPECT_EQ("2", m_configuration.GetLogLevel().GetAsUTF8());
        // The upper limit itself is accepted, so the second message is about the count. The
        // refused dialog stays open and is corrected in place.
        m_port.Type(*dialog, D::SIZE, "4096");
        m_port.Press(*dialog, DS::DS_IDOK);
        ASSERT_EQ(2u, m_port.m_messages.size());
        EXPECT_EQ(0u, m_port.m_messages[1].m_text.find("Invalid value for the maximum number of log files"));
        // The largest 32-bit value, 4294967295, is still a valid count.
        m_port.Type(*dialog, D::COUNT, "4294967295");
        m_port.Press(*dialog, DS::DS_IDOK);
        EXPECT_TRUE(dialog->IsEnded());
        EXPECT_EQ("4096", m_configuration.GetLogFileSize().GetAsUTF8());
    }

    TEST_F(DSLoggingDialogTest, AConnectionPromptShowsTheValuesWithoutLettingThemChange)
    {
        // Built with 0 where the fixture passes 2, and loaded from an empty attribute map with
        // true as second argument: this is the configuration whose fields the dialog locks.
        KDSNConfiguration prompt(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 0, true, &m_installer);
        prompt.Load(DS::DSAttributeMap{Drovo::Support::CaseInsensitiveKeyLess(0)}, true);
        DSLoggingDialog dialog(prompt, false, &Drovo::Kevra::IsSecretKey, &Drovo::Kevra::IsDataSourceKey);
        dialog.Start(m_port);
        for (const std::int32_t id : {D::LEVEL, D::PATH, D::COUNT, D::SIZE})
        {
            EXPECT_FALSE(dialog.Control(id).m_enabled);
        }
        // Browse stays enabled although the path field is locked, while the export and import
        // buttons are hidden, not just disabled, because the dialog was made with false.
        EXPECT_TRUE(dialog.Control(D::BROWSE).m_enabled);
        EXPECT_FALSE(dialog.Control(D::EXPORT).m_visible);
        EXPECT_FALSE(dialog.Control(D::IMPORT).m_visible);
    }

    TEST_F(DSLoggingDialogTest, TheFolderPickerFillsTheDirectory)
    {
        auto dialog = Open();
        m_port.m_folder = "/picked";
        m_port.Press(*dialog, D::BROWSE);
        EXPECT_EQ("Choose log file target directory.", m_port.m_folderTitles.at(0));
        EXPECT_EQ("/picked", dialog->Control(D::PATH).m_text);
        // Without a folder the fake picker acts as if cancelled, and the path chosen before must
        // stay.
        m_port.m_folder.reset();
        m_port.Press(*dialog, D::BROWSE);
        EXPECT_EQ("/picked", dialog->Control(D::PATH).m_text);
    }

    TEST_F(DSLoggingDialogTest, ExportAndImportRoundTripWithoutSecrets)
    {
        // The proposed export path checked below lies in this folder.
        setenv("XDG_DOCUMENTS_DIR", m_folder.Path().c_str(), 1);
        const std::string file = m_folder.Path("backup.sdc");
        auto dialog = Open();
        m_port.m_files.push_back(file);
        m_port.Press(*dialog, D::EXPORT);
        EXPECT_FALSE(dialog->IsEnded());
        ASSERT_EQ(1u, m_port.m_picks.size());
        EXPECT_EQ("Choose Export Target File", m_port.m_picks[0].m_title);
        EXPECT_EQ("DSN Definition|*.sdc", m_port.m_picks[0].m_filter);
        EXPECT_EQ(file, m_port.m_picks[0].m_proposed);
        std::ifstream stream(file);
        std::stringstream text;
        text << stream.rdbuf();
        EXPECT_NE(std::string::npos, text.str().find("Catalog=proj\r\n"));
        EXPECT_EQ(std::string::npos, text.str().find("RefreshToken"));

        // Changed after the export, so that finding "proj" again proves the import really wrote
        // the value back.
        m_configuration.SetValue(drovo_wstring(u"Catalog"), drovo_wstring(u"changed"));
        m_port.m_files.push_back(file);
        m_port.Press(*dialog, D::IMPORT);
        // An import closes the dialog, while the export above left it open.
        EXPECT_TRUE(dialog->IsEnded());
        EXPECT_EQ(0, dialog->GetResult());
        EXPECT_EQ("Choose Import Target File", m_port.m_picks[1].m_title);
        EXPECT_EQ("proj", m_configuration.GetValue(drovo_wstring(u"Catalog")).GetAsUTF8());
        unsetenv("XDG_DOCUMENTS_DIR");
    }

    TEST_F(DSLoggingDialogTest, ACancelledPickerOrAnUnreadableFileChangesNothing)
    {
        auto dialog = Open();
        m_port.m_files.push_back(std::nullopt);
        m_port.Press(*dialog, D::IMPORT);
        EXPECT_FALSE(dialog->IsEnded());
        m_port.m_files.push_back(m_folder.Path("missing.sdc"));
        m_port.Press(*dialog, D::IMPORT);
        EXPECT_FALSE(dialog->IsEnded());
        // Two presses but one message: the cancelled pick is silent, and only the file that cannot
        // be read is reported.
        ASSERT_EQ(1u, m_port.m_messages.size());
        EXPECT_EQ("proj", m_configuration.GetValue(drovo_wstring(u"Catalog")).GetAsUTF8());
    }

    TEST_F(DSLoggingDialogTest, ALogFolderThatIsNotThereIsRefusedByName)
    {
        const std::string missing = m_folder.Path("no-such-folder");
        const std::string file = m_folder.Path("a-file");
        // A plain file is refused with the same message as a missing path, so existing is not
        // enough: it must be a folder.
        std::ofstream(file) << "x";
        // Each folder with a level that logs: refused, named in the message, nothing kept.
        for (const std::string& folder : {missing, file})
        {
            // Set back in each round, since the end of the round before stored level 4 through its
            // accepted OK.
            m_configuration.SetLogLevel(drovo_wstring(u"0"));
            m_port.m_messages.clear();
            auto dialog = Open();
            m_port.Select(*dialog, D::LEVEL, 4);
            m_port.Type(*dialog, D::PATH, folder);
            m_port.Type(*dialog, D::SIZE, "20");
            m_port.Type(*dialog, D::COUNT, "3");
            m_port.Press(*dialog, DS::DS_IDOK);
            EXPECT_FALSE(dialog->IsEnded()) << folder;
            ASSERT_EQ(1u, m_port.m_messages.size()) << folder;
            EXPECT_EQ("The log folder " + folder + " does not exist. Choose an existing folder.",
                      m_port.m_messages[0].m_text);
            EXPECT_EQ("DSN Configuration Error", m_port.m_messages[0].m_caption);
            EXPECT_EQ("0", m_configuration.GetLogLevel().GetAsUTF8()) << folder;
            // The same dialog takes an existing folder.
            m_port.Type(*dialog, D::PATH, m_folder.Path());
            m_port.Press(*dialog, DS::DS_IDOK);
            EXPECT_TRUE(dialog->IsEnded()) << folder;
            EXPECT_EQ(m_folder.Path(), m_configuration.GetLogPath().GetAsUTF8());
        }
        // Logging off: the folder is not used, and a stale one does not block OK.
        m_configuration.SetLogPath(drovo_wstring::CreateFromUTF8(missing));
        auto dialog = Open();
        m_port.Select(*dialog, D::LEVEL, 0);
        m_port.Press(*dialog, DS::DS_IDOK);
        EXPECT_TRUE(dialog->IsEnded());
    }
}
