/*
 * Checks the driver's export list for consistency and against the function bitmap the driver
 * reports. Exports() expands the list macro into name and id pairs, and BitmapIds() unpacks the
 * bitmap into a set of ids. The tests build their own sets from these two, so they share no state
 * and can run in any order.
 */
#include "ODBC/CInterface/ExportList.h"
#include "ODBC/Connection/ODBCFunctionsHelper.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace
{
    struct Export
    {
        std::string m_name;
        std::uint16_t m_apiId;
    };

    std::vector<Export> Exports()
    {
        std::vector<Export> result;
// The # operator takes the name as spelled in the list, even where a header defines a macro of
// that name.
#define DROVO_TEST_COLLECT(in_name, in_apiId) result.push_back({#in_name, static_cast<std::uint16_t>(in_apiId)});
        DROVO_ODBC_EXPORT_LIST(DROVO_TEST_COLLECT)
#undef DROVO_TEST_COLLECT
        return result;
    }

    std::set<std::uint16_t> BitmapIds()
    {
        std::uint16_t bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
        Drovo::ODBC::ODBCFunctionsHelper::GetFunctionsODBC3(bitmap);
        std::set<std::uint16_t> result;
        for (std::uint16_t id = 0; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id)
        {
            // Each word holds 16 ids: id 1001 is bit 9 of word 62, since 62 * 16 = 992.
            if (SQL_FUNC_EXISTS(bitmap, id))
            {
                result.insert(id);
            }
        }
        return result;
    }

    TEST(ExportListTest, EveryFunctionHasOneAnsiOrNeutralFormAndNamesAreUnique)
    {
        const std::vector<Export> exports = Exports();
        // Adding or removing an entry means updating this count, and the 58 below too if the name
        // has no trailing W. The difference, 31, is the number of wide forms.
        ASSERT_EQ(89u, exports.size());
        std::set<std::string> names;
        std::set<std::uint16_t> narrowIds;
        for (const Export& entry : exports)
        {
            EXPECT_TRUE(names.insert(entry.m_name).second) << entry.m_name;
            if ('W' != entry.m_name.back())
            {
                EXPECT_TRUE(narrowIds.insert(entry.m_apiId).second) << entry.m_name;
            }
        }
        EXPECT_EQ(58u, narrowIds.size());
        EXPECT_EQ(0u, names.count("SQLCancelHandle"));
        EXPECT_EQ(0u, names.count("SQLSetStmtOption"));
    }

    TEST(ExportListTest, EveryWideFormHasItsNarrowTwin)
    {
        std::set<std::string> names;
        for (const Export& entry : Exports())
        {
            names.insert(entry.m_name);
        }
        for (const std::string& name : names)
        {
            if ('W' == name.back())
            {
                // "SQLConnectW" looks up "SQLConnect". The check runs one way only: a narrow name
                // with no wide form passes.
                EXPECT_EQ(1u, names.count(name.substr(0, name.size() - 1))) << name;
            }
        }
    }

    // The driver manager calls only what the bitmap announces, and announcing a function the
    // library does not export would send it to a missing symbol.
    TEST(ExportListTest, ExportsEqualTheSQLGetFunctionsBitmap)
    {
        // A set, so two forms listed with the same id count once.
        std::set<std::uint16_t> exported;
        for (const Export& entry : Exports())
        {
            exported.insert(entry.m_apiId);
        }
        // Exported, but reported unsupported on purpose: the driver manager refuses it itself.
        EXPECT_EQ(1u, exported.erase(SQL_API_SQLSETPOS));
        const std::set<std::uint16_t> announced = BitmapIds();
        // Not exported, so never announced either: the driver manager would call them otherwise
        // (SQLDataSources and SQLDrivers it answers itself).
        EXPECT_EQ(0u, announced.count(SQL_API_SQLCANCELHANDLE));
        EXPECT_EQ(0u, announced.count(SQL_API_SQLDATASOURCES));
        EXPECT_EQ(0u, announced.count(SQL_API_SQLDRIVERS));
        // Fails on a difference in either direction. SQL_API_SQLSETPOS was erased above, so
        // announcing it would fail here too.
        EXPECT_EQ(announced, exported);
    }
}
