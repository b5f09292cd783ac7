// The frames between the storage read module in a process where gRPC cannot serve (KGrpcFork.h)
// and the helper process that serves its calls there (KHelperChannel.cpp and
// Helper/KStorageReadHelper.cpp). A frame is its length (4 bytes), then its kind (1 byte) and its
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

    // What a frame asks, or answers (an answer carries its question's kind).
    enum class Kind : char
    {
        Open = 'O',
        Session = 'S',
        OpenRows = 'R',
        Rows = 'N',
        Finish = 'F',
        Close = 'X',
        HasRows = 'H',
        Connect = 'C',
        CancelRows = 'r',
        Cancel = 'c'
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
    // gone (no SIGPIPE is raised).
    bool Send(int in_fd, std::string_view in_frame) noexcept;

    // Reads one frame whole (its length taken off) into io_frame; false at the other end's close, on
    // an error, or for a frame longer than MOST_FRAME.
    bool Receive(int in_fd, std::string& io_frame) noexcept;
}

#endif
