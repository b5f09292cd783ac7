// The frames between the storage read module in a process where gRPC cannot serve (KGrpcFork.h)
// and the helper process that serves its calls there (KHelperChannel.cpp and
// Helper/KHelperServe.cpp). A frame is its length (4 bytes), then its kind (1 byte) and its
// fields: a text is its length (4 bytes) and its bytes, a number 8 bytes. Both ends are one build on
// one machine, so numbers go in the machine's own byte order.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KSTORAGEREADWIRE_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KSTORAGEREADWIRE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead::Wire
{
    // The helper's file, beside the module.
    inline constexpr const char* HELPER_FILE = "kevra_storage_read_helper";

    // The version of the frames below. The module and its helper are one build, but a process
    // started before an upgrade keeps the module it loaded, and its broker starts the helper program
    // now on disk: the helper says the version it speaks in its first word, and a helper of another
    // version is refused (the process's large results read over REST pages). Version 1 is the wire
    // of helpers that said none.
    inline constexpr std::uint32_t VERSION = 2;

    // The helper's first word on its control socket, once it has loaded the module: one byte
    // (HELPER_READY, KHelperProcess.h) and the version it speaks, 4 bytes in the machine's order.
    inline constexpr std::size_t READY_WORD_SIZE = 1 + sizeof(std::uint32_t);

    // A channel's socket carries the calls of its driving thread, in order, and what the helper
    // sends back. Every question carries a number of the channel's own, which its answers repeat, so
    // that what the driver no longer waits for (a row stream it closed, a question it stopped waiting
    // for) is known and passed over. The driver's cancel of the channel shuts its end: the helper
    // ends the channel's calls there.

    // What a frame asks, or answers.
    enum class Kind : char
    {
        // The channel's settings; answered once, before anything else, with whether the channel was
        // made and the helper's process id.
        Open = 'O',
        // A read session: answered with its status and the session.
        Session = 'S',
        // A row stream: answered with its blocks as Rows frames, pushed as fast as the socket takes
        // them, then one End frame with how it ended.
        OpenRows = 'R',
        Rows = 'N',
        End = 'E',
        // Drops a row stream: its call is cancelled, and its End still comes.
        Close = 'X',
        // Starts connecting; no answer.
        Connect = 'C'
    };

    // No answer is larger: a block of rows is bounded far below by gRPC's largest message.
    inline constexpr std::uint32_t MOST_FRAME = 1u << 30;

    class Writer
    {
    public:
        explicit Writer(Kind in_kind);
        void Text(std::string_view in_text);
        void Number(std::int64_t in_number);
        // The frame whole, its length in front.
        const std::string& Frame();
        // The frame as the head of a frame that ends with a text of in_tailSize bytes, sent apart
        // (SendWithTail): its length counts them, and the text's length field is written.
        const std::string& HeadOf(std::size_t in_tailSize);

    private:
        std::string m_frame;
    };

    // Reads the fields of a frame in their order; a field past the frame's end reads empty or 0 and
    // leaves Whole() false.
    class Reader
    {
    public:
        explicit Reader(std::string_view in_frame);
        Kind What() const noexcept { return m_kind; }
        std::string_view Text() noexcept;
        std::int64_t Number() noexcept;
        bool Whole() const noexcept { return m_whole; }

    private:
        bool Take(std::size_t in_count, std::string_view& out_bytes) noexcept;

        std::string_view m_rest;
        Kind m_kind = Kind::Open;
        bool m_whole = true;
    };

    // Writes the frame whole, through interruptions and short writes; false when the other end has
    // gone (no SIGPIPE is raised). Blocks: for the helper's end only.
    bool Send(int in_fd, std::string_view in_frame) noexcept;

    // Writes a frame made of in_head (a Writer's frame whose last field is a text of in_tail's size,
    // its bytes left out) and in_tail, without copying in_tail into the frame.
    bool SendWithTail(int in_fd, std::string_view in_head, std::string_view in_tail) noexcept;

    // Reads one frame whole (its length taken off) into io_frame; false at the other end's close, on
    // an error, or for a frame longer than MOST_FRAME.
    bool Receive(int in_fd, std::string& io_frame) noexcept;
}

#endif
