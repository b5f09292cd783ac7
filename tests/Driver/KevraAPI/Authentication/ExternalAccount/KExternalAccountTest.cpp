// External accounts: the configuration the builder collects and refuses, and the workforce token
// exchange against the emulator's security token service over TLS on 127.0.0.1.
#include "Driver/KevraAPI/Authentication/ExternalAccount/KExternalAuth.h"
#include "Driver/KevraAPI/Authentication/ExternalAccount/KWorkforceAuth.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/RestClientFixture.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/Emulator/EmulatorLauncher.h"
#include "TestSupport/LinkLayouts.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/TempDir.h"

#include "Emulator/Emulator.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace Drovo::Kevra::Authentication::ExternalAccount::Test
{
    namespace
    {
        using CorvalynApi::V3::KClientSettings;
        using Drovo::Emulator::Route;
        using Support::ErrorException;

        // The emulator's: a workforce pool of the driver's identity host.
        const std::string WORKFORCE_AUDIENCE = Drovo::Emulator::Options().workforceAudience;
        // It has the double slash and the identity host in front, but its path names a workload
        // identity pool of a project. Build recognises that kind and refuses it with its own
        // message, unlike an audience it cannot place at all.
        const std::string WORKLOAD_AUDIENCE = "//" + std::string(IAM_HOST) +
                                              "/projects/7/locations/global/workloadIdentityPools/p/providers/q";
        const std::string SUBJECT_TOKEN = Drovo::Emulator::Options().subjectToken;

        // An error flattened into comparable parts. The default value stands for "nothing raised":
        // an empty key, the general state and an empty text. A table row whose expectation is {}
        // therefore expects success.
        struct Raised
        {
            std::string m_key;
            Support::DiagState m_state = Support::DIAG_GENERAL_ERROR;
            std::string m_text;
        };

        // Runs the function and turns what it throws into a Raised. Each message parameter is
        // followed by a bar, so the parameters "a" and "b" give "a|b|", and an error without
        // parameters gives an empty text. Standard exceptions that are not an ErrorException come
        // back under the key "std" with their what() text, which lets a table expect them too.
        template <typename TFunction>
        Raised RaisedBy(TFunction&& in_function)
        {
            try
            {
                in_function();
            }
            catch (const ErrorException& in_error)
            {
                std::string text;
                for (const auto& parameter : in_error.GetParameterTexts())
                {
                    text += parameter.GetAsUTF8() + "|";
                }
                return {in_error.GetMessage().GetMessageKey().GetAsUTF8(), in_error.GetDiagState(), text};
            }
            catch (const std::exception& in_error)
            {
                return {"std", Support::DIAG_GENERAL_ERROR, in_error.what()};
            }
            return {};
        }

        // The emulator and the folder are static and shared by the whole suite, while each test
        // makes its own builders. Files written by one test stay in the shared folder for the
        // next, so tests use different file names.
        class KExternalAccountTest : public ::testing::Test
        {
        protected:
            static void SetUpTestSuite()
            {
                s_emulator = std::make_unique<DrovoTest::EmulatorLauncher>(DrovoTest::EmulatorLauncher::Settings{false, false});
                s_folder = std::make_unique<DrovoTest::TempDir>();
            }

            static void TearDownTestSuite()
            {
                // Both are released when the suite ends rather than during static destruction at
                // program exit.
                s_emulator.reset();
                s_folder.reset();
            }

            // Tests count journal entries from zero, so requests left by an earlier test must go
            // first.
            void SetUp() override { Service().ClearJournal(); }

            static Drovo::Emulator::Emulator& Service() { return s_emulator->Service(); }

            static KClientSettings Settings() { return CorvalynApi::V3::Test::EmulatorClientSettings(Service(), 30000); }

            // A builder whose security token service is the emulator's.
            static KExternalAuth::Builder Builder() { return KExternalAuth::Builder(nullptr, Settings(), Service().BaseUrl()); }

            // The audience and the user project are filled in, but the subject token is left out.
            // A test adds it with SetSubjectToken or through a credential source, or leaves it out
            // to see the refusal.
            static KExternalAuth::Builder Workforce()
            {
                KExternalAuth::Builder builder = Builder();
                builder.SetAudience(WORKFORCE_AUDIENCE).SetWorkforcePoolUserProject("billing-project");
                return builder;
            }

            // Canonical, as subject-token paths must be.
            static std::string Write(const std::string& in_name, const std::string& in_text)
            {
                // The file is written first because std::filesystem::canonical throws for a path
                // that does not exist.
                return std::filesystem::canonical(s_folder->Write(in_name, in_text)).string();
            }

            // The cast gives a null pointer if Build returns any other type, so this is for
            // builders with a workforce audience, whose result the callers use directly.
            static std::shared_ptr<KWorkforceAuth> Build(const KExternalAuth::Builder& in_builder)
            {
                return std::dynamic_pointer_cast<KWorkforceAuth>(in_builder.Build());
            }

            static inline std::unique_ptr<DrovoTest::TempDir> s_folder;
            static inline std::unique_ptr<DrovoTest::EmulatorLauncher> s_emulator;
        };
    }

    // ParseConfiguration takes either the JSON text itself or the path of a file. The same text
    // goes through both ways and must leave equal maps.
    TEST_F(KExternalAccountTest, AConfigurationFileAndItsTextGiveTheSameConfiguration)
    {
        // The odd spaces and line breaks inside credential_source are deliberate. They show that a
        // nested object is stored as newly written compact JSON and not as a slice of the input.
        const std::string text = "{\"type\": \"external_account\",\n"
                                 " \"audience\": \"" + WORKFORCE_AUDIENCE + "\",\n"
                                 " \"credential_source\": { \"file\" : \"/t\",\n \"format\": {\"type\": \"text\"} },\n"
                                 " \"number\": 7, \"flag\": true, \"nothing\": null}";
        KExternalAuth::Builder fromText = Builder();
        fromText.ParseConfiguration(text);
        KExternalAuth::Builder fromFile = Builder();
        fromFile.ParseConfiguration(Write("config.json", text));
        EXPECT_EQ(fromText.GetConfiguration(), fromFile.GetConfiguration());
        const auto& configuration = fromText.GetConfiguration();
        // All values are kept as strings: an object as its JSON, and a number, a flag or a null as
        // its literal, so 7 becomes "7" and null becomes "null".
        EXPECT_EQ(R"({"file":"/t","format":{"type":"text"}})", configuration.at("credential_source"));
        EXPECT_EQ("7", configuration.at("number"));
        EXPECT_EQ("true", configuration.at("flag"));
        EXPECT_EQ("null", configuration.at("nothing"));
        // What the file does not name keeps its default.
        EXPECT_EQ("urn:ietf:params:oauth:token-type:id_token", configuration.at("subject_token_type"));
        EXPECT_EQ(Service().BaseUrl(), configuration.at("token_url"));
    }

    // The texts that fail to parse contain "secret-token", and the expected messages say
    // "(configuration text)" in its place. A message that echoed the input would fail the exact
    // comparison.
    TEST_F(KExternalAccountTest, UnreadableConfigurationsAreRefusedWithoutQuotingThem)
    {
        // Both files hold a valid, empty JSON object, so only the name can be the reason for
        // refusal. The extension is compared with regard to case, and a missing one shows as
        // nothing between the colon and the full stop.
        const std::string capitals = s_folder->Write("config.JSON", "{}");
        const std::string noExtension = s_folder->Write("config", "{}");
        // A step runs as a whole inside RaisedBy, so it may fail in a setter or in Build. The row
        // that calls only SetCredentialSource shows that this setter refuses malformed JSON at
        // once. The rows with a member of the wrong type are valid JSON and go on to Build.
        const struct
        {
            std::function<void(KExternalAuth::Builder&)> m_step;
            Raised m_expected;
        } cases[] = {
            {[&](auto& b) { b.ParseConfiguration(capitals); },
             {"KInvalidFile", Support::DIAG_GENERAL_ERROR, capitals + "|File type not supported: .JSON.|"}},
            {[&](auto& b) { b.ParseConfiguration(noExtension); },
             {"KInvalidFile", Support::DIAG_GENERAL_ERROR, noExtension + "|File type not supported: .|"}},
            {[](auto& b) { b.ParseConfiguration("{\"subject_token\": \"secret-token\""); },
             {"KInvalidFile", Support::DIAG_GENERAL_ERROR, "(configuration text)|File is not a JSON.|"}},
            {[](auto& b) { b.ParseConfiguration("[\"secret-token\"]"); },
             {"KInvalidFile", Support::DIAG_GENERAL_ERROR,
              "(configuration text)|The configuration is not a JSON object.|"}},
            {[](auto& b) { b.SetCredentialSource("{\"file\":"); },
             {"KAuthFail", Support::DIAG_GENERAL_ERROR, "Credential source is not a valid JSON.|"}},
            {[](auto& b) { b.SetProperty("credential_source", "not json").SetSubjectToken("t").Build(); },
             {"KAuthFail", Support::DIAG_GENERAL_ERROR, "Credential source is not a valid JSON.|"}},
            {[](auto& b) { b.SetCredentialSource(R"({"file":7})").Build(); },
             {"KAuthFail", Support::DIAG_GENERAL_ERROR, "Credential source member \"file\" must be a string.|"}},
            {[](auto& b) { b.SetCredentialSource(R"({"format":"text"})").Build(); },
             {"KAuthFail", Support::DIAG_GENERAL_ERROR,
              "Credential source member \"format\" must be an object whose \"type\" is a string.|"}},
        };
        for (const auto& c : cases)
        {
            // A fresh builder for each case keeps one step's properties out of the next. Starting
            // from Workforce means the audience and the project are present, so a missing property
            // cannot hide the expected error.
            KExternalAuth::Builder builder = Workforce();
            const Raised raised = RaisedBy([&] { c.m_step(builder); });
            EXPECT_EQ(c.m_expected.m_key, raised.m_key) << raised.m_text;
            EXPECT_EQ(c.m_expected.m_state, raised.m_state) << raised.m_text;
            EXPECT_EQ(c.m_expected.m_text, raised.m_text);
        }
    }

    // Before: a configuration given through a process substitution (/dev/fd/63) was refused as
    // "File type not supported". Through a descriptor it is read as the file would be.
    TEST_F(KExternalAccountTest, AConfigurationGivenThroughADescriptorIsReadByItsText)
    {
        const std::string text = "{\"type\": \"external_account\", \"audience\": \"" + WORKFORCE_AUDIENCE + "\"}";
        int ends[2] = {-1, -1};
        ASSERT_EQ(0, ::pipe(ends));
        // The text is far smaller than a pipe's buffer, so the write finishes although nobody
        // reads yet. The write end is then closed, because a reader only sees the end of the file
        // once no writer is left; otherwise the parse below would wait forever.
        ASSERT_EQ(static_cast<ssize_t>(text.size()), ::write(ends[1], text.data(), text.size()));
        ::close(ends[1]);
        KExternalAuth::Builder fromText = Builder();
        fromText.ParseConfiguration(text);
        KExternalAuth::Builder fromDescriptor = Builder();
        // The path has no extension, yet it must not fail as the file without one does in the test
        // above. The read end has to stay open until the parse returns, since /dev/fd/N refers to
        // this process's open descriptor.
        const Raised raised = RaisedBy([&] { fromDescriptor.ParseConfiguration("/dev/fd/" + std::to_string(ends[0])); });
        ::close(ends[0]);
        EXPECT_EQ("", raised.m_key) << raised.m_text;
        EXPECT_EQ(fromText.GetConfiguration(), fromDescriptor.GetConfiguration());
    }

    // Build decides by audience, type and user project. The first row is the accepted combination,
    // and the others each depart from it to reach one particular refusal.
    TEST_F(KExternalAccountTest, OnlyAWorkforcePoolCanBeBuilt)
    {
        // The third row drops the audience's first two characters and puts back a single slash, so
        // it no longer matches either pool kind. A row without properties is told only about the
        // audience, and an empty user project counts as missing.
        const struct
        {
            std::map<std::string, std::string> m_properties;
            Raised m_expected;
        } cases[] = {
            {{{"audience", WORKFORCE_AUDIENCE}, {"workforce_pool_user_project", "p"}}, {}},
            {{{"audience", WORKLOAD_AUDIENCE}},
             {"KUnsupportedConfiguration", Support::DIAG_INVALID_AUTH_SPEC, "Workload is not currently supported.|"}},
            {{{"audience", "/" + WORKFORCE_AUDIENCE.substr(2)}, {"workforce_pool_user_project", "p"}},
             {"KUnsupportedConfiguration", Support::DIAG_INVALID_AUTH_SPEC, "Invalid BYOID configuration.|"}},
            {{{"audience", WORKFORCE_AUDIENCE}, {"workforce_pool_user_project", "p"}, {"type", "service_account"}},
             {"KUnsupportedConfiguration", Support::DIAG_INVALID_AUTH_SPEC, "Invalid BYOID configuration.|"}},
            {{}, {"KMissingExternalAccountProperty", Support::DIAG_GENERAL_ERROR, "{ audience }|"}},
            {{{"audience", WORKFORCE_AUDIENCE}, {"workforce_pool_user_project", ""}},
             {"KMissingExternalAccountProperty", Support::DIAG_GENERAL_ERROR, "{ workforce_pool_user_project }|"}},
        };
        for (const auto& c : cases)
        {
            // This starts from the plain Builder and not from Workforce, because the properties
            // Workforce fills in would hide the rows that leave them out. The subject token is
            // always set, so its absence is never the cause of a refusal.
            KExternalAuth::Builder builder = Builder();
            builder.SetSubjectToken("t");
            for (const auto& [key, value] : c.m_properties)
            {
                builder.SetProperty(key, value);
            }
            const Raised raised = RaisedBy([&] { builder.Build(); });
            EXPECT_EQ(c.m_expected.m_key, raised.m_key) << raised.m_text;
            EXPECT_EQ(c.m_expected.m_state, raised.m_state);
            EXPECT_EQ(c.m_expected.m_text, raised.m_text);
        }
    }

    // A configuration file must not send the subject token anywhere but the configured service.
    TEST_F(KExternalAccountTest, TheTokenUrlMustBeAnHttpsUrlOfTheConfiguredTokenService)
    {
        const std::string port = std::to_string(Service().Port());
        // m_trusted is what TrustTokenUrl receives; when it is empty only the builder's own
        // service is accepted. Scheme and host compare without regard to case, but the port must
        // match, and any path is allowed. In the row with an at sign, "localhost" and the port are
        // mere user information and the host is what follows the sign. For a trusted URL, port 443
        // equals no port and a final slash does not matter, but plain http is refused even when
        // trusted.
        const struct
        {
            std::string m_tokenUrl;
            std::string m_trusted;
            bool m_accepted;
        } cases[] = {
            {Service().BaseUrl(), "", true},
            {Service().BaseUrl() + "/v1/token", "", true},
            {"HTTPS://LOCALHOST:" + port + "/v1/token", "", true},
            {"http://localhost:" + port, "", false},
            {"https://localhost:1/v1/token", "", false},
            {"https://attacker.example/v1/token", "", false},
            {"https://localhost:" + port + "@attacker.example/v1/token", "", false},
            {"https://sts.other.example/v1/token", "https://sts.other.example", true},
            {"https://sts.other.example:443/v1/token", "https://sts.other.example/", true},
            {"http://sts.other.example/v1/token", "http://sts.other.example", false},
        };
        for (const auto& c : cases)
        {
            KExternalAuth::Builder builder = Workforce();
            builder.SetSubjectToken("t");
            // The token_url in the parsed text replaces the default, which is the emulator's
            // address. Parsing and trusting run outside RaisedBy, so a refusal is expected from
            // Build alone, once both values are known.
            builder.ParseConfiguration(R"({"token_url":")" + c.m_tokenUrl + R"("})");
            builder.TrustTokenUrl(c.m_trusted);
            const Raised raised = RaisedBy([&] { builder.Build(); });
            if (c.m_accepted)
            {
                EXPECT_EQ("", raised.m_key) << c.m_tokenUrl << ": " << raised.m_text;
            }
            else
            {
                EXPECT_EQ("KUnsupportedConfiguration", raised.m_key) << c.m_tokenUrl;
                EXPECT_EQ("The token_url " + c.m_tokenUrl +
                              " is not an https URL of the configured security token service.|",
                          raised.m_text);
            }
        }
    }

    TEST_F(KExternalAccountTest, TheWorkforceExchangeSendsTheDesignedBody)
    {
        KExternalAuth::Builder builder = Workforce();
        // The same scope is added twice, but the body expected below lists two different scopes
        // once each. The duplicate is dropped, and the other scope is sent without being asked for
        // here.
        builder.SetSubjectToken(SUBJECT_TOKEN).AddScope(std::string(FILE_STORAGE_SCOPE)).AddScope(
            std::string(FILE_STORAGE_SCOPE));
        const auto auth = Build(builder);
        // With false a token may come from the cache. None has been fetched yet, so this call
        // makes the first exchange.
        const KHttpCredentials& credentials = auth->GetAuthCredentials(false);
        EXPECT_EQ(CorvalynApi::V3::CREDENTIALS_BEARER, credentials.GetKind());
        EXPECT_FALSE(credentials.GetToken().empty());
        const auto journal = Service().Journal(Route::StsToken);
        ASSERT_EQ(1u, journal.size());
        EXPECT_EQ(200, journal[0].status);
        EXPECT_EQ("/v1/token", journal[0].path);
        // The subject token travels in the body alone; the exchange request carries no
        // Authorization header.
        EXPECT_EQ("", journal[0].Header("Authorization"));
        // A position of 0 means the header starts with this type, so a parameter such as a charset
        // may follow it.
        EXPECT_EQ(0u, journal[0].Header("Content-Type").find("application/json"));
        // The body is compared as exact text, so the order of its members counts as well. The
        // value of "options" is itself JSON inside a string, which is why its quotes are escaped
        // twice in this literal.
        EXPECT_EQ("{\"audience\":\"" + WORKFORCE_AUDIENCE +
                      "\",\"grantType\":\"urn:ietf:params:oauth:grant-type:token-exchange\","
                      "\"requestedTokenType\":\"urn:ietf:params:oauth:token-type:access_token\","
                      "\"scope\":\"https://www.ombrixapis.com/auth/brelm https://www.ombrixapis.com/auth/quorvane\","
                      "\"subjectToken\":\"" + SUBJECT_TOKEN +
                      "\",\"subjectTokenType\":\"urn:ietf:params:oauth:token-type:id_token\","
                      "\"options\":\"{\\\"userProject\\\":\\\"billing-project\\\"}\"}",
                  journal[0].body);

        // Cached until it runs out; a forced refresh exchanges again.
        auth->GetAuthCredentials(false);
        // The count stays at 1 after a second call with false and rises to 2 after the call with
        // true, so the journal shows which calls reached the service.
        EXPECT_EQ(1u, Service().Journal(Route::StsToken).size());
        auth->GetAuthCredentials(true);
        EXPECT_EQ(2u, Service().Journal(Route::StsToken).size());
    }

    TEST_F(KExternalAccountTest, RefusedExchangesShowTheServicesErrorAsAnAuthenticationFailure)
    {
        const struct
        {
            std::string m_audienceProject;
            std::string m_token;
            std::string m_text;
        } cases[] = {
            {"billing-project", "stale-token",
             "the token endpoint answered HTTP 400: invalid_grant. error_description: The subject token is invalid "
             "or has expired.|"},
        };
        for (const auto& c : cases)
        {
            KExternalAuth::Builder builder = Workforce();
            builder.SetSubjectToken(c.m_token);
            // Build runs outside RaisedBy: a stale token is no configuration error and shows only
            // when the service answers the exchange.
            const auto auth = Build(builder);
            const Raised raised = RaisedBy([&] { auth->GetAuthCredentials(false); });
            EXPECT_EQ("KAuthFail", raised.m_key);
            EXPECT_EQ(Support::DIAG_INVALID_AUTH_SPEC, raised.m_state);
            EXPECT_EQ(c.m_text, raised.m_text);
        }
        // Another audience of the same pool kind is the service's to refuse.
        KExternalAuth::Builder other = Builder();
        // The suffix leaves the audience a workforce one, so the builder accepts it and the
        // request reaches the service, which answers invalid_target. Only the start of the text is
        // compared, which leaves the service's description open.
        other.SetAudience(WORKFORCE_AUDIENCE + "-other").SetWorkforcePoolUserProject("p").SetSubjectToken(SUBJECT_TOKEN);
        const Raised raised = RaisedBy([&] { Build(other)->GetAuthCredentials(false); });
        EXPECT_EQ("KAuthFail", raised.m_key);
        EXPECT_EQ(0u, raised.m_text.find("the token endpoint answered HTTP 400: invalid_target. error_description: "))
            << raised.m_text;
    }

    TEST_F(KExternalAccountTest, TheSubjectTokenComesFromItsFileAtEveryRefresh)
    {
        // The first exchange has to fail with this token, which proves that the later success
        // comes from reading the file again.
        const std::string tokenFile = Write("token.txt", "stale-token\n");
        KExternalAuth::Builder builder = Workforce();
        builder.SetCredentialSource(R"({"file":")" + tokenFile + R"(","format":{"type":"text"}})");
        const auto auth = Build(builder);
        EXPECT_EQ("KAuthFail", RaisedBy([&] { auth->GetAuthCredentials(false); }).m_key);
        // An outside process rewrites the file: the next refresh reads it anew.
        std::ofstream(tokenFile) << SUBJECT_TOKEN.substr(0, 7) << "\n" << SUBJECT_TOKEN.substr(7) << "\n";
        // The refresh is forced here, and the same auth object is used: an earlier failure does
        // not stop it from succeeding later.
        EXPECT_FALSE(auth->GetAuthCredentials(true).GetToken().empty());
        const auto journal = Service().Journal(Route::StsToken);
        // The refused exchange is in the journal too, so the successful one is the second entry,
        // at index 1.
        ASSERT_EQ(2u, journal.size());
        // The file now holds the token's first 7 characters on one line and the rest on the next.
        // The body must show them joined, so line breaks are removed inside the token as well as
        // at its end.
        EXPECT_NE(std::string::npos, journal[1].body.find("\"subjectToken\":\"" + SUBJECT_TOKEN + "\""));
    }

    TEST_F(KExternalAccountTest, CredentialSourcesThatCannotGiveATokenAreRefused)
    {
        const std::string tokenFile = Write("token2.txt", SUBJECT_TOKEN);
        const std::string emptyFile = Write("empty.txt", "");
        // This names the same existing file as tokenFile, only with "/./" in the path, so the
        // spelling is the sole reason for the refusal.
        const std::string nonCanonical = s_folder->Path() + "/./token2.txt";
        // The first two rows expect success: a format without a type is read as text, and a file
        // is used even when a url stands beside it. Type names are matched with regard to case, so
        // "TEXT" is not found and ends as a standard exception. A url alone is refused only when
        // the token is asked for.
        const struct
        {
            std::string m_source;
            Raised m_expected;
        } cases[] = {
            {R"({"file":")" + tokenFile + R"(","format":{}})", {}},
            {R"({"file":")" + tokenFile + R"(","url":"https://idp.example/token"})", {}},
            {R"({"file":")" + tokenFile + R"(","format":{"type":"json"}})",
             {"KInvalidFile", Support::DIAG_GENERAL_ERROR,
              tokenFile + "|JSON is not a supported subject token file format.|"}},
            {R"({"file":")" + tokenFile + R"(","format":{"type":"TEXT"}})",
             {"std", Support::DIAG_GENERAL_ERROR, "invalid map<K, T> key"}},
            {R"({"file":"token2.txt"})",
             {"KInvalidFile", Support::DIAG_GENERAL_ERROR, "token2.txt|Filepath is not absolute.|"}},
            {R"({"file":")" + nonCanonical + R"("})",
             {"KInvalidFile", Support::DIAG_GENERAL_ERROR, nonCanonical + "|Filepath is not canonical.|"}},
            {R"({"file":")" + emptyFile + R"("})", {"KAuthFail", Support::DIAG_INVALID_AUTH_SPEC, "No subject token.|"}},
            {R"({"url":"https://idp.example/token"})",
             {"KUnsupportedConfiguration", Support::DIAG_INVALID_AUTH_SPEC,
              "Workforce authentication does not currently support retrieving subject tokens through URLs|"}},
        };
        for (const auto& c : cases)
        {
            KExternalAuth::Builder builder = Workforce();
            builder.SetCredentialSource(c.m_source);
            // Build is outside RaisedBy because it accepts all these sources. Their problems
            // appear when GetAuthCredentials fetches the token, unlike the malformed sources that
            // cannot be built.
            const auto auth = Build(builder);
            const Raised raised = RaisedBy([&] { auth->GetAuthCredentials(false); });
            EXPECT_EQ(c.m_expected.m_key, raised.m_key) << c.m_source << ": " << raised.m_text;
            EXPECT_EQ(c.m_expected.m_state, raised.m_state) << c.m_source;
            EXPECT_EQ(c.m_expected.m_text, raised.m_text) << c.m_source;
        }
        // With neither a token nor a source the text is "No subject token to exchange.", which
        // differs from the "No subject token." of a source whose file is empty.
        KExternalAuth::Builder noToken = Workforce();
        const Raised raised = RaisedBy([&] { Build(noToken)->GetAuthCredentials(false); });
        EXPECT_EQ("KAuthFail", raised.m_key);
        EXPECT_EQ("No subject token to exchange.|", raised.m_text);
    }

    // Before: a token file refused for its owner or mode gave no token, and the exchange answered
    // only "No subject token.", and one a Kubernetes volume mounts (token -> ..data/token, ..data ->
    // ..2026_12_17_...) was refused as "not canonical". A token file is read by the rule of every
    // credential file: through links of the user's or root's, to a file or FIFO of the user's or
    // root's no other account may write; anything else fails naming the file and the reason.
    TEST_F(KExternalAccountTest, ATokenFileIsReadByTheRuleOfCredentialFilesAndARefusalNamesItAndWhy)
    {
        const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
        // What is put at the token path before the read. The switch below creates it, and Nothing
        // leaves the path empty.
        enum class Plant
        {
            EveryoneWrites,
            OtherAccountsFile,
            EveryonesFifo,
            DanglingLink,
            Folder,
            Nothing,
        };
        const struct
        {
            const char* m_name;
            Plant m_plant;
            const char* m_reason;
        } refusals[] = {
            {"a file every account may write", Plant::EveryoneWrites,
             "every account may write it (mode 0666); let only its owner write it (chmod go-w)"},
            {"another account's file", Plant::OtherAccountsFile, DrovoTest::OTHER_ACCOUNTS_FILE_REASON},
            {"a FIFO every account may write", Plant::EveryonesFifo,
             "every account may write it (mode 0666); let only its owner write it (chmod go-w)"},
            {"a link to nothing", Plant::DanglingLink, "it is a symbolic link to nothing"},
            {"a folder", Plant::Folder, "it is a folder, not a regular file"},
            {"nothing", Plant::Nothing, "No such file or directory"},
        };
        // Expects the read of in_path to fail with exactly this reason and no exchange to be sent.
        // The journal must be cleared before each call, or an earlier row's request would fail the
        // last check. The path goes into the JSON unescaped, so it must contain no quotes or
        // backslashes.
        const auto refusedWith = [this](const std::string& in_path, const std::string& in_reason)
        {
            KExternalAuth::Builder builder = Workforce();
            builder.SetCredentialSource(R"({"file":")" + in_path + R"("})");
            const Raised raised = RaisedBy([&] { Build(builder)->GetAuthCredentials(false); });
            EXPECT_EQ("KInvalidFile", raised.m_key) << raised.m_text;
            EXPECT_EQ(Support::DIAG_GENERAL_ERROR, raised.m_state);
            EXPECT_EQ(in_path + "|The file cannot be read: " + DrovoTest::FilledReason(in_reason) + ".|",
                      raised.m_text);
            EXPECT_TRUE(Service().Journal(Route::StsToken).empty()) << "exchanged without a token";
        };
        DrovoTest::RowsNotTried notTried;
        for (const auto& c : refusals)
        {
            SCOPED_TRACE(c.m_name);
            // Only the row with another account's file depends on a second account, so only it
            // passes on the reason that account may be unavailable. When Runs returns false the
            // row is skipped.
            if (!notTried.Runs(c.m_name, (Plant::OtherAccountsFile == c.m_plant) ? other.m_unavailable : ""))
            {
                continue;
            }
            // SetUp clears the journal once for the whole test, so each row has to clear it again.
            Service().ClearJournal();
            const DrovoTest::TempDir folder;
            // The folder is made canonical and the name is added afterwards. Resolving the full
            // path would follow the planted link, and would throw where nothing is planted.
            const std::string path = std::filesystem::canonical(folder.Path()).string() + "/token.txt";
            switch (c.m_plant)
            {
                case Plant::EveryoneWrites:
                case Plant::OtherAccountsFile:
                    std::ofstream(path) << SUBJECT_TOKEN;
                    // The mode is set by chmod because the umask limits the mode of a newly
                    // created file. The other account's file gets 0644, so its owner is the only
                    // thing wrong with it.
                    ASSERT_EQ(0, ::chmod(path.c_str(), (Plant::EveryoneWrites == c.m_plant) ? 0666 : 0644));
                    if (Plant::OtherAccountsFile == c.m_plant)
                    {
                        // The owner changes last, after the content and the mode are in place,
                        // because an ordinary user could no longer chmod a file that belongs to
                        // someone else.
                        ASSERT_EQ(0, ::chown(path.c_str(), other.m_uid, other.m_gid));
                    }
                    break;
                case Plant::EveryonesFifo:
                    // The umask also cuts the mode given to mkfifo; with 022, a request for 0666
                    // would give 0644. Hence the separate chmod. Nothing ever writes to this FIFO,
                    // so a plain blocking open would hang, and the refusal has to come without
                    // waiting for a writer.
                    ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
                    ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
                    break;
                case Plant::DanglingLink:
                    // The target's name, the path plus ".gone", is never created, so the link
                    // exists but leads nowhere.
                    ASSERT_EQ(0, ::symlink((path + ".gone").c_str(), path.c_str()));
                    break;
                case Plant::Folder:
                    // Mode 0700 keeps other accounts out, so the refusal can only be about the
                    // kind of the entry.
                    ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));
                    break;
                case Plant::Nothing:
                    break;
            }
            refusedWith(path, c.m_reason);
        }
        // The second table covers paths that lead to the token through links. A layout with a link
        // of another account must be refused, and the others must give the token.
        for (const DrovoTest::LinkLayoutRow& row : DrovoTest::LINK_LAYOUT_ROWS)
        {
            SCOPED_TRACE(row.m_name);
            Service().ClearJournal();
            const DrovoTest::TempDir folder;
            const DrovoTest::LinkLayoutPlant plant =
                DrovoTest::PlantLinkLayout(folder.Path(), row, "token.txt", SUBJECT_TOKEN + "\n", false);
            // Here the row is planted first, because only the planting tells whether this layout
            // could be made.
            if (!notTried.Runs(row.m_name, plant.m_unavailable))
            {
                continue;
            }
            // The refusal is reported for the path that was configured, while its reason names the
            // offending link, which may lie further along the chain.
            if (!plant.m_otherLink.empty())
            {
                refusedWith(plant.m_path, DrovoTest::OtherAccountsLinkReason(plant.m_otherLink));
                continue;
            }
            KExternalAuth::Builder builder = Workforce();
            builder.SetCredentialSource(R"({"file":")" + plant.m_path + R"("})");
            const Raised raised = RaisedBy([&] { Build(builder)->GetAuthCredentials(false); });
            EXPECT_EQ("", raised.m_key) << raised.m_text;
            const auto journal = Service().Journal(Route::StsToken);
            // Exactly one exchange shows that the file was read and its token sent. The closing
            // quote directly after the token in the next check shows that the planted line break
            // was removed.
            ASSERT_EQ(1u, journal.size());
            EXPECT_NE(std::string::npos, journal[0].body.find("\"subjectToken\":\"" + SUBJECT_TOKEN + "\""));
        }
    }
}
