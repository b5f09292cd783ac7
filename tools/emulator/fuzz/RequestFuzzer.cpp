// libFuzzer target for the emulator's request handling: the input is "METHOD\nTARGET\nBODY".
// Build with clang: -DCMAKE_CXX_COMPILER=clang++ -DDROVO_BUILD_FUZZERS=ON, target
// drovo_emulator_fuzzer. Inputs that found faults live on as cases in the emulator's tests.

#include "Emulator/Service.h"

#include <cstdint>
#include <string>

namespace
{

    // Builds the service on the first call and reuses it for later inputs, so whatever state one
    // input leaves behind is there for the next. The object is never deleted; the static pointer
    // keeps it reachable until exit.
    Drovo::Emulator::Service& Shared(std::string& token)
    {
        static std::string issued;
        static Drovo::Emulator::Service* service = []
        {
            Drovo::Emulator::Options options;
            options.maxPageRows = 20;
            auto* created = new Drovo::Emulator::Service(options);
            created->SetBaseUrl("https://localhost:1");
            Drovo::Emulator::QueryContext context;
            // The schemas come first because the table is created inside `p.d`, and the row needs
            // the table.
            created->Data().Run(context, "CREATE SCHEMA `p.d`");
            created->Data().Run(context, "CREATE SCHEMA `p.bench`");
            created->Data().Run(context,
                                "CREATE TABLE `p.d.t` (a INT64, b STRING, c ARRAY<STRUCT<x INT64>>, d TIMESTAMP)");
            created->Data().Run(context,
                                "INSERT INTO `p.d.t` VALUES (1, 'x', '[{\"x\":1}]', '2020-01-01 00:00:00 UTC')");
            issued = created->IssueAccessToken();
            return created;
        }();
        token = issued;
        return *service;
    }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string token;
    Drovo::Emulator::Service& service = Shared(token);
    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t first = input.find('\n');
    // For "GET\n/a\nx", `first` is 3 and `second` is 6, so the target is the 2 characters from 4,
    // "/a". Without a second newline the length is huge and substr stops at the end; without any,
    // the whole input is the method.
    std::size_t second = first == std::string::npos ? first : input.find('\n', first + 1);
    Drovo::Emulator::WireRequest request;
    request.method = input.substr(0, first);
    if (first != std::string::npos)
        request.target = input.substr(first + 1, second - first - 1);
    if (second != std::string::npos)
        request.body = input.substr(second + 1);
    request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    Drovo::Emulator::WireReply reply = service.Handle(request);
    // The trap kills the process, which libFuzzer records as a crash together with the input.
    if (reply.status < 200 || reply.status >= 600)
        __builtin_trap();
    return 0;
}
