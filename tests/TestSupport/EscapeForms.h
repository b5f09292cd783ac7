// A secret written as a run of one-character escapes, in the notations encoders and echoing
// endpoints use (backslash, ampersand-hash, percent and CSS forms, with and without a terminator,
// with leading zeros, with blanks between them, several families within one secret, Latin-1 code
// points as byte escapes, hexadecimal bytes with separators), and secrets of 4 to 17 characters to
// write so: the table that the masking of logs and diagnostics is checked against.
#ifndef DROVO_TESTS_TESTSUPPORT_ESCAPEFORMS_H
#define DROVO_TESTS_TESTSUPPORT_ESCAPEFORMS_H

#include <string>
#include <vector>

namespace DrovoTest
{
    struct EscapeForm
    {
        const char* m_name;
        // Every character (or, for the forms of bytes, every byte of its UTF-8) of the text escaped.
        std::string (*m_encode)(const std::string& in_text);
    };

    const std::vector<EscapeForm>& OneCharacterEscapeForms();

    // From 4 to 17 characters: letters and digits, what URLs and HTML escape, beyond ASCII.
    const std::vector<std::string>& EscapeTableSecrets();
}

#endif
