// A secret mistyped in a connection string (an undoubled "}", a stray ";" or "="): no piece of it
// in any line, refusal or diagnostic (LogMaskingSuite.h).
#include "CorvalynLibrary/LogMaskingSuite.h"

namespace
{
    using namespace DrovoTest::LogMasking;


    // Before: a secret mistyped in a connection string was cut by the parse, and its rest became
    // settings of their own that the settings lines logged in clear: an undoubled "}" in braces
    // ("ClientSecret={Ab}cdEFGH12};Timeout=60" logged "cdEFGH12};Timeout: 60"), a ";" and "="
    // unbraced ("ProxyPwd=Pa;ss=word99" logged "ss: word99"). Each name a secret is given under, in
    // each shape a mistyped secret takes (and a secret setting inside another setting's braced
    // value), its text beyond ASCII: no run of four bytes of the secret, as meant, stands in any
    // line of the connection's log at LogLevel 6, the driver-wide log at LogLevel 6, the
    // developer trace, or what the application was told.
    TEST_F(LogMaskingEndToEndTest, AMistypedSecretLeavesNoPartOfItselfInAnyLogLine)
    {
        const char* const names[] = {"ProxyPwd",          "ClientId",          "BYOID_SubjectToken",
                                     "ClientSecret",      "KeyFile",           "KeyFilePath",
                                     "P12CustomPwd",      "RefreshToken",      "Auth_AccessToken",
                                     "Auth_Client_ID",    "Auth_Client_Secret", "Auth_RefreshToken",
                                     "AuthorizationUrl",  "Auth_BaseRedirectUri", "Auth_CompletedRedirectUri",
                                     "PWD",               "password"};
        // How the secret is written (in_tag makes it one of its own) and the secret as meant.
        struct Shape
        {
            const char* m_name;
            std::string (*m_written)(const std::string& in_name, const std::string& in_tag);
            std::string (*m_meant)(const std::string& in_tag);
        };
        const Shape shapes[] = {
            {"an undoubled } in braces",
             [](const std::string& n, const std::string& t) { return n + "={Qx}Ty7Vb" + t + "Wz9ü};Timeout=60;"; },
             [](const std::string& t) { return "Qx}Ty7Vb" + t + "Wz9ü"; }},
            {"a ; and = unbraced", [](const std::string& n, const std::string& t) { return n + "=Pq;Zs=Wo7Rd" + t + "ßé;"; },
             [](const std::string& t) { return "Pq;Zs=Wo7Rd" + t + "ßé"; }},
            {"an = then a ; unbraced",
             [](const std::string& n, const std::string& t) { return n + "=Pq=Zs;Wo7=Rd" + t + "ü;"; },
             [](const std::string& t) { return "Pq=Zs;Wo7=Rd" + t + "ü"; }},
            {"an undoubled } before an =",
             [](const std::string& n, const std::string& t) { return n + "={Qx}Ty=7Vb" + t + "Wz};"; },
             [](const std::string& t) { return "Qx}Ty=7Vb" + t + "Wz"; }},
            {"an undoubled } before a ; and an =",
             [](const std::string& n, const std::string& t) { return n + "={Ab}c;Ty=7Vb" + t + "Qü};"; },
             [](const std::string& t) { return "Ab}c;Ty=7Vb" + t + "Qü"; }},
            {"inside another setting's braced value",
             [](const std::string& n, const std::string& t) { return "Description={note " + n + "=Se7Cr" + t + "Vü};"; },
             [](const std::string& t) { return "Se7Cr" + t + "Vü"; }},
        };
        const std::string logs = s_folder + "/mistyped-logs";
        const std::string logged = "LogLevel=6;LogPath=" + logs + ";";
        std::vector<SecretRow> rows;
        MaskingRun child;
        child.m_name = "mistyped secrets";
        child.m_driverLogLevel = 6;
        for (const Shape& shape : shapes)
        {
            for (const char* name : names)
            {
                const std::size_t n = rows.size();
                const std::string tag = std::string("Kj") + static_cast<char>('a' + n % 26) +
                                        static_cast<char>('a' + n / 26);
                child.m_connections.push_back(ServiceAccountConnection(shape.m_written(name, tag) + logged));
                rows.push_back({std::string(shape.m_name) + ", " + name, shape.m_meant(tag)});
            }
        }
        const auto [output, files] = RunApart(child, logs);
        std::string text = output;
        for (const auto& [file, content] : files)
        {
            text += content;
        }
        // The settings the driver reads are logged as they are, the mistyped strings' too.
        EXPECT_NE(std::string::npos, text.find("ConnString setting: \"Catalog\" = \"demo-project\""))
            << "the settings lines were not logged";
        EXPECT_NE(std::string::npos, text.find("LogConnectionSettings")) << "the settings were not logged";

        ExpectNoRunOfAnySecret(text, rows);
        for (const SecretRow& row : rows)
        {
            EXPECT_EQ("", LeakedForm(output, row.m_secret)) << row.m_what;
        }
    }


    // Before: a secret cut by an undoubled "}" or a stray ";", with a "{" left open further on,
    // was refused (3075) quoting the name the parse read, which held the rest of the secret: "the
    // value of cdEF...}};Description opened with {". Each secret name, each slip, the "{" left
    // open in the next setting or in one after it: the refusal names no text of the secret, in the
    // diagnostic, the connection's log and the trace, and still names the setting left open.
    TEST_F(LogMaskingEndToEndTest, ARefusalOfTwoSlipsQuotesNoPartOfASecret)
    {
        const std::string logs = s_folder + "/two-slip-logs";
        const std::string logged = "LogLevel=6;LogPath=" + logs + ";";
        struct Slip
        {
            const char* m_name;
            std::string (*m_written)(const std::string& in_name, const std::string& in_secret);
        };
        const Slip slips[] = {
            {"an undoubled } then a { left open next",
             [](const std::string& n, const std::string& s) { return n + "={Qx}" + s + "};Description={note;"; }},
            {"a stray ; then a { left open next",
             [](const std::string& n, const std::string& s) { return n + "=Qx;" + s + ";Description={note;"; }},
            {"an undoubled } then a { left open later",
             [](const std::string& n, const std::string& s)
             { return n + "={Qx}" + s + "};Timeout=60;Description={note;"; }},
            {"a stray ; and = then a { left open later",
             [](const std::string& n, const std::string& s) { return n + "=Qx;" + s + "=Vw;Description={note;"; }},
        };
        std::vector<SecretRow> rows;
        MaskingRun child;
        child.m_name = "two slips";
        child.m_connects = false;
        for (const Slip& slip : slips)
        {
            for (const char* name : NEAR_MISS_SECRET_NAMES)
            {
                const std::string secret = SecretOfRow(rows.size());
                child.m_connections.push_back(
                    std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME + "};" + logged + "Catalog=demo-project;" +
                    slip.m_written(name, secret));
                rows.push_back({std::string(slip.m_name) + ", " + name, secret});
            }
        }
        const auto [output, files] = RunApart(child, logs);
        std::string text = output;
        for (const auto& [file, content] : files)
        {
            text += content;
        }
        EXPECT_NE(std::string::npos, output.find("the value of Description opened with {")) << output.substr(0, 2000);
        EXPECT_EQ(std::string::npos, output.find("connected")) << output.substr(0, 2000);
        ExpectNoRunOfAnySecret(text, rows);
    }


    // Before: the pieces of a mistyped secret were masked in the settings lines only: a statement
    // that named one, and the service's refusal quoting it ("no such column: ..."), showed it in
    // the statement's lines and the diagnostic. Masked there as a held secret is.
    TEST_F(LogMaskingEndToEndTest, APieceOfAMistypedSecretIsMaskedInStatementLinesAndDiagnostics)
    {
        const std::string logs = s_folder + "/piece-logs";
        const std::string piece = "Of7Th8Zq9Wv";
        MaskingRun child;
        child.m_name = "a piece in a statement";
        child.m_driverLogLevel = 6;
        child.m_connections = {ServiceAccountConnection("ProxyPwd=Pq;Zs=" + piece + ";LogLevel=6;LogPath=" + logs + ";")};
        child.m_query = "SELECT " + piece + " FROM `demo-project.demo.customers`";
        const auto [output, files] = RunApart(child, logs);
        std::string text = output;
        for (const auto& [file, content] : files)
        {
            text += content;
        }
        EXPECT_NE(std::string::npos, output.find("no such column")) << output;
        ExpectNoRunOfAnySecret(text, {{"a piece in a statement", piece}});
    }

    // Before: a secret holding an unbraced ";" or an undoubled "}", followed by a secret setting,
    // was read as part of that setting's name, which the settings lines printed
    // ("ConnString setting: \"<rest of the secret>;KeyFilePath\" = \"***\""), and a braced slip's
    // rest was held only with the name after it, so a statement naming the rest alone showed it.
    // Each slip (6) before each secret setting that may follow (4), through a whole connect at
    // LogLevel 6 with the driver-wide log at 6 and the trace; and the README's own braced slip with
    // a statement naming its rest: no run of four bytes of the secret's rest anywhere.
    TEST_F(LogMaskingEndToEndTest, NoSlipShowsASecretsRestInTheNameOfTheSettingAfterIt)
    {
        const std::string logs = s_folder + "/slip-name-logs";
        const std::string logged = "LogLevel=6;LogPath=" + logs + ";";
        struct SlipShape
        {
            const char* m_name;
            std::string (*m_written)(const std::string& in_rest);
        };
        const SlipShape shapes[] = {
            {"ProxyPwd, a ; unbraced", [](const std::string& r) { return "ProxyPwd=Pa;" + r + ";"; }},
            {"P12CustomPwd, a ; unbraced", [](const std::string& r) { return "P12CustomPwd=Pa;" + r + ";"; }},
            {"ProxyPwd, an undoubled }", [](const std::string& r) { return "ProxyPwd={Ab}" + r + "};"; }},
            {"ClientId, two ; unbraced", [](const std::string& r) { return "ClientId=Ci;" + r + ";Xy;"; }},
            {"ClientSecret, a ; unbraced", [](const std::string& r) { return "ClientSecret=Cs;" + r + ";"; }},
            {"ClientSecret, an undoubled } and a ;", [](const std::string& r) { return "ClientSecret={Ab}c;" + r + "};"; }},
        };
        const char* const after[] = {"", "RefreshToken=Rt7Qz9Wv;", "BYOID_SubjectToken=Sb7Qz9Wv;", "P12CustomPwd=Pc7Qz9Wv;"};
        std::vector<SecretRow> rows;
        MaskingRun child;
        child.m_name = "slips before a secret";
        child.m_driverLogLevel = 6;
        for (const SlipShape& shape : shapes)
        {
            for (const char* next : after)
            {
                const std::string rest = SecretOfRow(rows.size() + 64);
                // The service account's KeyFilePath follows the slip and the other secret.
                child.m_connections.push_back(std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME +
                                              "};Catalog=demo-project;" + shape.m_written(rest) + next +
                                              s_emulator->ServiceAccountSettings() + logged);
                rows.push_back({std::string(shape.m_name) + " before " + (*next ? next : "KeyFilePath"), rest});
            }
        }
        EXPECT_EQ(24u, rows.size());
        const auto [output, files] = RunApart(child, logs);
        std::string text = output;
        for (const auto& [file, content] : files)
        {
            text += content;
        }
        EXPECT_NE(std::string::npos, text.find("ConnString setting: \"Catalog\" = \"demo-project\""))
            << "the settings lines were not logged";
        ExpectNoRunOfAnySecret(text, rows);

        // The README's braced slip, a statement naming its rest.
        const std::string piece = "cdEFGH12";
        MaskingRun statement;
        statement.m_name = "a braced slip's rest in a statement";
        statement.m_driverLogLevel = 6;
        statement.m_connections = {ServiceAccountConnection("ClientSecret={Ab}" + piece + "};Timeout=60;" + logged)};
        statement.m_query = "SELECT " + piece + " FROM `demo-project.demo.customers`";
        const auto [said, written] = RunApart(statement, logs);
        std::string all = said;
        for (const auto& [file, content] : written)
        {
            all += content;
        }
        EXPECT_NE(std::string::npos, said.find("no such column")) << said;
        ExpectNoRunOfAnySecret(all, {{"a braced slip's rest in a statement", piece}});
    }
}
