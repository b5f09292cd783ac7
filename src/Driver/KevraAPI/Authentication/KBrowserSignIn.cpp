/*
 * Carries one sign-in from a bound port to a refresh token, with two threads that meet at a
 * promise. The builder is built twice: first with the redirect URI, to get the consent URL, then
 * with the code, to trade it. The listening thread delivers either the code or its exception, and
 * a launcher failure sets a shared flag and cancels the wait. The calling thread joins before it
 * reads the outcome. Listener and wait failures become ApiError, while what the builds and the
 * exchange throw passes through.
 */
#include "Driver/KevraAPI/Authentication/KBrowserSignIn.h"

#include "Driver/Utils/KMessages.h"
#include "Driver/Utils/KNameTables.h"
#include "Support/Exceptions/MessageCatalogue.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <future>
#include <thread>

extern char** environ;

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KBrowserSignIn";

        [[noreturn]] void ThrowApiError(const std::string& in_text)
        {
            DROVO_THROW(Support::MakeError(KMessage::ApiError, {Support::drovo_wstring(in_text)}));
        }
    }

    void OpenWithDesktopBrowser(const std::string& in_url, std::function<void()> in_cannotOpen)
    {
        // posix_spawnp wants writable char pointers, so both strings are copied into locals. The
        // URL stays one argument whatever it holds, so the "&" in its query needs no quoting.
        std::string program = "xdg-open";
        std::string url = in_url;
        char* arguments[] = {program.data(), url.data(), nullptr};
        pid_t child = -1;
        // A non-zero result means there is no child to reap, and the callback then runs on the
        // caller's thread before this function returns.
        if (0 != ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ))
        {
            in_cannotOpen();
            return;
        }
        // xdg-open may stay until the browser it started ends: its exit is awaited on a thread of
        // its own, which also reaps it.
        try
        {
            std::thread(
                [child, cannotOpen = std::move(in_cannotOpen)]
                {
                    // Starts at 0 so that a wait failing for a reason other than EINTR, such as
                    // ECHILD where the host ignores SIGCHLD, reads as exit status 0 and does not
                    // cancel the sign-in.
                    int status = 0;
                    while ((::waitpid(child, &status, 0) < 0) && (EINTR == errno))
                    {
                    }
                    // A child killed by a signal has no exit status and counts as a failure too.
                    if (!WIFEXITED(status) || (0 != WEXITSTATUS(status)))
                    {
                        cannotOpen();
                    }
                })
                .detach();
        }
        catch (const std::system_error&)
        {
            // No thread for the reaper: the browser was started, and the sign-in's own deadline
            // still bounds the wait.
        }
    }

    KSignInResult SignInWithBrowser(Support::ILogger* in_log,
                                    Authentication::UserAccount::KInteractiveUserAuth::Builder& io_builder,
                                    const KBrowserLauncher& in_launcher, KListenerLimits in_limits)
    {
        using Authentication::UserAccount::KInteractiveUserAuth;
        ENTRANCE_LOG(in_log, NS, CLASS, "SignInWithBrowser", "+++++ enter +++++");
        std::string code;
        {
            // The inner block ends the listener's life before the code is traded; only the code
            // leaves it.
            std::unique_ptr<KAuthCodeListener> listener;
            try
            {
                listener = std::make_unique<KAuthCodeListener>(in_log, io_builder.GetState(), in_limits);
            }
            catch (const std::runtime_error& in_error)
            {
                ThrowApiError(in_error.what());
            }
            const std::string port = std::to_string(listener->GetPort());
            INFO_LOG(in_log, NS, CLASS, "SignInWithBrowser", "Listening to port %s.", port.c_str());
            // The port is known only once the listener is bound, and the consent URL must name it,
            // so this comes before the first Build. Port 40123, for example, adds ":40123" to the
            // base.
            io_builder.SetRedirectUri(std::string(TokenKeys::LOOPBACK_REDIRECT_BASE) + ":" + port);
            const auto consent = std::dynamic_pointer_cast<KInteractiveUserAuth>(io_builder.Build());
            const std::string url = consent->GetConsentUrl();

            std::promise<std::string> promise;
            std::future<std::string> future = promise.get_future();
            std::thread listening(
                [&listener, &promise]
                {
                    try
                    {
                        listener->Listen();
                        promise.set_value(listener->GetAuthCode());
                    }
                    catch (...)
                    {
                        promise.set_exception(std::current_exception());
                    }
                });
            // Flag and cancellation are shared and captured by value, because the launcher may
            // call back after this function has returned.
            const auto browserFailed = std::make_shared<std::atomic<bool>>(false);
            const std::shared_ptr<KSignInCancel> cancel = listener->GetCancel();
            try
            {
                in_launcher(url,
                            [browserFailed, cancel]
                            {
                                // The flag is set before the cancellation, so whoever sees the
                                // wait cancelled also sees why.
                                browserFailed->store(true);
                                cancel->Cancel();
                            });
            }
            catch (...)
            {
                // A throwing launcher is treated like a failed browser. Letting the exception out
                // would destroy a joinable std::thread, which terminates the process.
                browserFailed->store(true);
                cancel->Cancel();
            }
            listening.join();
            try
            {
                // Rethrows what Listen raised. A browser failure reported after the code has
                // arrived changes nothing, as the flag is read only for a cancelled wait.
                code = future.get();
            }
            catch (const KSignInCancelledError&)
            {
                if (browserFailed->load())
                {
                    ThrowApiError("The browser could not be opened to sign in. Open this address in a browser to "
                                  "sign in: " +
                                  url);
                }
                ThrowApiError("The sign-in was cancelled.");
            }
            catch (const Support::ErrorException&)
            {
                throw;
            }
            catch (const std::exception& in_error)
            {
                ThrowApiError(in_error.what());
            }
        }
        io_builder.SetAuthCode(code);
        KSignInResult result;
        result.m_authenticator = std::dynamic_pointer_cast<KInteractiveUserAuth>(io_builder.Build());
        // The code is traded here, so the refresh token is read only afterwards.
        result.m_authenticator->GetAuthCredentials(false);
        result.m_refreshToken = result.m_authenticator->GetRefreshToken();
        // The code is single-use; a later build of this builder must not offer it again.
        io_builder.SetAuthCode(std::string());
        return result;
    }
}
