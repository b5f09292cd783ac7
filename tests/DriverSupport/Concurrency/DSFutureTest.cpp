/*
 * Exercises the one-shot hand-over between a promise and its futures, which share one state. A
 * promise stores either a value or an error once and then calls its notifier; a value goes to the
 * first taker only, while an error is thrown to every taker. Destroying an unfilled promise stores
 * an error, so no taker waits for good. Cancelling travels the other way, from a future to a
 * target registered on the promise, and stores nothing.
 */
#include "DriverSupport/Concurrency/DSPromise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace
{
    using namespace Drovo::DriverSupport;
    using Drovo::Support::AutoPtr;
    using Drovo::Support::ErrorException;

    AutoPtr<int> Value(int in_value)
    {
        return AutoPtr<int>(new int(in_value));
    }

    std::u16string KeyOf(const ErrorException& in_error)
    {
        return in_error.GetMessageKeyOrText().GetAsPlatformWString();
    }

    // A type of its own with telling field values, to show that an error loses its class in the
    // state but keeps its contents.
    class DerivedError : public ErrorException
    {
    public:
        DerivedError() : ErrorException(Drovo::Support::DIAG_INVALID_AUTH_SPEC, 100, "KAuthFail", {"p"}, 4, 2) {}
    };

    // Counts through a pointer because the notifier is handed over to the promise while the test
    // reads the total outside it.
    struct CountingNotifier
    {
        std::atomic<int>* m_calls;
        void operator()() const { ++*m_calls; }
    };

    class Target : public INotifiable
    {
    public:
        void Notify() override { ++m_calls; }
        std::atomic<int> m_calls{0};
    };

    TEST(DSFutureTest, AValueIsTakenOnceThroughAnyFutureOfTheState)
    {
        DSPromise<int> promise;
        DSFuture<int> first = promise.GetFuture();
        DSFuture<int> second = first;
        promise.Set(Value(7));
        EXPECT_EQ(7, *first.Get());
        try
        {
            // The copy shares the state of first, so the value taken there is gone for it as well.
            second.Get();
            FAIL();
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ("Drovo::DriverSupport::DSFutureState::DoGet(): Attempted to retrieve value more than once.",
                         e.what());
        }
    }

    TEST(DSFutureTest, AStoredErrorIsThrownToEveryTakerAsAPlainErrorException)
    {
        DSPromise<int> promise;
        DSFuture<int> future = promise.GetFuture();
        promise.SetError(DerivedError());
        // Two rounds show that, unlike a value, an error is not used up by the first Get.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            try
            {
                future.Get();
                FAIL();
            }
            catch (const DerivedError&)
            {
                // This handler has to stand before the one for the base class, which would
                // otherwise catch both.
                FAIL() << "the derived class must not survive the hand-over";
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ(Drovo::Support::DIAG_INVALID_AUTH_SPEC, e.GetDiagState());
                EXPECT_EQ(100, e.GetComponentId());
                EXPECT_EQ(u"KAuthFail", KeyOf(e));
                ASSERT_EQ(1u, e.GetParameterTexts().size());
                EXPECT_EQ(4, e.GetRowNumber());
                EXPECT_EQ(2, e.GetColumnNumber());
            }
        }
    }

    TEST(DSFutureTest, ASecondStoreRaisesAlreadySetAndKeepsTheFirstResultWithoutNotifying)
    {
        std::atomic<int> calls{0};
        DSPromise<int, CountingNotifier> promise(CountingNotifier{&calls});
        DSFuture<int> future = promise.GetFuture();
        promise.Set(Value(1));
        try
        {
            promise.Set(Value(2));
            FAIL();
        }
        catch (const ErrorException& e)
        {
            EXPECT_EQ(u"DSFutureAlreadySet", KeyOf(e));
            EXPECT_EQ(DS_COMPONENT_ID, e.GetComponentId());
        }
        // An error is refused like the second value. Neither attempt adds to the count, which
        // stays at 1 from the first store.
        EXPECT_THROW(promise.SetError(DerivedError()), ErrorException);
        EXPECT_EQ(1, calls.load());
        EXPECT_EQ(1, *future.Get());
    }

    TEST(DSFutureTest, AWaitingTakerWakesWithNotSetErrorWhenThePromiseVanishes)
    {
        auto promise = std::make_unique<DSPromise<int>>();
        DSFuture<int> future = promise->GetFuture();
        std::latch started(1);
        std::thread taker(
            [&]
            {
                started.count_down();
                try
                {
                    future.Get();
                    ADD_FAILURE();
                }
                catch (const ErrorException& e)
                {
                    EXPECT_EQ(u"DSFutureNotSetAtPromiseDestruction", KeyOf(e));
                }
            });
        // The latch tells only that the thread runs, not that it is already blocked in Get. Either
        // order passes, since the destructor stores the error in the state that the future still
        // holds.
        started.wait();
        promise.reset();
        taker.join();
    }

    TEST(DSFutureTest, DestroyingAPromiseAfterSetLeavesTheValueForItsFutures)
    {
        DSFuture<int> future;
        {
            DSPromise<int> promise;
            future = promise.GetFuture();
            promise.Set(Value(3));
        }
        // The promise is gone by now, and its destructor left the stored result alone.
        EXPECT_EQ(3, *future.Get());
    }

    TEST(DSFutureTest, AnInvalidFutureThrowsOnGetAndIgnoresWaitAndCancel)
    {
        DSFuture<int> future;
        EXPECT_FALSE(future.IsValid());
        // With no state behind the future there is nothing to wait for, so this has to return at
        // once or the test would hang.
        future.WaitUntilReady();
        future.Cancel();
        try
        {
            future.Get();
            FAIL();
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ("Drovo::Support::Future::Get(): Attempted to retrieve value from invalid Future.", e.what());
        }
    }

    TEST(DSFutureTest, WaitUntilReadyLeavesTheValueForALaterGet)
    {
        DSPromise<int> promise;
        DSFuture<int> future = promise.GetFuture();
        EXPECT_FALSE(future.IsReady());
        EXPECT_FALSE(promise.IsSet());
        std::thread producer([&] { promise.Set(Value(9)); });
        future.WaitUntilReady();
        producer.join();
        EXPECT_TRUE(future.IsReady());
        EXPECT_TRUE(promise.IsSet());
        EXPECT_EQ(9, *future.Get());
    }

    TEST(DSFutureTest, ACancellationBeforeRegistrationReachesTheFirstTargetOnce)
    {
        DSPromise<int> promise;
        DSFuture<int> future = promise.GetFuture();
        Target target;
        // No target is registered yet, so the request is kept and delivered before the first
        // SetCancelNotifiable below returns.
        future.Cancel();
        EXPECT_EQ(0, target.m_calls.load());
        promise.SetCancelNotifiable(&target);
        EXPECT_EQ(1, target.m_calls.load());
        // A request already delivered is not repeated, and registering null makes no call.
        future.Cancel();
        promise.SetCancelNotifiable(nullptr);
        EXPECT_EQ(1, target.m_calls.load());
        // A cancellation stores no result.
        EXPECT_FALSE(future.IsReady());
        promise.Set(Value(5));
        EXPECT_EQ(5, *future.Get());
    }

    TEST(DSFutureTest, ATargetThatThrowsDuringCancelDoesNotReachTheCaller)
    {
        class Throwing : public INotifiable
        {
        public:
            void Notify() override { throw std::runtime_error("boom"); }
        };
        DSPromise<int> promise;
        Throwing target;
        promise.SetCancelNotifiable(&target);
        DSFuture<int> future = promise.GetFuture();
        // Cancel swallows what the target throws, whereas the registration further down lets it
        // through to its caller.
        EXPECT_NO_THROW(future.Cancel());
        // The state left NOTIFYING: a later registration does not block, and is told again.
        EXPECT_THROW(promise.SetCancelNotifiable(&target), std::runtime_error);
    }

    TEST(DSFutureTest, ANotifierThatTakesTheValueReceivesItWithoutBlocking)
    {
        struct TakingNotifier
        {
            // The future is reached by address because it is filled only after the promise, and
            // with it this notifier, has been built.
            DSFuture<std::string>* m_future;
            std::string* m_seen;
            void operator()() const { *m_seen = *m_future->Get(); }
        };
        DSFuture<std::string> future;
        std::string seen;
        DSPromise<std::string, TakingNotifier> promise(TakingNotifier{&future, &seen});
        future = promise.GetFuture();
        // Set calls the notifier on this thread, so a Get that had to wait for Set to return would
        // hang. The value therefore has to be stored before the notifier runs.
        std::thread producer([&] { promise.Set(std::string("token")); });
        producer.join();
        EXPECT_EQ("token", seen);
    }

    TEST(DSFutureTest, AFailingNotifierInTheDestructorNeverEndsTheProcess)
    {
        struct ThrowingNotifier
        {
            void operator()() const { throw std::runtime_error("notifier failed"); }
        };
        DSFuture<int> future;
        {
            // Stays unset: its destructor stores the error and calls the notifier, whose exception
            // must be held back there, as one that leaves a destructor ends the process.
            DSPromise<int, ThrowingNotifier> promise(ThrowingNotifier{});
            future = promise.GetFuture();
        }
        EXPECT_THROW(future.Get(), ErrorException);
    }

    TEST(DSFutureTest, ManyTakersWaitingOnOneStateAllSeeTheStoredError)
    {
        DSPromise<int> promise;
        constexpr int takers = 4;
        std::latch ready(takers);
        std::atomic<int> errors{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < takers; ++i)
        {
            // Each thread owns a future that was made here, on the main thread, before the error
            // is stored.
            threads.emplace_back(
                [&, future = promise.GetFuture()]() mutable
                {
                    ready.count_down();
                    try
                    {
                        future.Get();
                    }
                    catch (const ErrorException&)
                    {
                        ++errors;
                    }
                });
        }
        // A taker may be counted before it blocks in Get; it then finds the error already stored
        // and throws all the same, so the total is 4 either way.
        ready.wait();
        promise.SetError(DerivedError());
        for (std::thread& t : threads)
        {
            t.join();
        }
        EXPECT_EQ(takers, errors.load());
    }
}
