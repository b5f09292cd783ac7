// The turn of one file among the processes and threads that change it: a lock no account that
// cannot write the file can hold, taken within a bound, and released with nothing left beside the
// file.
//
// The turn is a write lock on a lock file beside the file (the end of its chain of symbolic links),
// "<file>.lock", and a flock on it too, so that a user's own program that takes its turns with
// flock ("flock odbc.ini.lock ...") takes them with the driver's:
// - a lock file a turn makes exists only while a turn is held: the holder removes it before it lets
//   the lock go, in one step, nothing put aside (no other turn can put a file at the name while
//   this one holds the lock on what the name names), and a waiter that gets the lock of a lock file
//   checks that the name still names what it locked (a holder removed it meanwhile) and tries again
//   otherwise. A process killed while it held the turn leaves the lock file; the next turn takes it
//   (no one holds its lock) and removes it in turn.
// - a turn removes, narrows or replaces only a lock file a turn made: one it made itself, or one
//   that holds the mark a turn writes into the file it makes before it is linked at the name (a
//   line naming that very file, device and inode, which no copy of it and no file a user makes
//   holds). Any other file at the name (the user's own flock file, an older driver's) is taken as a
//   lock, as it stands, and left there.
// - only those who can write the file can open a lock file a turn makes: it is made with the file's
//   owner and group and, for each of owner, group and others, read and write when that class may
//   write the file and nothing otherwise (0600 for a file that does not exist yet); where the file
//   has an access control list, every account and group it lets write, and the file's owner, may
//   open it too. It is given those rights, marked and locked before it is linked at its name, so
//   that no one finds it otherwise. An older, wider one (0644 beside a 0644 file, or one left from
//   before the file's rights were narrowed) is never taken from a turn that holds it: a holder of
//   its write lock is waited for as any other, since it may be a writer's turn (one held past the
//   bound fails the turn, which then says to narrow it to the file's writers: a user's own,
//   flock(1)'s 0644 one, stays the lock the user's command holds). Held by readers only (an account that may
//   open it only to read), it is held by no turn, and none can take it while this turn holds a read
//   lock of its own on it: a turn's own is then exchanged for a new one, locked; any other fails the
//   turn at once, saying to remove it. Had unheld, a turn's own is narrowed where this account owns
//   it, and is removed at the turn's end, so no other account can take it later.
// - the file's path is walked once from descriptors (Tools/filewalk.h) and every name of the turn
//   (the lock file, its staged file, the file itself) is looked up in the folder reached, so a
//   folder on the path swapped for a link meanwhile never moves the lock elsewhere.
// - it is opened as files that others may plant are: never through a symbolic link, never a FIFO
//   or another kind of file. It is accepted only where a turn of the file's writers can have made
//   it: a file of this account, root, the file's owner or an account the file's access control
//   list lets write, or, for a file its group may write, of a member of that group (another
//   administrator of a shared odbc.ini, whose save may have been killed) with the file's group and
//   opening to no one but the file's writers. Anything else at the lock's name fails the turn at
//   once, naming it; so does a lock file this account cannot open (a turn gives its lock file to
//   every writer, so no wait would end), naming its account. Each such failure says who can remove
//   it: this account where it may, else the file's owner or root (and the folder's owner), as in a
//   folder with the sticky bit, where a co-user who may not write the file can make one that the
//   file's own owner cannot remove.
// - the lock is an open file description lock: threads of one process exclude each other as
//   processes do, a descriptor unixODBC closes does not release it, and a child of fork does not
//   hold it once the holder removed the lock file.
// Where no lock file can be made (a group-writable /etc/odbc.ini in a folder only root writes), the
// lock is taken on the file itself, opened for writing; and so that such a writer and one that
// makes the lock file (root) exclude each other, a turn that holds the lock file of a file some
// writer of which cannot make files in its folder (by the modes of the file and the folder) takes
// the file's own lock too. Any account that can read such a file can take a read lock on it and make
// its turns wait, up to the bound: such a turn fails, naming the file and the process holding it.
// A file that only accounts able to make the lock file can write (0644 in /etc, a dotfile) is
// never locked itself, so a reader cannot stall its turns.
//
// The wait is bounded (FILE_TURN_BOUND unless the caller gives another): a change under the turn
// takes milliseconds, and a holder that keeps it for seconds is stuck or hostile; a person at the
// setup window waits at most this long. A turn that cannot be had says why, naming the lock and,
// where the system tells (a process-associated lock of another process), the process that holds it.
#ifndef DROVO_TOOLS_FILETURN_H
#define DROVO_TOOLS_FILETURN_H

#include <chrono>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace Drovo::Support
{
    struct TurnFileFacts;
    class WalkedFile;

    inline constexpr std::chrono::milliseconds FILE_TURN_BOUND{5000};

    // The step a turn records (Support/Step/StepUtilities.h) each time it has looked at the lock
    // and is about to act on what it saw (the lock file could not be opened, its write lock was
    // refused, it is about to be exchanged): where a test lets the holder go, kills it or removes
    // the file between the look and the act.
    inline constexpr const char* FILE_TURN_STEP_LOOKED = "FileTurn_LockLooked";

    class FileTurn
    {
    public:
        // Takes the turn of the file in_path reaches (a symbolic link is followed to its file),
        // waiting at most in_bound. IsHeld tells whether it was had.
        explicit FileTurn(const std::string& in_path, std::chrono::milliseconds in_bound = FILE_TURN_BOUND);
        // The turn of a walked file (Tools/filewalk.h): its lock is made, opened and removed in the
        // walked folder, whatever is swapped in for a folder on the path meanwhile.
        explicit FileTurn(const WalkedFile& in_file, std::chrono::milliseconds in_bound = FILE_TURN_BOUND);
        // Releases the turn: the lock file is removed first, then the lock let go.
        ~FileTurn();

        FileTurn(const FileTurn&) = delete;
        FileTurn& operator=(const FileTurn&) = delete;

        bool IsHeld() const { return m_descriptor >= 0; }
        // The errno of a turn not had: ETIMEDOUT when its holder kept it past the bound, ELOOP for
        // a symbolic link at the lock's name, EINVAL for a FIFO or another kind of file there, EPERM
        // for another account's file there, EACCES for a lock file this account cannot open or one
        // not the driver's that others hold for reading, or what the system said.
        int GetError() const { return m_error; }
        // Why the turn was not had, for the person, naming the lock (and the holder, when known).
        const std::string& GetFailureText() const { return m_failure; }
        // The process that held the lock at the last look, when the system told; 0 otherwise.
        pid_t GetHolder() const { return m_holder; }
        // The file whose turn this is (the end of the path's links) and what is locked: its lock file,
        // or the file itself where no lock file can be made.
        const std::string& GetFile() const { return m_file; }
        const std::string& GetLockPath() const { return m_lock; }
        bool IsLockOnFileItself() const { return m_onFileItself; }
        // The folder the turn's names are looked up in (O_PATH), -1 when none was reached.
        int GetFolder() const { return m_folder; }

        // Releases the turn before the object goes.
        void Release() noexcept;

    private:
        enum class Attempt
        {
            Held,
            Busy,   // another holds it: wait and try again
            Again,  // the lock file changed under the attempt: try again at once
            Failed, // m_error and m_failure say why
        };

        void Take(const WalkedFile& in_file, std::chrono::milliseconds in_bound);
        Attempt TryOnce();
        Attempt MakeLockFile(const TurnFileFacts& in_file);
        Attempt TakeOverTooOpen(const struct stat& in_old, const TurnFileFacts& in_file);
        void RemoveLockFile() const noexcept;
        Attempt TryFileItself();
        Attempt TryFileItselfToo();
        bool SomeWriterLacksTheFolder() const;
        Attempt Fail(int in_error, std::string in_text);
        // ": " and who may remove what lies at the lock's name, for a refusal of it; "" when nothing does.
        std::string PlantedRemovalText() const;

        std::string m_file;
        std::string m_lockFile; // "<file>.lock"
        int m_folder = -1;      // the file's folder as walked: every name is looked up in it
        std::string m_fileName; // the file's and its lock's names in that folder
        std::string m_lockName;
        std::string m_lock;     // what is (or was last tried to be) locked
        std::string m_failure;
        int m_descriptor = -1;
        int m_fileItself = -1; // the file's own lock, besides the lock file's (see above)
        int m_error = 0;
        pid_t m_holder = 0;
        bool m_onFileItself = false;
        bool m_tooOpen = false; // the lock file last tried opens to more than the file's writers
        mode_t m_narrowedMode = 0; // its mode narrowed to the file's writers
        bool m_flockHeld = false;    // the lock file last tried is held by a flock
        bool m_madeLockFile = false; // the lock file held is one this turn made
    };
}

#endif
