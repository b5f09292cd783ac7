/*
 * Names error codes and provides the C-string work of splitting, joining, replacing, quoting and
 * comparing, together with lists of key=value entries held in a caller's buffer. The functions
 * keep no state between calls; the only shared data are constant tables. strsplit, strjoin, strsub
 * and strquote return malloc memory that the caller frees; when memory runs out, strsplit and
 * strquote throw std::bad_alloc while strjoin and strsub return null. The other functions return
 * pointers into their arguments, constant names or plain numbers. keyget and keydel both locate an
 * entry through FindEntry, so they agree on what counts as a match, and keyadd writes the form
 * that it reads.
 */
#include "Tools/str.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Tools/bytecopy.h"
#include "Tools/tabort.h"

namespace Drovo::Support
{
    namespace
    {
        // Indexed by the socket error numbering less 10,000; 1 to 34 are also the classic errno values.
        constexpr const char* ERROR_NAMES[] = {
            "",
            "EPERM",
            "ENOENT",
            "ESRCH",
            "EINTR",
            "EIO",
            "ENXIO",
            "E2BIG",
            "ENOEXEC",
            "EBADF",
            "ECHILD",
            "EAGAIN",
            "ENOMEM",
            "EACCES",
            "EFAULT",
            "ENOTBLK",
            "EBUSY",
            "EEXIST",
            "EXDEV",
            "ENODEV",
            "ENOTDIR",
            "EISDIR",
            "EINVAL",
            "ENFILE",
            "EMFILE",
            "ENOTTY",
            "ETXTBSY",
            "EFBIG",
            "ENOSPC",
            "ESPIPE",
            "EROFS",
            "EMLINK",
            "EPIPE",
            "EDOM",
            "ERANGE",
            "EWOULDBLOCK",
            "EINPROGRESS",
            "EALREADY",
            "ENOTSOCK",
            "EDESTADDRREQ",
            "EMSGSIZE",
            "EPROTOTYPE",
            "ENOPROTOOPT",
            "EPROTONOSUPPORT",
            "ESOCKTNOSUPPORT",
            "EOPNOTSUPP",
            "EPFNOSUPPORT",
            "EAFNOSUPPORT",
            "EADDRINUSE",
            "EADDRNOTAVAIL",
            "ENETDOWN",
            "ENETUNREACH",
            "ENETRESET",
            "ECONNABORTED",
            "ECONNRESET",
            "ENOBUFS",
            "EISCONN",
            "ENOTCONN",
            "ESHUTDOWN",
            "ETOOMANYREFS",
            "ETIMEDOUT",
            "ECONNREFUSED",
            "ELOOP",
            "ENAMETOOLONG",
            "EHOSTDOWN",
            "EHOSTUNREACH",
            "ENOTEMPTY",
            "EPROCLIM",
            "EUSERS",
            "EDQUOT",
            "ESTALE",
            "EREMOTE",
            "10072",
            "10073",
            "10074",
            "10075",
            "10076",
            "10077",
            "10078",
            "10079",
            "10080",
            "10081",
            "10082",
            "10083",
            "10084",
            "10085",
            "10086",
            "10087",
            "10088",
            "10089",
            "10090",
            "SYSNOTREADY",
            "VERNOTSUPPORTED",
            "NOTINITIALIZED",
            "10094",
            "10095",
            "10096",
            "10097",
            "10098",
            "10099",
            "10100",
            "EDISCON",
            "ENOMORE",
            "ECANCELLED",
            "EINVALIDPROCTABLE",
            "EINVALIDPROVIDER",
            "EPROVIDERFAILEDINIT",
            "SYSCALLFAILURE",
            "SERVICE_NOT_FOUND",
            "TYPE_NOT_FOUND",
            "E_NO_MORE",
            "E_CANCELLED",
            "EREFUSED",
        };
        // The position in the table is the code, so one dropped or added line would shift the
        // names after it. With 113 entries the last index is 112, reached by code 10112.
        static_assert(113 == sizeof(ERROR_NAMES) / sizeof(ERROR_NAMES[0]), "error-name table has 113 entries");

        // Classic errno values, shared by every Unix, index the table directly.
        constexpr int32_t LAST_CLASSIC_ERRNO = 34;
        // Codes from here on have this base subtracted before the lookup: 10061 becomes 61, which
        // is "ECONNREFUSED".
        constexpr int32_t SOCKET_ERROR_BASE = 10000;

        // Pairs a platform errno macro with its spelling. The values come from the system headers,
        // so the pairs need no particular order and are searched one by one.
        struct ErrnoName
        {
            int32_t m_code;
            const char* m_name;
        };

        // Linux numbers its errno values above 34 differently from the table, so those are named
        // by value.
        constexpr ErrnoName LINUX_ERRNO_NAMES[] = {
            {EDEADLK, "EDEADLK"},
            {ENAMETOOLONG, "ENAMETOOLONG"},
            {ENOLCK, "ENOLCK"},
            {ENOSYS, "ENOSYS"},
            {ENOTEMPTY, "ENOTEMPTY"},
            {ELOOP, "ELOOP"},
            {ENOMSG, "ENOMSG"},
            {EIDRM, "EIDRM"},
            {ENODATA, "ENODATA"},
            {ETIME, "ETIME"},
            {EREMOTE, "EREMOTE"},
            {EPROTO, "EPROTO"},
            {EBADMSG, "EBADMSG"},
            {EOVERFLOW, "EOVERFLOW"},
            {EILSEQ, "EILSEQ"},
            {EUSERS, "EUSERS"},
            {ENOTSOCK, "ENOTSOCK"},
            {EDESTADDRREQ, "EDESTADDRREQ"},
            {EMSGSIZE, "EMSGSIZE"},
            {EPROTOTYPE, "EPROTOTYPE"},
            {ENOPROTOOPT, "ENOPROTOOPT"},
            {EPROTONOSUPPORT, "EPROTONOSUPPORT"},
            {ESOCKTNOSUPPORT, "ESOCKTNOSUPPORT"},
            {EOPNOTSUPP, "EOPNOTSUPP"},
            {EPFNOSUPPORT, "EPFNOSUPPORT"},
            {EAFNOSUPPORT, "EAFNOSUPPORT"},
            {EADDRINUSE, "EADDRINUSE"},
            {EADDRNOTAVAIL, "EADDRNOTAVAIL"},
            {ENETDOWN, "ENETDOWN"},
            {ENETUNREACH, "ENETUNREACH"},
            {ENETRESET, "ENETRESET"},
            {ECONNABORTED, "ECONNABORTED"},
            {ECONNRESET, "ECONNRESET"},
            {ENOBUFS, "ENOBUFS"},
            {EISCONN, "EISCONN"},
            {ENOTCONN, "ENOTCONN"},
            {ESHUTDOWN, "ESHUTDOWN"},
            {ETOOMANYREFS, "ETOOMANYREFS"},
            {ETIMEDOUT, "ETIMEDOUT"},
            {ECONNREFUSED, "ECONNREFUSED"},
            {EHOSTDOWN, "EHOSTDOWN"},
            {EHOSTUNREACH, "EHOSTUNREACH"},
            {EALREADY, "EALREADY"},
            {EINPROGRESS, "EINPROGRESS"},
            {ESTALE, "ESTALE"},
            {EDQUOT, "EDQUOT"},
            {ECANCELED, "ECANCELED"},
            {EOWNERDEAD, "EOWNERDEAD"},
            {ENOTRECOVERABLE, "ENOTRECOVERABLE"},
        };
        static_assert(49 == sizeof(LINUX_ERRNO_NAMES) / sizeof(LINUX_ERRNO_NAMES[0]), "one entry per named errno");

        constexpr const char* UNKNOWN_ERROR = "Eunknown";

        // The white space that separates entries of a key list. The set is fixed here and does not
        // follow the locale, so a list is read the same way under any setting.
        bool IsKeySpace(char in_ch)
        {
            return (' ' == in_ch) || ('\f' == in_ch) || ('\n' == in_ch) || ('\r' == in_ch) || ('\t' == in_ch) ||
                   ('\v' == in_ch);
        }

        // The quotes that strquote and strunquote deal in. strmatch also skips text in backquotes
        // and therefore makes its own test.
        bool IsQuote(char in_ch)
        {
            return ('\'' == in_ch) || ('"' == in_ch);
        }

        // The entry of in_key in a key list: its start (at the list's start or after white space).
        char* FindEntry(const char* in_list, const char* in_key)
        {
            if ((nullptr == in_list) || (nullptr == in_key))
            {
                return nullptr;
            }
            const size_t keyLength = std::strlen(in_key);
            const char* p = in_list;
            while ('\0' != *p)
            {
                while (IsKeySpace(*p))
                {
                    ++p;
                }
                if ('\0' == *p)
                {
                    break;
                }
                // The key must fill the entry up to its '=': "port" matches "port=5" but not
                // "portal=5". Reading p[keyLength] is in bounds, because equal characters before
                // it mean that the list did not end earlier.
                if ((0 == std::strncmp(p, in_key, keyLength)) && ('=' == p[keyLength]))
                {
                    return const_cast<char*>(p);
                }
                // Skips the rest of the entry, so that a key is compared only at the start of an
                // entry. "ort" is not found inside "port=5", nor is a key inside another entry's
                // value.
                while (('\0' != *p) && !IsKeySpace(*p))
                {
                    ++p;
                }
            }
            return nullptr;
        }
    }

    // Takes either sign and two numberings. On Linux 111 is found by value and 10061 by position,
    // and both give "ECONNREFUSED"; -2 gives "ENOENT". The returned string is constant and must
    // not be freed.
    const char* errname(int32_t in_code)
    {
        // Widened first: the absolute value of INT32_MIN does not fit 32 bits.
        int64_t code = (in_code < 0) ? -static_cast<int64_t>(in_code) : in_code;
        // This range must be handled before the table is indexed, because the numberings differ
        // above 34: Linux gives 35 to EDEADLK, while the table has EWOULDBLOCK at that position.
        if ((LAST_CLASSIC_ERRNO < code) && (code < SOCKET_ERROR_BASE))
        {
            for (const ErrnoName& entry : LINUX_ERRNO_NAMES)
            {
                if (entry.m_code == code)
                {
                    return entry.m_name;
                }
            }
            return UNKNOWN_ERROR;
        }
        if (SOCKET_ERROR_BASE <= code)
        {
            code -= SOCKET_ERROR_BASE;
        }
        // The code is not negative at this point, so the upper bound is the only one left to
        // check. 10113 becomes 113, one past the last entry, and falls through to the unknown
        // name.
        if (code < static_cast<int64_t>(sizeof(ERROR_NAMES) / sizeof(ERROR_NAMES[0])))
        {
            return ERROR_NAMES[code];
        }
        return UNKNOWN_ERROR;
    }

    // A negative length means that the text ends at its NUL. Otherwise exactly in_length
    // characters are read, NULs included, so the caller must have that many. Null text counts as
    // 0.
    size_t strcount(const char* in_text, char in_ch, ptrdiff_t in_length)
    {
        if (nullptr == in_text)
        {
            return 0;
        }
        size_t count = 0;
        if (in_length < 0)
        {
            for (const char* p = in_text; '\0' != *p; ++p)
            {
                count += (in_ch == *p) ? 1 : 0;
            }
            return count;
        }
        for (ptrdiff_t i = 0; i < in_length; ++i)
        {
            count += (in_ch == in_text[i]) ? 1 : 0;
        }
        return count;
    }

    // Returns one block with the pointer array first and a copy of the text behind it, so a single
    // free releases the array and the pieces together. Separators next to each other give empty
    // pieces: "a,,b" split at ',' gives "a", "" and "b". An empty text gives one empty piece,
    // whereas null gives none.
    char** strsplit(char in_sep, const char* in_text, int32_t* out_count)
    {
        if (nullptr == in_text)
        {
            char** block = static_cast<char**>(std::malloc(sizeof(char*)));
            if (nullptr == block)
            {
                throw std::bad_alloc();
            }
            block[0] = nullptr;
            if (nullptr != out_count)
            {
                *out_count = 0;
            }
            return block;
        }
        const size_t textLength = std::strlen(in_text);
        const size_t pieces = strcount(in_text, in_sep, static_cast<ptrdiff_t>(textLength)) + 1;
        // One pointer more than there are pieces, for the closing null. With 8-byte pointers "a,b"
        // has 2 pieces and needs 24 bytes of pointers plus 4 of text, 28 in all.
        const size_t pointerBytes = (pieces + 1) * sizeof(char*);
        char** block = static_cast<char**>(std::malloc(pointerBytes + textLength + 1));
        if (nullptr == block)
        {
            throw std::bad_alloc();
        }
        char* copy = reinterpret_cast<char*>(block) + pointerBytes;
        std::memcpy(copy, in_text, textLength + 1);
        size_t piece = 0;
        block[piece++] = copy;
        // Turns the separators into NULs in the copy, and the next piece starts right behind each.
        // strcount looked for the same character over the same length, so the pointers written
        // here match the room reserved.
        for (size_t i = 0; i < textLength; ++i)
        {
            if (in_sep == copy[i])
            {
                copy[i] = '\0';
                block[piece++] = copy + i + 1;
            }
        }
        block[piece] = nullptr;
        if (nullptr != out_count)
        {
            *out_count = static_cast<int32_t>(pieces);
        }
        return block;
    }

    // A negative count means that the array ends at its first null pointer, as the one from
    // strsplit does. With a count given, a null entry stands for an empty text and keeps its
    // separator: "a", null, "b" joined with ',' gives "a,,b". A null array gives an empty string.
    char* strjoin(char in_sep, const char* const* in_texts, int32_t in_count)
    {
        size_t count = 0;
        if (nullptr != in_texts)
        {
            if (in_count < 0)
            {
                while (nullptr != in_texts[count])
                {
                    ++count;
                }
            }
            else
            {
                count = static_cast<size_t>(in_count);
            }
        }
        size_t length = 0;
        for (size_t i = 0; i < count; ++i)
        {
            // Must add up what the copying loop below writes, with one separator before each text
            // but the first. For "a", null, "b" that is 1 + 1 + 2 = 4, and the NUL is added at the
            // allocation.
            length += ((nullptr != in_texts[i]) ? std::strlen(in_texts[i]) : 0) + ((0 < i) ? 1 : 0);
        }
        char* result = static_cast<char*>(std::malloc(length + 1));
        if (nullptr == result)
        {
            return nullptr;
        }
        char* out = result;
        for (size_t i = 0; i < count; ++i)
        {
            if (0 < i)
            {
                *out++ = in_sep;
            }
            if (nullptr != in_texts[i])
            {
                const size_t pieceLength = std::strlen(in_texts[i]);
                std::memcpy(out, in_texts[i], pieceLength);
                out += pieceLength;
            }
        }
        *out = '\0';
        return result;
    }

    // Replaces non-overlapping matches from left to right in a new string: "aa" is found once in
    // "aaa". Inserted text is not searched again, so a replacement may contain the text being
    // looked for. A null replacement deletes the matches, and null text is taken as empty.
    char* strsub(const char* in_text, const char* in_find, const char* in_replace)
    {
        const size_t findlen = (nullptr != in_find) ? std::strlen(in_find) : 0;
        // An empty search text matches at any position and would move the search on by nothing, so
        // the loops below would not end.
        if (!(findlen > 0))
        {
            TABORT("Assertion failed: %s", "findlen > 0");
        }
        const char* replace = (nullptr != in_replace) ? in_replace : "";
        const size_t replaceLength = std::strlen(replace);
        const char* text = (nullptr != in_text) ? in_text : "";

        size_t length = std::strlen(text);
        for (const char* hit = std::strstr(text, in_find); nullptr != hit; hit = std::strstr(hit + findlen, in_find))
        {
            // Subtracting first cannot go below zero, since the matches do not overlap and lie
            // within the text. Replacing "X" by "--" in "aXbX" takes the length from 4 to 5 to 6.
            length = length - findlen + replaceLength;
        }
        char* result = static_cast<char*>(std::malloc(length + 1));
        if (nullptr == result)
        {
            return nullptr;
        }
        char* dstp = result;
        char* const outend = result + length;
        const char* srcp = text;
        // Finds the same matches as the counting loop, because both go on directly behind the last
        // one. That agreement is what makes the measured length right, so the two loops have to
        // change together.
        for (const char* hit = std::strstr(srcp, in_find); nullptr != hit; hit = std::strstr(srcp, in_find))
        {
            const size_t before = static_cast<size_t>(hit - srcp);
            bytecopy(dstp, static_cast<size_t>(outend - dstp), srcp, before);
            dstp += before;
            bytecopy(dstp, static_cast<size_t>(outend - dstp), replace, replaceLength);
            dstp += replaceLength;
            srcp = hit + findlen;
        }
        // Counts the closing NUL, which lies one byte past outend; hence the + 1 in the comparison
        // as well.
        const size_t rest = std::strlen(srcp) + 1;
        if (rest > static_cast<size_t>(outend - dstp + 1))
        {
            TABORT("Assertion failed: %s", "drovocopy(dstp, outend-dstp+1, srcp)");
        }
        std::memcpy(dstp, srcp, rest);
        return result;
    }

    // Returns the bracket that closes the one at the start of the text. When the text does not
    // start with an opening bracket, or the bracket is never closed, the result is in_text itself,
    // so callers compare against that and not against null.
    const char* strmatch(const char* in_text)
    {
        static constexpr char OPENERS[] = "([{";
        static constexpr char CLOSERS[] = ")]}";
        // The empty text has to be caught here: strchr also finds the terminating NUL of OPENERS,
        // and would take the end of the text for an opening bracket.
        if ((nullptr == in_text) || ('\0' == *in_text))
        {
            return in_text;
        }
        const char* opener = std::strchr(OPENERS, *in_text);
        if (nullptr == opener)
        {
            return in_text;
        }
        const char open = *in_text;
        const char close = CLOSERS[opener - OPENERS];
        int depth = 0;
        for (const char* p = in_text; '\0' != *p; ++p)
        {
            // Brackets inside quotes do not count: in "(a')'b)" the match is the last character. A
            // backslash has no special meaning, and a quote that is never closed means no match.
            if (('\'' == *p) || ('"' == *p) || ('`' == *p))
            {
                const char* end = std::strchr(p + 1, *p);
                if (nullptr == end)
                {
                    return in_text;
                }
                p = end;
            }
            else if (open == *p)
            {
                ++depth;
            }
            else if (close == *p)
            {
                // Only the kind of bracket that opened the text is counted, so "(a[)" matches at
                // its ')'. The first character has already raised the depth to 1, so it cannot
                // fall below zero.
                if (0 == --depth)
                {
                    return p;
                }
            }
        }
        return in_text;
    }

    // The result is a new string even when nothing is changed, so the caller frees it in either
    // case. Only a space, a quote or an empty text calls for quoting; a tab alone does not.
    char* strquote(const char* in_text)
    {
        if (nullptr == in_text)
        {
            return nullptr;
        }
        const size_t length = std::strlen(in_text);
        const bool alreadyQuoted = (1 < length) && IsQuote(in_text[0]) && (in_text[0] == in_text[length - 1]);
        const bool needsQuote = (nullptr != std::strpbrk(in_text, " '\"")) || (0 == length);
        char quote = '"';
        bool copyUnchanged = alreadyQuoted || !needsQuote;
        if (!copyUnchanged)
        {
            const char* firstQuote = std::strpbrk(in_text, "'\"");
            if (nullptr != firstQuote)
            {
                // Takes the kind that the text does not use first: it's becomes "it's" in double
                // quotes, and a text with double quotes inside is put in single ones.
                quote = ('"' == *firstQuote) ? '\'' : '"';
            }
            // A text holding both kinds cannot be quoted safely with either.
            if ((0 < length) && (nullptr != std::strchr(in_text + 1, quote)))
            {
                copyUnchanged = true;
            }
        }
        const size_t resultLength = copyUnchanged ? length : length + 2;
        char* result = static_cast<char*>(std::malloc(resultLength + 1));
        if (nullptr == result)
        {
            throw std::bad_alloc();
        }
        if (copyUnchanged)
        {
            std::memcpy(result, in_text, length + 1);
            return result;
        }
        result[0] = quote;
        std::memcpy(result + 1, in_text, length);
        result[length + 1] = quote;
        result[length + 2] = '\0';
        return result;
    }

    // Copies the text and then drops the quotes by shortening the copy and returning a pointer to
    // its second character. The result may thus not be the start of the buffer. The buffer must
    // hold the quoted form: 'ab' needs 5 bytes although only ab is returned.
    char* strunquote(const char* in_text, char* out_buffer, size_t in_bufferSize)
    {
        const char* text = (nullptr != in_text) ? in_text : "";
        const size_t length = std::strlen(text);
        bytecopy(out_buffer, in_bufferSize, text, length + 1);
        // The length test keeps a lone quote as it is; its first and last character are the same
        // one.
        if ((1 < length) && IsQuote(out_buffer[0]) && (out_buffer[0] == out_buffer[length - 1]))
        {
            out_buffer[length - 1] = '\0';
            return out_buffer + 1;
        }
        return out_buffer;
    }

    // A negative length marks a null value; two nulls are equal, and a null sorts after anything
    // else. The remaining values are ordered by their bytes, NULs included, and then by length, so
    // "ab" comes before "abc". The result is exactly -1, 0 or 1.
    int32_t strcmp_counted(counted_str in_left, counted_str in_right)
    {
        const bool leftNull = (in_left.len < 0);
        const bool rightNull = (in_right.len < 0);
        if (leftNull || rightNull)
        {
            return (leftNull && rightNull) ? 0 : (leftNull ? 1 : -1);
        }
        const size_t shorter = static_cast<size_t>((in_left.len < in_right.len) ? in_left.len : in_right.len);
        // memcmp is left out for zero bytes, so an empty value may come with a null pointer.
        const int compared = (0 < shorter) ? std::memcmp(in_left.str, in_right.str, shorter) : 0;
        if (0 != compared)
        {
            return (compared < 0) ? -1 : 1;
        }
        if (in_left.len == in_right.len)
        {
            return 0;
        }
        return (in_left.len < in_right.len) ? -1 : 1;
    }

    // Counts equal leading characters, at most in_count: "abc" and "abd" give 2. Testing one side
    // for the NUL is enough, since the characters have just been found equal. Neither pointer may
    // be null when in_count is above 0.
    size_t strprefixlen(const char* in_left, const char* in_right, size_t in_count)
    {
        size_t i = 0;
        while ((i < in_count) && (in_left[i] == in_right[i]) && ('\0' != in_left[i]))
        {
            ++i;
        }
        return i;
    }

    // Appends without looking for the key. As keyget returns the first match, an earlier entry of
    // the same key hides the new one; call keydel first to replace a value. A value with white
    // space in it would be read back only up to that space.
    void keyadd(char* io_list, const char* in_key, const char* in_value, size_t in_bufferSize)
    {
        const size_t used = strnlen(io_list, in_bufferSize);
        // strnlen gives the full size when there is no NUL in the buffer, so this catches an
        // unterminated list as well as a size of 0.
        if (used >= in_bufferSize)
        {
            TABORT("Assertion failed: %s", "strlen(list) < size");
        }
        char* end = io_list + used;
        // Each piece is checked against the room left, keeping one byte for the NUL.
        auto append = [&](const char* in_piece, size_t in_length)
        {
            // With "a=1" in a 16-byte buffer, 16 - 3 - 1 leaves room for 12 characters. The old
            // NUL is overwritten by the first piece, and the list is terminated again only after
            // the last.
            const size_t room = in_bufferSize - static_cast<size_t>(end - io_list) - 1;
            bytecopy(end, room, in_piece, in_length);
            end += in_length;
        };
        if (0 < used)
        {
            append(" ", 1);
        }
        append(in_key, std::strlen(in_key));
        append("=", 1);
        append(in_value, std::strlen(in_value));
        *end = '\0';
    }

    // Returns a pointer into the list, not a copy, and the value is not NUL-terminated: for "host"
    // in "host=db port=5" it points at "db port=5" with length 2. An empty value has length 0, a
    // missing key gives null and -1. Changing the list makes the pointer stale.
    const char* keyget(const char* in_list, const char* in_key, ptrdiff_t* out_length)
    {
        const char* entry = FindEntry(in_list, in_key);
        if (nullptr == entry)
        {
            if (nullptr != out_length)
            {
                *out_length = -1;
            }
            return nullptr;
        }
        const char* value = entry + std::strlen(in_key) + 1;
        const char* end = value;
        while (('\0' != *end) && !IsKeySpace(*end))
        {
            ++end;
        }
        if (nullptr != out_length)
        {
            *out_length = end - value;
        }
        return value;
    }

    // Removes the first entry of the key in place, together with the white space behind it: "a=1
    // b=2" without a is "b=2". When the last entry goes, the space before it stays, which
    // FindEntry skips. A missing key leaves the list as it was.
    void keydel(char* io_list, const char* in_key)
    {
        char* entry = FindEntry(io_list, in_key);
        if (nullptr == entry)
        {
            return;
        }
        char* next = entry;
        while (('\0' != *next) && !IsKeySpace(*next))
        {
            ++next;
        }
        while (IsKeySpace(*next))
        {
            ++next;
        }
        // Source and target overlap within the same buffer, so this has to be memmove; the extra
        // byte brings the NUL along.
        std::memmove(entry, next, std::strlen(next) + 1);
    }
}
