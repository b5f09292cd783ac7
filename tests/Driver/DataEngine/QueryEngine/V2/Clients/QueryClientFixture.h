// The query clients against a seeded emulator over TLS on 127.0.0.1: one emulator per suite, the
// connection settings of the demo project, a session state, and clocks that the retry loop and the
// polling loop advance instead of sleeping. Request bodies are read back from the journal.
#ifndef DROVO_TESTS_DRIVER_DATAENGINE_QUERYENGINE_V2_CLIENTS_QUERYCLIENTFIXTURE_H
#define DROVO_TESTS_DRIVER_DATAENGINE_QUERYENGINE_V2_CLIENTS_QUERYCLIENTFIXTURE_H

#include "Driver/DataEngine/QueryEngine/V2/Clients/KAbstractQueryClient.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/RestClientFixture.h"
#include "Support/Exceptions/ErrorException.h"

#include <rapidjson/document.h>

#include <functional>
#include <string>

namespace Drovo::Kevra::QueryEngine::V2::Test
{
    class QueryClientTest : public CorvalynApi::V3::Test::RestClientTest
    {
    protected:
        QueryClientTest() : m_settings(true), m_session(m_settings.m_enableSession)
        {
            m_settings.m_catalog = "demo-project";
            m_settings.m_rowsFetchedPerBlock = 1000;
        }

        // A client of type T on the emulator, polling on the fake clock.
        template <typename T>
        std::shared_ptr<T> MakeClient()
        {
            auto client = std::make_shared<T>(nullptr, &m_settings, &m_session, Manager(m_settings.m_timeoutMs));
            client->SetPacing(PollPacing());
            return client;
        }

        KAbstractQueryClient::Pacing PollPacing()
        {
            KAbstractQueryClient::Pacing pacing;
            const CorvalynApi::V3::KClientManager::Pacing clock = m_clock.Pacing();
            pacing.m_backoffSource = clock.m_backoffSource;
            pacing.m_sleepMs = clock.m_sleepMs;
            return pacing;
        }

        // The JSON body of the last request of a route.
        static rapidjson::Document LastBody(Drovo::Emulator::Route in_route)
        {
            const auto entries = Service().Journal(in_route);
            rapidjson::Document document;
            if (!entries.empty())
            {
                document.Parse(entries.back().body.c_str());
            }
            return document;
        }

        static std::size_t Calls(Drovo::Emulator::Route in_route) { return Service().Journal(in_route).size(); }

        // The error that in_action raises (fails the test when none).
        static Support::ErrorException ErrorOf(const std::function<void()>& in_action)
        {
            try
            {
                in_action();
            }
            catch (const Support::ErrorException& e)
            {
                return e;
            }
            ADD_FAILURE() << "no error raised";
            return Support::ErrorException(Support::DIAG_GENERAL_ERROR, 0, Support::drovo_wstring("none"));
        }

        KConnectionSettings m_settings;
        KSessionState m_session;
    };
}

#endif
