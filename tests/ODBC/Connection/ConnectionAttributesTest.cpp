// Connection attributes: the local store, statement defaults, data-store properties and
// custom properties, with the refusals of each route.
#include "ODBC/Connection/ConnectionAttributes.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IStatement.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "ODBC/Attributes/ConnectionAttributesInfo.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/SQLState.h"

#include "ODBC/Connection/FakeConnectionHost.h"
#include "ODBC/ODBCDiagTestSupport.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <map>
#include <memory>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using Support::AttributeData;
        using Support::drovo_wstring;
        using Support::ErrorException;
        using Support::SQLState;

        // Known to the connection only because ConnectionScript registers it; CUSTOM_KEY + 1
        // serves as the unknown neighbour.
        constexpr std::int32_t CUSTOM_KEY = 20000;
        // The driver property that switches translation libraries on.
        constexpr std::int32_t TRANSLATION_SWITCH = 37;

        // The data-store connection with one driver-defined property.
        DrovoTest::DataStoreScript ConnectionScript()
        {
            DrovoTest::DataStoreScript script;
            script.m_customConnectionKey = CUSTOM_KEY;
            return script;
        }

        // Keeps every notification in order of arrival, so tests can check both that an accepted
        // value was announced and that a refused one was not.
        class RecordingListener : public IAttributeListener
        {
        public:
            void OnAttributeChanged(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER) override
            {
                // The value is kept as a plain number and never followed as a pointer, so for a
                // string attribute this would be its address.
                m_changes.emplace_back(in_attribute, reinterpret_cast<std::uintptr_t>(in_value));
            }
            std::vector<std::pair<std::int32_t, std::uintptr_t>> m_changes;
        };

        // ODBC passes integer attributes inside the pointer argument itself; this cast does the
        // same, and nothing is pointed at.
        SQLPOINTER Value(std::uintptr_t in_value)
        {
            return reinterpret_cast<SQLPOINTER>(in_value);
        }

        // Runs ConnectionAttributes against a fake host whose data store, driver properties, info
        // values and diagnostics a test can change at any time, even after the attributes object
        // was built.
        class ConnectionAttributesTest : public TestSupport::PlatformTest
        {
        protected:
            void SetUp() override
            {
                PlatformTest::SetUp();
                // The host comes first because the attributes object is constructed on a reference
                // to it. The translation switch starts at 0, so translation attributes are refused
                // unless a test turns it on.
                m_host = std::make_unique<TestSupport::FakeConnectionHost>(ConnectionScript());
                m_host->m_driverProperties[TRANSLATION_SWITCH] = AttributeData::MakeNewAttributeDataFromUInt32(0);
                m_attributes = std::make_unique<ConnectionAttributes>(*m_host);
                m_attributes->RegisterListener(&m_listener);
            }

            void TearDown() override
            {
                // Destroyed before the host it refers to, and while the registered listener, a
                // plain member of the fixture, still exists.
                m_attributes.reset();
                m_host.reset();
                PlatformTest::TearDown();
            }

            // The diagnostic state of what SetAttribute raised, or -1 when it succeeded.
            int SetState(std::int32_t in_attribute, std::uintptr_t in_value, SQLINTEGER in_length = 0)
            {
                try
                {
                    // An accepted value may still have posted a warning; only a raised error
                    // counts as a refusal here.
                    m_attributes->SetAttribute(in_attribute, Value(in_value), in_length);
                    return -1;
                }
                catch (const ErrorException& in_error)
                {
                    // Other exception types are not caught, so they fail the test instead of
                    // passing for a diagnostic state.
                    return in_error.GetDiagState();
                }
            }

            std::unique_ptr<TestSupport::FakeConnectionHost> m_host;
            std::unique_ptr<ConnectionAttributes> m_attributes;
            RecordingListener m_listener;
        };

        TEST_F(ConnectionAttributesTest, FreshConnectionAnswersLocalDefaultsWithoutTheDataStore)
        {
            for (const std::int32_t attribute :
                 {SQL_ATTR_ASYNC_ENABLE, SQL_ATTR_METADATA_ID, SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE})
            {
                // Starts at 99 so that a getter that writes nothing is noticed. Eight bytes are
                // enough for the widest of these attributes.
                std::uint64_t value = 99;
                SQLINTEGER length = 0;
                m_attributes->GetAttributeValue(attribute, &value, 0, &length);
                // SQL_ATTR_ASYNC_ENABLE is a native-width integer, 8 bytes here, while the other
                // two are 32-bit values.
                const SQLINTEGER expected = (SQL_ATTR_ASYNC_ENABLE == attribute) ? 8 : 4;
                EXPECT_EQ(expected, length) << attribute;
                // A 4-byte answer fills only part of the variable, so the mask compares just the
                // low 32 bits.
                EXPECT_EQ(0u, (8 == length) ? value : (value & 0xFFFFFFFFu)) << attribute;
                EXPECT_EQ(ConnectionAttributesInfo::GetAttributeType(attribute),
                          m_attributes->GetAttribute(attribute)->GetAttributeType());
            }
            // The reads were answered locally: no property was created in the data store on the
            // way.
            DSI::DSIConnPropertyMap stored;
            m_host->m_store.m_connection.CopyProperties(stored);
            EXPECT_TRUE(stored.empty());
        }

        struct ValueCase
        {
            std::int32_t m_attribute;
            std::uintptr_t m_value;
            int m_expectedState; // -1: accepted
        };

        // The cases run in order on one object, so accepted values stay in force for later ones.
        // SQL_ATTR_METADATA_ID takes 0, then 1, then refuses 2, and must end as 1.
        TEST_F(ConnectionAttributesTest, ValueRulesOfLocalAndStatementAttributes)
        {
            const ValueCase cases[] = {
                {SQL_ATTR_METADATA_ID, 0, -1},
                {SQL_ATTR_METADATA_ID, 1, -1},
                {SQL_ATTR_METADATA_ID, 2, Support::DIAG_INVALID_ATTR_VAL},
                {SQL_ATTR_ASYNC_ENABLE, 0, -1},
                {SQL_ATTR_ASYNC_ENABLE, 1, Support::DIAG_OPTL_FEAT_NOT_IMPLD}, // SQL_ASYNC_MODE unknown
                {SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE, 1, Support::DIAG_OPTL_FEAT_NOT_IMPLD},
                {SQL_ATTR_RESET_CONNECTION, 0, Support::DIAG_INVALID_ATTR_VAL},
                {SQL_ATTR_CONCURRENCY, 2, Support::DIAG_INVALID_ATTR_VAL},
                {SQL_ATTR_NOSCAN, 1, -1},
                {SQL_ATTR_NOSCAN, 3, Support::DIAG_INVALID_ATTR_VAL},
                {SQL_ATTR_CONNECTION_DEAD, 0, Support::DIAG_INVALID_ATTR_OPT_IDENT},
                {SQL_ATTR_AUTO_IPD, 0, Support::DIAG_INVALID_ATTR_OPT_IDENT},
                {SQL_ATTR_ROW_NUMBER, 0, Support::DIAG_INVALID_ATTR_OPT_IDENT},
                {SQL_ATTR_ENABLE_AUTO_IPD, 0, Support::DIAG_INVALID_ATTR_OPT_IDENT}, // ODBC 3
                {SQL_ATTR_TRANSLATE_LIB, 0, Support::DIAG_INVALID_ATTR_OPT_IDENT},   // translation off
                {424242, 0, Support::DIAG_INVALID_ATTR_OPT_IDENT},
            };
            for (const ValueCase& c : cases)
            {
                EXPECT_EQ(c.m_expectedState, SetState(c.m_attribute, c.m_value)) << c.m_attribute << "=" << c.m_value;
            }
            // Refusals told no listener and stored nothing.
            EXPECT_EQ(0u, m_attributes->GetAttribute(SQL_ATTR_METADATA_ID)->GetUInt32Value() >> 1);
            // The listener may have heard only of the attributes that have an accepted case in the
            // table; any other entry would come from a refusal.
            for (const auto& change : m_listener.m_changes)
            {
                EXPECT_TRUE((SQL_ATTR_METADATA_ID == change.first) || (SQL_ATTR_ASYNC_ENABLE == change.first) ||
                            (SQL_ATTR_NOSCAN == change.first))
                    << change.first;
            }
            // The exact value after the three cases: the refused 2 did not replace the 1 stored
            // before it.
            EXPECT_EQ(1u, m_attributes->GetAttribute(SQL_ATTR_METADATA_ID)->GetUInt32Value());
        }

        // With these two info values present, the same settings of 1 that
        // ValueRulesOfLocalAndStatementAttributes sees refused are accepted. The offer is looked
        // up when the attribute is set, since it is added after the attributes object was built.
        TEST_F(ConnectionAttributesTest, AsyncSwitchesFollowTheDataStoreOffer)
        {
            m_host->m_info[10021] = AttributeData::MakeNewAttributeDataFromUInt32(SQL_AM_STATEMENT);
            m_host->m_info[10023] = AttributeData::MakeNewAttributeDataFromUInt32(1);
            EXPECT_EQ(-1, SetState(SQL_ATTR_ASYNC_ENABLE, 1));
            EXPECT_EQ(-1, SetState(SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE, 1));
            // Read at native width, unlike the 32-bit switch below, matching the lengths of 8 and
            // 4 that a fresh connection reports.
            EXPECT_EQ(1u, m_attributes->GetAttribute(SQL_ATTR_ASYNC_ENABLE)->GetUIntNativeValue());
            EXPECT_EQ(1u, m_attributes->GetAttribute(SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE)->GetUInt32Value());
        }

        TEST_F(ConnectionAttributesTest, CursorTypeOtherThanForwardOnlyWarnsAndKeepsTheDefault)
        {
            // Nothing is thrown: the call succeeds with 01S02, option value changed, and the
            // static cursor is neither stored nor announced.
            m_attributes->SetAttribute(SQL_ATTR_CURSOR_TYPE, Value(SQL_CURSOR_STATIC), 0);
            EXPECT_TRUE(m_host->m_diag.HasSQLState(SQLState("01S02")));
            EXPECT_TRUE(m_listener.m_changes.empty());
            EXPECT_EQ(nullptr, m_attributes->GetODBCAttribute(SQL_ATTR_CURSOR_TYPE));

            // Setting the default value explicitly does count. It is stored and announced, and the
            // single entry shows that the static attempt left none.
            m_attributes->SetAttribute(SQL_ATTR_CURSOR_TYPE, Value(SQL_CURSOR_FORWARD_ONLY), 0);
            ASSERT_EQ(1u, m_listener.m_changes.size());
            EXPECT_EQ(SQL_ATTR_CURSOR_TYPE, m_listener.m_changes[0].first);
            ASSERT_NE(nullptr, m_attributes->GetODBCAttribute(SQL_ATTR_CURSOR_TYPE));
            // A statement attribute outside the connection defaults is never handed to statements.
            EXPECT_EQ(nullptr, m_attributes->GetODBCAttribute(SQL_ATTR_NOSCAN));
        }

        TEST_F(ConnectionAttributesTest, ResetConnectionIsWriteOnlyAndRestoresDefaults)
        {
            // Caught by hand instead of with EXPECT_THROW because the exception itself is needed
            // afterwards.
            try
            {
                m_attributes->GetAttribute(SQL_ATTR_RESET_CONNECTION);
                FAIL() << "reading SQL_ATTR_RESET_CONNECTION succeeded";
            }
            catch (const ErrorException& in_error)
            {
                EXPECT_EQ(Support::DIAG_INVALID_ATTR_OPT_IDENT, in_error.GetDiagState());
                // Posting the error to the diagnostic manager produces the message text an
                // application would read, which has to name the attribute.
                m_host->m_diag.PostError(in_error);
                std::vector<SQLWCHAR> text(256);
                SQLSMALLINT length = 0;
                ASSERT_EQ(SQL_SUCCESS, m_host->m_diag.SQLGetDiagRecW(1, nullptr, nullptr, text.data(), 256, &length));
                EXPECT_NE(std::string::npos, drovo_wstring(reinterpret_cast<const char16_t*>(text.data()))
                                                 .GetAsUTF8()
                                                 .find("SQL_ATTR_RESET_CONNECTION"));
            }

            // Moves an attribute away from its default of 0, so that the reset has something to
            // restore.
            m_attributes->SetAttribute(SQL_ATTR_METADATA_ID, Value(1), 0);
            m_host->m_hasStatements = true;
            // With statements on the connection the reset is refused before the data store is
            // asked, so its reset count stays at 0.
            EXPECT_EQ(Support::DIAG_GENERAL_ERROR, SetState(SQL_ATTR_RESET_CONNECTION, SQL_RESET_CONNECTION_YES));
            EXPECT_EQ(0, m_host->m_store.m_script.m_resets);

            m_host->m_hasStatements = false;
            // Once the statements are gone the same call goes through: the data store is reset
            // exactly once and the local attribute falls back from 1 to 0.
            EXPECT_EQ(-1, SetState(SQL_ATTR_RESET_CONNECTION, SQL_RESET_CONNECTION_YES));
            EXPECT_EQ(1, m_host->m_store.m_script.m_resets);
            EXPECT_EQ(0u, m_attributes->GetAttribute(SQL_ATTR_METADATA_ID)->GetUInt32Value());
        }

        TEST_F(ConnectionAttributesTest, DataStoreAttributesGoThroughTheirProperties)
        {
            m_attributes->SetAttribute(SQL_ATTR_AUTOCOMMIT, Value(SQL_AUTOCOMMIT_OFF), 0);
            const AttributeData* stored = m_host->m_store.m_connection.GetProperty(DSI::DSI_CONN_AUTOCOMMIT);
            ASSERT_NE(nullptr, stored);
            EXPECT_EQ(0u, stored->GetUInt32Value());
            // Compares addresses, not values: reading the attribute hands out the property object
            // of the data store, with no second copy that could drift from it.
            EXPECT_EQ(stored, m_attributes->GetAttribute(SQL_ATTR_AUTOCOMMIT));

            // An unsupported value is replaced by the data store's choice, with a warning.
            m_host->m_store.m_script.m_supportsValues = false;
            // Stands for a data store that supports no value but offers 1 in its place, so asking
            // for 7 stores 1 and warns with 01S02.
            m_host->m_store.m_script.m_substituteValue = [](std::int32_t, const AttributeData*)
            {
                return AttributeData::MakeNewAttributeDataFromUInt32(1);
            };
            m_attributes->SetAttribute(SQL_ATTR_AUTOCOMMIT, Value(7), 0);
            EXPECT_EQ(1u, m_host->m_store.m_connection.GetProperty(DSI::DSI_CONN_AUTOCOMMIT)->GetUInt32Value());
            EXPECT_TRUE(m_host->m_diag.HasSQLState(SQLState("01S02")));

            // Without a substitute the value is refused and the old one stays.
            m_host->m_store.m_script.m_substituteValue = [](std::int32_t, const AttributeData*)
            {
                return Support::AutoPtr<AttributeData>();
            };
            // The 9 is refused outright, and the 1 from the earlier substitution is still in
            // place.
            EXPECT_EQ(Support::DIAG_INVALID_ATTR_VAL, SetState(SQL_ATTR_AUTOCOMMIT, 9));
            EXPECT_EQ(1u, m_host->m_store.m_connection.GetProperty(DSI::DSI_CONN_AUTOCOMMIT)->GetUInt32Value());
        }

        TEST_F(ConnectionAttributesTest, StringAttributeRoundTripsAndIsCutToTheBuffer)
        {
            const std::u16string catalog = u"warehouse";
            // The ODBC signature takes a non-const pointer even for input, hence the const_cast.
            // SQL_NTS tells the callee to find the end of the text itself.
            m_attributes->SetAttribute(SQL_ATTR_CURRENT_CATALOG, const_cast<char16_t*>(catalog.c_str()), SQL_NTS);
            SQLWCHAR buffer[32] = {};
            SQLINTEGER length = 0;
            m_attributes->GetAttributeValue(SQL_ATTR_CURRENT_CATALOG, buffer, sizeof(buffer), &length);
            // String lengths are in bytes and leave out the terminator: "warehouse" has 9
            // characters, so 18.
            EXPECT_EQ(static_cast<SQLINTEGER>(catalog.size() * 2), length);
            EXPECT_EQ(catalog, std::u16string(reinterpret_cast<const char16_t*>(buffer)));
            // Makes sure the warning checked after the second read comes from that read.
            EXPECT_FALSE(m_host->m_diag.HasWarning());

            // Room for 4 units, one of them the terminator, so "war" is what fits. The cut is
            // reported as the warning 01004, not as an error.
            SQLWCHAR small[4] = {};
            m_attributes->GetAttributeValue(SQL_ATTR_CURRENT_CATALOG, small, sizeof(small), &length);
            EXPECT_EQ(std::u16string(u"war"), std::u16string(reinterpret_cast<const char16_t*>(small)));
            EXPECT_TRUE(m_host->m_diag.HasSQLState(SQLState("01004")));
        }

        // The same call is made twice with only the driver switch changed. While it is off the
        // attribute counts as unknown; once on, the call gets as far as the value check and is
        // refused there instead.
        TEST_F(ConnectionAttributesTest, TranslationNeedsTheDriverSwitchBeforeAnyLengthCheck)
        {
            const std::u16string empty;
            EXPECT_EQ(Support::DIAG_INVALID_ATTR_OPT_IDENT,
                      SetState(SQL_ATTR_TRANSLATE_LIB, reinterpret_cast<std::uintptr_t>(empty.c_str()), SQL_NTS));
            // Changed after the attributes object was built and still takes effect, so the switch
            // is read on each call and not remembered.
            m_host->m_driverProperties[TRANSLATION_SWITCH] = AttributeData::MakeNewAttributeDataFromUInt32(1);
            EXPECT_EQ(Support::DIAG_INVALID_ATTR_VAL,
                      SetState(SQL_ATTR_TRANSLATE_LIB, reinterpret_cast<std::uintptr_t>(empty.c_str()), SQL_NTS));
            EXPECT_EQ(-1, SetState(SQL_ATTR_TRANSLATE_OPTION, 3));
        }

        TEST_F(ConnectionAttributesTest, Odbc2ApplicationMayStoreAutoIpdDefault)
        {
            // Under ODBC 3 this attribute is refused as unknown; the version held by the
            // diagnostic manager decides. When accepted, it is kept as a default for statements,
            // which GetODBCAttribute hands out.
            m_host->m_diag.SetODBCVersion(SQL_OV_ODBC2);
            EXPECT_EQ(-1, SetState(SQL_ATTR_ENABLE_AUTO_IPD, 1));
            ASSERT_NE(nullptr, m_attributes->GetODBCAttribute(SQL_ATTR_ENABLE_AUTO_IPD));
        }

        TEST_F(ConnectionAttributesTest, ReadOnlyPropertiesAndCustomAttributes)
        {
            // Written straight into the data-store connection, because the attribute route is
            // read-only for this property, as the refused write to 122 shows.
            m_host->m_store.m_connection.SetProperty(
                DSI::DSI_CONN_CONNECTION_STRING,
                AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"DSN=x")));
            EXPECT_EQ("DSN=x", m_attributes->GetAttribute(122)->GetWStringValue()->GetAsUTF8());
            EXPECT_EQ(Support::DIAG_INVALID_ATTR_OPT_IDENT, SetState(122, 0));

            // SQL_ATTR_ANSI_APP is write-only.
            EXPECT_EQ(-1, SetState(SQL_ATTR_ANSI_APP, 1));
            EXPECT_THROW(m_attributes->GetAttribute(SQL_ATTR_ANSI_APP), ErrorException);

            EXPECT_TRUE(m_attributes->IsCustomAttribute(CUSTOM_KEY));
            // The type comes from the data store's description of the property, so it is known
            // before any value is set.
            EXPECT_EQ(Support::ATTR_INT32, m_attributes->GetCustomAttributeType(CUSTOM_KEY));
            // The integer passed in the pointer argument is converted to the declared type, so it
            // reads back as a signed 32-bit 5.
            m_attributes->SetAttribute(CUSTOM_KEY, Value(5), 0);
            EXPECT_EQ(5, m_attributes->GetAttribute(CUSTOM_KEY)->GetInt32Value());
            EXPECT_THROW(m_attributes->GetCustomAttributeType(CUSTOM_KEY + 1), ErrorException);
        }

        TEST_F(ConnectionAttributesTest, UnsetAttributesAreUnknown)
        {
            m_attributes->SetAttribute(SQL_ATTR_RESET_CONNECTION, Value(SQL_RESET_CONNECTION_YES), 0);
            // The reset brings local attributes back to their defaults and does not remove them,
            // so they can still be read.
            EXPECT_NO_THROW(m_attributes->GetAttribute(SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE));
            // A statement default never set is no connection attribute at all.
            EXPECT_THROW(m_attributes->GetAttribute(SQL_ATTR_NOSCAN), ErrorException);
            // The reset switch is never stored: asked directly it has no value.
            EXPECT_THROW(m_attributes->GetAttributeData(SQL_ATTR_RESET_CONNECTION), NoDataException);
            // Unlike GetAttribute, this query answers false for an unknown attribute and does not
            // throw.
            EXPECT_FALSE(m_attributes->IsAttributeSet(424242));
            // True although this test never set it: a local attribute that holds its default
            // counts as set.
            EXPECT_TRUE(m_attributes->IsAttributeSet(SQL_ATTR_METADATA_ID));
        }
    }
}
