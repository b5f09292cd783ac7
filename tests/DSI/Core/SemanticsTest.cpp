// The base ODBC and server semantics and the driver's factories for them and for credentials:
// the default answer of every hook, the current catalog as null-catalog filter, the fatal row-limit
// hook, the server's fixed answers, and a credential factory that logs to the driver log and needs
// the process-wide security service.
#include "DSI/Core/ODBCSemantics.h"
#include "DSI/Core/ServerSemantics.h"
#include "DSI/DSIDriverTestSupport.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/StatementTestSupport.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Security/DrovoSecurity.h"
#include "Support/Security/ICredentialFactory.h"
#include "Support/Security/ICredentials.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/OdbcSqlTypes.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"

#include <gtest/gtest.h>

using namespace Drovo::DSI;
using Drovo::Support::AttributeData;
using Drovo::Support::AutoPtr;
using Drovo::Support::drovo_wstring;
using Drovo::Support::SingletonWrapperT;

namespace
{
    // Adds nothing to the statement fixture. It gives these tests a suite name of their own while
    // they use its driver, connection, statement and log.
    class SemanticsTest : public StatementTest::StatementFixture
    {
    };

    // Calls the hooks with arguments whose values are known, then compares them afterwards, so a
    // base hook that wrote to one of them would be noticed.
    TEST_F(SemanticsTest, TheBaseHooksChangeNothingAndGiveTheDefaultAnswers)
    {
        ODBCSemantics semantics;
        IConnection* connection = m_connection.Get();
        IStatement* statement = m_statement.get();

        EXPECT_EQ(0u, semantics.GetRowLimit(statement));
        EXPECT_EQ(0, semantics.GetSettingsCompareMode(connection));
        EXPECT_FALSE(semantics.ShouldIgnoreTransactions(connection));
        EXPECT_TRUE(semantics.IsAutoIPDSupported(connection));
        EXPECT_TRUE(semantics.IsForwardOnlyScrollRestricted(connection));
        EXPECT_TRUE(semantics.IsLengthAvailable(nullptr));
        EXPECT_FALSE(semantics.UseInternalParamStatusArray(nullptr, nullptr, nullptr, 3));
        // Only 0 and 1 ask for the total length. The values -1 and 2 check the answer just outside
        // that range.
        for (std::int32_t kind : {-1, 0, 1, 2})
        {
            EXPECT_EQ((0 == kind) || (1 == kind), semantics.ShouldComputeTotalLength(kind, nullptr)) << kind;
        }

        // Both flags start as true, so the false seen afterwards must have been written by the
        // hook.
        bool ignoreUid = true;
        bool ignorePwd = true;
        semantics.IgnoreEmptyUidPwd(ignoreUid, ignorePwd);
        EXPECT_FALSE(ignoreUid);
        EXPECT_FALSE(ignorePwd);

        Drovo::Support::ConnSettingMap section{Drovo::Support::CaseInsensitiveKeyLess(0)};
        // The section holds a PWD_Enc entry the hook could have used. The base hook must ignore it
        // and leave the empty value empty.
        section[drovo_wstring(u"PWD_Enc")] = Drovo::Support::Variant(drovo_wstring(u"c2VjcmV0"));
        drovo_wstring value(u"");
        semantics.HandleSensitiveSetting(connection, drovo_wstring(u"PWD"), value, section);
        EXPECT_EQ(drovo_wstring(u""), value);

        std::uint16_t number = 2;
        std::int16_t ioType = 1, cType = 4, sqlType = 4, digits = 0, nullable = 1;
        std::uint64_t size = 10;
        void* buffer = &size;
        std::int64_t length = 8;
        std::int64_t* indicator = &length;
        // Everything is passed by address, the buffer and indicator pointers too, because a
        // derived class may change any of these arguments.
        semantics.AdjustBindParameterArguments(statement, &number, &ioType, &cType, &sqlType, &size, &digits, &buffer,
                                               &length, &indicator);
        semantics.AdjustDescribedParameter(statement, 2, &sqlType, &size, &digits, &nullable, nullptr);
        std::int64_t attribute = 77;
        semantics.AdjustColumnAttribute(statement, nullptr, 2, &attribute);
        // The expected list repeats the starting values in the same order. Widening them all to 64
        // bits allows a single comparison.
        EXPECT_EQ(std::vector<std::int64_t>({2, 1, 4, 4, 10, 0, 8, 1, 77}),
                  std::vector<std::int64_t>({number, ioType, cType, sqlType, static_cast<std::int64_t>(size), digits,
                                             length, nullable, attribute}));
        // The two pointers do not fit into the number list and are checked separately: they must
        // still point to the same variables.
        EXPECT_EQ(&size, buffer);
        EXPECT_EQ(&length, indicator);
    }

    TEST_F(SemanticsTest, TheNullCatalogFilterIsTheConnectionsCurrentCatalog)
    {
        ODBCSemantics semantics;
        // The catalog is set on the connection, but the hook receives only the statement and has
        // to reach the connection through it.
        m_connection->SetProperty(DSI_CONN_CURRENT_CATALOG,
                                  AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"warehouse")));
        EXPECT_EQ(drovo_wstring(u"warehouse"), semantics.GetNullCatalogFilter(40, m_statement.get()));
    }

    // Overrides the limit but not the hook that handles reaching it, which is the mismatch the
    // second message reports.
    class LimitingSemantics : public ODBCSemantics
    {
    public:
        std::uint64_t GetRowLimit(IStatement*) override { return 5; }
    };

    TEST_F(SemanticsTest, ReachingARowLimitThatNobodyHandlesEndsTheProcess)
    {
        // In this style the child process runs the test program again from the start instead of
        // continuing after a fork, which is more reliable when threads exist.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The base class reports a limit of 0, so being called at all is the error. With the limit
        // of 5 below, the message blames the missing override instead. Both patterns are regular
        // expressions, hence the escaped dots.
        EXPECT_DEATH(ODBCSemantics().OnRowLimitReached(m_statement.get()),
                     "Should never be called, unless GetRowLimit is overriden\\.");
        EXPECT_DEATH(LimitingSemantics().OnRowLimitReached(m_statement.get()),
                     "OnRowLimitReached must be overriden if GetRowLimit is\\.");
    }

    TEST_F(SemanticsTest, TheServerSemanticsGiveTheirFixedAnswers)
    {
        m_driver->SetDefaultDriverVersion(3, 1, 0, 42);
        AutoPtr<ServerSemantics> semantics = m_driver->CreateServerSemantics();
        ASSERT_FALSE(semantics.IsNull());
        EXPECT_EQ(m_driver.Get(), semantics->GetDriver());
        // The driver version 3, 1, 0, 42 comes out as 03.01.0042, its parts padded with zeros.
        EXPECT_EQ(drovo_wstring(u"03.01.0042"), semantics->GetServerVersion());

        const Drovo::Support::ZIVGuid& guid = semantics->GetServerGuid();
        // A second, temporary object gives the same address, so the GUID is shared between objects
        // and is not a member of each one.
        EXPECT_EQ(&guid, &ServerSemantics(m_driver.Get()).GetServerGuid());
        EXPECT_EQ(0u, guid.Data1);
        // Joined with a bitwise "or", the result is 0 only when both parts are 0.
        EXPECT_EQ(0u, guid.Data2 | guid.Data3);
        for (std::uint8_t byte : guid.Data4)
        {
            EXPECT_EQ(0u, byte);
        }

        EXPECT_TRUE(semantics->GetServerName().IsEmpty());
        EXPECT_TRUE(semantics->GetServerDescription().IsEmpty());
        // The empty name is shared in the same way, and reading it does not need a driver.
        EXPECT_EQ(&semantics->GetServerName(), &ServerSemantics(nullptr).GetServerName());

        // Only the address matters: the context given in the session info must come back
        // untouched.
        int context = 0;
        EXPECT_EQ(&context, semantics->GetSessionContext(ServerSessionInfo{9, &context}));
        EXPECT_TRUE(semantics->SupportsStandardTypes());
        EXPECT_EQ(nullptr, semantics->GetExtension());

        Drovo::Support::SqlDataTypeUtilities utilities;
        Drovo::Support::SqlTypeMetadataFactory factory(&utilities, Drovo::Support::ENC_UTF8,
                                                       Drovo::Support::ENC_UTF16_LE);
        AutoPtr<Drovo::Support::SqlTypeMetadata> integer =
            factory.CreateNewSqlTypeMetadata(Drovo::Support::ODBC_SQL_INTEGER);
        // The expected descriptor is built directly from the same metadata, so the test follows
        // the standard mapping without repeating its values.
        const TypeDescriptor expected = TypeDescriptor::GetDescriptorForStandardType(*integer);
        const TypeDescriptor given = semantics->GetTypeDescriptor(*integer);
        EXPECT_EQ(expected.GetFields(), given.GetFields());
        EXPECT_EQ(expected.GetTypeSize(), given.GetTypeSize());
    }

    TEST_F(SemanticsTest, TheDriverHandsOutTheBaseODBCSemantics)
    {
        AutoPtr<ODBCSemantics> semantics = m_driver->CreateODBCSemantics();
        ASSERT_FALSE(semantics.IsNull());
        // Dereferencing makes typeid report the object's real type, so a derived class would not
        // pass.
        EXPECT_EQ(typeid(ODBCSemantics), typeid(*semantics.Get()));
    }

    TEST_F(SemanticsTest, TheCredentialFactoryComesFromTheSecurityServiceAndLogsToTheDriverLog)
    {
        // The service is installed for this test alone and deleted at its end, because the next
        // test needs it to be absent.
        SingletonWrapperT<Drovo::Support::DrovoSecurity>::SetInstance(new Drovo::Support::DrovoSecurity());
        AutoPtr<Drovo::Support::ICredentialFactory> factory = m_driver->CreateCredentialFactory();
        ASSERT_FALSE(factory.IsNull());
        AutoPtr<Drovo::Support::ICredentials> local = factory->GetLocalCredentials();
        // No Kerberos library is configured: the attempt fails, and says so in the driver log.
        EXPECT_THROW(local->GetName(), Drovo::Support::ErrorException);
        EXPECT_TRUE(m_log.Contains(Drovo::Support::LOG_ERROR, "Failed to acquire credentials:"));
        // The credentials and the factory came from the service, so they are released before it is
        // deleted.
        local.Reset();
        factory.Reset();
        SingletonWrapperT<Drovo::Support::DrovoSecurity>::DeleteInstance();
    }

    TEST_F(SemanticsTest, ACredentialFactoryWithoutTheSecurityServiceEndsTheProcess)
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // With a service installed the call would not end the process, so its absence is checked
        // first.
        ASSERT_FALSE(SingletonWrapperT<Drovo::Support::DrovoSecurity>::HasInstance());
        EXPECT_DEATH(m_driver->CreateCredentialFactory(), "s_instance");
    }
}
