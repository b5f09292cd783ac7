/*
 * Checks how handle values are handed out and how the maps turn them back into objects. The
 * generator tests drive HandleGenerator alone: the first value, the reuse order, the upper bound,
 * and freeing a value it did not issue. The map tests build one generator and give it to an
 * environment, a connection and a statement map, so the three draw from one number sequence while
 * each resolves just its own handles. Expected values are written as literal numbers, so every
 * test depends on the exact order of its own allocations and frees.
 */
#include "ODBC/Driver/HandleMap.h"
#include "ODBC/Driver/HandleGenerator.h"
#include "Support/DiagState.h"
#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace
{
    using Drovo::ODBC::HandleGenerator;

    // Turns a number into the handle of that value, so that expectations can name handles by
    // position in the sequence. The result is not an address and must not be dereferenced.
    void* H(std::uintptr_t in_value)
    {
        return reinterpret_cast<void*>(in_value);
    }

    constexpr std::uint64_t ALL_VALUES = std::numeric_limits<std::uint64_t>::max();

    TEST(HandleGeneratorTest, HandsOutFromOneUpwards)
    {
        // The first argument is the largest value that may be handed out and the second is the
        // first one: (2, 1) further down yields 1 and 2 and then fails.
        HandleGenerator<void*> generator(ALL_VALUES, 1);
        EXPECT_EQ(H(1), generator.GenerateHandle());
        EXPECT_EQ(H(2), generator.GenerateHandle());
        EXPECT_EQ(H(3), generator.GenerateHandle());
    }

    TEST(HandleGeneratorTest, ReusesFreedValuesFirstInFirstOutBeforeMintingNewOnes)
    {
        HandleGenerator<void*> generator(ALL_VALUES, 1);
        // Mints 1 to 7, so the next value not yet used is 8. It may appear only when the freed
        // values have run out.
        for (int i = 0; i < 7; ++i)
        {
            generator.GenerateHandle();
        }
        generator.RemoveHandle(H(2));
        generator.RemoveHandle(H(5));
        EXPECT_EQ(H(2), generator.GenerateHandle());
        // A value freed while the drained side still holds values queues behind them.
        generator.RemoveHandle(H(7));
        EXPECT_EQ(H(5), generator.GenerateHandle());
        // 7 is already waiting when 3 is freed, so 7 comes out first although 3 is smaller: order
        // of freeing decides, not size. After both, nothing freed is left and 8 is minted.
        generator.RemoveHandle(H(3));
        EXPECT_EQ(H(7), generator.GenerateHandle());
        EXPECT_EQ(H(3), generator.GenerateHandle());
        EXPECT_EQ(H(8), generator.GenerateHandle());
    }

    TEST(HandleGeneratorTest, ExhaustionThrowsTooManyHandlesAndChangesNothing)
    {
        HandleGenerator<void*> generator(2, 1);
        EXPECT_EQ(H(1), generator.GenerateHandle());
        EXPECT_EQ(H(2), generator.GenerateHandle());
        try
        {
            generator.GenerateHandle();
            FAIL() << "no exception";
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            EXPECT_EQ(Drovo::Support::DIAG_HANDLE_LIMIT_EXCEEDED, e.GetDiagState());
            EXPECT_EQ("TooManyHandles", e.GetMessageKeyOrText().GetAsUTF8());
        }
        // The failed call must leave the generator usable: freeing 1 makes exactly that value
        // available again, although the bound of 2 was reached.
        generator.RemoveHandle(H(1));
        EXPECT_EQ(H(1), generator.GenerateHandle());
    }

    TEST(HandleGeneratorTest, TheLargestBoundNeverYieldsTheNullHandle)
    {
        // First value and bound are both the maximum, so one handle exists. Counting on from it
        // would wrap round to 0, the null handle, so the second call has to throw instead.
        HandleGenerator<void*> generator(ALL_VALUES, ALL_VALUES);
        EXPECT_EQ(reinterpret_cast<void*>(static_cast<std::uintptr_t>(ALL_VALUES)), generator.GenerateHandle());
        EXPECT_THROW(generator.GenerateHandle(), Drovo::Support::ErrorException);
    }

    TEST(HandleGeneratorDeathTest, FreeingAValueNeverHandedOutEndsTheProcess)
    {
        HandleGenerator<void*> generator(ALL_VALUES, 1);
        generator.GenerateHandle();
        // The death check runs the statement in a child process and matches the message against
        // its error output, so the generator of this process is unchanged.
        EXPECT_DEATH(generator.RemoveHandle(H(9)), "Freeing handle 0x9 that was never generated");
    }

    class HandleMapTest : public ::testing::Test
    {
    protected:
        // Declared before the maps because they are constructed from it; members are destroyed in
        // reverse order, so it also outlives them.
        HandleGenerator<void*> m_generator{ALL_VALUES, 1};
        Drovo::ODBC::EnvironmentHandleMap m_environments{m_generator};
        Drovo::ODBC::ConnectionHandleMap m_connections{m_generator};
        Drovo::ODBC::StatementHandleMap m_statements{m_generator};
        // The maps store addresses and never look behind them, so stand-ins will do.
        int m_objects[3] = {};
        Drovo::ODBC::Environment* const m_environmentObject =
            reinterpret_cast<Drovo::ODBC::Environment*>(&m_objects[0]);
        Drovo::ODBC::Connection* const m_connectionObject = reinterpret_cast<Drovo::ODBC::Connection*>(&m_objects[1]);
        Drovo::ODBC::Statement* const m_statementObject = reinterpret_cast<Drovo::ODBC::Statement*>(&m_objects[2]);
    };

    TEST_F(HandleMapTest, KindsShareOneSequenceAndNeverResolveAcrossKinds)
    {
        void* env = m_environments.AddEnvironment(m_environmentObject);
        void* dbc = m_connections.AddConnection(m_connectionObject);
        // Statements take their handle in one step and are bound to it in a second, unlike the
        // other two kinds, whose Add call does both.
        void* stmt = m_statements.GenerateHandle();
        m_statements.AddStatement(stmt, m_statementObject);
        EXPECT_EQ(H(1), env);
        EXPECT_EQ(H(2), dbc);
        EXPECT_EQ(H(3), stmt);

        EXPECT_EQ(m_environmentObject, m_environments.GetEnvironment(env));
        EXPECT_EQ(m_connectionObject, m_connections.GetConnection(dbc));
        EXPECT_EQ(m_statementObject, m_statements.GetStatement(stmt));

        // The connection map holds only handle 2. Handle 3 lies above it and handle 1 below it, so
        // both a value past the highest entry and an unused one under it must give null.
        EXPECT_EQ(nullptr, m_connections.GetConnection(stmt));
        EXPECT_EQ(nullptr, m_connections.GetConnection(env));
        EXPECT_EQ(nullptr, m_statements.GetStatement(dbc));
        EXPECT_EQ(nullptr, m_environments.GetEnvironment(stmt));
    }

    TEST_F(HandleMapTest, UnknownValuesAreNotFoundAndNeverDereferenced)
    {
        void* env = m_environments.AddEnvironment(m_environmentObject);
        int local = 0;
        // Covers null, the next value not yet issued, a number far beyond the slots, a genuine
        // address and the largest possible value, which would expose an index calculation that
        // overflows.
        const std::vector<void*> unknown = {nullptr, H(2), H(1000000), &local,
                                            H(std::numeric_limits<std::uintptr_t>::max())};
        for (void* handle : unknown)
        {
            EXPECT_EQ(nullptr, m_environments.GetEnvironment(handle)) << handle;
        }
        m_environments.RemoveEnvironment(env);
        EXPECT_EQ(nullptr, m_environments.GetEnvironment(env));
    }

    TEST_F(HandleMapTest, FreedValuesComeBackInTheOrderTheyWereFreed)
    {
        std::vector<void*> handles;
        for (int i = 0; i < 5; ++i)
        {
            handles.push_back(m_connections.AddConnection(m_connectionObject));
        }
        m_connections.RemoveConnection(H(2));
        m_connections.RemoveConnection(H(5));
        // Value 2 was freed by the connection map and is reused by the environment map, so
        // afterwards it must resolve there and no longer as a connection.
        EXPECT_EQ(H(2), m_environments.AddEnvironment(m_environmentObject));
        EXPECT_EQ(H(5), m_connections.AddConnection(m_connectionObject));
        EXPECT_EQ(m_environmentObject, m_environments.GetEnvironment(H(2)));
        EXPECT_EQ(nullptr, m_connections.GetConnection(H(2)));
    }

    TEST_F(HandleMapTest, AssociatingHandleThreeGrowsTheSlotsToThree)
    {
        // Handle 3 was not taken from the generator, which shows that the slots grow by the value
        // given: 1 and 2 exist as empty slots and resolve to null.
        m_statements.AddStatement(H(3), m_statementObject);
        EXPECT_EQ(3u, m_statements.GetSlotCount());
        EXPECT_EQ(nullptr, m_statements.GetStatement(H(1)));
        EXPECT_EQ(nullptr, m_statements.GetStatement(H(2)));
        EXPECT_EQ(m_statementObject, m_statements.GetStatement(H(3)));
    }

    TEST_F(HandleMapTest, AnOccupiedSlotCannotBeTakenTwice)
    {
        m_statements.AddStatement(H(1), m_statementObject);
        // The brackets are escaped because the expected text is a regular expression.
        EXPECT_DEATH(m_statements.AddStatement(H(1), m_statementObject), "m_handleMap\\[handleAsIndex\\]");
    }

    // Lookups take no lock: a handle stays found while another thread adds and frees thousands of
    // others, growing the slots through several segments (ThreadSanitizer checks the publication).
    TEST_F(HandleMapTest, LookupsFindTheirObjectWhileOtherHandlesComeAndGo)
    {
        void* stable = m_statements.GenerateHandle();
        m_statements.AddStatement(stable, m_statementObject);
        std::atomic<bool> done{false};
        std::thread changer(
            [&]()
            {
                std::vector<void*> added;
                for (int i = 0; i < 5000; ++i)
                {
                    // All 5000 are added before the first is removed, so no value is reused
                    // meanwhile: with 1 taken by the statement, these become 2 to 5001.
                    added.push_back(m_connections.AddConnection(m_connectionObject));
                }
                for (void* handle : added)
                {
                    m_connections.RemoveConnection(handle);
                }
                done = true;
            });
        std::size_t lookups = 0;
        // The second condition guarantees 1000 lookups even when the other thread finishes first.
        while (!done || (lookups < 1000))
        {
            ASSERT_EQ(m_statementObject, m_statements.GetStatement(stable));
            const void* recent = H(static_cast<std::uintptr_t>(2 + lookups % 5000));
            const Drovo::ODBC::Connection* found = m_connections.GetConnection(const_cast<void*>(recent));
            // The handle, between 2 and 5001, may be not yet added, present or already removed, so
            // null and the object are both right. Any other pointer would be a half-published
            // slot.
            ASSERT_TRUE((nullptr == found) || (m_connectionObject == found));
            ++lookups;
        }
        changer.join();
        EXPECT_EQ(m_statementObject, m_statements.GetStatement(stable));
        EXPECT_EQ(nullptr, m_connections.GetConnection(H(5001)));
        // Removing every connection empties the slots but does not shrink them, so the count stays
        // at the highest handle used.
        EXPECT_EQ(5001u, m_connections.GetSlotCount());
    }
}
