#include "DSI/Core/DSIDriverFactory.h"
#include "DSI/Core/SharedSingletonManager.h"
#include "Driver/Core/KDriver.h"
#include "Driver/Setup/FakeDialogPort.h"
#include "Driver/Setup/FakeInstaller.h"
#include "Driver/Setup/KAdvancedDialog.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

namespace
{
    using Drovo::Kevra::KAdvancedDialog;
    using Drovo::Kevra::KDSNConfiguration;
    using Drovo::Support::drovo_wstring;
    namespace DS = Drovo::DriverSupport;
    using D = KAdvancedDialog;

    class KAdvancedDialogTest : public ::testing::Test
    {
    protected:
        KAdvancedDialogTest() : m_installer(m_folder.Path("driver.ini"))
        {
            m_configuration.Load(DrovoTest::Attributes({u"DSN=a"}));
        }

        std::string Value(const char16_t* in_key) const
        {
            return m_configuration.GetValue(drovo_wstring(in_key)).GetAsUTF8();
        }

        void Set(const char16_t* in_key, const char16_t* in_value)
        {
            m_configuration.SetValue(drovo_wstring(in_key), drovo_wstring(in_value));
        }

        DrovoTest::TempDir m_folder;
        DrovoTest::FakeInstaller m_installer;
        KDSNConfiguration m_configuration{drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 2, true, &m_installer};
        DrovoTest::FakeDialogPort m_port;
    };

    TEST_F(KAdvancedDialogTest, TheDialectDecidesTheLargeResultsBox)
    {
        const std::pair<const char16_t*, bool> cases[] = {{u"0", true}, {u"1", false}, {u"", false}, {u"x", false}};
        for (const auto& [dialect, legacy] : cases)
        {
            Set(u"SQLDialect", dialect);
            Set(u"AllowLargeResults", u"1");
            KAdvancedDialog dialog(m_configuration, false);
            dialog.Start(m_port);
            EXPECT_EQ(legacy ? 1 : 0, dialog.Control(D::DIALECT).m_selected);
            EXPECT_EQ(legacy, dialog.Control(D::ALLOW_LARGE_RESULTS).m_enabled);
            EXPECT_EQ(legacy, dialog.Control(D::ALLOW_LARGE_RESULTS).m_checked);
        }
    }

    TEST_F(KAdvancedDialogTest, SwitchingDialectsClearsOrEnablesLargeResults)
    {
        Set(u"SQLDialect", u"0");
        Set(u"AllowLargeResults", u"1");
        KAdvancedDialog dialog(m_configuration, false);
        dialog.Start(m_port);
        m_port.Select(dialog, D::DIALECT, 0);
        EXPECT_FALSE(dialog.Control(D::ALLOW_LARGE_RESULTS).m_checked);
        EXPECT_FALSE(dialog.Control(D::ALLOW_LARGE_RESULTS).m_enabled);
        m_port.Select(dialog, D::DIALECT, 1);
        EXPECT_TRUE(dialog.Control(D::ALLOW_LARGE_RESULTS).m_enabled);
        EXPECT_FALSE(dialog.Control(D::ALLOW_LARGE_RESULTS).m_checked);
    }

    TEST_F(KAdvancedDialogTest, OkStoresTheDialectAndLargeResults)
    {
        {
            KAdvancedDialog dialog(m_configuration, false);
            dialog.Start(m_port);
            m_port.Select(dialog, D::DIALECT, 0);
            m_port.Press(dialog, DS::DS_IDOK);
            EXPECT_EQ(1, dialog.GetResult());
            EXPECT_EQ("1", Value(u"SQLDialect"));
            EXPECT_EQ("1", Value(u"AllowLargeResults"));
        }
        KAdvancedDialog dialog(m_configuration, false);
        dialog.Start(m_port);
        m_port.Select(dialog, D::DIALECT, 1);
        m_port.Press(dialog, DS::DS_IDOK);
        EXPECT_EQ("0", Value(u"SQLDialect"));
        EXPECT_EQ("0", Value(u"AllowLargeResults"));
    }

    TEST_F(KAdvancedDialogTest, LargeResultsNeedADatasetOrTheDefaultOne)
    {
        Set(u"SQLDialect", u"0");
        Set(u"LargeResultsDatasetId", u"");
        KAdvancedDialog dialog(m_configuration, false);
        dialog.Start(m_port);
        m_port.Check(dialog, D::ALLOW_LARGE_RESULTS, true);
        EXPECT_FALSE(dialog.Control(DS::DS_IDOK).m_enabled);
        m_port.Check(dialog, D::USE_DEFAULT_DATASET, true);
        EXPECT_TRUE(dialog.Control(DS::DS_IDOK).m_enabled);
        EXPECT_FALSE(dialog.Control(D::DATASET).m_enabled);
        m_port.Type(dialog, D::DATASET, "ignored");
        m_port.Press(dialog, DS::DS_IDOK);
        EXPECT_EQ("", Value(u"LargeResultsDatasetId"));
        EXPECT_EQ("1", Value(u"UseDefaultLargeResultsDataset"));
    }

    TEST_F(KAdvancedDialogTest, TheSystemTrustStoreTurnsTheHighThroughputApiOff)
    {
        Set(u"AllowHtapiForLargeResults", u"1");
        KAdvancedDialog dialog(m_configuration, true);
        dialog.Start(m_port);
        EXPECT_FALSE(dialog.Control(D::ALLOW_HTAPI).m_checked);
        EXPECT_FALSE(dialog.Control(D::ALLOW_HTAPI).m_enabled);
        m_port.Press(dialog, DS::DS_IDOK);
        EXPECT_EQ("0", Value(u"AllowHtapiForLargeResults"));
    }

    TEST_F(KAdvancedDialogTest, ARefusedNumberShowsItsErrorAndKeepsEveryValue)
    {
        // The dialect and flags stored before the refused number were once kept.
        Set(u"SQLDialect", u"0");
        KAdvancedDialog dialog(m_configuration, false);
        dialog.Start(m_port);
        m_port.Select(dialog, D::DIALECT, 0);
        m_port.Type(dialog, D::ROWS_PER_BLOCK, "4294967296");
        m_port.Type(dialog, D::STRING_LENGTH, "any text");
        m_port.Press(dialog, DS::DS_IDOK);
        EXPECT_FALSE(dialog.IsEnded());
        ASSERT_EQ(1u, m_port.m_messages.size());
        EXPECT_EQ("0", Value(u"SQLDialect"));
        EXPECT_EQ("100000", Value(u"RowsFetchedPerBlock"));
        EXPECT_EQ("16384", Value(u"DefaultStringColumnLength"));

        m_port.Type(dialog, D::ROWS_PER_BLOCK, "500");
        m_port.Type(dialog, D::EXPIRATION, "");
        m_port.Press(dialog, DS::DS_IDOK);
        EXPECT_EQ(2u, m_port.m_messages.size());
        m_port.Type(dialog, D::EXPIRATION, "10");
        m_port.Press(dialog, DS::DS_IDOK);
        EXPECT_TRUE(dialog.IsEnded());
        EXPECT_EQ("500", Value(u"RowsFetchedPerBlock"));
        EXPECT_EQ("any text", Value(u"DefaultStringColumnLength"));
    }

    TEST_F(KAdvancedDialogTest, TheSessionBoxEnablesItsLocationOnlyWhenClicked)
    {
        Set(u"EnableSession", u"0");
        KAdvancedDialog dialog(m_configuration, false);
        dialog.Start(m_port);
        EXPECT_TRUE(dialog.Control(D::SESSION_LOCATION).m_enabled);
        m_port.Check(dialog, D::ENABLE_SESSION, false);
        EXPECT_FALSE(dialog.Control(D::SESSION_LOCATION).m_enabled);
        m_port.Check(dialog, D::ENABLE_SESSION, true);
        EXPECT_TRUE(dialog.Control(D::SESSION_LOCATION).m_enabled);
        m_port.Type(dialog, D::QUERY_PROPERTIES, "a=1,b=2 ");
        m_port.Press(dialog, DS::DS_IDOK);
        EXPECT_EQ("1", Value(u"EnableSession"));
        EXPECT_EQ("a=1,b=2", Value(u"QueryProperties"));
    }

    // With the driver running, so that a message box shows the message text with its parameters.
    class KAdvancedDialogMessageTest : public KAdvancedDialogTest
    {
    protected:
        static void SetUpTestSuite()
        {
            static Drovo::Kevra::KDriverFactory s_factory;
            Drovo::DSI::DSIDriverFactory::SetFactory(&s_factory);
            Drovo::DSI::SharedSingletonManager::Initialize(std::int32_t{2});
        }

        static void TearDownTestSuite() { Drovo::DSI::SharedSingletonManager::Uninitialize(); }
    };

    TEST_F(KAdvancedDialogMessageTest, ALineBreakInAListIsRefusedNamingItsKeyAndNothingIsKept)
    {
        // The multi-line fields carried their line breaks into the values, and the save wrote each
        // further line into odbc.ini as a line of its own.
        struct Case
        {
            std::int32_t m_control;
            const char* m_key;
            const char* m_text;
        };
        const Case cases[] = {
            {D::ADDITIONAL_PROJECTS, "AdditionalProjects", "p1\np2"},
            {D::QUERY_PROPERTIES, "QueryProperties", "a=1\r\nb=2"},
            {D::KMS_KEY, "KMSKeyName", "projects/p/key\nKeyFilePath=evil.json"},
            {D::SESSION_LOCATION, "SessionLocation", "E\tU"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_key);
            Set(u"SQLDialect", u"0");
            m_port.m_messages.clear();
            KAdvancedDialog dialog(m_configuration, false);
            dialog.Start(m_port);
            m_port.Select(dialog, D::DIALECT, 0);
            m_port.Type(dialog, c.m_control, c.m_text);
            m_port.Press(dialog, DS::DS_IDOK);
            EXPECT_FALSE(dialog.IsEnded());
            ASSERT_EQ(1u, m_port.m_messages.size());
            EXPECT_EQ(DS::DSMessageKind::Warning, m_port.m_messages[0].m_kind);
            EXPECT_NE(std::string::npos, m_port.m_messages[0].m_text.find(c.m_key)) << m_port.m_messages[0].m_text;
            // Nothing of the refused OK is kept, the dialect included.
            EXPECT_EQ("0", Value(u"SQLDialect"));
            const std::u16string key = drovo_wstring::CreateFromUTF8(c.m_key).GetAsPlatformWString();
            EXPECT_EQ(std::string::npos, Value(key.c_str()).find_first_of("\r\n\t"));

            m_port.Type(dialog, c.m_control, "one,two");
            m_port.Press(dialog, DS::DS_IDOK);
            EXPECT_TRUE(dialog.IsEnded());
            EXPECT_EQ("one,two", Value(key.c_str()));
        }
    }
}
