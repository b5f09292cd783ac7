/*
 * Runs one page request of a paged listing as a reusable, cancellable pool task, written once as a
 * template for four listings. Overloads chosen by the key's type, or by the request's, supply what
 * differs: how the request and response are built, what is logged and which keys are refused. The
 * key lives in the notifier, and each request is built from it, so a key change means a new
 * request. Run, Cancel and the destructor can meet on different threads; the two promises under
 * the promise lock are where they agree on who delivers the outcome.
 */
#include "Driver/DataEngine/MetadataEngine/V1/Tasks/KListTasks.h"

#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "Driver/Utils/KColumnHelper.h"

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Kevra::MetadataEngine::V1";

        using namespace CorvalynApi::V3;

        // ---- One listing's request, response, INFO line and key check ----
        Support::AutoPtr<KProjectsListRequest> NewRequest(Support::ILogger* in_log, const KNoKey&)
        {
            return Support::AutoPtr<KProjectsListRequest>(new KProjectsListRequest(in_log));
        }

        Support::AutoPtr<KDatasetsListRequest> NewRequest(Support::ILogger* in_log, const std::string& in_projectId)
        {
            return Support::AutoPtr<KDatasetsListRequest>(new KDatasetsListRequest(in_log, in_projectId));
        }

        // Tables and routines share this key type, so the key cannot tell which request is wanted
        // and the caller must name it as the template argument.
        template <typename Request>
        Support::AutoPtr<Request> NewRequest(Support::ILogger* in_log, const KProjectDatasetKey& in_key)
        {
            return Support::AutoPtr<Request>(new Request(in_log, in_key.GetProjectId(), in_key.GetDatasetId()));
        }

        Support::AutoPtr<KProjectsListResponse> NewResponse(Support::ILogger* in_log, KProjectsListRequest& in_request,
                                                            const KListOptions& in_options, const KNoKey&)
        {
            return Support::AutoPtr<KProjectsListResponse>(
                new KProjectsListResponse(in_log, in_request, in_options.m_filter));
        }

        Support::AutoPtr<KDatasetsListResponse> NewResponse(Support::ILogger* in_log, KDatasetsListRequest& in_request,
                                                            const KListOptions& in_options, const std::string&)
        {
            return Support::AutoPtr<KDatasetsListResponse>(
                new KDatasetsListResponse(in_log, in_request, in_options.m_filter));
        }

        Support::AutoPtr<KTablesListResponse> NewResponse(Support::ILogger* in_log, KTablesListRequest& in_request,
                                                          const KListOptions& in_options, const KProjectDatasetKey&)
        {
            return Support::AutoPtr<KTablesListResponse>(
                new KTablesListResponse(in_log, in_request, in_options.m_sqlDialect, in_options.m_filter));
        }

        Support::AutoPtr<KRoutinesListResponse> NewResponse(Support::ILogger* in_log, KRoutinesListRequest& in_request,
                                                            const KListOptions& in_options,
                                                            const KProjectDatasetKey& in_key)
        {
            // Takes the address parts and ids instead of the request itself. The column helper is
            // dereferenced here, so options for a routines listing must carry a non-null one; the
            // other overloads do not read it.
            return Support::AutoPtr<KRoutinesListResponse>(new KRoutinesListResponse(
                in_log, in_request.GetBaseURL(), in_request.GetEndpoint(), in_key.GetProjectId(),
                in_key.GetDatasetId(), in_options.m_sqlDialect, in_options.m_filter, *in_options.m_columnHelper,
                in_options.m_withProcedureColumns));
        }

        // A projects listing has no key to report, so this overload logs nothing.
        void LogRun(Support::ILogger*, const KNoKey&, const char*) {}

        void LogRun(Support::ILogger* in_log, const std::string& in_projectId, const char* in_class)
        {
            INFO_LOG(in_log, NS, in_class, "Run", "Getting datasets for project: %s", in_projectId.c_str());
        }

        void LogRun(Support::ILogger* in_log, const KProjectDatasetKey& in_key, const char* in_class)
        {
            // The key type is the same for both listings, so the class name selects the text. The
            // string_view makes this a comparison of characters, not of pointers:
            // "KRoutinesListTask" differs and gives the routines text.
            const bool isTables = (std::string_view("KTablesListTask") == in_class);
            INFO_LOG(in_log, NS, in_class, "Run", isTables ? "Getting tables for project %s and dataset %s."
                                                           : "Getting routines for project %s and dataset %s.",
                     in_key.GetProjectId().c_str(), in_key.GetDatasetId().c_str());
        }

        void CheckKey(const KNoKey&) {}
        void CheckKey(const KProjectDatasetKey&) {}
        // The one overload that can refuse a key. SetKey calls it before changing anything, so a
        // throw leaves the old key in place as well.
        void CheckKey(const std::string& in_projectId)
        {
            if (in_projectId.empty())
            {
                DROVO_THROW(KevraApiExceptions::CorvalynApi::V3::KInvalidProjectIdException());
            }
        }
    }

    template <typename Listing>
    KListTask<Listing>::KListTask(const Notifier& in_notifier, Support::ILogger* in_log,
                                  Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                                  KListOptions in_options, Key in_key, const std::string& in_pageToken)
        : Base(in_log, std::move(in_clientManager)), m_notifier(in_notifier), m_options(std::move(in_options))
    {
        // Must come before MakeRequest, which reads the key back through the notifier.
        m_notifier.SetKey(in_key);
        TRACE_LOG(this->m_log, NS, Listing::TASK_NAME, Listing::TASK_NAME, "Constructing task.");
        this->ReplaceRequest(MakeRequest(in_pageToken));
        // The promises exist from here on, so a consumer can take its futures before the task has
        // run.
        ReplacePromises();
    }

    // Cancel comes first so that a consumer still waiting gets a cancellation result; the swap
    // then detaches the promises from this task and destroys them. A settle call that finds a null
    // promise does nothing.
    template <typename Listing>
    KListTask<Listing>::~KListTask()
    {
        TRACE_LOG_SWALLOW_EXCEPTIONS(this->m_log, NS, Listing::TASK_NAME, "~KListTask", "~%s", Listing::TASK_NAME);
        Cancel();
        SwapPromises(Support::AutoPtr<TokenPromise>(), Support::AutoPtr<ResponsePromise>());
    }

    template <typename Listing>
    Support::AutoPtr<typename Listing::Request> KListTask<Listing>::MakeRequest(const std::string& in_pageToken) const
    {
        Support::AutoPtr<Request> request;
        // Decided at compile time: the pair key needs the request type spelled out, while for the
        // other keys the plain overload already fixes it.
        if constexpr (std::is_same_v<Key, KProjectDatasetKey>)
        {
            request = NewRequest<Request>(this->m_log, GetKey());
        }
        else
        {
            request = NewRequest(this->m_log, GetKey());
        }
        if (0 != m_options.m_pageSize)
        {
            request->SetMaxResults(m_options.m_pageSize);
        }
        request->SetPageToken(in_pageToken);
        return request;
    }

    template <typename Listing>
    Support::AutoPtr<typename Listing::Response> KListTask<Listing>::MakeResponse() const
    {
        // The response is built from the request installed at this moment, so any new key or page
        // token has to be in place before the run starts.
        return NewResponse(this->m_log, *this->m_request, m_options, GetKey());
    }

    template <typename Listing>
    void KListTask<Listing>::ReplacePromises()
    {
        Support::AutoPtr<TokenPromise> token(new TokenPromise());
        Support::AutoPtr<ResponsePromise> response(new ResponsePromise());
        // Both promises are wired to this task before they are published, so no future can be
        // taken from one whose cancellation would not reach it. If an allocation throws, the old
        // pair stays installed.
        token->SetCancelNotifiable(this);
        response->SetCancelNotifiable(this);
        SwapPromises(std::move(token), std::move(response));
    }

    template <typename Listing>
    void KListTask<Listing>::SwapPromises(Support::AutoPtr<TokenPromise> in_token,
                                          Support::AutoPtr<ResponsePromise> in_response)
    {
        {
            std::lock_guard<std::mutex> lock(m_promiseLock);
            // After the swaps the parameters hold the old promises, which are destroyed with them
            // once detached below. During construction the old ones are null and the detaching is
            // skipped.
            std::swap(m_pageTokenPromise, in_token);
            std::swap(m_responsePromise, in_response);
        }
        // The old promises leave the consumers' reach before they go; a notification in progress
        // ends first (outside the promise lock, which that notification may take).
        if (!in_token.IsNull())
        {
            in_token->SetCancelNotifiable(nullptr);
        }
        if (!in_response.IsNull())
        {
            in_response->SetCancelNotifiable(nullptr);
        }
    }

    // The test and the write share one lock, so of Run and Cancel just one can store the token.
    // Run uses the result to decide whether to ask for the next page.
    template <typename Listing>
    bool KListTask<Listing>::SettleToken(const std::string& in_token)
    {
        std::lock_guard<std::mutex> lock(m_promiseLock);
        if (m_pageTokenPromise.IsNull() || m_pageTokenPromise->IsSet())
        {
            return false;
        }
        m_pageTokenPromise->Set(in_token);
        return true;
    }

    // When the promise is already settled or gone, the page is dropped along with the parameter
    // that owns it.
    template <typename Listing>
    bool KListTask<Listing>::SettleResponse(Support::AutoPtr<Response> in_response)
    {
        std::lock_guard<std::mutex> lock(m_promiseLock);
        if (m_responsePromise.IsNull() || m_responsePromise->IsSet())
        {
            return false;
        }
        m_responsePromise->Set(std::move(in_response));
        return true;
    }

    // Each promise is judged on its own. If Run has stored token "abc" and the notifier then
    // throws, the token stays "abc" and only the response receives the error.
    template <typename Listing>
    void KListTask<Listing>::SettleError(const Support::ErrorException& in_error)
    {
        std::lock_guard<std::mutex> lock(m_promiseLock);
        if (!m_pageTokenPromise.IsNull() && !m_pageTokenPromise->IsSet())
        {
            m_pageTokenPromise->Set(std::string());
        }
        if (!m_responsePromise.IsNull() && !m_responsePromise->IsSet())
        {
            m_responsePromise->SetError(in_error);
        }
    }

    template <typename Listing>
    void KListTask<Listing>::Run()
    {
        TRACE_LOG_SWALLOW_EXCEPTIONS(this->m_log, NS, Listing::TASK_NAME, "Run", "Run");
        this->SetThreadId(KevraApiExceptions::CurrentThreadId());
        // Kept outside the body because the return in the lambda leaves just the lambda, not Run.
        bool isCancelled = false;
        Base::RunSettlingFailures(
            [&]
            {
                LogRun(this->m_log, GetKey(), Listing::TASK_NAME);
                Support::AutoPtr<Response> response = MakeResponse();
                // Spares the service a request when the task was cancelled while still queued. The
                // second check below catches a cancellation that arrived during a transfer which
                // returned normally.
                if (!this->IsMarkedCancelled())
                {
                    this->ExecuteRequest(*response);
                }
                if (this->IsMarkedCancelled())
                {
                    isCancelled = true;
                    return;
                }
                // The token has to be read before the response is moved away below. If Cancel
                // settled it first, this is false and no further page is asked for.
                if (SettleToken(response->GetNextPageToken()))
                {
                    // If this throws, the parsed page is not delivered: control goes to
                    // SettleError, which puts the error in the response promise.
                    m_notifier();
                }
                // A Cancel between the two settle calls leaves the consumer with this page's token
                // and a cancellation error in place of the page.
                SettleResponse(std::move(response));
            },
            [this](const Support::ErrorException& in_error) { SettleError(in_error); });
        if (isCancelled)
        {
            return;
        }
        // Reached after a failure too, so finished means the run is over, not that it succeeded.
        // From then on Cancel returns at once.
        this->SetFinished();
    }

    template <typename Listing>
    void KListTask<Listing>::Cancel()
    {
        TRACE_LOG_SWALLOW_EXCEPTIONS(this->m_log, NS, Listing::TASK_NAME, "Cancel", "Cancel");
        if (this->IsMarkedCancelled() || this->IsFinished())
        {
            return;
        }
        try
        {
            // Marks the task before anything is settled, so that a run in progress sees the mark
            // at its next check. The qualified call avoids dispatching back into this method.
            KAbstractTask::Cancel();
            // Settled before the transfer stops: the run it ends must not settle first with the
            // request's own cancellation.
            SettleError(KevraApiExceptions::KTaskCancelledException(Listing::TASK_NAME,
                                                                    KevraApiExceptions::CurrentThreadId()));
            this->CancelRequest();
        }
        catch (...)
        {
        }
    }

    // Both promises report here, so giving up either result cancels the whole page.
    template <typename Listing>
    void KListTask<Listing>::Notify()
    {
        TRACE_LOG_SWALLOW_EXCEPTIONS(this->m_log, NS, Listing::TASK_NAME, "Notify", "Notify");
        Cancel();
    }

    template <typename Listing>
    void KListTask<Listing>::Reset()
    {
        TRACE_LOG(this->m_log, NS, Listing::TASK_NAME, "Reset", "Reset");
        KAbstractReusableTask::Reset();
        this->ReplaceRequest(MakeRequest(std::string()));
        // Futures taken before a Reset belong to the old promises; consumers must ask for new
        // ones.
        ReplacePromises();
    }

    // Changes the installed request in place, waiting for a request being executed to end. SetKey
    // and Reset build a new request with an empty token, so call this after them or the token is
    // lost.
    template <typename Listing>
    void KListTask<Listing>::SetPageToken(const std::string& in_pageToken)
    {
        TRACE_LOG(this->m_log, NS, Listing::TASK_NAME, "SetPageToken", "SetPageToken");
        Support::CriticalSectionLock lock(this->m_lock);
        this->m_request->SetPageToken(in_pageToken);
    }

    template <typename Listing>
    void KListTask<Listing>::SetKey(Key in_key)
    {
        TRACE_LOG(this->m_log, NS, Listing::TASK_NAME, "SetKey", "SetKey");
        CheckKey(in_key);
        m_notifier.SetKey(in_key);
        // The promises are left as they are, so a task that has already settled also needs Reset
        // before it can deliver results for the new key.
        this->ReplaceRequest(MakeRequest(std::string()));
    }

    template <typename Listing>
    DriverSupport::DSFuture<typename Listing::Response> KListTask<Listing>::GetResponseFuture()
    {
        std::lock_guard<std::mutex> lock(m_promiseLock);
        // No null check is needed while the task is alive: the constructor installs the promises,
        // Reset swaps in new ones, and just the destructor leaves null.
        return m_responsePromise->GetFuture();
    }

    template <typename Listing>
    DriverSupport::DSFuture<std::string> KListTask<Listing>::GetPageTokenFuture()
    {
        std::lock_guard<std::mutex> lock(m_promiseLock);
        return m_pageTokenPromise->GetFuture();
    }

    // The member bodies are visible in this file alone and the header declares these
    // instantiations extern, so a new listing needs a line here as well or its users will not
    // link.
    template class KListTask<KProjectsListing>;
    template class KListTask<KDatasetsListing>;
    template class KListTask<KTablesListing>;
    template class KListTask<KRoutinesListing>;
}
