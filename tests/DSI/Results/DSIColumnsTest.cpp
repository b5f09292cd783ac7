/*
 * Checks how a column list owns and finds its columns, and how column metadata supplies defaults.
 * TracedColumn is a bare IColumn that writes its name to a vector when it is destroyed, which
 * makes ownership and deletion order visible. KeyOf turns a BadColumnException into one string
 * that can be compared. The metadata tests combine DSIColumnMetadata with type metadata from a
 * factory; one of them replaces the default collation, which is static state, and has to restore
 * it.
 */
#include "DSI/Client/DSIBinaryCollation.h"
#include "DSI/Client/IHasher.h"
#include "DSI/DSITestSupport.h"
#include "DSI/Exceptions/BadColumnException.h"
#include "DSI/Results/DSIColumn.h"
#include "DSI/Results/DSIResultSetColumns.h"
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
            // The vector is borrowed and must outlive the column, because the destructor writes to
            // it. With null nothing is recorded.
            TracedColumn(std::string in_name, std::vector<std::string>* io_deleted)
                : m_name(std::move(in_name)), m_deleted(io_deleted)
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
            std::uint64_t GetColumnSize() const override { return 0; }
            std::int32_t GetSearchable() const override { return m_metadata.m_searchable; }
            drovo_wstring GetLabel() const override { return GetName(); }
            drovo_wstring GetTableName() const override { return drovo_wstring(); }
            drovo_wstring GetCatalogName() const override { return drovo_wstring(); }
            drovo_wstring GetSchemaName() const override { return drovo_wstring(); }
            Support::SqlTypeMetadata* GetMetadata() const override { return nullptr; }
            const DSIColumnMetadata& GetColumnMetadata() const override { return m_metadata; }
            std::int32_t GetUpdatable() const override { return m_metadata.m_updatable; }
            // Writes nothing, so the records seen after LogColumns come from the list itself.
            void LogColumn(Support::ILogger*) const override {}
            bool IsAutoUnique() const override { return false; }
            bool IsCaseSensitive() const override { return false; }
            std::int32_t GetNullable() const override { return m_metadata.m_nullable; }
            bool IsUnnamed() const override { return false; }
            bool GetColumnFlag() const override { return m_metadata.m_columnFlag; }
            std::int32_t GetColumnAttribute() const override { return m_metadata.m_columnAttribute; }
            Support::SharedRef<ICollation> GetCollation() const override { return m_metadata.m_collation; }
            Support::AutoPtr<IHasher> GetHasher(std::uint32_t) const override { return Support::AutoPtr<IHasher>(); }

        private:
            std::string m_name;
            std::vector<std::string>* m_deleted;
            // Left at its defaults, which the getters above pass on.
            DSIColumnMetadata m_metadata;
        };

        // Joins the message key and the first parameter, which is the rejected number or name, as
        // in "InvalidColumnNum:5". If the call raises nothing, the marker text makes the
        // comparison fail readably; exceptions of other types pass through.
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
            // Declared outside the block because the list deletes its columns at the closing
            // brace, and their destructors still write here.
            std::vector<std::string> deleted;
            {
                // With true the list owns its columns, so those created with new below are not
                // deleted by the test.
                DSIResultSetColumns columns(true);
                EXPECT_EQ(0u, columns.GetColumnCount());
                IColumn* a = new TracedColumn("A", &deleted);
                IColumn* b = new TracedColumn("B", &deleted);
                IColumn* secondA = new TracedColumn("A", &deleted);
                columns.AddColumn(a);
                columns.AddColumn(b);
                AutoPtr<IColumn> owned(secondA);
                columns.AddColumn(owned);
                // The overload for AutoPtr takes the column over and empties the caller's pointer;
                // otherwise both would delete it.
                EXPECT_TRUE(owned.IsNull());
                // Inserting at 0 moves the others up by one, giving C, A, B, A.
                columns.InsertColumn(new TracedColumn("C", &deleted), 0);
                // A position past the end is no error: the column is appended, which gives C, A,
                // B, A, D.
                columns.InsertColumn(new TracedColumn("D", &deleted), 99);

                EXPECT_EQ(5u, columns.GetColumnCount());
                // Numbers start at 0, so A stands at 1 once C is in front of it. The explicit type
                // selects the lookup by number.
                EXPECT_EQ(a, columns.GetColumn(std::uint16_t{1}));
                // Two columns are called "A", at 1 and at 3; the one with the lower number is
                // found.
                EXPECT_EQ(a, columns.GetColumn(std::string("A")));
                EXPECT_EQ(1u, columns.GetColumnIndex(drovo_wstring(u"A")));
                EXPECT_EQ(4u, columns.GetColumnIndex(std::string("D")));
                // Five columns have the numbers 0 to 4, so 5 is the first that is refused.
                EXPECT_EQ("InvalidColumnNum:5", KeyOf([&] { columns.GetColumn(std::uint16_t{5}); }));
                // Names are compared with regard to case: "a" does not find "A".
                EXPECT_EQ("InvalidColumnName:a", KeyOf([&] { columns.GetColumnIndex(std::string("a")); }));

                TestSupport::CapturingLogger log;
                columns.LogColumns(&log);
                EXPECT_FALSE(log.GetRecords().empty());
            }
            // Each column is deleted exactly once and in list order, including the one handed over
            // through the AutoPtr.
            EXPECT_EQ((std::vector<std::string>{"C", "A", "B", "A", "D"}), deleted);
        }

        TEST(DSIResultSetColumnsTest, AListThatDoesNotOwnItsColumnsLeavesThemAlive)
        {
            std::vector<std::string> deleted;
            // An object on the stack, which the list must not delete. It is declared after the
            // vector and so destroyed before it, which keeps the write in its destructor valid.
            TracedColumn kept("K", &deleted);
            {
                DSIResultSetColumns columns(false);
                columns.AddColumn(&kept);
            }
            // Checked while the column is still in scope, so a name in the vector could only come
            // from the list.
            EXPECT_TRUE(deleted.empty());
        }

        class ColumnMetadataTest : public ::testing::Test
        {
        protected:
            // The caller owns the result; the tests detach it to hand the raw pointer to a column.
            AutoPtr<Support::SqlTypeMetadata> Varchar() { return m_factory.CreateNewSqlTypeMetadata(12); }

            Support::SqlDataTypeUtilities m_utilities;
            // Receives the address of m_utilities, so that member has to be declared, and thereby
            // constructed, first.
            Support::SqlTypeMetadataFactory m_factory{&m_utilities, Support::ENC_UTF8, Support::ENC_UTF16_LE};
        };

        TEST_F(ColumnMetadataTest, DefaultsAndTheSharedDefaultCollation)
        {
            DSIColumnMetadata metadata;
            EXPECT_EQ(2, metadata.m_nullable);
            EXPECT_EQ(3, metadata.m_searchable);
            EXPECT_EQ(0, metadata.m_updatable);
            EXPECT_TRUE(metadata.m_unnamed);
            EXPECT_EQ(2, metadata.m_columnAttribute);
            EXPECT_EQ(0, metadata.m_charOrBinarySize);
            EXPECT_FALSE(metadata.m_autoUnique);
            EXPECT_FALSE(metadata.m_caseSensitive);
            EXPECT_TRUE(metadata.m_columnFlag);
            // Null and empty differ here. Label and base column name start as null, meaning not
            // set, while the name starts as an empty string. The fallback for base names in the
            // next test depends on that difference.
            EXPECT_TRUE(metadata.m_label.IsNull());
            EXPECT_TRUE(metadata.m_baseColumnName.IsNull());
            EXPECT_FALSE(metadata.m_name.IsNull());
            EXPECT_TRUE(metadata.m_name.IsEmpty());
            ASSERT_FALSE(metadata.m_collation.IsNull());
            // The pointers are compared, so this shows that metadata shares the default collation
            // object and does not copy it.
            EXPECT_EQ(DSIColumnMetadata::GetDefaultCollation().Get(), metadata.m_collation.Get());

            // The extra reference keeps the old collation alive while another one is the default,
            // so that it can be put back at the end.
            const Support::SharedRef<ICollation> original = DSIColumnMetadata::GetDefaultCollation();
            DSIColumnMetadata::SetDefaultCollation(Support::SharedRef<ICollation>(new DSIBinaryCollation()));
            // Metadata takes the default when it is constructed. A later change leaves existing
            // metadata as it was and affects only what is created afterwards.
            EXPECT_EQ(original.Get(), metadata.m_collation.Get());
            DSIColumnMetadata later;
            EXPECT_NE(original.Get(), later.m_collation.Get());
            // The default outlives this test; without this step later tests would run with the
            // replacement.
            DSIColumnMetadata::SetDefaultCollation(original);
        }

        TEST_F(ColumnMetadataTest, ColumnsAnswerTheirNamesForUnsetBaseNames)
        {
            auto* metadata = new DSIColumnMetadata();
            metadata->m_name = drovo_wstring(u"price");
            metadata->m_tableName = drovo_wstring(u"items");
            // The test keeps the raw metadata pointer but does not delete it. The base column name
            // set through it further down shows up in the column's answer, so the column works on
            // this very object and not on a copy.
            DSIResultSetColumn column(Varchar().Detach(), metadata);
            EXPECT_EQ(drovo_wstring(u"price"), column.GetBaseColumnName());
            EXPECT_EQ(drovo_wstring(u"items"), column.GetBaseTableName());
            metadata->m_baseColumnName = drovo_wstring(u"PRICE_RAW");
            // Once a base name is set it wins over the column's own name.
            EXPECT_EQ(drovo_wstring(u"PRICE_RAW"), column.GetBaseColumnName());
            EXPECT_EQ(12, column.GetMetadata()->GetSqlType());

            auto* extraMetadata = new DSIColumnMetadata();
            extraMetadata->m_name = drovo_wstring(u"x");
            DSIExtraMetadataColumn extra(Varchar().Detach(), extraMetadata, 0);
            // The third constructor argument comes back as the source column number, and 0 is
            // accepted as one.
            EXPECT_EQ(0u, extra.GetSourceColumnNumber());
            EXPECT_EQ(drovo_wstring(u"x"), extra.GetName());
        }

        TEST_F(ColumnMetadataTest, MetadataWithoutACollationIsRefused)
        {
            auto* metadata = new DSIColumnMetadata();
            // Replaces the default collation that the constructor had filled in with an empty
            // reference.
            metadata->m_collation = Support::SharedRef<ICollation>();
            // The refusal comes from the constructor itself, so no column object results from such
            // metadata.
            EXPECT_THROW(DSIResultSetColumn(Varchar().Detach(), metadata), Support::InvalidArgumentException);
        }
    }
}
