// IResults: the ordered results of one execution with a current position.
#ifndef DROVO_DSI_IRESULTS_H
#define DROVO_DSI_IRESULTS_H

#include <cstdint>

namespace Drovo::DSI
{
    class IResult;

    class IResults
    {
    public:
        virtual ~IResults() = default;
        // Owned by the list; null past the end.
        virtual IResult* GetCurrentResult() = 0;
        // The current record's companion value; false when there is none.
        virtual bool GetCurrentResultType(std::uintptr_t& out_type)
        {
            (void)out_type;
            return false;
        }
        virtual std::uint16_t GetResultCount() = 0;
        // Steps on; false when no result is there.
        virtual bool Next() = 0;
        virtual void Reset() = 0;
    };
}

#endif
