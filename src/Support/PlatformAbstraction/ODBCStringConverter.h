#pragma once
// The process's IODBCStringConverter. Input goes through the platform's wide-string converter;
// output runs on one ICU converter of its own, under a lock, so that a result can be cut at a
// character boundary with room for the terminator.

#include <cstdint>
#include <mutex>

#include "Support/PlatformAbstraction/IODBCStringConverter.h"
#include "Support/ProcessLocks.h"

struct UConverter;

namespace Drovo::Support
{
    class ODBCStringConverter : public IODBCStringConverter
    {
    public:
        // Takes the driver manager's wide encoding as it stands now; throws
        // "ICUCreateUConverterErr" when ICU cannot open it.
        ODBCStringConverter();
        ~ODBCStringConverter() override;

        ODBCStringConverter(const ODBCStringConverter&) = delete;
        ODBCStringConverter& operator=(const ODBCStringConverter&) = delete;

        std::int32_t ConvertWStringToSQLWCHARString(const drovo_wstring& in_source, void* out_buffer,
                                                    std::int32_t in_bufferLength, bool in_isLengthInBytes,
                                                    bool& out_isTruncated) override;

        std::int32_t GetLengthAsSQLWCHARString(const drovo_wstring& in_source, bool in_isLengthInBytes) override;

        void ConvertSQLWCHARCharsToWString(const void* in_source, std::int32_t in_length, bool in_isLengthInBytes,
                                           drovo_wstring& out_target, bool in_keepEmbeddedNul) override;

        using IODBCStringConverter::ConvertSQLCHARCharsToWString;
        void ConvertSQLCHARCharsToWString(const void* in_source, EncodingType in_encoding, std::int32_t in_length,
                                          bool in_isLengthInBytes, drovo_wstring& out_target) override;

        std::int64_t GetSQLCHARToSQLWCHARMaxBufferLength(const void* in_source, std::int32_t in_length,
                                                         bool in_isLengthInBytes, bool in_includeNul) override;

        // Byte length of a NUL-terminated SQLWCHAR buffer, terminator not counted.
        std::int32_t GetSQLWCHARStringLength(const void* in_buffer);

        EncodingType GetEncoding() const { return m_encoding; }

    private:
        // Under m_lock: resets the ICU converter when the previous call left it mid-character.
        void FlushConverter();

        EncodingType m_encoding;
        std::uint8_t m_codeUnitSize;
        std::uint8_t m_maxCodeUnitsPerChar;
        std::uint8_t m_maxBytesPerChar;
        UConverter* m_converter;
        OrderedMutex m_lock;
        // The process's converter serves the calls of every handle (Support/ProcessLocks.h).
        ProcessLock m_lockEntry{"ODBC string converter", ProcessLockRank::StringConversion, m_lock};
        bool m_needsReset;
    };
}
