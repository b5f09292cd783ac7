// KAuthCodeListener: the one-shot loopback listener of the browser sign-in. It binds 127.0.0.1 on
// a port the system picks (no SO_REUSEADDR, so no other socket can share it) before the browser is
// opened, then Listen waits for the redirect of the sign-in page: a request line
// "GET /?…state=…&code=… HTTP/1.x" whose state is the one this sign-in sent. That request gets the
// thank-you page and ends the wait with the code (percent-decoded). Anything else (another path or
// method, a missing or foreign state, no code, a request line that never ends) is answered
// "400 Bad Request" and the listener goes on waiting; a request with the right state that carries
// no code (the user refused) ends it. Headers and bodies are never read.
//
// Connections are served side by side, so an idle local client cannot hold up the browser's
// redirect. Nothing waits without limit: each accepted connection has its own receive time-out
// (then it is answered "400 Bad Request"), and the whole wait ends at the sign-in deadline with
// "sign-in timed out". Cancel (from any thread, even after
// the listener is gone) ends a running Listen at once.
//
// Threads: construct, GetPort and read the code on one thread; Listen on another; the caller
// joins the listening thread before it reads the code or destroys the listener.
#ifndef DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_KAUTHCODELISTENER_H
#define DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_KAUTHCODELISTENER_H

#include "Support/ILogger.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Drovo::Kevra
{
    // A cancellation that outlives the listener it stops (an event descriptor the listener polls).
    class KSignInCancel
    {
    public:
        KSignInCancel();
        ~KSignInCancel();
        KSignInCancel(const KSignInCancel&) = delete;
        KSignInCancel& operator=(const KSignInCancel&) = delete;

        // Any thread, any number of times.
        void Cancel() noexcept;
        int Descriptor() const { return m_fd; }

    private:
        int m_fd;
    };

    // Raised by Listen when Cancel ended the wait.
    class KSignInCancelledError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    struct KListenerLimits
    {
        // The whole wait for the browser's redirect.
        std::chrono::milliseconds m_signIn{std::chrono::seconds(120)};
        // The wait for the request line of one accepted connection.
        std::chrono::milliseconds m_receive{std::chrono::seconds(10)};
    };

    class KAuthCodeListener
    {
    public:
        // The thank-you page of a completed sign-in and the answer to any other request.
        static const std::string_view SUCCESS_REPLY;
        static const std::string_view BAD_REQUEST_REPLY;

        // Binds and listens; raises std::runtime_error with the reason when it cannot. in_log (not
        // owned) may be null; in_state is the state the sign-in sent to the consent page.
        KAuthCodeListener(Support::ILogger* in_log, std::string in_state, KListenerLimits in_limits = {});
        ~KAuthCodeListener();
        KAuthCodeListener(const KAuthCodeListener&) = delete;
        KAuthCodeListener& operator=(const KAuthCodeListener&) = delete;

        // The bound port, in host order.
        std::uint16_t GetPort() const;

        // Waits for the redirect and answers it; afterwards GetAuthCode holds the code. Raises
        // std::runtime_error ("sign-in timed out…", "No auth code returned from Ombrix.", a socket
        // failure) or KSignInCancelledError.
        void Listen();

        const std::string& GetAuthCode() const { return m_authCode; }

        const std::shared_ptr<KSignInCancel>& GetCancel() const { return m_cancel; }

        // What one request line asks: kOk with the code, kRefused when the state matches but no
        // code came (the user declined), kBad for anything else.
        enum class KRequestVerdict
        {
            kOk,
            kRefused,
            kBad
        };
        static KRequestVerdict ParseRequestLine(std::string_view in_line, const std::string& in_state,
                                                std::string& out_code);

    private:
        static KRequestVerdict Judge(std::string_view in_line, const std::string& in_state, std::string& out_code);

        Support::ILogger* m_log;
        std::string m_state;
        KListenerLimits m_limits;
        int m_listenSocket = -1;
        std::string m_authCode;
        std::shared_ptr<KSignInCancel> m_cancel;
    };
}

#endif
