#pragma once
// The process's IWStringConverter. Tries the dviconv tool for the encodings it handles and
// falls back to ICU, keeping one pool of open ICU converters per EncodingType so that
// concurrent callers never share a converter and never open one twice. Every EncodingType
// argument must lie in 0..ENC_MAX.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/ProcessLocks.h"

struct UConverter;

namespace Drovo::Support
{
    class WideStringConverter : public IWStringConverter
    {
    public:
        WideStringConverter();
        ~WideStringConverter() override;

        WideStringConverter(const WideStringConverter&) = delete;
        WideStringConverter& operator=(const WideStringConverter&) = delete;

        void ConvertToWString(const void* in_source, std::int32_t in_lengthInBytes, EncodingType in_sourceEncoding,
                              drovo_wstring& out_target) override;

        std::int32_t GetUpperBoundLengthAsEncoding(const UChar* in_source, std::int32_t in_lengthInUnits,
                                                   EncodingType in_encoding) override;
        std::int32_t GetUpperBoundLengthAsEncoding(const drovo_wstring& in_source, EncodingType in_encoding) override;

        std::int32_t GetLengthAsEncoding(const UChar* in_source, std::int32_t in_lengthInUnits,
                                         EncodingType in_encoding) override;
        std::int32_t GetLengthAsEncoding(const drovo_wstring& in_source, EncodingType in_encoding) override;

        std::int32_t ConvertFromWString(const UChar* in_source, std::int32_t in_lengthInUnits, void* out_buffer,
                                        std::int32_t in_bufferLength, EncodingType in_encoding,
                                        bool& out_isTruncated) override;
        std::int32_t ConvertFromWString(const drovo_wstring& in_source, void* out_buffer, std::int32_t in_bufferLength,
                                        EncodingType in_encoding, bool& out_isTruncated) override;

        std::int64_t GetNullTerminatedStringLength(const void* in_buffer, EncodingType in_encoding) override;

        bool ConvertFromASCIIString(const char* in_source, std::int32_t in_sourceLength, void* out_target,
                                    std::int32_t in_targetLength, EncodingType in_targetEncoding,
                                    bool in_nulTerminate) override;

        bool ConvertToASCIIString(const void* in_source, std::int32_t in_lengthInBytes, EncodingType in_sourceEncoding,
                                  char* out_target, std::int32_t in_targetLength) override;

        // Number of idle converters pooled for the encoding (for diagnostics and tests).
        std::size_t GetPooledConverterCount(EncodingType in_encoding);

        // The dviconv type of an EncodingType: 0..6 as they are, "ibm-5348" as cp1252,
        // anything else DVICONV_TYPE_COUNT (no dviconv converter).
        static int GetDviconvType(EncodingType in_encoding);

        struct ConverterPool
        {
            std::vector<UConverter*> m_converters;
        };
        using ConverterPools = std::array<ConverterPool, 141>;

        // Borrows one converter of the encoding's pool for the scope and gives it back after.
        class AutoPoolConverter
        {
        public:
            AutoPoolConverter(EncodingType in_encoding, ConverterPools& in_pools, OrderedMutex& io_poolsLock);
            ~AutoPoolConverter();
            AutoPoolConverter(const AutoPoolConverter&) = delete;
            AutoPoolConverter& operator=(const AutoPoolConverter&) = delete;
            UConverter* Get() const { return m_converter; }

        private:
            ConverterPool& m_pool;
            OrderedMutex& m_poolsLock;
            UConverter* m_converter;
        };

    private:
        ConverterPools m_pools;
        // One lock for all the pools, held only to take or give back a converter: fork takes it
        // (the pools serve the calls of every handle, Support/ProcessLocks.h), and a lock per pool
        // would have fork hold over a hundred locks at once.
        OrderedMutex m_poolsLock;
        ProcessLock m_poolsEntry{"string converter pools", ProcessLockRank::Innermost, m_poolsLock};
    };
}
