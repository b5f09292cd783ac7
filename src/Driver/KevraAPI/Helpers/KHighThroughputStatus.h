// The storage read status: the gRPC status codes and the driver's own results of the storage read
// path, their names, and the one-line error text "Error: { code: NAME[, message: TEXT] }". A status
// object is used by one thread (ToString rewrites its cached text).
#ifndef DROVO_DRIVER_KEVRAAPI_HELPERS_KHIGHTHROUGHPUTSTATUS_H
#define DROVO_DRIVER_KEVRAAPI_HELPERS_KHIGHTHROUGHPUTSTATUS_H

#include "Driver/Utils/KAbstractEnumType.h"

#include <cstdint>
#include <string>

namespace Drovo::Kevra
{
    enum HighThroughputStatusCode : std::int32_t
    {
        HT_OK = 0,
        HT_CANCELLED = 1,
        HT_UNKNOWN = 2,
        HT_INVALID_ARGUMENT = 3,
        HT_DEADLINE_EXCEEDED = 4,
        HT_NOT_FOUND = 5,
        HT_ALREADY_EXISTS = 6,
        HT_PERMISSION_DENIED = 7,
        HT_RESOURCE_EXHAUSTED = 8,
        HT_FAILED_PRECONDITION = 9,
        HT_ABORTED = 10,
        HT_OUT_OF_RANGE = 11,
        HT_UNIMPLEMENTED = 12,
        HT_INTERNAL = 13,
        HT_UNAVAILABLE = 14,
        HT_DATA_LOSS = 15,
        HT_UNAUTHENTICATED = 16,
        HT_DO_NOT_USE = -1,
        HTAPI_CERTS_BAD_FILEPATH = -5,
        HTAPI_SESSION_CLOSED = 20,
        HTAPI_READROWS_SUCCESS = 30,
        HTAPI_READROWS_FAIL = -30,
        HTAPI_READDATA_SUCCESS = 40,
        HTAPI_READDATA_NO_DATA = 41
    };

    class KHighThroughputStatus : public KAbstractEnumType<HighThroughputStatusCode>
    {
    public:
        KHighThroughputStatus(HighThroughputStatusCode in_code, std::string in_message);

        // The error text; "invalid map<K, T> key" for a code without a name.
        void GetName(std::string& out_text) const override;
        const std::string& ToString() const override;

        const std::string& GetMessage() const { return m_message; }

    private:
        std::string m_message;
        mutable std::string m_text;
    };

    // The name of a status code; "invalid map<K, T> key" for a code without one.
    const std::string& GetHighThroughputStatusName(HighThroughputStatusCode in_code);
}

#endif
