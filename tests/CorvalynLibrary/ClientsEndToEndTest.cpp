// The driver as its users reach it from other programs, through the unixODBC driver manager against
// the emulator on 127.0.0.1 over TLS: isql and iusql (ANSI and wide calls) by data source name and
// by connection string, and Perl DBI with DBD::ODBC. Each client runs as a child process that
// loads the driver library registered with odbcinst in the process's private folder.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/InstalledPackages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
    constexpr const char* DSN = "CorvalynClients";

    using DrovoTest::RunShell;

    class ClientsEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        static void SetUpTestSuite()
        {
            StartSuite();
            std::ofstream(s_folder + "/clients-dsn.tmpl") << "[" << DSN << "]\n"
                                                          << DrovoTest::OdbcIniLines(ConnectionString());
            RunShell("odbcinst -i -s -l -f '" + s_folder + "/clients-dsn.tmpl' 2>&1");
            // iusql copies its input line onto itself with strncpy, which the sanitizer's check of the
            // clients' own calls would stop at.
            std::ofstream(s_folder + "/client-suppressions.txt") << "interceptor_via_lib:iusql\n";
        }

        static std::string ConnectionString() { return ServiceAccountConnection(); }

        // The environment of a client process that loads the driver library.
        static std::string Client()
        {
            return DrovoTest::SanitizerPreload() + "ASAN_OPTIONS=detect_leaks=0:suppressions=" + s_folder +
                   "/client-suppressions.txt ";
        }

        // What the client prints (standard output and error) when it reads in_input, one statement a
        // line. in_client is "isql" or "iusql"; in_byConnectionString connects with SQLDriverConnect.
        static std::string RunIsql(const std::string& in_client, bool in_byConnectionString, const std::string& in_input)
        {
            const std::string input = s_folder + "/isql-input.sql";
            std::ofstream(input) << in_input;
            const std::string target = in_byConnectionString ? "'" + ConnectionString() + "' -k" : std::string(DSN);
            return RunShell(Client() + in_client + " " + target + " -v -b -d'|' -c < '" + input +
                            "' 2>&1");
        }

    };

    // iusql (2.3.11) has no connection-string form: it connects by data source name only.
    TEST_F(ClientsEndToEndTest, IsqlAndIusqlConnectAndQueryByNameAndByConnectionString)
    {
        struct Case
        {
            const char* m_client;
            bool m_byConnectionString;
        };
        for (const Case& c : {Case{"isql", false}, Case{"isql", true}, Case{"iusql", false}})
        {
            const std::string output = RunIsql(
                c.m_client, c.m_byConnectionString,
                "SELECT customer_id, name, signed_up FROM `demo.customers` WHERE country = 'US' ORDER BY customer_id\n");
            const std::string what = std::string(c.m_client) + (c.m_byConnectionString ? " by connection string" : " by name");
            EXPECT_NE(std::string::npos, output.find("customer_id|name|signed_up\n")) << what << "\n" << output;
            EXPECT_NE(std::string::npos, output.find("2|Grace Hopper|2021-07-15\n3|Katherine Johnson|2022-02-02\n"))
                << what << "\n" << output;
            EXPECT_EQ(std::string::npos, output.find("ERROR")) << what << "\n" << output;
            EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << what << "\n" << output;
        }
    }

    // A refused statement shows the service's message under its SQLSTATE, in the ODBC version the
    // client asked for (isql speaks ODBC 2 unless given -3; iusql prints messages without states),
    // and the session goes on.
    TEST_F(ClientsEndToEndTest, IsqlReportsAnErrorWithItsSqlState)
    {
        struct Case
        {
            const char* m_client;
            const char* m_options;
            const char* m_statement;
            const char* m_state;
            const char* m_text;
        };
        const char* missing = "SELECT * FROM `demo.no_such_table`";
        const char* missingText = "Not found: Table demo-project:demo.no_such_table";
        const Case cases[] = {
            {"isql", "-3", missing, "[42S02]", missingText},
            {"isql", "", missing, "[S0002]", missingText},
            {"iusql", "", missing, "", missingText},
            {"isql", "-3", "SELEC 1", "[42000]", "Syntax error: Unexpected keyword SELEC"},
        };
        for (const Case& c : cases)
        {
            const std::string what = std::string(c.m_client) + " " + c.m_options + " " + c.m_statement;
            const std::string output =
                RunIsql(std::string(c.m_client) + " " + c.m_options, false,
                        std::string(c.m_statement) + "\nSELECT 'still here' AS s\n");
            const std::size_t state = output.find(c.m_state);
            ASSERT_NE(std::string::npos, state) << what << "\n" << output;
            EXPECT_NE(std::string::npos, output.find(c.m_text, state)) << what << "\n" << output;
            EXPECT_NE(std::string::npos, output.find("still here", state)) << what << "\n" << output;
        }
    }

    // Each result of a script shows its own columns and rows, and a data change its count.
    TEST_F(ClientsEndToEndTest, IsqlShowsEveryResultOfAScript)
    {
        for (const char* client : {"isql", "iusql"})
        {
            const std::string output = RunIsql(
                client, false,
                "SELECT name, country FROM `demo.customers` WHERE customer_id <= 2 ORDER BY customer_id; "
                "SELECT order_id, status, customer_id FROM `sales.orders` WHERE order_id = 1004; "
                "SELECT 42 AS answer\n");
            const char* expected[] = {"name|country\nAda Lovelace|GB\nGrace Hopper|US\n",
                                      "order_id|status|customer_id\n1004|cancelled|3\n", "answer\n42\n"};
            std::size_t at = 0;
            for (const char* result : expected)
            {
                const std::size_t found = output.find(result, at);
                ASSERT_NE(std::string::npos, found) << client << ": " << result << "\n" << output;
                at = found + std::string(result).size();
            }
            EXPECT_EQ(std::string::npos, output.find("ERROR")) << client << "\n" << output;
        }
    }

    // LogLevel and LogPath in the connection string give a connection log in that folder, which
    // names what ran and holds no secret of the key file.
    TEST_F(ClientsEndToEndTest, AConnectionLogIsWrittenWhereLogPathSaysWithoutSecrets)
    {
        const std::string logs = s_folder + "/logs";
        RunShell("rm -rf '" + logs + "' && mkdir -p '" + logs + "'");
        const std::string input = s_folder + "/isql-input.sql";
        std::ofstream(input) << "SELECT 'logged' AS s\n";
        const std::string output =
            RunShell(Client() + "isql '" + ConnectionString() + "LogLevel=TRACE;LogPath=" + logs +
                     ";' -k -v -b < '" + input + "' 2>&1");
        ASSERT_NE(std::string::npos, output.find("logged")) << output;
        const std::string log = RunShell("cat '" + logs + "'/*.log 2>/dev/null");
        EXPECT_NE(std::string::npos, log.find("SELECT 'logged' AS s")) << log.substr(0, 2000);
        // A line from the middle of the private key, and the access token the connection was given.
        std::string key;
        std::getline(std::ifstream(Service().Settings().serviceAccountKeyFile), key, '\0');
        const std::size_t keyLine = key.find("\\n", key.find("BEGIN PRIVATE KEY"));
        ASSERT_NE(std::string::npos, keyLine) << key;
        EXPECT_EQ(std::string::npos, log.find(key.substr(keyLine + 2, 40)));
        const auto calls = Service().Journal(Drovo::Emulator::Route::JobsQuery);
        ASSERT_FALSE(calls.empty());
        const std::string authorization = calls.back().Header("Authorization");
        ASSERT_EQ(0u, authorization.find("Bearer ")) << authorization;
        EXPECT_EQ(std::string::npos, log.find(authorization.substr(7))) << "the access token is logged";
        RunShell("rm -rf '" + logs + "'");
    }

    TEST_F(ClientsEndToEndTest, PerlDbiConnectsQueriesWithPlaceholdersAndReadsTheCatalog)
    {
        ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::PerlDbdOdbc));
        const std::string script = s_folder + "/dbi.pl";
        std::ofstream(script) << R"PERL(use strict;
use warnings;
use DBI;
my %attributes = (RaiseError => 1, PrintError => 0, AutoCommit => 1);
my $dbh = DBI->connect("dbi:ODBC:$ARGV[0]", undef, undef, \%attributes);
$dbh->disconnect;
$dbh = DBI->connect("dbi:ODBC:$ARGV[1]", undef, undef, \%attributes);
print "connected by name\n";
my $sth = $dbh->prepare('SELECT customer_id, name, vip FROM `demo.customers` WHERE country = ? AND customer_id > ? ORDER BY customer_id');
for my $set (['US', 0], ['GB', 0], ['US', 2]) {
    $sth->execute(@$set);
    while (my @row = $sth->fetchrow_array) {
        print 'row ', join('|', map { defined $_ ? $_ : 'NULL' } @row), "\n";
    }
}
print 'columns ', join('|', @{$sth->{NAME}}), "\n";
my $count = $dbh->do('UPDATE `sales.orders` SET status = UPPER(status) WHERE status = ?', undef, 'shipped');
$dbh->do('UPDATE `sales.orders` SET status = LOWER(status)');
print "updated $count\n";
$sth = $dbh->table_info('demo-project', 'sales', '%', undef);
while (my $table = $sth->fetchrow_hashref) {
    print "table $table->{TABLE_SCHEM}.$table->{TABLE_NAME} $table->{TABLE_TYPE}\n";
}
$sth = $dbh->column_info('demo-project', 'sales', 'orders', '%');
while (my $column = $sth->fetchrow_hashref) {
    print "column $column->{ORDINAL_POSITION} $column->{COLUMN_NAME} $column->{TYPE_NAME} $column->{DATA_TYPE}\n";
}
eval { $dbh->do('SELECT * FROM `sales.no_such_table`'); };
print "error $DBI::state\n";
$dbh->disconnect;
)PERL";
        const std::string output = RunShell(Client() + "perl '" + script + "' '" +
                                            ConnectionString() + "' 'DSN=" + DSN + "' 2>&1");
        const char* expected[] = {
            "connected by name\n",
            "row 2|Grace Hopper|0\nrow 3|Katherine Johnson|1\n",
            "row 1|Ada Lovelace|1\n",
            "row 3|Katherine Johnson|1\n",
            "columns customer_id|name|vip\n",
            "updated 3\n",
            "table sales.order_totals VIEW\ntable sales.orders TABLE\n",
            "column 1 order_id INT64 -5\ncolumn 2 customer_id INT64 -5\ncolumn 3 amount NUMERIC 2\n"
            "column 4 ordered_at TIMESTAMP 93\ncolumn 5 status STRING 12\n",
            "error 42S02\n",
        };
        std::size_t at = 0;
        for (const char* line : expected)
        {
            const std::size_t found = output.find(line, at);
            ASSERT_NE(std::string::npos, found) << line << "\n" << output;
            at = found + std::string(line).size();
        }
        EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << output;
    }
}
