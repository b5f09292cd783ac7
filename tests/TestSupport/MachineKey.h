// The key of the secrets sealed for every user of the machine, for the tests that seal or open such
// secrets: made as the administrator's first "For All Users" save makes "/etc/drovo/secret.key"
// (32 random bytes in a file every account may read and only its owner change, in a folder of mode
// 0755), at the path the test points DROVO_MACHINE_KEY_FILE to. Its owner is the account that runs
// the test: root for root, and for an ordinary account the account itself, whose own key the
// driver takes as it takes root's. An ordinary account cannot make one through the driver: that
// refusal is a case of its own.
#ifndef DROVO_TESTS_TESTSUPPORT_MACHINEKEY_H
#define DROVO_TESTS_TESTSUPPORT_MACHINEKEY_H

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DrovoTest
{
    // Why the driver cannot make the machine's key for the account running the test ("" for root),
    // for the rows where it is to make one (RowsNotTried.h).
    inline std::string MachineKeyUnavailable()
    {
        return (0 == ::geteuid()) ? std::string() : std::string("only root makes the machine's key");
    }

    // Makes the key at in_path (which must not exist yet) and returns the path.
    inline std::string MakeMachineKey(const std::string& in_path)
    {
        const std::filesystem::path folder = std::filesystem::path(in_path).parent_path();
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
        char key[32] = {};
        std::ifstream random("/dev/urandom", std::ios::binary);
        if (!random.read(key, sizeof(key)))
        {
            throw std::runtime_error("no random bytes for the machine key");
        }
        const int fd = ::open(in_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // The mode is set again: the account's umask may have taken the read bits of the others.
        const bool made = (fd >= 0) && (static_cast<ssize_t>(sizeof(key)) == ::write(fd, key, sizeof(key))) &&
                          (0 == ::fchmod(fd, 0644));
        if (fd >= 0)
        {
            ::close(fd);
        }
        if (!made)
        {
            throw std::runtime_error("the machine key could not be made at " + in_path);
        }
        return in_path;
    }
}

#endif
