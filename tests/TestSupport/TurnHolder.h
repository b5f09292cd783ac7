// A file's turn (Tools/fileturn.h) taken in a child process, as another program or another account
// takes it, and held until the test lets it go (as a save ends) or kills it (as a save killed while
// it held its turn, which leaves its lock file).
#ifndef DROVO_TESTS_TESTSUPPORT_TURNHOLDER_H
#define DROVO_TESTS_TESTSUPPORT_TURNHOLDER_H

#include "TestSupport/LockHolderProcess.h"
#include "Tools/fileturn.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace DrovoTest
{
    // The turn of in_path held in a child, as OtherAccount() where in_asOtherAccount (root only);
    // Ready tells whether the child has it.
    inline std::unique_ptr<HolderProcess> TurnHolder(const std::string& in_path, bool in_asOtherAccount = false)
    {
        return std::make_unique<HolderProcess>(
            [in_path](const std::function<void()>& in_held)
            {
                const Drovo::Support::FileTurn turn(in_path, std::chrono::seconds(30));
                if (turn.IsHeld())
                {
                    in_held();
                }
            },
            in_asOtherAccount);
    }
}

#endif
