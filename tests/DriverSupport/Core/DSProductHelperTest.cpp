#include "DriverSupport/Core/DSProductHelper.h"

#include "DriverSupport/DriverSupportTestSupport.h"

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
        ::testing::Values(SwitchCase{"check-cert-revocation", nullptr, DSProductHelper::IsCheckCertRevocation, true},
                          SwitchCase{"check-cert-revocation", "0", DSProductHelper::IsCheckCertRevocation, false},
                          SwitchCase{"check-cert-revocation", "false", DSProductHelper::IsCheckCertRevocation, true},
                          SwitchCase{"use-system-trust-store", nullptr, DSProductHelper::IsUseSystemTrustStoreDefault,
                                     false},
                          SwitchCase{"use-system-trust-store", "1", DSProductHelper::IsUseSystemTrustStoreDefault, true},
                          SwitchCase{"use-system-trust-store", "true", DSProductHelper::IsUseSystemTrustStoreDefault,
                                     false},
                          SwitchCase{"access-mode", "rw", DSProductHelper::IsReadOnly, false},
                          SwitchCase{"access-mode", "RW", DSProductHelper::IsReadOnly, true},
                          SwitchCase{"access-mode", "rw ", DSProductHelper::IsReadOnly, true},
                          SwitchCase{"access-mode", nullptr, DSProductHelper::IsReadOnly, true},
                          SwitchCase{"enable-oidc", "1", DSProductHelper::IsEnableOIDC, true},
                          SwitchCase{"use-file-name-for-sql-driver-name", "0",
                                     DSProductHelper::IsUseFileNameForSqlDriverName, false}));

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
        EXPECT_EQ(u"second", DSProductHelper::GetDriverWideSetting(drovo_wstring("mixedcase"), 1).GetAsPlatformWString());
        EXPECT_TRUE(DSProductHelper::GetDriverWideSetting(drovo_wstring("Absent"), 0).IsNull());
        EXPECT_EQ(u"d", DSProductHelper::GetDriverWideSetting(drovo_wstring("Absent"), drovo_wstring("d"), 0)
                            .GetAsPlatformWString());
    }
}
