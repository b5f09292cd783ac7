/*
 * Reads one table's rows over a storage read channel, with cancellation, time-outs and resumption
 * after a lost connection. CreateReadSession makes or keeps the channel and asks for a session,
 * PrepareRowRequest opens its first stream at row 0, and GetNextDataBlock hands out blocks until
 * it returns HTAPI_READDATA_NO_DATA. The reading methods use m_channel without a lock and so
 * belong on one thread. TryCancel and the watchdog reach it from others, under m_channelLock.
 * m_rowsDelivered ties the blocks together: a reopened stream starts at that row.
 */
#include "Driver/KevraAPI/HighThroughputAPI/V2/KHighThroughputAPI.h"

#include "DSI/Client/OperationCanceledException.h"
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModuleLoader.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/KHighThroughputApiErrorException.h"
#include "Driver/Utils/KExponentialBackoff.h"
#include "Driver/Utils/KMessages.h"
#include "Support/Threading/ThreadRoom.h"

#include <chrono>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KHighThroughputAPI";
        constexpr const char* ROUTING_KEY = "x-ombr-request-params";

        double SecondsSince(std::chrono::steady_clock::time_point in_start)
        {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - in_start).count();
        }

        // gRPC accepts only printable ASCII in a metadata value; other bytes (and "%" itself, so
        // that the form stays reversible) are percent-encoded. Plain ids pass unchanged.
        std::string MetadataValue(const std::string& in_text)
        {
            static constexpr char HEX[] = "0123456789ABCDEF";
            std::string value;
            value.reserve(in_text.size());
            for (const char c : in_text)
            {
                // The cast matters: where char is signed, a byte above 0x7F would be negative and,
                // once shifted, would index HEX out of range.
                const auto byte = static_cast<unsigned char>(c);
                if ((byte < 0x20) || (byte > 0x7E) || ('%' == c))
                {
                    value += '%';
                    // The high four bits come first: the UTF-8 bytes C3 A9 become "%C3%A9" and "%"
                    // becomes "%25", while "/" and "=" pass as they are.
                    value += HEX[byte >> 4];
                    value += HEX[byte & 0x0F];
                }
                else
                {
                    value += c;
                }
            }
            return value;
        }

        // A stream that ended this way lost its connection, not its data: it is opened again at
        // the next row. A reset stream reads as INTERNAL with the reset named in its message.
        bool IsResumable(std::int32_t in_code, const std::string& in_message)
        {
            // INTERNAL alone is not enough: without the reset in its text the status counts as
            // final.
            return (HT_UNAVAILABLE == in_code) ||
                   ((HT_INTERNAL == in_code) && (std::string::npos != in_message.find("RST_STREAM")));
        }

        // What ended a row stream for good, in ODBC's words: a connection lost (also after every
        // resumption failed) or an expired deadline; anything else is the service's own failure.
        Support::DiagState StateOfEndedStream(std::int32_t in_code, const std::string& in_message)
        {
            if (IsResumable(in_code, in_message))
            {
                return Support::DIAG_COMM_LINK_FAILURE;
            }
            return (HT_DEADLINE_EXCEEDED == in_code) ? Support::DIAG_TIMEOUT_EXPIRED : Support::DIAG_GENERAL_ERROR;
        }

        [[noreturn]] void ThrowTimedOut(const std::string& in_text)
        {
            DROVO_THROW(Support::ErrorException(Support::DIAG_TIMEOUT_EXPIRED, K_COMPONENT_ID,
                                                RowOf(KMessage::OperationTimedOut).Key(),
                                                std::vector<Support::drovo_wstring>{Support::drovo_wstring(in_text)}));
        }

        // The channel arguments as the module takes them: views into in_arguments.
        std::vector<KStorageReadArgument> ModuleArguments(const KChannelArguments& in_arguments)
        {
            std::vector<KStorageReadArgument> arguments;
            arguments.reserve(in_arguments.size());
            for (const KChannelArgument& argument : in_arguments)
            {
                KStorageReadArgument& added = arguments.emplace_back();
                added.m_key = argument.m_key;
                if (const std::string* text = std::get_if<std::string>(&argument.m_value))
                {
                    added.m_isText = true;
                    added.m_text = *text;
                }
                else
                {
                    added.m_number = std::get<std::int32_t>(argument.m_value);
                }
            }
            return arguments;
        }
    }

    // Cancels the stream's call when a wait for the next block outlasts the time-out. One thread,
    // started at the first wait, sleeps until the armed deadline; the reader arms it before each
    // read and disarms it after. The expiry runs without the watchdog's lock.
    class KHighThroughputAPI::Watchdog
    {
    public:
        explicit Watchdog(std::function<void()> in_onExpiry) : m_onExpiry(std::move(in_onExpiry)) {}

        ~Watchdog()
        {
            {
                // m_stop is set under the lock so that Run cannot find it false and then sleep
                // through the notification.
                std::lock_guard<std::mutex> lock(m_lock);
                m_stop = true;
            }
            m_wake.notify_all();
            if (m_thread.joinable())
            {
                // Waits out an expiry that is still running, so whatever m_onExpiry uses must stay
                // valid until here.
                m_thread.join();
            }
        }

        Watchdog(const Watchdog&) = delete;
        Watchdog& operator=(const Watchdog&) = delete;

        // A time-out of 0 would expire at once. The callers therefore skip arming when m_timeoutMs
        // is 0, which leaves the wait unbounded.
        void Arm(std::uint32_t in_timeoutMs)
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_thread.joinable())
            {
                try
                {
                    // Run blocks on m_lock until Arm returns, so the new thread first sees the
                    // deadline and m_armed already set.
                    m_thread = std::thread([this] { Run(); });
                }
                catch (const std::system_error& e)
                {
                    // Without its watchdog no wait for a block would be bounded.
                    DROVO_THROW(KNoThreadRoomException("the storage read client's watchdog could not start: " +
                                                       Support::DescribeThreadRefusal(e.code().value())));
                }
            }
            m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(in_timeoutMs);
            // A fired watchdog stays fired: the call it cancelled cannot deliver any more.
            m_armed = true;
            m_wake.notify_all();
        }

        // No notification is needed: the thread wakes at the old deadline, finds m_armed false and
        // goes back to waiting. m_fired is left alone, so an expiry that came just before still
        // shows.
        void Disarm()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_armed = false;
        }

        bool Fired() const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_fired;
        }

    private:
        void Run()
        {
            std::unique_lock<std::mutex> lock(m_lock);
            while (!m_stop)
            {
                if (!m_armed)
                {
                    m_wake.wait(lock);
                    continue;
                }
                // This may return early, hence the checks below. Armed at 0 ms with 5000, disarmed
                // at 1000 and armed again at 3000, the thread is woken at 3000 and sleeps on until
                // 8000 instead of firing at 5000.
                m_wake.wait_until(lock, m_deadline);
                if (!m_stop && m_armed && (std::chrono::steady_clock::now() >= m_deadline))
                {
                    // Cleared first, so that one arming fires at most once. m_fired is set before
                    // the callback so that the reader, once its read is cut short, finds the
                    // reason.
                    m_armed = false;
                    m_fired = true;
                    // The expiry takes m_channelLock and calls into the channel. Holding m_lock
                    // meanwhile would block the reader's Disarm until that call came back.
                    lock.unlock();
                    m_onExpiry();
                    lock.lock();
                }
            }
        }

        std::function<void()> m_onExpiry;
        mutable std::mutex m_lock;
        std::condition_variable m_wake;
        std::chrono::steady_clock::time_point m_deadline;
        bool m_armed = false;
        bool m_fired = false;
        bool m_stop = false;
        std::thread m_thread;
    };

    KHighThroughputAPI::KHighThroughputAPI(Support::ILogger* in_log, std::string in_accessToken,
                                           std::string in_certificatesPath)
        : m_log(in_log), m_accessToken(std::move(in_accessToken)), m_certificatesPath(std::move(in_certificatesPath))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KHighThroughputAPI", "unused");
        m_watchdog = std::make_unique<Watchdog>([this] { CancelRowStream(); });
    }

    KHighThroughputAPI::~KHighThroughputAPI()
    {
        // The watchdog's thread may still reach the channel: it ends first.
        m_watchdog.reset();
        if (m_sessionOpen)
        {
            ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "CloseReadSession", "unused");
            m_sessionOpen = false;
            if (m_channel)
            {
                m_channel->CloseRowStream();
            }
        }
    }

    KChannelArguments KHighThroughputAPI::ChannelArguments(const std::string& in_userAgent) const
    {
        return BaseChannelArguments(in_userAgent);
    }

    // Returns false with HTAPI_CERTS_BAD_FILEPATH when the certificates file gives no roots, and
    // false with the service's status when the session is refused. A cancel, a time-out or a
    // channel that cannot be made throws instead.
    bool KHighThroughputAPI::CreateReadSession(const std::string& in_project, const std::string& in_dataset,
                                               const std::string& in_table, const std::string& in_userAgent)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "CreateReadSession", "unused");
        if (!MakeChannel(in_userAgent))
        {
            SetStatus(HTAPI_CERTS_BAD_FILEPATH, std::string());
            return false;
        }
        // The channel may have served an earlier session, so its stream is closed and the values
        // tied to it are reset. A leftover m_rowsDelivered of 800 would make a resumption start
        // 800 rows too far.
        m_channel->CloseRowStream();
        m_avroSchema.clear();
        m_streamName.clear();
        m_streamCount = 0;
        m_rowsDelivered = 0;
        m_renewalUnproven = false;
        return InitializeReadSession(in_project,
                                     "projects/" + in_project + "/datasets/" + in_dataset + "/tables/" + in_table);
    }

    // Keeps the current channel while the file's root text is unchanged and otherwise replaces it.
    // False means that no roots could be had. A failed opening throws and leaves m_channel and
    // m_roots as they were.
    bool KHighThroughputAPI::MakeChannel(const std::string& in_userAgent)
    {
        // Read once a session, here: the roots a channel trusts are always the file's current ones.
        const std::optional<std::string> roots = ReadTrustedCertificates(m_certificatesPath, m_timeoutMs);
        if (!roots)
        {
            return false;
        }
        INFO_LOG(m_log, NS, CLASS, "CreateReadSession", "SSL file read is done.");
        if (m_channel && (*roots == m_roots))
        {
            return true;
        }
        const KStorageReadModule& module = GetStorageReadModule(m_log);
        const auto openOwn = [&]
        {
            // These stay named locals because moduleArguments and settings point into them: they
            // must live until m_openChannel returns.
            const KChannelArguments arguments = ChannelArguments(in_userAgent);
            const std::vector<KStorageReadArgument> moduleArguments = ModuleArguments(arguments);
            const std::string target = ChannelTarget();
            KStorageReadChannelSettings settings;
            settings.m_target = target;
            settings.m_rootCertificates = *roots;
            settings.m_arguments = moduleArguments.data();
            settings.m_argumentCount = moduleArguments.size();
            IKStorageReadChannel* const opened = module.m_openChannel(settings);
            if (nullptr == opened)
            {
                DROVO_THROW(KHighThroughputApiErrorException("no channel to " + GetTarget() + " could be made."));
            }
            return opened;
        };

        std::unique_ptr<IKStorageReadChannel> channel;
        if (m_channelSlot)
        {
            // The slot keeps a channel of its own that makes no call; each client opens its calls
            // beside it, so that a cancel ends this client's calls and not the connection's.
            std::lock_guard<std::mutex> slotGuard(m_channelSlot->m_lock);
            // Under the slot's lock the first client opens the shared channel and later ones find
            // it. Changed root text replaces it, so that no new client joins a channel built on
            // old roots.
            if (!m_channelSlot->m_channel || (*roots != m_channelSlot->m_roots))
            {
                m_channelSlot->m_channel = std::shared_ptr<IKStorageReadChannel>(openOwn());
                m_channelSlot->m_roots = *roots;
            }
            // The cast's temporary pointer ends with this statement. The reference stays good
            // because the slot keeps its own share and its lock is held.
            const auto& shared = *std::static_pointer_cast<IKStorageReadChannel>(m_channelSlot->m_channel);
            channel.reset(module.m_openChannelBeside(shared));
            if (!channel)
            {
                DROVO_THROW(KHighThroughputApiErrorException("no channel to " + GetTarget() + " could be made."));
            }
        }
        else
        {
            channel.reset(openOwn());
        }

        std::unique_ptr<IKStorageReadChannel> previous;
        {
            // TryCancel sets m_cancelled before it takes this lock, so either it finds the new
            // channel or this block finds the flag.
            std::lock_guard<std::mutex> guard(m_channelLock);
            previous = std::exchange(m_channel, std::move(channel));
            if (m_cancelled.load())
            {
                // TryCancel came before the channel it would cancel.
                m_channel->Cancel();
            }
        }
        // Destroyed outside the lock, so that a cancel or an expiry need not wait for the old
        // channel to be torn down.
        previous.reset();
        m_roots = *roots;
        INFO_LOG(m_log, NS, CLASS, "CreateReadSession", "Channel to %s made.", GetTarget().c_str());
        return true;
    }

    void KHighThroughputAPI::Connect(const std::string&)
    {
        // Nothing is made ahead of the first session: the module makes nothing of gRPC before a
        // session has judged the room for its threads, and the session reads the trusted
        // certificates once, so that the roots it trusts are the file's at the first fetch.
        ENTRANCE_LOG(m_log, NS, CLASS, "Connect", "unused");
    }

    // Asks at most MAX_RETRIES + 1 times, since retries starts at 0: with a limit of, say, 3, the
    // fourth HT_UNAVAILABLE ends the loop. On false the service's last status stays set for the
    // caller.
    bool KHighThroughputAPI::InitializeReadSession(const std::string& in_project, const std::string& in_tablePath)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "InitializeReadSession", "unused");
        const std::string parent = "projects/" + in_project;
        const std::string routing = MetadataValue("read_session.table=" + in_tablePath);
        KStorageReadSessionRequest request;
        request.m_parent = parent;
        request.m_table = in_tablePath;
        request.m_call.m_accessToken = m_accessToken;
        request.m_call.m_routingKey = ROUTING_KEY;
        request.m_call.m_routingValue = routing;
        // The watchdog is not armed for this call. It carries its own limit, and an expired one
        // comes back as HT_DEADLINE_EXCEEDED.
        request.m_call.m_timeoutMs = m_timeoutMs;

        KExponentialBackoff backoff(m_log);
        backoff.m_timeoutMs = m_timeoutMs;
        backoff.Start();
        for (unsigned retries = 0;; ++retries)
        {
            KStorageReadSession session;
            const KStorageReadStatus status = m_channel->CreateReadSession(request, session);
            const std::string message(status.m_message);
            SetStatus(static_cast<HighThroughputStatusCode>(status.m_code), message);
            INFO_LOG(m_log, NS, CLASS, "InitializeReadSession", "Created read session. Message: %s", message.c_str());
            if (HT_OK == status.m_code)
            {
                const std::string name(session.m_name);
                INFO_LOG(m_log, NS, CLASS, "InitializeReadSession", "Read session name: %s", name.c_str());
                m_avroSchema = session.m_avroSchema;
                m_streamCount = session.m_streamCount;
                m_streamName = session.m_firstStream;
                m_sessionOpen = true;
                return true;
            }
            // Comes before the status is judged: a cancelled call fails too and would otherwise
            // pass for the service's own failure.
            ThrowIfCancelledOrTimedOut("opening the read session");
            if (HT_DEADLINE_EXCEEDED == status.m_code)
            {
                ThrowTimedOut("the storage read API did not open the read session within " +
                              std::to_string(m_timeoutMs) + " ms.");
            }
            const std::int64_t delay =
                (HT_UNAVAILABLE == status.m_code) && (retries < MAX_RETRIES) ? backoff.NextDelay() : -1;
            if (delay < 0)
            {
                m_sessionOpen = false;
                return false;
            }
            WARNING_LOG(m_log, NS, CLASS, "InitializeReadSession", "Read session unavailable; asking again in %lld ms.",
                        static_cast<long long>(delay));
            // False means that m_cancelled is set, so the call below throws and the loop does not
            // go round again.
            if (!WaitBeforeRetry(delay))
            {
                ThrowIfCancelledOrTimedOut("opening the read session");
            }
        }
    }

    // True when the whole pause has passed, false as soon as a cancel is seen. The flag is tested
    // before sleeping, so an earlier cancel ends the pause at once.
    bool KHighThroughputAPI::WaitBeforeRetry(std::int64_t in_delayMs)
    {
        std::unique_lock<std::mutex> lock(m_waitLock);
        return !m_waitWake.wait_for(lock, std::chrono::milliseconds(in_delayMs), [this] { return m_cancelled.load(); });
    }

    // Returns when neither applies. The cancel is tested first, so it wins if the watchdog has
    // fired as well.
    void KHighThroughputAPI::ThrowIfCancelledOrTimedOut(const char* in_what) const
    {
        if (m_cancelled.load())
        {
            DROVO_THROW(DSI::OperationCanceledException(K_COMPONENT_ID, RowOf(KMessage::OperationCanceled).Key()));
        }
        if (m_watchdog->Fired())
        {
            ThrowTimedOut(std::string("the storage read API sent nothing for ") + std::to_string(m_timeoutMs) +
                          " ms while " + in_what + ".");
        }
    }

    // A session without streams is an empty result and not a failure: the status becomes
    // HTAPI_READDATA_NO_DATA, which GetNextDataBlock returns without reading. False is kept for a
    // cancelled request.
    bool KHighThroughputAPI::PrepareRowRequest()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PrepareRowRequest", "unused");
        if (HT_CANCELLED == GetStatusCode())
        {
            return false;
        }
        if (0 == m_streamCount)
        {
            SetStatus(HTAPI_READDATA_NO_DATA, std::string());
            return true;
        }
        OpenRowStream(0);
        SetStatus(HTAPI_READROWS_SUCCESS, std::string());
        return true;
    }

    // in_offset is the first row wanted: 0 at the start, m_rowsDelivered on a resumption. The
    // token is taken from m_accessToken at each opening, which is how a renewed one comes into
    // use.
    void KHighThroughputAPI::OpenRowStream(std::int64_t in_offset)
    {
        const std::string routing = MetadataValue("read_stream=" + m_streamName);
        KStorageReadCallOptions call;
        call.m_accessToken = m_accessToken;
        call.m_routingKey = ROUTING_KEY;
        call.m_routingValue = routing;
        // The stream's opening waits for its request to be sent: bounded as a block's wait is, by
        // the watchdog, which needs none of gRPC's timers.
        if (0 != m_timeoutMs)
        {
            m_watchdog->Arm(m_timeoutMs);
        }
        m_channel->OpenRowStream(m_streamName, in_offset, call);
        m_watchdog->Disarm();
    }

    // Returns false without a renewal callback, or when the last renewal has yet to prove itself.
    // m_renewalUnproven stays set until a block arrives or a new session starts, so a service that
    // refuses the new token too ends the read instead of looping.
    bool KHighThroughputAPI::RenewRefusedToken()
    {
        if (!m_renewToken || m_renewalUnproven)
        {
            return false;
        }
        m_accessToken = m_renewToken(m_accessToken);
        m_renewalUnproven = true;
        return true;
    }

    // Runs on the watchdog's thread. The lock keeps MakeChannel from swapping out and destroying
    // the channel during the call.
    void KHighThroughputAPI::CancelRowStream()
    {
        std::lock_guard<std::mutex> guard(m_channelLock);
        if (m_channel)
        {
            m_channel->CancelRowStream();
        }
    }

    // False says that the stream has ended, well or badly, and FinishRowStream then gives the
    // reason. out_data points at the block's bytes, with no copy made here.
    bool KHighThroughputAPI::ReadDataBlock(const char*& out_data, std::uint64_t& out_length,
                                           std::int64_t& out_rowCount)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "unused");
        const auto start = std::chrono::steady_clock::now();
        KStorageReadBlock block;
        // A message without rows carries nothing to decode; the stream's end alone ends the read.
        do
        {
            if (0 != m_timeoutMs)
            {
                // Armed anew for each message, so the limit bounds one wait and not the whole
                // read: with 60000 ms, blocks 50 s apart do not expire.
                m_watchdog->Arm(m_timeoutMs);
            }
            const bool read = m_channel->ReadRows(block);
            m_watchdog->Disarm();
            if (!read)
            {
                return false;
            }
            // A negative count would move m_rowsDelivered backwards, and a resumption would then
            // deliver rows twice.
            if (block.m_rowCount < 0)
            {
                DROVO_THROW(KHighThroughputApiErrorException("A row block reported a negative row count."));
            }
        } while (0 == block.m_rowCount);
        DEBUG_LOG(m_log, NS, CLASS, "ReadDataBlock", "reading data block took %f seconds.", SecondsSince(start));
        out_data = block.m_rows.data();
        out_length = block.m_rows.size();
        out_rowCount = block.m_rowCount;
        return true;
    }

    // Loops until it has a block, the stream ends or the failure is final. Without a block it
    // leaves the out parameters alone and returns the status code. A final failure, a cancel or a
    // time-out throws.
    std::int32_t KHighThroughputAPI::GetNextDataBlock(const char*& out_data, std::uint64_t& out_length,
                                                      std::int64_t& out_rowCount)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetNextDataBlock", "unused");
        const std::int32_t code = GetStatusCode();
        if (!m_sessionOpen || (HTAPI_READDATA_NO_DATA == code) || !m_channel || !m_channel->HasRowStream())
        {
            return code;
        }
        // Backoff and retry count belong to this one call, so each block gets the full number of
        // attempts however often earlier ones broke off.
        KExponentialBackoff backoff(m_log);
        backoff.m_timeoutMs = m_timeoutMs;
        backoff.Start();
        // Resumptions after a lost connection; a renewed token is not one.
        unsigned retries = 0;
        for (;;)
        {
            if (ReadDataBlock(out_data, out_length, out_rowCount))
            {
                m_renewalUnproven = false;
                // Counted only once a block has arrived, so a resumption neither skips nor repeats
                // rows: after blocks of 500 and 300, a broken third one resumes at row 800.
                m_rowsDelivered += out_rowCount;
                SetStatus(HTAPI_READDATA_SUCCESS, std::string());
                return HTAPI_READDATA_SUCCESS;
            }
            const KStorageReadStatus status = m_channel->FinishRowStream();
            const std::string message(status.m_message);
            SetStatus(static_cast<HighThroughputStatusCode>(status.m_code), message);
            if (HT_OK == status.m_code)
            {
                break;
            }
            ThrowIfCancelledOrTimedOut("waiting for the next row block");
            if ((HT_UNAUTHENTICATED == status.m_code) && RenewRefusedToken())
            {
                WARNING_LOG(m_log, NS, CLASS, "GetNextDataBlock",
                            "The row stream refused its token (%s); resuming at row %lld with a new one.",
                            message.c_str(), static_cast<long long>(m_rowsDelivered));
                OpenRowStream(m_rowsDelivered);
                continue;
            }
            const std::int64_t delay =
                (IsResumable(status.m_code, message) && (retries < MAX_RETRIES)) ? backoff.NextDelay() : -1;
            if (delay < 0)
            {
                const std::string text = GetStatusText();
                INFO_LOG(m_log, NS, CLASS, "GetNextDataBlock", "Read failed. Status: %s", text.c_str());
                DROVO_THROW(KHighThroughputApiErrorException(text, StateOfEndedStream(status.m_code, message)));
            }
            ++retries;
            WARNING_LOG(m_log, NS, CLASS, "GetNextDataBlock",
                        "The row stream broke off (%s); resuming at row %lld in %lld ms.", message.c_str(),
                        static_cast<long long>(m_rowsDelivered), static_cast<long long>(delay));
            if (!WaitBeforeRetry(delay))
            {
                ThrowIfCancelledOrTimedOut("waiting for the next row block");
            }
            OpenRowStream(m_rowsDelivered);
        }
        TRACE_LOG(m_log, NS, CLASS, "GetNextDataBlock", "No rows remaining.");
        SetStatus(HTAPI_READDATA_NO_DATA, std::string());
        return HTAPI_READDATA_NO_DATA;
    }

    // Takes its locks one after another and never two together, so it cannot deadlock with a
    // reader holding one of them.
    void KHighThroughputAPI::TryCancel()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "TryCancel", "unused");
        {
            // The waiter holds this lock while it tests the flag. Without it the cancel could fall
            // between that test and the sleep, and the notification would be lost.
            std::lock_guard<std::mutex> lock(m_waitLock);
            m_cancelled.store(true);
        }
        m_waitWake.notify_all();
        {
            std::lock_guard<std::mutex> guard(m_channelLock);
            if (m_channel)
            {
                m_channel->Cancel();
            }
        }
        SetStatus(HT_CANCELLED, std::string());
    }

    // Leaves the channel in place for a later session. Until one is open, GetNextDataBlock just
    // returns the current status.
    void KHighThroughputAPI::CloseReadSession()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "CloseReadSession", "unused");
        m_sessionOpen = false;
        if (m_channel)
        {
            m_channel->CloseRowStream();
        }
    }

    // The reference is to the member itself, whose text the next CreateReadSession clears or
    // replaces.
    const std::string& KHighThroughputAPI::GetAvroSchema() const
    {
        return m_avroSchema;
    }

    std::int32_t KHighThroughputAPI::GetStatusCode() const
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        return m_status.GetValue();
    }

    std::string KHighThroughputAPI::GetStatusMessage() const
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        return m_status.GetMessage();
    }

    std::string KHighThroughputAPI::GetStatusText() const
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        std::string text;
        m_status.GetName(text);
        return text;
    }

    // Replaces code and message in one step. The getters lock separately, so a code and a message
    // fetched one after the other may come from different statuses.
    void KHighThroughputAPI::SetStatus(HighThroughputStatusCode in_code, std::string in_message)
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        m_status = KHighThroughputStatus(in_code, std::move(in_message));
    }
}
