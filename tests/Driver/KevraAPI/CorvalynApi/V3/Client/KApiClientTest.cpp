/*
 * Runs a REST client against an emulator over real TLS transfers and checks what goes out, what
 * comes back, which certificates are trusted and what is logged. A test usually makes a client
 * from TrustingSettings, a request with a fresh token and a response bound to that request, calls
 * Execute, then looks at the response and at the emulator's journal of the requests that arrived.
 * Where the parsed document, the API error or a cancellation is wanted, PostProcess comes after
 * Execute. The trust tests change one setting or file at a time and compare the key of the error
 * raised. The tests at the end call static functions and need no emulator.
 */
#include "RestClientFixture.h"

#include "Driver/KevraAPI/CorvalynApi/V3/Client/DSCURLSSLUtils.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KApiClient.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "DriverSupport/Proxy/Proxy.h"
#include "TestSupport/InstalledPackages.h"
#include "TestSupport/LineLogger.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/TempDir.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

namespace Drovo::Kevra::CorvalynApi::V3::Test
{
    namespace
    {
        using Drovo::Emulator::Route;
        using Support::ErrorException;

        using Pairs = std::vector<std::pair<std::string, std::string>>;

        // A request carrying a token.
        class TokenRequest : public KHTTPRequest
        {
        public:
            TokenRequest(std::int32_t in_type, const std::string& in_baseUrl, const std::string& in_path,
                         const std::string& in_token)
                : KHTTPRequest(nullptr, in_type, CONTENT_TYPE_ANY, in_baseUrl, in_path)
            {
                SetCredentials(KHttpCredentials(CREDENTIALS_BEARER, in_token, 3600));
            }
        };

        // Shares the making of requests and the reading of errors among the tests that talk to the
        // emulator. The timeout tests below stand outside it, as they need no service.
        class KApiClientTest : public RestClientTest
        {
        protected:
            // A request to the emulator's REST endpoint (or another) carrying a fresh token.
            TokenRequest MakeRequest(std::int32_t in_type, const std::string& in_path,
                                     const std::string& in_baseUrl = "")
            {
                // An empty base URL stands for the emulator's own. The token is issued anew on
                // each call, so a test that wants to compare it must take it from the request it
                // sent, not ask the service for another.
                return TokenRequest(in_type, in_baseUrl.empty() ? Service().BaseUrl() : in_baseUrl, in_path,
                                    Service().IssueAccessToken());
            }

            // Errors are told apart by their message key, so the tests hold whatever the wording
            // of the message is. Where the parameters matter as well, a test reads them from the
            // exception itself.
            static std::string KeyOf(const ErrorException& in_error)
            {
                return in_error.GetMessage().GetMessageKey().GetAsUTF8();
            }

            // The key of the error a transfer with these settings raises.
            std::string FailureKey(const DriverSupport::DSSslSettings& in_settings, const std::string& in_baseUrl = "")
            {
                // The client is made anew on each call, so settings or files that a test changed
                // between two calls are taken up by the next transfer.
                KApiClient client(nullptr, in_settings, 300000);
                TokenRequest request = MakeRequest(DriverSupport::HTTP_REQUEST_GET, "projects", in_baseUrl);
                KHTTPResponse response(nullptr, request);
                try
                {
                    client.Execute(request, response);
                }
                catch (const ErrorException& e)
                {
                    return KeyOf(e);
                }
                // An empty key means that Execute raised nothing. Its return value is not looked
                // at, so this tells of the transfer and not of the status answered. An exception
                // that is no ErrorException passes through and fails the test.
                return "";
            }

        };

        TEST_F(KApiClientTest, AGetCarriesItsPathQueryPairsInOrderAndTheBearerToken)
        {
            KApiClient client(nullptr, TrustingSettings(), 300000);
            TokenRequest request = MakeRequest(DriverSupport::HTTP_REQUEST_GET, "projects");
            request.AddPrettyPrintParameter();
            request.AddQueryParameter("maxResults", "10");
            KHTTPResponse response(nullptr, request);
            EXPECT_TRUE(client.Execute(request, response));
            EXPECT_EQ(200, response.GetStatusCode());
            response.PostProcess();
            EXPECT_TRUE(response.GetDocument().HasMember("projects"));

            const auto journal = Service().Journal(Route::ProjectsList);
            ASSERT_EQ(1u, journal.size());
            EXPECT_EQ("GET", journal[0].method);
            EXPECT_EQ("/corvalyn/v2/projects", journal[0].path);
            // Compared as a sequence: prettyPrint must come first because it was added first. A
            // comparison by name would let a reordering through.
            EXPECT_EQ((Pairs{{"prettyPrint", "false"}, {"maxResults", "10"}}), journal[0].query);
            EXPECT_EQ("Bearer " + request.GetCredentials().GetToken(), journal[0].Header("Authorization"));
            EXPECT_EQ("*/*", journal[0].Header("Content-Type"));
            EXPECT_FALSE(journal[0].Header("User-Agent").empty());
            // gzip may stand anywhere in the list of encodings, so the test does not depend on
            // what else the linked libcurl offers.
            EXPECT_NE(std::string::npos, journal[0].Header("Accept-Encoding").find("gzip"));
        }

        TEST_F(KApiClientTest, QueryValuesAreEncodedAndRepeatedKeysKeepTheirOrder)
        {
            KApiClient client(nullptr, TrustingSettings(), 300000);
            TokenRequest request = MakeRequest(DriverSupport::HTTP_REQUEST_GET, "projects");
            // The value holds the characters that have a meaning in a URL. Sent as they are, "&"
            // would end the value at "a b" and begin a pair named "c", and "#" would cut off the
            // rest as a fragment.
            request.AddQueryParameter("pageToken", "a b&c=/?#");
            request.AddQueryParameter("maxResults", "1");
            request.AddQueryParameter("pageToken", "second");
            KHTTPResponse response(nullptr, request);
            client.Execute(request, response);
            const auto journal = Service().Journal(Route::ProjectsList);
            ASSERT_EQ(1u, journal.size());
            EXPECT_EQ("/corvalyn/v2/projects", journal[0].path);
            // The two pageToken pairs stand around maxResults: a container keyed by name would
            // lose one of them or bring them together, and either would show here.
            EXPECT_EQ((Pairs{{"pageToken", "a b&c=/?#"}, {"maxResults", "1"}, {"pageToken", "second"}}),
                      journal[0].query);
        }

        TEST_F(KApiClientTest, APostSendsItsBodyAndItsContentType)
        {
            KApiClient client(nullptr, TrustingSettings(), 300000);
            TokenRequest request = MakeRequest(DriverSupport::HTTP_REQUEST_POST, "projects/demo-project/queries");
            request.SetOption(CONTENT_TYPE_JSON);
            request.SetBody(R"({"query":"SELECT 1 AS x","useLegacySql":false})");
            KHTTPResponse response(nullptr, request);
            EXPECT_TRUE(client.Execute(request, response));
            response.PostProcess();

            const auto journal = Service().Journal(Route::JobsQuery);
            ASSERT_EQ(1u, journal.size());
            EXPECT_EQ("POST", journal[0].method);
            EXPECT_EQ("/corvalyn/v2/projects/demo-project/queries", journal[0].path);
            EXPECT_EQ(request.GetBody(), journal[0].body);
            EXPECT_EQ("application/json", journal[0].Header("Content-Type"));
        }

        // When a POST is given no body, libcurl's default read callback takes one from standard
        // input. A client that merely left the body unset would send what the process has there,
        // or wait for it, so the empty body has to be set explicitly.
        TEST_F(KApiClientTest, AnEmptyPostSendsAnEmptyBodyAndNeverReadsStandardInput)
        {
            // Standard input holds text that must not become the body.
            int pipeEnds[2];
            ASSERT_EQ(0, ::pipe(pipeEnds));
            const std::string stdinText = "text from standard input";
            // The text is short enough for the pipe's buffer, so the write returns with nobody
            // reading. The write end is closed next, so that a client that did read standard input
            // would come to its end rather than wait.
            ASSERT_EQ(static_cast<ssize_t>(stdinText.size()), ::write(pipeEnds[1], stdinText.data(), stdinText.size()));
            ::close(pipeEnds[1]);
            // Descriptor 0 belongs to the whole process, so the real one is kept here and put back
            // after the transfer for the tests that follow.
            const int savedStdin = ::dup(STDIN_FILENO);
            ASSERT_EQ(STDIN_FILENO, ::dup2(pipeEnds[0], STDIN_FILENO));
            ::close(pipeEnds[0]);

            KApiClient client(nullptr, TrustingSettings(), 300000);
            // What the service answers about this job does not matter, so the result of Execute is
            // not checked; the journal shows what was sent.
            TokenRequest request =
                MakeRequest(DriverSupport::HTTP_REQUEST_POST, "projects/demo-project/jobs/no-such-job/cancel");
            KHTTPResponse response(nullptr, request);
            client.Execute(request, response);

            ::dup2(savedStdin, STDIN_FILENO);
            ::close(savedStdin);
            const auto journal = Service().Journal(Route::JobsCancel);
            ASSERT_EQ(1u, journal.size());
            EXPECT_EQ("POST", journal[0].method);
            EXPECT_EQ("", journal[0].body);
            // The length must be stated as zero: an empty body in the journal alone would not tell
            // a request with a declared length from one without.
            EXPECT_EQ("0", journal[0].Header("Content-Length"));
        }

        TEST_F(KApiClientTest, ARequestWithoutATypeFailsBeforeAnyTransfer)
        {
            KApiClient client(nullptr, TrustingSettings(), 300000);
            TokenRequest request = MakeRequest(DriverSupport::HTTP_REQUEST_NONE, "projects");
            KHTTPResponse response(nullptr, request);
            EXPECT_THROW(client.Execute(request, response), KevraApiExceptions::KUnknownRequestTypeException);
            // The empty journal shows that the exception was raised before anything was sent and
            // does not stem from an answer.
            EXPECT_TRUE(Service().Journal().empty());
        }

        TEST_F(KApiClientTest, TheStatusOfAnErrorAnswerIsHandedToTheResponse)
        {
            Drovo::Emulator::Fault fault;
            fault.status = 503;
            fault.reason = "backendError";
            // The fault is tied to one route and must be in place before the transfer that is to
            // meet it.
            Service().AddFault(Route::ProjectsList, fault);
            KApiClient client(nullptr, TrustingSettings(), 300000);
            TokenRequest request = MakeRequest(DriverSupport::HTTP_REQUEST_GET, "projects");
            KHTTPResponse response(nullptr, request);
            // An error status is still a complete answer, so Execute returns false and does not
            // throw. The status can then be read from both the response and the client, and after
            // PostProcess the response says that a 503 may be retried and gives the reason set in
            // the fault.
            EXPECT_FALSE(client.Execute(request, response));
            EXPECT_EQ(503, response.GetStatusCode());
            EXPECT_EQ(503, client.GetLastResponseCode());
            response.PostProcess();
            EXPECT_TRUE(response.ShouldRetry());
            EXPECT_EQ("backendError", response.GetApiError().GetReason());
        }

        TEST_F(KApiClientTest, AnAnswerCutOffMidBodyFailsAsATransferError)
        {
            Drovo::Emulator::Fault fault;
            fault.kind = Drovo::Emulator::Fault::Kind::DropMidBody;
            Service().AddFault(Route::ProjectsList, fault);
            KApiClient client(nullptr, TrustingSettings(), 300000);
            TokenRequest request = MakeRequest(DriverSupport::HTTP_REQUEST_GET, "projects");
            KHTTPResponse response(nullptr, request);
            // Unlike a 503, a body that breaks off is no complete answer. Execute throws, so the
            // part that did arrive cannot be taken for a whole document.
            EXPECT_THROW(client.Execute(request, response), KevraApiExceptions::KApiErrorException);
        }

        TEST_F(KApiClientTest, AServerSignedByAnotherAuthorityIsRefused)
        {
            // The second emulator is started for its CA file alone. With that file in the
            // settings, the certificate shown by the first emulator has no trusted issuer.
            DrovoTest::EmulatorLauncher other(DrovoTest::EmulatorLauncher::Settings{false, false});
            DriverSupport::DSSslSettings settings = TrustingSettings();
            settings.m_trustedCerts = other.Service().CaFile().string();
            // The key speaks of the host and the CN, though here it is the issuer that fails. The
            // same key answers a wrong host name further down, so the key alone does not tell the
            // two apart.
            EXPECT_EQ("DSServerHostAndCnSubjectMismatch", FailureKey(settings));

            // Relaxing the host-name check does not relax the verification of the certificate.
            settings.m_allowHostNameCNMismatch = true;
            EXPECT_EQ("DSServerHostAndCnSubjectMismatch", FailureKey(settings));
            // The handshake fails before the request is written, so the bearer token has not left
            // the client in either try.
            EXPECT_TRUE(Service().Journal().empty());

            // Without standard messages the transport's own error reports it.
            settings.m_enableErrorMessageStandardization = false;
            EXPECT_EQ("KAPIErr", FailureKey(settings));
        }

        // The transfer handle, to watch what its TLS context trusts.
        class TrustOptionsProbe : public KApiClient
        {
        public:
            using KApiClient::KApiClient;
            using KCURLHTTPClient::GetHandle;
            using KCURLHTTPClient::GetSslSettings;
        };

        // Runs the client's own TLS set-up, and at the handshake, when libcurl has set up the
        // context's store in full, asks that store for an authority before verifying as usual.
        struct TrustLookupProbe
        {
            // Borrowed, like m_subject: one points into the client and the other into a parsed
            // certificate, so both owners must live until the transfer is over.
            const DriverSupport::DSSslSettings* m_settings = nullptr;
            X509_NAME* m_subject = nullptr;
            // Tells "looked and found nothing" from "was not run". Without it, a handshake that
            // skipped the probe would leave m_found false and pass for a good result.
            bool m_called = false;
            bool m_found = false;
        };

        // Takes the place of OpenSSL's own verification during the handshake. It notes in the
        // probe whether the store knows the subject, then hands back the verdict of the usual
        // verification.
        int LookUpAuthorityThenVerify(X509_STORE_CTX* io_verification, void* in_probe)
        {
            auto* probe = static_cast<TrustLookupProbe*>(in_probe);
            // The search has a context of its own over the same store, so the one for the real
            // verification stays as OpenSSL prepared it. A search by subject needs neither a
            // certificate nor a chain, hence the two null arguments.
            X509_STORE_CTX* lookup = X509_STORE_CTX_new();
            X509_STORE_CTX_init(lookup, X509_STORE_CTX_get0_store(io_verification), nullptr, nullptr);
            // A search by subject asks the store's lookup methods as well as the objects already
            // loaded. It therefore finds a root in a CA folder, which OpenSSL reads on demand;
            // going through the loaded objects would miss it.
            X509_OBJECT* found = X509_STORE_CTX_get_obj_by_subject(lookup, X509_LU_X509, probe->m_subject);
            probe->m_called = true;
            probe->m_found = (nullptr != found);
            // The object found is the caller's to free, and freeing null does nothing, so both
            // outcomes take the same path.
            X509_OBJECT_free(found);
            X509_STORE_CTX_free(lookup);
            // The callback's result decides the handshake. A fixed 1 would accept whatever
            // certificate the server shows, and the transfer would no longer prove that the
            // TrustedCerts file was in force.
            return X509_verify_cert(io_verification);
        }

        CURLcode SetUpThenWatchTrust(CURL* in_handle, void* io_context, void* in_probe)
        {
            auto* probe = static_cast<TrustLookupProbe*>(in_probe);
            // Setting CURLOPT_SSL_CTX_FUNCTION replaces the callback set before, so the driver's
            // set-up is called here by hand with the client's own settings. Without it the
            // TrustedCerts file would not be loaded. The cast is there because callback data is
            // passed without const.
            const CURLcode code = DriverSupport::SslContextCallback(
                in_handle, io_context, const_cast<DriverSupport::DSSslSettings*>(probe->m_settings));
            SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(io_context), &LookUpAuthorityThenVerify, probe);
            // The code of the driver's set-up is handed on, so that a failure there ends the
            // transfer as it would without the probe.
            return code;
        }

        // libcurl brings a CA file and a CA folder of its own (the system's, /etc/ssl/certs): with
        // them the TrustedCerts file was not the only authority a transfer trusted.
        TEST_F(KApiClientTest, TheTrustedCertsFileIsTheOnlyAuthorityTheTransferTrusts)
        {
            // The test needs a real root of the system to look for, so a machine without the
            // package fails here with its name.
            ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::CaCertificates));
            FILE* bundle = std::fopen("/etc/ssl/certs/ca-certificates.crt", "r");
            ASSERT_NE(nullptr, bundle) << "/etc/ssl/certs/ca-certificates.crt cannot be opened";
            // PEM_read_X509 reads one certificate, the first in the bundle. One is enough: if the
            // system's store were in use, this root would be found in it.
            const std::unique_ptr<X509, decltype(&X509_free)> systemRoot(PEM_read_X509(bundle, nullptr, nullptr, nullptr),
                                                                         &X509_free);
            // Closed before the certificate is checked, as a failed ASSERT leaves the test at once
            // and would leave the file open.
            std::fclose(bundle);
            ASSERT_NE(nullptr, systemRoot);

            TrustOptionsProbe client(nullptr, TrustingSettings(), 300000);
            TrustLookupProbe probe;
            probe.m_settings = &client.GetSslSettings();
            // The name belongs to the certificate and is not a copy, so systemRoot has to outlive
            // the transfer.
            probe.m_subject = X509_get_subject_name(systemRoot.get());
            ASSERT_EQ(CURLE_OK, curl_easy_setopt(client.GetHandle(), CURLOPT_SSL_CTX_FUNCTION, &SetUpThenWatchTrust));
            ASSERT_EQ(CURLE_OK, curl_easy_setopt(client.GetHandle(), CURLOPT_SSL_CTX_DATA, &probe));
            TokenRequest request = MakeRequest(DriverSupport::HTTP_REQUEST_GET, "projects");
            KHTTPResponse response(nullptr, request);
            // The transfer must succeed: that shows the store searched is the one that verified
            // the emulator, and not one left empty by a failed set-up.
            EXPECT_TRUE(client.Execute(request, response));
            ASSERT_TRUE(probe.m_called);
            EXPECT_FALSE(probe.m_found) << "a root of the system's store is trusted beside the TrustedCerts file";
        }

        // The file is parsed once a process, and again when it changes: a file rewritten with
        // another authority is trusted as it now is, for the next transfer.
        TEST_F(KApiClientTest, AChangedTrustedCertsFileIsTrustedAsItNowIs)
        {
            DrovoTest::EmulatorLauncher other(DrovoTest::EmulatorLauncher::Settings{false, false});
            const auto read = [](const std::string& in_path) {
                std::ifstream file(in_path, std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            };
            const std::string ours = read(Service().CaFile().string());
            const std::string theirs = read(other.Service().CaFile().string());
            // With equal texts the rewrite below would change nothing, and the refusal expected
            // after it would have no cause.
            ASSERT_NE(ours, theirs);
            DrovoTest::TempDir folder;
            DriverSupport::DSSslSettings settings = TrustingSettings();
            settings.m_trustedCerts = folder.Write("ca.pem", ours);
            EXPECT_EQ("", FailureKey(settings));
            // Sizes that differ from the file's last one: a rewrite within one tick of the file
            // clock is told by its size.
            folder.Write("ca.pem", theirs + std::string((ours.size() == theirs.size() + 1) ? 2 : 1, '\n'));
            // The newlines added to the text keep the two sizes apart. If ours had 1201 bytes and
            // theirs 1200, one newline would make them equal, so two are added and the file has
            // 1202; in the other cases one is enough. Blank lines after the PEM text do not change
            // the certificate.
            EXPECT_EQ("DSServerHostAndCnSubjectMismatch", FailureKey(settings));
            folder.Write("ca.pem", ours);
            EXPECT_EQ("", FailureKey(settings));
            // A file that no longer holds a certificate must raise an error; the certificates
            // parsed from its former text must not stay in force.
            folder.Write("ca.pem", "no certificate here\n");
            EXPECT_EQ("DSCaCertsFileLoadError", FailureKey(settings));
        }

        // Before: a bundle refused for who may write it answered only "(11058) The trusted
        // certificates file could not be loaded: PATH", the words of a file that holds no PEM, and
        // another account's bundle for all to read was trusted. The refusal names the file and why.
        TEST_F(KApiClientTest, ARefusedTrustedCertsFileIsNamedWithTheReason)
        {
            // The text is that of the emulator's real authority, with which a transfer would
            // succeed. A refusal can then come from the state of the file alone, not from what it
            // holds.
            const std::string authority = [this]
            {
                std::ifstream file(Service().CaFile().string(), std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            }();
            DrovoTest::TempDir folder;
            // The helper hands over a path and the reason expected for it. Each time a new client
            // is made, so the file named is the one its transfer has to judge.
            DrovoTest::ForEachRefusedCertificatesFile(
                folder, authority,
                [this](const std::string& in_path, const std::string& in_reason)
                {
                    DriverSupport::DSSslSettings settings = TrustingSettings();
                    settings.m_trustedCerts = in_path;
                    KApiClient client(nullptr, settings, 300000);
                    TokenRequest request = MakeRequest(DriverSupport::HTTP_REQUEST_GET, "projects");
                    KHTTPResponse response(nullptr, request);
                    try
                    {
                        client.Execute(request, response);
                        ADD_FAILURE() << "the file was trusted";
                    }
                    catch (const ErrorException& e)
                    {
                        EXPECT_EQ("KTrustedCertsFileRefused", KeyOf(e));
                        const auto& parameters = e.GetMessage().GetParameters();
                        // Guards the two reads below. Inside a lambda a failed ASSERT leaves the
                        // lambda and not the test.
                        ASSERT_EQ(2u, parameters.size());
                        EXPECT_EQ(in_path, parameters[0].ToString().GetAsUTF8());
                        EXPECT_EQ(in_reason, parameters[1].ToString().GetAsUTF8());
                    }
                    // The refusal must come before the request is sent, so the token does not go
                    // out over a connection whose authority was turned down.
                    EXPECT_TRUE(Service().Journal().empty());
                });
        }

        TEST_F(KApiClientTest, TheTrustedCertificatesOfAFileAreParsedOnceAndShared)
        {
            const std::string path = Service().CaFile().string();
            // A store may hold revocation lists beside certificates, so the objects are sorted by
            // type. The pointer returned is borrowed from the store and is valid while the store
            // lives; null means that it holds no certificate.
            const auto firstCertificate = [](X509_STORE* in_store) -> X509* {
                STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(in_store);
                for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
                {
                    if (X509_LU_X509 == X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)))
                    {
                        return X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
                    }
                }
                return nullptr;
            };
            const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> first(X509_STORE_new(), &X509_STORE_free);
            const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> second(X509_STORE_new(), &X509_STORE_free);
            ASSERT_TRUE(DriverSupport::AddTrustedCertificates(path, first.get()));
            ASSERT_TRUE(DriverSupport::AddTrustedCertificates(path, second.get()));
            // Two empty stores would both give null and compare equal, so the first is checked for
            // a certificate before the two are compared.
            ASSERT_NE(nullptr, firstCertificate(first.get()));
            // The same certificate object in both: it was read once.
            EXPECT_EQ(firstCertificate(first.get()), firstCertificate(second.get()));

            DrovoTest::TempDir folder;
            const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> refused(X509_STORE_new(), &X509_STORE_free);
            EXPECT_FALSE(DriverSupport::AddTrustedCertificates(folder.Path("absent.pem"), refused.get()));
            EXPECT_FALSE(DriverSupport::AddTrustedCertificates(folder.Write("empty.pem", "# nothing\n"), refused.get()));
            // Both failed calls were given this store, and neither may leave a certificate in it.
            EXPECT_EQ(nullptr, firstCertificate(refused.get()));
        }

        TEST_F(KApiClientTest, TheSystemTrustStoreDoesNotTrustTheTestAuthority)
        {
            DriverSupport::DSSslSettings settings = TrustingSettings();
            // This is the one change from the settings with which other tests succeed. The refusal
            // shows that the system's store takes the place of the emulator's authority and is not
            // added to it.
            settings.m_useSystemTrustStore = true;
            EXPECT_EQ("DSServerHostAndCnSubjectMismatch", FailureKey(settings));
        }

        // No longer looked up before the transfer (which read the name twice): the transfer that
        // reads it says that nothing is there, as the connect did, with the path and the reason.
        TEST_F(KApiClientTest, AMissingAuthorityFileIsReportedAsSuch)
        {
            DriverSupport::DSSslSettings settings = TrustingSettings();
            settings.m_trustedCerts = "/nonexistent/ca.pem";
            KApiClient client(nullptr, settings, 300000);
            TokenRequest request = MakeRequest(DriverSupport::HTTP_REQUEST_GET, "projects");
            KHTTPResponse response(nullptr, request);
            // FailureKey would give the key alone. Here the parameters count too, so the exception
            // is caught by hand, and ADD_FAILURE covers the case that nothing is thrown.
            try
            {
                client.Execute(request, response);
                ADD_FAILURE() << "the transfer went on without the file";
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ("KInvalidFile", KeyOf(e));
                const auto& parameters = e.GetMessage().GetParameters();
                ASSERT_EQ(2u, parameters.size());
                EXPECT_EQ("/nonexistent/ca.pem", parameters[0].ToString().GetAsUTF8());
                // These are the C library's words for ENOENT, so the user reads the system's own
                // reason beside the path.
                EXPECT_EQ("No such file or directory", parameters[1].ToString().GetAsUTF8());
            }
        }

        TEST_F(KApiClientTest, AHostTheCertificateDoesNotNameIsRefusedUnlessHostNameMismatchIsAllowed)
        {
            const std::string name = DrovoTest::OtherLoopbackName();
            if (name.empty())
            {
                GTEST_SKIP() << "no other name of 127.0.0.1 on this machine";
            }
            // The port is the same, so the same emulator answers with the same certificate; the
            // name in the URL is all that differs.
            const std::string url = "https://" + name + ":" + std::to_string(Service().Port());
            DriverSupport::DSSslSettings settings = TrustingSettings();
            EXPECT_EQ("DSServerHostAndCnSubjectMismatch", FailureKey(settings, url));
            settings.m_allowHostNameCNMismatch = true;
            // The same URL now succeeds because the issuer is trusted and the name was the sole
            // objection. With an unknown issuer the same setting does not help, as the test of
            // another authority shows.
            EXPECT_EQ("", FailureKey(settings, url));
        }

        TEST_F(KApiClientTest, TheDebugTraceMasksCredentialsAndLeavesOutBodies)
        {
            DrovoTest::LineLogger log;
            // The log is given to the client and to the response, so the lines of both are
            // searched for secrets.
            KApiClient client(&log, TrustingSettings(), 300000);
            TokenRequest request = MakeRequest(DriverSupport::HTTP_REQUEST_POST, "projects/demo-project/queries");
            request.SetBody(R"({"query":"SELECT 'body-secret' AS x"})");
            // The name is written in lower case because HTTP header names do not depend on case,
            // and the masking must not either.
            request.AddHeader("proxy-authorization", "Basic c2VjcmV0");
            KHTTPResponse response(&log, request);
            client.Execute(request, response);

            const std::string& token = request.GetCredentials().GetToken();
            // The masked lines are looked for as well as the secrets: with an empty trace the
            // checks for absence would pass and prove nothing.
            EXPECT_TRUE(log.AnyLineContains("Authorization: **********"));
            EXPECT_TRUE(log.AnyLineContains("proxy-authorization: **********"));
            EXPECT_TRUE(log.AnyLineContains("Byte size: "));
            EXPECT_FALSE(log.AnyLineContains(token));
            EXPECT_FALSE(log.AnyLineContains("c2VjcmV0"));
            EXPECT_FALSE(log.AnyLineContains("body-secret"));
            EXPECT_TRUE(log.AnyLineContains("Received response with code: 200"));
        }

        TEST_F(KApiClientTest, ProxyCredentialsNeverReachTheLog)
        {
            // The emulator's port takes the proxy's connection and refuses its plain CONNECT.
            DrovoTest::LineLogger log;
            DriverSupport::DSSslSettings settings = TrustingSettings();
            settings.m_proxy =
                std::make_shared<DriverSupport::Proxy>("127.0.0.1", Service().Port(), "proxy-user", "pr0xy-secret");
            KApiClient client(&log, settings, 300000);
            TokenRequest request = MakeRequest(DriverSupport::HTTP_REQUEST_GET, "projects");
            KHTTPResponse response(&log, request);
            // The transfer is bound to fail, but the CONNECT with its credentials has been sent by
            // then. That is enough for the header to come up in the trace.
            EXPECT_THROW(client.Execute(request, response), ErrorException);
            // The proxy's host and port may be traced; it is the credentials that must stay out.
            EXPECT_TRUE(log.AnyLineContains("Using proxy to 127.0.0.1:" + std::to_string(Service().Port())));
            EXPECT_TRUE(log.AnyLineContains("Proxy-Authorization: **********"));
            EXPECT_FALSE(log.AnyLineContains("pr0xy-secret"));
            // Basic credentials are the base64 of "user:password".
            EXPECT_FALSE(log.AnyLineContains("cHJveHktdXNlcjpwcjB4eS1zZWNyZXQ"));
        }

        TEST_F(KApiClientTest, AnInterruptedTransferEndsAsACancelledTask)
        {
            KApiClient client(nullptr, TrustingSettings(), 300000);
            TokenRequest request = MakeRequest(DriverSupport::HTTP_REQUEST_GET, "projects");
            KHTTPResponse response(nullptr, request);
            // Asked for before Execute, so the test needs neither a second thread nor the right
            // moment during the transfer.
            client.InterruptResponse();
            // An interruption is no transfer error: Execute returns true and the status is there.
            // The cancellation comes out in PostProcess, and the response must not ask for a
            // retry, which would run again what was cancelled.
            EXPECT_TRUE(client.Execute(request, response));
            EXPECT_TRUE(response.IsInterrupted());
            EXPECT_EQ(200, response.GetStatusCode());
            EXPECT_THROW(response.PostProcess(), KevraApiExceptions::KTaskCancelledException);
            EXPECT_FALSE(response.ShouldRetry());

            // The next request starts afresh.
            client.Reset();
            // The same request is sent again with a new response, which shows that the client's
            // Reset is enough to clear the interruption.
            KHTTPResponse next(nullptr, request);
            EXPECT_TRUE(client.Execute(request, next));
            EXPECT_FALSE(next.IsInterrupted());
        }

        TEST_F(KApiClientTest, UrlEncodingEscapesAllButTheUnreservedCharacters)
        {
            KApiClient client(nullptr, TrustingSettings(), 300000);
            std::string encoded;
            // "=" becomes %3D, the space %20 and not the "+" of form encoding, and "/" becomes
            // %2F, so the result can stand as one path segment. Letters, digits and "~-._" stay as
            // they are.
            client.URLEncode("a=b c/~-._Z9", encoded);
            EXPECT_EQ("a%3Db%20c%2F~-._Z9", encoded);
        }

        TEST(KApiClientTimeoutTest, AStalledTransferIsAbandonedAfterTheConnectionsTimeOut)
        {
            // Milliseconds are rounded up to whole seconds: 1000 gives 1 and 1001 gives 2.
            // Rounding down would turn 1 ms into 0 seconds.
            EXPECT_EQ(1, KApiClient::StallSeconds(1));
            EXPECT_EQ(1, KApiClient::StallSeconds(1000));
            EXPECT_EQ(2, KApiClient::StallSeconds(1001));
            EXPECT_EQ(15, KApiClient::StallSeconds(15000));
            EXPECT_EQ(300, KApiClient::StallSeconds(300000));
            // A time-out of 0 does not mean "at once": it stands for 300 seconds, here and as
            // 300000 ms in ConnectTimeoutMs.
            EXPECT_EQ(300, KApiClient::StallSeconds(0));
            // 4294967295 ms is 4294967.295 s, rounded up to 4294968. Rounding up by adding 999 in
            // 32 bits would wrap round to 998 and give 0.
            EXPECT_EQ(4294968, KApiClient::StallSeconds(std::numeric_limits<std::uint32_t>::max()));
            EXPECT_EQ(5000, KApiClient::ConnectTimeoutMs(5000));
            EXPECT_EQ(300000, KApiClient::ConnectTimeoutMs(0));
        }

        TEST(KApiClientTimeoutTest, TheServiceIsNeverAskedToHoldAnAnswerLongerThanHalfTheTimeOut)
        {
            // The result is the smaller of the wait wanted and half the time-out. Half of 300000
            // is above 10000, so 10000 stands; half of 15000 is 7500, which wins; half of 1 is 0
            // in whole numbers. A time-out of 0 sets no limit below the 10000 wanted.
            EXPECT_EQ(10000, KApiClient::ServiceWaitMs(0, 10000));
            EXPECT_EQ(10000, KApiClient::ServiceWaitMs(300000, 10000));
            EXPECT_EQ(7500, KApiClient::ServiceWaitMs(15000, 10000));
            EXPECT_EQ(500, KApiClient::ServiceWaitMs(1000, 10000));
            EXPECT_EQ(0, KApiClient::ServiceWaitMs(1, 10000));
        }

        // Before: a refused connection and a name without an address were HY000.
        TEST(KApiClientTimeoutTest, APeerThatCannotBeReachedIsALostConnectionAndOtherFailuresKeepTheirStates)
        {
            struct Case
            {
                CURLcode m_code;
                Support::DiagState m_state;
                // Kept apart from the state, as the two do not go together: CURLE_RECV_ERROR and
                // CURLE_GOT_NOTHING are lost connections too, but there the peer had been reached.
                bool m_unreachable;
            };
            const Case cases[] = {
                {CURLE_COULDNT_CONNECT, Support::DIAG_COMM_LINK_FAILURE, true},
                {CURLE_COULDNT_RESOLVE_HOST, Support::DIAG_COMM_LINK_FAILURE, true},
                {CURLE_COULDNT_RESOLVE_PROXY, Support::DIAG_COMM_LINK_FAILURE, true},
                {CURLE_RECV_ERROR, Support::DIAG_COMM_LINK_FAILURE, false},
                {CURLE_GOT_NOTHING, Support::DIAG_COMM_LINK_FAILURE, false},
                {CURLE_OPERATION_TIMEDOUT, Support::DIAG_TIMEOUT_EXPIRED, false},
                {CURLE_URL_MALFORMAT, Support::DIAG_GENERAL_ERROR, false},
                {CURLE_TOO_MANY_REDIRECTS, Support::DIAG_GENERAL_ERROR, false},
            };
            for (const Case& c : cases)
            {
                // The code is printed with a failure to tell which row it was, and EXPECT lets the
                // remaining rows run.
                EXPECT_EQ(c.m_state, KApiClient::TransferFailureState(c.m_code)) << c.m_code;
                EXPECT_EQ(c.m_unreachable, KApiClient::IsPeerUnreachable(c.m_code)) << c.m_code;
            }
        }
    }
}
