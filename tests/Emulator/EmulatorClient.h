#pragma once
// A plain libcurl client for the emulator's tests: TLS verified against the test authority,
// one easy handle per client so connections are reused as the driver reuses them.

#include "Emulator/Emulator.h"

#include <curl/curl.h>
#include <rapidjson/document.h>

#include <string>
#include <utility>
#include <vector>

namespace Drovo::Emulator::Testing
{

    struct Answer
    {
        CURLcode code = CURLE_OK;
        long status = 0;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;

        std::string Header(const std::string& name) const;
        /// The body parsed; an unparsable body gives a document with HasParseError().
        rapidjson::Document Json() const;
    };

    class Client
    {
    public:
        explicit Client(const Emulator& emulator);
        ~Client();
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;

        void SetToken(std::string token) { m_token = std::move(token); }
        /// `target` is the path and query after the base URL ("/corvalyn/v2/projects?...").
        Answer Get(const std::string& target);
        Answer Post(const std::string& target, const std::string& body, const std::string& contentType = "*/*");
        Answer Request(const std::string& method, const std::string& target, const std::string& body,
                       const std::string& contentType, bool bearer);

    private:
        std::string m_base;
        std::string m_ca;
        std::string m_token;
        CURL* m_curl;
    };

    /// "/corvalyn/v2/" + path
    std::string Rest(const std::string& path);
    /// A member path ("a.b.0.c") of a document as text: strings as they are, other values as JSON;
    /// "<missing>" when the path does not exist.
    std::string At(const rapidjson::Value& root, const std::string& path);

} // namespace Drovo::Emulator::Testing
