/*
 * Checks how pushed pieces and bound values are collected into the parameter values of each set. A
 * scripted iterator plays the bound sets and can throw at chosen ones, and a thin executor opens
 * the collecting calls of its base class to the tests. The tests push pieces, bind sets or do
 * both, run Execute, and read values back by set and parameter number, both counted from 1.
 * Execute also closes the collection: the next push starts a new one.
 */
#include "DriverSupport/Core/DSDataAtExecQueryExecutor.h"

#include "DriverSupport/DriverSupportTestSupport.h"
#include "Support/Exceptions/SupportMessages.h"
#include "TestSupport/DataStore/BoundParamSource.h"

#include <algorithm>

namespace
{
    using namespace Drovo::DriverSupport;

    using Drovo::TestSupport::BoundParamSource;

    // The iterator is also the set it hands out, so a set obtained from it follows the current
    // position and changes with the next MoveNext. It holds plain pointers: the sources must
    // outlive it, which the tests ensure by declaring them first.
    class BoundSets : public Drovo::DSI::IParameterSetIter, public Drovo::DSI::IParameterSet
    {
    public:
        explicit BoundSets(std::initializer_list<std::vector<BoundParamSource*>> in_sets) : m_sets(std::move(in_sets))
        {
        }
        // The set of index in_failing (from 0) fails to convert when it is reached.
        void FailAt(std::int64_t in_failing) { m_failing.push_back(in_failing); }
        // Steps first and decides afterwards, so a set that throws is already passed and the next
        // call goes on with the one after it. With three sets and FailAt(0) the calls give a
        // throw, true for set 2, true for set 3, then false.
        bool MoveNext() override
        {
            ++m_current;
            if (std::find(m_failing.begin(), m_failing.end(), m_current) != m_failing.end())
            {
                // Rows in the error count from 1, so index 0 is reported as row 1.
                DROVO_THROW(Drovo::Support::MakeError(Drovo::Support::SupportMessage::InvalidCharValForCast, {},
                                                      m_current + 1, 1));
            }
            return m_current < static_cast<std::int64_t>(m_sets.size());
        }
        IParameterSet* GetCurrentParameterSet() override { return this; }
        std::uint64_t GetCurrentSetNumber() override { return static_cast<std::uint64_t>(m_current + 1); }
        std::uint64_t GetParameterSetCount() override { return m_sets.size(); }
        // The test for an empty list has to come first, since front() on an empty vector is
        // undefined.
        bool HasNoParameters() override { return m_sets.empty() || m_sets.front().empty(); }
        void GetParameters(std::vector<Drovo::DSI::IParamSource*>& out_parameters) override
        {
            // Needs a valid m_current, so the last MoveNext must have returned true.
            out_parameters.assign(m_sets[m_current].begin(), m_sets[m_current].end());
        }
        std::uint16_t GetParameterCount() override { return 2; }

    private:
        std::vector<std::vector<BoundParamSource*>> m_sets;
        // Stands before the first set, so that the first MoveNext lands on index 0.
        std::int64_t m_current = -1;
        std::vector<std::int64_t> m_failing;
    };

    // Reduces execution to the step under test. Only the input sets are used, so the tests can
    // pass null for the listener, the output sets and the status set.
    class Executor : public DSDataAtExecQueryExecutor
    {
    public:
        void CancelExecute() override {}
        void ClearCancel() override {}
        void PopulateParameters(Drovo::DSI::IParameterRegistrar&) override {}
        void Execute(Drovo::Support::IWarningListener*, Drovo::DSI::IParameterSetIter* in_input,
                     Drovo::DSI::IParameterSetIter*, Drovo::DSI::IParameterSetStatusSet*) override
        {
            PushBoundParamData(in_input);
        }
        std::uint16_t GetNumParams() override { return 2; }
        // Goes through GetParameterValue, so a position without data throws here as well.
        std::string Value(std::uint64_t in_set, std::uint16_t in_parameter) const
        {
            const PushedParamData& value = GetParameterValue(in_set, in_parameter);
            return std::string(value.m_buffer.begin(), value.m_buffer.end());
        }
        using DSDataAtExecQueryExecutor::GetParameterSetCount;
        using DSDataAtExecQueryExecutor::GetParameterSetFailure;
        using DSDataAtExecQueryExecutor::GetParameterSets;
        using DSDataAtExecQueryExecutor::GetParameterValue;
    };

    TEST(DSDataAtExecQueryExecutorTest, PiecesAreJoinedInPushOrderAndBoundValuesJoinThem)
    {
        Executor executor;
        executor.PushParamData(1, 2, "0123456789", 10);
        // The empty piece adds no bytes but still counts as a chunk, which gives 3 chunks and 10 +
        // 0 + 5 = 15 bytes.
        executor.PushParamData(1, 2, "", 0);
        executor.PushParamData(1, 2, "abcde", 5);
        BoundParamSource first(1, "bound");
        // The text of this source must not show up in the result, as parameter 2 takes its value
        // from the pushed pieces.
        BoundParamSource atExecution(2, "not used", true);
        BoundSets sets{{&first, &atExecution}};
        executor.Execute(nullptr, &sets, nullptr, nullptr);
        const PushedParamData& pushed = executor.GetParameterValue(1, 2);
        EXPECT_EQ(3u, pushed.m_chunks.size());
        EXPECT_EQ(15u, pushed.m_totalLength);
        EXPECT_EQ("0123456789abcde", executor.Value(1, 2));
        EXPECT_EQ("bound", executor.Value(1, 1));
    }

    TEST(DSDataAtExecQueryExecutorTest, ANullValueHasNoChunksAndNoBuffer)
    {
        Executor executor;
        BoundParamSource null(1, std::nullopt);
        BoundParamSource text(2, "x");
        BoundSets sets{{&null, &text}};
        executor.Execute(nullptr, &sets, nullptr, nullptr);
        const PushedParamData& value = executor.GetParameterValue(1, 1);
        // The flag is what tells null from an empty string, because an empty buffer alone would
        // fit both.
        EXPECT_TRUE(value.m_isNull);
        EXPECT_TRUE(value.m_chunks.empty());
        EXPECT_TRUE(value.m_buffer.empty());
    }

    TEST(DSDataAtExecQueryExecutorTest, APositionWithoutDataIsReportedNotDereferenced)
    {
        Executor executor;
        // A push to set 3 makes the collection three long at once and leaves empty slots for sets
        // 1 and 2, which have to be tested before use.
        executor.PushParamData(3, 1, "z", 1);
        BoundSets none{};
        executor.Execute(nullptr, &none, nullptr, nullptr);
        ASSERT_EQ(3u, executor.GetParameterSets().size());
        EXPECT_FALSE(executor.GetParameterSets()[0]);
        EXPECT_FALSE(executor.GetParameterSets()[1]);
        EXPECT_EQ("z", executor.Value(3, 1));
        // Two kinds of gap give the same error: set 3 exists but got no parameter 2, and set 1 has
        // no data at all.
        EXPECT_DS_ERROR(executor.GetParameterValue(3, 2), "DSParameterDataMissing");
        EXPECT_DS_ERROR(executor.GetParameterValue(1, 1), "DSParameterDataMissing");
        EXPECT_DS_ERROR(executor.PushParamData(1, 3, "x", 1), "DSInvalidParameterNumber");
    }

    TEST(DSDataAtExecQueryExecutorTest, ASetThatFailsToConvertIsKeptApartAndTheOthersKeepTheirValues)
    {
        Executor executor;
        BoundParamSource a1(1, "a1"), b1(2, "b1"), a2(1, "a2"), b2(2, "b2"), a3(1, "a3"), b3(2, "b3");
        BoundSets sets{{&a1, &b1}, {&a2, &b2}, {&a3, &b3}};
        // Indexes 0 and 2 are sets 1 and 3, so the good set lies between two failures.
        sets.FailAt(0);
        sets.FailAt(2);
        executor.Execute(nullptr, &sets, nullptr, nullptr);
        const Drovo::Support::ErrorException* first = executor.GetParameterSetFailure(1);
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(1, first->GetRowNumber());
        EXPECT_EQ(nullptr, executor.GetParameterSetFailure(2));
        EXPECT_EQ("a2", executor.Value(2, 1));
        EXPECT_EQ("b2", executor.Value(2, 2));
        // A failed last set left no values, and is still one of the sets.
        ASSERT_NE(nullptr, executor.GetParameterSetFailure(3));
        // The vector reaches only to set 2, the last one with values, while the count includes the
        // failed set 3. A loop over the vector alone would miss that failure.
        EXPECT_EQ(2u, executor.GetParameterSets().size());
        EXPECT_EQ(3u, executor.GetParameterSetCount());

        // The next execution starts without the failures.
        BoundSets clean{{&a1, &b1}};
        executor.Execute(nullptr, &clean, nullptr, nullptr);
        EXPECT_EQ(nullptr, executor.GetParameterSetFailure(1));
        EXPECT_EQ(1u, executor.GetParameterSetCount());
    }

    TEST(DSDataAtExecQueryExecutorTest, TheFirstPushAfterExecutionStartsANewCollection)
    {
        Executor executor;
        executor.PushParamData(2, 1, "old", 3);
        BoundSets none{};
        executor.Execute(nullptr, &none, nullptr, nullptr);
        executor.PushParamData(1, 1, "new", 3);
        // The old value stood in set 2, so a size of 1 shows that the old collection is gone and
        // was not merely added to.
        EXPECT_EQ(1u, executor.GetParameterSets().size());
        BoundSets again{};
        executor.Execute(nullptr, &again, nullptr, nullptr);
        EXPECT_EQ("new", executor.Value(1, 1));
    }

    TEST(DSDataAtExecQueryExecutorTest, PushedValuesTakeTheSqlTypeOfTheirSource)
    {
        Executor executor;
        executor.PushParamData(1, 2, "pushed", 6);
        BoundParamSource first(1, "bound");
        BoundParamSource atExecution(2, "not used", true);
        BoundSets sets{{&first, &atExecution}};
        // PushParamData is given no type. The pushed value gets it during Execute from the source
        // bound to the same parameter, and keeps its own bytes.
        executor.Execute(nullptr, &sets, nullptr, nullptr);
        EXPECT_EQ(SQL_VARCHAR, executor.GetParameterValue(1, 2).m_sqlType);
        EXPECT_EQ("pushed", executor.Value(1, 2));
    }

    TEST(DSDataAtExecQueryExecutorTest, DiscardedPiecesNeverReachTheNextExecution)
    {
        Executor executor;
        executor.PushParamData(1, 2, "abandoned", 9);
        // Without the discard both pieces would belong to one value and be joined to
        // "abandonedkept".
        executor.DiscardPushedParamData();
        executor.PushParamData(1, 2, "kept", 4);
        BoundParamSource first(1, "bound");
        BoundParamSource atExecution(2, "not used", true);
        BoundSets sets{{&first, &atExecution}};
        executor.Execute(nullptr, &sets, nullptr, nullptr);
        EXPECT_EQ("kept", executor.Value(1, 2));
    }
}
