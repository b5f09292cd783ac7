/*
 * Sends HTTP requests to the emulator through libcurl and reads values out of its JSON answers.
 * Get and Post both go through Request, which sets up the client's one handle afresh, lets the two
 * callbacks fill an Answer while the transfer runs, and then records the result code and status. A
 * failed transfer is reported in the Answer's code, not thrown. At then picks single values out of
 * a parsed body as text, so tests can compare strings.
 */
#include "EmulatorClient.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <strings.h>

namespace Drovo::Emulator::Testing
{
    namespace
    {

        // libcurl may deliver a body in several pieces, hence the append. Returning less than it
        // was given would make libcurl abort the transfer.
        std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* user)
        {
            static_cast<std::string*>(user)->append(data, size * count);
            return size * count;
        }

        // Called once per header line. The status line has no colon and is skipped; other lines
        // split at the first colon, so a value may contain more of them. The line end is cut off
        // the value.
        std::size_t CollectHeader(char* data, std::size_t size, std::size_t count, void* user)
        {
            std::string line(data, size * count);
            std::size_t colon = line.find(':');
            if (colon != std::string::npos)
            {
                std::string value = line.substr(colon + 1);
                while (!value.empty() && (value.front() == ' '))
                    value.erase(0, 1);
                while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
                    value.pop_back();
                static_cast<std::vector<std::pair<std::string, std::string>>*>(user)->emplace_back(
                    line.substr(0, colon), value);
            }
            return size * count;
        }

        struct CurlGlobal
        {
            CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
        };

    } // namespace

    // Names match in any letter case and the first match wins. A missing header and an empty one
    // both give an empty string.
    std::string Answer::Header(const std::string& name) const
    {
        for (const auto& [key, value] : headers)
        {
            if (strcasecmp(key.c_str(), name.c_str()) == 0)
                return value;
        }
        return {};
    }

    rapidjson::Document Answer::Json() const
    {
        rapidjson::Document document;
        document.Parse(body.c_str(), body.size());
        return document;
    }

    Client::Client(const Emulator& emulator) : m_base(emulator.BaseUrl()), m_ca(emulator.CaFile().string())
    {
        // A function-local static is initialised once even when several threads build their first
        // client together, and it has to happen before the first easy handle is made.
        static CurlGlobal global;
        m_curl = curl_easy_init();
    }

    Client::~Client()
    {
        curl_easy_cleanup(m_curl);
    }

    Answer Client::Get(const std::string& target)
    {
        return Request("GET", target, {}, {}, true);
    }

    Answer Client::Post(const std::string& target, const std::string& body, const std::string& contentType)
    {
        return Request("POST", target, body, contentType, true);
    }

    Answer Client::Request(const std::string& method, const std::string& target, const std::string& body,
                           const std::string& contentType, bool bearer)
    {
        Answer answer;
        std::string url = m_base + target;
        // Drops the options of the previous request, such as a POST body, but keeps open
        // connections for reuse.
        curl_easy_reset(m_curl);
        curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_ca.c_str());
        curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(m_curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
        // Announces gzip and also makes libcurl unpack it, so the collected body is plain text.
        curl_easy_setopt(m_curl, CURLOPT_ACCEPT_ENCODING, "gzip");
        // Keeps libcurl from using signals for timeouts, which matters with several threads.
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, CollectBody);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &answer.body);
        curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, CollectHeader);
        curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, &answer.headers);
        curl_slist* headers = nullptr;
        std::string authorization = "Authorization: Bearer " + m_token;
        if (bearer && !m_token.empty())
            headers = curl_slist_append(headers, authorization.c_str());
        headers = curl_slist_append(headers, "User-Agent: DrovoODBCDriverforOmbrixCorvalyn/1.0 (OPN:Drovo;)");
        std::string type = "Content-Type: " + contentType;
        if (method == "POST")
        {
            headers = curl_slist_append(headers, type.c_str());
            curl_easy_setopt(m_curl, CURLOPT_POST, 1L);
            // libcurl keeps just the pointer, so the body must stay alive until the transfer ends.
            // The explicit size lets it contain zero bytes.
            curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        }
        else if (method != "GET")
        {
            curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headers);
        answer.code = curl_easy_perform(m_curl);
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &answer.status);
        // The list is not copied by libcurl, so it can be freed only after the transfer.
        curl_slist_free_all(headers);
        return answer;
    }

    std::string Rest(const std::string& path)
    {
        return "/corvalyn/v2/" + path;
    }

    // Walks one key per dot: "rows.0.f.0.v" takes member rows, element 0, member f, element 0,
    // member v. A body that failed to parse is a null value and gives "<missing>" too.
    std::string At(const rapidjson::Value& root, const std::string& path)
    {
        const rapidjson::Value* at = &root;
        std::size_t start = 0;
        while (start <= path.size())
        {
            std::size_t dot = path.find('.', start);
            std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            if (at->IsArray())
            {
                char* end = nullptr;
                unsigned long index = std::strtoul(key.c_str(), &end, 10);
                if (*end || index >= at->Size())
                    return "<missing>";
                at = &(*at)[static_cast<rapidjson::SizeType>(index)];
            }
            else if (at->IsObject())
            {
                auto found = at->FindMember(key.c_str());
                if (found == at->MemberEnd())
                    return "<missing>";
                at = &found->value;
            }
            else
            {
                // The path goes on, but a string, number, boolean or null has nothing beneath it.
                return "<missing>";
            }
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
        if (at->IsString())
            return at->GetString();
        // The number 5 and the string "5" both come out as 5, so a comparison does not tell them
        // apart.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        at->Accept(writer);
        return buffer.GetString();
    }

} // namespace Drovo::Emulator::Testing
