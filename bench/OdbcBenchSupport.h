// What the benchmarks that run an ODBC application share: the emulator in a child process, so that
// the figures of the benchmark process are the client's alone (the settings a data source needs
// to reach it, and a pipe whose closing stops it), and a check that turns a failed call into an
// exception with its first diagnostic (OdbcCheck.h).
#ifndef DROVO_BENCH_ODBCBENCHSUPPORT_H
#define DROVO_BENCH_ODBCBENCHSUPPORT_H

#include "Emulator/Emulator.h"
#include "OdbcCheck.h"

#include <sql.h>
#include <sqlext.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace DrovoBench
{
    struct EmulatorProcess
    {
        pid_t m_pid = -1;
        int m_stop = -1;
        std::string m_settings;

        EmulatorProcess()
        {
            int ready[2];
            int stop[2];
            if ((0 != pipe(ready)) || (0 != pipe(stop)))
            {
                throw std::runtime_error("pipe");
            }
            m_pid = fork();
            if (0 == m_pid)
            {
                close(ready[0]);
                close(stop[1]);
                RunChild(ready[1], stop[0]);
            }
            close(ready[1]);
            close(stop[0]);
            m_stop = stop[1];
            char buffer[4096];
            ssize_t count = 0;
            while ((count = read(ready[0], buffer, sizeof buffer)) > 0)
            {
                m_settings.append(buffer, static_cast<std::size_t>(count));
            }
            close(ready[0]);
            if (m_settings.empty())
            {
                throw std::runtime_error("the emulator did not start");
            }
        }

        ~EmulatorProcess()
        {
            close(m_stop);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }

        [[noreturn]] static void RunChild(int in_ready, int in_stop)
        {
            const std::filesystem::path folder =
                std::filesystem::temp_directory_path() / ("drovo-odbc-bench-" + std::to_string(getpid()));
            Drovo::Emulator::Options options;
            options.certificateDirectory = folder;
            options.seedFile = DROVO_EMULATOR_SEED;
            options.serviceAccountKeyFile = folder / "service-account.json";
            Drovo::Emulator::Emulator emulator(options);
            emulator.Start();
            const std::string base = emulator.BaseUrl();
            const std::string settings = "PrivateServiceConnectUris={CORVALYN=" + base + ",OAUTH2=" + base +
                                         ",STS=" + base + ",ACCOUNTS=" + emulator.AccountsUrl() +
                                         ",READ_API=" + emulator.ReadApiEndpoint() +
                                         "};TrustedCerts=" + emulator.CaFile().string() + ";OAuthMechanism=0;Email=" + options.serviceAccountEmail +
                                         ";KeyFilePath=" + options.serviceAccountKeyFile.string() + ";";
            if (write(in_ready, settings.data(), settings.size()) < 0)
            {
                _exit(1);
            }
            close(in_ready);
            char byte = 0;
            while (read(in_stop, &byte, 1) > 0)
            {
            }
            emulator.Stop();
            std::filesystem::remove_all(folder);
            _exit(0);
        }
    };

}

#endif
