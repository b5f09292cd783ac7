/*
 * Checks who owns an object and when it is deleted, for a sole owner (AutoPtr), an intrusive
 * reference count (SharedRef) and a static slot with one instance per type (SingletonWrapperT).
 * Most test objects add one to a caller's int when built and take one away when destroyed, so the
 * int tells after each step how many are alive. They hold that int by reference, so it must be
 * declared before the owners and outlive them. Where deletion is not wanted, an object that
 * records its final release stands in. Misuse that ends the process is run in death tests.
 */
#include "Support/AutoPtr.h"
#include "Support/SharedRef.h"
#include "Support/SingletonWrapperT.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace Drovo::Support;

namespace
{
    // Counts live instances so that tests see exactly when deletion happens.
    struct Tracked
    {
        explicit Tracked(int& io_live) : m_live(io_live) { ++m_live; }
        virtual ~Tracked() { --m_live; }
        int& m_live;
    };

    // Adds nothing to its base; it exists to be a different type, for the conversions from an
    // owner of a derived object to an owner of the base.
    struct TrackedChild : Tracked
    {
        using Tracked::Tracked;
    };

    // Does not override the final release, so the base class deletes it when the count reaches
    // zero. Instances must therefore come from new.
    struct Shared : ThreadSafeSharedObject
    {
        explicit Shared(int& io_live) : m_live(io_live) { ++m_live; }
        ~Shared() override { --m_live; }
        int& m_live;
    };

    // Keeps itself alive at the final release and records it instead.
    struct Recycled : ThreadSafeSharedObject
    {
        int m_finalReleases = 0;

    protected:
        // Replaces the deletion at count zero, which is what allows the tests to keep such an
        // object on the stack.
        void OnFinalRelease() noexcept override { ++m_finalReleases; }
    };
}

TEST(AutoPtrTest, OwnsAndDeletesOnScopeExit)
{
    int live = 0;
    {
        AutoPtr<Tracked> owner(new Tracked(live));
        EXPECT_FALSE(owner.IsNull());
        EXPECT_EQ(1, live);
    }
    EXPECT_EQ(0, live);

    AutoPtr<Tracked> empty;
    EXPECT_TRUE(empty.IsNull());
    EXPECT_EQ(nullptr, empty.Get());
}

TEST(AutoPtrTest, DetachHandsOwnershipToCaller)
{
    int live = 0;
    Tracked* raw = nullptr;
    {
        AutoPtr<Tracked> owner(new Tracked(live));
        // The owner is empty from here on, so the end of the scope deletes nothing and the raw
        // pointer must be deleted by hand.
        raw = owner.Detach();
        EXPECT_TRUE(owner.IsNull());
    }
    EXPECT_EQ(1, live);
    delete raw;
    EXPECT_EQ(0, live);
}

TEST(AutoPtrTest, AttachDeletesPreviousButNotTheSameObject)
{
    int live = 0;
    AutoPtr<Tracked> owner(new Tracked(live));
    Tracked* first = owner.Get();

    // Attaching the pointer already held must change nothing. Deleting the previous object first
    // would leave the owner with a dangling pointer.
    owner.Attach(first);
    EXPECT_EQ(1, live);
    EXPECT_EQ(first, owner.Get());

    owner.Attach(new Tracked(live));
    EXPECT_EQ(1, live);
    // The second object was allocated while the first was still alive, so the two addresses are
    // sure to differ.
    EXPECT_NE(first, owner.Get());

    owner.Reset();
    EXPECT_EQ(0, live);
    EXPECT_TRUE(owner.IsNull());
}

TEST(AutoPtrTest, MoveTransfersOwnershipAndDeletesTheReplacedObject)
{
    int live = 0;
    AutoPtr<Tracked> source(new Tracked(live));
    Tracked* object = source.Get();

    AutoPtr<Tracked> target(std::move(source));
    EXPECT_TRUE(source.IsNull());
    EXPECT_EQ(object, target.Get());

    AutoPtr<Tracked> other(new Tracked(live));
    EXPECT_EQ(2, live);
    // The object that other held is deleted, which takes the count from 2 to 1; the moved one
    // keeps its address.
    other = std::move(target);
    EXPECT_EQ(1, live);
    EXPECT_EQ(object, other.Get());
    EXPECT_TRUE(target.IsNull());

    // Self-assignment through a move keeps the object.
    AutoPtr<Tracked>& alias = other;
    other = std::move(alias);
    EXPECT_EQ(1, live);
    EXPECT_EQ(object, other.Get());

    // A derived object deletes through the base's virtual destructor.
    AutoPtr<Tracked> base(AutoPtr<TrackedChild>(new TrackedChild(live)));
    // One is the object in other, the second is the derived object now held by base.
    EXPECT_EQ(2, live);
    base.Reset();
    EXPECT_EQ(1, live);
}

namespace
{
    // Takes and returns its owner by value, so one call needs both conversions: AutoPtr to
    // std::unique_ptr for the argument, and back for the result.
    std::unique_ptr<Tracked> PassThrough(std::unique_ptr<Tracked> in_owner)
    {
        return in_owner;
    }

    // Counts its calls instead of deleting with delete, so that the policy is seen to run.
    struct CountingDeallocator
    {
        // Static, so it keeps its value between tests; a test that reads it must set it to 0
        // first.
        static inline int s_calls = 0;
        static void Deallocate(Tracked* in_object) noexcept
        {
            ++s_calls;
            delete in_object;
        }
    };
}

TEST(AutoPtrTest, MeetsStdUniquePtrBothWays)
{
    int live = 0;
    // An AutoPtr passes where a std::unique_ptr is taken, and comes back from one.
    AutoPtr<Tracked> owner(new Tracked(live));
    Tracked* object = owner.Get();
    AutoPtr<Tracked> back = PassThrough(std::move(owner));
    EXPECT_TRUE(owner.IsNull());
    EXPECT_EQ(object, back.Get());
    EXPECT_EQ(1, live);

    // A std::unique_ptr of a derived type converts into an AutoPtr of the base.
    std::unique_ptr<TrackedChild> child = std::make_unique<TrackedChild>(live);
    AutoPtr<Tracked> base = std::move(child);
    EXPECT_EQ(nullptr, child);
    EXPECT_EQ(2, live);
    // The new object is built before the old one is deleted, so the number goes from 2 to 3 and
    // back to 2.
    base = std::make_unique<Tracked>(live);
    EXPECT_EQ(2, live);

    // std::unique_ptr's reset keeps AutoPtr's rule: the held object is never deleted by
    // taking it over again.
    Tracked* held = base.Get();
    base.reset(held);
    EXPECT_EQ(2, live);
    EXPECT_EQ(held, base.Get());
    base.reset();
    back = nullptr;
    EXPECT_EQ(0, live);
}

TEST(AutoPtrTest, APolicyRunsAsTheDeleter)
{
    int live = 0;
    CountingDeallocator::s_calls = 0;
    {
        AutoPtr<Tracked, CountingDeallocator> owner(new Tracked(live));
        // The policy travels with the object as the deleter of the std::unique_ptr. The move
        // itself must not run it, so the counter is still 0 inside the scope, and afterwards it is
        // 1: one call for the new owner, none for the emptied one.
        std::unique_ptr<Tracked, AutoPtrDeleter<Tracked, CountingDeallocator>> moved(std::move(owner));
        EXPECT_TRUE(owner.IsNull());
        EXPECT_EQ(0, CountingDeallocator::s_calls);
    }
    EXPECT_EQ(1, CountingDeallocator::s_calls);
    EXPECT_EQ(0, live);
}

TEST(SharedRefTest, CountsReferencesAndDeletesAtLastRelease)
{
    int live = 0;
    Shared* object = new Shared(live);
    // A new object starts without references; the first SharedRef brings the count to 1.
    EXPECT_FALSE(object->HasReferences());
    {
        SharedRef<Shared> first(object);
        EXPECT_EQ(1u, object->GetReferenceCount());
        {
            SharedRef<Shared> second(first);
            EXPECT_EQ(2u, object->GetReferenceCount());
            // A move hands over the existing reference, so the count stays at 2 where a copy would
            // make it 3.
            SharedRef<Shared> moved(std::move(second));
            EXPECT_TRUE(second.IsNull());
            EXPECT_EQ(2u, object->GetReferenceCount());
        }
        EXPECT_EQ(1u, object->GetReferenceCount());
        EXPECT_EQ(1, live);
    }
    EXPECT_EQ(0, live);
}

TEST(SharedRefTest, AssigningTheHeldObjectNeverReachesZero)
{
    int live = 0;
    SharedRef<Shared> ref(new Shared(live));
    Shared* object = ref.Get();

    // Raw-pointer assignment has no identity test: retain first, then release.
    ref = object;
    EXPECT_EQ(1, live);
    EXPECT_EQ(1u, object->GetReferenceCount());

    SharedRef<Shared> same(ref);
    // Both refs hold the same object before and after the assignment, so the count must end at 2
    // again.
    ref = same;
    EXPECT_EQ(2u, object->GetReferenceCount());

    // The old object survives through same alone, so its count falls to 1 while two objects are
    // alive. Clearing same then deletes it.
    ref = new Shared(live);
    EXPECT_EQ(2, live);
    EXPECT_EQ(1u, object->GetReferenceCount());
    same = nullptr;
    EXPECT_EQ(1, live);
}

TEST(SharedRefTest, FinalReleaseCallsOverride)
{
    Recycled object;
    {
        SharedRef<Recycled> a(&object);
        SharedRef<Recycled> b(a);
    }
    // Two references were released, but only the second release brought the count to zero.
    EXPECT_EQ(1, object.m_finalReleases);
    EXPECT_FALSE(object.HasReferences());
}

TEST(SharedRefTest, OverrideInitialReferenceCountStartsReferenced)
{
    Recycled object;
    // Sets the count to 1 without any SharedRef, so the single Release below is already the final
    // one.
    object.OverrideInitialReferenceCount(1);
    object.Release();
    EXPECT_EQ(1, object.m_finalReleases);
}

TEST(SharedRefTest, ConcurrentCopiesReleaseExactlyOnce)
{
    Recycled object;
    {
        SharedRef<Recycled> root(&object);
        std::vector<std::thread> threads;
        // Four threads make 10000 copies each, 40000 pairs of retain and release in all. root
        // holds its own reference throughout, so the count cannot reach zero before root goes out
        // of scope.
        for (int t = 0; t < 4; ++t)
        {
            threads.emplace_back(
                [&root]
                {
                    for (int i = 0; i < 10000; ++i)
                    {
                        SharedRef<Recycled> copy(root);
                    }
                });
        }
        for (auto& thread : threads)
        {
            // The threads use root by reference, so they must have ended before it is destroyed
            // and before the count is read.
            thread.join();
        }
        EXPECT_EQ(1u, object.GetReferenceCount());
        EXPECT_EQ(0, object.m_finalReleases);
    }
    EXPECT_EQ(1, object.m_finalReleases);
}

TEST(SharedRefDeathTest, RetainThatWouldWrapEndsTheProcess)
{
    // In this style the death test starts the test program anew for the child instead of only
    // forking, which matters because other tests here use threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 4294967295 is the largest 32-bit unsigned value, so one more reference would wrap the count
    // to 0 and make a referenced object look unreferenced. The pattern is a regular expression,
    // hence the escaped parentheses and plus signs.
    EXPECT_DEATH(
        {
            Recycled object;
            object.OverrideInitialReferenceCount(4294967295u);
            object.Retain();
        },
        "m_refCount.fetch_add\\(1u, std::memory_order_relaxed\\) \\+ 1 != 0");
}

TEST(SharedRefDeathTest, DestroyingAReferencedObjectEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The object is deleted directly while its count is 1, and the check on the count ends the
    // process.
    EXPECT_DEATH(
        {
            int live = 0;
            Shared* object = new Shared(live);
            object->Retain();
            delete object;
        },
        "!m_refCount.load");
}

namespace
{
    struct Instance
    {
        explicit Instance(int& io_live) : m_live(io_live) { ++m_live; }
        virtual ~Instance() { --m_live; }
        int& m_live;
    };
}

TEST(SingletonWrapperTest, SetInstanceReplacesAndDeletesThePrevious)
{
    int live = 0;
    SingletonWrapperT<Instance>::SetInstance(new Instance(live));
    Instance* first = SingletonWrapperT<Instance>::GetInstance();
    EXPECT_EQ(1, live);

    // The slot takes an AutoPtr as well as a raw pointer. The previous instance is deleted, so
    // first is dangling from here on and only its address may be compared.
    SingletonWrapperT<Instance>::SetInstance(AutoPtr<Instance>(new Instance(live)));
    EXPECT_EQ(1, live);
    EXPECT_NE(first, SingletonWrapperT<Instance>::GetInstance());

    // The slot is static and outlives the test, while the instance refers to the local int, so it
    // has to be emptied before the test returns.
    SingletonWrapperT<Instance>::DeleteInstance();
    EXPECT_EQ(0, live);
    EXPECT_FALSE(SingletonWrapperT<Instance>::HasInstance());
}

TEST(SingletonWrapperTest, AReaderOnAnotherThreadSeesTheInstanceFullyBuilt)
{
    // The slot belongs to the type, so a type local to this test gets one that no other test can
    // fill.
    struct Published
    {
        int m_value = 0;
    };
    std::thread reader(
        []
        {
            // GetInstance ends the process when nothing is installed, so the reader waits until
            // HasInstance reports an instance.
            while (!SingletonWrapperT<Published>::HasInstance())
            {
                std::this_thread::yield();
            }
            // Under ThreadSanitizer a plain slot would report this read as a race with the write
            // before publication.
            EXPECT_EQ(42, SingletonWrapperT<Published>::GetInstance()->m_value);
        });
    AutoPtr<Published> instance(new Published());
    // The value must be written before SetInstance, as the reader may use the object as soon as it
    // is published.
    instance->m_value = 42;
    SingletonWrapperT<Published>::SetInstance(std::move(instance));
    // The reader must be done before the instance is taken out of the slot and deleted with its
    // new owner.
    reader.join();

    AutoPtr<Published> taken = SingletonWrapperT<Published>::ReleaseInstance();
    EXPECT_EQ(42, taken->m_value);
    EXPECT_FALSE(SingletonWrapperT<Published>::HasInstance());
}

TEST(SingletonWrapperDeathTest, GetInstanceWithNothingInstalledEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Local to this test and not passed to SetInstance, so its slot is empty whatever ran before.
    struct NeverInstalled
    {
    };
    EXPECT_DEATH(SingletonWrapperT<NeverInstalled>::GetInstance(), "Assertion Failed: s_instance");
}
