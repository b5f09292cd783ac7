// Application descriptors: header and record fields, record table growth and unbinding, row
// addressing, change counts, SQLSetDescRec/SQLGetDescRec, SQLCopyDesc, explicit descriptors and
// their listeners, and the frame of the descriptor functions.
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/DescriptorHelper.h"
#include "ODBC/Descriptor/ExplicitAppDescriptor.h"
#include "ODBC/Descriptor/IDescriptorListener.h"

#include "ODBC/Descriptor/DescriptorTestSupport.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using TestSupport::AsPointer;

        // Fixture for the tests below. It builds implicit descriptors on the message source,
        // statement lock and connection inherited from the base, and wraps the field calls so that
        // a test reads as a list of values. Each reader must be chosen by the width of the field,
        // since the descriptor writes through an untyped pointer.
        class AppDescriptorTest : public TestSupport::DescriptorTest
        {
        protected:
            // The true flag selects the row kind, the one that has a bookmark record 0; MakeAPD
            // passes false. The handle is just a number turned into a pointer and is not
            // dereferenced here.
            std::unique_ptr<AppDescriptor> MakeARD()
            {
                return std::make_unique<ImplicitAppDescriptor>(AsPointer(11), &m_messages, nullptr, true,
                                                               m_statementLock, m_connection.get());
            }
            std::unique_ptr<AppDescriptor> MakeAPD()
            {
                return std::make_unique<ImplicitAppDescriptor>(AsPointer(12), &m_messages, nullptr, false,
                                                               m_statementLock, m_connection.get());
            }

            // The result starts at -99, so a call that reports success without writing anything
            // shows up in the comparison. EXPECT is used because a GoogleTest ASSERT needs a
            // function returning void.
            static SQLSMALLINT GetSmall(AppDescriptor& in_descriptor, SQLSMALLINT in_rec, SQLSMALLINT in_field)
            {
                SQLSMALLINT value = -99;
                EXPECT_EQ(SQL_SUCCESS, in_descriptor.SQLGetDescFieldW(in_rec, in_field, &value, 0, nullptr));
                return value;
            }
            static SQLLEN GetLen(AppDescriptor& in_descriptor, SQLSMALLINT in_rec, SQLSMALLINT in_field)
            {
                SQLLEN value = -99;
                EXPECT_EQ(SQL_SUCCESS, in_descriptor.SQLGetDescFieldW(in_rec, in_field, &value, 0, nullptr));
                return value;
            }
            // Starts from a pointer that is not null, so an expected nullptr proves that the
            // descriptor really wrote one.
            static SQLPOINTER GetPtr(AppDescriptor& in_descriptor, SQLSMALLINT in_rec, SQLSMALLINT in_field)
            {
                SQLPOINTER value = AsPointer(-1);
                EXPECT_EQ(SQL_SUCCESS, in_descriptor.SQLGetDescFieldW(in_rec, in_field, &value, 0, nullptr));
                return value;
            }
            // Integer fields travel in the pointer argument itself, which is why the number is
            // cast and not passed by address. A failing ASSERT leaves this helper but not the test
            // that called it.
            static void Set(AppDescriptor& in_descriptor, SQLSMALLINT in_rec, SQLSMALLINT in_field,
                            std::intptr_t in_value)
            {
                ASSERT_EQ(SQL_SUCCESS, in_descriptor.SQLSetDescFieldW(in_rec, in_field, AsPointer(in_value), 0));
            }
        };

        TEST_F(AppDescriptorTest, NewDescriptorsHaveTheHeaderDefaultsAndOnlyTheRowKindHasABookmarkRecord)
        {
            auto ard = MakeARD();
            auto apd = MakeAPD();
            for (AppDescriptor* descriptor : {ard.get(), apd.get()})
            {
                EXPECT_EQ(0, GetSmall(*descriptor, 0, SQL_DESC_COUNT));
                EXPECT_EQ(SQL_DESC_ALLOC_AUTO, GetSmall(*descriptor, 0, SQL_DESC_ALLOC_TYPE));
                EXPECT_EQ(1, GetLen(*descriptor, 0, SQL_DESC_ARRAY_SIZE));
                EXPECT_EQ(nullptr, GetPtr(*descriptor, 0, SQL_DESC_ARRAY_STATUS_PTR));
                EXPECT_EQ(nullptr, GetPtr(*descriptor, 0, SQL_DESC_BIND_OFFSET_PTR));
                EXPECT_FALSE(descriptor->IsExplicit());
            }
            EXPECT_TRUE(ard->HasRecord(0));
            EXPECT_FALSE(apd->HasRecord(0));
            // Two live descriptors must be distinguishable by stamp, even when they are created
            // one after the other with equal contents.
            EXPECT_FALSE(ard->GetInstanceStamp() == apd->GetInstanceStamp());
        }

        TEST_F(AppDescriptorTest, ParameterDescriptorHasNoBookmarkRecord)
        {
            auto apd = MakeAPD();
            SQLSMALLINT value = 0;
            // Record 0 is refused here because the concise type is a record field. Header fields
            // such as SQL_DESC_COUNT are also asked with record 0 and do work on this kind, as the
            // last check of the test shows.
            EXPECT_EQ(SQL_ERROR, apd->SQLGetDescFieldW(0, SQL_DESC_CONCISE_TYPE, &value, 0, nullptr));
            EXPECT_EQ("07009", State(*apd));
            EXPECT_EQ("BookmarkColumnNotSupported", Key(*apd));
            EXPECT_EQ(SQL_ERROR,
                      apd->SQLGetDescRecW(0, nullptr, 0, nullptr, &value, nullptr, nullptr, nullptr, nullptr, nullptr));
            EXPECT_EQ("07009", State(*apd));
            EXPECT_EQ(SQL_ERROR, apd->SQLSetDescRec(0, SQL_C_LONG, 0, 4, 0, 0, nullptr, nullptr, nullptr));
            EXPECT_EQ("07009", State(*apd));
            // A field write on the absent bookmark record changes nothing and is no error.
            Set(*apd, 0, SQL_DESC_CONCISE_TYPE, SQL_C_LONG);
            EXPECT_FALSE(apd->HasRecord(0));
            EXPECT_EQ(0, GetSmall(*apd, 0, SQL_DESC_COUNT));
        }

        TEST_F(AppDescriptorTest, BindingAColumnGrowsTheTableAndLowerRecordsReadAsDefaults)
        {
            auto ard = MakeARD();
            SQLINTEGER buffer = 0;
            SQLLEN indicator = 0;
            ard->BindColumn(5, SQL_C_LONG, 4, &buffer, &indicator, &indicator);
            EXPECT_EQ(5, GetSmall(*ard, 0, SQL_DESC_COUNT));
            // The table has a slot for the bookmark at index 0, so a count of 5 means six entries.
            EXPECT_EQ(6u, ard->GetRecords().size());
            // Slots 1 to 4 exist but hold no record. A read still succeeds and answers with the
            // default, unlike a read past the count.
            for (SQLSMALLINT rec = 1; rec <= 4; ++rec)
            {
                EXPECT_FALSE(ard->HasRecord(static_cast<SQLUSMALLINT>(rec)));
                EXPECT_EQ(SQL_C_DEFAULT, GetSmall(*ard, rec, SQL_DESC_CONCISE_TYPE));
            }
            EXPECT_EQ(SQL_C_LONG, GetSmall(*ard, 5, SQL_DESC_CONCISE_TYPE));
            EXPECT_EQ(&buffer, GetPtr(*ard, 5, SQL_DESC_DATA_PTR));
            EXPECT_EQ(&indicator, GetPtr(*ard, 5, SQL_DESC_INDICATOR_PTR));

            // Beyond the table: no data and no diagnostic.
            SQLSMALLINT value = 0;
            // The count is 5, so 6 is the first number outside the table.
            EXPECT_EQ(SQL_NO_DATA, ard->SQLGetDescFieldW(6, SQL_DESC_CONCISE_TYPE, &value, 0, nullptr));
            EXPECT_EQ(0, ard->GetDiagManager().GetRecordCount());
            EXPECT_EQ(SQL_NO_DATA,
                      ard->SQLGetDescRecW(9, nullptr, 0, nullptr, &value, nullptr, nullptr, nullptr, nullptr, nullptr));
        }

        TEST_F(AppDescriptorTest, UnbindingTheLastRecordLowersTheCountToTheHighestBoundOne)
        {
            struct Case
            {
                SQLUSMALLINT m_unbind;
                SQLSMALLINT m_expectedCount;
            };
            // Columns 2 and 5 are bound. Dropping 5 lets the count fall past the empty slots 4 and
            // 3 to 2, while dropping 2 leaves a hole and the count stays 5.
            for (const Case& c : {Case{5, 2}, Case{2, 5}})
            {
                auto ard = MakeARD();
                SQLINTEGER buffer = 0;
                ard->BindColumn(2, SQL_C_LONG, 4, &buffer, nullptr, nullptr);
                ard->BindColumn(5, SQL_C_LONG, 4, &buffer, nullptr, nullptr);
                ard->DropRecord(c.m_unbind);
                EXPECT_EQ(c.m_expectedCount, GetSmall(*ard, 0, SQL_DESC_COUNT)) << "unbinding " << c.m_unbind;
                EXPECT_FALSE(ard->HasRecord(c.m_unbind));
            }
            auto ard = MakeARD();
            SQLINTEGER buffer = 0;
            ard->BindColumn(3, SQL_C_LONG, 4, &buffer, nullptr, nullptr);
            // With no bound column left the count goes to 0; the bookmark record in slot 0 does
            // not hold it up.
            ard->DropRecord(3);
            EXPECT_EQ(0, GetSmall(*ard, 0, SQL_DESC_COUNT));
        }

        TEST_F(AppDescriptorTest, CountZeroDeletesEveryRecordButTheBookmark)
        {
            auto ard = MakeARD();
            SQLINTEGER buffer = 0;
            ard->BindColumn(1, SQL_C_LONG, 4, &buffer, nullptr, nullptr);
            ard->BindColumn(3, SQL_C_LONG, 4, &buffer, nullptr, nullptr);
            Set(*ard, 0, SQL_DESC_COUNT, 0);
            // The remaining entry is the bookmark slot. Both bound columns are gone, and record 1
            // now reads as past the end instead of as a default.
            EXPECT_EQ(1u, ard->GetRecords().size());
            EXPECT_TRUE(ard->HasRecord(0));
            EXPECT_FALSE(ard->HasRecord(1));
            SQLSMALLINT value = 0;
            EXPECT_EQ(SQL_NO_DATA, ard->SQLGetDescFieldW(1, SQL_DESC_CONCISE_TYPE, &value, 0, nullptr));
        }

        TEST_F(AppDescriptorTest, TypeFieldsUnbindTheDataPointerWhilePointerFieldsDoNot)
        {
            // m_unbinds tells whether writing the field must clear SQL_DESC_DATA_PTR.
            struct Case
            {
                SQLSMALLINT m_field;
                std::intptr_t m_value;
                bool m_unbinds;
            };
            SQLLEN lengths = 0;
            // The values only have to be acceptable for a record bound as SQL_C_LONG; what counts
            // is which field is written. The last two entries are the pointer fields, which leave
            // the binding intact.
            const Case cases[] = {
                {SQL_DESC_OCTET_LENGTH, 8, true},
                {SQL_DESC_PRECISION, 5, true},
                {SQL_DESC_SCALE, 1, true},
                {SQL_DESC_LENGTH, 8, true},
                {SQL_DESC_DATETIME_INTERVAL_PRECISION, 2, true},
                {SQL_DESC_CONCISE_TYPE, SQL_C_SLONG, true},
                {SQL_DESC_TYPE, SQL_C_SHORT, true},
                {SQL_DESC_DATETIME_INTERVAL_CODE, 0, true},
                {DESC_FIELD_ENCODING, Support::ENC_UTF8, true},
                {SQL_DESC_INDICATOR_PTR, reinterpret_cast<std::intptr_t>(&lengths), false},
                {SQL_DESC_OCTET_LENGTH_PTR, reinterpret_cast<std::intptr_t>(&lengths), false},
            };
            for (const Case& c : cases)
            {
                // A new descriptor for each field, so that the binding cleared by one case cannot
                // make the next one pass.
                auto ard = MakeARD();
                SQLINTEGER buffer = 0;
                ard->BindColumn(1, SQL_C_LONG, 4, &buffer, nullptr, nullptr);
                // The write comes after the binding, since it is the loss of an existing data
                // pointer that is tested. For callers it follows that the data pointer has to be
                // set after the type fields.
                Set(*ard, 1, c.m_field, c.m_value);
                EXPECT_EQ(c.m_unbinds ? nullptr : static_cast<SQLPOINTER>(&buffer), GetPtr(*ard, 1, SQL_DESC_DATA_PTR))
                    << Descriptor::GetFieldIdentifierName(c.m_field);
            }
        }

        TEST_F(AppDescriptorTest, ReadOnlyAndUnknownFieldsAreRefused)
        {
            struct Case
            {
                SQLSMALLINT m_field;
                const char* m_state;
                const char* m_key;
            };
            // Both kinds of refusal share the state HY091, and the message key tells them apart:
            // one for fields that exist but may not be written, the other for identifiers an
            // application descriptor does not take.
            const Case cases[] = {
                {SQL_DESC_NUM_PREC_RADIX, "HY091", "ReadOnlyDescField"},
                {SQL_DESC_ALLOC_TYPE, "HY091", "ReadOnlyDescField"},
                {SQL_DESC_ROWS_PROCESSED_PTR, "HY091", "InvalidDescFieldIdent"},
                {SQL_DESC_NAME, "HY091", "InvalidDescFieldIdent"},
                {7, "HY091", "InvalidDescFieldIdent"},
            };
            for (const Case& c : cases)
            {
                auto ard = MakeARD();
                // The same record number and value serve every case, so the outcome depends on the
                // field identifier alone.
                EXPECT_EQ(SQL_ERROR, ard->SQLSetDescFieldW(1, c.m_field, AsPointer(10), 0)) << c.m_field;
                EXPECT_EQ(c.m_state, State(*ard)) << c.m_field;
                EXPECT_EQ(c.m_key, Key(*ard)) << c.m_field;
            }
        }

        TEST_F(AppDescriptorTest, NegativeRecordNumbersFailBeforeTheKindIsAsked)
        {
            auto ard = MakeARD();
            SQLSMALLINT value = 0;
            // Two of the calls name SQL_DESC_COUNT, a header field that needs no record, and still
            // fail: the number is checked before the field is looked at. The braces guarantee that
            // the calls run from top to bottom.
            const SQLRETURN results[] = {
                ard->SQLGetDescFieldW(-1, SQL_DESC_COUNT, &value, 0, nullptr),
                ard->SQLGetDescRecW(-1, nullptr, 0, nullptr, &value, nullptr, nullptr, nullptr, nullptr, nullptr),
                ard->SQLSetDescFieldW(-1, SQL_DESC_COUNT, AsPointer(1), 0),
                ard->SQLSetDescRec(-1, SQL_C_LONG, 0, 4, 0, 0, nullptr, nullptr, nullptr),
            };
            for (const SQLRETURN result : results)
            {
                EXPECT_EQ(SQL_ERROR, result);
            }
            EXPECT_EQ("07009", State(*ard));
            EXPECT_EQ("InvalidDescIndex", Key(*ard));
            // The refused write of 1 to the count left no trace.
            EXPECT_EQ(0, GetSmall(*ard, 0, SQL_DESC_COUNT));
        }

        TEST_F(AppDescriptorTest, BindTypeCrossesTheInterfaceAs32Bits)
        {
            auto ard = MakeARD();
            // The low 32 bits of 0x100000028 are 0x28, that is 40. The upper part must be dropped,
            // or the row stride would become more than four gigabytes.
            const auto wide = static_cast<std::intptr_t>(0x100000028LL);
            ASSERT_EQ(SQL_SUCCESS, ard->SQLSetDescFieldW(0, SQL_DESC_BIND_TYPE, AsPointer(wide), 0));
            EXPECT_EQ(40u, ard->GetHeader().m_bindType);

            unsigned char bytes[8];
            // The pattern makes an eight-byte write visible: after a four-byte one, bytes[4] still
            // holds 0xAB.
            std::memset(bytes, 0xAB, sizeof(bytes));
            SQLINTEGER length = 0;
            ASSERT_EQ(SQL_SUCCESS, ard->SQLGetDescFieldW(0, SQL_DESC_BIND_TYPE, bytes, 8, &length));
            EXPECT_EQ(4, length);
            SQLUINTEGER value = 0;
            // Copied out with memcpy because a byte array need not be aligned for a 32-bit read.
            std::memcpy(&value, bytes, sizeof(value));
            EXPECT_EQ(40u, value);
            EXPECT_EQ(0xAB, bytes[4]);
        }

        TEST_F(AppDescriptorTest, HeaderAccessRefusesFieldsTheKindDoesNotExpose)
        {
            auto ard = MakeARD();
            SQLPOINTER pointer = nullptr;
            try
            {
                // The direct header calls throw, where the SQL functions return SQL_ERROR and
                // leave a diagnostic record. Setting and getting the same unsupported field also
                // differ: the setter reports an invalid field identifier, the getter a general
                // error with its own key.
                ard->SetHeaderField(SQL_DESC_ROWS_PROCESSED_PTR, nullptr);
                ADD_FAILURE() << "set accepted";
            }
            catch (const Support::ErrorException& in_exception)
            {
                EXPECT_EQ(Support::DIAG_INVALID_DSCPTR_FIELD_IDENT, in_exception.GetDiagState());
            }
            try
            {
                ard->GetHeaderField(SQL_DESC_ROWS_PROCESSED_PTR, &pointer, nullptr);
                ADD_FAILURE() << "get accepted";
            }
            catch (const Support::ErrorException& in_exception)
            {
                EXPECT_EQ(Support::DIAG_GENERAL_ERROR, in_exception.GetDiagState());
                EXPECT_EQ(u"DescFieldNotSupported", in_exception.GetMessage().GetMessageKey().GetAsPlatformWString());
            }
            SQLULEN size = 25;
            // This setter takes the address of the value, unlike SQLSetDescFieldW, where the
            // number itself sits in the pointer argument.
            ard->SetHeaderField(SQL_DESC_ARRAY_SIZE, &size);
            SQLULEN read = 0;
            SQLINTEGER length = 0;
            ard->GetHeaderField(SQL_DESC_ARRAY_SIZE, &read, &length);
            EXPECT_EQ(25u, read);
            // The reported length is the size of the field in bytes, here that of a 64-bit
            // SQLULEN.
            EXPECT_EQ(8, length);
        }

        TEST_F(AppDescriptorTest, HeaderRefusesANegativeCountAndAnyAllocType)
        {
            auto ard = MakeARD();
            // A negative count gives the same state as a negative record number but another key,
            // so the two mistakes can be told apart by the message.
            EXPECT_EQ(SQL_ERROR, ard->SQLSetDescFieldW(0, SQL_DESC_COUNT, AsPointer(-1), 0));
            EXPECT_EQ("07009", State(*ard));
            EXPECT_EQ("IllegalArgument", Key(*ard));
            SQLSMALLINT allocType = SQL_DESC_ALLOC_USER;
            try
            {
                // Uses the direct setter, so the refusal arrives as an exception. The check after
                // it confirms that the allocation type still says automatic.
                ard->SetHeaderField(SQL_DESC_ALLOC_TYPE, &allocType);
                ADD_FAILURE() << "alloc type set";
            }
            catch (const Support::ErrorException& in_exception)
            {
                EXPECT_EQ(u"CannotSetDescAllocType", in_exception.GetMessage().GetMessageKey().GetAsPlatformWString());
            }
            EXPECT_EQ(SQL_DESC_ALLOC_AUTO, GetSmall(*ard, 0, SQL_DESC_ALLOC_TYPE));
        }

        TEST_F(AppDescriptorTest, LengthAndPrecisionFollowTheCTypeFamily)
        {
            auto ard = MakeARD();
            // The type goes first, because it decides how the later fields are stored and writing
            // it resets them to defaults. No binding is needed: the field write creates the
            // record.
            Set(*ard, 1, SQL_DESC_CONCISE_TYPE, SQL_C_NUMERIC);
            Set(*ard, 1, SQL_DESC_PRECISION, 12);
            Set(*ard, 1, SQL_DESC_SCALE, 3);
            // For a numeric type SQL_DESC_LENGTH reads back the precision, 12, while the scale
            // stays a value of its own.
            EXPECT_EQ(12, GetLen(*ard, 1, SQL_DESC_LENGTH));
            EXPECT_EQ(3, GetSmall(*ard, 1, SQL_DESC_SCALE));

            Set(*ard, 2, SQL_DESC_CONCISE_TYPE, SQL_C_CHAR);
            Set(*ard, 2, SQL_DESC_LENGTH, 30);
            EXPECT_EQ(30, GetLen(*ard, 2, SQL_DESC_LENGTH));
            // For character data the length of 30 also answers as the precision.
            EXPECT_EQ(30, GetSmall(*ard, 2, SQL_DESC_PRECISION));

            // Interval: scale and precision move together.
            Set(*ard, 3, SQL_DESC_CONCISE_TYPE, SQL_C_INTERVAL_DAY_TO_SECOND);
            // The one concise type is split on reading into the verbose type and the interval
            // code.
            EXPECT_EQ(SQL_INTERVAL, GetSmall(*ard, 3, SQL_DESC_TYPE));
            EXPECT_EQ(SQL_CODE_DAY_TO_SECOND, GetSmall(*ard, 3, SQL_DESC_DATETIME_INTERVAL_CODE));
            Set(*ard, 3, SQL_DESC_SCALE, 4);
            // Scale and precision share one value for intervals: writing scale 4 makes the
            // precision 4, and writing precision 2 then makes the scale 2.
            EXPECT_EQ(4, GetSmall(*ard, 3, SQL_DESC_PRECISION));
            Set(*ard, 3, SQL_DESC_PRECISION, 2);
            EXPECT_EQ(2, GetSmall(*ard, 3, SQL_DESC_SCALE));
        }

        TEST_F(AppDescriptorTest, ChangeCountsMoveOnlyOnEffectiveChanges)
        {
            auto ard = MakeARD();
            Set(*ard, 1, SQL_DESC_CONCISE_TYPE, SQL_C_LONG);
            // Kept for the end of the test, where writing the type again must bring this value
            // back in place of 99.
            const SQLLEN defaultOctetLength = GetLen(*ard, 1, SQL_DESC_OCTET_LENGTH);
            // Reads the count anew at each use; index 1 is the record under test, as slot 0
            // belongs to the bookmark.
            auto version = [&ard]
            {
                return ard->GetRecordVersions().at(1);
            };
            // Creating the record may already have moved the count, so the checks below compare
            // with this starting value and not with fixed numbers.
            const std::uint64_t start = version();

            Set(*ard, 1, SQL_DESC_OCTET_LENGTH, GetLen(*ard, 1, SQL_DESC_OCTET_LENGTH));
            EXPECT_EQ(start, version()) << "same octet length";
            Set(*ard, 1, SQL_DESC_OCTET_LENGTH, 99);
            EXPECT_EQ(start + 1, version()) << "new octet length";

            // The first explicit precision counts even with the same value; the second does not.
            const SQLSMALLINT precision = GetSmall(*ard, 1, SQL_DESC_PRECISION);
            Set(*ard, 1, SQL_DESC_PRECISION, precision);
            EXPECT_EQ(start + 2, version());
            Set(*ard, 1, SQL_DESC_PRECISION, precision);
            EXPECT_EQ(start + 2, version());

            // The same concise type again resets the defaults and unbinds, but is no change.
            SQLINTEGER buffer = 0;
            // Binds first, so that the clearing by the type write can be seen. The count is
            // compared after both steps and is still start + 2, so setting the data pointer does
            // not move it either.
            Set(*ard, 1, SQL_DESC_DATA_PTR, reinterpret_cast<std::intptr_t>(&buffer));
            Set(*ard, 1, SQL_DESC_CONCISE_TYPE, SQL_C_LONG);
            EXPECT_EQ(start + 2, version());
            EXPECT_EQ(defaultOctetLength, GetLen(*ard, 1, SQL_DESC_OCTET_LENGTH));
            EXPECT_EQ(nullptr, GetPtr(*ard, 1, SQL_DESC_DATA_PTR));

            Set(*ard, 1, SQL_DESC_INDICATOR_PTR, reinterpret_cast<std::intptr_t>(&buffer));
            EXPECT_EQ(start + 2, version()) << "pointer fields are no type change";
        }

        TEST_F(AppDescriptorTest, ARecordMadeFromARecycledHolderStartsWithFreshLengths)
        {
            auto ard = MakeARD();
            // Leaves a telling value in the record that is about to be dropped; if its holder were
            // reused without a reset, 77 would turn up in record 2.
            Set(*ard, 1, SQL_DESC_OCTET_LENGTH, 77);
            ard->DropRecord(1);
            // Writing a null indicator pointer creates record 2 without touching its length, so
            // the 0 read next comes from the creation itself.
            Set(*ard, 2, SQL_DESC_INDICATOR_PTR, 0);
            EXPECT_EQ(0, GetLen(*ard, 2, SQL_DESC_OCTET_LENGTH));
        }

        TEST_F(AppDescriptorTest, RowOffsetsForColumnAndRowWiseBinding)
        {
            auto ard = MakeARD();
            SQLINTEGER buffer[4] = {};
            ard->BindColumn(1, SQL_C_LONG, 4, buffer, nullptr, nullptr);
            AppDescriptorRecord& record = *ard->GetRecords().at(1);

            // Column-wise, row 3 lies two elements in: 2 * 4 = 8 bytes for the data, which
            // SetOffset returns, and 2 * 8 = 16 bytes for the length and indicator arrays, which
            // GetRowOffset returns.
            EXPECT_EQ(8, record.SetOffset(SQL_BIND_BY_COLUMN, 0, 3));
            EXPECT_EQ(16, record.GetRowOffset());

            // Row-wise, the bind type 40 is the size of one row and 8 the bind offset, so row 3
            // starts at 8 + 2 * 40 = 88 for data and lengths alike.
            EXPECT_EQ(88, record.SetOffset(40, 8, 3));
            EXPECT_EQ(88, record.GetRowOffset());
            // Data and lengths sit in the same row structure, so both advance by the row size and
            // not by their element size.
            EXPECT_EQ(40u, record.GetDataStride());
            EXPECT_EQ(40u, record.GetLengthStride());

            // A variable-length type strides by its octet length.
            ard->BindColumn(2, SQL_C_CHAR, 33, buffer, nullptr, nullptr);
            // Two buffers of 33 bytes come before row 3, giving 66.
            EXPECT_EQ(66, ard->GetRecords().at(2)->SetOffset(SQL_BIND_BY_COLUMN, 0, 3));
        }

        TEST_F(AppDescriptorTest, DataAtExecutionIsFoundInAnyRemainingRowUnlessItsIndicatorIsNull)
        {
            auto apd = MakeAPD();
            SQLINTEGER values[3] = {};
            // The marker is at index 1, which is row 2, since the row sets below count from 1. The
            // set {1, 2, 3} therefore finds it and {3} does not.
            SQLLEN lengths[3] = {4, SQL_DATA_AT_EXEC, 4};
            apd->BindColumn(1, SQL_C_LONG, 4, values, lengths, nullptr);
            EXPECT_TRUE(apd->IsDataAtExecution(1, {1, 2, 3}));
            EXPECT_FALSE(apd->IsDataAtExecution(1, {3}));
            // The macro yields -(10) - 100 = -110, so the check has to accept the whole range of
            // such values and not just SQL_DATA_AT_EXEC.
            lengths[2] = SQL_LEN_DATA_AT_EXEC(10);
            EXPECT_TRUE(apd->IsDataAtExecution(1, {3}));

            // With a separate indicator buffer holding SQL_NULL_DATA the length is not looked at.
            SQLLEN indicators[3] = {0, 0, SQL_NULL_DATA};
            // Row 3 still has -110 as its length, but the indicator says NULL and takes
            // precedence. Setting this pointer field keeps the data binding in place.
            ASSERT_EQ(SQL_SUCCESS, apd->SQLSetDescFieldW(1, SQL_DESC_INDICATOR_PTR, indicators, 0));
            EXPECT_FALSE(apd->IsDataAtExecution(1, {3}));

            // With no length array there is nothing that could ask for data at execution, so the
            // answer is false for every row.
            apd->BindColumn(2, SQL_C_LONG, 4, values, nullptr, nullptr);
            EXPECT_FALSE(apd->IsDataAtExecution(2, {1, 2, 3}));
        }

        TEST_F(AppDescriptorTest, SequentialRecordChecks)
        {
            auto apd = MakeAPD();
            SQLINTEGER value = 0;
            apd->BindColumn(1, SQL_C_LONG, 4, &value, nullptr, nullptr);
            apd->BindColumn(3, SQL_C_LONG, 4, &value, nullptr, nullptr);
            // Counting stops at the first gap: record 3 is bound, but record 2 is missing, so the
            // sequence has length 1.
            EXPECT_EQ(1, apd->GetNumSequentialRecords());
            EXPECT_NO_THROW(apd->CheckRecordsSequential(1));
            // 2 and 3 fail on the missing record 2, although 3 equals the descriptor's count, and
            // 4 lies beyond the table as well.
            for (const SQLUSMALLINT count : {2, 3, 4})
            {
                try
                {
                    apd->CheckRecordsSequential(count);
                    ADD_FAILURE() << count;
                }
                catch (const Support::ErrorException& in_exception)
                {
                    EXPECT_EQ(Support::DIAG_WRONG_COUNT_FIELD, in_exception.GetDiagState());
                }
            }
        }

        TEST_F(AppDescriptorTest, SetDescRecAndGetDescRecAgree)
        {
            auto ard = MakeARD();
            SQLINTEGER data = 0;
            SQLLEN length = 0;
            SQLLEN indicator = 0;
            ASSERT_EQ(SQL_SUCCESS, ard->SQLSetDescRec(1, SQL_C_NUMERIC, 0, 19, 10, 2, &data, &length, &indicator));
            // The starting values -1 and 77 differ from what a write would leave, so the 0 for the
            // subtype must have been written and the 77 shows an argument left alone.
            SQLSMALLINT type = 0, subType = -1, precision = 0, scale = 0, nullable = 77;
            SQLLEN octetLength = 0;
            ASSERT_EQ(SQL_SUCCESS, ard->SQLGetDescRecW(1, nullptr, 0, nullptr, &type, &subType, &octetLength,
                                                       &precision, &scale, &nullable));
            EXPECT_EQ(SQL_C_NUMERIC, type);
            EXPECT_EQ(0, subType);
            EXPECT_EQ(19, octetLength);
            EXPECT_EQ(10, precision);
            EXPECT_EQ(2, scale);
            EXPECT_EQ(77, nullable) << "nullable is no field of an application record";
            EXPECT_EQ(&data, GetPtr(*ard, 1, SQL_DESC_DATA_PTR));
            EXPECT_EQ(&length, GetPtr(*ard, 1, SQL_DESC_OCTET_LENGTH_PTR));
            EXPECT_EQ(&indicator, GetPtr(*ard, 1, SQL_DESC_INDICATOR_PTR));

            // Verbose type and subcode are combined into the concise type: SQL_DATETIME is 9 and
            // SQL_CODE_TIMESTAMP is 3, which gives 93, the value of SQL_C_TYPE_TIMESTAMP.
            ASSERT_EQ(SQL_SUCCESS,
                      ard->SQLSetDescRec(2, SQL_DATETIME, SQL_CODE_TIMESTAMP, 16, 0, 0, &data, nullptr, nullptr));
            EXPECT_EQ(SQL_C_TYPE_TIMESTAMP, GetSmall(*ard, 2, SQL_DESC_CONCISE_TYPE));
            EXPECT_EQ(SQL_DATETIME, GetSmall(*ard, 2, SQL_DESC_TYPE));
            EXPECT_EQ(SQL_CODE_TIMESTAMP, GetSmall(*ard, 2, SQL_DESC_DATETIME_INTERVAL_CODE));
        }

        TEST_F(AppDescriptorTest, InconsistentRecordsAreRefusedWithTheirStates)
        {
            struct Case
            {
                SQLSMALLINT m_type;
                SQLSMALLINT m_subType;
                SQLSMALLINT m_precision;
                const char* m_state;
                const char* m_key;
            };
            // Each row breaks one rule. Datetime subcodes end at 3 and interval subcodes at 13, so
            // 7 and 14 are out of range; 12345 is no type at all, and the last row pairs a valid
            // type with a negative precision.
            const Case cases[] = {
                {SQL_DATETIME, 7, 0, "HY021", "InvalidDatetimeSubcodeIdent"},
                {SQL_INTERVAL, 14, 0, "HY021", "InvalidIntevalSubcodeIdent"},
                {12345, 0, 0, "HY021", "IllegalDescType"},
                {SQL_C_NUMERIC, 0, -1, "HY104", ""},
            };
            for (const Case& c : cases)
            {
                auto ard = MakeARD();
                SQLINTEGER data = 0;
                EXPECT_EQ(SQL_ERROR,
                          ard->SQLSetDescRec(1, c.m_type, c.m_subType, 4, c.m_precision, 0, &data, nullptr, nullptr))
                    << c.m_type;
                EXPECT_EQ(c.m_state, State(*ard)) << c.m_type;
                // A case may leave its key out, and then the state alone is compared.
                if ('\0' != c.m_key[0])
                {
                    EXPECT_EQ(c.m_key, Key(*ard)) << c.m_type;
                }
                // The descriptor is new, so the old value is null: the refused call must not have
                // stored the address of data.
                EXPECT_EQ(nullptr, GetPtr(*ard, 1, SQL_DESC_DATA_PTR)) << "the data pointer keeps its old value";
            }
            // An unknown concise C type travels as HY021 with its own key.
            auto ard = MakeARD();
            // SQL_VARCHAR is an SQL type whose number does not belong to any C type, so an
            // application descriptor cannot use it.
            EXPECT_EQ(SQL_ERROR, ard->SQLSetDescFieldW(1, SQL_DESC_CONCISE_TYPE, AsPointer(SQL_VARCHAR), 0));
            EXPECT_EQ("HY021", State(*ard));
            EXPECT_EQ("IllegalDescConciseType", Key(*ard));
        }

        TEST_F(AppDescriptorTest, CopyDescCopiesHeaderRecordsAndPointers)
        {
            auto source = MakeARD();
            SQLUSMALLINT statuses[3] = {};
            SQLLEN offset = 0;
            ASSERT_EQ(SQL_SUCCESS, source->SQLSetDescFieldW(0, SQL_DESC_ARRAY_STATUS_PTR, statuses, 0));
            ASSERT_EQ(SQL_SUCCESS, source->SQLSetDescFieldW(0, SQL_DESC_BIND_OFFSET_PTR, &offset, 0));
            Set(*source, 0, SQL_DESC_ARRAY_SIZE, 3);
            Set(*source, 0, SQL_DESC_BIND_TYPE, 24);
            SQLINTEGER data = 0;
            SQLLEN length = 0;
            // Binds column 2 alone, so the source also has an empty slot 1 that the copy must
            // reproduce as empty.
            source->BindColumn(2, SQL_C_LONG, 4, &data, &length, &length);

            auto target = MakeAPD();
            SQLINTEGER old = 0;
            // Gives the target a higher record than the source has. The copy replaces the table
            // and does not merge it, so the count drops from 4 to 2 and record 4 disappears.
            target->BindColumn(4, SQL_C_SHORT, 2, &old, nullptr, nullptr);
            ASSERT_EQ(SQL_SUCCESS, target->SQLCopyDesc(source.get()));
            EXPECT_EQ(2, GetSmall(*target, 0, SQL_DESC_COUNT));
            // Pointers are copied as addresses: after the copy both descriptors refer to the same
            // application buffers.
            EXPECT_EQ(statuses, GetPtr(*target, 0, SQL_DESC_ARRAY_STATUS_PTR));
            EXPECT_EQ(&offset, GetPtr(*target, 0, SQL_DESC_BIND_OFFSET_PTR));
            EXPECT_EQ(3, GetLen(*target, 0, SQL_DESC_ARRAY_SIZE));
            EXPECT_EQ(24u, target->GetHeader().m_bindType);
            EXPECT_FALSE(target->HasRecord(1));
            EXPECT_FALSE(target->HasRecord(4));
            ASSERT_TRUE(target->HasRecord(2));
            EXPECT_EQ(SQL_C_LONG, GetSmall(*target, 2, SQL_DESC_CONCISE_TYPE));
            EXPECT_EQ(&data, GetPtr(*target, 2, SQL_DESC_DATA_PTR));
            EXPECT_EQ(&length, GetPtr(*target, 2, SQL_DESC_OCTET_LENGTH_PTR));

            // Copying a descriptor onto itself changes nothing.
            ASSERT_EQ(SQL_SUCCESS, target->SQLCopyDesc(target.get()));
            // A copy that cleared the target before reading the source would lose its records
            // here.
            EXPECT_EQ(2, GetSmall(*target, 0, SQL_DESC_COUNT));
        }

        // Notes each descriptor it is told about. The stored pointers are for comparing addresses;
        // the descriptor behind them is being destroyed when they arrive.
        class RecordingListener : public IDescriptorListener
        {
        public:
            void DropDescriptor(Descriptor* in_descriptor) override { m_dropped.push_back(in_descriptor); }
            std::vector<Descriptor*> m_dropped;
        };

        TEST_F(AppDescriptorTest, ExplicitDescriptorTellsEachListenerOnceWhenFreed)
        {
            RecordingListener first;
            RecordingListener second;
            RecordingListener gone;
            auto explicitDescriptor =
                std::make_unique<ExplicitAppDescriptor>(AsPointer(20), &m_messages, nullptr, m_connection.get());
            EXPECT_TRUE(explicitDescriptor->IsExplicit());
            EXPECT_TRUE(explicitDescriptor->HasRecord(0));
            EXPECT_EQ(SQL_DESC_ALLOC_USER, GetSmall(*explicitDescriptor, 0, SQL_DESC_ALLOC_TYPE));
            // Registered twice on purpose: the listener must still be told once, which the
            // one-element vector checks below.
            explicitDescriptor->RegisterListener(&first);
            explicitDescriptor->RegisterListener(&first);
            explicitDescriptor->RegisterListener(&second);
            explicitDescriptor->RegisterListener(&gone);
            explicitDescriptor->UnregisterListener(&gone);
            // The address has to be saved before the reset, which empties the smart pointer. Later
            // it is compared but not dereferenced.
            Descriptor* const address = explicitDescriptor.get();
            // Destroying the descriptor is what notifies the listeners, so they must outlive it;
            // they are declared first for that reason too.
            explicitDescriptor.reset();
            EXPECT_EQ(std::vector<Descriptor*>{address}, first.m_dropped);
            EXPECT_EQ(std::vector<Descriptor*>{address}, second.m_dropped);
            EXPECT_TRUE(gone.m_dropped.empty());
        }

        TEST_F(AppDescriptorTest, ImplicitDescriptorsRefuseListeners)
        {
            auto ard = MakeARD();
            RecordingListener listener;
            // The refusal comes as an exception to the caller, and unregistering is refused just
            // like registering.
            EXPECT_THROW(ard->RegisterListener(&listener), Support::ErrorException);
            EXPECT_THROW(ard->UnregisterListener(&listener), Support::ErrorException);
        }

        TEST_F(AppDescriptorTest, CopiesInOppositeDirectionsOnTwoThreadsBothFinish)
        {
            // A copy works on two descriptors. If each thread held its own target and waited for
            // the other's, neither could go on, and the test would hang instead of reporting a
            // failure.
            auto first =
                std::make_unique<ExplicitAppDescriptor>(AsPointer(21), &m_messages, nullptr, m_connection.get());
            auto second =
                std::make_unique<ExplicitAppDescriptor>(AsPointer(22), &m_messages, nullptr, m_connection.get());
            SQLINTEGER data = 0;
            first->BindColumn(1, SQL_C_LONG, 4, &data, nullptr, nullptr);
            second->BindColumn(1, SQL_C_LONG, 4, &data, nullptr, nullptr);
            // A plain int is enough: the forward thread alone changes it, and the main thread
            // reads it after the join.
            int failures = 0;
            std::thread forward(
                [&]
                {
                    // Many rounds in both directions, so that the two threads have a real chance
                    // of meeting in the middle of a copy.
                    for (int i = 0; i < 300; ++i)
                    {
                        failures += (SQL_SUCCESS == second->SQLCopyDesc(first.get())) ? 0 : 1;
                    }
                });
            for (int i = 0; i < 300; ++i)
            {
                EXPECT_EQ(SQL_SUCCESS, first->SQLCopyDesc(second.get()));
            }
            // Must come before the descriptors go out of scope, because the thread uses them by
            // reference.
            forward.join();
            EXPECT_EQ(0, failures);
            // Both sides began with the same binding, so the expected pointer does not depend on
            // which copy ran last.
            EXPECT_EQ(&data, first->GetRecords().at(1)->GetDataPtr());
        }
    }
}
