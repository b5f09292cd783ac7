/*
 * Turns storage read status codes into names and one-line texts. A single table pairs each code
 * with its name; GetHighThroughputStatusName looks a code up there, GetName wraps the name and the
 * optional message in braces, and ToString keeps that result in the object so that it can return a
 * reference.
 */
#include "Driver/KevraAPI/Helpers/KHighThroughputStatus.h"

#include <array>
#include <utility>

namespace Drovo::Kevra
{
    namespace
    {
        // The rows are not sorted by value (-1 follows 16) and the codes run from -30 to 41, so a
        // code is not an index. The array size must match the rows: a surplus row does not
        // compile, while a missing one leaves a pair of code 0, the value of HT_OK, with an empty
        // name.
        const std::array<std::pair<HighThroughputStatusCode, std::string>, 24>& NameRows()
        {
            // Allocated once and never freed, so the names stay usable even while other static
            // objects are destroyed at exit.
            static const std::array<std::pair<HighThroughputStatusCode, std::string>, 24>& s_rows =
                *new const std::array<std::pair<HighThroughputStatusCode, std::string>, 24>{{
                    {HT_OK, "OK"},
                    {HT_CANCELLED, "CANCELLED"},
                    {HT_UNKNOWN, "UNKNOWN"},
                    {HT_INVALID_ARGUMENT, "INVALID_ARGUMENT"},
                    {HT_DEADLINE_EXCEEDED, "DEADLINE_EXCEEDED"},
                    {HT_NOT_FOUND, "NOT_FOUND"},
                    {HT_ALREADY_EXISTS, "ALREADY_EXISTS"},
                    {HT_PERMISSION_DENIED, "PERMISSION_DENIED"},
                    {HT_RESOURCE_EXHAUSTED, "RESOURCE_EXHAUSTED"},
                    {HT_FAILED_PRECONDITION, "FAILED_PRECONDITION"},
                    {HT_ABORTED, "ABORTED"},
                    {HT_OUT_OF_RANGE, "OUT_OF_RANGE"},
                    {HT_UNIMPLEMENTED, "UNIMPLEMENTED"},
                    {HT_INTERNAL, "INTERNAL"},
                    {HT_UNAVAILABLE, "UNAVAILABLE"},
                    {HT_DATA_LOSS, "DATA_LOSS"},
                    {HT_UNAUTHENTICATED, "UNAUTHENTICATED"},
                    {HT_DO_NOT_USE, "DO_NOT_USE"},
                    {HTAPI_CERTS_BAD_FILEPATH, "HTAPI_CERTS_BAD_FILEPATH"},
                    {HTAPI_SESSION_CLOSED, "HTAPI_SESSION_CLOSED"},
                    {HTAPI_READROWS_SUCCESS, "HTAPI_READROWS_SUCCESS"},
                    {HTAPI_READROWS_FAIL, "HTAPI_READROWS_FAIL"},
                    {HTAPI_READDATA_SUCCESS, "HTAPI_READDATA_SUCCESS"},
                    {HTAPI_READDATA_NO_DATA, "HTAPI_READDATA_NO_DATA"},
                }};
            return s_rows;
        }
    }

    const std::string& GetHighThroughputStatusName(HighThroughputStatusCode in_code)
    {
        return LookUpRow(NameRows(), in_code);
    }

    KHighThroughputStatus::KHighThroughputStatus(HighThroughputStatusCode in_code, std::string in_message)
        : KAbstractEnumType(in_code), m_message(std::move(in_message))
    {
    }

    void KHighThroughputStatus::GetName(std::string& out_text) const
    {
        // HT_NOT_FOUND with "no table" gives "Error: { code: NOT_FOUND, message: no table }";
        // HT_OK without a message gives "Error: { code: OK }". The prefix is the same for success
        // codes.
        std::string text = "Error: { code: " + GetHighThroughputStatusName(m_value);
        if (!m_message.empty())
        {
            text += ", message: " + m_message;
        }
        text += " }";
        out_text = std::move(text);
    }

    const std::string& KHighThroughputStatus::ToString() const
    {
        // The returned reference lives as long as this object, and its text is rewritten by the
        // next call.
        GetName(m_text);
        return m_text;
    }
}
