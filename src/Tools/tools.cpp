/*
 * General helpers for text splitting, file system work, start-up arguments, fatal messages, number
 * formatting, calendar conversion and key comparison. Most functions stand alone and keep no state
 * between calls. The tree removal builds on the file listing, and the two calendar functions are
 * inverses that share one day count beginning on 1 March of year 0. The argument helper changes
 * both the process environment and the argument array it is given.
 */
#include "Tools/tools.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Drovo::Support
{
    namespace
    {
        // Longest child path rmtree will build, without the terminating NUL.
        constexpr size_t MAX_TREE_PATH = 4095;
        constexpr int64_t DAYS_FROM_0000_TO_1900 = 693901; // days from 1 March 0000 to 1 January 1900

        // A path that ends in a slash is returned whole, since nothing follows the last slash.
        const char* BaseName(const char* in_path)
        {
            const char* slash = std::strrchr(in_path, '/');
            return ((nullptr != slash) && ('\0' != slash[1])) ? slash + 1 : in_path;
        }

        // Rounds toward minus infinity, where plain division rounds toward zero: -1 by 400 gives
        // -1, not 0. This keeps the remainder within an era non-negative for early dates. The
        // divisor must be positive.
        int64_t FloorDiv(int64_t in_a, int64_t in_b)
        {
            return (in_a >= 0) ? in_a / in_b : -((-in_a + in_b - 1) / in_b);
        }

        // Days since 1 March of year 0 of the proleptic Gregorian calendar (the leap day last).
        int64_t DaysFromCivil(int64_t in_year, int64_t in_month, int64_t in_day)
        {
            // January and February count as months 10 and 11 of the previous year, which puts the
            // leap day at the end of the year.
            const int64_t year = (in_month <= 2) ? in_year - 1 : in_year;
            const int64_t era = FloorDiv(year, 400);
            const int64_t yearOfEra = year - era * 400;
            const int64_t monthFromMarch = (in_month > 2) ? in_month - 3 : in_month + 9;
            // The fraction yields the days before each month counted from March: 0, 31, 61 and so
            // on. For 1 January 1900 the month is 10, so the result is 306 + 1 - 1 = 306.
            const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + in_day - 1;
            const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
            // An era of 400 years has 146,097 days. For 1 January 1900 this is 4 * 146097 + 109513
            // = 693901, the shift constant above.
            return era * 146097 + dayOfEra;
        }

        bool IsLeap(int64_t in_year)
        {
            return (0 == in_year % 4) && ((0 != in_year % 100) || (0 == in_year % 400));
        }
    }

    // Runs of delimiters count as one and those at either end are ignored, so "a,,b," split at a
    // comma gives "a" and "b". Items are appended to whatever the vector already holds, and the
    // result is always 0.
    int32_t split(const std::string& in_text, std::vector<std::string>& out_items, const std::string& in_delimiters)
    {
        size_t start = in_text.find_first_not_of(in_delimiters);
        while (std::string::npos != start)
        {
            const size_t end = in_text.find_first_of(in_delimiters, start);
            out_items.push_back(in_text.substr(start, (std::string::npos == end) ? std::string::npos : end - start));
            start = (std::string::npos == end) ? end : in_text.find_first_not_of(in_delimiters, end);
        }
        return 0;
    }

    // A directory yields its entries, hidden ones included; other text is treated as a glob
    // pattern. Names are appended without their directory part and in no particular order. A
    // pattern without matches or an unreadable directory adds nothing and gives no error.
    void listfiles(const char* in_pattern, std::vector<std::string>& out_names)
    {
        if ((nullptr == in_pattern) || ('\0' == in_pattern[0]))
        {
            return;
        }
        if (isdir(in_pattern))
        {
            DIR* directory = opendir(in_pattern);
            if (nullptr == directory)
            {
                return;
            }
            for (struct dirent* entry = readdir(directory); nullptr != entry; entry = readdir(directory))
            {
                if ((0 != std::strcmp(entry->d_name, ".")) && (0 != std::strcmp(entry->d_name, "..")))
                {
                    out_names.emplace_back(entry->d_name);
                }
            }
            closedir(directory);
            return;
        }
        glob_t matches = {};
        if (0 == glob(in_pattern, GLOB_NOSORT, nullptr, &matches))
        {
            for (size_t i = 0; i < matches.gl_pathc; ++i)
            {
                out_names.emplace_back(BaseName(matches.gl_pathv[i]));
            }
        }
        globfree(&matches);
    }

    bool isdir(const char* in_path)
    {
        // stat follows symbolic links, so a link to a directory counts as a directory here, unlike
        // in rmtree.
        struct stat status;
        return (nullptr != in_path) && (0 == stat(in_path, &status)) && S_ISDIR(status.st_mode);
    }

    int32_t rmtree(const char* in_path)
    {
        if (nullptr == in_path)
        {
            return -1;
        }
        struct stat status;
        // lstat: a symbolic link to a directory is removed as a link; what it points at is not ours.
        if ((0 == lstat(in_path, &status)) && S_ISDIR(status.st_mode))
        {
            std::vector<std::string> names;
            // The names are collected and the directory is closed before anything is deleted.
            // Removal thus does not disturb the reading, and deep recursion does not hold a
            // directory handle open per level.
            listfiles(in_path, names);
            for (const std::string& name : names)
            {
                char child[MAX_TREE_PATH + 1];
                const int length = std::snprintf(child, sizeof(child), "%s/%s", in_path, name.c_str());
                // A child whose path is too long is skipped, because a cut-off path could name a
                // different file. The directory then is not empty and rmdir reports the failure.
                if ((0 < length) && (static_cast<size_t>(length) <= MAX_TREE_PATH))
                {
                    rmtree(child);
                }
            }
            // The results of the children need no check: whatever could not be removed makes this
            // rmdir fail, and the -1 travels up the same way.
            return (0 == rmdir(in_path)) ? 0 : -1;
        }
        return (0 == unlink(in_path)) ? 0 : -1;
    }

    // The letter is checked before the path: an unknown letter gives -1, while a null path or a
    // failed stat gives 0. Upper and lower case letters are equal.
    int64_t filetime(const char* in_path, char in_letter)
    {
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(in_letter)));
        if (('m' != letter) && ('a' != letter) && ('c' != letter))
        {
            return -1;
        }
        struct stat status;
        if ((nullptr == in_path) || (0 != stat(in_path, &status)))
        {
            return 0;
        }
        switch (letter)
        {
            case 'm':
                return static_cast<int64_t>(status.st_mtime);
            case 'a':
                return static_cast<int64_t>(status.st_atime);
            case 'c':
                return static_cast<int64_t>(status.st_ctime);
        }
        return -1;
    }

    FILE* fopenf(const char* in_mode, const char* in_pathFormat, ...)
    {
        buf path;
        buf_auto(&path, 256);
        if (nullptr == path.data)
        {
            return nullptr;
        }
        va_list args;
        va_start(args, in_pathFormat);
        buf_vprintf(&path, in_pathFormat, args);
        va_end(args);
        // Appends one byte, the NUL of the empty string, so that fopen gets a terminated path.
        buf_append(&path, "", 1);
        FILE* file = std::fopen(reinterpret_cast<const char*>(buf_rpos(&path)), in_mode);
        buf_free(&path); // keeps errno from fopen
        return file;
    }

    // Moves leading "name=value" arguments into the environment and closes the gap in the array.
    // With "prog", "A=1", "file" it sets A, leaves "prog", "file" and returns 2. The array must
    // end with a null pointer; a null or empty array returns 0.
    int32_t envargs(char** io_argv, int32_t in_flags)
    {
        if ((nullptr == io_argv) || (nullptr == io_argv[0]))
        {
            return 0;
        }
        int32_t next = 1;
        for (; nullptr != io_argv[next]; ++next)
        {
            const char* argument = io_argv[next];
            const char* equals = std::strchr(argument, '=');
            // The first argument without a name before an equals sign ends the scan, so later
            // "name=value" arguments stay in the array as ordinary ones.
            if ((nullptr == equals) || (equals == argument))
            {
                break;
            }
            std::string name(argument, static_cast<size_t>(equals - argument));
            if (0 != (in_flags & ENVARGS_LOWER))
            {
                for (char& ch : name)
                {
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                }
            }
            // Sized for the full text and its NUL, so the copy in strunquote always fits.
            std::string value(std::strlen(equals + 1) + 1, '\0');
            const char* unquoted = strunquote(equals + 1, value.data(), value.size());
            // Without the override flag an existing variable wins, and of two equal names the
            // first one counts; with the flag it is the last. The argument is removed from the
            // array in either case.
            if ((0 != (in_flags & ENVARGS_OVERRIDE)) || (nullptr == std::getenv(name.c_str())))
            {
                setenv(name.c_str(), unquoted, 1);
            }
        }
        // Slot 0 keeps the program name, and the remaining arguments move down behind it.
        int32_t count = 1;
        for (int32_t i = next; nullptr != io_argv[i]; ++i)
        {
            io_argv[count++] = io_argv[i];
        }
        io_argv[count] = nullptr;
        return count;
    }

    void die(const char* in_format, ...)
    {
        // Saved first, since the output calls below may change errno.
        const int error = errno;
        const char* format = (nullptr != in_format) ? in_format : "";
        // The colon is also part of the format and gets printed: ":open %s:" with "x" gives the
        // program name, ":open x:", and then the error name because of the colon at the end.
        if (':' == format[0])
        {
            std::fputs(program_invocation_short_name, stderr);
        }
        va_list args;
        va_start(args, in_format);
        std::vfprintf(stderr, format, args);
        va_end(args);
        const size_t length = std::strlen(format);
        if ((0 < length) && (':' == format[length - 1]))
        {
            std::fprintf(stderr, " %s", errname(error));
        }
        std::fputs("\n", stderr);
        std::exit(1);
    }

    // Returns the length without the NUL. The largest 64-bit value has 20 digits and 6 commas, so
    // a buffer of 27 bytes fits every value.
    int32_t numcommas(char* out_buffer, uint64_t in_value)
    {
        char digits[21];
        int32_t digitCount = 0;
        uint64_t value = in_value;
        // The digits come out lowest first. The loop runs at least once so that 0 yields one
        // digit.
        do
        {
            digits[digitCount++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (0 != value);
        // One comma for each full group of three below the leading group: 7 digits give 7 + 6 / 3
        // = 9 characters, as in "1,234,567".
        const int32_t length = digitCount + (digitCount - 1) / 3;
        out_buffer[length] = '\0';
        int32_t position = length;
        for (int32_t i = 0; i < digitCount; ++i)
        {
            if ((0 < i) && (0 == i % 3))
            {
                out_buffer[--position] = ',';
            }
            out_buffer[--position] = digits[i];
        }
        return length;
    }

    int32_t numcommas(char* out_buffer, uint32_t in_value)
    {
        return numcommas(out_buffer, static_cast<uint64_t>(in_value));
    }

    // A result that does not fit returns -1, the same as a format error, though the buffer then
    // holds the truncated, terminated text.
    int32_t bsnprintf(char* out_buffer, size_t in_size, const char* in_format, ...)
    {
        if ((0 == in_size) || (nullptr == out_buffer))
        {
            return -1;
        }
        va_list args;
        va_start(args, in_format);
        const int written = std::vsnprintf(out_buffer, in_size, in_format, args);
        va_end(args);
        return ((written < 0) || (static_cast<size_t>(written) >= in_size)) ? -1 : written;
    }

    // Day 0 is 1 January 1900 and negative days are earlier dates. Only the date fields are
    // written; the time of day and the daylight flag keep their values. Returns the day of the
    // month.
    int32_t daytodate(struct tm* out_date, int64_t in_day)
    {
        // Shift to days since 1 March of year 0, then split into eras of 400 years.
        const int64_t days = in_day + DAYS_FROM_0000_TO_1900;
        const int64_t era = FloorDiv(days, 146097);
        const int64_t dayOfEra = days - era * 146097;
        // Taking out the leap days first makes the division by 365 exact. For day 0, dayOfEra is
        // 109513, and (109513 - 75 + 2 - 0) / 365 gives year 299 of the era.
        const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const int64_t dayOfYearFromMarch = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        // Inverse of the month formula in DaysFromCivil: day 306 gives (1530 + 2) / 153 = 10,
        // which is January.
        const int64_t monthFromMarch = (5 * dayOfYearFromMarch + 2) / 153;
        const int64_t dayOfMonth = dayOfYearFromMarch - (153 * monthFromMarch + 2) / 5 + 1;
        const int64_t month = (monthFromMarch < 10) ? monthFromMarch + 3 : monthFromMarch - 9;
        // January and February belong to the next calendar year, so day 0 becomes 299 + 1600 + 1 =
        // 1900.
        const int64_t year = yearOfEra + era * 400 + ((month <= 2) ? 1 : 0);

        static constexpr int32_t DAYS_BEFORE_MONTH[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
        static_assert(12 == sizeof(DAYS_BEFORE_MONTH) / sizeof(DAYS_BEFORE_MONTH[0]), "one entry per month");
        // tm_yday counts from 1 January, so the leap day is added only from March on.
        const int64_t dayOfYear =
            DAYS_BEFORE_MONTH[month - 1] + dayOfMonth - 1 + (((2 < month) && IsLeap(year)) ? 1 : 0);

        out_date->tm_year = static_cast<int>(year - 1900);
        out_date->tm_mon = static_cast<int>(month - 1);
        out_date->tm_mday = static_cast<int>(dayOfMonth);
        out_date->tm_yday = static_cast<int>(dayOfYear);
        // Day 0 was a Monday (weekday 1).
        out_date->tm_wday = static_cast<int>((in_day % 7 + 7 + 1) % 7);
        return static_cast<int32_t>(dayOfMonth);
    }

    // Reads only year, month and day. The day enters the sum unchecked, so 32 January gives the
    // same number as 1 February.
    int64_t datetoday(const struct tm* in_date)
    {
        return DaysFromCivil(static_cast<int64_t>(in_date->tm_year) + 1900, in_date->tm_mon + 1, in_date->tm_mday) -
               DAYS_FROM_0000_TO_1900;
    }

    // Compares column by column and the first difference decides. Null placement is chosen per
    // column; without an in_nullsFirst array nulls sort last.
    int32_t keycmp(int32_t in_count, const int32_t* in_nullsFirst, const counted_str* in_left,
                   const counted_str* in_right)
    {
        for (int32_t i = 0; i < in_count; ++i)
        {
            const counted_str& left = in_left[i];
            const counted_str& right = in_right[i];
            if ((left.len < 0) || (right.len < 0))
            {
                // Two nulls count as equal here, so the next column decides.
                if ((left.len < 0) && (right.len < 0))
                {
                    continue;
                }
                const bool nullsFirst = (nullptr != in_nullsFirst) && (0 != in_nullsFirst[i]);
                const int32_t nullLeftResult = nullsFirst ? -1 : 1;
                return (left.len < 0) ? nullLeftResult : -nullLeftResult;
            }
            const int32_t compared = strcmp_counted(left, right);
            if (0 != compared)
            {
                return compared;
            }
        }
        return 0;
    }

    int64_t keylen(const counted_str* in_key, int32_t in_count)
    {
        int64_t length = 0;
        for (int32_t i = 0; i < in_count; ++i)
        {
            // A null column has a negative length and must not reduce the sum.
            if (0 < in_key[i].len)
            {
                length += in_key[i].len;
            }
        }
        return length;
    }
}
