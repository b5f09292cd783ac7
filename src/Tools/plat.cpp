// Processor facts come from sysfs (every cache the kernel describes) with sysconf as the fallback;
// UUIDs are time-ordered (version 7 layout) so that names made from them sort by creation.
#include "Tools/plat.h"

#include "Support/ProcessLocks.h"

#include "Tools/trace.h"

#include <dirent.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <string>

namespace Drovo::Support
{
    namespace
    {
        // Reads a small sysfs text file; false when it cannot be read.
        bool ReadSmallFile(const std::string& in_path, char* out_text, size_t in_size)
        {
            // The "e" makes the descriptor close-on-exec, so a program started by another thread
            // meanwhile does not inherit it.
            FILE* file = fopen(in_path.c_str(), "re");
            if (nullptr == file)
            {
                return false;
            }
            // Reads the first line only, at most in_size - 1 characters, and keeps its newline. An
            // empty file counts as unreadable.
            const bool ok = (nullptr != fgets(out_text, static_cast<int>(in_size), file));
            fclose(file);
            return ok;
        }

        // "1024K", "2M" or plain bytes; -1 when the text is no size.
        int64_t ParseCacheSize(const char* in_text)
        {
            char* end = nullptr;
            errno = 0;
            const long long value = strtoll(in_text, &end, 10);
            // Refuses numbers out of range (errno), text without leading digits (end has not
            // moved), and zero or negative sizes.
            if ((0 != errno) || (end == in_text) || (value <= 0))
            {
                return -1;
            }
            int64_t multiplier = 1;
            // end points just behind the digits. For "1024K\n" that is the K, giving 1024 * 1024 =
            // 1048576; for "512\n" it is the newline, which falls to the default and leaves plain
            // bytes.
            switch (*end)
            {
                case 'K':
                case 'k':
                    multiplier = 1024;
                    break;
                case 'M':
                case 'm':
                    multiplier = 1024 * 1024;
                    break;
                case 'G':
                case 'g':
                    multiplier = 1024 * 1024 * 1024;
                    break;
                default:
                    break;
            }
            // Dividing the limit instead of multiplying the value finds an overflow before it can
            // happen.
            if (value > INT64_MAX / multiplier)
            {
                return -1;
            }
            return value * multiplier;
        }

        // The smallest level-2 cache listed under /sys; -1 when none is listed.
        int64_t SmallestSysfsL2Cache()
        {
            int64_t smallest = -1;
            const char* const cpuRoot = "/sys/devices/system/cpu";
            DIR* cpus = opendir(cpuRoot);
            if (nullptr == cpus)
            {
                return -1;
            }
            while (const dirent* cpu = readdir(cpus))
            {
                // Takes "cpu0" or "cpu12" but not "cpufreq" or "cpuidle". Index 3 may be read
                // because the first three characters matched, so at worst it is the terminating
                // null.
                if ((0 != strncmp(cpu->d_name, "cpu", 3)) || (cpu->d_name[3] < '0') || (cpu->d_name[3] > '9'))
                {
                    continue;
                }
                const std::string cacheDir = std::string(cpuRoot) + "/" + cpu->d_name + "/cache";
                DIR* caches = opendir(cacheDir.c_str());
                if (nullptr == caches)
                {
                    // A processor without a readable cache folder is passed over; the others still
                    // count.
                    continue;
                }
                while (const dirent* index = readdir(caches))
                {
                    if (0 != strncmp(index->d_name, "index", 5))
                    {
                        continue;
                    }
                    const std::string base = cacheDir + "/" + index->d_name;
                    char text[64];
                    // atoi stops at the newline that fgets kept. The same buffer is used again for
                    // the size once the level has been judged.
                    if (!ReadSmallFile(base + "/level", text, sizeof(text)) || (2 != atoi(text)))
                    {
                        continue;
                    }
                    if (!ReadSmallFile(base + "/size", text, sizeof(text)))
                    {
                        continue;
                    }
                    const int64_t size = ParseCacheSize(text);
                    // The first valid size replaces the -1, after that only a smaller one does.
                    // With cores of 2048K and 1280K the result is 1310720, a size that fits the
                    // level-2 cache of either kind.
                    if ((size > 0) && ((smallest < 0) || (size < smallest)))
                    {
                        smallest = size;
                    }
                }
                closedir(caches);
            }
            closedir(cpus);
            return smallest;
        }

        // Fills all in_count bytes, from the kernel as far as it delivers and from
        // std::random_device for the rest.
        void FillRandom(unsigned char* out_bytes, size_t in_count)
        {
            size_t filled = 0;
            while (filled < in_count)
            {
                // May deliver fewer bytes than asked for, so each round asks only for what is
                // still missing, behind what has been filled.
                const ssize_t got = getrandom(out_bytes + filled, in_count - filled, 0);
                if (got < 0)
                {
                    if (EINTR == errno)
                    {
                        // A signal came before any byte was delivered; asking again is enough. Any
                        // other error leaves the loop for the fallback below.
                        continue;
                    }
                    break;
                }
                filled += static_cast<size_t>(got);
            }
            if (filled < in_count)
            {
                // No kernel randomness: uniqueness still holds through the time and counter fields.
                std::random_device device;
                for (; filled < in_count; ++filled)
                {
                    out_bytes[filled] = static_cast<unsigned char>(device());
                }
            }
        }
    }

    // Gives the size in bytes, or -1 when neither source knows it; zero is never returned, so
    // callers need to test only for -1.
    int GetL2CacheSize(void)
    {
        int64_t result = SmallestSysfsL2Cache();
        if (result <= 0)
        {
#ifdef _SC_LEVEL2_CACHE_SIZE
            const long reported = sysconf(_SC_LEVEL2_CACHE_SIZE);
            // sysconf answers 0 or -1 for a size it does not know; both become -1 here.
            result = (reported > 0) ? reported : -1;
#endif
        }
        if (result <= 0)
        {
            DROVO_TR4CE(1, "No L2 cache information returned.");
            return -1;
        }
        // Checked while the value still has 64 bits, since the cast below would otherwise change a
        // size above 2147483647.
        if (result > INT32_MAX)
        {
            DROVO_TR4CE(1, "L2 cache size %lld does not fit 32 bits", static_cast<long long>(result));
            return -1;
        }
        return static_cast<int>(result);
    }

    namespace
    {
        // The mutex is made on the first call, so code that runs while other static objects are
        // being set up can already use it.
        OrderedMutex& UuidLock()
        {
            static OrderedMutex& s_lock = MakeProcessMutex("UUID clock", ProcessLockRank::Leaf);
            return s_lock;
        }

        // Made at load as well, so that fork knows it before any thread can hold it.
        [[maybe_unused]] OrderedMutex& s_uuidLockAtLoad = UuidLock();
    }

    // Builds the 16 bytes from the time, the counter and random bits. Time and counter stand in
    // front, highest byte first, so comparing the texts compares the creation order within this
    // process.
    std::string GenerateUuidString(void)
    {
        // 48 bits of Unix milliseconds, then a 12-bit counter that keeps UUIDs made in the same
        // millisecond (or after the clock stepped back) in creation order.
        OrderedMutex& s_lock = UuidLock();
        // Both hold the values last given out and are read and written only under the lock;
        // otherwise two threads could take the same pair.
        static uint64_t s_lastMillis = 0;
        static uint32_t s_counter = 0;

        // Read before the lock is taken, so a thread that had to wait may arrive with an older
        // time than the one already recorded; the comparison below covers that too.
        uint64_t millis = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        uint32_t counter = 0;
        {
            std::lock_guard guard(s_lock);
            // With 1000 and counter 5 recorded, a clock reading of 1000 or 990 gives 1000 and
            // counter 6. A later reading, 1001, is used as it is with counter 0.
            if (millis <= s_lastMillis)
            {
                millis = s_lastMillis;
                counter = s_counter + 1;
                // The counter has 12 bits, so after 4095 the next millisecond is borrowed and
                // counting starts at 0. The recorded time may then run ahead of the clock, and the
                // branch above keeps building on it until the clock has passed it.
                if (counter > 0xFFF)
                {
                    ++millis;
                    counter = 0;
                }
            }
            s_lastMillis = millis;
            s_counter = counter;
        }

        unsigned char bytes[16];
        // Done after the lock is released, so other threads do not wait for the random bytes.
        FillRandom(bytes + 8, 8);
        for (int i = 0; i < 6; ++i)
        {
            // The highest byte comes first: i = 0 shifts by 40 bits, i = 5 by none. Any other byte
            // order would break the sorting by time.
            bytes[i] = static_cast<unsigned char>(millis >> (8 * (5 - i)));
        }
        // The upper half holds the version, 7, and the lower half the counter's top four bits:
        // counter 0xABC gives 0x7A here and 0xBC in the next byte.
        bytes[6] = static_cast<unsigned char>(0x70 | ((counter >> 8) & 0x0F));
        bytes[7] = static_cast<unsigned char>(counter & 0xFF);
        // Sets the two top bits to binary 10, the UUID variant, and keeps the six random bits
        // below, so the fourth group starts with 8, 9, a or b.
        bytes[8] = static_cast<unsigned char>(0x80 | (bytes[8] & 0x3F));

        // 32 hexadecimal digits, 4 dashes and the terminating null.
        char text[37];
        const int written =
            snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                     bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                     bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
        // snprintf does not count the null, so 36 means the whole text was written.
        if (36 != written)
        {
            throw std::bad_alloc();
        }
        return std::string(text, 36);
    }

    // Makes only a name, without a folder and without creating a file; the caller does both. Names
    // made later in this process sort after earlier ones.
    std::string MakeTempFileName(void)
    {
        return GenerateUuidString() + ".tmp";
    }
}
