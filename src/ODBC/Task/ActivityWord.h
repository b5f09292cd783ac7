// ActivityWord: the atomic word in which calls mark themselves on a connection or statement
// handle (ODBCTaskContainer keeps its bits in the low half), or count themselves on an explicitly
// allocated descriptor (ODBC/Driver/SlotCallers.h). A handle in the driver's map has its
// word in the map's slot, not in the object: a call that found the object and was held up before
// it marked itself must still find a word that is there, whatever became of the object. The high
// half is the slot's generation, renewed each time the slot is given to an object, so that a call
// that found an earlier object of the same slot fails its mark instead of landing on the new one.
#ifndef DROVO_ODBC_TASK_ACTIVITYWORD_H
#define DROVO_ODBC_TASK_ACTIVITYWORD_H

#include <atomic>
#include <cstdint>

namespace Drovo::ODBC
{
    using ActivityWord = std::atomic<std::uint64_t>;

    inline constexpr std::uint64_t ACTIVITY_GENERATION_ONE = std::uint64_t{1} << 32;
    inline constexpr std::uint64_t ACTIVITY_GENERATION_MASK = ~(ACTIVITY_GENERATION_ONE - 1);

    // A handle's word as a call found it: where it is, and the generation it had before the call
    // read the object's address (so that address belongs to that generation or to none).
    struct ActivityRef
    {
        ActivityWord* m_word = nullptr;
        std::uint64_t m_generation = 0;
    };
}

#endif
