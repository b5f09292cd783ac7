/*
 * Keeps bytes in one array with two offsets: put is where writing goes on, get is where reading
 * goes on, and get <= put <= size holds throughout. Writers make room through buf_fit, write
 * behind put, then call buf_gain; readers advance get. The flags tell who owns the array: an
 * automatic block with a marker header before its data, a mapped view of the caller's bytes, or a
 * plain heap array. On top of this sit the printf-style formatting, hex dumps, and the reading and
 * writing of whole files.
 */
#include "Tools/buf.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "Tools/bytecopy.h"
#include "Tools/safefile.h"
#include "Tools/tabort.h"
#include "Tools/trace.h"

namespace Drovo::Support
{
    // Starting size of the buffer in FormatStringV; strprintf also compares it with its own
    // capacity to choose where its text starts.
    size_t drovo_buf_default_size = 4096;
    // Most bytes buf_dump shows; 0 leaves the contents out. The preset 1024 makes at most 32 rows
    // of 32 bytes.
    size_t drovo_buf_dump_limit = 1024;
    char drovo_buf_dump_subst = '.';

    namespace
    {
        // Least room buf_vprintf asks for before formatting, so that shorter texts need one
        // vsnprintf pass.
        constexpr size_t MIN_FORMAT_ROOM = 1024;
        constexpr size_t MIN_CAPACITY = 8;
        constexpr size_t STREAM_READ_CHUNK = 4096;
        constexpr size_t STRPRINTF_CAPACITY = 999;
        constexpr size_t DUMP_ROW = 32;

        // Reads the mark in the header just before the data. Valid only for automatic blocks,
        // since other arrays have no header there.
        uint32_t Marker(const unsigned char* in_data)
        {
            uint32_t marker = 0;
            std::memcpy(&marker, in_data - BUF_AUTO_HEADER, sizeof(marker));
            return marker;
        }

        void SetMarker(unsigned char* io_block, uint32_t in_marker)
        {
            std::memset(io_block, 0, BUF_AUTO_HEADER);
            std::memcpy(io_block, &in_marker, sizeof(in_marker));
        }

        // Frees an automatic block when it came from the heap; stack blocks need nothing.
        void ReleaseAutoBlock(unsigned char* in_data)
        {
            if ((nullptr != in_data) && (BUF_MARK_HEAP == Marker(in_data)))
            {
                std::free(in_data - BUF_AUTO_HEADER);
            }
        }

        // The three kinds of array need different releases. A mapped one is not ours, an automatic
        // one must be freed from its header, not from data, and a plain one is freed directly,
        // where null does no harm.
        void ReleaseArray(buf* my)
        {
            if (buf_mapped(my))
            {
                return;
            }
            if (0 != (my->flags & BUF_AUTO))
            {
                ReleaseAutoBlock(my->data);
            }
            else
            {
                std::free(my->data);
            }
        }

        // Doubles from 8 until the request fits: 8 stays 8, 9 gives 16 and 100 gives 128.
        size_t NextPowerOfTwo(size_t in_atLeast)
        {
            size_t size = MIN_CAPACITY;
            while (size < in_atLeast)
            {
                // Checked before the shift, because a size with its top bit set would become 0 and
                // the loop would not end.
                if (size > (SIZE_MAX >> 1))
                {
                    TABORT("Assertion failed: %s", "newSize <= SIZE_MAX");
                }
                size <<= 1;
            }
            return size;
        }

    }

    // Appends one row: the bytes as text, a bar, then their hex values. Three bytes "ABC" end in
    // "| 41 42 43". There is no newline; DumpRows adds it.
    void buf_dump_row(buf* my, const void* in_bytes, size_t in_count)
    {
        if (in_count > DUMP_ROW)
        {
            TABORT("Assertion failed: %s", "in_count <= 32");
        }
        const unsigned char* bytes = static_cast<const unsigned char*>(in_bytes);
        // Filled exactly: 2 leading spaces, 32 characters, the gap after the 16th and the bar make
        // 36.
        char cells[DUMP_ROW + 4];
        size_t cell = 0;
        cells[cell++] = ' ';
        cells[cell++] = ' ';
        // Runs over all 32 columns even for a short row, padding with spaces, so that the hex part
        // starts at the same column in each row.
        for (size_t i = 0; i < DUMP_ROW; ++i)
        {
            if (16 == i)
            {
                cells[cell++] = ' ';
            }
            char shown = ' ';
            if (i < in_count)
            {
                shown = ((0x20 <= bytes[i]) && (bytes[i] < 0x7F)) ? static_cast<char>(bytes[i]) : drovo_buf_dump_subst;
            }
            cells[cell++] = shown;
        }
        cells[cell++] = '|';
        buf_append(my, cells, cell);
        static constexpr char HEX[] = "0123456789ABCDEF";
        for (size_t i = 0; i < in_count; ++i)
        {
            const char hex[4] = {' ', ' ', HEX[bytes[i] >> 4], HEX[bytes[i] & 0xF]};
            // Bytes from the 17th on are set apart by one more space.
            if (16 == i)
            {
                buf_append(my, hex, 4);
            }
            else
            {
                const char plain[3] = {' ', hex[2], hex[3]};
                buf_append(my, plain, 3);
            }
        }
    }

    namespace
    {
        void DumpRows(FILE* io_stream, const unsigned char* in_bytes, size_t in_count, const char* in_label)
        {
            buf row;
            buf_auto(&row, 256);
            // Cuts the input into rows of 32; 40 bytes give one row of 32 and one of 8.
            for (size_t offset = 0; offset < in_count; offset += DUMP_ROW)
            {
                // Empties the row but keeps its array, so one buffer serves the whole dump. A long
                // label may make it grow, which is why buf_free follows the loop.
                row.get = row.put = 0;
                if ((nullptr != in_label) && ('\0' != in_label[0]))
                {
                    buf_printf(&row, "%s\t", in_label);
                }
                const size_t count = (in_count - offset < DUMP_ROW) ? in_count - offset : DUMP_ROW;
                buf_dump_row(&row, in_bytes + offset, count);
                buf_append(&row, "\n", 1);
                std::fwrite(buf_rpos(&row), 1, buf_leng(&row), io_stream);
            }
            buf_free(&row);
        }

        bool IsStandardStream(FILE* in_stream)
        {
            return (stdin == in_stream) || (stdout == in_stream) || (stderr == in_stream);
        }

        // The standard streams belong to the host: flushed, never closed, so that its later I/O
        // still works.
        int CloseUnlessStandard(FILE* io_stream)
        {
            // Both calls return 0 on success, so callers can test the result without knowing which
            // one ran.
            return IsStandardStream(io_stream) ? std::fflush(io_stream) : std::fclose(io_stream);
        }
    }

    // A block passed in must have room for BUF_AUTO_HEADER bytes more than in_size and must
    // outlive its use by the buffer. Without one, a heap block of that total size is allocated.
    void buf_auto_init(buf* my, size_t in_size, void* in_stackBlock)
    {
        my->data = nullptr;
        my->size = 0;
        my->flags = BUF_AUTO;
        my->get = 0;
        my->put = 0;
        // The buffer stays empty here, as it does when malloc fails. It is still usable: the first
        // write finds no room, and _buf_fit allocates an array.
        if ((0 == in_size) || (in_size > SIZE_MAX - BUF_AUTO_HEADER))
        {
            return;
        }
        unsigned char* block = static_cast<unsigned char*>(in_stackBlock);
        uint32_t marker = BUF_MARK_STACK;
        if (nullptr == block)
        {
            block = static_cast<unsigned char*>(std::malloc(in_size + BUF_AUTO_HEADER));
            marker = BUF_MARK_HEAP;
            if (nullptr == block)
            {
                return;
            }
        }
        // The mark must be in place before the buffer is used, as ReleaseAutoBlock decides by it
        // whether to free the block.
        SetMarker(block, marker);
        my->data = block + BUF_AUTO_HEADER;
        my->size = in_size;
    }

    // Makes room for more bytes after put. Growing may move the array, so pointers into it taken
    // earlier must be fetched again.
    void _buf_fit(buf* my, size_t n)
    {
        // Since put never exceeds size, this subtraction cannot wrap, whereas put plus the request
        // could.
        if (my->size - my->put >= n)
        {
            return;
        }
        if (buf_mapped(my))
        {
            TABORT("Assertion failed: %s", "!buf_mapped(my)");
        }
        // Bytes already read are dropped first, so only unread ones count towards the new size.
        // With size 1024, get 0 and put 1000, a request for 100 gives 2048. With get 600, 400
        // unread bytes remain and 512 is enough, so the array may even shrink.
        buf_compact(my);
        if (n > SIZE_MAX - my->put)
        {
            TABORT("Assertion failed: %s", "my->put + n <= SIZE_MAX");
        }
        const size_t newSize = NextPowerOfTwo(my->put + n);
        if (0 != (my->flags & BUF_AUTO))
        {
            // An automatic block cannot go to realloc, because data points behind its header and
            // the block may be on the stack. The bytes are copied to a plain array, and the old
            // block is released only after that.
            unsigned char* oldData = my->data;
            my->data = static_cast<unsigned char*>(std::malloc(newSize));
            if (nullptr == my->data)
            {
                TABORT("Assertion failed: %s", "my->data = (byte*)malloc(newSize)");
            }
            if (0 < my->put)
            {
                bytecopy(my->data, newSize, oldData, my->put);
            }
            ReleaseAutoBlock(oldData);
            // From here on the array has no header. With the flag still set, a release would look
            // for a marker before the data.
            my->flags &= ~BUF_AUTO;
        }
        else
        {
            // The old pointer stays in data until realloc has succeeded. A null data works too, as
            // realloc then allocates.
            unsigned char* grown = static_cast<unsigned char*>(std::realloc(my->data, newSize));
            if (nullptr == grown)
            {
                TABORT("Assertion failed: %s", "my->data = (byte*)realloc(my->data, newSize)");
            }
            my->data = grown;
        }
        my->size = newSize;
    }

    // Counts bytes already written behind put as content; it writes nothing itself. Call it after
    // buf_fit and the write.
    void buf_gain(buf* my, size_t n)
    {
        if (n > my->size - my->put)
        {
            TABORT("Assertion failed: %s", "my->put + n <= my->size");
        }
        my->put += n;
    }

    // Skips unread bytes without touching the array; their space is reclaimed by the next
    // buf_compact.
    void buf_lose(buf* my, size_t n)
    {
        if (n > my->put - my->get)
        {
            TABORT("Assertion failed: %s", "my->get + n <= my->put");
        }
        my->get += n;
    }

    unsigned char buf_get(buf* my)
    {
        if (0 == buf_leng(my))
        {
            TABORT("Assertion failed: %s", "buf_leng(my)");
        }
        return my->data[my->get++];
    }

    // Overwrites all fields without releasing an earlier array, so free the buffer first if it
    // holds one. All the bytes are readable at once, and they must outlive the view.
    void buf_view(buf* my, const void* in_bytes, size_t in_count)
    {
        // The bytes stay the caller's: the mapped flag keeps every writer and the release away.
        my->data = static_cast<unsigned char*>(const_cast<void*>(in_bytes));
        my->size = in_count;
        my->flags = BUF_MAPPED;
        my->get = 0;
        my->put = in_count;
    }

    // Moves the unread bytes to the start of the array. With get 3 and put 10, 7 bytes move and
    // put becomes 7. The ranges may overlap, hence a move, not a copy.
    void buf_compact(buf* my)
    {
        // Nothing needs to move when get is 0 or all has been read; in the latter case put also
        // falls to 0.
        if ((0 < my->get) && (my->get < my->put))
        {
            Drovo::drovo_memmove(my->data, my->size, my->data + my->get, my->put - my->get);
        }
        my->put -= my->get;
        my->get = 0;
    }

    // Compacts the buffer and trims an owned array to its contents, so afterwards put equals size
    // and the next write has to grow it. The array may move.
    buf* buf_fix(buf* my)
    {
        if (buf_mapped(my))
        {
            TABORT("Assertion failed: %s", "!buf_mapped(my)");
        }
        buf_compact(my);
        if (buf_owned(my) && (my->put < my->size))
        {
            if (0 == my->put)
            {
                // realloc to 0 bytes may free the array; keep the buffer's fields consistent instead.
                std::free(my->data);
                my->data = nullptr;
                my->size = 0;
                return my;
            }
            unsigned char* shrunk = static_cast<unsigned char*>(std::realloc(my->data, my->put));
            if (nullptr == shrunk)
            {
                TABORT("Assertion failed: %s", "my->data = (byte*)realloc(my->data, my->size = my->put)");
            }
            my->data = shrunk;
            my->size = my->put;
        }
        return my;
    }

    // Recognises a format whose only conversion is a plain %s, such as "id=%s;", and splits it
    // into the text before, the argument and the text after. "%5s", "%%s" and "%s%d" are refused
    // and go to vsnprintf. The pieces are views, valid only while the format and the argument
    // live.
    bool ReadLoneStringFormat(const char* in_format, va_list in_args, LoneStringFormat& out_format)
    {
        const char* const conversion = (nullptr == in_format) ? nullptr : std::strchr(in_format, '%');
        // The order matters: only once an 's' follows the percent sign is conversion + 2 sure to
        // be inside the string or at its NUL.
        if ((nullptr == conversion) || ('s' != conversion[1]) || (nullptr != std::strchr(conversion + 2, '%')))
        {
            return false;
        }
        va_list args;
        // Reads from a copy, so in_args is untouched if the caller goes on to vsnprintf.
        va_copy(args, in_args);
        const char* const argument = va_arg(args, const char*);
        va_end(args);
        out_format.m_before = std::string_view(in_format, static_cast<size_t>(conversion - in_format));
        out_format.m_argument = (nullptr == argument) ? std::string_view("(null)") : std::string_view(argument);
        out_format.m_after = std::string_view(conversion + 2);
        return true;
    }

    // Appends formatted text and leaves a NUL after it that put does not count. The next append
    // overwrites that NUL, so successive calls join into one text.
    buf* buf_vprintf(buf* my, const char* in_format, va_list in_args)
    {
        LoneStringFormat lone;
        if (ReadLoneStringFormat(in_format, in_args, lone))
        {
            // Room as the formatting below would have grown to, filled in one pass.
            const size_t length = lone.Length();
            // Keeps length + 1 below from wrapping.
            if (length >= SIZE_MAX - MIN_FORMAT_ROOM)
            {
                TABORT("Assertion failed: %s", "length < SIZE_MAX - MIN_FORMAT_ROOM");
            }
            // The NUL needs a byte as well: a length of 1023 fits the minimum of 1024, and 1024
            // asks for 1025.
            buf_fit(my, (length < MIN_FORMAT_ROOM) ? MIN_FORMAT_ROOM : length + 1);
            char* at = reinterpret_cast<char*>(buf_wpos(my));
            for (const std::string_view piece : {lone.m_before, lone.m_argument, lone.m_after})
            {
                if (!piece.empty())
                {
                    std::memcpy(at, piece.data(), piece.size());
                    at += piece.size();
                }
            }
            *at = '\0';
            buf_gain(my, length);
            return my;
        }
        buf_fit(my, MIN_FORMAT_ROOM);
        size_t available = buf_room(my);
        if (available < MIN_FORMAT_ROOM)
        {
            TABORT("Assertion failed: %s", "available >= minBufferForFormattedStr");
        }
        size_t wanted = available;
        for (;;)
        {
            va_list args;
            // Each vsnprintf call uses up its argument list, so every attempt needs a fresh copy.
            va_copy(args, in_args);
            const int ret = std::vsnprintf(reinterpret_cast<char*>(buf_wpos(my)), available, in_format, args);
            va_end(args);
            if (ret < 0)
            {
                TABORT("Assertion failed: %s", "ret >= 0");
            }
            // A result equal to the room is a cut text, since the NUL took the last byte. Nothing
            // has been counted by then, so the next attempt writes over the partial text from the
            // same place.
            if (static_cast<size_t>(ret) < available)
            {
                buf_gain(my, static_cast<size_t>(ret));
                return my;
            }
            // The text was cut: ask for at least twice the room, and at least what it needs.
            wanted = (wanted > SIZE_MAX / 2) ? SIZE_MAX : wanted * 2;
            // With 1024 available, a result of 1500 is covered by doubling to 2048, while 5000
            // raises the request to 5001.
            if (wanted < static_cast<size_t>(ret) + 1)
            {
                wanted = static_cast<size_t>(ret) + 1;
            }
            buf_fit(my, wanted);
            available = buf_room(my);
        }
    }

    buf* buf_printf(buf* my, const char* in_format, ...)
    {
        va_list args;
        va_start(args, in_format);
        buf_vprintf(my, in_format, args);
        va_end(args);
        return my;
    }

    void buf_append(buf* my, const void* in_bytes, size_t in_count)
    {
        // Leaves early, so an empty append may pass null and does not make the array grow.
        if (0 == in_count)
        {
            return;
        }
        buf_fit(my, in_count);
        bytecopy(buf_wpos(my), buf_room(my), in_bytes, in_count);
        buf_gain(my, in_count);
    }

    // Sets the whole array, not just the used part, and makes all of it readable. Earlier contents
    // are lost.
    void buf_fill(buf* my, unsigned char in_byte)
    {
        if (0 < my->size)
        {
            std::memset(my->data, in_byte, my->size);
        }
        my->get = 0;
        my->put = my->size;
    }

    // Releases the array but not the buf itself. The fields are cleared, so a second call does
    // nothing and the buffer can be filled again as a plain heap one. The error state is kept
    // across the release, so a cleanup path does not hide the failure that led to it.
    void buf_free(buf* my)
    {
        SavedErrorState saved;
        ReleaseArray(my);
        my->data = nullptr;
        my->size = 0;
        my->flags = 0;
        my->get = 0;
        my->put = 0;
        saved.Restore();
    }

    // Shows the fields and the unread bytes only; get and put do not move.
    void buf_dump(const buf* my, FILE* io_stream)
    {
        FILE* stream = (nullptr != io_stream) ? io_stream : stderr;
        std::fprintf(stream, "BUF %p { data=%p%s size=%zu get=%zu put=%zu ", static_cast<const void*>(my),
                     static_cast<const void*>(my->data), buf_mapped(my) ? " mapped" : "", my->size, my->get, my->put);
        if ((my->put != my->get) && (0 != drovo_buf_dump_limit))
        {
            std::fputs("\n", stream);
            const size_t count = (buf_leng(my) < drovo_buf_dump_limit) ? buf_leng(my) : drovo_buf_dump_limit;
            DumpRows(stream, buf_rpos(my), count, nullptr);
        }
        std::fputs("}\n", stream);
    }

    // Unlike buf_dump, this applies no limit: all in_count bytes are shown.
    void hexdump(FILE* io_stream, const void* in_bytes, size_t in_count, const char* in_label)
    {
        DumpRows((nullptr != io_stream) ? io_stream : stderr, static_cast<const unsigned char*>(in_bytes), in_count,
                 in_label);
    }

    // Appends the file to what the buffer still holds unread. A null or empty path, or "-", means
    // standard input. Returns 0, or -1 with bytes read before an error possibly left in the
    // buffer.
    int buf_read_file(buf* my, const char* in_path)
    {
        const bool useStdin = (nullptr == in_path) || ('\0' == in_path[0]) || (0 == std::strcmp(in_path, "-"));
        FILE* stream = useStdin ? stdin : std::fopen(in_path, "r");
        if (nullptr == stream)
        {
            return -1;
        }
        struct stat status;
        if (0 != fstat(fileno(stream), &status))
        {
            CloseUnlessStandard(stream);
            return -1;
        }
        buf_compact(my);
        // Only a regular file has a size to reserve up front. Pipes and terminals are read in
        // pieces until nothing more comes.
        if (S_ISREG(status.st_mode))
        {
            const size_t size = static_cast<size_t>(status.st_size);
            if (0 < size)
            {
                buf_fit(my, size);
                // Read as a single item, so items is 1 or 0 and put moves by the full size or not
                // at all.
                const size_t items = std::fread(buf_wpos(my), size, 1, stream);
                buf_gain(my, size * items);
            }
        }
        else
        {
            buf_fit(my, STREAM_READ_CHUNK);
            for (;;)
            {
                const size_t got = std::fread(buf_wpos(my), 1, buf_room(my), stream);
                if (0 == got)
                {
                    break;
                }
                buf_gain(my, got);
                // Asks for as much free room as the whole array has. As put is above 0, this
                // always grows it: a full 4096 becomes 8192. There is thus always room to read
                // into, and a read of 0 means the end or an error.
                buf_fit(my, my->size);
            }
            if (!buf_mapped(my))
            {
                buf_fix(my);
            }
        }
        // Must be asked before clearerr and the close, which discard the error flag.
        const bool failed = (0 != std::ferror(stream));
        if (useStdin)
        {
            // Resets the end-of-file mark, so a later read from standard input can try again.
            std::clearerr(stream);
        }
        CloseUnlessStandard(stream);
        return failed ? -1 : 0;
    }

    int buf_write_file(buf* my, const char* in_path)
    {
        FILE* stream = stdout;
        if (nullptr != in_path)
        {
            // Empties an existing file and refuses a symbolic link as the last part of the path.
            // The mode 0600 applies only when the file is created here.
            const int fd = open(in_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
            {
                return -1;
            }
            // Its writes raise no SIGXFSZ past a file size limit: they fail.
            stream = OpenFileStream(fd, "w");
            if (nullptr == stream)
            {
                // close may change the error state, and the caller should see why the stream could
                // not be opened.
                SavedErrorState saved;
                close(fd);
                saved.Restore();
                return -1;
            }
        }
        const size_t length = buf_leng(my);
        const bool written = (0 == length) || (1 == std::fwrite(buf_rpos(my), length, 1, stream));
        // fwrite may only have filled the stream's buffer, so a full disk can first show up in the
        // flush or close. Both results decide what is returned.
        const bool closed = (0 == CloseUnlessStandard(stream));
        if (written)
        {
            my->get = my->put;
        }
        return (written && closed) ? 0 : -1;
    }

    // Stores a NUL-terminated heap text that the caller releases with free, and returns its length
    // without the NUL. Running out of memory throws bad_alloc.
    int32_t strprintf(char** out_text, const char* in_format, ...)
    {
        if (nullptr == out_text)
        {
            return -1;
        }
        buf text;
        if (drovo_buf_default_size >= STRPRINTF_CAPACITY)
        {
            buf_auto(&text, STRPRINTF_CAPACITY);
        }
        else
        {
            text = buf{static_cast<unsigned char*>(std::malloc(STRPRINTF_CAPACITY)), STRPRINTF_CAPACITY, 0, 0, 0};
            if (nullptr == text.data)
            {
                throw std::bad_alloc();
            }
        }
        va_list args;
        va_start(args, in_format);
        buf_vprintf(&text, in_format, args);
        va_end(args);

        const size_t length = buf_leng(&text);
        // The flag is read after formatting, because _buf_fit clears it when it moves the text to
        // a plain array. Only a plain array may be handed out; an automatic one starts with a
        // header and has to be copied.
        if (0 != (text.flags & BUF_AUTO))
        {
            char* copy = static_cast<char*>(std::malloc(length + 1));
            if (nullptr == copy)
            {
                buf_free(&text);
                throw std::bad_alloc();
            }
            std::memcpy(copy, buf_rpos(&text), length);
            copy[length] = '\0';
            buf_free(&text);
            *out_text = copy;
        }
        else
        {
            // The owned array is handed over as it is; buf_vprintf left a NUL after the text.
            buf_compact(&text);
            *out_text = reinterpret_cast<char*>(text.data);
        }
        return static_cast<int32_t>(length);
    }

    std::string FormatStringV(const char* in_format, va_list in_args)
    {
        LoneStringFormat lone;
        // A lone %s is joined directly in the string, with one reservation and no buffer.
        if (ReadLoneStringFormat(in_format, in_args, lone))
        {
            std::string result;
            result.reserve(lone.Length());
            result.append(lone.m_before).append(lone.m_argument).append(lone.m_after);
            return result;
        }
        buf text;
        buf_auto(&text, drovo_buf_default_size);
        if (nullptr == text.data)
        {
            throw std::bad_alloc();
        }
        buf_vprintf(&text, in_format, in_args);
        // Building the string may throw; the catch frees the buffer before passing the exception
        // on.
        try
        {
            std::string result(reinterpret_cast<const char*>(buf_rpos(&text)), buf_leng(&text));
            buf_free(&text);
            return result;
        }
        catch (...)
        {
            buf_free(&text);
            if (!drovo_trace_is_off())
            {
                drovo_trace(1, "Drovo::Support::FormatStringV", "Support/PlatformAbstraction/drovo_string", __LINE__,
                            "%s", "Rethrowing current exception");
            }
            throw;
        }
    }

    std::string FormatStringV(const std::string& in_format, va_list in_args)
    {
        return FormatStringV(in_format.c_str(), in_args);
    }

    // va_end must run on both paths, so an exception is caught just for that and then rethrown.
    std::string FormatString(const char* in_format, ...)
    {
        va_list args;
        va_start(args, in_format);
        try
        {
            std::string result = FormatStringV(in_format, args);
            va_end(args);
            return result;
        }
        catch (...)
        {
            va_end(args);
            throw;
        }
    }
}
