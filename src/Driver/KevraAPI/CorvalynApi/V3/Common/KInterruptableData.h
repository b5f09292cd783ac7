// KInterruptableData<T>: the sink a transfer writes a response body into. The body is collected in
// one growing text and parsed once, in situ, into T's document after the transfer, so the strings
// of the document point into the body text. Both transfer callbacks stop the transfer as soon as
// the API client's interrupt flag is set (written from any thread, read here without a lock).
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KINTERRUPTABLEDATA_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KINTERRUPTABLEDATA_H

#include "Driver/KevraAPI/Helpers/KJson.h"

#include <curl/curl.h>
#include <rapidjson/error/error.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    // One parsed answer: the document and the result of its parse.
    struct JsonResponse
    {
        KJsonDocument m_document;
        rapidjson::ParseResult m_parseResult;
    };

    template <typename T>
    class KInterruptableData
    {
    public:
        KInterruptableData() = default;
        KInterruptableData(const KInterruptableData&) = delete;
        KInterruptableData& operator=(const KInterruptableData&) = delete;
        virtual ~KInterruptableData() = default;

        // libcurl's write callback; in_sink is the sink. 0 (abort) once interrupted.
        static std::size_t WriteCallback(char* in_data, std::size_t in_size, std::size_t in_count, void* in_sink)
        {
            auto* const sink = static_cast<KInterruptableData*>(in_sink);
            if (sink->IsInterrupted())
            {
                return 0;
            }
            return sink->Write(in_data, in_size * in_count);
        }

        // One received chunk: the bytes taken (fewer aborts the transfer). Collected in the body
        // here; a sink that parses while the bytes arrive takes them itself.
        virtual std::size_t Write(const char* in_data, std::size_t in_length)
        {
            m_body.append(in_data, in_length);
            return in_length;
        }

        // libcurl's progress callback (CURLOPT_XFERINFOFUNCTION); non-zero (abort) once interrupted.
        static int ProgressCallback(void* in_sink, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
        {
            return static_cast<KInterruptableData*>(in_sink)->IsInterrupted() ? 1 : 0;
        }

        void SetInterruptFlag(const std::atomic<bool>* in_flag) { m_interruptFlag = in_flag; }
        bool IsInterrupted() const
        {
            return (nullptr != m_interruptFlag) && m_interruptFlag->load(std::memory_order_relaxed);
        }

        std::string& GetBody() { return m_body; }
        T& GetData() { return m_data; }
        const T& GetData() const { return m_data; }
        bool IsParsed() const { return m_isParsed; }
        void SetParsed() { m_isParsed = true; }

    private:
        const std::atomic<bool>* m_interruptFlag = nullptr;
        bool m_isParsed = false;
        T m_data;
        std::string m_body;
    };
}

#endif
