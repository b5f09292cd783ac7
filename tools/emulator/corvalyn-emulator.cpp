// corvalyn-emulator: serves the local Corvalyn stand-in until interrupted and prints what a data
// source needs to reach it.

#include "Emulator/Emulator.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace
{

    // Goes to standard output both for --help and after an unknown option; only the error line
    // itself goes to standard error.
    void Usage()
    {
        std::cout << "usage: corvalyn-emulator [--dir FOLDER] [--port N] [--seed FILE | --no-seed] [--plain-http]\n"
                     "                         [--page-rows N] [--block-rows N] [--token-lifetime S] [--gzip]\n"
                     "  --dir FOLDER   where the test authority, server certificate and service-account key go\n"
                     "                 (default: ./corvalyn-emulator)\n"
                     "  --port N       port on 127.0.0.1 (default: any free port)\n"
                     "  --seed FILE    demo fixtures to load (default: the repository's seed/demo.sql)\n"
                     "  --plain-http   serve http:// instead of https:// (the driver refuses it)\n"
                     "  --page-rows N  largest page of result rows (default 10000)\n"
                     "  --block-rows N rows per Avro block of the storage read API (default 10000)\n"
                     "  --token-lifetime S  seconds an issued access token is accepted (default 3600)\n"
                     "  --gzip         compress answers for clients that accept gzip\n";
    }

} // namespace

// Exits with 0 after --help or a stop signal, 1 when Start throws and 2 for a bad command line.
// The order matters: options are complete before the paths are derived, and signals are blocked
// before the emulator exists.
int main(int argc, char** argv)
{
    Drovo::Emulator::Options options;
    options.certificateDirectory = "corvalyn-emulator";
    options.seedFile = DROVO_EMULATOR_SEED;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        // Takes the next argument as the option's value and moves `i` onto it, so the loop does
        // not read it as an option. With "--port 8080" at 1 and 2, `i` becomes 2 here and the loop
        // goes on at 3. Ends the process if nothing follows.
        auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
            {
                std::cerr << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        // Options apply from left to right, so the later of --seed and --no-seed decides. The
        // token lifetime is raised to at least 1, which is also what text without a leading number
        // ends up as.
        if (arg == "--dir")
            options.certificateDirectory = value();
        else if (arg == "--port")
            options.port = std::atoi(value().c_str());
        else if (arg == "--seed")
            options.seedFile = value();
        else if (arg == "--no-seed")
            options.seedFile.clear();
        else if (arg == "--plain-http")
            options.tls = false;
        else if (arg == "--page-rows")
            options.maxPageRows = static_cast<std::size_t>(std::atoll(value().c_str()));
        else if (arg == "--block-rows")
            options.readBlockRows = static_cast<std::size_t>(std::atoll(value().c_str()));
        else if (arg == "--token-lifetime")
            options.tokenLifetimeSeconds = std::max<std::int64_t>(1, std::atoll(value().c_str()));
        else if (arg == "--gzip")
            options.compressResponses = true;
        else if (arg == "--help" || arg == "-h")
        {
            Usage();
            return 0;
        }
        else
        {
            std::cerr << "unknown option " << arg << "\n";
            Usage();
            return 2;
        }
    }
    // Resolved only after parsing, so that --dir counts, and made absolute so that the paths hold
    // from another working directory. Started in /work without --dir, the key file becomes
    // /work/corvalyn-emulator/service-account.json.
    options.certificateDirectory = std::filesystem::absolute(options.certificateDirectory);
    options.serviceAccountKeyFile = options.certificateDirectory / "service-account.json";

    // Both signals must be blocked before any server thread starts. In a thread that left them
    // open, their default action would end the process before sigwait could take them and Stop
    // could run.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // the server threads inherit the mask

    Drovo::Emulator::Emulator emulator(options);
    try
    {
        emulator.Start();
    }
    catch (const std::exception& error)
    {
        std::cerr << "corvalyn-emulator: " << error.what() << "\n";
        return 1;
    }
    // Addresses and settings are asked of the emulator after Start, not taken from `options`,
    // since a port picked at run time is not known there.
    const auto& s = emulator.Settings();
    std::cout << "Corvalyn emulator listening on 127.0.0.1:" << emulator.Port() << " (storage read API on 127.0.0.1:"
              << emulator.ReadApiPort() << ")\n\n"
              << "Data source settings:\n"
              << "  PrivateServiceConnectUris=CORVALYN=" << emulator.BaseUrl() << ",OAUTH2=" << emulator.BaseUrl()
              << ",STS=" << emulator.BaseUrl() << ",ACCOUNTS=" << emulator.AccountsUrl()
              << ",READ_API=" << emulator.ReadApiEndpoint() << "\n";
    // Without TLS there is no authority to trust, and no ca.pem is written.
    if (options.tls)
        std::cout << "  TrustedCerts=" << emulator.CaFile().string() << "\n";
    // The flush at the end is needed because the main thread waits next; with output going to a
    // pipe, the text could otherwise sit in the buffer until exit.
    std::cout << "  Service account:  OAuthMechanism=0;Email=" << s.serviceAccountEmail
              << ";KeyFilePath=" << s.serviceAccountKeyFile.string() << "\n"
              << "  Refresh token:    ClientId=" << s.clientId << ";ClientSecret=" << s.clientSecret
              << ";RefreshToken=" << s.refreshToken << "\n"
              << "  Workforce (STS):  audience " << s.workforceAudience << ", subject token " << s.subjectToken << "\n"
              << "  Projects: demo-project (datasets demo, sales, bench), analytics-project (datasets events)\n"
              << "  Generated table: `demo-project.bench.rows_<N>` for any N up to 100000000\n\n"
              << "Press Ctrl-C to stop.\n"
              << std::flush;
    int received = 0;
    // A signal that came during startup is still pending and is taken at once. Which of the two
    // arrived makes no difference, and Stop runs in ordinary thread context, not in a signal
    // handler.
    sigwait(&signals, &received);
    emulator.Stop();
    return 0;
}
