// File, number and date helpers of the Tools library, and the umbrella header of the library:
// including it gives the buffers, the trace, TABORT, the bounded copies and the string functions.
#ifndef DROVO_TOOLS_TOOLS_H
#define DROVO_TOOLS_TOOLS_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "Tools/buf.h"
#include "Tools/bytecopy.h"
#include "Tools/str.h"
#include "Tools/tabort.h"
#include "Tools/trace.h"

namespace Drovo::Support
{
    // Appends each maximal run of non-delimiter characters (no empty items). Returns 0.
    int32_t split(const std::string& in_text, std::vector<std::string>& out_items, const std::string& in_delimiters);

    // Appends entry names: the entries of a directory (without "." and ".."), else the base names
    // of the paths that the glob pattern matches. Nothing when nothing matches.
    void listfiles(const char* in_pattern, std::vector<std::string>& out_names);

    // True when the path names an existing directory (symbolic links followed).
    bool isdir(const char* in_path);

    // Removes a file or a whole directory tree; a symbolic link is removed itself, never followed.
    // 0, or -1 when the final removal fails.
    int32_t rmtree(const char* in_path);

    // Seconds since 1970 by letter (m, a, c; any case); 0 when the path cannot be examined, -1 for
    // another letter.
    int64_t filetime(const char* in_path, char in_letter);

    // Opens the formatted path with the mode; null on failure. Keeps errno.
    FILE* fopenf(const char* in_mode, const char* in_pathFormat, ...) __attribute__((format(printf, 2, 3)));

    constexpr int32_t ENVARGS_OVERRIDE = 1; // set even when the variable is already set
    constexpr int32_t ENVARGS_LOWER = 2;    // lower-case the name
    // Moves leading NAME=value arguments (after io_argv[0]) into the environment and shifts the
    // rest down; io_argv ends with a null pointer. Returns the new argument count.
    int32_t envargs(char** io_argv, int32_t in_flags);

    // "<program>" when the format starts with ':', the text, " <errname>" when it ends with ':',
    // newline, to standard error; exits with status 1.
    [[noreturn]] void die(const char* in_format, ...) __attribute__((format(printf, 1, 2)));

    // Decimal with thousands commas; returns the length. Buffers: 27 bytes (64-bit), 14 (32-bit).
    int32_t numcommas(char* out_buffer, uint64_t in_value);
    int32_t numcommas(char* out_buffer, uint32_t in_value);

    // Bounded, truncating formatting; characters written, or -1 for a size of 0 or a cut text.
    int32_t bsnprintf(char* out_buffer, size_t in_size, const char* in_format, ...)
        __attribute__((format(printf, 3, 4)));

    // Day 0 is Monday, 1 January 1900 (Gregorian). Fills tm_year (since 1900), tm_mon (0-11),
    // tm_mday, tm_yday and tm_wday (0 Sunday); returns the day of month.
    int32_t daytodate(struct tm* out_date, int64_t in_day);
    // The day number of tm_mday, tm_mon and tm_year.
    int64_t datetoday(const struct tm* in_date);

    // Composite keys (arrays of counted strings) compared part by part. in_nullsFirst (per part,
    // may be null): non-zero makes a null part sort before a non-null one; by default it sorts after.
    int32_t keycmp(int32_t in_count, const int32_t* in_nullsFirst, const counted_str* in_left,
                   const counted_str* in_right);
    // Sum of the positive part lengths.
    int64_t keylen(const counted_str* in_key, int32_t in_count);
}

#endif
