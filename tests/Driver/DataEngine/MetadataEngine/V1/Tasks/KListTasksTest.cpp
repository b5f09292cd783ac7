// The page tasks and the validation task on their own: results of a run, a cancellation before the
// run, and a cancellation racing the run on another thread (each promise settled once, none used
// after release), and recycling.
#include "Driver/DataEngine/MetadataEngine/V1/MetadataTestSupport.h"
#include "Driver/DataEngine/MetadataEngine/V1/Tasks/KListTasks.h"
#include "Driver/DataEngine/MetadataEngine/V1/Tasks/KTablesGetTask.h"
#include "Driver/DataEngine/MetadataEngine/V1/Tasks/KValidateProjectTask.h"

#include <latch>
#include <thread>

using namespace Drovo::Kevra::MetadataEngine::V1;
using namespace DrovoTest::Metadata;

namespace
{
    class KListTasksTest : public MetadataTest
    {
    protected:
        // An empty token asks for the first page of the dataset's listing. The page size goes out
        // as maxResults.
        std::unique_ptr<KTablesListTask> TablesTask(const char* in_dataset, std::uint64_t in_pageSize,
                                                    const std::string& in_token = std::string())
        {
            return std::make_unique<KTablesListTask>(KTablesListPageTokenFunctor(), nullptr, Manager(),
                                                     KListOptions{in_pageSize, drovo_wstring(), 1, nullptr, false},
                                                     KProjectDatasetKey("demo-project", in_dataset), in_token);
        }

        // Turns a future into text so that tests can compare it: "value" for a result, otherwise
        // the error's message key. Only ErrorException is caught; another exception type escapes
        // and fails the test.
        template <typename T>
        static std::string Outcome(Drovo::DriverSupport::DSFuture<T> in_future)
        {
            try
            {
                in_future.Get();
                return "value";
            }
            catch (const Drovo::Support::ErrorException& e)
            {
                return e.GetMessageKeyOrText().GetAsUTF8();
            }
        }
    };
}

TEST_F(KListTasksTest, ARunHandsBackTheTokenThenThePage)
{
    std::unique_ptr<KTablesListTask> task = TablesTask("many", 10);
    // Both futures are taken before the run, as a consumer would hold them while the task runs
    // elsewhere.
    auto token = task->GetPageTokenFuture();
    auto page = task->GetResponseFuture();
    task->Run();
    EXPECT_TRUE(task->IsFinished());
    // Ten of the many tables leave more to list, so a token for the next page must come back. An
    // empty token, as for the two tables of "demo" below, means the listing is finished.
    EXPECT_FALSE(token.Get()->empty());
    std::vector<KTableIdentifier> tables;
    page.Get()->ConsumeParsedTables(tables);
    EXPECT_EQ(10u, tables.size());
    EXPECT_EQ("10", Service().Journal(Drovo::Emulator::Route::TablesList).at(0).Query("maxResults"));

    // Recycled onto another dataset: fresh futures, the first page of that listing.
    task->Reset();
    // Reset alone does not choose what to list next; the new dataset is set before the new futures
    // are taken and the task runs again.
    task->SetProjectDatasetId(KProjectDatasetKey("demo-project", "demo"));
    auto lastToken = task->GetPageTokenFuture();
    auto lastPage = task->GetResponseFuture();
    task->Run();
    EXPECT_TRUE(lastToken.Get()->empty());
    lastPage.Get()->ConsumeParsedTables(tables);
    // The same vector held ten tables before. Two now show that ConsumeParsedTables replaces its
    // content and does not append.
    EXPECT_EQ(2u, tables.size());
    // The first run ended with a token for "many". Sending it with the listing of "demo" would ask
    // for the wrong page, so the recycled task must start without one.
    EXPECT_FALSE(Service().Journal(Drovo::Emulator::Route::TablesList).at(1).HasQuery("pageToken"));
}

TEST_F(KListTasksTest, CancelBeforeRunSendsNothingAndSettlesBothPromises)
{
    std::unique_ptr<KTablesListTask> task = TablesTask("many", 1);
    auto token = task->GetPageTokenFuture();
    auto page = task->GetResponseFuture();
    // The consumer's cancellation reaches the task through the future.
    page.Cancel();
    EXPECT_TRUE(task->IsCanceled());
    // The run must still return normally and settle what is open; otherwise a consumer waiting on
    // either future would block forever.
    task->Run();
    EXPECT_FALSE(task->IsFinished());
    // The two promises end differently: the token is empty, which tells a pager that no page
    // follows, while the page carries the cancellation error.
    EXPECT_TRUE(token.Get()->empty());
    EXPECT_EQ("KTaskCancelled", Outcome(page));
    EXPECT_TRUE(Service().Journal(Drovo::Emulator::Route::TablesList).empty());
}

TEST_F(KListTasksTest, ACancelRacingTheRunSettlesEachPromiseOnce)
{
    // The outcome of one race depends on thread timing, so several rounds give the cancellation a
    // chance to land at different points of the run.
    for (int round = 0; round < 8; ++round)
    {
        std::unique_ptr<KTablesListTask> task = TablesTask("many", 1);
        auto token = task->GetPageTokenFuture();
        auto page = task->GetResponseFuture();
        // The latch counts both threads and lets them go together. Without it Cancel would often
        // be over before the new thread had started.
        std::latch start(2);
        std::thread runner(
            [&]
            {
                start.arrive_and_wait();
                task->Run();
            });
        start.arrive_and_wait();
        task->Cancel();
        // The join comes before the futures are read and before the task is destroyed at the end
        // of the round, so the runner cannot touch a released task.
        runner.join();
        const std::string outcome = Outcome(page);
        // Either side may win, so both outcomes are right. Any other key, such as one for a
        // promise settled twice, is a failure.
        EXPECT_TRUE(("value" == outcome) || ("KTaskCancelled" == outcome)) << outcome;
        EXPECT_NO_THROW(token.Get());
        // A cancellation that arrives after everything is settled must change nothing and raise
        // nothing.
        task->Cancel();
    }
}

TEST_F(KListTasksTest, ValidationIsTrueOnlyForAProjectWithADataset)
{
    struct Case
    {
        const char* project;
        std::string outcome;
    };
    // An unknown project, an empty id and an id with a slash all give a plain false. None may
    // raise, because one bad entry in a list of projects must not fail the whole call.
    const Case cases[] = {{"analytics-project", "true"}, {"nope-project", "false"}, {"", "false"}, {"a/b", "false"}};
    for (const Case& c : cases)
    {
        KValidateProjectTask task(c.project, nullptr, Manager());
        auto result = task.GetResultFuture();
        task.Run();
        EXPECT_EQ(c.outcome, *result.Get() ? "true" : "false") << c.project;
    }
    KValidateProjectTask cancelled("analytics-project", nullptr, Manager());
    auto result = cancelled.GetResultFuture();
    cancelled.Cancel();
    cancelled.Run();
    // A cancelled validation is an error and not false, so it cannot be mistaken for a rejected
    // project.
    EXPECT_EQ("KTaskCancelled", Outcome(result));
}

TEST_F(KListTasksTest, ATablesGetCancelledBeforeItsRunSendsNothing)
{
    // The column helper is shared and const, so tasks can use the same one without copying it.
    auto helper = std::make_shared<const Drovo::Kevra::KColumnHelper>(
        Drovo::Kevra::KColumnHelperFactory::CreateNewColumnHelper(nullptr, m_settings));
    KTablesGetTask task(nullptr, Manager(), KTableIdentifier("demo-project", "sales", "wide"), helper,
                        drovo_wstring());
    auto first = task.GetResponseFuture();
    task.Run();
    EXPECT_EQ("value", Outcome(first));

    task.Reset();
    // The recycled task is pointed at another table before its new future is taken, then cancelled
    // through that future.
    task.SetTableIdentifier(KTableIdentifier("demo-project", "sales", "orders"));
    auto second = task.GetResponseFuture();
    second.Cancel();
    task.Run();
    EXPECT_EQ("KTaskCancelled", Outcome(second));
    // The one request belongs to the first run. The second run must notice the cancellation before
    // it sends anything.
    EXPECT_EQ(1u, Service().Journal(Drovo::Emulator::Route::TablesGet).size());
}
