#ifndef DROVO_SUPPORT_SWAPFILE_H
#define DROVO_SUPPORT_SWAPFILE_H

#include "Support/AutoPtr.h"
#include "Support/PlatformAbstraction/BinaryFile.h"

#include <cstdint>
#include <functional>

namespace Drovo
{
    namespace Support
    {
        class SwapFileCipher;

        /// A temporary spill file whose disk use counts against one process-wide limit. Every byte
        /// the file grows by is first reserved in the process-wide total, which never passes the
        /// limit; closing or destroying the file gives its bytes back. The file lives in the spill
        /// folder (a folder of the current user that nobody else may enter), is created 0600
        /// without following a symbolic link, is removed when closed and cannot be reopened.
        ///
        /// An encrypted swap file never holds plaintext on disk: its bytes are kept in 4096-byte
        /// pages encrypted with AES-256-CBC under a random key that exists only in this object
        /// (each page's IV is derived from its number under a second random key). Pages never
        /// written read as zeros. Its accounted size counts the file's logical bytes.
        class SwapFile : public BinaryFile
        {
        public:
            /// A new, empty swap file with a unique name in in_folder. Raises when the folder is
            /// not a directory owned by the current user with no access for group or others, and
            /// DV_ERR_SWAP_ENCRYPT when encryption was asked for and the crypto library cannot
            /// be bound.
            static SwapFile* Create(const drovo_wstring& in_folder, bool in_encrypt, ILogger* in_log);

            ~SwapFile() override;

            using IFile::Read;
            using IFile::Write;

            std::int64_t GetPosition() override;
            std::int64_t Read(ReadBuffer& io_readBuffer) override;
            /// Always refused: "CannotReopenSwapFile" (ERRORMODE_THROW) or false.
            bool ReOpen(FileOpenMode in_openMode) override;
            std::int64_t Seek(std::int64_t in_offset, SeekDirection in_direction) override;
            std::int64_t Write(const WriteBuffer& in_writeBuffer) override;
            /// Grows the file to in_size and returns it; a smaller size fails.
            std::int64_t Extend(std::int64_t in_size) override;
            void Clear() override;
            void Close() override;
            void CloseAndDelete() override;

            bool IsEncrypted() const { return nullptr != m_cipher.Get(); }

            /// The bytes of this file accounted in the process-wide total.
            std::uint64_t GetAccountedSize() const;

            /// The process-wide limit in bytes (0: none). A non-zero limit below what is in use
            /// raises InvalidArgumentException and keeps the old limit.
            static void SetSwapFileLimit(std::uint64_t in_limit);
            static std::uint64_t GetSwapFileLimit();
            static std::uint64_t GetUsedSwapDiskSize();

        private:
            SwapFile(const drovo_wstring& in_filename, ILogger* in_log, AutoPtr<SwapFileCipher> in_cipher);

            void ReserveSpace(std::int64_t in_size);
            void FreeSpace(std::int64_t in_size);
            void ReleaseAll();
            // Reserves; false (logged) in ERRORMODE_RETURN when refused, raises in ERRORMODE_THROW.
            bool TryReserve(std::int64_t in_size, const char* in_function);
            void CheckPosition() const;
            // Runs a transfer; when it throws, the reservation made for it is given back first.
            std::int64_t ReturningOnThrow(std::int64_t in_reserved, const std::function<std::int64_t()>& in_transfer);

            // Reads and decrypts one page (io_sealed is scratch room of a page); false when it
            // cannot be read whole.
            bool ReadPlainPage(std::uint64_t in_page, unsigned char* out_plain, unsigned char* io_sealed);
            // The bytes on disk: plain, or through the page cipher.
            std::int64_t TransferWrite(const WriteBuffer& in_writeBuffer);
            std::int64_t TransferRead(ReadBuffer& io_readBuffer);

            std::uint64_t m_fileSize;
            std::int64_t m_currentPosition;
            AutoPtr<SwapFileCipher> m_cipher;
        };
    }
}

#endif
