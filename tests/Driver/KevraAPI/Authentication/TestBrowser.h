// A browser for sign-in tests: libcurl opens the consent URL, trusting the emulator's authority,
// and follows its redirects (https to the sign-in page, http to the loopback listener). It keeps
// the URL it was given and the last page and status it was answered.
#ifndef DROVO_TESTS_DRIVER_KEVRAAPI_AUTHENTICATION_TESTBROWSER_H
#define DROVO_TESTS_DRIVER_KEVRAAPI_AUTHENTICATION_TESTBROWSER_H

#include "Driver/KevraAPI/Authentication/KBrowserSignIn.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace DrovoTest
{
    struct TestBrowser
    {
        std::string m_caFile;
        std::string m_opened;
        std::string m_lastPage;
        long m_lastStatus = 0;

        void Open(const std::string& in_url)
        {
            m_opened = in_url;
            m_lastPage.clear();
            CURL* curl = curl_easy_init();
            curl_easy_setopt(curl, CURLOPT_URL, in_url.c_str());
            curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.c_str());
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TestBrowser::Collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &m_lastPage);
            curl_easy_perform(curl);
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &m_lastStatus);
            curl_easy_cleanup(curl);
        }

        // A launcher that opens the URL in this browser (which must outlive it).
        Drovo::Kevra::KBrowserLauncher Launcher()
        {
            return [this](const std::string& in_url, std::function<void()>) { Open(in_url); };
        }

    private:
        static std::size_t Collect(char* in_data, std::size_t in_size, std::size_t in_count, void* io_page)
        {
            static_cast<std::string*>(io_page)->append(in_data, in_size * in_count);
            return in_size * in_count;
        }
    };
}

#endif
