/*
 * Keeps spilled data in a temporary file whose size is charged against a process-wide limit,
 * optionally encrypting it page by page. Write and Extend reserve the growth first, then transfer
 * or grow, and give back what was not used; Read reserves only for the duration of the transfer.
 * One lock keeps the file's own m_fileSize and the process total in step. For an encrypted file
 * the logical position and length are tracked here, because the base file's position follows whole
 * pages. Clear, Close and the destructor return the file's whole charge.
 */
#include "Support/PlatformAbstraction/SwapFile.h"

#include "Support/CriticalSection.h"
#include "Support/Drovo.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/Exceptions/ProductException.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/OpenSslWrapper.h"
#include "Support/SupportError.h"
#include "Tools/trace.h"
#include "Support/ProcessLocks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace Drovo
{
    namespace Support
    {
        namespace
        {
            const char* const NS = "Drovo::Support";
            const char* const CLS = "SwapFile";
            // The largest 64-bit value stands in for a limit of 0, so that one subtraction in
            // ReserveSpace serves both the limited and the unlimited case.
            constexpr std::uint64_t UNLIMITED = ~std::uint64_t(0);
            // The unit of encryption and of disk transfer for an encrypted file. It must stay a
            // multiple of BLOCK_SIZE because padding is switched off: 4096 / 16 = 256 whole
            // blocks.
            constexpr std::int64_t PAGE_SIZE = 4096;
            constexpr int KEY_SIZE = 32;
            constexpr int BLOCK_SIZE = 16;

            // Bytes charged by the swap files of this process together. ReserveSpace adds the same
            // amount here and to the file's m_fileSize, and FreeSpace takes it from both, always
            // under SwapSizeLock.
            std::uint64_t s_usedSwapDiskSize = 0;
            // Upper bound for s_usedSwapDiskSize, guarded by the same lock; 0 means no bound.
            std::uint64_t s_maximumSwapDiskSize = 0;

            // The function-local static makes the lock on first use, so it exists even if the
            // static initialisation of another source file gets here first.
            CriticalSection& SwapSizeLock()
            {
                static CriticalSection& s_swapSizeLock = MakeProcessSection("swap file size", ProcessLockRank::Leaf);
                return s_swapSizeLock;
            }

            // Made at load as well, so that fork knows it before any thread can hold it.
            [[maybe_unused]] CriticalSection& s_swapSizeLockAtLoad = SwapSizeLock();

            drovo_wstring Text(const std::string& in_text)
            {
                return drovo_wstring::CreateFromUTF8(in_text);
            }

            // The format must take a signed and then an unsigned 64-bit value, in that order; a
            // caller with a single value passes 0 as the second. The process ends here because
            // wrong counters would spoil the limit shared by all swap files, not just this one.
            [[noreturn]] void BrokenBookkeeping(const char* in_format, long long in_first, unsigned long long in_second)
            {
                char text[256];
                std::snprintf(text, sizeof(text), in_format, in_first, in_second);
                DROVO_ABORT("%s", text);
            }

            // The spill folder must be the user's own: a folder others may enter could have a
            // planted name waiting, or let them read what is spilled.
            void CheckFolder(const std::string& in_folder)
            {
                // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR
                // test. The mask 077 selects the group and other bits: 0700 & 077 is 0 and passes,
                // 0750 & 077 is 050 and is refused.
                struct stat facts{};
                if ((0 != lstat(in_folder.c_str(), &facts)) || !S_ISDIR(facts.st_mode) ||
                    (facts.st_uid != geteuid()) || (0 != (facts.st_mode & 077)))
                {
                    DROVO_THROW(MakeProductError(
                        SupportMessage::CannotOpenFile,
                        {Text(in_folder), Text("the spill folder must be a folder of the current user that only "
                                               "its owner may enter (mode 0700)")}));
                }
            }
        }

        // AES-256-CBC over fixed pages; the IV of a page is its number encrypted under a second key.
        class SwapFileCipher
        {
        public:
            // Draws two random keys for each cipher object and holds them in its members. Pages
            // written through one object therefore cannot be decrypted through another, and they
            // become unreadable once the object is gone.
            explicit SwapFileCipher(ILogger* in_log)
                : m_wrapper(OpenSslWrapper::GetInstance(in_log)), m_cipher(nullptr), m_context(nullptr)
            {
                m_cipher = m_wrapper->EVP_aes_256_cbc();
                m_context = m_wrapper->EVP_CIPHER_CTX_new();
                if ((nullptr == m_context) || (1 != m_wrapper->RAND_bytes(m_key, KEY_SIZE)) ||
                    (1 != m_wrapper->RAND_bytes(m_ivKey, KEY_SIZE)))
                {
                    // The reason is read before Dispose makes further library calls. Dispose is
                    // called by hand because the destructor does not run when a constructor
                    // throws.
                    const std::string reason = ErrorText();
                    Dispose();
                    DROVO_THROW(SupportException(SupportError(DV_ERR_SWAP_ENCRYPT),
                                                 std::vector<drovo_wstring>{Text("SwapFile"), Text(reason)}));
                }
            }

            ~SwapFileCipher() { Dispose(); }

            SwapFileCipher(const SwapFileCipher&) = delete;
            SwapFileCipher& operator=(const SwapFileCipher&) = delete;

            // Handles exactly one page, so both buffers must hold PAGE_SIZE bytes. The page number
            // enters through the IV: DecryptPage must be given the same number, or the start of
            // the page comes out wrong.
            void EncryptPage(std::uint64_t in_page, const unsigned char* in_plain, unsigned char* out_cipher)
            {
                unsigned char iv[BLOCK_SIZE];
                PageIv(in_page, iv);
                Transform(true, m_key, iv, in_plain, static_cast<int>(PAGE_SIZE), out_cipher);
            }

            void DecryptPage(std::uint64_t in_page, const unsigned char* in_cipher, unsigned char* out_plain)
            {
                unsigned char iv[BLOCK_SIZE];
                PageIv(in_page, iv);
                Transform(false, m_key, iv, in_cipher, static_cast<int>(PAGE_SIZE), out_plain);
            }

            void Cleanse(void* io_buffer, std::size_t in_length) const { m_wrapper->OPENSSL_cleanse(io_buffer, in_length); }

            // Pages written so far; the others read as zeros.
            std::vector<bool> m_written;
            // The logical length of the file.
            std::int64_t m_length = 0;

        private:
            // Derives the IV from the page number alone, so it need not be stored in the file and
            // page n can sit at offset n * PAGE_SIZE.
            void PageIv(std::uint64_t in_page, unsigned char out_iv[BLOCK_SIZE])
            {
                unsigned char block[BLOCK_SIZE] = {0};
                for (int i = 0; i < 8; ++i)
                {
                    // The byte order is fixed by the shifts, not by the machine: page 258 (0x102)
                    // gives block[0] = 2 and block[1] = 1, and the other bytes stay 0.
                    block[i] = static_cast<unsigned char>(in_page >> (8 * i));
                }
                static const unsigned char s_zeroIv[BLOCK_SIZE] = {0};
                // CBC combines the IV with the first block by XOR, so a zero IV and a single block
                // make this a plain encryption of the page number. Different page numbers give
                // different blocks and therefore different IVs. The result fills exactly the 16
                // bytes of out_iv.
                Transform(true, m_ivKey, s_zeroIv, block, BLOCK_SIZE, out_iv);
            }

            // Runs one complete operation on the shared context; the init call sets key and IV
            // anew, so nothing carries over from the previous page. in_length must be a multiple
            // of BLOCK_SIZE, and out_data must hold in_length bytes.
            void Transform(bool in_encrypt, const unsigned char* in_key, const unsigned char* in_iv,
                           const unsigned char* in_data, int in_length, unsigned char* out_data)
            {
                int written = 0;
                int finalWritten = 0;
                // The && chain stops at the first step that fails. Padding is switched off after
                // init and before any data: with padding, a page of 4096 bytes would encrypt to
                // 4112 and overrun the page buffer.
                const bool ok =
                    in_encrypt
                        ? ((1 == m_wrapper->EVP_EncryptInit_ex(m_context, m_cipher, nullptr, in_key, in_iv)) &&
                           (1 == m_wrapper->EVP_CIPHER_CTX_set_padding(m_context, 0)) &&
                           (1 == m_wrapper->EVP_EncryptUpdate(m_context, out_data, &written, in_data, in_length)) &&
                           (1 == m_wrapper->EVP_EncryptFinal_ex(m_context, out_data + written, &finalWritten)))
                        : ((1 == m_wrapper->EVP_DecryptInit_ex(m_context, m_cipher, nullptr, in_key, in_iv)) &&
                           (1 == m_wrapper->EVP_CIPHER_CTX_set_padding(m_context, 0)) &&
                           (1 == m_wrapper->EVP_DecryptUpdate(m_context, out_data, &written, in_data, in_length)) &&
                           (1 == m_wrapper->EVP_DecryptFinal_ex(m_context, out_data + written, &finalWritten)));
                // Without padding the output is as long as the input, so a different total counts
                // as a failure even if each step reported success.
                if (!ok || (in_length != written + finalWritten))
                {
                    DROVO_THROW(SupportException(
                        SupportError(DV_ERR_SWAP_ENCRYPT),
                        std::vector<drovo_wstring>{Text(in_encrypt ? "EVP_EncryptUpdate()" : "EVP_DecryptUpdate()"),
                                                   Text(ErrorText())}));
                }
            }

            std::string ErrorText() const
            {
                // ERR_get_error takes the oldest entry off OpenSSL's error queue, so a second call
                // would report the next entry, not the same one.
                char text[256] = {0};
                m_wrapper->ERR_error_string_n(m_wrapper->ERR_get_error(), text, sizeof(text));
                return text;
            }

            // Runs from the destructor and from the failing constructor. Pointers are set to null
            // after they are freed, so a repeated call frees nothing twice. OPENSSL_cleanse is
            // used because a compiler may drop a plain memset on memory that is about to die.
            void Dispose()
            {
                m_wrapper->OPENSSL_cleanse(m_key, sizeof(m_key));
                m_wrapper->OPENSSL_cleanse(m_ivKey, sizeof(m_ivKey));
                if (nullptr != m_context)
                {
                    m_wrapper->EVP_CIPHER_CTX_free(m_context);
                    m_context = nullptr;
                }
                if (nullptr != m_cipher)
                {
                    m_wrapper->EVP_CIPHER_free(m_cipher);
                    m_cipher = nullptr;
                }
            }

            SharedRef<OpenSslWrapper> m_wrapper;
            const OpenSslWrapper::EVP_CIPHER* m_cipher;
            // One context serves all pages in both directions, so a cipher object can carry out
            // only one operation at a time.
            OpenSslWrapper::EVP_CIPHER_CTX* m_context;
            unsigned char m_key[KEY_SIZE] = {0};
            unsigned char m_ivKey[KEY_SIZE] = {0};
        };

        // ---- Creation ---------------------------------------------------------------------

        SwapFile* SwapFile::Create(const drovo_wstring& in_folder, bool in_encrypt, ILogger* in_log)
        {
            std::string folder = in_folder.GetAsUTF8();
            // Trailing slashes must go before CheckFolder: with "link/" lstat would follow a
            // symbolic link, with "link" it looks at the link itself. The size test keeps the root
            // folder "/" from becoming empty.
            while ((folder.size() > 1) && ('/' == folder.back()))
            {
                folder.pop_back();
            }
            CheckFolder(folder);
            // The keys are drawn before the file object is built, so a failure in the cipher's
            // constructor ends the call without one. Without encryption the pointer stays null.
            AutoPtr<SwapFileCipher> cipher(in_encrypt ? new SwapFileCipher(in_log) : nullptr);
            // The counter is shared by all calls in the process and is atomic, so concurrent calls
            // get different names. In process 1234 the first file is swap-1234-1.tmp and the
            // second swap-1234-2.tmp.
            static std::atomic<std::uint64_t> s_sequence{0};
            const std::string name = folder + "/swap-" + std::to_string(getpid()) + "-" +
                                     std::to_string(s_sequence.fetch_add(1) + 1) + ".tmp";
            return new SwapFile(Text(name), in_log, std::move(cipher));
        }

        SwapFile::SwapFile(const drovo_wstring& in_filename, ILogger* in_log, AutoPtr<SwapFileCipher> in_cipher)
            : BinaryFile(in_filename, OPENMODE_SWAP, in_log, true, true), m_fileSize(0), m_currentPosition(0),
              m_cipher(std::move(in_cipher))
        {
        }

        SwapFile::~SwapFile()
        {
            // Covers a file that was never closed. After Close the charge is already 0, and
            // releasing 0 bytes changes nothing.
            ReleaseAll();
        }

        // ---- Accounting -------------------------------------------------------------------

        void SwapFile::SetSwapFileLimit(std::uint64_t in_limit)
        {
            CriticalSectionLock lock(SwapSizeLock());
            // A limit below the current use is refused, which keeps the rule that ReserveSpace
            // asserts: use never exceeds the limit. With 8192 bytes in use, 4096 throws, 8192 is
            // accepted, and 0 is accepted as no limit.
            if ((0 != in_limit) && (in_limit < s_usedSwapDiskSize))
            {
                DROVO_THROW(InvalidArgumentException(
                    SupportError(DV_ERR_INVALID_ARG),
                    std::vector<drovo_wstring>{Text(__FILE__), Text(std::to_string(__LINE__))}));
            }
            s_maximumSwapDiskSize = in_limit;
        }

        std::uint64_t SwapFile::GetSwapFileLimit()
        {
            CriticalSectionLock lock(SwapSizeLock());
            return s_maximumSwapDiskSize;
        }

        std::uint64_t SwapFile::GetUsedSwapDiskSize()
        {
            CriticalSectionLock lock(SwapSizeLock());
            return s_usedSwapDiskSize;
        }

        // Returns the bytes charged to this file, which can differ for a while from what it holds:
        // a Read past the end raises the charge until the transfer is over.
        std::uint64_t SwapFile::GetAccountedSize() const
        {
            CriticalSectionLock lock(SwapSizeLock());
            return m_fileSize;
        }

        void SwapFile::ReserveSpace(std::int64_t in_size)
        {
            // The accounts change under the lock; the lines about them are logged after it, since
            // loggers take locks of their own.
            std::uint64_t limit = 0;
            std::uint64_t used = 0;
            std::uint64_t fileSize = 0;
            bool granted = false;
            {
                CriticalSectionLock lock(SwapSizeLock());
                limit = (0 == s_maximumSwapDiskSize) ? UNLIMITED : s_maximumSwapDiskSize;
                // This has to hold before the subtraction below, which would otherwise wrap around
                // to a huge unsigned amount of free space.
                if (s_usedSwapDiskSize > limit)
                {
                    DROVO_ABORT("Assertion failed: %s", "s_usedSwapDiskSize <= limit");
                }
                if (in_size < 0)
                {
                    DROVO_ABORT("%s", "trying to assign a negative number to an unsigned type.");
                }
                const std::uint64_t size = static_cast<std::uint64_t>(in_size);
                // Compares by subtraction because s_usedSwapDiskSize + size could overflow. With a
                // limit of 10000 and 8192 in use, 1808 bytes are left: a request for 1808 is
                // granted, one for 4096 is refused and changes neither counter.
                granted = limit - s_usedSwapDiskSize >= size;
                if (granted)
                {
                    s_usedSwapDiskSize += size;
                    m_fileSize += size;
                }
                // Copied under the lock so that the messages below show the values this request
                // was decided on, even if other files change the total in the meantime.
                used = s_usedSwapDiskSize;
                fileSize = m_fileSize;
            }
            if (granted)
            {
                DEBUG_LOG_SWALLOW_EXCEPTIONS(GetLogger(), NS, CLS, "ReserveSpace",
                                             "in_size=%lld m_fileSize=%llu s_usedSwapDiskSize=%llu",
                                             static_cast<long long>(in_size), static_cast<unsigned long long>(fileSize),
                                             static_cast<unsigned long long>(used));
                return;
            }
            ERROR_LOG_SWALLOW_EXCEPTIONS(
                GetLogger(), NS, CLS, "ReserveSpace",
                "availableToReserve = (limit [= %llu] - s_usedSwapDiskSize [= %llu]) = %llu < in_size = %llu",
                static_cast<unsigned long long>(limit), static_cast<unsigned long long>(used),
                static_cast<unsigned long long>(limit - used), static_cast<unsigned long long>(in_size));
            ERROR_LOG_SWALLOW_EXCEPTIONS(
                GetLogger(), NS, CLS, "ReserveSpace",
                "Failed to reserve %lld on \"%s\" (m_fileSize=%lld, s_usedSwapDiskSize=%lld, s_maximumSwapDiskSize=%lld)",
                static_cast<long long>(in_size), GetName().GetAsUTF8().c_str(), static_cast<long long>(fileSize),
                static_cast<long long>(used), static_cast<long long>(limit));
            DROVO_TR4CE(1, "Rethrowing current exception");
            DROVO_THROW(MakeError(SupportMessage::SwapLimitErr));
        }

        // Takes the amount from the file and from the total together. A wrong amount ends the
        // process instead of being reported, so callers must pass exactly what they reserved or
        // still hold; 0 is allowed.
        void SwapFile::FreeSpace(std::int64_t in_size)
        {
            std::uint64_t used = 0;
            std::uint64_t fileSize = 0;
            {
                CriticalSectionLock lock(SwapSizeLock());
                if (in_size < 0)
                {
                    BrokenBookkeeping("in_size(%lld) < 0 (%llu)", in_size, 0);
                }
                // This test and the next come before either subtraction, since the counters are
                // unsigned and would wrap around. The total can never be smaller than one file's
                // share of it.
                if (static_cast<std::uint64_t>(in_size) > m_fileSize)
                {
                    BrokenBookkeeping("in_size(%lld) > m_fileSize(%llu)", in_size, m_fileSize);
                }
                if (s_usedSwapDiskSize < m_fileSize)
                {
                    BrokenBookkeeping("s_usedSwapDiskSize(%lld) < m_fileSize(%llu)",
                                      static_cast<long long>(s_usedSwapDiskSize), m_fileSize);
                }
                s_usedSwapDiskSize -= static_cast<std::uint64_t>(in_size);
                m_fileSize -= static_cast<std::uint64_t>(in_size);
                used = s_usedSwapDiskSize;
                fileSize = m_fileSize;
            }
            DEBUG_LOG_SWALLOW_EXCEPTIONS(GetLogger(), NS, CLS, "FreeSpace",
                                         "in_size=%lld m_fileSize=%llu s_usedSwapDiskSize=%llu",
                                         static_cast<long long>(in_size), static_cast<unsigned long long>(fileSize),
                                         static_cast<unsigned long long>(used));
        }

        void SwapFile::ReleaseAll()
        {
            // Only this file's own thread changes its size, so the amount read stays true.
            FreeSpace(static_cast<std::int64_t>(GetAccountedSize()));
        }

        // Turns the exception of ReserveSpace into the file's own error mode: it is passed on in
        // ERRORMODE_THROW, otherwise logged under the name of the calling operation and reported
        // as false.
        bool SwapFile::TryReserve(std::int64_t in_size, const char* in_function)
        {
            try
            {
                ReserveSpace(in_size);
                return true;
            }
            catch (...)
            {
                if (ERRORMODE_THROW == GetErrorMode())
                {
                    DROVO_TR4CE(1, "Rethrowing current exception");
                    throw;
                }
                EXCEPTION_LOG_SWALLOW_EXCEPTIONS(GetLogger(), NS, CLS, in_function);
                return false;
            }
        }

        void SwapFile::CheckPosition() const
        {
            // A position beyond the accounted bytes is legal (a seek past the end): the transfer
            // reserves up to its end.
            if (m_currentPosition < 0)
            {
                BrokenBookkeeping("Invalid current position %lld! (%llu)", m_currentPosition, 0);
            }
        }

        // ---- Transfers --------------------------------------------------------------------

        std::int64_t SwapFile::ReturningOnThrow(std::int64_t in_reserved, const std::function<std::int64_t()>& in_transfer)
        {
            // Only exceptions are handled here. A result of -1 or a short count comes back
            // normally, and the caller must then settle the reservation itself; freeing it in both
            // places would return it twice.
            try
            {
                return in_transfer();
            }
            catch (...)
            {
                FreeSpace(in_reserved);
                throw;
            }
        }

        bool SwapFile::ReadPlainPage(std::uint64_t in_page, unsigned char* out_plain, unsigned char* io_sealed)
        {
            // The buffer wraps io_sealed, so the encrypted bytes land there directly and only
            // out_plain receives readable data.
            ReadBuffer raw(io_sealed, PAGE_SIZE);
            // The base class methods are named explicitly: this class's own Seek and Read would
            // change the logical position. CBC decryption covers the whole page, so a short read
            // is a failure and nothing is decrypted.
            if ((BinaryFile::Seek(static_cast<std::int64_t>(in_page) * PAGE_SIZE, DIRECTION_FROM_BEGINNING) < 0) ||
                (PAGE_SIZE != BinaryFile::Read(raw)))
            {
                return false;
            }
            m_cipher->DecryptPage(in_page, io_sealed, out_plain);
            return true;
        }

        std::int64_t SwapFile::TransferWrite(const WriteBuffer& in_writeBuffer)
        {
            if (!IsEncrypted())
            {
                return BinaryFile::Write(in_writeBuffer);
            }
            SwapFileCipher& cipher = *m_cipher;
            const unsigned char* source = static_cast<const unsigned char*>(in_writeBuffer.data());
            const std::int64_t size = static_cast<std::int64_t>(in_writeBuffer.size());
            std::vector<unsigned char> plain(PAGE_SIZE);
            std::vector<unsigned char> sealed(PAGE_SIZE);
            // Works on a local copy of the position; Write advances m_currentPosition once the
            // number of bytes transferred is known.
            std::int64_t position = m_currentPosition;
            std::int64_t done = 0;
            std::int64_t result = 0;
            while (done < size)
            {
                // Cuts the request at page borders. Writing 4000 bytes at position 5000 starts in
                // page 1 at offset 904 with a chunk of 4096 - 904 = 3192, then continues at 8192
                // in page 2 at offset 0 with the remaining 808.
                const std::uint64_t page = static_cast<std::uint64_t>(position / PAGE_SIZE);
                const std::int64_t offset = position % PAGE_SIZE;
                const std::int64_t chunk = std::min(PAGE_SIZE - offset, size - done);
                const bool written = (page < cipher.m_written.size()) && cipher.m_written[page];
                const std::int64_t pageStart = static_cast<std::int64_t>(page) * PAGE_SIZE;
                // A partial change to a page already on disk needs the old content first, because
                // the page is encrypted again as a whole. A full page, or one never written, has
                // nothing to preserve and skips the read.
                if ((chunk < PAGE_SIZE) && written)
                {
                    if (!ReadPlainPage(page, plain.data(), sealed.data()))
                    {
                        result = -1;
                        break;
                    }
                }
                else
                {
                    // The buffer may still hold the previous page of this loop. Zeros also give
                    // the untouched part of a new page the content that TransferRead reports for
                    // unwritten data.
                    std::fill(plain.begin(), plain.end(), 0);
                }
                std::memcpy(plain.data() + offset, source + done, static_cast<std::size_t>(chunk));
                cipher.EncryptPage(page, plain.data(), sealed.data());
                // The base file is positioned for each page, since the read above or an earlier
                // operation may have left it elsewhere. Anything short of a full page counts as a
                // failure.
                if ((BinaryFile::Seek(pageStart, DIRECTION_FROM_BEGINNING) < 0) ||
                    (PAGE_SIZE != BinaryFile::Write(WriteBuffer(sealed.data(), PAGE_SIZE))))
                {
                    result = -1;
                    break;
                }
                // Marked only after the page is on disk. Writing page 5 of an empty file grows the
                // list to 6 entries and leaves pages 0 to 4 marked as unwritten.
                if (page >= cipher.m_written.size())
                {
                    cipher.m_written.resize(page + 1, false);
                }
                cipher.m_written[page] = true;
                done += chunk;
                position += chunk;
                // The maximum keeps a write in the middle from shortening the file. It is updated
                // for each page, so the length is right even if a later page fails.
                cipher.m_length = std::max(cipher.m_length, position);
            }
            // Reached both when the loop finished and when it broke off. Only this buffer held
            // readable data; the other one holds encrypted bytes.
            cipher.Cleanse(plain.data(), plain.size());
            // Bytes already stored win over a later failure: the caller sees a short count, and -1
            // only if nothing was written.
            return ((result < 0) && (0 == done)) ? -1 : done;
        }

        std::int64_t SwapFile::TransferRead(ReadBuffer& io_readBuffer)
        {
            if (!IsEncrypted())
            {
                return BinaryFile::Read(io_readBuffer);
            }
            SwapFileCipher& cipher = *m_cipher;
            unsigned char* target = static_cast<unsigned char*>(io_readBuffer.data());
            // The position may lie past the end, which would make the difference negative; it then
            // counts as 0 and the read returns 0 bytes. With a length of 5000 and a position of
            // 4900, a request for 300 bytes is cut to 100.
            const std::int64_t available = std::max<std::int64_t>(0, cipher.m_length - m_currentPosition);
            const std::int64_t size = std::min(static_cast<std::int64_t>(io_readBuffer.size()), available);
            std::vector<unsigned char> plain(PAGE_SIZE);
            std::vector<unsigned char> sealed(PAGE_SIZE);
            std::int64_t position = m_currentPosition;
            std::int64_t done = 0;
            std::int64_t result = 0;
            while (done < size)
            {
                const std::uint64_t page = static_cast<std::uint64_t>(position / PAGE_SIZE);
                const std::int64_t offset = position % PAGE_SIZE;
                const std::int64_t chunk = std::min(PAGE_SIZE - offset, size - done);
                // The mark decides, not the disk: a gap in the file holds no encrypted page, and
                // decrypting its bytes would give noise where zeros are expected.
                if ((page < cipher.m_written.size()) && cipher.m_written[page])
                {
                    if (!ReadPlainPage(page, plain.data(), sealed.data()))
                    {
                        result = -1;
                        break;
                    }
                    std::memcpy(target + done, plain.data() + offset, static_cast<std::size_t>(chunk));
                }
                else
                {
                    std::memset(target + done, 0, static_cast<std::size_t>(chunk));
                }
                done += chunk;
                position += chunk;
            }
            cipher.Cleanse(plain.data(), plain.size());
            // As in TransferWrite, a failure after some bytes were delivered shows up as a short
            // count.
            return ((result < 0) && (0 == done)) ? -1 : done;
        }

        // ---- Operations -------------------------------------------------------------------

        std::int64_t SwapFile::GetPosition()
        {
            // The base file stands wherever the last page transfer left it, so the logical
            // position is returned; a closed file gives -1.
            if (IsEncrypted())
            {
                return IsOpen() ? m_currentPosition : -1;
            }
            const std::int64_t position = BinaryFile::GetPosition();
            // The cached position follows the base file, because Write and Read do their
            // accounting with it. A failed query leaves the old value in place.
            if (position >= 0)
            {
                m_currentPosition = position;
            }
            return position;
        }

        std::int64_t SwapFile::Seek(std::int64_t in_offset, SeekDirection in_direction)
        {
            // A plain file leaves the arithmetic and error handling to the base class and only
            // copies the resulting position. The code below does the same work for an encrypted
            // file without touching the disk.
            if (!IsEncrypted())
            {
                const std::int64_t position = BinaryFile::Seek(in_offset, in_direction);
                if (position >= 0)
                {
                    m_currentPosition = position;
                }
                return position;
            }
            std::int64_t base = 0;
            std::int64_t offset = in_offset;
            switch (in_direction)
            {
                case DIRECTION_FORWARD:
                    base = m_currentPosition;
                    break;
                case DIRECTION_BACKWARD:
                    base = m_currentPosition;
                    // Negating INT64_MIN would overflow, so the largest positive value takes its
                    // place. In the ordinary case position 5000 and offset 100 give 5000 - 100 =
                    // 4900.
                    offset = (INT64_MIN == in_offset) ? INT64_MAX : -in_offset;
                    break;
                case DIRECTION_FROM_BEGINNING:
                    break;
                case DIRECTION_FROM_END:
                    // The offset is added to the end, so a negative one leads back into the file:
                    // length 5000 and offset -100 give 4900.
                    base = m_cipher->m_length;
                    break;
                default:
                    DROVO_INVALID_ENUM(in_direction);
            }
            std::int64_t position = 0;
            // A target before the start or beyond the 64-bit range fails and leaves the position
            // as it was. A target past the logical end is accepted; the length grows only when
            // something is written there.
            if (!IsOpen() || __builtin_add_overflow(base, offset, &position) || (position < 0))
            {
                if (ERRORMODE_THROW == GetErrorMode())
                {
                    DROVO_THROW(MakeProductError(SupportMessage::BinaryFileSeekError,
                                                 {Text("Seek"), GetName(), Text(std::to_string(in_offset)),
                                                  Text(std::to_string(static_cast<int>(in_direction))),
                                                  Text("the position would be outside the file")}));
                }
                ERROR_LOG_SWALLOW_EXCEPTIONS(GetLogger(), NS, CLS, "Seek", "Seek(%lld, %d) on \"%s\" failed",
                                             static_cast<long long>(in_offset), static_cast<int>(in_direction),
                                             GetName().GetAsUTF8().c_str());
                return -1;
            }
            m_currentPosition = position;
            return position;
        }

        std::int64_t SwapFile::Write(const WriteBuffer& in_writeBuffer)
        {
            const std::int64_t size = static_cast<std::int64_t>(in_writeBuffer.size());
            if (!DoRWParamChecks(in_writeBuffer.data(), size, false, NS, CLS))
            {
                return -1;
            }
            CheckPosition();
            // Bytes between the position and the end of the charge, which a write can use without
            // a new reservation. With 1000 bytes charged and position 900, room is 100, so writing
            // 300 bytes reserves 200. After a seek to 1500 room is -500, so writing 200 bytes
            // reserves 700, gap included.
            const std::int64_t room = static_cast<std::int64_t>(m_fileSize) - m_currentPosition;
            std::int64_t reserved = 0;
            if (size > room)
            {
                reserved = size - room;
                if (!TryReserve(reserved, "Write"))
                {
                    return -1;
                }
            }
            const std::int64_t written =
                ReturningOnThrow(reserved, [this, &in_writeBuffer] { return TransferWrite(in_writeBuffer); });
            // Nothing was written, so the whole reservation goes back and the position stays where
            // it was.
            if (written < 0)
            {
                FreeSpace(reserved);
                return written;
            }
            if (written > size)
            {
                DROVO_ABORT("Assertion failed: %s", "static_cast<drovo_uint64>(writtenSize) <= in_writeBuffer.size()");
            }
            std::int64_t position = 0;
            if (__builtin_add_overflow(m_currentPosition, written, &position))
            {
                BrokenBookkeeping("Overflow: m_currentPosition=%lld writtenSize=%llu", m_currentPosition,
                                  static_cast<unsigned long long>(written));
            }
            m_currentPosition = position;
            // Take 1000 bytes charged, position 900 and a write of 300, which reserved 200. If 150
            // bytes are written, the data ends at 1050, and 300 - 150 = 150 bytes are returned
            // from the charge of 1200. If only 60 are written, fewer than the room of 100, all 200
            // are returned.
            if (written < size)
            {
                // Only the part that reached the file keeps its reservation.
                FreeSpace((written >= room) ? (size - written) : reserved);
            }
            return written;
        }

        std::int64_t SwapFile::Read(ReadBuffer& io_readBuffer)
        {
            const std::int64_t size = static_cast<std::int64_t>(io_readBuffer.size());
            if (!DoRWParamChecks(io_readBuffer.data(), size, true, NS, CLS))
            {
                return -1;
            }
            // Comes after the parameter checks. Close leaves the position at -1, so a transfer
            // that got this far on such a file would end the process.
            CheckPosition();
            std::int64_t reserved = 0;
            // Both values are non-negative 64-bit integers, so their unsigned sum cannot wrap
            // around.
            if (static_cast<std::uint64_t>(m_currentPosition) + static_cast<std::uint64_t>(size) > m_fileSize)
            {
                WARNING_LOG_SWALLOW_EXCEPTIONS(
                    GetLogger(), NS, CLS, "Read",
                    "Attempting to read %llu bytes from \"%s\", even though there should only be %llu bytes to read "
                    "(CurrentPos=%lld FileSize=%llu).",
                    static_cast<unsigned long long>(size), GetName().GetAsUTF8().c_str(),
                    static_cast<unsigned long long>(
                        m_fileSize - std::min(m_fileSize, static_cast<std::uint64_t>(m_currentPosition))),
                    static_cast<long long>(m_currentPosition), static_cast<unsigned long long>(m_fileSize));
                // Only the part past the charged size is reserved: at position 900 of 1000, a read
                // of 300 bytes reserves 200. A read past the end can therefore fail because of the
                // swap limit.
                reserved = static_cast<std::int64_t>(static_cast<std::uint64_t>(m_currentPosition) +
                                                     static_cast<std::uint64_t>(size) - m_fileSize);
                if (!TryReserve(reserved, "Read"))
                {
                    return -1;
                }
            }
            const std::int64_t count =
                ReturningOnThrow(reserved, [this, &io_readBuffer] { return TransferRead(io_readBuffer); });
            // The reservation is returned whatever the result, since reading does not make the
            // file larger. The exception case was already settled by ReturningOnThrow.
            FreeSpace(reserved);
            // An empty or failed read leaves the position alone; a short one advances it by the
            // bytes actually delivered.
            if (count > 0)
            {
                std::int64_t position = 0;
                if (__builtin_add_overflow(m_currentPosition, count, &position))
                {
                    BrokenBookkeeping("Overflow: m_currentPosition=%lld readSize=%llu", m_currentPosition,
                                      static_cast<unsigned long long>(count));
                }
                m_currentPosition = position;
            }
            return count;
        }

        // Refuses for every mode, which is why the parameter has no name; the error mode decides
        // between an exception and false.
        bool SwapFile::ReOpen(FileOpenMode)
        {
            if (ERRORMODE_THROW == GetErrorMode())
            {
                DROVO_THROW(MakeProductError(SupportMessage::CannotReopenSwapFile, {GetName()}));
            }
            ERROR_LOG_SWALLOW_EXCEPTIONS(GetLogger(), NS, CLS, "ReOpen", "Can't reopen \"%s\" since this is a swap file.",
                                         GetName().GetAsUTF8().c_str());
            return false;
        }

        std::int64_t SwapFile::Extend(std::int64_t in_size)
        {
            const std::uint64_t fileSize = GetAccountedSize();
            if (in_size < 0)
            {
                if (ERRORMODE_THROW == GetErrorMode())
                {
                    DROVO_THROW(MakeProductError(SupportMessage::BinaryFileNegSize,
                                                 {Text(NS), Text(CLS), Text("Extend"), GetName(),
                                                  Text(std::to_string(in_size))}));
                }
                ERROR_LOG_SWALLOW_EXCEPTIONS(GetLogger(), NS, CLS, "Extend", "File=\"%s\" in_size == %lld < 0",
                                             GetName().GetAsUTF8().c_str(), static_cast<long long>(in_size));
                return -1;
            }
            const std::uint64_t size = static_cast<std::uint64_t>(in_size);
            // Already the right size: this succeeds without moving the position, whereas real
            // growth below puts it back to the start.
            if (size == fileSize)
            {
                DEBUG_LOG_SWALLOW_EXCEPTIONS(GetLogger(), NS, CLS, "Extend", "File=\"%s\" m_fileSize == in_size == %lld",
                                             GetName().GetAsUTF8().c_str(), static_cast<long long>(in_size));
                return in_size;
            }
            // This operation only grows a file; a smaller size is an error and changes neither the
            // data nor the charge.
            if (size < fileSize)
            {
                if (ERRORMODE_THROW == GetErrorMode())
                {
                    DROVO_THROW(MakeProductError(SupportMessage::BinaryFileExtendTooSmall,
                                                 {Text("Drovo::Support::SwapFile"), Text(std::to_string(in_size)),
                                                  GetName(), Text(std::to_string(fileSize))}));
                }
                ERROR_LOG_SWALLOW_EXCEPTIONS(GetLogger(), NS, CLS, "Extend",
                                             "File=\"%s\" in_size == %lld < %lld == m_fileSize",
                                             GetName().GetAsUTF8().c_str(), static_cast<long long>(in_size),
                                             static_cast<long long>(fileSize));
                return -1;
            }
            // Only the difference is reserved: growing from 1000 to 5000 bytes asks for 4000. This
            // happens before the file changes, so a refusal leaves it untouched.
            const std::int64_t reserved = static_cast<std::int64_t>(size - fileSize);
            if (!TryReserve(reserved, "Extend"))
            {
                return -1;
            }
            std::int64_t result = -1;
            try
            {
                if (IsEncrypted())
                {
                    // Pages never written read as zeros: growing is only a longer logical length.
                    m_cipher->m_length = std::max(m_cipher->m_length, in_size);
                    // Puts the logical position at the start, as the plain branch does through the
                    // base class.
                    m_currentPosition = 0;
                    result = in_size;
                }
                else
                {
                    result = BinaryFile::Extend(in_size);
                }
            }
            catch (...)
            {
                FreeSpace(reserved);
                throw;
            }
            // Any result other than the requested size counts as failure, and the charge returns
            // to its value before the call.
            if (result != in_size)
            {
                FreeSpace(reserved);
                return -1;
            }
            // Growing leaves the file at its start; the position is read back so that it stays in
            // step, but the result is the new size.
            GetPosition();
            return in_size;
        }

        void SwapFile::Clear()
        {
            // The base file is emptied first, and the charge is released only after that has
            // returned.
            BinaryFile::Clear();
            if (IsEncrypted())
            {
                // The marks must go together with the data: a page still marked as written would
                // be read from a file that no longer holds it. The keys stay, so the emptied file
                // can be written again.
                m_cipher->m_written.clear();
                m_cipher->m_length = 0;
            }
            m_currentPosition = 0;
            ReleaseAll();
        }

        void SwapFile::Close()
        {
            // -1 marks the file as having no position; CheckPosition treats it as broken
            // bookkeeping. The charge is returned only after the base class has closed the file,
            // so the space is not offered to other swap files too early.
            m_currentPosition = -1;
            BinaryFile::Close();
            ReleaseAll();
        }

        void SwapFile::CloseAndDelete()
        {
            // The file is removed when it is closed.
            Close();
        }
    }
}
