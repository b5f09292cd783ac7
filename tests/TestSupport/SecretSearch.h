// Searching a text an application or an administrator can read (a log, a trace, a diagnostic)
// for a secret in every form in which the driver, a peer or an echo of a request may have
// written it.
#ifndef DROVO_TESTS_TESTSUPPORT_SECRETSEARCH_H
#define DROVO_TESTS_TESTSUPPORT_SECRETSEARCH_H

#include <string>

namespace DrovoTest
{
    // The form in which in_text holds in_secret, named for a failure message ("" when none): in
    // clear, percent-encoded (either case of hexadecimal digit, "+" for a blank), escaped for a
    // JSON string, as hexadecimal digits (pairs with or without blanks), inside a base64 or
    // base64url run read from any of its first four digits, or in any of these forms inside a dump
    // of bytes written as blank-separated hexadecimal pairs or behind escapes (percent-escapes of
    // any byte, JSON "\uXXXX" and other escapes, HTML character references).
    std::string LeakedForm(const std::string& in_text, const std::string& in_secret);

    // in_text as the content of a JSON string: '"' and '\\' escaped, nothing else.
    std::string JsonEscaped(const std::string& in_text);

    inline bool HoldsSecret(const std::string& in_text, const std::string& in_secret)
    {
        return !LeakedForm(in_text, in_secret).empty();
    }
}

#endif
