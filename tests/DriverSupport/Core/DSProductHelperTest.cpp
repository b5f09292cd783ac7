#include "DriverSupport/Core/DSProductHelper.h"

#include "DriverSupport/DriverSupportTestSupport.h"

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Drovo::DriverSupport::DSProductHelper;
    using Drovo::Support::drovo_wstring;

    class DSProductHelperTest : public DrovoTest::ProductSettingsTest
    {
    };

    struct SwitchCase
    {
        const char* m_key;
        const char* m_value; // null: absent
        bool (*m_read)();
        bool m_expected;
    };

    class ProductSwitchTest : public DrovoTest::ProductSettingsTest, public ::testing::WithParamInterface<SwitchCase>
    {
    };

    TEST_P(ProductSwitchTest, FollowsItsExactRule)
    {
        const SwitchCase& c = GetParam();
        if (nullptr != c.m_value)
        {
            SetProduct({{c.m_key, c.m_value}});
        }
        EXPECT_EQ(c.m_expected, c.m_read()) << c.m_key << "=" << (c.m_value ? c.m_value : "(absent)");
    }

    INSTANTIATE_TEST_SUITE_P(
        Cases, ProductSwitchTest,
        ::testing::Values(
            SwitchCase{"check-cert-revocation", nullptr, DSProductHelper::IsCheckCertRevocation, true},
            SwitchCase{"check-cert-revocation", "0", DSProductHelper::IsCheckCertRevocation, false},
            SwitchCase{"check-cert-revocation", "false", DSProductHelper::IsCheckCertRevocation, true},
            SwitchCase{"use-system-trust-store", nullptr, DSProductHelper::IsUseSystemTrustStoreDefault, false},
            SwitchCase{"use-system-trust-store", "1", DSProductHelper::IsUseSystemTrustStoreDefault, true},
            SwitchCase{"use-system-trust-store", "true", DSProductHelper::IsUseSystemTrustStoreDefault, false},
            SwitchCase{"access-mode", "rw", DSProductHelper::IsReadOnly, false},
            SwitchCase{"access-mode", "RW", DSProductHelper::IsReadOnly, true},
            SwitchCase{"access-mode", "rw ", DSProductHelper::IsReadOnly, true},
            SwitchCase{"access-mode", nullptr, DSProductHelper::IsReadOnly, true},
            SwitchCase{"enable-oidc", "1", DSProductHelper::IsEnableOIDC, true},
            SwitchCase{"use-file-name-for-sql-driver-name", "0", DSProductHelper::IsUseFileNameForSqlDriverName,
                       false}));

    TEST_F(DSProductHelperTest, ConnectionLogsTakeThePrefixOrTheStemWithTheConnectionNumber)
    {
        SetProduct({{"driver-name", "Sample Warehouse Driver"}, {"connection-log-file-name-prefix", "trace"}});
        EXPECT_EQ(u"trace12.log", DSProductHelper::GetConnectionLogFileName(12).GetAsPlatformWString());
        SetProduct({{"driver-name", "Sample Warehouse Driver"}});
        EXPECT_EQ(u"samplewarehousedriver_connection_12.log",
                  DSProductHelper::GetConnectionLogFileName(12).GetAsPlatformWString());
        EXPECT_EQ(u"samplewarehousedriver.log", DSProductHelper::GetDriverLogFileName().GetAsPlatformWString());
        EXPECT_EQ(u"SampleWarehouseDriver", DSProductHelper::GetSanitizedDriverName().GetAsPlatformWString());
    }

    // Replacing the store while other threads read the file-name form of the driver name: each
    // read gives the name of one whole store, never a stale cache, and the two locks involved are
    // taken in one order (ThreadSanitizer reports the pair otherwise).
    TEST_F(DSProductHelperTest, ReplacingTheStoreWhileTheSanitizedNameIsReadGivesTheNameOfOneStore)
    {
        const std::map<std::string, std::string> first{{"driver-name", "First Driver"}};
        const std::map<std::string, std::string> second{{"driver-name", "Second/Driver"}};
        constexpr int ROUNDS = 200;
        SetProduct(first);
        std::latch start(2);
        std::vector<std::u16string> seen;
        std::thread reader(
            [&]
            {
                start.arrive_and_wait();
                for (int i = 0; i < ROUNDS; ++i)
                {
                    seen.push_back(DSProductHelper::GetSanitizedDriverName().GetAsPlatformWString());
                }
            });
        start.arrive_and_wait();
        for (int i = 1; i <= ROUNDS; ++i)
        {
            SetProduct((0 == (i % 2)) ? second : first);
            const drovo_wstring& name = DSProductHelper::GetProductSetting(drovo_wstring("driver-name"));
            EXPECT_FALSE(name.IsNull());
        }
        reader.join();
        for (const std::u16string& name : seen)
        {
            EXPECT_TRUE((u"FirstDriver" == name) || (u"SecondDriver" == name)) << std::string(name.begin(), name.end());
        }
        // The last store was the second one; the cache follows it.
        EXPECT_EQ(u"SecondDriver", DSProductHelper::GetSanitizedDriverName().GetAsPlatformWString());
    }

    TEST_F(DSProductHelperTest, AProductSettingReadBeforeTheStoreIsReplacedStaysReadable)
    {
        SetProduct({{"driver-name", "Kept Driver"}});
        const drovo_wstring& kept = DSProductHelper::GetProductSetting(drovo_wstring("driver-name"));
        SetProduct({{"driver-name", "Other"}});
        EXPECT_EQ(u"Kept Driver", kept.GetAsPlatformWString());
        EXPECT_EQ(u"Other", DSProductHelper::GetProductSetting(drovo_wstring("driver-name")).GetAsPlatformWString());
    }

    TEST_F(DSProductHelperTest, ADriverNameOfOnlyUnsafeCharactersGivesAnEmptyStem)
    {
        SetProduct({{"driver-name", "#%& {}<>*?/$!'\":@+`|=\t"}});
        EXPECT_EQ(u".log", DSProductHelper::GetDriverLogFileName().GetAsPlatformWString());
    }

    TEST_F(DSProductHelperTest, TheUserAgentIsTheDriverNameAndTheVersionCutAtItsSecondDot)
    {
        SetProduct({{"driver-name", "Sample Warehouse Driver"}, {"version-number", "2.5.1.100"}});
        EXPECT_EQ(u"SampleWarehouseDriver/2.5 (OPN:Drovo;)", DSProductHelper::BuildUserAgent().GetAsPlatformWString());
        EXPECT_EQ(u"SampleWarehouseDriver/2.5 (OPN:Drovo;a)b",
                  DSProductHelper::BuildUserAgent(drovo_wstring("a"), drovo_wstring("b")).GetAsPlatformWString());
    }

    TEST_F(DSProductHelperTest, VersionNumbersAreTheFirstTwoParts)
    {
        EXPECT_EQ(2u, DSProductHelper::GetMajorVersion(drovo_wstring("2.5.1.100")));
        EXPECT_EQ(5u, DSProductHelper::GetMinorVersion(drovo_wstring("2.5.1.100")));
        EXPECT_THROW(DSProductHelper::GetMinorVersion(drovo_wstring("2")), Drovo::Support::ErrorException);
    }

    TEST_F(DSProductHelperTest, BooleanProductSettingsAcceptOnlyBooleanWords)
    {
        SetProduct({{"a", "TRUE"}, {"b", "0"}, {"c", "yes"}});
        bool value = false;
        EXPECT_TRUE(DSProductHelper::GetBooleanProductSetting(drovo_wstring("a"), value));
        EXPECT_TRUE(value);
        EXPECT_TRUE(DSProductHelper::GetBooleanProductSetting(drovo_wstring("b"), value));
        EXPECT_FALSE(value);
        value = true;
        EXPECT_FALSE(DSProductHelper::GetBooleanProductSetting(drovo_wstring("c"), value));
        EXPECT_TRUE(value);
        EXPECT_TRUE(DSProductHelper::GetProductSetting(drovo_wstring("absent")).IsNull());
    }

    TEST_F(DSProductHelperTest, TheConfigurationFileGivesTheDriverWideSettingsWithKeysWithoutCase)
    {
        EXPECT_EQ(u"fromfile",
                  DSProductHelper::GetDriverWideSetting(drovo_wstring("driverwideonly"), 0).GetAsPlatformWString());
        EXPECT_EQ(u"second",
                  DSProductHelper::GetDriverWideSetting(drovo_wstring("mixedcase"), 1).GetAsPlatformWString());
        EXPECT_TRUE(DSProductHelper::GetDriverWideSetting(drovo_wstring("Absent"), 0).IsNull());
        EXPECT_EQ(u"d", DSProductHelper::GetDriverWideSetting(drovo_wstring("Absent"), drovo_wstring("d"), 0)
                            .GetAsPlatformWString());
    }
}
