/*
 * Exercises the setting readers of DSConnectionUtils, from plain text, booleans, integers, ports
 * and doubles to delegation names, prefix collection and required-setting responses. Tests build a
 * settings map with Settings, hand a reader an output variable that already holds a known value,
 * and check the returned flag, the output and often the captured log lines. A false result goes
 * with an untouched output, which is why the starting values differ from what a successful read
 * would store. Values set through SetProduct are not passed to the readers, yet they can change
 * where a reader looks or supply a default.
 */
#include "DriverSupport/Core/DSConnectionUtils.h"

#include "DriverSupport/DriverSupportTestSupport.h"

namespace
{
    using Drovo::DriverSupport::DSConnectionUtils;
    using Drovo::DriverSupport::DSSettingReadOptions;
    using Drovo::Support::drovo_wstring;
    using DrovoTest::Settings;

    // GoogleTest constructs a new fixture object for every test, so log lines and aliases added in
    // one test cannot reach another.
    class DSSettingReadersTest : public DrovoTest::ProductSettingsTest
    {
    protected:
        // Lines pile up over a whole test and searches cover all of them, so a check that some
        // text is absent has to stand before any later call that might log it.
        DrovoTest::LevelLineLogger m_log;
        // As constructed, these options leave conversion errors to be logged instead of thrown and
        // bring no host aliases; tests add what they need.
        DSSettingReadOptions m_options;
    };

    TEST_F(DSSettingReadersTest, AnEmptyValueCountsAsFound)
    {
        // An empty value is present but has no content: the boolean reader takes it as false and
        // reports success, while the integer reader has nothing to convert and reports failure.
        const auto settings = Settings({{"Flag", ""}, {"Count", ""}});
        bool flag = true;
        // The key is stored as "Flag" and asked for as "flag", so this call also shows that lookup
        // in the settings map ignores case.
        EXPECT_TRUE(
            DSConnectionUtils::ReadBooleanSetting(drovo_wstring("flag"), settings, &flag, false, &m_log, m_options));
        EXPECT_FALSE(flag);
        std::int32_t count = 5;
        EXPECT_FALSE(
            DSConnectionUtils::ReadInt32Setting(drovo_wstring("Count"), settings, &count, false, &m_log, m_options));
        // The failed conversion must leave the caller's 5 in place, because callers may preload a
        // default before reading.
        EXPECT_EQ(5, count);
        EXPECT_TRUE(m_log.AnyLineContains("Error occurred while reading setting Count."));
    }

    TEST_F(DSSettingReadersTest, BooleansAreTrueOnlyForOneOrTrue)
    {
        // Case is ignored but blanks are not trimmed: "TRUE" is true, whereas " 1" is false. Text
        // that is neither form is not an error, so the reader still returns true for "yes".
        for (const auto& [text, expected] : std::vector<std::pair<const char*, bool>>{
                 {"TRUE", true}, {"1", true}, {"yes", false}, {" 1", false}, {"0", false}})
        {
            // Starting from the opposite of the expected result makes a reader that stores nothing
            // fail the check.
            bool value = !expected;
            ASSERT_TRUE(DSConnectionUtils::ReadBooleanSetting(drovo_wstring("B"), Settings({{"B", text}}), &value,
                                                              false, nullptr, m_options));
            EXPECT_EQ(expected, value) << text;
        }
        // A missing key differs from a false value: the reader returns false and does not write to
        // the output.
        bool untouched = true;
        EXPECT_FALSE(DSConnectionUtils::ReadBooleanSetting(drovo_wstring("B"), Settings({}), &untouched, false, nullptr,
                                                           m_options));
        EXPECT_TRUE(untouched);
    }

    TEST_F(DSSettingReadersTest, AliasesAreFoundOnlyUnderTheExactlySpelledName)
    {
        // Two comparisons are at work. The alias "Server" matches the stored "SERVER" regardless
        // of case, but the name that leads to the alias list must be spelled exactly, so "Host"
        // finds the value and "host" finds no alias at all.
        const auto settings = Settings({{"SERVER", "db.example"}});
        m_options.AddHostAliases();
        drovo_wstring value;
        EXPECT_TRUE(DSConnectionUtils::ReadSetting(drovo_wstring("Host"), settings, &value, false, &m_log, m_options));
        EXPECT_EQ(u"db.example", value.GetAsPlatformWString());
        EXPECT_TRUE(m_log.AnyLineContains("Successfully read alias Server of Host from connection string/DSN."));
        drovo_wstring lower;
        EXPECT_FALSE(DSConnectionUtils::ReadSetting(drovo_wstring("host"), settings, &lower, false, &m_log, m_options));
        EXPECT_TRUE(m_log.AnyLineContains("No alias available for host."));
    }

    TEST_F(DSSettingReadersTest, ThePrecedenceFlagDecidesBetweenTheConnectionAndTheDriverWideValue)
    {
        const auto settings = Settings({{"Shared", "fromconnection"}});
        drovo_wstring value;
        // The first argument switches the driver-wide source on and the second decides whether it
        // goes first. Only the second differs between the two option objects here, so the change
        // from "fromconnection" to "fromfile" is due to precedence alone.
        const DSSettingReadOptions connectionFirst(true, false, {}, false, false);
        ASSERT_TRUE(
            DSConnectionUtils::ReadSetting(drovo_wstring("Shared"), settings, &value, false, &m_log, connectionFirst));
        EXPECT_EQ(u"fromconnection", value.GetAsPlatformWString());
        // This must precede the next read, since the log is never cleared and the check looks at
        // everything written so far.
        EXPECT_FALSE(m_log.AnyLineContains("driver-wide"));
        const DSSettingReadOptions driverWideFirst(true, true, {}, false, false);
        ASSERT_TRUE(
            DSConnectionUtils::ReadSetting(drovo_wstring("Shared"), settings, &value, false, &m_log, driverWideFirst));
        EXPECT_EQ(u"fromfile", value.GetAsPlatformWString());
        // Without the driver-wide switch (nor the product's) the file is not consulted.
        drovo_wstring absent;
        EXPECT_FALSE(DSConnectionUtils::ReadSetting(drovo_wstring("DriverWideOnly"), Settings({}), &absent, false,
                                                    nullptr, m_options));
        // The product's own switch enables the driver-wide source even though m_options does not,
        // so the call that just failed now succeeds with the same arguments.
        SetProduct({{"UseDriverWideConfigurations", "1"}});
        EXPECT_TRUE(DSConnectionUtils::ReadSetting(drovo_wstring("DriverWideOnly"), Settings({}), &absent, false,
                                                   nullptr, m_options));
    }

    TEST_F(DSSettingReadersTest, ARequiredSettingMayComeFromTheAlternateKeyAndOtherwiseNamesThePrimaryKey)
    {
        drovo_wstring value;
        // The setting is required, but a value under the alternate key satisfies that, so nothing
        // is thrown although "Primary" is missing.
        EXPECT_TRUE(DSConnectionUtils::ReadSetting(drovo_wstring("Primary"), Settings({{"Alt", "x"}}), &value, true,
                                                   nullptr, m_options, drovo_wstring("Alt")));
        EXPECT_EQ(u"x", value.GetAsPlatformWString());
        try
        {
            DSConnectionUtils::ReadSetting(drovo_wstring("Primary"), Settings({}), &value, true, nullptr, m_options,
                                           drovo_wstring("Alt"));
            // Reached only if the reader did not throw; without it a silent return would let the
            // test pass.
            FAIL();
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            EXPECT_EQ("DSIReqSettingNotFound", DrovoTest::KeyOf(e));
            EXPECT_EQ(Drovo::Support::DIAG_INVALID_AUTH_SPEC, e.GetDiagState());
            // The error lists only the primary key, even though both names were tried.
            EXPECT_EQ(std::vector<std::string>{"Primary"}, DrovoTest::ParametersOf(e));
        }
    }

    TEST_F(DSSettingReadersTest, AProductSettingOfTheSameNameIsTheDefault)
    {
        SetProduct({{"Timeout", "30"}});
        // The last argument lets a product setting with the same name act as the default for a
        // value missing from the connection.
        const DSSettingReadOptions options(false, false, {}, false, true);
        std::uint32_t timeout = 0;
        // The setting is required, yet the product's 30 counts as a value and no error is thrown.
        // In the next read the connection's 45 wins over that 30.
        EXPECT_TRUE(DSConnectionUtils::ReadUInt32Setting(drovo_wstring("Timeout"), Settings({}), &timeout, true,
                                                         nullptr, options));
        EXPECT_EQ(30u, timeout);
        EXPECT_TRUE(DSConnectionUtils::ReadUInt32Setting(drovo_wstring("Timeout"), Settings({{"Timeout", "45"}}),
                                                         &timeout, true, nullptr, options));
        EXPECT_EQ(45u, timeout);
    }

    // One input text with its expected outcome. m_port is compared only when m_valid is true; in
    // the invalid rows its 0 is just a filler.
    struct PortCase
    {
        const char* m_text;
        bool m_valid;
        std::uint16_t m_port;
    };

    class ReadPortTest : public ::testing::TestWithParam<PortCase>
    {
    };

    // Valid texts must be stored and return early. Invalid ones are read twice: by default the
    // reader throws, and with ThrowIfInvalidPort set to "false" it returns false instead, even
    // though the port is marked as required.
    TEST_P(ReadPortTest, AcceptsZeroTo65535AndOtherwiseFollowsThrowIfInvalidPort)
    {
        const PortCase& c = GetParam();
        const DSSettingReadOptions options;
        // None of the cases uses 7, so finding it at the end proves that neither failed read wrote
        // to the output.
        std::uint16_t port = 7;
        if (c.m_valid)
        {
            EXPECT_TRUE(DSConnectionUtils::ReadPort(Settings({{"Port", c.m_text}}), &port, true, nullptr, options,
                                                    drovo_wstring("Port")));
            EXPECT_EQ(c.m_port, port);
            return;
        }
        EXPECT_DS_ERROR(DSConnectionUtils::ReadPort(Settings({{"Port", c.m_text}}), &port, true, nullptr, options,
                                                    drovo_wstring("Port")),
                        "DSInvalidPortError");
        EXPECT_FALSE(DSConnectionUtils::ReadPort(Settings({{"Port", c.m_text}, {"ThrowIfInvalidPort", "false"}}), &port,
                                                 true, nullptr, options, drovo_wstring("Port")));
        EXPECT_EQ(7, port);
    }

    // The rows sit on the edges of the 16-bit range. 65536 matters most: cut down to 16 bits it
    // would become 0, which is itself an accepted port, so the range check has to come before the
    // narrowing.
    INSTANTIATE_TEST_SUITE_P(Cases, ReadPortTest,
                             ::testing::Values(PortCase{"65535", true, 65535}, PortCase{"0", true, 0},
                                               PortCase{"443", true, 443}, PortCase{"65536", false, 0},
                                               PortCase{"-1", false, 0}, PortCase{"abc", false, 0}));

    TEST_F(DSSettingReadersTest, ConversionErrorsAreLoggedOrRethrownAsAsked)
    {
        std::uint16_t value = 3;
        // 70000 is above 65535, and plain narrowing would store 70000 - 65536 = 4464. The reader
        // must report failure and keep the 3.
        EXPECT_FALSE(DSConnectionUtils::ReadUInt16Setting(drovo_wstring("N"), Settings({{"N", "70000"}}), &value, false,
                                                          &m_log, m_options));
        EXPECT_EQ(3, value);
        // The fourth argument asks for conversion errors to be passed on to the caller; the same
        // text that only returned false above now throws.
        const DSSettingReadOptions rethrow(false, false, {}, true, false);
        EXPECT_THROW(DSConnectionUtils::ReadUInt16Setting(drovo_wstring("N"), Settings({{"N", "70000"}}), &value, false,
                                                          &m_log, rethrow),
                     Drovo::Support::ErrorException);
        std::uint64_t native = 0;
        // The unsigned native reader does not follow that request: given the rethrow options it
        // still logs the failed text and returns false.
        EXPECT_FALSE(DSConnectionUtils::ReadUnsignedNativeSetting(drovo_wstring("N"), Settings({{"N", "x1"}}), &native,
                                                                  false, &m_log, rethrow));
        EXPECT_TRUE(m_log.AnyLineContains("Error occurred while trying to convert x1 to unsigned native."));
        double real = 0;
        EXPECT_TRUE(DSConnectionUtils::ReadDouble64Setting(drovo_wstring("D"), Settings({{"D", "2.5"}}), &real, false,
                                                           nullptr, m_options));
        // Exact comparison is fine here because 2.5 has an exact binary representation.
        EXPECT_EQ(2.5, real);
    }

    TEST_F(DSSettingReadersTest, ReaderLinesNeverShowTheValueOfASensitiveSetting)
    {
        std::int32_t value = 0;
        // The values in this test cannot be converted, which sends the readers down their error
        // paths. Those paths quote the offending text for ordinary names, as with "x1" for "N", so
        // they are where a secret could slip into the log.
        DSConnectionUtils::ReadInt32Setting(drovo_wstring("RefreshTokenTtl"), Settings({{"RefreshTokenTtl", "s3cr3t"}}),
                                            &value, false, &m_log, m_options);
        std::uint16_t port = 0;
        // ThrowIfInvalidPort is off so that the bad port is handled by returning; an exception
        // would end the test before the log is examined.
        DSConnectionUtils::ReadPort(Settings({{"ProxyPwdPort", "hunter2"}, {"ThrowIfInvalidPort", "0"}}), &port, false,
                                    &m_log, m_options, drovo_wstring("ProxyPwdPort"));
        std::uint64_t native = 0;
        DSConnectionUtils::ReadUnsignedNativeSetting(drovo_wstring("ClientSecret"), Settings({{"ClientSecret", "zz9"}}),
                                                     &native, false, &m_log, m_options);
        for (const std::string& line : m_log.m_lines)
        {
            EXPECT_EQ(std::string::npos, line.find("s3cr3t")) << line;
            EXPECT_EQ(std::string::npos, line.find("hunter2")) << line;
            EXPECT_EQ(std::string::npos, line.find("zz9")) << line;
        }
        // The loop above would also pass on an empty log. This line proves that the readers did
        // write about a value and masked it.
        EXPECT_TRUE(m_log.AnyLineContains("String value read: *****."));
    }

    TEST_F(DSSettingReadersTest, TheDelegatedUserIdFollowsItsCaseSetting)
    {
        // The case setting is itself read leniently: "  Upper " with its blanks and mixed case
        // still selects upper case, turning "sampleuser" into "SAMPLEUSER".
        const auto mode = Drovo::Support::CASE_FOLD_LOCALE;
        EXPECT_EQ(u"SAMPLEUSER",
                  DSConnectionUtils::GetDelegationUID(
                      nullptr, Settings({{"DelegationUID", "sampleuser"}, {"DelegationUserIDCase", "  Upper "}}),
                      m_options, mode)
                      .GetAsPlatformWString());
        EXPECT_EQ(u"sampleuser",
                  DSConnectionUtils::GetDelegationUID(
                      nullptr, Settings({{"DelegationUID", "SampleUser"}, {"DelegationUserIDCase", "lower"}}),
                      m_options, mode)
                      .GetAsPlatformWString());
        EXPECT_EQ(u"sampleuser", DSConnectionUtils::GetDelegationUID(
                                     nullptr, Settings({{"DelegationUID", "sampleuser"}}), m_options, mode)
                                     .GetAsPlatformWString());
        // With no user configured the result is a null string, which callers can tell apart from a
        // name.
        EXPECT_TRUE(DSConnectionUtils::GetDelegationUID(nullptr, Settings({}), m_options, mode).IsNull());
        // The shorter key "DelegationUIDCase" is honoured here through the delegation aliases,
        // which have to be added to the options before the call.
        DSSettingReadOptions aliases;
        aliases.AddDelegationAliases();
        EXPECT_EQ(u"USER",
                  DSConnectionUtils::GetDelegationUID(
                      nullptr, Settings({{"DelegationUID", "user"}, {"DelegationUIDCase", "upper"}}), aliases, mode)
                      .GetAsPlatformWString());
    }

    TEST_F(DSSettingReadersTest, SettingsWithAPrefixAreCollectedFromBothSources)
    {
        std::map<std::string, std::string> collected;
        // The prefix is cut off and the rest is lower-cased, so "SSP_Foo" is stored as "foo".
        // "SSP_" leaves no name and is skipped, and "Other" lacks the prefix. The "bar" entry is
        // not in this map, so its presence shows that the second source was read as well.
        DSConnectionUtils::ReadSettingsWithPrefix(Settings({{"SSP_Foo", "1"}, {"SSP_", "skipped"}, {"Other", "2"}}),
                                                  drovo_wstring("SSP_"), collected, true, true, false, true);
        EXPECT_EQ((std::map<std::string, std::string>{{"foo", "1"}, {"bar", "2"}}), collected);
    }

    TEST_F(DSSettingReadersTest, ARequiredSettingKnownUnderAnAliasIsOfferedAsOptional)
    {
        // The map takes its comparison object as a constructor argument, so it has to be supplied
        // here.
        DSConnectionUtils::ResponseMap responses{Drovo::Support::CaseInsensitiveKeyLess(0)};
        m_options.AddHostAliases();
        // Both calls add an entry, but the state differs: "Host" already has a value through its
        // alias "Server" and is offered as optional, while "Port" has none and stays required.
        DSConnectionUtils::VerifyRequiredSetting(drovo_wstring("Host"), Settings({{"Server", "s"}}), responses, nullptr,
                                                 m_options);
        DSConnectionUtils::VerifyRequiredSetting(drovo_wstring("Port"), Settings({}), responses, nullptr, m_options);
        ASSERT_EQ(2u, responses.size());
        EXPECT_FALSE(responses.at(drovo_wstring("Host")).IsRequired());
        EXPECT_TRUE(responses.at(drovo_wstring("Port")).IsRequired());
    }
}
