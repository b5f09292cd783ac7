// The room for the storage read API's threads, judged before its road is taken: from the kernel's
// limits and counts, without starting a thread. Before, each judgement started and joined all the
// road's threads (17 and more), twice or three times a large result: about 4 ms of processor each,
// and up to 41 thread slots taken for a moment that the application's own threads could be refused.
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadThreads.h"
#include "TestSupport/ThreadRefusal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace
{
    using namespace Drovo::Kevra::HighThroughputAPI;

    // Where this thread can start no thread at all (a filter answers each with EAGAIN), the judgement
    // of a process whose limits leave room still finds room: it started none. Before: "the 17 threads
    // the storage read API needs cannot start in this process (Resource temporarily unavailable ...)".
    TEST(KStorageReadThreadsTest, TheRoadsRoomIsJudgedWithoutStartingAThread)
    {
        const std::string here = StorageReadThreadShortfall();
        if (!here.empty())
        {
            GTEST_SKIP() << "this process has no room for the road's threads: " << here;
        }
        std::string judged = "not run";
        std::thread(
            [&]
            {
                if (!DrovoTest::RefuseNewThreadsOfThisThread())
                {
                    judged = std::string("no seccomp filter: ") + std::strerror(errno);
                    return;
                }
                judged = StorageReadThreadShortfall();
            })
            .join();
        EXPECT_EQ("", judged);
    }
}
