// The collector of the rows a case cannot run for its account (TestSupport/RowsNotTried.h): a case
// that passed a row over ends reported skipped, after the rows that ran, naming each row and why;
// CI's root re-run takes up only the cases reported skipped, so a case that passed over a row and
// still passed would leave that row to no run at all.
#include "TestSupport/RowsNotTried.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    struct NotTriedRow
    {
        const char* m_row;
        const char* m_unavailable; // "" when the row runs
    };

    struct NotTriedCase
    {
        const char* m_name;
        std::vector<NotTriedRow> m_rows;
        std::vector<std::string> m_skipLines; // the lines the skip names, in order; none: no skip
    };

    // What one case's collector reports once the case ends, and which rows it let run.
    struct NotTriedReport
    {
        std::vector<std::string> m_ran;
        std::vector<::testing::TestPartResult> m_results;
    };

    NotTriedReport NotTriedReportOf(const std::vector<NotTriedRow>& in_rows)
    {
        NotTriedReport report;
        ::testing::TestPartResultArray results;
        {
            const ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            DrovoTest::RowsNotTried notTried;
            for (const NotTriedRow& row : in_rows)
            {
                if (notTried.Runs(row.m_row, row.m_unavailable))
                {
                    report.m_ran.push_back(row.m_row);
                }
            }
        }
        for (int index = 0; index < results.size(); ++index)
        {
            report.m_results.push_back(results.GetTestPartResult(index));
        }
        return report;
    }

    TEST(RowsNotTriedTest, ACaseThatPassedARowOverEndsSkippedNamingEachRowAndWhyAfterTheOthersRan)
    {
        const NotTriedCase cases[] = {
            {"every row runs", {{"mine", ""}, {"a link", ""}}, {}},
            {"no rows", {}, {}},
            {"one row passed over among rows that run",
             {{"mine", ""}, {"another account's file", "only root can give a file to another account"}, {"a link", ""}},
             {"- another account's file: only root can give a file to another account"}},
            {"every row passed over, reasons beyond ASCII kept",
             {{"la clé de la machine", "only root makes the machine's key"},
              {"Entrepôt", "root writes any folder"}},
             {"- la clé de la machine: only root makes the machine's key", "- Entrepôt: root writes any folder"}},
        };
        for (const NotTriedCase& c : cases)
        {
            // Taken before the trace, which would be appended to the messages it records.
            const NotTriedReport report = NotTriedReportOf(c.m_rows);
            SCOPED_TRACE(c.m_name);
            std::vector<std::string> expectedRan;
            for (const NotTriedRow& row : c.m_rows)
            {
                if (std::string(row.m_unavailable).empty())
                {
                    expectedRan.push_back(row.m_row);
                }
            }
            EXPECT_EQ(expectedRan, report.m_ran);
            if (c.m_skipLines.empty())
            {
                EXPECT_TRUE(report.m_results.empty());
                continue;
            }
            // One report, a skip (not a failure: the rows that ran passed), naming every row passed over.
            ASSERT_EQ(1u, report.m_results.size());
            EXPECT_TRUE(report.m_results[0].skipped());
            std::string expected = "the other rows ran; these cannot run for this account:";
            for (const std::string& line : c.m_skipLines)
            {
                expected += "\n" + line;
            }
            EXPECT_EQ(expected, report.m_results[0].message());
        }
    }
}
