// The data-store environment base: its default properties, the output-NTS rule, missing keys,
// the unsupported connection form and what it reaches through its driver.
#include "DSI/DSIDriverTestSupport.h"
#include "DSI/DSITestSupport.h"
#include "Support/AttributeData.h"
#include "Support/DrovoSettingReader.h"
#include "Support/IWarningListener.h"

#include <gtest/gtest.h>

using namespace Drovo::DSI;
using namespace Drovo::DSI::TestSupport;
using Drovo::Support::AttributeData;
using Drovo::Support::drovo_wstring;

namespace
{
    // Each test starts from a fresh driver and an environment that this driver creates. The
    // settings reader works for the whole process, so it is pointed at a temporary folder and
    // emptied before the driver is built.
    class DSIEnvironmentTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ::setenv("DROVO_REGISTRY_DIR", m_registry.Path().c_str(), 1);
            // Clearing comes after the folder variable is set and before the driver is made, so
            // settings left by an earlier test cannot reach the new driver.
            Drovo::Support::DrovoSettingReader::Clear();
            drovo_wstring::InitializeAppCharEncoding();
            m_driver.Reset();
            m_driver.Attach(new TestDriver());
            m_environment = m_driver->CreateEnvironment();
        }

        void TearDown() override
        {
            // The environment goes before the driver that made it, because it reaches the log and
            // the message source through that driver.
            m_environment.Reset();
            m_driver.Reset();
        }

        TempFolder m_registry;
        ScopedSettings m_settings;
        Drovo::Support::AutoPtr<TestDriver> m_driver;
        Drovo::Support::AutoPtr<IEnvironment> m_environment;
    };

    TEST_F(DSIEnvironmentTest, DefaultProperties)
    {
        struct Row
        {
            std::int32_t m_key;
            Drovo::Support::AttributeType m_type;
            const char* m_text;
        };
        // Key 4 is left out on purpose: it has no default, and the missing-property test relies on
        // that gap.
        const Row rows[] = {{1, Drovo::Support::ATTR_UINT32, "1"},
                            {2, Drovo::Support::ATTR_UINT16, "0"},
                            {3, Drovo::Support::ATTR_INT32, "3"},
                            {5, Drovo::Support::ATTR_WSTRING, ""},
                            {6, Drovo::Support::ATTR_WSTRING, ""}};
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.m_key);
            const AttributeData* value = m_environment->GetProperty(row.m_key);
            EXPECT_EQ(row.m_type, value->GetAttributeType());
            // Comparing the text form lets one table cover the numeric and the string properties.
            // The type check above tells apart values that would print alike.
            EXPECT_EQ(row.m_text, value->ToString().GetAsUTF8());
        }
    }

    TEST_F(DSIEnvironmentTest, MissingPropertyRaisesEnvPropNotFound)
    {
        try
        {
            // Key 4 falls between the default keys. The FAIL on the next line catches a lookup
            // that returns instead of raising.
            m_environment->GetProperty(4);
            FAIL() << "no exception";
        }
        catch (const DSIException& e)
        {
            EXPECT_EQ(drovo_wstring(u"DSIEnvPropNotFound"), e.GetMessageKeyOrText());
            // ASSERT stops the test here when the count is wrong, since the next line indexes the
            // first parameter.
            ASSERT_EQ(1u, e.GetParameterTexts().size());
            EXPECT_EQ(drovo_wstring(u"4"), e.GetParameterTexts()[0]);
        }
    }

    TEST_F(DSIEnvironmentTest, OutputNtsAcceptsNonZeroAndRefusesZero)
    {
        // The value goes in as a signed 32-bit attribute and is read back through the unsigned
        // getter, so a caller need not match the type of the default.
        m_environment->SetProperty(DSI_ENV_OUTPUT_NTS, AttributeData::MakeNewAttributeDataFromInt32(1));
        EXPECT_EQ(1u, m_environment->GetProperty(DSI_ENV_OUTPUT_NTS)->GetUInt32Value());

        try
        {
            m_environment->SetProperty(DSI_ENV_OUTPUT_NTS, AttributeData::MakeNewAttributeDataFromInt32(0));
            FAIL() << "no exception";
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            EXPECT_EQ(Drovo::Support::DIAG_OPTL_FEAT_NOT_IMPLD, e.GetDiagState());
            EXPECT_EQ(Drovo::Support::DSI_ERROR, e.GetComponentId());
            EXPECT_EQ(drovo_wstring(u"EnvAttrOutputNtsNotSupported"), e.GetMessageKeyOrText());
        }
        // A refused zero must leave the property as it was: the 1 stored at the start is still
        // there.
        EXPECT_EQ(1u, m_environment->GetProperty(DSI_ENV_OUTPUT_NTS)->GetUInt32Value());
    }

    TEST_F(DSIEnvironmentTest, SetPropertyInsertsAndReplaces)
    {
        // Key 3 already holds the default 3, so this call replaces a value. Key 42 is not among
        // the defaults, so the later call has to insert one.
        m_environment->SetProperty(3, AttributeData::MakeNewAttributeDataFromInt32(2));
        EXPECT_EQ(2, m_environment->GetProperty(3)->GetInt32Value());
        m_environment->SetProperty(42, AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"new")));
        EXPECT_EQ(drovo_wstring(u"new"), *m_environment->GetProperty(42)->GetWStringValue());
    }

    TEST_F(DSIEnvironmentTest, CredentialFormOfCreateConnectionIsNotSupported)
    {
        try
        {
            // A null argument is enough, because this form is expected to raise instead of giving
            // back a connection.
            m_environment->CreateConnection(nullptr);
            FAIL() << "no exception";
        }
        catch (const DSIException& e)
        {
            EXPECT_EQ(Drovo::Support::DIAG_GENERAL_ERROR, e.GetDiagState());
            EXPECT_EQ(drovo_wstring(u"FuncNotSupported"), e.GetMessageKeyOrText());
        }
    }

    TEST_F(DSIEnvironmentTest, ReachesDriverLogAndMessageSourceAndKeepsItsListener)
    {
        LevelLogger log(Drovo::Support::LOG_OFF);
        // The log is set on the driver after SetUp has created the environment. An environment
        // that copied the pointer when it was made would fail the next check.
        m_driver->m_log = &log;
        EXPECT_EQ(&log, m_environment->GetLog());
        EXPECT_EQ(m_driver->GetMessageSource().Get(), m_environment->GetMessageSource().Get());

        EXPECT_EQ(nullptr, m_environment->GetWarningListener());
        CountingWarningListener counting;
        Drovo::Support::IWarningListener* listener = &counting;
        m_environment->SetWarningListener(listener);
        EXPECT_EQ(listener, m_environment->GetWarningListener());
        // The listener is a local object while the environment lives until TearDown, so the
        // pointer is taken back before the listener goes out of scope.
        m_environment->SetWarningListener(nullptr);
        EXPECT_EQ(nullptr, m_environment->GetWarningListener());
    }
}
