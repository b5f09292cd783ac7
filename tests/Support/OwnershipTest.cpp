#include "Support/AutoPtr.h"
#include "Support/SharedRef.h"
#include "Support/SingletonWrapperT.h"

#include <gtest/gtest.h>

#include <atomic>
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

    struct TrackedChild : Tracked
    {
        using Tracked::Tracked;
    };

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

    owner.Attach(first);
    EXPECT_EQ(1, live);
    EXPECT_EQ(first, owner.Get());

    owner.Attach(new Tracked(live));
    EXPECT_EQ(1, live);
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
    EXPECT_EQ(2, live);
    base.Reset();
    EXPECT_EQ(1, live);
}

TEST(SharedRefTest, CountsReferencesAndDeletesAtLastRelease)
{
    int live = 0;
    Shared* object = new Shared(live);
    EXPECT_FALSE(object->HasReferences());
    {
        SharedRef<Shared> first(object);
        EXPECT_EQ(1u, object->GetReferenceCount());
        {
            SharedRef<Shared> second(first);
            EXPECT_EQ(2u, object->GetReferenceCount());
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
    ref = same;
    EXPECT_EQ(2u, object->GetReferenceCount());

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
    EXPECT_EQ(1, object.m_finalReleases);
    EXPECT_FALSE(object.HasReferences());
}

TEST(SharedRefTest, OverrideInitialReferenceCountStartsReferenced)
{
    Recycled object;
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
        for (int t = 0; t < 4; ++t)
        {
            threads.emplace_back([&root] {
                for (int i = 0; i < 10000; ++i)
                {
                    SharedRef<Recycled> copy(root);
                }
            });
        }
        for (auto& thread : threads)
        {
            thread.join();
        }
        EXPECT_EQ(1u, object.GetReferenceCount());
        EXPECT_EQ(0, object.m_finalReleases);
    }
    EXPECT_EQ(1, object.m_finalReleases);
}

TEST(SharedRefDeathTest, RetainThatWouldWrapEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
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

    SingletonWrapperT<Instance>::SetInstance(AutoPtr<Instance>(new Instance(live)));
    EXPECT_EQ(1, live);
    EXPECT_NE(first, SingletonWrapperT<Instance>::GetInstance());

    SingletonWrapperT<Instance>::DeleteInstance();
    EXPECT_EQ(0, live);
    EXPECT_FALSE(SingletonWrapperT<Instance>::HasInstance());
}

TEST(SingletonWrapperDeathTest, GetInstanceWithNothingInstalledEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct NeverInstalled
    {
    };
    EXPECT_DEATH(SingletonWrapperT<NeverInstalled>::GetInstance(), "Assertion Failed: s_instance");
}
