// Free helpers of the driver layer shared by several subsystems: job identifiers, escaping of text
// inside JSON, the setting keys whose values never reach a log, the product constants, checks of
// file paths given in settings, and two digit scanners for date and time text. Stateless apart
// from the constant tables; safe on any thread.
#ifndef DROVO_DRIVER_UTILS_DRIVERUTILS_H
#define DROVO_DRIVER_UTILS_DRIVERUTILS_H

#include "Support/drovo_wstring.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Drovo::Kevra
{
    inline constexpr const char* JOB_ID_PREFIX = "cvOdbcJob_";
    inline constexpr const char* DRIVER_NAME = "Drovo ODBC Driver for Ombrix Corvalyn";
    inline constexpr const char* DRIVER_VERSION = "1.0.0.1";

    // "cvOdbcJob_" and the 32 lower-case hex digits of a random version-4 UUID (42 characters).
    // A failing random source raises std::system_error.
    void CreateUuidWithoutDashes(std::string& out_jobId);
    // A random version-4 UUID in its 36-character form (8-4-4-4-12 lower-case hex digits).
    std::string CreateUuid();

    // Replaces the text by its JSON-escaped form: quote, backslash and the control bytes 1 to 31
    // (short forms for \t \n \f \r, \u00XX for the rest, byte 8 included); every other byte,
    // NUL, 0x7F and UTF-8 sequences included, is copied unchanged.
    void EscapeJsonString(std::string& io_text);
    // Appends the JSON-escaped form of the text (as EscapeJsonString) to io_out.
    void AppendJsonEscaped(std::string& io_out, std::string_view in_text);

    // The value of a hexadecimal digit of either case, or -1.
    int HexDigitValue(char in_digit);

    // Decodes the JSON escapes of the first in_length bytes (stopping at a NUL byte): \uXXXX
    // becomes UTF-8, a surrogate pair one code point, a lone surrogate U+FFFD; an escape with
    // fewer than four hex digits is kept as it stands. out_text holds exactly the decoded text.
    void UnescapeJsonString(std::string& out_text, const char* in_text, std::size_t in_length);

    // Fills an empty list with the keys whose values are masked in logs; a non-empty list stays.
    void PopulateSensitiveKeys(std::vector<std::string>& io_keys);

    // The one table of the names a secret is given under: the driver's own secret settings
    // (SECRET_SETTING_KEYS) and the password names of ODBC connections (PWD, PASSWORD, ...).
    // The judge of a setting's name is given it (KSettingNames.h).
    const std::vector<std::string>& SecretSettingNames();

    // True when the key equals one of the list's names, ignoring letter case.
    bool IsSensitiveKey(const Support::drovo_wstring& in_key, const std::vector<std::string>& in_keys);

    // Hands the product constants to the driver-support layer; once per driver start.
    void SetProductInformation();

    // The mechanism number that the text holds as a signed 32-bit decimal, else 0.
    std::int32_t ParseAuthType(const Support::drovo_wstring& in_text);

    // Reads the run of digits at io_cursor into out_value (the number converter's errors when
    // there is none or it passes 65535) and steps over it and the one separator after it; the
    // cursor never moves past the text's terminating NUL.
    void ReadDateTimeComponent(const char*& io_cursor, std::size_t& io_consumed, std::uint16_t& out_value);

    // Advances io_index past the digits at it.
    void SkipDigits(const char* in_text, std::size_t& io_index);
}

#endif
