#include "DriverSupport/HTTP/DSCredentialMasking.h"

#include <gtest/gtest.h>

namespace
{
    using Drovo::DriverSupport::MaskCredentials;

    // Lines as libcurl and gRPC write them: a credential header keeps its name and loses its value
    // wherever the line quotes it, and nothing else of the line changes.
    TEST(DSCredentialMaskingTest, ACredentialHeaderLosesItsValueWhereverALineQuotesIt)
    {
        struct MaskingCase
        {
            const char* text;
            const char* masked;
        };
        const MaskingCase cases[] = {
            // gRPC's handshaker trace quotes the channel arguments.
            {"handshake_manager 0x1: args={endpoint=0x2, args={grpc.default_authority=read.test:443, "
             "grpc.http_connect_headers=Proxy-Authorization:Basic Y2Fyb2w6VHI0Y2U=, "
             "grpc.http_connect_server=read.test:443}, exit_early=0}",
             "handshake_manager 0x1: args={endpoint=0x2, args={grpc.default_authority=read.test:443, "
             "grpc.http_connect_headers=Proxy-Authorization:**********, "
             "grpc.http_connect_server=read.test:443}, exit_early=0}"},
            // gRPC's HTTP/2 trace quotes the headers of a call.
            {"HTTP:1:HDR:CLI: authorization: Bearer ya29.a0-tok_en~x/y+z", "HTTP:1:HDR:CLI: authorization: **********"},
            {"metadata {\"authorization\": \"Bearer abc.def\", \"te\": \"trailers\"}",
             "metadata {\"authorization\": \"**********\", \"te\": \"trailers\"}"},
            // A value runs to the first character no credential holds: blanks belong to it.
            {"sent x-goog-api-key: k1 k2; more", "sent x-goog-api-key: **********; more"},
            {"Proxy-Authorization:Basic abc=\nX-A: 1", "Proxy-Authorization: **********\nX-A: 1"},
            // Words that only look like the names, and the names in running text, stay.
            {"Authorization failed: bad scope", "Authorization failed: bad scope"},
            {"NotAuthorization: x, Authorizations: y", "NotAuthorization: x, Authorizations: y"},
            // User information, and a line without an end of line keeps having none.
            {"grpc.http_proxy=http://u:pw@[::1]:3128, next", "grpc.http_proxy=http://**********@[::1]:3128, next"},
            {"plain line", "plain line"},
            {"two\nlines\n", "two\nlines\n"},
        };
        for (const MaskingCase& c : cases)
        {
            EXPECT_EQ(c.masked, MaskCredentials(c.text, {"x-goog-api-key"})) << c.text;
        }
    }
}
