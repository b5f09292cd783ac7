// The rows of a case that cannot run for the account running it (a file of another account, the
// machine's key, a folder root writes all the same), noted as the case passes them over. Once the
// case ends, after the rows that could run ran, it is reported skipped with every row noted and
// why: CI runs the cases an ordinary account skipped again as root, so a row passed over in
// silence would run in no run at all. The report is made when the collector goes, so that no case
// can note a row and forget to say so.
#ifndef DROVO_TESTS_TESTSUPPORT_ROWSNOTTRIED_H
#define DROVO_TESTS_TESTSUPPORT_ROWSNOTTRIED_H

#include <gtest/gtest.h>

#include <string>

namespace DrovoTest
{
    class RowsNotTried
    {
    public:
        RowsNotTried() = default;

        ~RowsNotTried()
        {
            if (!m_rows.empty())
            {
                // GTEST_SKIP returns from the function it stands in: a lambda of its own here.
                [this] { GTEST_SKIP() << "the other rows ran; these cannot run for this account:" << m_rows; }();
            }
        }

        RowsNotTried(const RowsNotTried&) = delete;
        RowsNotTried& operator=(const RowsNotTried&) = delete;

        // Whether the row in_row runs: it does when in_unavailable (why it cannot) is empty; one that
        // cannot is noted.
        bool Runs(const std::string& in_row, const std::string& in_unavailable)
        {
            if (in_unavailable.empty())
            {
                return true;
            }
            m_rows += "\n- " + in_row + ": " + in_unavailable;
            return false;
        }

    private:
        std::string m_rows;
    };
}

#endif
