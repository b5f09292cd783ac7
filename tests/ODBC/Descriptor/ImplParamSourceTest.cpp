// The parameter sources a data store sees: the description it may set while it populates the
// implementation parameter descriptor, the phase rules of each kind, the values of execution
// sources and the changed flags that tell a data store which parameters it must read again.
#include "ODBC/Descriptor/ImplParamSource.h"

#include "DSI/Exceptions/CallbackException.h"
#include "DSI/Interfaces/IQueryExecutor.h"
#include "ODBC/Descriptor/ImplParamDescriptor.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include "ODBC/Descriptor/DescriptorTestSupport.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <functional>
#include <memory>
#include <string>

namespace Drovo::ODBC
{
    namespace
    {
        using TestSupport::AsPointer;

        // The tests compare message keys, so a change to the wording of a message does not break
        // them.
        std::string KeyOf(const Support::ErrorException& in_exception)
        {
            return in_exception.GetMessage().GetMessageKey().GetAsUTF8();
        }

        // Runs in_call and answers the key of the callback exception of type E it raised.
        template <typename E>
        std::string CallbackKey(const std::function<void()>& in_call)
        {
            // The handler for E stands before the one for its base, since the first match wins; a
            // class derived from E is accepted too. Any other ErrorException comes back as text
            // that holds its key, so the caller's comparison fails and shows what was really
            // raised. Exceptions outside that hierarchy are not caught here and end the test.
            try
            {
                in_call();
            }
            catch (const E& in_exception)
            {
                // The state check does not stop the helper: a wrong state is recorded as a failure
                // and the key is still returned for the caller to compare.
                EXPECT_EQ(Support::DIAG_GENERAL_ERROR, in_exception.GetDiagState());
                return KeyOf(in_exception);
            }
            catch (const Support::ErrorException& in_exception)
            {
                return "wrong exception type: " + KeyOf(in_exception);
            }
            // This text equals no key the tests expect, so a call that wrongly succeeds fails the
            // caller's comparison.
            return "nothing raised";
        }

        // A data store whose population step is the test's.
        class PopulatingExecutor : public DSI::IQueryExecutor
        {
        public:
            explicit PopulatingExecutor(std::uint16_t in_count) : m_count(in_count) {}
            void CancelExecute() override {}
            void ClearCancel() override {}
            // The registrar is handed on by reference and used only while this call runs, so the
            // expectations inside a test's lambda execute in the middle of
            // ImplParamDescriptor::PopulateParameters, while registration is open.
            void PopulateParameters(DSI::IParameterRegistrar& in_registrar) override { m_populate(in_registrar); }
            void UpdateParameters(DSI::IParameterProvider& in_provider) override { m_update(in_provider); }
            void PushParamData(std::uint64_t, std::uint16_t, const void*, std::uint64_t) override {}
            void FinishPushedParamData() override {}
            void Execute(Support::IWarningListener*, DSI::IParameterSetIter*, DSI::IParameterSetIter*,
                         DSI::IParameterSetStatusSet*) override
            {
            }
            // The count is fixed at construction and decides which registrations are legal: with
            // 2, indexes 1 and 2 are accepted, while 0 and 3 are refused.
            std::uint16_t GetNumParams() override { return m_count; }

            std::uint16_t m_count;
            // The empty default lets a test assign only the step it needs; calling an unassigned
            // std::function would throw std::bad_function_call.
            std::function<void(DSI::IParameterRegistrar&)> m_populate = [](DSI::IParameterRegistrar&) {
            };
            std::function<void(DSI::IParameterProvider&)> m_update = [](DSI::IParameterProvider&) {
            };
        };

        class ImplParamSourceTest : public TestSupport::DescriptorTest
        {
        protected:
            void SetUp() override
            {
                // The base comes first because the descriptor is built from the fixture's
                // connection, messages and statement lock.
                DescriptorTest::SetUp();
                m_ipd = std::make_unique<ImplParamDescriptor>(AsPointer(40), &m_messages, nullptr, m_statementLock,
                                                              m_connection.get());
            }
            void TearDown() override
            {
                // The descriptor goes before the base is torn down, as it was given the address of
                // the messages and a raw connection pointer.
                m_ipd.reset();
                DescriptorTest::TearDown();
            }

            void Set(SQLSMALLINT in_rec, SQLSMALLINT in_field, std::intptr_t in_value)
            {
                // The value travels in the pointer argument itself, as ODBC passes integer fields,
                // hence AsPointer and a length of 0. ASSERT_EQ leaves only this helper, so the
                // calling test carries on after a failed set.
                ASSERT_EQ(SQL_SUCCESS, m_ipd->SQLSetDescFieldW(in_rec, in_field, AsPointer(in_value), 0))
                    << Descriptor::GetFieldIdentifierName(in_field);
            }
            SQLSMALLINT GetSmall(SQLSMALLINT in_rec, SQLSMALLINT in_field)
            {
                // The starting value is none of the expected ones, so a get that succeeds without
                // writing anything still fails the comparison.
                SQLSMALLINT value = -99;
                EXPECT_EQ(SQL_SUCCESS, m_ipd->SQLGetDescFieldW(in_rec, in_field, &value, 0, nullptr));
                return value;
            }
            // The index is the record number itself, with no shift by one. A record that does not
            // exist makes at() throw, so tests set a field of the record, or populate it, before
            // they ask for it.
            ImplParamDescriptorRecord& Record(SQLUSMALLINT in_rec) { return *m_ipd->GetRecords().at(in_rec); }

            std::unique_ptr<ImplParamDescriptor> m_ipd;
        };

        // What the data store says through its sources has to show up in the descriptor fields an
        // application reads. The checks therefore run after PopulateParameters has returned and go
        // through SQLGetDescFieldW or the record, not through the sources.
        TEST_F(ImplParamSourceTest, TheDataStoreDescribesParametersThroughTheRegisteredSources)
        {
            PopulatingExecutor executor(2);
            executor.m_populate = [](DSI::IParameterRegistrar& in_registrar)
            {
                DSI::IParamSource* first = in_registrar.RegisterParameter(1);
                EXPECT_EQ(first, in_registrar.RegisterParameter(1)) << "registering twice gives the same source";
                first->SetSQLType(SQL_WVARCHAR);
                first->SetLength(30);
                first->SetName(Support::drovo_wstring(u"city"));
                first->SetNullable(DSI::NULLABILITY_NO_NULLS);
                DSI::IParamSource* second = in_registrar.RegisterParameter(2);
                second->SetSQLType(SQL_INTEGER);
                // The data store's vocabulary is wider than ODBC's here: a return value has no
                // SQL_PARAM_ constant of its own in this mapping and is read back below as
                // SQL_PARAM_OUTPUT.
                second->SetParameterType(DSI::PARAMETER_TYPE_RETURN_VALUE);
            };
            m_ipd->PopulateParameters(executor);
            EXPECT_EQ(2, GetSmall(0, SQL_DESC_COUNT));
            EXPECT_EQ(SQL_WVARCHAR, GetSmall(1, SQL_DESC_CONCISE_TYPE));
            EXPECT_EQ(SQL_NO_NULLS, GetSmall(1, SQL_DESC_NULLABLE));
            EXPECT_EQ(30u, Record(1).GetMetadata().GetLengthOrIntervalPrecision());
            EXPECT_EQ(u"city", Record(1).GetName().GetAsPlatformWString());
            EXPECT_EQ(SQL_PARAM_OUTPUT, GetSmall(2, SQL_DESC_PARAMETER_TYPE)) << "a return value is an output";
        }

        TEST_F(ImplParamSourceTest, APopulationSourceHasNoValueAndRegistrationKeepsToItsPhase)
        {
            PopulatingExecutor executor(2);
            executor.m_populate = [](DSI::IParameterRegistrar& in_registrar)
            {
                // The source stays usable after each refused call below, so one registration
                // serves all the checks on it.
                DSI::IParamSource* source = in_registrar.RegisterParameter(1);
                std::uint32_t length = 0;
                using Bad = DSI::BadStateException;
                EXPECT_EQ("CannotQueryParmSrcDuringPopulate", CallbackKey<Bad>([&] { source->GetInputData(length); }));
                EXPECT_EQ("CannotQueryParmSrcDuringPopulate", CallbackKey<Bad>([&] { source->IsNull(); }));
                EXPECT_EQ("CannotQueryParmSrcDuringPopulate", CallbackKey<Bad>([&] { source->GetSqlDataForOutput(); }));
                EXPECT_EQ("PushValueStatusUnknown", CallbackKey<Bad>([&] { source->IsPushedValue(); }));
                // The executor announces 2 parameters, so 3 is the first index above the range and
                // 0 the first below it; both give the same key.
                EXPECT_EQ("InvalidParamRegistIndex",
                          CallbackKey<DSI::CallbackException>([&] { in_registrar.RegisterParameter(3); }));
                EXPECT_EQ("InvalidParamRegistIndex",
                          CallbackKey<DSI::CallbackException>([&] { in_registrar.RegisterParameter(0); }));
                EXPECT_EQ("InvalidParameterType",
                          CallbackKey<DSI::CallbackException>(
                              [&] { source->SetParameterType(static_cast<DSI::ParameterType>(3)); }));
                // Parameter 2 must be registered before the callback returns. Otherwise the
                // population would fail with NotAllParamsPopulated and the phase checks after it
                // would not be reached.
                in_registrar.RegisterParameter(2);
            };
            m_ipd->PopulateParameters(executor);
            // Once the population has returned, registration is closed again. GetParameter is
            // refused as well, because it belongs to the update phase and no update is running.
            EXPECT_EQ("ParamRegistNotPermit",
                      CallbackKey<DSI::BadStateException>([&] { m_ipd->RegisterParameter(1); }));
            EXPECT_EQ("ParamUpdatingNotPermit", CallbackKey<DSI::BadStateException>([&] { m_ipd->GetParameter(1); }));
        }

        TEST_F(ImplParamSourceTest, AParameterLeftOutFailsThePopulationAndEndsThePhase)
        {
            PopulatingExecutor executor(3);
            executor.m_populate = [](DSI::IParameterRegistrar& in_registrar)
            {
                // Three parameters are announced and the gap is in the middle, so looking only at
                // the highest registered index would not notice that 2 is absent.
                in_registrar.RegisterParameter(1);
                in_registrar.RegisterParameter(3);
            };
            try
            {
                m_ipd->PopulateParameters(executor);
                ADD_FAILURE() << "parameter 2 was left out";
            }
            catch (const DSI::CallbackException& in_exception)
            {
                EXPECT_EQ("NotAllParamsPopulated", KeyOf(in_exception));
                // The first text is the parameter left out. The second is 3, which in this case is
                // both the announced count and the last index registered.
                EXPECT_EQ(
                    (std::vector<Support::drovo_wstring>{Support::drovo_wstring(u"2"), Support::drovo_wstring(u"3")}),
                    in_exception.GetParameterTexts());
            }
            // The phase must end on the failing path too; if it stayed open, this late
            // registration would be accepted.
            EXPECT_EQ("ParamRegistNotPermit",
                      CallbackKey<DSI::BadStateException>([&] { m_ipd->RegisterParameter(1); }));
            // A second attempt with the same descriptor and all three parameters has to succeed,
            // which shows that the failed one left nothing behind that blocks it.
            executor.m_populate = [](DSI::IParameterRegistrar& in_registrar)
            {
                for (std::uint16_t p = 1; p <= 3; ++p)
                {
                    in_registrar.RegisterParameter(p);
                }
            };
            EXPECT_NO_THROW(m_ipd->PopulateParameters(executor));
        }

        TEST_F(ImplParamSourceTest, ARecordErrorReachesTheDataStoreAsACallbackErrorWithItsKey)
        {
            PopulatingExecutor executor(1);
            executor.m_populate = [](DSI::IParameterRegistrar& in_registrar)
            {
                DSI::IParamSource* source = in_registrar.RegisterParameter(1);
                // The helper catches the error inside the callback, so the population goes on and
                // ends normally: parameter 1 was registered, even though its type was refused.
                EXPECT_EQ("IllegalDescConciseType",
                          CallbackKey<DSI::CallbackException>([&] { source->SetSQLType(12345); }));
            };
            m_ipd->PopulateParameters(executor);
        }

        TEST_F(ImplParamSourceTest, OutOfRangeDescriptorValuesAreReportedNotPassedOn)
        {
            Set(1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
            // The two flags are input and output, in that order. The source is built before the
            // bad values are stored, so each read below has to fetch the field from the record at
            // the time of the call.
            ExecuteParamSource source(Record(1), true, false);
            struct Case
            {
                SQLSMALLINT m_field;
                std::function<void(ImplParamSource&)> m_read;
            };
            const Case cases[] = {
                {SQL_DESC_NULLABLE,
                 [](ImplParamSource& in_source)
                 {
                     in_source.IsNullable();
                 }},
                {SQL_DESC_UNNAMED,
                 [](ImplParamSource& in_source)
                 {
                     in_source.IsUnnamed();
                 }},
                {SQL_DESC_CASE_SENSITIVE,
                 [](ImplParamSource& in_source)
                 {
                     in_source.IsCaseSensitive();
                 }},
            };
            for (const Case& c : cases)
            {
                // Seven lies outside the values of all three fields: nullability runs from 0 to 2,
                // and the other two are 0 or 1. The value is put into the record directly, not
                // through SQLSetDescFieldW.
                SQLINTEGER seven = 7;
                Record(1).SetField(c.m_field, &seven, SQL_IS_INTEGER);
                EXPECT_EQ("DescFieldNotRecg", CallbackKey<DSI::CallbackException>([&] { c.m_read(source); }))
                    << Descriptor::GetFieldIdentifierName(c.m_field);
            }
        }

        TEST_F(ImplParamSourceTest, OctetLengthsFollowTheTypeOfTheParameter)
        {
            struct Case
            {
                SQLSMALLINT m_type;
                SQLLEN m_length;
                std::uint32_t m_octets;
            };
            // Fifty wide characters take 2 bytes each and give 100, while narrow and binary
            // lengths count bytes already. A length of 0 means that none is set: the integer has
            // to answer its own 4 bytes, not the 8 left from the binary case before it.
            const Case cases[] = {
                {SQL_WVARCHAR, 50, 100}, {SQL_VARCHAR, 50, 50}, {SQL_VARBINARY, 8, 8}, {SQL_INTEGER, 0, 4}};
            for (const Case& c : cases)
            {
                // All cases share record 1, so the type is set before the length; the length then
                // applies to the new type and not to that of the previous case.
                Set(1, SQL_DESC_CONCISE_TYPE, c.m_type);
                if (0 != c.m_length)
                {
                    Set(1, SQL_DESC_LENGTH, c.m_length);
                }
                ExecuteParamSource source(Record(1), true, false);
                EXPECT_EQ(c.m_octets, source.GetOctetLength()) << c.m_type;
            }
        }

        TEST_F(ImplParamSourceTest, ALengthSetDuringPopulationSizesTheOctetLengthByEncoding)
        {
            struct Case
            {
                SQLSMALLINT m_type;
                Support::EncodingType m_encoding;
                std::int64_t m_octets;
            };
            // Ten characters give 10 x 2 = 20 bytes in UTF-16, 10 x 4 = 40 in UTF-32 and 10 in
            // UTF-8. Binary stays at 10, and the integer keeps its fixed 4 bytes although a length
            // of 10 is set on it.
            const Case cases[] = {{SQL_WCHAR, Support::ENC_UTF16_LE, 20},
                                  {SQL_WCHAR, Support::ENC_UTF32_LE, 40},
                                  {SQL_CHAR, Support::ENC_UTF8, 10},
                                  {SQL_BINARY, Support::ENC_UTF8, 10},
                                  {SQL_INTEGER, Support::ENC_UTF8, 4}};
            for (const Case& c : cases)
            {
                Set(1, SQL_DESC_CONCISE_TYPE, c.m_type);
                AutoPopulateParamSource source(Record(1));
                // The encoding is in place before SetLength, so the size worked out from the 10
                // characters can take the unit width into account.
                source.SetEncoding(c.m_encoding);
                source.SetLength(10);
                EXPECT_EQ(c.m_octets, Record(1).GetMetadata().GetOctetLength()) << c.m_type;
            }
        }

        TEST_F(ImplParamSourceTest, ExecutionSourcesKeepTheirDirectionAndTheirDescription)
        {
            Set(1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
            Set(1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT);
            ExecuteParamSource output(Record(1), false, true);
            // This variable serves all the reads below. It must still hold 99 after the refused
            // read and after the NULL read, which is what the later check relies on.
            std::uint32_t length = 99;
            EXPECT_EQ("CannotReadFromOutputParam",
                      CallbackKey<DSI::ReadFromOutputParamException>([&] { output.GetInputData(length); }));
            // Asking for the holder is what marks the output as requested: the flag is false
            // before GetSqlDataForOutput and true after it, whether or not a value is written.
            EXPECT_FALSE(output.IsOutputRequested());
            Support::SqlData* holder = output.GetSqlDataForOutput();
            ASSERT_NE(nullptr, holder);
            EXPECT_TRUE(holder->IsNull()) << "NULL until the data store writes a value";
            EXPECT_TRUE(output.IsOutputRequested());
            // The description is fixed once execution has begun. Both setters raise a
            // BadStateException, but with different keys, so a caller cannot test for one key
            // alone.
            EXPECT_EQ("CannotSetParmSrcAttrDuringPushData",
                      CallbackKey<DSI::BadStateException>([&] { output.SetLength(4); }));
            EXPECT_EQ("CannotSetParmSrcAttrDuringExecution",
                      CallbackKey<DSI::BadStateException>(
                          [&] { output.SetCustomField(16390, Support::AutoPtr<Support::AttributeData>()); }));

            Set(2, SQL_DESC_CONCISE_TYPE, SQL_VARCHAR);
            ExecuteParamSource input(Record(2), true, false);
            EXPECT_EQ("WriteToInputParam",
                      CallbackKey<DSI::WriteToInputParamException>([&] { input.GetSqlDataForOutput(); }));
            // The source is still input only, yet the error changes from WriteToInputParam to
            // WriteToDefaultParam: the default flag is examined before the direction.
            input.SetDefaultValue(true);
            EXPECT_EQ("WriteToDefaultParam",
                      CallbackKey<DSI::WriteToDefaultParamException>([&] { input.GetSqlDataForOutput(); }));
            // The flag is cleared so that the next read meets a plain input without a value, which
            // is answered by a null pointer and not by an exception.
            input.SetDefaultValue(false);
            EXPECT_EQ(nullptr, input.GetInputData(length)) << "NULL";
            EXPECT_EQ(99u, length) << "the length is left alone for NULL";
            input.SetPushedValue(true);
            EXPECT_TRUE(input.IsPushedValue());
            EXPECT_EQ("CannotReadFromPushedParam",
                      CallbackKey<DSI::NoDataInputParamException>([&] { input.GetInputData(length); }));

            // A push source is built from the record alone, without direction flags. It cannot say
            // whether its value is pushed, and answers with the same key as a population source,
            // whereas an execution source does answer that question.
            PushParamSource pushed(Record(2));
            pushed.SetDefaultValue(true);
            EXPECT_EQ("CannotReadFromDefaultParam",
                      CallbackKey<DSI::NoDataInputParamException>([&] { pushed.GetInputSqlData(); }));
            EXPECT_EQ("PushValueStatusUnknown", CallbackKey<DSI::BadStateException>([&] { pushed.IsPushedValue(); }));
        }

        TEST_F(ImplParamSourceTest, OnlyTheOutputSideOfAnInputOutputParameterReportsItsChange)
        {
            Set(1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
            Set(1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT_OUTPUT);
            // Setting the fields above marked the record as modified; the rest of the test depends
            // on that starting state.
            ASSERT_TRUE(Record(1).IsModified());
            // Both sides of the parameter share one flag in the record. The input side reads it
            // without clearing it, and the output side clears it, so the input has to be asked
            // first for both to see the change.
            ExecuteParamSource input(Record(1), true, false);
            EXPECT_TRUE(input.IsMetadataChanged());
            EXPECT_TRUE(Record(1).IsModified()) << "the output side still has to see the change";
            ExecuteParamSource output(Record(1), false, true);
            EXPECT_TRUE(output.IsMetadataChanged());
            EXPECT_FALSE(Record(1).IsModified());

            // A parameter with no output side has nobody else to inform, so its input source
            // clears the flag itself, and a source created afterwards reports no change.
            Set(2, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
            ExecuteParamSource plainInput(Record(2), true, false);
            EXPECT_TRUE(plainInput.IsMetadataChanged());
            EXPECT_FALSE(Record(2).IsModified());
            ExecuteParamSource again(Record(2), true, false);
            EXPECT_FALSE(again.IsMetadataChanged());
        }

        TEST_F(ImplParamSourceTest, AnUpdateOffersTheParametersAndAnswersNothingAboveTheCount)
        {
            Set(1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
            Set(2, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
            PopulatingExecutor executor(2);
            int calls = 0;
            executor.m_update = [&](DSI::IParameterProvider& in_provider)
            {
                ++calls;
                // Too high an index is answered with null during an update, while
                // RegisterParameter raises an error for it during population. Zero raises an error
                // in both.
                EXPECT_EQ(nullptr, in_provider.GetParameter(3));
                EXPECT_EQ("InvalidParamUpdateIndex",
                          CallbackKey<DSI::CallbackException>([&] { in_provider.GetParameter(0); }));
                DSI::IParamSource* source = in_provider.GetParameter(2);
                ASSERT_NE(nullptr, source);
                EXPECT_TRUE(source->IsMetadataChanged());
                // Descriptions may be changed during an update, unlike during execution; the new
                // type is read back from the descriptor below.
                source->SetSQLType(SQL_BIGINT);
            };
            m_ipd->UpdateParameters(executor, 2);
            EXPECT_EQ(1, calls);
            EXPECT_EQ(SQL_BIGINT, GetSmall(2, SQL_DESC_CONCISE_TYPE));
            // Both flags are cleared by hand, since the callback never asked about record 1 and
            // wrote a new type to record 2. One modified record would be reason enough to call the
            // data store again.
            Record(1).SetModified(false);
            Record(2).SetModified(false);
            m_ipd->UpdateParameters(executor, 2);
            EXPECT_EQ(1, calls) << "nothing changed: the data store is not asked";
        }
    }
}
