// Credentials out of text that the driver writes to a log but did not compose itself: the lines of
// libcurl's verbose trace and of gRPC's own log, and settings that may hold a URL. One masking for
// all of them, so that a secret that one road keeps out of the log cannot reach it by another.
//
// A credential header ("Authorization", "Proxy-Authorization" and the caller's sensitive names,
// compared without regard to case) keeps its name and loses its value: "Name: **********" for a
// header line, and the same where such a header is quoted inside a longer line, as gRPC quotes
// its channel arguments ("grpc.http_connect_headers=Proxy-Authorization:Basic ..."). The user
// information of a URL ("user:password@") becomes "**********@".
#ifndef DROVO_DRIVERSUPPORT_HTTP_DSCREDENTIALMASKING_H
#define DROVO_DRIVERSUPPORT_HTTP_DSCREDENTIALMASKING_H

#include <set>
#include <string>

namespace Drovo::DriverSupport
{
    // Every line of in_text with the values of credential headers replaced by ten asterisks.
    std::string MaskSensitiveHeaders(const std::string& in_text, const std::set<std::string>& in_sensitiveNames);

    // The text with every "user:password@" (of a URL, or before a host as a proxy variable may
    // name it) replaced by "**********@".
    std::string MaskUserInfo(const std::string& in_text);

    // MaskSensitiveHeaders, then MaskUserInfo: what a line of libcurl's or gRPC's becomes in the log.
    std::string MaskCredentials(const std::string& in_text, const std::set<std::string>& in_sensitiveNames = {});
}

#endif
