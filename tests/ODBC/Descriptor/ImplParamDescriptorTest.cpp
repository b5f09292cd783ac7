// The implementation parameter descriptor: records made on demand, default records, field rules
// and refusals, names, SQLSetDescRec/SQLGetDescRec, the sequence check and SQLCopyDesc.
#include "ODBC/Descriptor/ImplParamDescriptor.h"

#include "DSI/Interfaces/IEnvironment.h"
#include "DSI/Interfaces/IQueryExecutor.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include "ODBC/Descriptor/DescriptorTestSupport.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using TestSupport::AsPointer;

        // Drives an ImplParamDescriptor through the ODBC field and record calls, then checks the
        // return code, the first diagnostic record or the stored records themselves. Set and
        // GetSmall are the short path for calls that must succeed; calls expected to fail are made
        // directly so that their result can be examined. The later tests put a DescribingExecutor
        // in the data store's place, to follow parameter metadata from the store into the
        // descriptor and back. Each test makes its own descriptors.
        class ImplParamDescriptorTest : public TestSupport::DescriptorTest
        {
        protected:
            // The descriptor receives a plain pointer to the fixture's connection, which TearDown
            // destroys. Keep the result in a local of the test body, so that it goes first.
            std::unique_ptr<ImplParamDescriptor> MakeIPD()
            {
                return std::make_unique<ImplParamDescriptor>(AsPointer(40), &m_messages, nullptr, m_statementLock,
                                                             m_connection.get());
            }

            // Only for fields that are written as SQLSMALLINT: a wider field would be written past
            // the local variable. The start value -99 shows up in the caller's comparison if the
            // call leaves the buffer alone.
            static SQLSMALLINT GetSmall(ImplParamDescriptor& in_ipd, SQLSMALLINT in_rec, SQLSMALLINT in_field)
            {
                SQLSMALLINT value = -99;
                EXPECT_EQ(SQL_SUCCESS, in_ipd.SQLGetDescFieldW(in_rec, in_field, &value, 0, nullptr))
                    << Descriptor::GetFieldIdentifierName(in_field);
                return value;
            }
            // The integer travels in the pointer argument itself, as ODBC does for fixed-size
            // fields. The function returns void because ASSERT_EQ requires it, and a failed
            // assertion leaves only this helper, so the calling test goes on.
            static void Set(ImplParamDescriptor& in_ipd, SQLSMALLINT in_rec, SQLSMALLINT in_field,
                            std::intptr_t in_value)
            {
                ASSERT_EQ(SQL_SUCCESS, in_ipd.SQLSetDescFieldW(in_rec, in_field, AsPointer(in_value), 0))
                    << Descriptor::GetFieldIdentifierName(in_field);
            }
        };

        TEST_F(ImplParamDescriptorTest, DescribingAParameterCreatesItAndLowerOnesReadAsDefaults)
        {
            auto ipd = MakeIPD();
            EXPECT_EQ(0, GetSmall(*ipd, 0, SQL_DESC_COUNT));
            EXPECT_EQ(SQL_DESC_ALLOC_AUTO, GetSmall(*ipd, 0, SQL_DESC_ALLOC_TYPE));
            // Writing to record 3 creates that record alone, but the count becomes 3, since it
            // follows the highest record.
            Set(*ipd, 3, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
            EXPECT_EQ(3, GetSmall(*ipd, 0, SQL_DESC_COUNT));
            EXPECT_TRUE(ipd->HasRecord(3));
            for (const SQLSMALLINT rec : {1, 2})
            {
                // Records 1 and 2 are within the count but were never made, so the reads below
                // must succeed with default values.
                EXPECT_FALSE(ipd->HasRecord(static_cast<SQLUSMALLINT>(rec)));
                EXPECT_EQ(SQL_PARAM_INPUT, GetSmall(*ipd, rec, SQL_DESC_PARAMETER_TYPE));
                EXPECT_EQ(SQL_NULLABLE, GetSmall(*ipd, rec, SQL_DESC_NULLABLE));
                EXPECT_EQ(SQL_UNNAMED, GetSmall(*ipd, rec, SQL_DESC_UNNAMED));
                // The buffer starts with a character in it, so reading an empty name proves that a
                // terminator was written.
                SQLWCHAR name[8] = {u'x'};
                ASSERT_EQ(SQL_SUCCESS, ipd->SQLGetDescFieldW(rec, SQL_DESC_NAME, name, sizeof(name), nullptr));
                EXPECT_EQ(u"", TestSupport::Wide(name));
            }
            EXPECT_EQ(SQL_INTEGER, GetSmall(*ipd, 3, SQL_DESC_CONCISE_TYPE));

            // Beyond the table is an error here, not "no data".
            Set(*ipd, 0, SQL_DESC_COUNT, 4);
            // The count is now 4, so index 5 is the first one past it.
            SQLSMALLINT value = 0;
            EXPECT_EQ(SQL_ERROR, ipd->SQLGetDescFieldW(5, SQL_DESC_CONCISE_TYPE, &value, 0, nullptr));
            EXPECT_EQ("07009", State(*ipd));
            EXPECT_EQ("InvalidDescIndex", Key(*ipd));
        }

        // Record number 0 is refused for record fields only. Header fields such as SQL_DESC_COUNT
        // are read and written with record 0 in the other tests.
        TEST_F(ImplParamDescriptorTest, ParameterZeroDoesNotExist)
        {
            auto ipd = MakeIPD();
            SQLSMALLINT value = 0;
            // Braces guarantee that the calls run in the order listed. The diagnostics are read
            // once after the last of them, so the earlier calls are checked by their return code
            // alone.
            const SQLRETURN results[] = {
                ipd->SQLGetDescFieldW(0, SQL_DESC_CONCISE_TYPE, &value, 0, nullptr),
                ipd->SQLSetDescFieldW(0, SQL_DESC_CONCISE_TYPE, AsPointer(SQL_INTEGER), 0),
                ipd->SQLSetDescFieldW(0, SQL_DESC_UNNAMED, AsPointer(SQL_UNNAMED), 0),
                ipd->SQLGetDescRecW(0, nullptr, 0, nullptr, &value, nullptr, nullptr, nullptr, nullptr, nullptr),
                ipd->SQLSetDescRec(0, SQL_INTEGER, 0, 4, 0, 0, nullptr, nullptr, nullptr),
            };
            for (const SQLRETURN result : results)
            {
                EXPECT_EQ(SQL_ERROR, result);
            }
            EXPECT_EQ("07009", State(*ipd));
            EXPECT_EQ("BookmarkColumnNotSupported", Key(*ipd));
        }

        TEST_F(ImplParamDescriptorTest, ApplicationWritesAreCheckedFieldByField)
        {
            struct Case
            {
                SQLSMALLINT m_field;
                std::intptr_t m_value;
                const char* m_state;
                const char* m_key;
            };
            // An empty state marks a write that must succeed. The rows cover fields the
            // application may not write, fields that accept only some values, and a field this
            // descriptor does not have. SQL_DESC_UNNAMED takes SQL_UNNAMED but not SQL_NAMED,
            // because a parameter becomes named only by receiving a name.
            const Case cases[] = {
                {SQL_DESC_NULLABLE, SQL_NO_NULLS, "HY091", "ReadOnlyDescField"},
                {SQL_DESC_UNSIGNED, SQL_TRUE, "HY091", "ReadOnlyDescField"},
                {SQL_DESC_CASE_SENSITIVE, 1, "HY091", "ReadOnlyDescField"},
                {SQL_DESC_UNNAMED, SQL_NAMED, "HY092", "DescUnnamedNotAllowed"},
                {SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT_STREAM, "HY105", "InvalidParameterType"},
                {SQL_DESC_PARAMETER_TYPE, 3, "HY105", "InvalidParameterType"},
                {SQL_DESC_CONCISE_TYPE, 12345, "HY021", "IllegalDescConciseType"},
                {SQL_DESC_ARRAY_SIZE, 2, "HY091", "InvalidDescFieldIdent"},
                {SQL_DESC_DATA_PTR, 0, "", ""},
                {SQL_DESC_UNNAMED, SQL_UNNAMED, "", ""},
                {SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT, "", ""},
            };
            // SQL_PARAM_OUTPUT_STREAM came with ODBC 3.8, so running the table under both versions
            // shows that it is refused under 3.80 too.
            for (const std::int32_t version : {SQL_OV_ODBC3, SQL_OV_ODBC3_80})
            {
                m_dsiEnvironment->SetProperty(DSI::DSI_ENV_ODBC_VERSION,
                                              Support::AttributeData::MakeNewAttributeDataFromInt32(version));
                for (const Case& c : cases)
                {
                    // A new descriptor for each row keeps the fields and diagnostics of one case
                    // out of the next.
                    auto ipd = MakeIPD();
                    const bool fails = ('\0' != c.m_state[0]);
                    EXPECT_EQ(fails ? SQL_ERROR : SQL_SUCCESS,
                              ipd->SQLSetDescFieldW(1, c.m_field, AsPointer(c.m_value), 0))
                        << Descriptor::GetFieldIdentifierName(c.m_field) << " = " << c.m_value;
                    // State and Key return an empty string when there is no record, so for the
                    // successful rows these lines check that nothing was posted.
                    EXPECT_EQ(c.m_state, State(*ipd)) << Descriptor::GetFieldIdentifierName(c.m_field);
                    EXPECT_EQ(c.m_key, Key(*ipd)) << Descriptor::GetFieldIdentifierName(c.m_field);
                }
            }
            // Setting only the parameter type creates record 1 without giving it an SQL type. The
            // sequence check has to accept such a record.
            auto ipd = MakeIPD();
            Set(*ipd, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT_OUTPUT);
            EXPECT_NO_THROW(ipd->CheckRecordsSequential(1)) << "a record that was never typed is consistent";
            EXPECT_EQ(SQL_PARAM_INPUT_OUTPUT, ipd->GetRecords().at(1)->GetParameterType());
        }

        TEST_F(ImplParamDescriptorTest, ANameMakesTheParameterNamedAndIsReadBackInFull)
        {
            auto ipd = MakeIPD();
            char16_t name[] = u"customer_id";
            // SQL_DESC_UNNAMED is never written here: storing the name is what switches it to
            // SQL_NAMED.
            ASSERT_EQ(SQL_SUCCESS, ipd->SQLSetDescFieldW(1, SQL_DESC_NAME, name, SQL_NTS));
            EXPECT_EQ(SQL_NAMED, GetSmall(*ipd, 1, SQL_DESC_UNNAMED));

            // SQLGetDescFieldW measures in bytes. Five characters are 10 bytes and cannot hold the
            // 11 characters of the name, so the call warns with 01004 and still reports the full
            // 22 bytes, terminator not counted.
            SQLWCHAR small[5] = {};
            SQLINTEGER length = 0;
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, ipd->SQLGetDescFieldW(1, SQL_DESC_NAME, small, sizeof(small), &length));
            EXPECT_EQ("01004", State(*ipd));
            EXPECT_EQ(22, length);

            // SQLGetDescRecW measures names in characters, unlike the field call above: the buffer
            // size is 32 and the length comes back as 11, not 22. Outputs that are not wanted are
            // passed as null.
            SQLWCHAR full[32] = {};
            SQLSMALLINT nameLength = 0;
            SQLSMALLINT type = 0, nullable = 0;
            ASSERT_EQ(SQL_SUCCESS, ipd->SQLGetDescRecW(1, full, 32, &nameLength, &type, nullptr, nullptr, nullptr,
                                                       nullptr, &nullable));
            EXPECT_EQ(u"customer_id", TestSupport::Wide(full));
            EXPECT_EQ(11, nameLength);
            EXPECT_EQ(SQL_NULLABLE, nullable);
        }

        TEST_F(ImplParamDescriptorTest, PrecisionMovesTheSecondFieldOfItsTypeFamily)
        {
            auto ipd = MakeIPD();
            // The type has to be set before the precision, because it decides where the precision
            // is stored. For DECIMAL, 12 ends up in the metadata's length field.
            Set(*ipd, 1, SQL_DESC_CONCISE_TYPE, SQL_DECIMAL);
            Set(*ipd, 1, SQL_DESC_PRECISION, 12);
            EXPECT_EQ(12u, ipd->GetRecords().at(1)->GetMetadata().GetLengthOrIntervalPrecision());
            EXPECT_EQ(12, GetSmall(*ipd, 1, SQL_DESC_PRECISION));

            // For a timestamp the precision is the number of fractional second digits, so the 6 is
            // also what SQL_DESC_SCALE returns. The concise type is split into SQL_DATETIME and
            // its subcode when read.
            Set(*ipd, 2, SQL_DESC_CONCISE_TYPE, SQL_TYPE_TIMESTAMP);
            Set(*ipd, 2, SQL_DESC_PRECISION, 6);
            EXPECT_EQ(6, GetSmall(*ipd, 2, SQL_DESC_SCALE));
            EXPECT_EQ(SQL_DATETIME, GetSmall(*ipd, 2, SQL_DESC_TYPE));
            EXPECT_EQ(SQL_CODE_TIMESTAMP, GetSmall(*ipd, 2, SQL_DESC_DATETIME_INTERVAL_CODE));

            // The precision of a DOUBLE is not adjustable: the write succeeds and leaves the value
            // as it was, but still counts as a change to the record.
            Set(*ipd, 3, SQL_DESC_CONCISE_TYPE, SQL_DOUBLE);
            ImplParamDescriptorRecord& record = *ipd->GetRecords().at(3);
            const SQLSMALLINT before = record.GetMetadata().GetPrecision();
            // The flag is cleared first, since otherwise the final check could pass because of the
            // earlier type change.
            record.SetModified(false);
            Set(*ipd, 3, SQL_DESC_PRECISION, 4);
            EXPECT_EQ(before, record.GetMetadata().GetPrecision());
            EXPECT_TRUE(record.IsModified());
        }

        TEST_F(ImplParamDescriptorTest, SetDescRecAndGetDescRecAgree)
        {
            auto ipd = MakeIPD();
            // The call succeeds with length and indicator pointers supplied, although a
            // parameter's implementation record has no use for them.
            SQLLEN ignored = 0;
            ASSERT_EQ(SQL_SUCCESS, ipd->SQLSetDescRec(1, SQL_DECIMAL, 0, 0, 10, 2, nullptr, &ignored, &ignored));
            // The subtype starts at -1 so that the 0 expected for DECIMAL must have been written
            // by the call.
            SQLSMALLINT type = 0, subType = -1, precision = 0, scale = 0, nullable = 0;
            SQLLEN length = 0;
            ASSERT_EQ(SQL_SUCCESS, ipd->SQLGetDescRecW(1, nullptr, 0, nullptr, &type, &subType, &length, &precision,
                                                       &scale, &nullable));
            EXPECT_EQ(SQL_DECIMAL, type);
            EXPECT_EQ(0, subType);
            EXPECT_EQ(10, precision);
            EXPECT_EQ(2, scale);

            // SQL_INTERVAL needs a subcode from 1 to 13 to form a concise type, so 20 is reported
            // as inconsistent descriptor information.
            EXPECT_EQ(SQL_ERROR, ipd->SQLSetDescRec(3, SQL_INTERVAL, 20, 0, 0, 0, nullptr, nullptr, nullptr));
            EXPECT_EQ("HY021", State(*ipd));

            // The verbose type and subcode are joined into one concise type, here SQL_TYPE_DATE.
            ASSERT_EQ(SQL_SUCCESS,
                      ipd->SQLSetDescRec(2, SQL_DATETIME, SQL_CODE_DATE, 0, 0, 0, nullptr, nullptr, nullptr));
            EXPECT_EQ(SQL_TYPE_DATE, GetSmall(*ipd, 2, SQL_DESC_CONCISE_TYPE));
            // Only the version changes, not the record, and the same field now reads as SQL_DATE.
            // The type is therefore adapted when it is read.
            ipd->GetDiagManager().SetODBCVersion(SQL_OV_ODBC2);
            EXPECT_EQ(SQL_DATE, GetSmall(*ipd, 2, SQL_DESC_CONCISE_TYPE));
        }

        TEST_F(ImplParamDescriptorTest, ExecutionNeedsEveryParameterDescribedAndConsistent)
        {
            auto ipd = MakeIPD();
            Set(*ipd, 1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
            Set(*ipd, 3, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
            // Only the first parameters, up to the number given, are examined, so the missing
            // record 2 does no harm while the statement needs just one.
            EXPECT_NO_THROW(ipd->CheckRecordsSequential(1));
            try
            {
                // With three parameters needed, the gap at 2 is an error even though the count is
                // already 3.
                ipd->CheckRecordsSequential(3);
                ADD_FAILURE() << "gap accepted";
            }
            catch (const Support::ErrorException& in_exception)
            {
                EXPECT_EQ(Support::DIAG_WRONG_COUNT_FIELD, in_exception.GetDiagState());
            }
            // Record 2 never existed, so dropping 3 takes the count down to 1, the highest record
            // left, and not to 2.
            ipd->DropRecord(3);
            EXPECT_EQ(1, GetSmall(*ipd, 0, SQL_DESC_COUNT));
            ipd->ClearRecords();
            EXPECT_EQ(0, GetSmall(*ipd, 0, SQL_DESC_COUNT));
            EXPECT_FALSE(ipd->HasRecord(1));
        }

        TEST_F(ImplParamDescriptorTest, CopyDescCopiesTypesAndTheParameterFields)
        {
            auto source = MakeIPD();
            // Only record 2 is made, so the source has a gap at 1 that the copy has to keep. The
            // type comes before precision and scale, which are read according to it.
            Set(*source, 2, SQL_DESC_CONCISE_TYPE, SQL_DECIMAL);
            Set(*source, 2, SQL_DESC_PRECISION, 9);
            Set(*source, 2, SQL_DESC_SCALE, 3);
            Set(*source, 2, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT);
            char16_t name[] = u"total";
            ASSERT_EQ(SQL_SUCCESS, source->SQLSetDescFieldW(2, SQL_DESC_NAME, name, SQL_NTS));

            auto target = MakeIPD();
            // This record lies beyond the source's count. It must be gone afterwards, because
            // copying replaces the target's records and does not merge them.
            Set(*target, 5, SQL_DESC_CONCISE_TYPE, SQL_CHAR);
            ASSERT_EQ(SQL_SUCCESS, target->SQLCopyDesc(source.get())) << State(*target) << " " << Key(*target);
            EXPECT_EQ(2, GetSmall(*target, 0, SQL_DESC_COUNT));
            EXPECT_FALSE(target->HasRecord(1));
            EXPECT_FALSE(target->HasRecord(5));
            ASSERT_TRUE(target->HasRecord(2));
            EXPECT_EQ(SQL_DECIMAL, GetSmall(*target, 2, SQL_DESC_CONCISE_TYPE));
            EXPECT_EQ(9, GetSmall(*target, 2, SQL_DESC_PRECISION));
            EXPECT_EQ(3, GetSmall(*target, 2, SQL_DESC_SCALE));
            EXPECT_EQ(SQL_PARAM_OUTPUT, GetSmall(*target, 2, SQL_DESC_PARAMETER_TYPE));
            // The named state has to arrive together with the name, as the source never set it
            // directly.
            EXPECT_EQ(SQL_NAMED, GetSmall(*target, 2, SQL_DESC_UNNAMED));
            EXPECT_EQ(u"total", target->GetRecords().at(2)->GetName().GetAsPlatformWString());
        }

        // A data store that describes its parameters as DECIMAL(8,2), or drops one of them.
        class DescribingExecutor : public DSI::IQueryExecutor
        {
        public:
            DescribingExecutor(Support::SqlTypeMetadataFactory& in_factory, std::uint16_t in_count)
                : m_factory(in_factory), m_count(in_count)
            {
            }
            void CancelExecute() override {}
            void ClearCancel() override {}
            void PopulateParameters(DSI::IParameterRegistrar& in_registrar) override
            {
                for (std::uint16_t i = 1; i <= m_count; ++i)
                {
                    // Parameters are numbered from 1, so the default m_drop of 0 skips none of
                    // them.
                    if (i == m_drop)
                    {
                        continue;
                    }
                    DSI::IParamSource* source = in_registrar.RegisterParameter(i);
                    // Type first, then precision and scale, the same order the tests use when they
                    // set the fields themselves.
                    source->SetSQLType(SQL_DECIMAL);
                    source->SetPrecision(8);
                    source->SetScale(2);
                }
            }
            // m_updates adds up over all calls, while m_offered is reset and describes the latest
            // call only. Together they tell whether the store was called and how many parameters
            // it was shown as changed.
            void UpdateParameters(DSI::IParameterProvider& in_provider) override
            {
                ++m_updates;
                m_offered = 0;
                for (std::uint16_t i = 1; i <= m_count; ++i)
                {
                    m_offered += in_provider.GetParameter(i)->IsMetadataChanged() ? 1 : 0;
                }
            }
            void PushParamData(std::uint64_t, std::uint16_t, const void*, std::uint64_t) override {}
            void FinishPushedParamData() override {}
            void Execute(Support::IWarningListener*, DSI::IParameterSetIter*, DSI::IParameterSetIter*,
                         DSI::IParameterSetStatusSet*) override
            {
            }
            std::uint16_t GetNumParams() override { return m_count; }

            Support::SqlTypeMetadataFactory& m_factory;
            std::uint16_t m_count;
            // Number of the parameter to leave unregistered, or 0 for none. Tests change it
            // between two populations of the same descriptor.
            std::uint16_t m_drop = 0;
            int m_updates = 0;
            int m_offered = 0;
        };

        TEST_F(ImplParamDescriptorTest, TheDataStoreCanDescribeEveryParameter)
        {
            auto ipd = MakeIPD();
            DescribingExecutor executor(*m_dsi->GetTypeMetadataFactory(), 3);
            // No field was set beforehand: registering the parameters creates the records and
            // raises the count to 3.
            ipd->PopulateParameters(executor);
            EXPECT_EQ(3, GetSmall(*ipd, 0, SQL_DESC_COUNT));
            for (const SQLSMALLINT rec : {1, 2, 3})
            {
                EXPECT_EQ(SQL_DECIMAL, GetSmall(*ipd, rec, SQL_DESC_CONCISE_TYPE));
                EXPECT_EQ(8, GetSmall(*ipd, rec, SQL_DESC_PRECISION));
                EXPECT_EQ(2, GetSmall(*ipd, rec, SQL_DESC_SCALE));
            }
            // Parameters described by the data store satisfy the same check as those described by
            // the application.
            EXPECT_NO_THROW(ipd->CheckRecordsSequential(3));

            // A second population starts outside any callback phase even after a failure.
            executor.m_drop = 2;
            try
            {
                ipd->PopulateParameters(executor);
                ADD_FAILURE() << "a parameter was left out";
            }
            catch (const Support::ErrorException& in_exception)
            {
                EXPECT_EQ(u"NotAllParamsPopulated", in_exception.GetMessage().GetMessageKey().GetAsPlatformWString());
                // With three parameters and number 2 skipped, the message texts are 2 and 3, in
                // this order.
                EXPECT_EQ(
                    (std::vector<Support::drovo_wstring>{Support::drovo_wstring(u"2"), Support::drovo_wstring(u"3")}),
                    in_exception.GetParameterTexts());
            }
            executor.m_drop = 0;
            EXPECT_NO_THROW(ipd->PopulateParameters(executor));
        }

        TEST_F(ImplParamDescriptorTest, OnlyChangedParametersAreOfferedAgain)
        {
            auto ipd = MakeIPD();
            // Setting a type marks the record as modified, so both parameters are due for the
            // first update.
            Set(*ipd, 1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
            Set(*ipd, 2, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
            DescribingExecutor executor(*m_dsi->GetTypeMetadataFactory(), 2);
            ipd->UpdateParameters(executor, 2);
            EXPECT_EQ(1, executor.m_updates);
            EXPECT_EQ(2, executor.m_offered);

            for (const auto& record : ipd->GetRecords())
            {
                // The records are indexed by parameter number, so a slot for which no record was
                // made is empty and must be passed over.
                if (record)
                {
                    record->SetModified(false);
                }
            }
            ipd->UpdateParameters(executor, 2);
            EXPECT_EQ(1, executor.m_updates) << "nothing changed: the data store is not called";

            // A new parameter type alone is enough to mark record 2 again. The store is then
            // called a second time and finds one changed parameter out of two, as record 1 is
            // still unmodified.
            Set(*ipd, 2, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT);
            ipd->UpdateParameters(executor, 2);
            EXPECT_EQ(2, executor.m_updates);
            EXPECT_EQ(1, executor.m_offered);
        }
    }
}
