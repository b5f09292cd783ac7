// C string functions of the Tools library: error names, splitting, joining, quoting,
// substitution, counted strings and space-separated "key=value" lists. Texts are
// NUL-terminated; results are heap blocks released by the caller with free. A text that does
// not fit a caller's buffer ends the process (TABORT).
#ifndef DROVO_TOOLS_STR_H
#define DROVO_TOOLS_STR_H

#include <cstddef>
#include <cstdint>

namespace Drovo::Support
{
    // A pointer and a length; a negative length stands for a null string.
    struct counted_str
    {
        const char* str;
        ptrdiff_t len;
    };

    // Name of an error code (errno or a socket error less 10,000); "Eunknown" outside the table,
    // "" for 0. Never null; the text is static.
    const char* errname(int32_t in_code);

    // Occurrences of in_ch in the first in_length bytes (the whole text when negative).
    size_t strcount(const char* in_text, char in_ch, ptrdiff_t in_length);

    // One heap block: a null-terminated array of pointers to the pieces, followed by the copy
    // they point into. out_count (may be null) gets separators + 1 (0 for a null text).
    // Throws std::bad_alloc.
    char** strsplit(char in_sep, const char* in_text, int32_t* out_count);

    // The texts joined by in_sep; a negative count means the array ends with a null pointer.
    // Null on allocation failure.
    char* strjoin(char in_sep, const char* const* in_texts, int32_t in_count);

    // Every non-overlapping occurrence of in_find (left to right) replaced; in_find must not be
    // empty. Null on allocation failure.
    char* strsub(const char* in_text, const char* in_find, const char* in_replace);

    // At one of "([{": the matching closer (same-kind nesting counted, quoted spans skipped);
    // otherwise, or when unmatched, in_text itself.
    const char* strmatch(const char* in_text);

    // A copy, quoted when it holds a space or a quote and is not already quoted. Null for null.
    // Throws std::bad_alloc.
    char* strquote(const char* in_text);

    // Copies into the buffer and strips one pair of matching outer quotes; returns a pointer into it.
    char* strunquote(const char* in_text, char* out_buffer, size_t in_bufferSize);

    // Three-way comparison; a null left side is greater than a non-null right side.
    int32_t strcmp_counted(counted_str in_left, counted_str in_right);

    // Leading bytes, at most in_count, equal in both.
    size_t strprefixlen(const char* in_left, const char* in_right, size_t in_count);

    // Key lists: entries "key=value" separated by white space (space, \f, \n, \r, \t, \v).
    // Appends " key=value" (no space when the list is empty); the buffer is io_list's full size.
    void keyadd(char* io_list, const char* in_key, const char* in_value, size_t in_bufferSize);
    // The value of the first entry for the key and its length; null and -1 when missing.
    const char* keyget(const char* in_list, const char* in_key, ptrdiff_t* out_length);
    // Removes the first entry for the key with the white space after it.
    void keydel(char* io_list, const char* in_key);
}

#endif
