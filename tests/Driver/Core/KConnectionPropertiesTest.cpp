// The connection options: their accepted names, sensitivity and defaults, and how the reader fills
// and reads them back.
#include "Driver/Core/KConnectionProperties.h"
#include "Driver/Core/KConnectionPropertyReader.h"
#include "DriverSupport/DriverSupportTestSupport.h"

#include "Driver/Utils/KCodecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace Drovo::Kevra
{
    namespace
    {
        using DrovoTest::Settings;

        // The reader tries the accepted names in list order, so a name's place in its list is
        // behaviour: swapping the two names of AllowHtapiForLargeResults would change which
        // setting counts when both are given.
        TEST(KConnectionPropertiesTest, EveryKeyAcceptsItsNamesInOrder)
        {
            const auto& names = GetConnectionPropertyKeyNames();
            // INVALID_KEY has an entry of its own and is part of the count. A new option changes
            // this number and the matching one for CreatePropertyMap below.
            ASSERT_EQ(52u, names.size());
            const std::pair<KConnectionPropertyKey, std::list<std::string>> cases[] = {
                {Catalog, {"Catalog"}},
                {ProxyPwd_Enc, {"ProxyPwd_Enc"}},
                {BYOID_TokenUri, {"BYOID_TokenUri"}},
                {RequestOmbrixBrelmScope, {"RequestOmbrixBrelmScope"}},
                {AllowHtapiForLargeResults, {"AllowHtapiForLargeResults", "EnableHTAPI"}},
                {HTAPI_ActivationThreshold, {"HTAPI_ActivationThreshold", "HTAPI_MinActivationRatio"}},
                {SQLDialect, {"SQLDialect"}},
                {Timeout, {"Timeout"}},
                {INVALID_KEY, {"INVALID_KEY"}}};
            for (const auto& [key, expected] : cases)
            {
                // Whole lists are compared, so a missing, extra or reordered name fails. A key
                // without an entry makes at() throw.
                EXPECT_EQ(expected, names.at(key)) << key;
            }
        }

        TEST(KConnectionPropertiesTest, SecretOptionsAreSensitive)
        {
            // Six secrets stand here with their _Enc twins and BYOID_SubjectToken stands alone,
            // which makes thirteen. The sealed form is as sensitive as the clear one.
            const std::set<KConnectionPropertyKey> sensitive{
                ProxyPwd,         ProxyPwd_Enc, BYOID_SubjectToken, ClientId,    ClientId_Enc,    ClientSecret,
                ClientSecret_Enc, KeyFile,      KeyFile_Enc,        KeyFilePath, KeyFilePath_Enc, RefreshToken,
                RefreshToken_Enc};
            auto map = CreatePropertyMap();
            ASSERT_EQ(52u, map->size());
            // The loop runs over the map and not over the set above, so an option wrongly marked
            // sensitive fails just like a secret that is not marked.
            for (auto& [key, property] : *map)
            {
                EXPECT_EQ(sensitive.contains(key), property.IsSensitive()) << property.GetName();
                // The flag held by the property and the free function answer the same question;
                // checking both against one set keeps them from drifting apart.
                EXPECT_EQ(sensitive.contains(key), IsSensitiveConnectionProperty(key)) << property.GetName();
            }
        }

        TEST(KConnectionPropertiesTest, DefaultsAreTheDesignedValues)
        {
            auto map = CreatePropertyMap();
            const std::pair<KConnectionPropertyKey, const char*> cases[] = {
                {DefaultStringColumnLength, "16384"},
                {IgnoreTransactions, "0"},
                {BYOID_SubjectTokenType, "urn:ietf:params:oauth:token-type:id_token"},
                {LargeResultsTempTableExpirationTime, "3600000"},
                {RowsFetchedPerBlock, "100000"},
                {SQLDialect, "1"},
                {UseQueryCache, "1"},
                {HTAPI_ActivationThreshold, "3"},
                {UnsupportedHTAPIFallback, "1"},
                {Timeout, "300"},
                // No built-in OAuth client: empty unless the packaging's product settings name one.
                {ClientId, ""},
                {ClientSecret, ""},
                // Empty, not the default dataset: the set-up substitutes that itself.
                {LargeResultsDatasetId, ""}};
            for (const auto& [key, text] : cases)
            {
                // No value has been set on this new map, so GetValue falls back to the default.
                // Numbers are held as text too, hence the string comparison.
                const Support::Variant value = map->GetProperty(key).GetValue();
                EXPECT_EQ(text, value.GetStringValue()) << key;
                // An empty default is still a value: ClientId answers an empty string, whereas
                // Catalog, which has no default, answers a null variant at the end of this test.
                EXPECT_NE(Support::Variant::TYPE_NULL, value.GetValueType()) << key;
            }
            const std::string tokenUri = map->GetProperty(BYOID_TokenUri).GetValue().GetStringValue();
            EXPECT_EQ(0u, tokenUri.find("https://"));
            // "/v1/token" has nine characters, so a last occurrence at size minus 9 means that the
            // address ends with it; in an address of 40 characters that is position 31.
            EXPECT_EQ(tokenUri.size() - 9, tokenUri.rfind("/v1/token"));
            EXPECT_EQ(Support::Variant::TYPE_NULL, map->GetProperty(Catalog).GetValue().GetValueType());
        }

        // The empty class gives these tests their own suite name; SetProduct comes from the base.
        class ProductClientTest : public DrovoTest::ProductSettingsTest
        {
        };

        TEST_F(ProductClientTest, TheProductSettingsSupplyTheClientDefaults)
        {
            // The product settings must be in place when the defaults are worked out, so they are
            // set before the map is created.
            SetProduct({{"default_client_id", "packaged-id"}, {"default_client_secret", "packaged-secret"}});
            auto map = CreatePropertyMap();
            EXPECT_EQ("packaged-id", map->GetProperty(ClientId).GetDefaultValue().GetStringValue());
            EXPECT_EQ("packaged-secret", map->GetProperty(ClientSecret).GetDefaultValue().GetStringValue());
        }

        TEST(KConnectionPropertiesTest, AValueHidesTheDefaultWithoutReplacingIt)
        {
            auto map = CreatePropertyMap();
            // This is a reference into the map, so the value set through it is the one that the
            // later lookups of Timeout find.
            KConnectionProperty& timeout = map->GetProperty(Timeout);
            // A default does not count as a set value: the property would answer "300" here, yet
            // reports that nothing was set.
            EXPECT_FALSE(timeout.HasSetValue());
            timeout.SetValue(Support::Variant(std::string("60")));
            EXPECT_EQ("60", timeout.GetValue().GetStringValue());
            EXPECT_EQ("300", timeout.GetDefaultValue().GetStringValue());
            // The copy is taken after SetValue and must carry the set value along, not just the
            // default.
            const KConfigurationProperty copy(timeout);
            EXPECT_EQ("60", copy.GetSetValue().GetStringValue());

            // A key already in the map keeps its property.
            map->AddProperty(Timeout, true, nullptr);
            // Had the second AddProperty replaced the property, its true flag would show here and
            // the value 60 would be gone.
            EXPECT_FALSE(map->GetProperty(Timeout).IsSensitive());
            EXPECT_EQ("60", map->GetProperty(Timeout).GetValue().GetStringValue());
            KConnectionPropertyMap empty;
            // Looking up a key that was not added throws instead of creating an empty property.
            EXPECT_THROW(empty.GetProperty(Timeout), std::out_of_range);
        }

        // The "decoded:" prefix makes it visible whether a value went through the codec or was
        // taken as it stood.
        class TextCodec : public KAbstractCodec
        {
        public:
            TextCodec() : KAbstractCodec(0, "") {}
            std::string Decode(const std::string& in_stored) override { return "decoded:" + in_stored; }
            std::string Encode(const std::string& in_plain) override { return in_plain; }
        };

        // Each test gets a new map, but Read builds only a new reader and fills the same map
        // again. Values therefore pile up across several reads in one test, unless the test
        // replaces m_map first.
        class KConnectionPropertyReaderTest : public ::testing::Test
        {
        protected:
            void Read(const Drovo::DSI::DSIConnSettingRequestMap& in_settings,
                      std::shared_ptr<ICodec> in_codec = nullptr)
            {
                m_reader = std::make_unique<KConnectionPropertyReader>(&m_log, std::move(in_codec));
                m_reader->ReadSettings(in_settings, m_map);
            }

            // The reader receives a raw pointer to this log. Members are destroyed in reverse
            // order of declaration, so the log has to stay above m_reader to outlive it. The trace
            // level is needed for the "Reading setting" lines.
            DrovoTest::LevelLineLogger m_log{Support::LOG_TRACE};
            std::shared_ptr<KConnectionPropertyMap> m_map = CreatePropertyMap();
            // Null until Read has been called.
            std::unique_ptr<KConnectionPropertyReader> m_reader;
        };

        TEST_F(KConnectionPropertyReaderTest, TheFirstAcceptedNameWinsAndTheTraceNamesTheProperty)
        {
            // The alias EnableHTAPI is listed first but loses to the first accepted name. The
            // lower-case key shows that case is ignored, and that a second name serves when the
            // first is absent.
            Read(Settings({{"EnableHTAPI", "0"},
                           {"AllowHtapiForLargeResults", "1"},
                           {"htapi_minactivationratio", "7"},
                           {"ProxyPwd", "hunter2"}}));
            EXPECT_EQ("1", m_reader->GetSetting(AllowHtapiForLargeResults).GetStringValue());
            EXPECT_EQ("7", m_reader->GetSetting(HTAPI_ActivationThreshold).GetStringValue());
            EXPECT_TRUE(m_log.AnyLineContains("Reading setting: AllowHtapiForLargeResults (31) Value: 1"));
            EXPECT_TRUE(m_log.AnyLineContains("Reading setting: ProxyPwd (7) Value: ***"));
            // This looks through the whole log, so the password may not turn up in a line about
            // something else either.
            EXPECT_FALSE(m_log.AnyLineContains("hunter2"));
            // A property no setting names is traced without a value.
            EXPECT_NE(m_log.m_lines.end(), std::find(m_log.m_lines.begin(), m_log.m_lines.end(),
                                                     "ReadSettings: Reading setting: Timeout (50)"));
        }

        TEST_F(KConnectionPropertyReaderTest, SetValuesIgnoreDefaultsAndSurviveALaterConnect)
        {
            Read(Settings({{"Catalog", "p"}, {"Timeout", "60"}}));
            // RowsFetchedPerBlock has the default 100000, but GetSetting answers only what the
            // settings named, so the result is null.
            EXPECT_EQ(Support::Variant::TYPE_NULL, m_reader->GetSetting(RowsFetchedPerBlock).GetValueType());
            // The second read goes into the same map: it replaces Catalog with "q" and leaves
            // Timeout at the 60 of the first read.
            m_reader->ReadSettings(Settings({{"Catalog", "q"}}), m_map);
            EXPECT_EQ("q", m_reader->GetRequiredSetting(Catalog).GetStringValue());
            EXPECT_EQ("60", m_reader->GetSetting(Timeout).GetStringValue());
            try
            {
                // Neither read named DefaultDataset, so the required form throws where GetSetting
                // would answer null.
                m_reader->GetRequiredSetting(DefaultDataset);
                ADD_FAILURE();
            }
            catch (const Support::ErrorException& in_error)
            {
                EXPECT_EQ("DSIReqSettingNotFound", DrovoTest::KeyOf(in_error));
                EXPECT_EQ(Support::DIAG_INVALID_AUTH_SPEC, in_error.GetDiagState());
                EXPECT_EQ(std::vector<std::string>{"DefaultDataset"}, DrovoTest::ParametersOf(in_error));
            }
        }

        TEST_F(KConnectionPropertyReaderTest, ASecretComesInClearOrAsItsDecodedTwin)
        {
            struct Case
            {
                Drovo::DSI::DSIConnSettingRequestMap m_settings;
                const char* m_expected;
            };
            // The clear value wins and is not decoded. The twin is decoded when the clear one is
            // absent or empty, so an empty ClientId counts as not given.
            const Case cases[] = {{Settings({{"ClientId", "plain"}, {"ClientId_Enc", "sealed"}}), "plain"},
                                  {Settings({{"ClientId_Enc", "sealed"}}), "decoded:sealed"},
                                  {Settings({{"ClientId", ""}, {"ClientId_Enc", "sealed"}}), "decoded:sealed"}};
            for (const Case& c : cases)
            {
                // Set values survive a read, so without a new map the ClientId of the first case
                // would still be there in the second.
                m_map = CreatePropertyMap();
                Read(c.m_settings, std::make_shared<TextCodec>());
                EXPECT_EQ(c.m_expected, m_reader->GetDecodedSetting(ClientId, ClientId_Enc).GetStringValue());
            }
            m_map = CreatePropertyMap();
            Read(Settings({}), std::make_shared<TextCodec>());
            try
            {
                m_reader->GetDecodedSetting(ClientId, ClientId_Enc);
                ADD_FAILURE();
            }
            catch (const Support::ErrorException& in_error)
            {
                EXPECT_EQ(std::vector<std::string>{"ClientId"}, DrovoTest::ParametersOf(in_error));
            }
            // The map still holds no secret, but this reader has no codec: the missing pair then
            // gives an empty value instead of an error.
            Read(Settings({}));
            EXPECT_TRUE(m_reader->GetDecodedSetting(ClientId, ClientId_Enc).IsEmpty());
        }

        // Before: a missing secret was reported under its sealed twin ("KeyFilePath_Enc"), which
        // only the setup writes, and a damaged twin as a bare hexadecimal error.
        TEST_F(KConnectionPropertyReaderTest, AMissingSecretIsNamedAsUsersWriteItAndADamagedTwinByItsKey)
        {
            // A codec that really decodes is needed here, since the damaged twins below must make
            // decoding itself fail.
            class HexCodec : public KAbstractCodec
            {
            public:
                HexCodec() : KAbstractCodec(0, "") {}
                std::string Decode(const std::string& in_stored) override { return DecodeHex(in_stored); }
                std::string Encode(const std::string& in_plain) override { return EncodeHex(in_plain); }
            };
            const std::pair<KConnectionPropertyKey, KConnectionPropertyKey> secrets[] = {
                {KeyFilePath, KeyFilePath_Enc}, {KeyFile, KeyFile_Enc},         {ProxyPwd, ProxyPwd_Enc},
                {ClientId, ClientId_Enc},       {ClientSecret, ClientSecret_Enc}, {RefreshToken, RefreshToken_Enc}};
            for (const auto& [plain, encoded] : secrets)
            {
                // The names come from the map, so the settings and the expected error parameters
                // both follow the property's own spelling.
                const std::string plainName = m_map->GetProperty(plain).GetName();
                const std::string encodedName = m_map->GetProperty(encoded).GetName();
                SCOPED_TRACE(plainName);
                struct Case
                {
                    Drovo::DSI::DSIConnSettingRequestMap m_settings;
                    const char* m_key;
                    std::string m_parameter;
                };
                // "zz" holds no hexadecimal digits and "ABC" has an odd number of them, so neither
                // can be decoded. An empty twin is a missing secret, not a damaged one.
                const Case cases[] = {
                    {Settings({}), "DSIReqSettingNotFound", plainName},
                    {Settings({{plainName.c_str(), ""}}), "DSIReqSettingNotFound", plainName},
                    // The setup seals a secret left blank as an empty twin.
                    {Settings({{plainName.c_str(), ""}, {encodedName.c_str(), ""}}), "DSIReqSettingNotFound",
                     plainName},
                    {Settings({{encodedName.c_str(), "zz"}}), "KStoredSecretUnreadable", encodedName},
                    {Settings({{plainName.c_str(), ""}, {encodedName.c_str(), "ABC"}}), "KStoredSecretUnreadable",
                     encodedName},
                };
                for (const Case& c : cases)
                {
                    m_map = CreatePropertyMap();
                    Read(c.m_settings, std::make_shared<HexCodec>());
                    try
                    {
                        m_reader->GetDecodedSetting(plain, encoded);
                        ADD_FAILURE() << c.m_key;
                    }
                    catch (const Support::ErrorException& in_error)
                    {
                        EXPECT_EQ(c.m_key, DrovoTest::KeyOf(in_error));
                        const std::vector<std::string> parameters = DrovoTest::ParametersOf(in_error);
                        // front() on an empty vector is undefined, so the test stops here if the
                        // error carries no parameter.
                        ASSERT_FALSE(parameters.empty()) << c.m_key;
                        EXPECT_EQ(c.m_parameter, parameters.front());
                    }
                }
                // An intact twin still has to work: the hexadecimal byte 6B is 107, the letter k.
                m_map = CreatePropertyMap();
                Read(Settings({{encodedName.c_str(), "6B"}}), std::make_shared<HexCodec>());
                EXPECT_EQ("k", m_reader->GetDecodedSetting(plain, encoded).GetStringValue());
            }
        }
    }
}
