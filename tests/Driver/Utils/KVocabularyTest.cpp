// The driver's constant vocabulary: job statement types, name tables, the interval map, the sign-in
// reply and the file-path check.
#include "Driver/Utils/KClassifierVocabulary.h"
#include "Driver/Utils/KEscapeVocabulary.h"
#include "Driver/Utils/KFilePaths.h"
#include "Driver/Utils/KJobStatementType.h"
#include "Driver/Utils/KNameTables.h"
#include "DriverSupport/DriverSupportTestSupport.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace Drovo::Kevra
{
    namespace
    {
        using Support::drovo_wstring;

        // Numbers 0 to 65 are walked, 66 in all; leaving out 12 gives the 65 names counted at the
        // end.
        TEST(KJobStatementTypeTest, EveryNamedNumberRoundTripsAndTwelveHasNoName)
        {
            std::int32_t named = 0;
            for (std::int32_t number = 0; number <= LOAD_DATA; ++number)
            {
                const KJobStatementType type(static_cast<JobStatementTypeEnum>(number));
                if (12 == number)
                {
                    // The object for 12 can be built and only the request for its name throws, so
                    // holding a value does not prove that it can be printed.
                    EXPECT_THROW(type.ToString(), std::out_of_range);
                    continue;
                }
                ++named;
                // Name and number have to lead back to each other, so two numbers sharing one name
                // would fail here.
                EXPECT_EQ(number, KJobStatementType(type.ToString()).GetValue()) << type.ToString();
            }
            EXPECT_EQ(65, named);
        }

        // The lookup allows no variation in case or blanks, and an unlisted name throws instead of
        // falling back to UNKNOWN.
        TEST(KJobStatementTypeTest, NamesMatchExactly)
        {
            const std::pair<const char*, std::int32_t> cases[] = {
                {"SELECT", 1}, {"LOAD_DATA", 65}, {"CREATE_MODEL", 11}, {"DROP_MODEL", 13}, {"EXPORT_DATA", 29}};
            for (const auto& [name, number] : cases)
            {
                EXPECT_EQ(number, KJobStatementType(std::string(name)).GetValue()) << name;
            }
            for (const char* unknown : {"select", "", " SELECT", "UNKNOWN_KIND"})
            {
                EXPECT_THROW(KJobStatementType{std::string(unknown)}, std::out_of_range) << unknown;
            }
            // A default object reads as UNKNOWN. Assigning a string replaces the type by name, and
            // GetName writes the name to its argument where ToString returns it.
            KJobStatementType assigned;
            EXPECT_EQ("UNKNOWN", assigned.ToString());
            assigned = std::string("COMMIT_TRANSACTION");
            std::string name;
            assigned.GetName(name);
            EXPECT_EQ("COMMIT_TRANSACTION", name);
            EXPECT_THROW(KJobStatementType(static_cast<JobStatementTypeEnum>(66)).ToString(), std::out_of_range);
        }

        TEST(KNameTablesTest, AuthenticationMechanismsHaveTheirNamesAndThreeHasNone)
        {
            struct Case
            {
                std::int32_t m_number;
                const char* m_name;
                const char16_t* m_display;
            };
            // The blank at the end of the name for 2 belongs to it in both directions: ToString
            // returns it and the lookup fails without it. 1 and 2 share a display name, so a
            // display name cannot be turned back into a number.
            for (const Case& c : {Case{0, "SERVICE_ACCOUNT_JWT", u"Service Authentication"},
                                  Case{1, "USER_ACCOUNT", u"User Authentication"},
                                  Case{2, "USER_ACCOUNT_INTERACTIVE ", u"User Authentication"},
                                  Case{4, "EXTERNAL_ACCOUNT", u"External Account Authentication"}})
            {
                const KAuthType type(c.m_number);
                EXPECT_EQ(c.m_name, type.ToString());
                EXPECT_EQ(drovo_wstring(c.m_display), type.GetDisplayName());
                EXPECT_EQ(c.m_number, KAuthType(std::string(c.m_name)).GetValue());
            }
            EXPECT_THROW(KAuthType(std::string("USER_ACCOUNT_INTERACTIVE")), std::out_of_range);
            // 3 is accepted by the constructor yet has neither name, so both text requests throw.
            const KAuthType three(3);
            EXPECT_THROW(three.ToString(), std::out_of_range);
            EXPECT_THROW(three.GetDisplayName(), std::out_of_range);
            // Here the constructor itself refuses, with an ErrorException in place of the
            // out_of_range that a missing name raises. -1 and 5 are the neighbours of the accepted
            // numbers 0 to 4.
            for (const std::int32_t unknown : {-1, 5, 9})
            {
                try
                {
                    // Braces are needed: with parentheses this would declare a new variable called
                    // unknown and not pass the number at all.
                    KAuthType{unknown};
                    ADD_FAILURE() << unknown;
                }
                catch (const Support::ErrorException& in_error)
                {
                    EXPECT_EQ("KOAuthUnknownMech", DrovoTest::KeyOf(in_error));
                    EXPECT_EQ(Support::DIAG_INVALID_AUTH_SPEC, in_error.GetDiagState());
                    EXPECT_EQ(std::vector<std::string>{std::to_string(unknown)}, DrovoTest::ParametersOf(in_error));
                }
            }
        }

        // Unlike the job types, an unlisted table type does not throw when looked up: it becomes
        // TABLE_TYPE_UNSUPPORTED, as lower-case table does.
        TEST(KNameTablesTest, TableTypesMatchExactlyAndOthersAreUnsupported)
        {
            const std::pair<const char*, TableTypeEnum> cases[] = {
                {"TABLE", TABLE_TYPE_TABLE},       {"VIEW", TABLE_TYPE_VIEW},
                {"EXTERNAL", TABLE_TYPE_EXTERNAL}, {"MATERIALIZED_VIEW", TABLE_TYPE_MATERIALIZED_VIEW},
                {"SNAPSHOT", TABLE_TYPE_SNAPSHOT}, {"table", TABLE_TYPE_UNSUPPORTED},
                {"MODEL", TABLE_TYPE_UNSUPPORTED}};
            for (const auto& [name, type] : cases)
            {
                EXPECT_EQ(type, KTableType(std::string(name)).GetValue()) << name;
            }
            EXPECT_EQ(5u, KTableType::GetSupportedTypes().size());
            // The unsupported marker is kept out of the set and has no name either, so code that
            // prints a type must rule it out first.
            EXPECT_EQ(0u, KTableType::GetSupportedTypes().count(TABLE_TYPE_UNSUPPORTED));
            EXPECT_THROW(KTableType(TABLE_TYPE_UNSUPPORTED).ToString(), std::out_of_range);
        }

        TEST(KNameTablesTest, JobStatesSubjectTokenFormatsAndDebugLabels)
        {
            EXPECT_EQ("RUNNING", KJobState(JOB_STATE_RUNNING).ToString());
            EXPECT_EQ(SUBJECT_TOKEN_FORMAT_JSON, GetSubjectTokenFormat("JSON"));
            EXPECT_EQ("text", GetSubjectTokenFormatName(SUBJECT_TOKEN_FORMAT_TEXT));
            EXPECT_THROW(GetSubjectTokenFormat("xml"), std::out_of_range);
            EXPECT_EQ(8u, CURL_DEBUG_LABELS.size());
            EXPECT_EQ("CURLINFO_END", CURL_DEBUG_LABELS[7]);
            // The prefix ends in its own blank, so a token can be appended directly.
            EXPECT_EQ(' ', AUTHORIZATION_BEARER_PREFIX.back());
        }

        // ODBC also defines SQL_TSI_FRAC_SECOND, which the map leaves out. Keys are matched with
        // their case, so a lower-case name has to be converted before it is looked up.
        TEST(KEscapeVocabularyTest, TheIntervalMapHoldsTheEightOdbcIntervals)
        {
            const auto& map = EscapeVocabulary::GetIntervalMap();
            EXPECT_EQ(8u, map.size());
            EXPECT_EQ(drovo_wstring(u"QUARTER"), map.at(drovo_wstring(u"SQL_TSI_QUARTER")));
            for (const char16_t* absent : {u"SQL_TSI_FRAC_SECOND", u"SQL_TSI_DAYOFYEAR", u"sql_tsi_day"})
            {
                EXPECT_EQ(map.end(), map.find(drovo_wstring(absent)));
            }
        }

        TEST(KClassifierVocabularyTest, TheSignInReplyDeclaresTheLengthOfItsBody)
        {
            const std::string& reply = ClassifierVocabulary::GetSignInReply();
            const std::string::size_type split = reply.find("\r\n\r\n");
            // Stops here when nothing is found: npos plus 4 wraps round to 3 and would cut a body
            // out of the header. On a match, the 4 skips both line ends of the blank line that
            // closes the header.
            ASSERT_NE(std::string::npos, split);
            const std::string body = reply.substr(split + 4);
            // The body size and the Content-Length below must move together: if the page grows and
            // the header does not, the client stops reading at 132 bytes and loses the end.
            EXPECT_EQ(132u, body.size());
            EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK\r\nContent-Length: 132\r\nConnection: close\r\n"));
            EXPECT_EQ(0u, body.find("<!DOCTYPE html><html><body>\nThank you for using Drovo's ODBC Driver"));
        }

        // Before, the path was resolved here and refused unless it was its own resolved name: a
        // bundle a Kubernetes volume mounts (ca.pem -> ..data/ca.pem, ..data -> ..2026_12_17_...)
        // or a link of the user's to root's bundle failed every connect as "not canonical". The
        // links, and the file they reach, are judged where the file is read; here nothing is
        // looked up, and only a path that is not absolute or holds ".", ".." or an empty part is refused.
        TEST(KFilePathsTest, OnlyAnAbsolutePathOfNamesPassesAndNothingIsLookedUp)
        {
            DrovoTest::TempDir folder;
            const std::string file = folder.Write("cacerts.pem", "");
            // Resolved first, so that the parent holds no dot parts of its own and each refusal
            // below comes from what its row adds.
            const std::string canonical = std::filesystem::canonical(file).string();
            const std::string parent = std::filesystem::path(canonical).parent_path().string();
            // Builds a chain of links: ca.pem leads through ..data to the new folder, and from
            // there to cacerts.pem. Names that merely begin with two dots are ordinary names, not
            // the part that means the parent folder.
            std::filesystem::create_directory(parent + "/..2026_12_17_09_00_00.1");
            std::filesystem::create_symlink(canonical, parent + "/..2026_12_17_09_00_00.1/ca.pem");
            std::filesystem::create_directory_symlink("..2026_12_17_09_00_00.1", parent + "/..data");
            std::filesystem::create_symlink("..data/ca.pem", parent + "/ca.pem");
            // The last two do not exist, one lacking even its folder; they pass because only the
            // text of the path is judged.
            for (const std::string& path : {canonical, parent + "/ca.pem", parent + "/..data/ca.pem",
                                            parent + "/missing.pem", parent + "/missing/ca.pem"})
            {
                EXPECT_NO_THROW(ValidateFilePath(drovo_wstring(path))) << path;
            }

            // The row that goes up and down again does reach the existing file: for a folder /a/b
            // it reads /a/b/../b/cacerts.pem, and is still refused. A trailing slash leaves an
            // empty last part, which is also why / alone fails. An empty path counts as not
            // absolute.
            const std::pair<std::string, const char*> refused[] = {
                {"cacerts.pem", "Filepath is not absolute."},
                {"", "Filepath is not absolute."},
                {parent + "/./cacerts.pem", "Filepath is not canonical."},
                {parent + "/../" + std::filesystem::path(parent).filename().string() + "/cacerts.pem",
                 "Filepath is not canonical."},
                {parent + "//cacerts.pem", "Filepath is not canonical."},
                {parent + "/", "Filepath is not canonical."},
                {parent + "/.", "Filepath is not canonical."},
                {"/", "Filepath is not canonical."}};
            for (const auto& [path, reason] : refused)
            {
                try
                {
                    ValidateFilePath(drovo_wstring(path));
                    ADD_FAILURE() << path;
                }
                catch (const Support::ErrorException& in_error)
                {
                    EXPECT_EQ("KInvalidFile", DrovoTest::KeyOf(in_error)) << path;
                    // The inner parentheses keep the macro from splitting the braced list at its
                    // comma.
                    EXPECT_EQ((std::vector<std::string>{path, reason}), DrovoTest::ParametersOf(in_error)) << path;
                }
            }
        }
    }
}
