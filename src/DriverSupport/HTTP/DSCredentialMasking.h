// Credentials out of text that the driver writes to a log but did not compose itself: the lines of
// libcurl's verbose trace and of gRPC's own log, and settings that may hold a URL. The masking is
// the support layer's one masking of log lines (Support/LogMasking.h), which every logger applies
// again to the whole line; here it runs early with the names of the client's own sensitive
// headers, which only the client knows.
//
// A credential header ("Authorization", "Proxy-Authorization" and the caller's sensitive names,
// compared without regard to case) keeps its name and loses its value: "Name: **********" for a
// header line, and the same where such a header is quoted inside a longer line, as gRPC quotes
// its channel arguments ("grpc.http_connect_headers=Proxy-Authorization:Basic ..."). A bearer
// token and the user information of a URL ("user:password@") become "**********".
#ifndef DROVO_DRIVERSUPPORT_HTTP_DSCREDENTIALMASKING_H
#define DROVO_DRIVERSUPPORT_HTTP_DSCREDENTIALMASKING_H

#include <set>
#include <string>

namespace Drovo::DriverSupport
{
    // What a line of libcurl's or gRPC's becomes in the log.
    std::string MaskCredentials(const std::string& in_text, const std::set<std::string>& in_sensitiveNames = {});

    // The same; the name says what a caller that masks a block of request headers expects.
    std::string MaskSensitiveHeaders(const std::string& in_text, const std::set<std::string>& in_sensitiveNames);
}

#endif
