// Every REST route answers the members the driver reads, in the service's shapes.

#include "EmulatorFixture.h"

namespace Drovo::Emulator::Testing
{
    namespace
    {

        using RestRoutesTest = EmulatorTest;

        // One listing request and what its answer has to hold. A case is plain data, so another
        // route is covered by adding a row to the table; the loop that runs the rows knows nothing
        // about single routes.
        struct ListingCase
        {
            // Printed through SCOPED_TRACE with a failure, because the rows share one loop and a
            // line number alone would not tell them apart.
            const char* name;
            std::string target;
            // The HTTP status, compared before the members are. Refusals are cases too: a 404 or
            // 400 row lists members of the error object instead of a listing.
            long status;
            // A number in a path picks an array element, so projects.1.id is the id of the second
            // project. The expected text <missing> asks that the path leads to nothing, which is
            // how a last page proves that it carries no nextPageToken.
            std::vector<std::pair<std::string, std::string>> members; // path, expected text
        };

        // Sends each target in turn and compares only the listed members, so an answer may hold
        // more than a row names. The comparison is by text: error.code is expected as "404"
        // whatever JSON kind it has.
        TEST_F(RestRoutesTest, ListingsAnswerTheMembersTheDriverReads)
        {
            // The paged rows work as pairs. With maxResults=1 the first page of projects holds
            // analytics-project and the token page-1, and sending that token back gives
            // demo-project and no further token. With maxResults=0 the sales tables come back
            // together, so zero does not mean an empty page. Positions matter as well:
            // order_totals is expected before orders, and a change in the listing order breaks the
            // rows that use an index.
            const ListingCase cases[] = {
                {"projects",
                 Rest("projects?prettyPrint=false"),
                 200,
                 {{"projects.0.id", "analytics-project"},
                  {"projects.0.friendlyName", "Analytics Project"},
                  {"projects.1.id", "demo-project"},
                  {"nextPageToken", "<missing>"}}},
                {"projects paged",
                 Rest("projects?prettyPrint=false&maxResults=1"),
                 200,
                 {{"projects.0.id", "analytics-project"}, {"projects.1", "<missing>"}, {"nextPageToken", "page-1"}}},
                {"projects second page",
                 Rest("projects?prettyPrint=false&maxResults=1&pageToken=page-1"),
                 200,
                 {{"projects.0.id", "demo-project"}, {"nextPageToken", "<missing>"}}},
                {"datasets",
                 Rest("projects/demo-project/datasets?prettyPrint=false"),
                 200,
                 {{"datasets.0.datasetReference.datasetId", "bench"},
                  {"datasets.1.datasetReference.datasetId", "demo"},
                  {"datasets.2.datasetReference.datasetId", "sales"}}},
                {"datasets validation page",
                 Rest("projects/analytics-project/datasets?prettyPrint=false&maxResults=1"),
                 200,
                 {{"datasets.0.datasetReference.datasetId", "events"}, {"datasets.0.location", "EU"}}},
                {"datasets of an unknown project",
                 Rest("projects/nowhere/datasets?prettyPrint=false"),
                 404,
                 {{"error.message", "Not found: Project nowhere"}, {"error.errors.0.reason", "notFound"}}},
                {"tables",
                 Rest("projects/demo-project/datasets/sales/tables?prettyPrint=false&maxResults=0"),
                 200,
                 {{"tables.0.tableReference.tableId", "order_totals"},
                  {"tables.0.type", "VIEW"},
                  {"tables.0.view.useLegacySql", "false"},
                  {"tables.1.tableReference.tableId", "orders"},
                  {"tables.1.type", "TABLE"}}},
                {"tables paged",
                 Rest("projects/demo-project/datasets/sales/tables?prettyPrint=false&maxResults=1&pageToken=page-1"),
                 200,
                 {{"tables.0.tableReference.tableId", "orders"}, {"nextPageToken", "<missing>"}}},
                {"tables of an empty dataset",
                 Rest("projects/demo-project/datasets/bench/tables?prettyPrint=false&maxResults=0"),
                 200,
                 {{"tables", "<missing>"}, {"totalItems", "0"}}},
                {"tables of an unknown dataset",
                 Rest("projects/demo-project/datasets/nope/tables?prettyPrint=false&maxResults=0"),
                 404,
                 {{"error.message", "Not found: Dataset demo-project:nope"}}},
                {"routines",
                 Rest("projects/demo-project/datasets/sales/"
                      "routines?prettyPrint=false&readMask=routineType%2Clanguage%2Carguments&maxResults=0"),
                 200,
                 {{"routines.0.routineReference.routineId", "net_price"},
                  {"routines.0.routineType", "SCALAR_FUNCTION"},
                  {"routines.0.language", "SQL"},
                  {"routines.0.arguments.0.name", "gross"},
                  {"routines.0.arguments.0.dataType.typeKind", "NUMERIC"},
                  {"routines.0.arguments.0.mode", "<missing>"},
                  {"routines.1.routineReference.routineId", "refund_order"},
                  {"routines.1.routineType", "PROCEDURE"},
                  {"routines.1.arguments.2.mode", "OUT"},
                  {"routines.1.arguments.3.mode", "INOUT"},
                  {"routines.1.arguments.0.dataType.typeKind", "INT64"}}},
                {"routines paged",
                 Rest("projects/demo-project/datasets/sales/"
                      "routines?prettyPrint=false&readMask=routineType%2Clanguage%2Carguments&maxResults=1"),
                 200,
                 {{"routines.0.routineReference.routineId", "net_price"}, {"nextPageToken", "page-1"}}},
                {"routines of a dataset without any",
                 Rest("projects/demo-project/datasets/demo/routines?prettyPrint=false&maxResults=0"),
                 200,
                 {{"routines", "<missing>"}}},
                {"table schema",
                 Rest("projects/demo-project/datasets/demo/tables/all_types?prettyPrint=false"),
                 200,
                 {{"schema.fields.0.name", "id"},
                  {"schema.fields.0.type", "INT64"},
                  {"schema.fields.0.mode", "REQUIRED"},
                  {"schema.fields.1.type", "INTEGER"},
                  {"schema.fields.4.precision", "20"},
                  {"schema.fields.4.scale", "4"},
                  {"schema.fields.8.maxLength", "40"},
                  {"schema.fields.17.mode", "REPEATED"},
                  {"schema.fields.17.type", "STRING"},
                  {"schema.fields.18.type", "RECORD"},
                  {"schema.fields.18.fields.1.name", "y"},
                  {"schema.fields.18.fields.1.type", "FLOAT64"},
                  {"schema.fields.19.defaultValueExpression", "'seed'"}}},
                {"view schema",
                 Rest("projects/demo-project/datasets/sales/tables/order_totals?prettyPrint=false"),
                 200,
                 {{"type", "VIEW"},
                  {"schema.fields.0.name", "customer_id"},
                  {"schema.fields.0.type", "INT64"},
                  {"schema.fields.1.type", "STRING"},
                  {"view.useLegacySql", "false"}}},
                {"generated table schema",
                 Rest("projects/demo-project/datasets/bench/tables/rows_1000?prettyPrint=false"),
                 200,
                 {{"schema.fields.4.type", "TIMESTAMP"}, {"schema.fields.5.type", "NUMERIC"}, {"numRows", "1000"}}},
                {"unknown table",
                 Rest("projects/demo-project/datasets/demo/tables/missing?prettyPrint=false"),
                 404,
                 {{"error.message", "Not found: Table demo-project:demo.missing"},
                  {"error.status", "NOT_FOUND"},
                  {"error.code", "404"}}},
                {"percent-encoded ids",
                 Rest("projects/demo%2Dproject/datasets/demo/tables/all%5Ftypes?prettyPrint=false"),
                 200,
                 {{"tableReference.tableId", "all_types"}}},
                {"bad page token",
                 Rest("projects/demo-project/datasets?prettyPrint=false&pageToken=xyz"),
                 400,
                 {{"error.errors.0.reason", "invalid"}}},
                {"unknown route", Rest("projects/demo-project/models"), 404, {{"error.code", "404"}}},
            };
            for (const ListingCase& c : cases)
            {
                // The trace lasts until the end of this loop pass, so a failure in any check below
                // names its case.
                SCOPED_TRACE(c.name);
                Answer answer = m_client->Get(c.target);
                // A transfer that failed has no status or body worth comparing. ASSERT returns
                // from the whole test, so the cases after it are not run.
                ASSERT_EQ(CURLE_OK, answer.code);
                // EXPECT lets the case go on after a wrong status, and the body in the message
                // usually holds the service's own reason.
                EXPECT_EQ(c.status, answer.status) << answer.body;
                auto json = answer.Json();
                // The member paths below can only be followed in a document that parsed, so a
                // broken body ends the test here.
                ASSERT_FALSE(json.HasParseError()) << answer.body;
                // Each mismatch is reported on its own with its path, so one run shows every
                // member of the case that differs.
                for (const auto& [path, expected] : c.members)
                    EXPECT_EQ(expected, At(json, path)) << path << " in " << answer.body;
            }
        }

        // Crosses twelve routes with two tokens, 24 requests in all, and expects the same refusal
        // from each. A route added to the service is covered only once it is added to this table.
        TEST_F(RestRoutesTest, EveryRestRouteRefusesAMissingOrUnknownBearerToken)
        {
            // The job id j is not created by this test. Expecting 401 for it, and not 404, means
            // that the token is judged before the job is looked up.
            const std::pair<const char*, std::string> routes[] = {
                {"POST", Rest("projects/demo-project/queries")},
                {"POST", Rest("projects/demo-project/jobs")},
                {"GET", Rest("projects/demo-project/queries/j")},
                {"GET", Rest("projects/demo-project/jobs/j")},
                {"POST", Rest("projects/demo-project/jobs/j/cancel")},
                {"GET", Rest("projects/demo-project/jobs")},
                {"POST", Rest("projects/demo-project/datasets")},
                {"GET", Rest("projects/demo-project/datasets")},
                {"GET", Rest("projects")},
                {"GET", Rest("projects/demo-project/datasets/demo/routines")},
                {"GET", Rest("projects/demo-project/datasets/demo/tables")},
                {"GET", Rest("projects/demo-project/datasets/demo/tables/customers")},
            };
            // The empty string stands for the missing token and the other one for a token that was
            // not issued.
            for (const std::string& token : {std::string(), std::string("not-a-token")})
            {
                // The client keeps the token for its later requests, so it is set once for each
                // pass over the routes.
                m_client->SetToken(token);
                for (const auto& [method, target] : routes)
                {
                    // The token is put in quotes so that the empty one can still be seen in the
                    // trace.
                    SCOPED_TRACE(std::string(method) + " " + target + " token '" + token + "'");
                    // GET and POST get the same arguments here, so the requests of one pass differ
                    // only in method and target.
                    Answer answer = m_client->Request(method, target, "{}", "*/*", true);
                    // The checks are EXPECT ones, so a route that lets the request through does
                    // not hide the routes after it.
                    EXPECT_EQ(401, answer.status);
                    auto json = answer.Json();
                    EXPECT_EQ("401", At(json, "error.code"));
                    EXPECT_EQ("UNAUTHENTICATED", At(json, "error.status"));
                    // Only the presence of a reason is checked; its text may differ between the
                    // two tokens without failing the test.
                    EXPECT_NE("<missing>", At(json, "error.errors.0.reason"));
                    // The header has to name the Bearer scheme somewhere in its value; what else
                    // it holds is left open.
                    EXPECT_NE(std::string::npos, answer.Header("WWW-Authenticate").find("Bearer"));
                }
            }
        }

        // Compares chosen cells of a four-row table with their exact text, then walks the whole
        // answer once more to check the JSON kind of each cell.
        TEST_F(RestRoutesTest, RowsCarryEveryScalarAsAStringInTheServiceTextForm)
        {
            // The order by id is what ties rows.0 to rows.3 to fixed rows of the table; without it
            // the paths below could point at other rows.
            Answer answer = Query("SELECT * FROM `demo-project.demo.all_types` ORDER BY id", "\"useLegacySql\":false");
            ASSERT_EQ(200, answer.status) << answer.body;
            auto json = answer.Json();
            // In rows.R.f.C.v, R is the row and C the column, both counted from 0. Timestamps are
            // seconds since 1970 with an exponent: 1.705326330123456E9 is 1705326330.123456
            // seconds, 2024-01-15 13:45:30.123456 UTC. An empty array is [] and an empty byte
            // string is empty text, while a NULL cell is null, so the three stay distinct. The
            // largest INT64, 9223372036854775807, shows why numbers travel as text: a reader that
            // keeps JSON numbers as doubles would round it.
            const std::pair<std::string, std::string> cells[] = {
                {"rows.0.f.0.v", "1"},
                {"rows.0.f.1.v", "42"},
                {"rows.0.f.2.v", "3.5"},
                {"rows.0.f.3.v", "-0.25"},
                {"rows.0.f.4.v", "12345.6789"},
                {"rows.0.f.5.v", "123456789012345678901234567890.12345678901234567890123456789012345678"},
                {"rows.0.f.6.v", "true"},
                {"rows.0.f.7.v", "false"},
                {"rows.0.f.8.v", "first row"},
                {"rows.0.f.9.v", "AAFiaW5hcnk="},
                {"rows.0.f.10.v", "2024-01-15"},
                {"rows.0.f.11.v", "13:45:30.123456"},
                {"rows.0.f.12.v", "2024-01-15T13:45:30.5"},
                {"rows.0.f.13.v", "1.705326330123456E9"},
                {"rows.0.f.14.v", "POINT(-122.35 47.62)"},
                {"rows.0.f.15.v", "{\"key\": \"value\", \"n\": [1, 2]}"},
                {"rows.0.f.16.v", "1-2 3 4:5:6.789"},
                {"rows.0.f.17.v", "[{\"v\":\"red\"},{\"v\":\"green\"}]"},
                {"rows.0.f.18.v", "{\"f\":[{\"v\":\"1\"},{\"v\":\"2.5\"},{\"v\":\"p1\"}]}"},
                {"rows.0.f.19.v", "seed"},
                {"rows.1.f.2.v", "1e+308"},
                {"rows.1.f.3.v", "Infinity"},
                {"rows.1.f.9.v", ""},
                {"rows.1.f.12.v", "1999-12-31T23:59:59.999999"},
                {"rows.1.f.13.v", "-1.0E0"},
                {"rows.1.f.17.v", "[]"},
                {"rows.1.f.18.v", "{\"f\":[{\"v\":\"-1\"},{\"v\":null},{\"v\":null}]}"},
                {"rows.2.f.1.v", "null"},
                {"rows.2.f.8.v", "null"},
                {"rows.2.f.13.v", "null"},
                {"rows.2.f.18.v", "null"},
                {"rows.3.f.1.v", "9223372036854775807"},
                {"rows.3.f.2.v", "-Infinity"},
                {"rows.3.f.3.v", "NaN"},
                {"rows.3.f.9.v", "//4="},
                {"rows.3.f.13.v", "2.53402300799999999E11"},
                {"rows.3.f.18.v", "{\"f\":[{\"v\":\"7\"},{\"v\":\"0.5\"},{\"v\":\"positional\"}]}"},
            };
            // The path goes into the message because the expected text alone does not say which
            // cell differs.
            for (const auto& [path, expected] : cells)
                EXPECT_EQ(expected, At(json, path)) << path;
            // Four rows match the highest row index used above, rows.3.
            EXPECT_EQ("4", At(json, "totalRows"));
            EXPECT_EQ("true", At(json, "jobComplete"));
            EXPECT_EQ("RECORD", At(json, "schema.fields.18.type"));
            EXPECT_EQ("REPEATED", At(json, "schema.fields.17.mode"));
            // Every scalar cell is a JSON string or null, never a number or a boolean.
            for (const auto& row : json["rows"].GetArray())
            {
                // At answers with text, so the kind of a cell has to be read from the JSON value
                // itself.
                for (const auto& cell : row["f"].GetArray())
                {
                    // Arrays and objects are let through for the REPEATED column 17 and the RECORD
                    // column 18. The loop looks at the outer cells only; the values nested in
                    // those two columns are covered by their exact text above.
                    EXPECT_TRUE(cell["v"].IsString() || cell["v"].IsNull() || cell["v"].IsArray() ||
                                cell["v"].IsObject());
                }
            }
        }

    } // namespace
} // namespace Drovo::Emulator::Testing
