/*
 * Checks the result-set column list, the view over metadata columns, the defaults of column
 * metadata and a basic metadata source. The list and view tests are fed with a stub column that
 * can write its name into a vector when it is destroyed, so ownership and deletion order can be
 * read back once an inner scope has closed. A helper turns a raised column exception into one
 * string to compare. The column tests build real type metadata through a fixture's factory
 * instead. The default collation is static state shared between tests, so the test that replaces
 * it also puts it back.
 */
#include "DSI/BadColumnException.h"
#include "DSI/Client/DSIBinaryCollation.h"
#include "DSI/DSIColumn.h"
#include "DSI/DSIResultSetColumns.h"
#include "DSITestSupport.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Drovo::DSI
{
namespace
{
    using Support::AutoPtr;
    using Support::drovo_wstring;

    // Counts its destruction so that a test sees who deleted which column.
    class TracedColumn : public IColumn
    {
    public:
        // The vector is kept as a plain pointer and must outlive the column, which is why the
        // tests declare it first. Null turns the recording off.
        TracedColumn(std::string in_name, std::vector<std::string>* io_deleted) :
            m_name(std::move(in_name)), m_deleted(io_deleted)
        {
        }
        ~TracedColumn() override
        {
            if (nullptr != m_deleted)
            {
                m_deleted->push_back(m_name);
            }
        }
        drovo_wstring GetName() const override { return drovo_wstring(m_name); }
        drovo_wstring GetBaseColumnName() const override { return GetName(); }
        drovo_wstring GetBaseTableName() const override { return drovo_wstring(); }
        Support::SqlTypeMetadata* GetMetadata() const override { return nullptr; }
        const DSIColumnMetadata& GetColumnMetadata() const override { return m_metadata; }
        // Writes nothing, so the records found after LogColumns cannot come from the columns.
        void LogColumn(Support::ILogger*) const override {}

    private:
        std::string m_name;
        std::vector<std::string>* m_deleted;
        DSIColumnMetadata m_metadata;
    };

    // Joins the message key and the first parameter with a colon, as in "InvalidColumnNum:5". Only
    // BadColumnException is caught; another exception type leaves the helper and fails the test.
    std::string KeyOf(const std::function<void()>& in_call)
    {
        try
        {
            in_call();
        }
        catch (const BadColumnException& in_exception)
        {
            return in_exception.GetMessageKeyOrText().GetAsAnsiString(Support::ENC_UTF8) + ":" +
                   in_exception.GetParameterTexts().at(0).GetAsAnsiString(Support::ENC_UTF8);
        }
        return "<nothing raised>";
    }

    TEST(DSIResultSetColumnsTest, FindsColumnsByNumberAndFirstMatchingName)
    {
        std::vector<std::string> deleted;
        {
            DSIResultSetColumns columns(true);
            EXPECT_EQ(0u, columns.GetColumnCount());
            IColumn* a = new TracedColumn("A", &deleted);
            IColumn* b = new TracedColumn("B", &deleted);
            IColumn* secondA = new TracedColumn("A", &deleted);
            columns.AddColumn(a);
            columns.AddColumn(b);
            AutoPtr<IColumn> owned(secondA);
            // Passing the AutoPtr hands over ownership and leaves it null, so the column is not
            // deleted a second time when the scope ends.
            columns.AddColumn(owned);
            EXPECT_TRUE(owned.IsNull());
            // The order so far is A, B, A. Inserting C at 0 gives C, A, B, A; position 99 lies
            // past the end, so D is appended, giving C, A, B, A, D.
            columns.InsertColumn(new TracedColumn("C", &deleted), 0);
            columns.InsertColumn(new TracedColumn("D", &deleted), 99);

            EXPECT_EQ(5u, columns.GetColumnCount());
            // The explicit uint16_t selects the lookup by number, counted from zero. Number 1 and
            // the name "A" lead to the same column, although another A sits at 3.
            EXPECT_EQ(a, columns.GetColumn(std::uint16_t{1}));
            EXPECT_EQ(a, columns.GetColumn(std::string("A")));
            EXPECT_EQ(1u, columns.GetColumnIndex(drovo_wstring(u"A")));
            EXPECT_EQ(4u, columns.GetColumnIndex(std::string("D")));
            // Five columns have the numbers 0 to 4, so 5 is the first one refused. The next check
            // shows that names are matched with their case: "a" does not find "A".
            EXPECT_EQ("InvalidColumnNum:5", KeyOf([&] { columns.GetColumn(std::uint16_t{5}); }));
            EXPECT_EQ("InvalidColumnName:a", KeyOf([&] { columns.GetColumnIndex(std::string("a")); }));

            TestSupport::CapturingLogger log;
            columns.LogColumns(&log);
            EXPECT_FALSE(log.GetRecords().empty());
        }
        // The inner scope has destroyed the list, which deleted its columns from front to back,
        // including the one that came through the AutoPtr.
        EXPECT_EQ((std::vector<std::string>{"C", "A", "B", "A", "D"}), deleted);
    }

    TEST(DSIResultSetColumnsTest, AListThatDoesNotOwnItsColumnsLeavesThemAlive)
    {
        std::vector<std::string> deleted;
        // This column lives on the stack, so the list must not delete it. It is declared after the
        // vector, so its destructor still finds the vector alive.
        TracedColumn kept("K", &deleted);
        {
            DSIResultSetColumns columns(false);
            columns.AddColumn(&kept);
        }
        EXPECT_TRUE(deleted.empty());
    }

    TEST(DSIMetadataColumnsTest, StandardColumnsThenExtraColumns)
    {
        // Owns the columns, while the two lists hold plain pointers. Growing this vector moves
        // only the unique_ptrs, not the columns, so those pointers stay valid.
        std::vector<std::unique_ptr<TracedColumn>> storage;
        std::vector<IColumn*> standard;
        std::vector<IColumn*> extra;
        for (int index = 0; index < 18; ++index)
        {
            storage.emplace_back(new TracedColumn("S" + std::to_string(index), nullptr));
            standard.push_back(storage.back().get());
        }
        {
            DSIMetadataColumns view(standard, extra);
            EXPECT_EQ(18u, view.GetColumnCount());
            EXPECT_EQ(standard[17], view.GetColumn(17));
            EXPECT_EQ("InvalidColumnNum:18", KeyOf([&] { view.GetColumn(18); }));
            // The extra list is filled only after the view was built. The count rising from 18 to
            // 20 shows that the view reads the caller's vectors and not a copy; number 19 becomes
            // extra[19 - 18], that is extra[1].
            for (int index = 0; index < 2; ++index)
            {
                storage.emplace_back(new TracedColumn("E" + std::to_string(index), nullptr));
                extra.push_back(storage.back().get());
            }
            EXPECT_EQ(20u, view.GetColumnCount());
            EXPECT_EQ(extra[1], view.GetColumn(19));
        }
        EXPECT_EQ(18u, standard.size());
        EXPECT_EQ(2u, extra.size());
    }

    class ColumnMetadataTest : public ::testing::Test
    {
    protected:
        // Makes a new object on each call. The tests detach it because the column constructors
        // take a plain pointer.
        AutoPtr<Support::SqlTypeMetadata> Varchar()
        {
            return m_factory.CreateNewSqlTypeMetadata(12);
        }

        // Must stay declared before the factory, whose initializer takes its address.
        Support::SqlDataTypeUtilities m_utilities;
        Support::SqlTypeMetadataFactory m_factory{&m_utilities, Support::ENC_UTF8, Support::ENC_UTF16_LE};
    };

    TEST_F(ColumnMetadataTest, DefaultsAndTheSharedDefaultCollation)
    {
        DSIColumnMetadata metadata;
        EXPECT_EQ(2, metadata.m_nullable);
        EXPECT_EQ(3, metadata.m_searchable);
        EXPECT_EQ(0, metadata.m_updatable);
        EXPECT_EQ(2, metadata.m_unnamed);
        EXPECT_EQ(0u, metadata.m_columnLength);
        EXPECT_FALSE(metadata.m_autoUnique);
        EXPECT_FALSE(metadata.m_caseSensitive);
        EXPECT_TRUE(metadata.m_isDefaultOrderable);
        EXPECT_TRUE(metadata.m_isBound);
        EXPECT_FALSE(metadata.m_label.has_value());
        ASSERT_FALSE(metadata.m_collation.IsNull());
        EXPECT_EQ(DSIColumnMetadata::GetDefaultCollation().Get(), metadata.m_collation.Get());

        // This reference keeps the first default alive while another takes its place, so that it
        // can be restored below.
        const Support::SharedRef<ICollation> original = DSIColumnMetadata::GetDefaultCollation();
        DSIColumnMetadata::SetDefaultCollation(Support::SharedRef<ICollation>(new DSIBinaryCollation()));
        // Metadata picks up the default when it is constructed: the older object keeps its
        // collation, and only the later one gets the new default.
        EXPECT_EQ(original.Get(), metadata.m_collation.Get());
        DSIColumnMetadata later;
        EXPECT_NE(original.Get(), later.m_collation.Get());
        // Without this, tests that run later in the same process would start from the replaced
        // collation.
        DSIColumnMetadata::SetDefaultCollation(original);
    }

    TEST_F(ColumnMetadataTest, ColumnsAnswerTheirNamesForUnsetBaseNames)
    {
        auto* metadata = new DSIColumnMetadata();
        metadata->m_name = drovo_wstring(u"price");
        metadata->m_tableName = drovo_wstring(u"items");
        DSIResultSetColumn column(Varchar().Detach(), metadata);
        EXPECT_EQ(drovo_wstring(u"price"), column.GetBaseColumnName());
        EXPECT_EQ(drovo_wstring(u"items"), column.GetBaseTableName());
        // The column reads this same metadata object at each call, so setting the base name now
        // ends the fallback from the base name to "price".
        metadata->m_baseColumnName = drovo_wstring(u"PRICE_RAW");
        EXPECT_EQ(drovo_wstring(u"PRICE_RAW"), column.GetBaseColumnName());
        EXPECT_EQ(12, column.GetMetadata()->GetSqlType());

        auto* extraMetadata = new DSIColumnMetadata();
        extraMetadata->m_name = drovo_wstring(u"x");
        DSIExtraMetadataColumn extra(Varchar().Detach(), extraMetadata, 0);
        EXPECT_EQ(0u, extra.GetSourceColumnNumber());
        EXPECT_EQ(drovo_wstring(u"x"), extra.GetName());
    }

    TEST_F(ColumnMetadataTest, MetadataWithoutACollationIsRefused)
    {
        auto* metadata = new DSIColumnMetadata();
        // The constructor has already filled in the default collation, so it must be emptied by
        // hand to reach the refusal.
        metadata->m_collation = Support::SharedRef<ICollation>();
        EXPECT_THROW(DSIResultSetColumn(Varchar().Detach(), metadata), Support::InvalidArgumentException);
    }
}
}

#include "DSI/DSIException.h"
#include "DSI/DSIMetadataSource.h"

namespace Drovo::DSI
{
namespace
{
    TEST(DSIMetadataSourceTest, KeepsACopyOfTheRestrictionsAndAddsNoExtraColumns)
    {
        DSIMetadataRestrictions restrictions{{1, Support::drovo_wstring(u"main")}};
        DSIMetadataSource source(restrictions);
        // Clearing the caller's map before the checks proves that the source holds its own copy.
        restrictions.clear();
        ASSERT_EQ(1u, source.GetRestrictions().size());
        EXPECT_EQ(Support::drovo_wstring(u"main"), source.GetRestrictions().at(1));
        std::vector<IColumn*> extra;
        source.GetExtraColumns(extra);
        EXPECT_TRUE(extra.empty());
        EXPECT_THROW(source.GetCustomMetadata(0, nullptr, 0, -1), DSIException);
    }
}
}
