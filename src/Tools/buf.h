// buf: the Tools library's growable byte buffer. Bytes [get, put) are unread; the capacity
// grows by powers of two and unread bytes are compacted to the front before any growth.
// Small automatic buffers (block of 1,024 bytes or less with its 16-byte header) live in the
// caller's stack frame; larger ones on the heap. A mapped buffer (flag 1) views memory that
// someone else owns and is never grown, shrunk or freed. Misuse ends the process (TABORT).
// Nothing here throws except strprintf and FormatString/FormatStringV (allocation failure).
#ifndef DROVO_TOOLS_BUF_H
#define DROVO_TOOLS_BUF_H

#include <alloca.h>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace Drovo::Support
{
    struct buf
    {
        unsigned char* data;
        size_t size;
        int32_t flags;
        size_t get;
        size_t put;
    };

    constexpr int32_t BUF_MAPPED = 1;
    constexpr int32_t BUF_AUTO = 2;

    // Automatic blocks: a 16-byte header whose first 32-bit word says where the block lives.
    constexpr size_t BUF_AUTO_HEADER = 16;
    constexpr size_t BUF_AUTO_STACK_LIMIT = 1024;
    constexpr uint32_t BUF_MARK_HEAP = 0xDDDD;
    constexpr uint32_t BUF_MARK_STACK = 0xCCCC;

    // Process-wide settings: first capacity of formatting buffers (4,096), the most unread bytes a
    // dump shows (1,024), and the character shown for unprintable bytes in dumps.
    extern size_t drovo_buf_default_size;
    extern size_t drovo_buf_dump_limit;
    extern char drovo_buf_dump_subst;

    // True when an automatic buffer of in_size takes a block from the caller's stack frame.
    inline bool buf_auto_on_stack(size_t in_size)
    {
        return (0 < in_size) && (in_size <= BUF_AUTO_STACK_LIMIT - BUF_AUTO_HEADER);
    }

    // Sets up an automatic buffer over in_stackBlock (in_size + 16 bytes) when it is given, else
    // over a heap block. A size of 0, one that overflows with the header, or a failed allocation
    // leaves data null. Use buf_auto, which supplies the stack block.
    void buf_auto_init(buf* my, size_t in_size, void* in_stackBlock);

// Sets up an automatic buffer of capacity in_size. The stack block belongs to the calling
// frame: release the buffer (buf_free) before that frame returns. Callers test data for null.
#define buf_auto(my, in_size)                                                                                          \
    do                                                                                                                 \
    {                                                                                                                  \
        ::Drovo::Support::buf* bufAutoMy_ = (my);                                                                      \
        size_t bufAutoSize_ = (in_size);                                                                               \
        void* bufAutoBlock_ = ::Drovo::Support::buf_auto_on_stack(bufAutoSize_)                                        \
                                  ? alloca(bufAutoSize_ + ::Drovo::Support::BUF_AUTO_HEADER)                           \
                                  : nullptr;                                                                           \
        ::Drovo::Support::buf_auto_init(bufAutoMy_, bufAutoSize_, bufAutoBlock_);                                      \
    } while (0)

    inline size_t buf_leng(const buf* my)
    {
        return my->put - my->get;
    }
    inline unsigned char* buf_rpos(const buf* my)
    {
        return my->data + my->get;
    }
    inline unsigned char* buf_wpos(const buf* my)
    {
        return my->data + my->put;
    }
    inline size_t buf_room(const buf* my)
    {
        return my->size - my->put;
    }
    inline bool buf_mapped(const buf* my)
    {
        return 0 != (my->flags & BUF_MAPPED);
    }
    // True when the buffer owns a plain heap array (neither mapped nor automatic).
    inline bool buf_owned(const buf* my)
    {
        return 0 == (my->flags & (BUF_MAPPED | BUF_AUTO));
    }
    // A mapped buffer over in_size bytes that the caller owns, with nothing in it yet.
    inline buf buf_map(void* in_data, size_t in_size)
    {
        buf result{};
        result.data = static_cast<unsigned char*>(in_data);
        result.size = in_size;
        result.flags = BUF_MAPPED;
        return result;
    }

    // Makes room for n more bytes after put (grows to a power of two, at least 8).
    void _buf_fit(buf* my, size_t n);
    inline void buf_fit(buf* my, size_t n)
    {
        if (buf_room(my) < n)
        {
            _buf_fit(my, n);
        }
    }

    void buf_gain(buf* my, size_t n); // marks n more bytes as written
    void buf_lose(buf* my, size_t n); // marks n unread bytes as consumed
    unsigned char buf_get(buf* my);   // next unread byte

    // Views in_count bytes that the caller owns and has filled (mapped: read-only capacity).
    void buf_view(buf* my, const void* in_bytes, size_t in_count);

    void buf_compact(buf* my); // moves the unread bytes to the start
    buf* buf_fix(buf* my);     // shrinks an owned array to its contents

    // The text a format whose one conversion is a lone "%s" (no other '%': no flags, width or
    // precision) makes of its argument: the argument between the format's text before and after
    // it, as vsnprintf writes it ("(null)" for a null argument). False for any other format.
    // Such a text is copied once instead of being formatted: a long one (a statement or a request
    // body on its way to a log) is then neither measured by a first formatting nor copied through
    // the C library's small blocks.
    struct LoneStringFormat
    {
        std::string_view m_before;
        std::string_view m_argument;
        std::string_view m_after;

        size_t Length() const { return m_before.size() + m_argument.size() + m_after.size(); }
    };
    bool ReadLoneStringFormat(const char* in_format, va_list in_args, LoneStringFormat& out_format);

    // Formats after the unread bytes and leaves a NUL after the text (not counted as written).
    buf* buf_vprintf(buf* my, const char* in_format, va_list in_args) __attribute__((format(printf, 2, 0)));
    buf* buf_printf(buf* my, const char* in_format, ...) __attribute__((format(printf, 2, 3)));

    // Appends in_count bytes.
    void buf_append(buf* my, const void* in_bytes, size_t in_count);

    void buf_fill(buf* my, unsigned char in_byte); // whole capacity; get 0, put size

    // Releases the array as its flags say and zeroes every field; keeps errno.
    void buf_free(buf* my);

    // Writes a description and up to the dump limit of unread bytes (null stream: standard error).
    void buf_dump(const buf* my, FILE* io_stream);

    // Appends a whole file (null, empty or "-": standard input, which stays open).
    // 0, or -1 when the file cannot be opened or examined.
    int buf_read_file(buf* my, const char* in_path);

    // Writes the unread bytes to a file (null: standard output, which stays open). A new file is
    // created with mode 0600 and a symbolic link is never followed. 0 on success, else -1.
    int buf_write_file(buf* my, const char* in_path);

    // Appends one dump row of at most 32 bytes (two spaces, 32 character cells with an extra space
    // before the 17th, "|", the hex bytes), without a line end.
    void buf_dump_row(buf* my, const void* in_bytes, size_t in_count);

    // Dumps memory in the dump layout; each row starts with the label and a tab when it is not empty.
    void hexdump(FILE* io_stream, const void* in_bytes, size_t in_count, const char* in_label);

    // Formats into a new heap text (release with free) and returns its length; -1 for a null out.
    int32_t strprintf(char** out_text, const char* in_format, ...) __attribute__((format(printf, 2, 3)));

    std::string FormatString(const char* in_format, ...) __attribute__((format(printf, 1, 2)));
    std::string FormatStringV(const char* in_format, va_list in_args) __attribute__((format(printf, 1, 0)));
    std::string FormatStringV(const std::string& in_format, va_list in_args);
}

#endif
