// The implementation row descriptor: population, record fields answered from the result's
// columns, read-only refusals, record 0 and copying out of it.
#include "ODBC/Descriptor/ImplRowDescriptor.h"

#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/Results/DSIColumn.h"
#include "DSI/Results/DSIColumnMetadata.h"
#include "DSI/Results/DSIResultSetColumns.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include "ODBC/Descriptor/DescriptorTestSupport.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstring>
#include <memory>
#include <string>

namespace Drovo::ODBC
{
    namespace
    {
        using TestSupport::AsPointer;

        // One result column in short form. A precision of 0 keeps what the type metadata factory
        // chose, and an empty name makes the column unnamed. The size is meant for character and
        // binary types; numbers pass 0. Nullability is a plain integer, so a test can also pass a
        // value ODBC does not define.
        struct ColumnShape
        {
            SQLSMALLINT m_sqlType;
            const char16_t* m_name;
            std::int32_t m_size;
            std::int16_t m_precision;
            std::int16_t m_scale;
            std::int32_t m_nullable;
        };

        class ImplRowDescriptorTest : public TestSupport::DescriptorTest
        {
        protected:
            void SetUp() override
            {
                DescriptorTest::SetUp();
                // The last argument is a callback that reads the member at each call, so a test
                // can switch bookmarks on after the descriptor has been built.
                m_ird = std::make_unique<ImplRowDescriptor>(AsPointer(30), &m_messages, nullptr, m_statementLock,
                                                            m_connection.get(), [this] { return m_bookmarksOff; });
                // Narrow data is UTF-8 on this connection: one byte per code unit.
                m_dsi->SetProperty(DSI::DSI_CONN_APP_CHAR_ENCODING,
                                   Support::AttributeData::MakeNewAttributeDataFromInt16(Support::ENC_UTF8));
            }

            void TearDown() override
            {
                // The descriptor was given a raw pointer to the columns, so it is destroyed before
                // them, and both before the connection the base tears down.
                m_ird.reset();
                m_columns.reset();
                DescriptorTest::TearDown();
            }

            void Populate(std::initializer_list<ColumnShape> in_shapes)
            {
                // The fixture keeps ownership of the columns. They have to live for as long as the
                // descriptor may answer fields from them.
                m_columns = std::make_unique<DSI::DSIResultSetColumns>();
                for (const ColumnShape& column : in_shapes)
                {
                    Support::AutoPtr<Support::SqlTypeMetadata> metadata =
                        m_dsi->GetTypeMetadataFactory()->CreateNewSqlTypeMetadata(column.m_sqlType);
                    // Zero stands for "not given" and leaves the factory's precision alone. The
                    // scale has no such marker and is always written, zero included.
                    if (0 != column.m_precision)
                    {
                        metadata->SetPrecision(column.m_precision);
                    }
                    metadata->SetScale(column.m_scale);
                    auto* columnMetadata = new DSI::DSIColumnMetadata();
                    columnMetadata->m_name = Support::drovo_wstring(column.m_name);
                    columnMetadata->m_label = Support::drovo_wstring(column.m_name);
                    // The flag is derived from the first character, so the name and the flag
                    // cannot disagree in these tests.
                    columnMetadata->m_unnamed = (u'\0' == column.m_name[0]);
                    columnMetadata->m_charOrBinarySize = column.m_size;
                    columnMetadata->m_nullable = column.m_nullable;
                    columnMetadata->m_tableName = Support::drovo_wstring(u"orders");
                    // Detach takes the metadata out of its AutoPtr as it is passed on; without it
                    // the AutoPtr would still delete the object at the end of this pass while the
                    // column refers to it.
                    m_columns->AddColumn(new DSI::DSIColumn(metadata.Detach(), columnMetadata));
                }
                m_ird->SetColumns(m_columns.get());
            }

            SQLLEN GetNumber(SQLSMALLINT in_rec, SQLSMALLINT in_field)
            {
                // Every numeric field is at most 8 bytes; the written size tells how many count.
                unsigned char bytes[8] = {};
                SQLINTEGER size = 0;
                EXPECT_EQ(SQL_SUCCESS, m_ird->SQLGetDescFieldW(in_rec, in_field, bytes, 0, &size))
                    << Descriptor::GetFieldIdentifierName(in_field);
                // Each width is copied into a signed type of the same size and then widened, which
                // keeps negative values intact. SQL_WVARCHAR is -9: its two bytes read as part of
                // a zeroed 8-byte integer would give 65527 on a little-endian machine.
                switch (size)
                {
                    case 2:
                    {
                        SQLSMALLINT value = 0;
                        std::memcpy(&value, bytes, 2);
                        return value;
                    }
                    case 4:
                    {
                        SQLINTEGER value = 0;
                        std::memcpy(&value, bytes, 4);
                        return value;
                    }
                    // Any other size is read as 8 bytes. The buffer starts zeroed, so a call that
                    // wrote nothing gives 0 here, next to the failure already recorded.
                    default:
                    {
                        SQLLEN value = 0;
                        std::memcpy(&value, bytes, 8);
                        return value;
                    }
                }
            }

            std::u16string GetText(SQLSMALLINT in_rec, SQLSMALLINT in_field)
            {
                SQLWCHAR buffer[128] = {};
                SQLINTEGER length = 0;
                // SQLGetDescFieldW takes the buffer size in bytes, hence sizeof. Plain success is
                // expected, so a text of more than 127 characters fails here as truncated and is
                // not compared in part.
                EXPECT_EQ(SQL_SUCCESS, m_ird->SQLGetDescFieldW(in_rec, in_field, buffer, sizeof(buffer), &length));
                return TestSupport::Wide(buffer);
            }

            bool m_bookmarksOff = true;
            std::unique_ptr<DSI::DSIResultSetColumns> m_columns;
            std::unique_ptr<ImplRowDescriptor> m_ird;
        };

        // Three states are told apart: no columns set yet is a sequence error, a null column set
        // means a statement without a result and gives SQL_NO_DATA, and a real set answers its
        // count. ClearColumns leads back to the first state.
        TEST_F(ImplRowDescriptorTest, CountAndRecordsNeedAPopulatedDescriptor)
        {
            SQLSMALLINT count = -1;
            EXPECT_EQ(SQL_ERROR, m_ird->SQLGetDescFieldW(0, SQL_DESC_COUNT, &count, 0, nullptr));
            EXPECT_EQ("HY007", State(*m_ird));
            EXPECT_EQ("StmtNotPrep", Key(*m_ird));
            EXPECT_EQ(SQL_ERROR, m_ird->SQLGetDescFieldW(1, SQL_DESC_CONCISE_TYPE, &count, 0, nullptr));
            EXPECT_EQ("HY007", State(*m_ird));

            m_ird->SetColumns(nullptr);
            EXPECT_EQ(SQL_NO_DATA, m_ird->SQLGetDescFieldW(0, SQL_DESC_COUNT, &count, 0, nullptr));
            // The calls before this one left errors behind. A count of zero shows that they were
            // dropped and that SQL_NO_DATA adds no record of its own.
            EXPECT_EQ(0, m_ird->GetDiagManager().GetRecordCount());

            Populate({{SQL_INTEGER, u"id", 0, 0, 0, SQL_NO_NULLS}});
            EXPECT_EQ(1, GetNumber(0, SQL_DESC_COUNT));
            // The descriptor has one column, so record 2 lies past the end; that is SQL_NO_DATA
            // and not an error.
            EXPECT_EQ(SQL_NO_DATA, m_ird->SQLGetDescFieldW(2, SQL_DESC_CONCISE_TYPE, &count, 0, nullptr));

            m_ird->ClearColumns();
            EXPECT_EQ(SQL_ERROR, m_ird->SQLGetDescFieldW(0, SQL_DESC_COUNT, &count, 0, nullptr));
        }

        TEST_F(ImplRowDescriptorTest, RecordZeroDependsOnTheBookmarkSetting)
        {
            Populate({{SQL_INTEGER, u"id", 0, 0, 0, SQL_NO_NULLS}});
            SQLSMALLINT value = 0;
            EXPECT_EQ(SQL_ERROR, m_ird->SQLGetDescFieldW(0, SQL_DESC_CONCISE_TYPE, &value, 0, nullptr));
            EXPECT_EQ("07009", State(*m_ird));
            // The descriptor sees the switch at its next call through the callback given in SetUp.
            // With bookmarks off, record 0 is an invalid index; with them on, the index is legal
            // but the driver has no bookmark column to describe.
            m_bookmarksOff = false;
            EXPECT_EQ(SQL_ERROR, m_ird->SQLGetDescFieldW(0, SQL_DESC_CONCISE_TYPE, &value, 0, nullptr));
            EXPECT_EQ("HY000", State(*m_ird));
            EXPECT_EQ("BookmarkColumnNotSupported", Key(*m_ird));
            // SQLGetDescRecW does not make that distinction: it refuses record 0 as an invalid
            // index even while bookmarks are on.
            EXPECT_EQ(SQL_ERROR, m_ird->SQLGetDescRecW(0, nullptr, 0, nullptr, &value, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr));
            EXPECT_EQ("07009", State(*m_ird));
        }

        TEST_F(ImplRowDescriptorTest, RecordFieldsComeFromTheColumnsAndTheirTypes)
        {
            // The last column is longer than 32767, the largest value the 16-bit precision field
            // can hold. Its precision is therefore reported as 0, while the wider length field
            // still gives 40000.
            Populate({
                {SQL_VARCHAR, u"name", 100, 0, 0, SQL_NULLABLE},
                {SQL_WVARCHAR, u"note", 100, 0, 0, SQL_NULLABLE},
                {SQL_DECIMAL, u"amount", 0, 10, 2, SQL_NO_NULLS},
                {SQL_TYPE_TIMESTAMP, u"at", 0, 6, 0, SQL_NULLABLE_UNKNOWN},
                {SQL_VARCHAR, u"blob", 40000, 0, 0, SQL_NULLABLE},
            });
            struct Case
            {
                SQLSMALLINT m_rec;
                SQLSMALLINT m_field;
                SQLLEN m_expected;
            };
            // Octet length depends on the encoding: 100 narrow characters take 100 bytes under the
            // UTF-8 setting, and 100 wide ones take 200. A decimal answers its precision, 10, as
            // its length. The timestamp is given precision 6 and scale 0, yet both fields answer
            // 6. Its concise type 93 is also split into the verbose type 9 and the interval code
            // 3.
            const Case cases[] = {
                {1, SQL_DESC_CONCISE_TYPE, SQL_VARCHAR},
                {1, SQL_DESC_LENGTH, 100},
                {1, SQL_DESC_OCTET_LENGTH, 100},
                {1, SQL_COLUMN_LENGTH, 100},
                {1, SQL_DESC_PRECISION, 100},
                {1, SQL_DESC_NULLABLE, SQL_NULLABLE},
                {1, SQL_DESC_UNNAMED, SQL_NAMED},
                {1, SQL_DESC_TYPE, SQL_VARCHAR},
                {2, SQL_DESC_LENGTH, 100},
                {2, SQL_DESC_OCTET_LENGTH, 200},
                {3, SQL_DESC_LENGTH, 10},
                {3, SQL_DESC_PRECISION, 10},
                {3, SQL_DESC_SCALE, 2},
                {3, SQL_COLUMN_PRECISION, 10},
                {3, SQL_DESC_NULLABLE, SQL_NO_NULLS},
                {3, SQL_DESC_NUM_PREC_RADIX, 10},
                {4, SQL_DESC_CONCISE_TYPE, SQL_TYPE_TIMESTAMP},
                {4, SQL_DESC_TYPE, SQL_DATETIME},
                {4, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_TIMESTAMP},
                {4, SQL_DESC_PRECISION, 6},
                {4, SQL_DESC_SCALE, 6},
                {4, SQL_DESC_NULLABLE, SQL_NULLABLE_UNKNOWN},
                {5, SQL_DESC_PRECISION, 0},
                {5, SQL_DESC_LENGTH, 40000},
            };
            for (const Case& c : cases)
            {
                EXPECT_EQ(c.m_expected, GetNumber(c.m_rec, c.m_field))
                    << "record " << c.m_rec << " " << Descriptor::GetFieldIdentifierName(c.m_field);
            }
            EXPECT_EQ(u"name", GetText(1, SQL_DESC_NAME));
            EXPECT_EQ(u"orders", GetText(1, SQL_DESC_TABLE_NAME));
            // Populate sets no type name; this text comes with the type metadata made by the
            // factory for SQL_VARCHAR.
            EXPECT_EQ(u"VARCHAR", GetText(1, SQL_DESC_TYPE_NAME));
        }

        TEST_F(ImplRowDescriptorTest, ODBC2ApplicationsSeeTheirDatetimeCodes)
        {
            Populate({{SQL_TYPE_TIMESTAMP, u"at", 0, 6, 0, SQL_NULLABLE}});
            // The version is changed after the columns were set, so the translation has to happen
            // when the field is read: the stored 93 is answered as 11, the ODBC 2 code.
            m_ird->GetDiagManager().SetODBCVersion(SQL_OV_ODBC2);
            EXPECT_EQ(SQL_TIMESTAMP, GetNumber(1, SQL_DESC_CONCISE_TYPE));
        }

        TEST_F(ImplRowDescriptorTest, UnnamedColumnsAndTruncatedNames)
        {
            Populate({{SQL_INTEGER, u"", 0, 0, 0, SQL_NULLABLE}, {SQL_INTEGER, u"customer_id", 0, 0, 0, SQL_NULLABLE}});
            EXPECT_EQ(u"", GetText(1, SQL_DESC_NAME));
            EXPECT_EQ(SQL_UNNAMED, GetNumber(1, SQL_DESC_UNNAMED));

            // Five units are 10 bytes, room for four characters and the terminator. The name has
            // 11 characters, so the reported length is 11 x 2 = 22 bytes and only "cust" arrives.
            SQLWCHAR small[5] = {};
            SQLINTEGER length = 0;
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_ird->SQLGetDescFieldW(2, SQL_DESC_NAME, small, sizeof(small), &length));
            EXPECT_EQ(22, length) << "the full length in bytes";
            EXPECT_EQ(u"cust", TestSupport::Wide(small));
            EXPECT_EQ("01004", State(*m_ird));

            SQLWCHAR name[32] = {};
            SQLSMALLINT nameLength = 0;
            SQLSMALLINT type = 0;
            SQLSMALLINT nullable = -1;
            // Unlike SQLGetDescFieldW, this call takes and returns name lengths in characters, so
            // 32 is passed and 11 comes back. Null pointers stand for outputs the caller does not
            // want.
            ASSERT_EQ(SQL_SUCCESS, m_ird->SQLGetDescRecW(2, name, 32, &nameLength, &type, nullptr, nullptr, nullptr,
                                                         nullptr, &nullable));
            EXPECT_EQ(u"customer_id", TestSupport::Wide(name));
            EXPECT_EQ(11, nameLength) << "characters";
            EXPECT_EQ(SQL_INTEGER, type);
            EXPECT_EQ(SQL_NULLABLE, nullable);
        }

        TEST_F(ImplRowDescriptorTest, OnlyTheTwoHeaderPointersMayBeSet)
        {
            Populate({{SQL_INTEGER, u"id", 0, 0, 0, SQL_NULLABLE}});
            // The descriptor keeps the addresses it is given, as the read below shows, so both
            // variables have to live as long as it may use them.
            SQLUSMALLINT statuses[2] = {};
            SQLULEN processed = 0;
            EXPECT_EQ(SQL_SUCCESS, m_ird->SQLSetDescFieldW(0, SQL_DESC_ARRAY_STATUS_PTR, statuses, 0));
            EXPECT_EQ(SQL_SUCCESS, m_ird->SQLSetDescFieldW(0, SQL_DESC_ROWS_PROCESSED_PTR, &processed, 0));
            SQLPOINTER read = nullptr;
            ASSERT_EQ(SQL_SUCCESS, m_ird->SQLGetDescFieldW(0, SQL_DESC_ROWS_PROCESSED_PTR, &read, 0, nullptr));
            EXPECT_EQ(&processed, read);

            EXPECT_EQ(SQL_ERROR, m_ird->SQLSetDescFieldW(1, SQL_DESC_CONCISE_TYPE, AsPointer(SQL_CHAR), 0));
            EXPECT_EQ("HY016", State(*m_ird));
            // The arguments describe an ordinary character record, so the refusal comes from the
            // kind of descriptor and not from the values.
            EXPECT_EQ(SQL_ERROR, m_ird->SQLSetDescRec(1, SQL_CHAR, 0, 1, 0, 0, nullptr, nullptr, nullptr));
            EXPECT_EQ("HY016", State(*m_ird));

            auto ard = std::make_unique<ImplicitAppDescriptor>(AsPointer(31), &m_messages, nullptr, true,
                                                               m_statementLock, m_connection.get());
            // SQLCopyDesc is called on the target, with the source as argument. The row descriptor
            // is the one that would change, so the error is found in its diagnostics and not in
            // those of the application descriptor.
            EXPECT_EQ(SQL_ERROR, m_ird->SQLCopyDesc(ard.get()));
            EXPECT_EQ("HY016", State(*m_ird));
            EXPECT_EQ("CannotModImpRowDesc", Key(*m_ird));
        }

        TEST_F(ImplRowDescriptorTest, FieldsOfOtherKindsAreUnknownHere)
        {
            Populate({{SQL_INTEGER, u"id", 0, 0, 0, SQL_NULLABLE}});
            SQLULEN value = 0;
            // The constants are plain int macros; the braces turn each into SQLSMALLINT, so the
            // list has the one element type the call expects. A field that belongs to another kind
            // of descriptor gives HY091, not the HY016 of a forbidden write.
            for (const SQLSMALLINT field : {SQLSMALLINT{SQL_DESC_ARRAY_SIZE}, SQLSMALLINT{SQL_DESC_BIND_TYPE},
                                            SQLSMALLINT{SQL_DESC_MINIMUM_SCALE}, SQLSMALLINT{SQL_DESC_DATA_PTR}})
            {
                EXPECT_EQ(SQL_ERROR, m_ird->SQLGetDescFieldW(1, field, &value, 0, nullptr)) << field;
                EXPECT_EQ("HY091", State(*m_ird)) << field;
            }
        }

        TEST_F(ImplRowDescriptorTest, UnexpectedColumnValuesAreReported)
        {
            // Seven is no ODBC nullability value. Setting the columns accepts it without
            // complaint; it is noticed only when the field is read, and is reported instead of
            // being handed to the application.
            Populate({{SQL_INTEGER, u"id", 0, 0, 0, 7}});
            SQLSMALLINT value = 0;
            EXPECT_EQ(SQL_ERROR, m_ird->SQLGetDescFieldW(1, SQL_DESC_NULLABLE, &value, 0, nullptr));
            EXPECT_EQ("HY000", State(*m_ird));
            EXPECT_EQ("DescFieldValueNotSupported", Key(*m_ird));
        }

        TEST_F(ImplRowDescriptorTest, CopyIntoAnApplicationDescriptorTakesCountAndTypesButNoPointers)
        {
            Populate({{SQL_INTEGER, u"id", 0, 0, 0, SQL_NULLABLE}, {SQL_SMALLINT, u"qty", 0, 0, 0, SQL_NULLABLE}});
            auto ard = std::make_unique<ImplicitAppDescriptor>(AsPointer(32), &m_messages, nullptr, true,
                                                               m_statementLock, m_connection.get());
            // Here the application descriptor is the target, so a failure would be described in
            // its diagnostics, which is why they are printed.
            ASSERT_EQ(SQL_SUCCESS, ard->SQLCopyDesc(m_ird.get())) << State(*ard) << " " << Key(*ard);
            SQLSMALLINT count = 0;
            SQLSMALLINT type = 0;
            ASSERT_EQ(SQL_SUCCESS, ard->SQLGetDescFieldW(0, SQL_DESC_COUNT, &count, 0, nullptr));
            EXPECT_EQ(2, count);
            ASSERT_EQ(SQL_SUCCESS, ard->SQLGetDescFieldW(2, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr));
            // SQL_C_SHORT and SQL_SMALLINT have the same numeric value, so the copied code is
            // valid as a C type as it stands.
            EXPECT_EQ(SQL_C_SHORT, type);
            // The copied records describe types but are not bound: the data pointer stays null
            // until the application supplies a buffer.
            EXPECT_EQ(nullptr, ard->GetRecords().at(1)->GetDataPtr());
        }
    }
}
