// Bad input never brings the emulator down: mutated requests against the service logic, and edge
// inputs of its parsers as cases. (A libFuzzer run over the same entry point, tools/emulator/fuzz,
// found nothing further.)

#include "EmulatorFixture.h"

#include "Emulator/Service.h"
#include "Emulator/SqlText.h"

#include <random>

namespace Drovo::Emulator::Testing
{
    namespace
    {

        // Sends damaged and borderline requests straight to Service::Handle, with no network in
        // between, and checks that an orderly reply comes back. The valid requests in kSeeds are
        // altered by Mutate and passed on by Send, while a second test sends a fixed list of edge
        // inputs. Both share one Service and one access token, made before the first test and kept
        // until the last, so whatever a request creates is still there for the next. SplitScript
        // is tested apart from this, on plain strings.
        class RequestParsingTest : public ::testing::Test
        {
        protected:
            // Runs once for the suite. The statements go directly to the data layer and depend on
            // their order: the dataset p.d before its table, and the table before its row. The
            // names are those used by the requests below, so that an altered request can still
            // reach real data.
            static void SetUpTestSuite()
            {
                Options options;
                options.maxPageRows = 50;
                s_service = new Service(options);
                s_service->SetBaseUrl("https://localhost:1");
                QueryContext context;
                s_service->Data().Run(context, "CREATE SCHEMA `p.d`");
                s_service->Data().Run(context, "CREATE SCHEMA `p.bench`");
                s_service->Data().Run(
                    context, "CREATE TABLE `p.d.t` (a INT64, b STRING, c ARRAY<STRUCT<x INT64>>, d TIMESTAMP)");
                // The array of structs is written as JSON text inside a SQL string, which gives
                // the seed query a nested value to return.
                s_service->Data().Run(context,
                                      "INSERT INTO `p.d.t` VALUES (1, 'x', '[{\"x\":1}]', '2020-01-01 00:00:00 UTC')");
                // Send puts this token in each request, so it has to be issued before the first
                // test runs.
                s_token = s_service->IssueAccessToken();
            }
            // The suite owns the service through a raw pointer, so it is freed here after the last
            // test.
            static void TearDownTestSuite()
            {
                delete s_service;
                s_service = nullptr;
            }

            // The headers are always in order, so a refusal comes from the target or the body and
            // not from a missing token. The one wildcard content type serves both the JSON bodies
            // and the form bodies.
            static WireReply Send(std::string method, std::string target, std::string body)
            {
                WireRequest request;
                request.method = std::move(method);
                request.target = std::move(target);
                request.headers = {{"Authorization", "Bearer " + s_token}, {"Content-Type", "*/*"}};
                request.body = std::move(body);
                return s_service->Handle(request);
            }

            // Static because the suite's setup runs before any test object exists, and GoogleTest
            // makes a new object for each test.
            static Service* s_service;
            static std::string s_token;
        };

        Service* RequestParsingTest::s_service = nullptr;
        std::string RequestParsingTest::s_token;

        // A request as plain C strings, so a body written here cannot contain a NUL byte. Mutate
        // works on std::string and can add one.
        struct Seed
        {
            const char* method;
            const char* target;
            const char* body;
        };

        // Well-formed requests to start from, since small changes to them get further into the
        // parsers than random bytes would. Several name the job cvOdbcJob_1, so a round that reads
        // results or lists children can meet a job that an earlier round inserted.
        const Seed kSeeds[] = {
            {"POST", "/corvalyn/v2/projects/p/queries?prettyPrint=false",
             R"j({"query":"SELECT a, b, c FROM `p.d.t` WHERE a = ?","dryRun":false,"maxResults":10,"useLegacySql":false,"timeoutMs":10000,"useQueryCache":true,"createSession":true,"location":"US","defaultDataset":{"projectId":"p","datasetId":"d"},"connectionProperties":[{"key":"k","value":"v"}],"parameterMode":"POSITIONAL","queryParameters":[{"parameterType":{"type":"INT64"},"parameterValue":{"value":"1"}}]})j"},
            {"POST", "/corvalyn/v2/projects/p/jobs?prettyPrint=false",
             R"j({"jobReference":{"projectId":"p","jobId":"cvOdbcJob_1","location":"US"},"configuration":{"dryRun":false,"query":{"query":"SELECT 1; SELECT * FROM `p.bench.rows_10`","useQueryCache":true,"useLegacySql":false,"createSession":false,"allowLargeResults":true,"writeDisposition":"WRITE_TRUNCATE","destinationTable":{"projectId":"p","datasetId":"d","tableId":"x"}}}})j"},
            {"GET",
             "/corvalyn/v2/projects/p/queries/"
             "cvOdbcJob_1?prettyPrint=false&timeoutMs=10000&maxResults=5&pageToken=page-1&location=US",
             ""},
            {"GET",
             "/corvalyn/v2/projects/p/jobs?prettyPrint=false&parentJobId=cvOdbcJob_1&projection=full&maxResults=1", ""},
            {"POST", "/corvalyn/v2/projects/p/datasets?prettyPrint=false",
             R"j({"defaultTableExpirationMs":"3600000","datasetReference":{"projectId":"p","datasetId":"tmp"}})j"},
            {"GET", "/corvalyn/v2/projects/p/datasets/d/tables/t?prettyPrint=false", ""},
            {"GET",
             "/corvalyn/v2/projects/p/datasets/d/"
             "routines?prettyPrint=false&readMask=routineType%2Clanguage%2Carguments&maxResults=0",
             ""},
            {"POST", "/token",
             "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=a.b.c&prettyPrint=false"},
            {"POST", "/token",
             "code=c&client_id=x&client_secret=y&redirect_uri=http%3A%2F%2Flocalhost%3A1&grant_type=authorization_"
             "code"},
            {"POST", "/v1/token",
             R"j({"audience":"a","grantType":"g","subjectToken":"t","options":"{\"userProject\":\"p\"}"})j"},
            {"GET",
             "/o/oauth2/"
             "auth?response_type=code&client_id=emulator-client-id&redirect_uri=http%3A%2F%2Flocalhost%3A9&scope=%"
             "2Fauth%2Fquorvane&state=s",
             ""},
        };

        // Applies one to four random edits to its own copy of the text: erase, insert a piece,
        // overwrite a byte, cut off the end, or repeat a part. Later edits work on the outcome of
        // earlier ones.
        std::string Mutate(std::string text, std::mt19937& random)
        {
            // Fragments that mean something to a parser: broken percent escapes, quotes and
            // brackets, comment openers, and numbers out of range, such as 99999999999999999999,
            // which does not fit in 64 bits. The NUL is built with a length because a string made
            // from the literal "\0" would be empty.
            static const std::string kPieces[] = {"%",
                                                  "%zz",
                                                  "\\",
                                                  "\"",
                                                  "'",
                                                  "`",
                                                  "?",
                                                  ";",
                                                  "{",
                                                  "}",
                                                  "[",
                                                  "]",
                                                  ",",
                                                  ":",
                                                  "\xff",
                                                  std::string(1, '\0'),
                                                  "null",
                                                  "1e999",
                                                  "-1",
                                                  "BEGIN",
                                                  "END",
                                                  "/",
                                                  "//",
                                                  "page-",
                                                  "99999999999999999999",
                                                  "\\u0000",
                                                  "/*",
                                                  "--"};
            int edits = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < edits; ++i)
            {
                // The position can equal the length, which is valid for an insert at the end but
                // not for overwriting a byte. A text of 5 characters gives 0 to 5, so the cases
                // that need an existing character check for it.
                std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
                switch (random() % 5)
                {
                    case 0:
                        if (!text.empty() && at < text.size())
                            text.erase(at, 1 + random() % 8);
                        break;
                    case 1:
                        text.insert(at, kPieces[random() % std::size(kPieces)]);
                        break;
                    case 2:
                        if (at < text.size())
                            text[at] = static_cast<char>(random() % 256);
                        break;
                    case 3:
                        // Cuts the text at the position. At 0 nothing is left, and from then on
                        // only inserting a piece can change the text.
                        text.resize(at);
                        break;
                    default:
                        // The check is needed because taking a remainder by a size of zero is
                        // undefined. Up to 15 characters are copied from anywhere in the text, and
                        // a length of 0 leaves it as it was.
                        if (!text.empty())
                            text.insert(at, text.substr(random() % text.size(), random() % 16));
                        break;
                }
            }
            return text;
        }

        TEST_F(RequestParsingTest, MutatedRequestsGetAnAnswerInTheServiceShape)
        {
            // The fixed seed lets the same build repeat the same 4000 requests, so a failing round
            // can be run again.
            std::mt19937 random(20261213);
            for (int round = 0; round < 4000; ++round)
            {
                const Seed& seed = kSeeds[random() % std::size(kSeeds)];
                // One round in three alters the target and the others alter the body, never both.
                // The intact half keeps the request close enough to valid to reach the code behind
                // it.
                bool mutateTarget = random() % 3 == 0;
                std::string target = mutateTarget ? Mutate(seed.target, random) : seed.target;
                std::string body = mutateTarget ? seed.body : Mutate(seed.body, random);
                WireReply reply = Send(seed.method, target, body);
                // The target and body are printed on failure because they are the only record of
                // what was sent. A 500 passes here, unlike in the edge cases below, which rule it
                // out.
                ASSERT_GE(reply.status, 200) << target << "\n" << body;
                ASSERT_LT(reply.status, 600);
                // Compares only the start of the content type, so a charset after it does not
                // matter. Replies of other types are checked for their status alone.
                if (reply.contentType.rfind("application/json", 0) == 0)
                {
                    rapidjson::Document json;
                    // The length is passed so that a NUL byte in the reply does not end the parse
                    // early.
                    json.Parse(reply.body.c_str(), reply.body.size());
                    ASSERT_FALSE(json.HasParseError()) << target << "\n" << body << "\n" << reply.body;
                    // The code is compared only when the error is an object. OAuth replies give
                    // the error as a plain string, which has no code inside.
                    if (reply.status >= 400 && json.HasMember("error") && json["error"].IsObject())
                    {
                        EXPECT_EQ(reply.status, json["error"]["code"].GetInt());
                    }
                }
            }
        }

        // Edge inputs of the parsers (page tokens at the limits, stray escapes, unterminated SQL, empty
        // type lists, JWT parts that decode to nothing), each answered with a refusal, never a fault.
        TEST_F(RequestParsingTest, EdgeInputsAreRefusedInTheServiceShape)
        {
            // Each entry aims at one limit. The token page-18446744073709551616 is one more than
            // an unsigned 64-bit number can hold, and the two backslashes in the JSON of the
            // SELECT become one, which leaves the SQL string unclosed.
            const Seed cases[] = {
                {"GET", "/corvalyn/v2/projects/p/queries/x?pageToken=page-", ""},
                {"GET", "/corvalyn/v2/projects/p/queries/x?pageToken=page-18446744073709551616", ""},
                {"GET", "/corvalyn/v2/projects/p/datasets?maxResults=-1", ""},
                {"GET", "/%", ""},
                {"GET", "/corvalyn/v2/projects/p/datasets/d/tables/t?x=%", ""},
                {"POST", "/corvalyn/v2/projects/p/queries", R"j({"query":"SELECT '\\"})j"},
                {"POST", "/corvalyn/v2/projects/p/queries", R"j({"query":"BEGIN SELECT 1"})j"},
                {"POST", "/corvalyn/v2/projects/p/queries",
                 R"j({"query":"CREATE TABLE `p.d.n` (a ARRAY<ARRAY<INT64>>)"})j"},
                {"POST", "/corvalyn/v2/projects/p/queries", R"j({"query":"CREATE TABLE `p.d.n2` (a STRUCT<>)"})j"},
                {"POST", "/corvalyn/v2/projects/p/queries", R"j({"query":"CREATE TABLE `.d.`"})j"},
                {"POST", "/corvalyn/v2/projects/p/queries", R"j({"query":"SELECT * FROM `p.bench.rows_`"})j"},
                {"POST", "/corvalyn/v2/projects/p/queries", R"j({"query":"SELECT x'41' /* open"})j"},
                {"POST", "/corvalyn/v2/projects/p/queries", R"j({"query":"DROP SCHEMA"})j"},
                {"POST", "/corvalyn/v2/projects/p/queries", R"j({"query":"CREATE FUNCTION `p.d.f`("})j"},
                {"POST", "/corvalyn/v2/projects/p/queries", "{\"query\":\"SELECT 1\",\"maxResults\":1e999}"},
                {"POST", "/token", "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=..."},
                {"POST", "/token",
                 "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=QQ%3D%3D.QQ%3D%3D.QQ%3D%"
                 "3D"},
            };
            for (const Seed& c : cases)
            {
                // Names the request in the failure message, since the cases have no names of their
                // own.
                SCOPED_TRACE(std::string(c.target) + " " + c.body);
                WireReply reply = Send(c.method, c.target, c.body);
                EXPECT_GE(reply.status, 200);
                // Any status from 200 up except 500 passes, so the test does not fix which refusal
                // a case gets.
                EXPECT_NE(500, reply.status) << reply.body;
            }
        }

        TEST(SqlTextTest, ScriptsSplitOutsideStringsCommentsAndRoutineBodies)
        {
            // The second case keeps the semicolons inside the quotes and the comment, and the
            // comment stays with its statement. "begin transaction" ends at its semicolon, while
            // the BEGIN of a procedure body holds everything up to its END together. Pieces with
            // only blanks or comments are dropped, so the last case gives an empty list.
            const std::pair<std::string, std::vector<std::string>> cases[] = {
                {"SELECT 1; SELECT 2;", {"SELECT 1", "SELECT 2"}},
                {"SELECT ';' -- ;\n; SELECT \"a;b\"", {"SELECT ';' -- ;\n", "SELECT \"a;b\""}},
                {"begin transaction; insert into t values (1); commit transaction;",
                 {"begin transaction", "insert into t values (1)", "commit transaction"}},
                {"CREATE PROCEDURE `p.d.x`() BEGIN SELECT 1; SELECT 2; END; SELECT 3",
                 {"CREATE PROCEDURE `p.d.x`() BEGIN SELECT 1; SELECT 2; END", "SELECT 3"}},
                {" ; /* only */ ; ", {}},
            };
            for (const auto& [script, expected] : cases)
            {
                SCOPED_TRACE(script);
                // Whole lists are compared, so the number of statements, their order and the
                // blanks kept in them all count.
                EXPECT_EQ(expected, SplitScript(script));
            }
        }

    } // namespace
} // namespace Drovo::Emulator::Testing
