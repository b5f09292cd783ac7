// The browser sign-in: the authorization-code flow with a loopback redirect. A listener takes a
// free local port, the user's browser is sent to the consent page (with a random state and a PKCE
// S256 challenge) and redirected back to the listener with the code, which is traded for a refresh
// token and a first access token.
//
// The browser is opened by a launcher, so that tests can put a browser of their own in its place;
// the desktop's is xdg-open, started without a shell. When the browser cannot be opened the
// sign-in ends at once, and its error carries the consent URL for the user to open by hand.
#ifndef DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_KBROWSERSIGNIN_H
#define DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_KBROWSERSIGNIN_H

#include "Driver/KevraAPI/Authentication/KAuthCodeListener.h"
#include "Driver/KevraAPI/Authentication/UserAccount/KUserAuth.h"

#include <functional>
#include <memory>
#include <string>

namespace Drovo::Kevra
{
    // Opens the URL in a browser. in_cannotOpen may be called, from any thread and even after the
    // sign-in has ended, when it turns out that the URL cannot be opened.
    using KBrowserLauncher = std::function<void(const std::string& in_url, std::function<void()> in_cannotOpen)>;

    // Starts "xdg-open <url>" with an argument vector (posix_spawnp, no shell); a failure to start
    // it, or its failing exit status, calls in_cannotOpen.
    void OpenWithDesktopBrowser(const std::string& in_url, std::function<void()> in_cannotOpen);

    struct KSignInResult
    {
        // The authenticator that traded the code; it holds the first access token.
        std::shared_ptr<Authentication::UserAccount::KInteractiveUserAuth> m_authenticator;
        std::string m_refreshToken;
    };

    // Runs the sign-in with the builder's client, scopes and accounts endpoint. Failures of the
    // listener, the browser or the wait are "KAPIErr" (HY000) with their text; the exchange's own
    // errors (28000) pass unchanged.
    KSignInResult SignInWithBrowser(Support::ILogger* in_log,
                                    Authentication::UserAccount::KInteractiveUserAuth::Builder& io_builder,
                                    const KBrowserLauncher& in_launcher, KListenerLimits in_limits = {});
}

#endif
