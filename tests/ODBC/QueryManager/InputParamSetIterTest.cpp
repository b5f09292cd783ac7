// Input parameter iteration: each move converts the bound values of the next set into the input
// sources, under the ODBC rules for NULL, SQL_DEFAULT_PARAM, data at execution, SQL_NTS and null
// data pointers; values sent ahead with SQLPutData come from the pre-converted store. The
// conversion itself is the data-store connection's: a test converter copies bytes, and the stock
// factory's refusal of a pair it has no converter for reaches the caller unchanged.
#include "ODBC/QueryManager/InputParamSetIter.h"

#include "DSI/Exceptions/CallbackException.h"

#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/AppDescriptorRecord.h"
#include "ODBC/Descriptor/ImplParamDescriptor.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include "ODBC/Descriptor/DescriptorTestSupport.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using TestSupport::AsPointer;

        // Copies the application's bytes as they are (or NULL) into the parameter's holder, no more
        // than the holder was sized for.
        class CopyConverter : public Support::ICToSqlConverter
        {
        public:
            Support::AutoPtr<Support::ConversionResult> Convert(Support::SqlCData& in_source,
                                                                Support::SqlData& io_target) override
            {
                // The flag is written for non-null sources too, so a NULL left in the holder by an
                // earlier value cannot survive into this one.
                io_target.SetNull(in_source.IsNull());
                if (!in_source.IsNull())
                {
                    // Takes the smaller of the source length and the holder's current length:
                    // "eight ch" into a holder of 5 copies 5 bytes. The comparison is made in 64
                    // bits and narrowed only afterwards, so a large source length is not cut
                    // before it is compared.
                    const auto length = static_cast<std::uint32_t>(
                        std::min<std::uint64_t>(in_source.GetBufferLength(), io_target.GetLength()));
                    std::memcpy(io_target.GetBuffer(), in_source.GetDataAtOffset(), length);
                    // Until here the length gave the room in the holder; now it gives the bytes
                    // written, which is what the tests read back as the value's length.
                    io_target.SetLength(length);
                }
                // The result pointer stays empty even when the value was cut short, so a
                // truncation shows in these tests only through the length of the target.
                return {};
            }
        };

        class CopyingFactory : public Support::SqlConverterFactory
        {
        public:
            // None of the three arguments is looked at, so any pair of types gets a converter. The
            // test for an unsupported pair therefore has to take this factory out first.
            Support::AutoPtr<Support::ICToSqlConverter>
            CreateNewCustomCToSqlConverter(Support::SqlCData*, Support::SqlData*, Support::IWarningListener*) override
            {
                ++m_created;
                return Support::AutoPtr<Support::ICToSqlConverter>(new CopyConverter());
            }
            // Counts the converters asked for, which lets a test tell one converter kept across
            // the sets from a new one for each set.
            int m_created = 0;
        };

        class InputParamSetIterTest : public TestSupport::DescriptorTest
        {
        protected:
            void SetUp() override
            {
                // Must run first: the script, the messages, the lock and the connection used below
                // belong to the base fixture.
                DescriptorTest::SetUp();
                m_script.m_converterFactory = &m_factory;
                m_apd = std::make_unique<ImplicitAppDescriptor>(AsPointer(12), &m_messages, nullptr, false,
                                                                m_statementLock, m_connection.get());
                m_ipd = std::make_unique<ImplParamDescriptor>(AsPointer(40), &m_messages, nullptr, m_statementLock,
                                                              m_connection.get());
            }
            void TearDown() override
            {
                // Released from the dependent end: the iterator was built on the sets and both
                // descriptors, the sets on the application descriptor, and the descriptors on the
                // connection and lock of the base fixture, which is torn down last.
                m_iterator.reset();
                m_sets.reset();
                m_apd.reset();
                m_ipd.reset();
                DescriptorTest::TearDown();
            }

            // Parameter p of SQL type in_sqlType (column size in_size) bound as in_cType.
            void Bind(SQLUSMALLINT in_p, SQLSMALLINT in_sqlType, SQLULEN in_size, SQLSMALLINT in_cType, void* in_data,
                      SQLLEN in_bufferLength, SQLLEN* in_lengths, SQLLEN* in_indicators)
            {
                // An ASSERT in a helper returns from the helper only. If one fails here the
                // parameter stays unbound while the calling test carries on.
                ASSERT_EQ(SQL_SUCCESS, m_ipd->SQLSetDescFieldW(in_p, SQL_DESC_CONCISE_TYPE, AsPointer(in_sqlType), 0));
                // The size matters for the character and binary types; for SQL_INTEGER in_size is
                // ignored. The length is set after the type because under ODBC setting a type can
                // reset the length to a default.
                if (SQL_INTEGER != in_sqlType)
                {
                    ASSERT_EQ(SQL_SUCCESS, m_ipd->SQLSetDescFieldW(in_p, SQL_DESC_LENGTH,
                                                                   AsPointer(static_cast<std::intptr_t>(in_size)), 0));
                }
                // Lengths and indicators are separate arguments so that a test can let them
                // disagree or leave one out. Passing the same array twice gives the usual
                // SQLBindParameter arrangement.
                m_apd->BindColumn(in_p, in_cType, in_bufferLength, in_data, in_lengths, in_indicators);
            }

            // Starts a new iteration over in_setCount sets. The reference returned is to the
            // object held by m_iterator, so it ends with the next call or with TearDown. Without
            // in_preConverted the iterator has no stored values to draw on for data at execution.
            InputParamSetIter& Iterate(SQLULEN in_setCount, SQLUSMALLINT in_paramCount,
                                       PreConvertedPushedParameterData* in_preConverted = nullptr)
            {
                // The count has to be in the header before the next line, because ParameterSets
                // gets its rows from this descriptor.
                m_apd->GetHeader().m_arraySize = in_setCount;
                m_sets = std::make_unique<ParameterSets>(*m_apd, true);
                m_iterator = std::make_unique<InputParamSetIter>(*m_apd, *m_ipd, in_paramCount, *m_sets,
                                                                 ParamValueConverter(*m_dsi, m_apd->GetDiagManager()),
                                                                 in_preConverted);
                return *m_iterator;
            }

            // The sources are fetched again on each call, so the answer belongs to the set of the
            // latest move. The index counts from 0 while parameters count from 1: parameter 2 is
            // index 1 where both are inputs.
            DSI::IParamSource& Source(InputParamSetIter& in_iterator, std::size_t in_index)
            {
                std::vector<DSI::IParamSource*> sources;
                in_iterator.GetCurrentParameterSet()->GetParameters(sources);
                return *sources.at(in_index);
            }

            // A null data pointer is taken as NULL and becomes nullopt, which keeps it apart from
            // an empty string. The text is built from the reported length, not from a terminator,
            // because the copied bytes need not have one.
            static std::optional<std::string> Value(DSI::IParamSource& in_source)
            {
                std::uint32_t length = 0;
                const void* data = in_source.GetInputData(length);
                if (nullptr == data)
                {
                    return std::nullopt;
                }
                return std::string(static_cast<const char*>(data), length);
            }

            // Tests compare the message key and not the text, so they do not depend on how a
            // message is worded.
            static std::string KeyOf(const Support::ErrorException& in_exception)
            {
                return in_exception.GetMessage().GetMessageKey().GetAsUTF8();
            }

            CopyingFactory m_factory;
            std::unique_ptr<AppDescriptor> m_apd;
            std::unique_ptr<ImplParamDescriptor> m_ipd;
            std::unique_ptr<ParameterSets> m_sets;
            std::unique_ptr<InputParamSetIter> m_iterator;
        };

        TEST_F(InputParamSetIterTest, EachMoveConvertsTheNextRowOfTheBoundArrays)
        {
            // Each name has 8 bytes, the same as the buffer length given to Bind, so the names lie
            // one element apart. "barbara" with its terminator fills its element completely.
            char names[3][8] = {"ada", "grace", "barbara"};
            // The middle row leaves its length to the terminator, giving 5 for "grace"; the outer
            // rows state theirs. Both ways of giving a length are thus met within one array.
            SQLLEN lengths[3] = {3, SQL_NTS, 7};
            Bind(1, SQL_VARCHAR, 20, SQL_C_CHAR, names, 8, lengths, lengths);
            InputParamSetIter& iterator = Iterate(3, 1);
            EXPECT_EQ(3u, iterator.GetParameterSetCount());
            std::vector<std::string> seen;
            while (iterator.MoveNext())
            {
                // An unexpected NULL turns into the text "NULL", so it fails the comparison after
                // the loop and does not throw here.
                seen.push_back(Value(Source(iterator, 0)).value_or("NULL"));
                // Set numbers count from 1: after the first move one value has been seen and the
                // current set is 1.
                EXPECT_EQ(seen.size(), iterator.GetCurrentSetNumber());
            }
            EXPECT_EQ((std::vector<std::string>{"ada", "grace", "barbara"}), seen);
            EXPECT_EQ(1, m_factory.m_created) << "one converter serves every set";
            // The loop already ended on a false; asking once more checks that the iterator stays
            // at its end.
            EXPECT_FALSE(iterator.MoveNext());
        }

        TEST_F(InputParamSetIterTest, IndicatorsAndLengthsSelectNullDefaultAndDataAtExecution)
        {
            char text[4][4] = {"abc", "def", "ghi", "jkl"};
            // One special length for each row after the first. SQL_LEN_DATA_AT_EXEC(10) is the
            // ODBC macro that folds the announced size into a negative number, -110 here, so data
            // at execution must be recognised as a range and not only as the single value
            // SQL_DATA_AT_EXEC.
            SQLLEN lengths[4] = {3, SQL_DEFAULT_PARAM, SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(10)};
            // Row 1 has good text and a length of 3, yet must come out NULL: the indicator
            // outranks the length. The zeros in the other rows leave the decision to the length
            // array.
            SQLLEN indicators[4] = {SQL_NULL_DATA, 0, 0, 0};
            Bind(1, SQL_VARCHAR, 10, SQL_C_CHAR, text, 4, lengths, indicators);
            InputParamSetIter& iterator = Iterate(4, 1);

            ASSERT_TRUE(iterator.MoveNext());
            EXPECT_TRUE(Source(iterator, 0).IsNull());
            EXPECT_EQ(std::nullopt, Value(Source(iterator, 0)));

            ASSERT_TRUE(iterator.MoveNext());
            EXPECT_TRUE(Source(iterator, 0).IsInputDefaultValue());
            EXPECT_FALSE(Source(iterator, 0).IsPushedValue());

            for (int set = 3; set <= 4; ++set)
            {
                ASSERT_TRUE(iterator.MoveNext());
                EXPECT_TRUE(Source(iterator, 0).IsPushedValue()) << set;
                EXPECT_FALSE(Source(iterator, 0).IsInputDefaultValue());
                // No store of pre-converted values was passed to Iterate, so there is nothing to
                // hand out for a value still to be sent, and reading it throws.
                EXPECT_THROW(Value(Source(iterator, 0)), DSI::NoDataInputParamException);
            }
        }

        TEST_F(InputParamSetIterTest, ANullDataPointerIsRefusedUnlessTheIndicatorSaysNull)
        {
            struct Case
            {
                // False binds no indicator array at all, which is a different case from an
                // indicator holding 0.
                bool m_hasIndicator;
                SQLLEN m_indicator;
                // The expected message key, or null where the set must be accepted.
                const char* m_key;
            };
            // Only SQL_NULL_DATA makes the missing pointer acceptable. A positive indicator,
            // SQL_NTS and no indicator all announce a value that is not there.
            const Case cases[] = {{false, 0, "InvalidNullPointerInputParamConv"},
                                  {true, 5, "InvalidNullPointerInputParamConv"},
                                  {true, SQL_NTS, "InvalidNullPointerInputParamConv"},
                                  {true, SQL_NULL_DATA, nullptr}};
            for (const Case& c : cases)
            {
                SQLLEN indicator = c.m_indicator;
                // The faulty parameter is number 2, behind a sound parameter 1, so the column
                // number expected in the error can only come from the parameter that failed. The
                // indicator is bound by address and must live until MoveNext has read it.
                Bind(2, SQL_VARCHAR, 10, SQL_C_CHAR, nullptr, 0, nullptr, c.m_hasIndicator ? &indicator : nullptr);
                char one[] = "1";
                // With neither lengths nor indicators, ODBC takes character data as not NULL and
                // ended by its terminator.
                Bind(1, SQL_VARCHAR, 10, SQL_C_CHAR, one, 2, nullptr, nullptr);
                InputParamSetIter& iterator = Iterate(1, 2);
                if (nullptr == c.m_key)
                {
                    ASSERT_TRUE(iterator.MoveNext());
                    EXPECT_TRUE(Source(iterator, 1).IsNull());
                    continue;
                }
                try
                {
                    iterator.MoveNext();
                    ADD_FAILURE() << "no data pointer, indicator " << c.m_indicator;
                }
                catch (const Support::ErrorException& in_exception)
                {
                    EXPECT_EQ(c.m_key, KeyOf(in_exception));
                    EXPECT_EQ(Support::DIAG_INVALID_NULL_PTR, in_exception.GetDiagState());
                    EXPECT_EQ(1, in_exception.GetRowNumber());
                    EXPECT_EQ(2, in_exception.GetColumnNumber());
                }
            }
        }

        TEST_F(InputParamSetIterTest, ABadLengthIsReportedForItsSetAndParameter)
        {
            char text[2][4] = {"abc", "def"};
            // -7 is neither a length nor one of the special ODBC values, and it lies above the
            // range that SQL_LEN_DATA_AT_EXEC produces, which starts at -100.
            SQLLEN lengths[2] = {3, -7};
            Bind(1, SQL_VARCHAR, 10, SQL_C_CHAR, text, 4, lengths, nullptr);
            InputParamSetIter& iterator = Iterate(2, 1);
            // The first set must still convert: lengths are checked as each set is reached, not
            // for the whole array in advance.
            ASSERT_TRUE(iterator.MoveNext());
            try
            {
                iterator.MoveNext();
                ADD_FAILURE() << "a negative length";
            }
            catch (const Support::ErrorException& in_exception)
            {
                EXPECT_EQ("InvalidStrOrBuffLen", KeyOf(in_exception));
                EXPECT_EQ(Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH, in_exception.GetDiagState());
                EXPECT_EQ(2, in_exception.GetRowNumber());
                EXPECT_EQ(1, in_exception.GetColumnNumber());
            }
        }

        TEST_F(InputParamSetIterTest, TheTargetHolderIsSizedByColumnSizeAndSource)
        {
            struct Case
            {
                SQLSMALLINT m_sqlType;
                SQLULEN m_size;
                SQLSMALLINT m_cType;
                const char* m_bytes;
                SQLLEN m_length;
                // Bytes expected after the copy, which is the smaller of the source length and the
                // size the iterator gave the holder.
                std::uint32_t m_expected;
            };
            // A column size caps the holder: 5 of 8 bytes, 3 of 6. A size of 0 leaves the source
            // to decide: 10 hexadecimal characters make 5 bytes, since two digits form one byte,
            // and the copying converter shows that size by filling the holder. For binary data
            // SQL_NTS stops at the first zero byte, so "ab\0cd" counts 2.
            const Case cases[] = {
                {SQL_VARCHAR, 5, SQL_C_CHAR, "eight ch", SQL_NTS, 5},
                {SQL_VARCHAR, 20, SQL_C_CHAR, "eight ch", SQL_NTS, 8},
                {SQL_VARBINARY, 0, SQL_C_CHAR, "0a0b0c0d0e", 10, 5},
                {SQL_VARBINARY, 0, SQL_C_BINARY, "ab\0cd", SQL_NTS, 2},
                {SQL_VARBINARY, 3, SQL_C_BINARY, "abcdef", 6, 3},
            };
            for (const Case& c : cases)
            {
                SQLLEN length = c.m_length;
                Bind(1, c.m_sqlType, c.m_size, c.m_cType, const_cast<char*>(c.m_bytes), 16, &length, nullptr);
                InputParamSetIter& iterator = Iterate(1, 1);
                ASSERT_TRUE(iterator.MoveNext());
                std::uint32_t size = 0;
                ASSERT_NE(nullptr, Source(iterator, 0).GetInputData(size));
                EXPECT_EQ(c.m_expected, size) << c.m_bytes;
            }
        }

        // SQLBindParameter refuses such a pair up front (07006); the iteration meets the factory's refusal.
        TEST_F(InputParamSetIterTest, APairWithoutAConverterIsRefusedByTheFactory)
        {
            // Removes the test factory, which would accept any pair, so that the stock one is
            // asked.
            m_script.m_converterFactory = nullptr;
            // A date has no integer value: the pair is outside the conversion table.
            SQL_DATE_STRUCT value{2024, 1, 2};
            Bind(1, SQL_INTEGER, 0, SQL_C_TYPE_DATE, &value, sizeof(value), nullptr, nullptr);
            InputParamSetIter& iterator = Iterate(1, 1);
            try
            {
                iterator.MoveNext();
                ADD_FAILURE() << "no C-to-SQL converter exists for the pair";
            }
            catch (const Support::ErrorException& in_exception)
            {
                EXPECT_EQ("DataConvAlgorithmNotSupported", KeyOf(in_exception));
            }
        }

        TEST_F(InputParamSetIterTest, PreConvertedValuesArePackedAndReadBackInSetOrder)
        {
            ASSERT_EQ(SQL_SUCCESS, m_ipd->SQLSetDescFieldW(1, SQL_DESC_CONCISE_TYPE, AsPointer(SQL_INTEGER), 0));
            ASSERT_EQ(SQL_SUCCESS, m_ipd->SQLSetDescFieldW(2, SQL_DESC_CONCISE_TYPE, AsPointer(SQL_VARCHAR), 0));
            // No data, lengths or indicators are bound: the store needs only the types on both
            // sides. The two parameters cross over, text into an integer and an integer into text.
            m_apd->BindColumn(1, SQL_C_CHAR, 0, nullptr, nullptr, nullptr);
            m_apd->BindColumn(2, SQL_C_LONG, 0, nullptr, nullptr, nullptr);
            PreConvertedPushedParameterData store(*m_apd, *m_ipd, 2);
            ASSERT_TRUE(store.HasPreConvertedValues(1));
            ASSERT_TRUE(store.HasPreConvertedValues(2));

            Support::SqlTypeMetadata& intMeta = m_ipd->GetRecords()[1]->GetMetadata();
            Support::AutoPtr<Support::SqlData> value = m_dsi->GetSqlDataFactory()->CreateNewSqlData(&intMeta);
            const std::int32_t numbers[] = {7, -3};
            // The same holder is overwritten for each number. Reading back 7 and then -3 therefore
            // proves that the store copies the value when it is added; keeping the pointer would
            // give -3 twice.
            for (const std::int32_t number : numbers)
            {
                std::memcpy(value->GetBuffer(), &number, sizeof(number));
                value->SetNull(false);
                store.AddConvertedValue(1, value.Get());
            }
            value->SetNull(true);
            store.AddConvertedValue(1, value.Get());
            // A null pointer records an entry without a value, the fourth for this parameter after
            // 7, -3 and NULL. It keeps later reads in step with their sets.
            store.AddConvertedValue(1, nullptr);

            Support::SqlTypeMetadata& textMeta = m_ipd->GetRecords()[2]->GetMetadata();
            Support::AutoPtr<Support::SqlData> piece = m_dsi->GetSqlDataFactory()->CreateNewSqlData(&textMeta);
            const char* pieces[] = {"abcd", "efgh", "ij"};
            // The length is set before the bytes are written, so that the holder has room for
            // them.
            piece->SetLength(4);
            std::memcpy(piece->GetBuffer(), pieces[0], 4);
            piece->SetNull(false);
            // The first piece opens the value and the two after it are appended: 4, 4 and 2 bytes
            // must read back as one value of 10, not as three values.
            store.AddConvertedValue(2, piece.Get());
            for (const char* next : {pieces[1], pieces[2]})
            {
                piece->SetLength(static_cast<std::uint32_t>(std::strlen(next)));
                std::memcpy(piece->GetBuffer(), next, std::strlen(next));
                store.AppendDataToPreviouslyAddedConvertedValue(2, *piece);
            }

            Support::AutoPtr<Support::SqlData> out = m_dsi->GetSqlDataFactory()->CreateNewSqlData(&intMeta);
            for (const std::int32_t number : numbers)
            {
                ASSERT_TRUE(store.GetNextConvertedValue(1, *out));
                std::int32_t read = 0;
                std::memcpy(&read, out->GetBuffer(), sizeof(read));
                EXPECT_EQ(number, read);
            }
            // Passes over the NULL entry without reading it, which leaves the entry without a
            // value as the next one.
            store.SkipNextConvertedValue(1);
            EXPECT_FALSE(store.GetNextConvertedValue(1, *out)) << "the default";

            Support::AutoPtr<Support::SqlData> text = m_dsi->GetSqlDataFactory()->CreateNewSqlData(&textMeta);
            // Parameter 2 still starts at its first value although parameter 1 has been read to
            // its end: each parameter has its own place in the store.
            ASSERT_TRUE(store.GetNextConvertedValue(2, *text));
            EXPECT_EQ("abcdefghij", std::string(static_cast<const char*>(text->GetBuffer()), text->GetLength()));
        }

        TEST_F(InputParamSetIterTest, AFailedSetSkipsTheStoredValuesOfItsLaterParameters)
        {
            char bad[2][2] = {"x", "y"};
            // -9 is no valid length, so set 1 fails at parameter 1, before parameter 2 has taken
            // its stored value. Set 2 is sound.
            SQLLEN lengths[2] = {-9, 1};
            Bind(1, SQL_VARCHAR, 5, SQL_C_CHAR, bad, 2, lengths, nullptr);
            ASSERT_EQ(SQL_SUCCESS, m_ipd->SQLSetDescFieldW(2, SQL_DESC_CONCISE_TYPE, AsPointer(SQL_INTEGER), 0));
            // Both rows announce data at execution, so the values come from the store and the
            // bound array of integers is never the source.
            SQLLEN atExec[2] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
            SQLINTEGER unused[2] = {};
            m_apd->BindColumn(2, SQL_C_CHAR, 4, unused, atExec, nullptr);
            PreConvertedPushedParameterData store(*m_apd, *m_ipd, 2);
            Support::SqlTypeMetadata& intMeta = m_ipd->GetRecords()[2]->GetMetadata();
            Support::AutoPtr<Support::SqlData> value = m_dsi->GetSqlDataFactory()->CreateNewSqlData(&intMeta);
            // One value for each set in order: 100 belongs to set 1 and 200 to set 2.
            for (const std::int32_t number : {100, 200})
            {
                std::memcpy(value->GetBuffer(), &number, sizeof(number));
                value->SetNull(false);
                store.AddConvertedValue(2, value.Get());
            }
            InputParamSetIter& iterator = Iterate(2, 2, &store);
            EXPECT_THROW(iterator.MoveNext(), Support::ErrorException);
            // A failed move does not end the iteration; the next one goes on to set 2. If the
            // failure had left 100 unread in the store, this set would now receive it.
            ASSERT_TRUE(iterator.MoveNext());
            std::uint32_t length = 0;
            const void* data = Source(iterator, 1).GetInputData(length);
            ASSERT_NE(nullptr, data);
            std::int32_t read = 0;
            std::memcpy(&read, data, sizeof(read));
            EXPECT_EQ(200, read) << "the second set reads its own value";
        }
    }
}
