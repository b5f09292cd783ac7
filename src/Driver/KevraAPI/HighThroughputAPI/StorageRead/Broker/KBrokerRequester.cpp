// The broker's judgement of a requester (compiled freestanding, KBrokerCalls.h): whether its
// request is whole, and the helper it starts for it, which takes its identity, no privilege it
// does not hold, its environment and folder, and becomes the helper program.
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/Broker/KBrokerCalls.h"

#if DROVO_BROKER_FORM_TESTED
namespace Drovo::Kevra::HighThroughputAPI::StorageRead::Broker::Program
{
    void BeginRefusal(Text& out_text)
    {
        Begin(out_text);
        Add(out_text, "the storage read broker refused the request: ");
    }

    // Why the request is refused (in io_text, after BeginRefusal), or nothing when it is whole:
    // two sockets, a regular file within the bound, a folder, all looked at before any is used.
    bool Refused(const Request& in_request, char in_asking, Text& io_text)
    {
        if ((1 != in_request.m_got) || (in_asking != in_request.m_what) || (0 != (in_request.m_flags & MSG_TRUNC)))
        {
            Add(io_text, "it is not a helper request");
            return true;
        }
        if ((ASKED != in_request.m_count) || (0 != (in_request.m_flags & MSG_CTRUNC)))
        {
            Add(io_text, "it carried ");
            AddNumber(io_text, in_request.m_count);
            Add(io_text, (0 != (in_request.m_flags & MSG_CTRUNC)) ? " descriptors or more" : " descriptors");
            Add(io_text, " where 5 are asked for");
            return true;
        }
        if (!IsPacketSocket(in_request.m_fds[CONTROL]))
        {
            Add(io_text, "its control socket is not a connected local packet socket");
            return true;
        }
        long size = 0;
        if (S_IFREG != FileKind(in_request.m_fds[ENVIRONMENT], size))
        {
            Add(io_text, "its environment is not a regular file");
            return true;
        }
        if ((size < 0) || ((unsigned long)size > MOST_ENVIRONMENT))
        {
            Add(io_text, "its environment is larger than 1 MiB");
            return true;
        }
        if (S_IFDIR != FileKind(in_request.m_fds[FOLDER], size))
        {
            Add(io_text, "its working folder is not a folder");
            return true;
        }
        // Any kind of file may be a standard error (a terminal, a pipe, a socket, a file).
        if (FileKind(in_request.m_fds[STANDARD_ERROR], size) < 0)
        {
            Add(io_text, "its standard error is not an open file");
            return true;
        }
        // The helper takes the identity the kernel recorded on the control socket: that of
        // the process that made the pair, which must be the one that asks (a socket connected
        // to another process, a server's, would name that process's).
        ucred maker;
        socklen_t makerSize = sizeof(maker);
        if (!in_request.m_credentials ||
            (Raw(SYS_getsockopt, in_request.m_fds[CONTROL], SOL_SOCKET, SO_PEERCRED, Arg(&maker),
                 Arg(&makerSize)) < 0) ||
            (maker.pid != in_request.m_senderPid))
        {
            Add(io_text, "its control socket was not made by the process that asked");
            return true;
        }
        return false;
    }

    namespace
    {
        // The helper ------------------------------------------------------------------------------

        [[noreturn]] void RefuseHelper(int in_status, const Text& in_text)
        {
            Tell(in_status, in_text);
            ExitGroup(HELPER_REFUSED);
        }

        void BeginIdentity(Text& out_text, unsigned long in_uid, unsigned long in_gid)
        {
            Begin(out_text);
            Add(out_text, "the storage read helper cannot run as user ");
            AddNumber(out_text, (long)in_uid);
            Add(out_text, " (group ");
            AddNumber(out_text, (long)in_gid);
            Add(out_text, "): ");
        }

        // The process that made the control socket, as the kernel recorded it.
        bool PeerOf(int in_control, ucred& out_peer)
        {
            socklen_t size = sizeof(out_peer);
            return 0 <= Raw(SYS_getsockopt, in_control, SOL_SOCKET, SO_PEERCRED, Arg(&out_peer), Arg(&size));
        }

        // The helper runs as the process it serves: its user, group and groups, taken where they
        // differ from the broker's (which only a broker allowed to change them, root, can do).
        void TakeIdentity(int in_control, int in_status)
        {
            ucred peer;
            Text text;
            if (!PeerOf(in_control, peer))
            {
                Begin(text);
                Add(text, "the storage read helper cannot tell the asking process's user");
                RefuseHelper(in_status, text);
            }
            const long place = Raw(SYS_mmap, 0, (long)(2 * MOST_GROUPS * sizeof(gid_t)), PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if ((place < 0) && (place > -4096))
            {
                BeginIdentity(text, peer.uid, peer.gid);
                Add(text, "no memory for its groups (");
                AddError(text, place);
                Add(text, ")");
                RefuseHelper(in_status, text);
            }
            auto* const peerGroups = reinterpret_cast<gid_t*>(place);
            gid_t* const ownGroups = peerGroups + MOST_GROUPS;
            socklen_t groupsSize = (socklen_t)(MOST_GROUPS * sizeof(gid_t));
            const long peerRead =
                Raw(SYS_getsockopt, in_control, SOL_SOCKET, SO_PEERGROUPS, Arg(peerGroups), Arg(&groupsSize));
            const long ownCount = Raw(SYS_getgroups, (long)MOST_GROUPS, Arg(ownGroups));
            if ((peerRead < 0) || (ownCount < 0))
            {
                BeginIdentity(text, peer.uid, peer.gid);
                Add(text, "its groups cannot be read (");
                AddError(text, (peerRead < 0) ? peerRead : ownCount);
                Add(text, ")");
                RefuseHelper(in_status, text);
            }
            const long peerCount = (long)(groupsSize / sizeof(gid_t));
            uid_t real = 0;
            uid_t effective = 0;
            uid_t saved = 0;
            gid_t realGroup = 0;
            gid_t effectiveGroup = 0;
            gid_t savedGroup = 0;
            Raw(SYS_getresuid, Arg(&real), Arg(&effective), Arg(&saved));
            Raw(SYS_getresgid, Arg(&realGroup), Arg(&effectiveGroup), Arg(&savedGroup));
            // Both lists come sorted from the kernel.
            bool differs = (effective != peer.uid) || (effectiveGroup != peer.gid) || (ownCount != peerCount);
            for (long i = 0; !differs && (i < peerCount); ++i)
            {
                differs = (peerGroups[i] != ownGroups[i]);
            }
            if (differs)
            {
                const char* step = "setgroups";
                long result = Raw(SYS_setgroups, peerCount, Arg(peerGroups));
                if (0 == result)
                {
                    step = "setresgid";
                    result = Raw(SYS_setresgid, (long)peer.gid, (long)peer.gid, (long)peer.gid);
                }
                if (0 == result)
                {
                    step = "setresuid";
                    result = Raw(SYS_setresuid, (long)peer.uid, (long)peer.uid, (long)peer.uid);
                }
                if (0 != result)
                {
                    BeginIdentity(text, peer.uid, peer.gid);
                    Add(text, "the broker, running as user ");
                    AddNumber(text, (long)effective);
                    Add(text, ", may not take that identity (");
                    Add(text, step);
                    Add(text, ": ");
                    AddError(text, result);
                    Add(text, ")");
                    RefuseHelper(in_status, text);
                }
            }
            Raw(SYS_munmap, place, (long)(2 * MOST_GROUPS * sizeof(gid_t)));
        }

        // What the kernel shows of a process's privileges (/proc/PID/status).
        struct Privileges
        {
            unsigned long m_inheritable;
            unsigned long m_permitted;
            unsigned long m_bounding;
            unsigned long m_ambient;
            unsigned long m_noNewPrivileges;
            unsigned long m_seccomp;
            // Its seccomp filters (Linux 5.9 and later), or -1 where the kernel does not say.
            long m_filters;
        };

        // The value of "NAME:\tVALUE" in a status text, hexadecimal or decimal; false when it is not
        // there.
        bool StatusField(const char* in_text, unsigned long in_size, const char* in_name, bool in_hex,
                         unsigned long& out_value)
        {
            const unsigned long nameLength = Length(in_name);
            for (unsigned long line = 0; line < in_size;)
            {
                unsigned long end = line;
                while ((end < in_size) && ('\n' != in_text[end]))
                {
                    ++end;
                }
                if (((line + nameLength + 1) < end) && Same(in_text + line, nameLength, in_name) &&
                    (':' == in_text[line + nameLength]))
                {
                    const char* at = in_text + line + nameLength + 1;
                    while ((at < (in_text + end)) && (('\t' == *at) || (' ' == *at)))
                    {
                        ++at;
                    }
                    return in_hex ? ReadHex(at, in_text + end, out_value) : ReadDecimal(at, in_text + end, out_value);
                }
                line = end + 1;
            }
            return false;
        }

        // Reads in_path whole into out_text (at most in_size bytes); its size, or -errno.
        long ReadWhole(const char* in_path, char* out_text, unsigned long in_size)
        {
            const long file = Call(SYS_openat, AT_FDCWD, Arg(in_path), O_RDONLY | O_CLOEXEC);
            if (file < 0)
            {
                return file;
            }
            unsigned long held = 0;
            long got = 0;
            while ((held < in_size) && (0 < (got = Call(SYS_read, file, Arg(out_text + held), (long)(in_size - held)))))
            {
                held += (unsigned long)got;
            }
            Close(file);
            return (got < 0) ? got : (long)held;
        }

        // "/proc/PID/NAME" (or "/proc/self/NAME" for 0).
        void ProcPath(char (&out_path)[64], long in_pid, const char* in_name)
        {
            Text text;
            Begin(text);
            Add(text, "/proc/");
            if (0 == in_pid)
            {
                Add(text, "self");
            }
            else
            {
                AddNumber(text, in_pid);
            }
            Add(text, "/");
            Add(text, in_name);
            const unsigned long size = (text.m_size < (sizeof(out_path) - 1)) ? text.m_size : (sizeof(out_path) - 1);
            CopyBytes(out_path, text.m_chars, size);
            out_path[size] = '\0';
        }

        // A process's privileges, read into in_place (in_size bytes); 0, or -errno.
        long PrivilegesOf(long in_pid, char* in_place, unsigned long in_size, Privileges& out_privileges)
        {
            char path[64];
            ProcPath(path, in_pid, "status");
            const long size = ReadWhole(path, in_place, in_size);
            if (size < 0)
            {
                return size;
            }
            const unsigned long held = (unsigned long)size;
            unsigned long filters = 0;
            out_privileges.m_filters = StatusField(in_place, held, "Seccomp_filters", false, filters) ? (long)filters : -1;
            return (StatusField(in_place, held, "CapInh", true, out_privileges.m_inheritable) &&
                    StatusField(in_place, held, "CapPrm", true, out_privileges.m_permitted) &&
                    StatusField(in_place, held, "CapBnd", true, out_privileges.m_bounding) &&
                    StatusField(in_place, held, "CapAmb", true, out_privileges.m_ambient) &&
                    StatusField(in_place, held, "NoNewPrivs", false, out_privileges.m_noNewPrivileges) &&
                    StatusField(in_place, held, "Seccomp", false, out_privileges.m_seccomp))
                       ? 0
                       : -EIO;
        }

        // The entry at in_index of the "NSpid:" list of a status text (a process's id in each pid
        // namespace, from the one /proc was mounted in down to its own), and how many there are.
        bool NamespacePid(const char* in_text, unsigned long in_size, unsigned long in_index, unsigned long& out_pid,
                          unsigned long& out_count)
        {
            const char* const end = in_text + in_size;
            const char* at = in_text;
            for (; at < end; ++at)
            {
                if (((at == in_text) || ('\n' == at[-1])) && ((end - at) > 6) && Same(at, 6, "NSpid:"))
                {
                    break;
                }
            }
            if (at >= end)
            {
                return false;
            }
            at += 6;
            out_count = 0;
            bool found = false;
            for (;;)
            {
                while ((at < end) && (('\t' == *at) || (' ' == *at)))
                {
                    ++at;
                }
                unsigned long pid = 0;
                if (!ReadDecimal(at, end, pid))
                {
                    break;
                }
                if (out_count == in_index)
                {
                    out_pid = pid;
                    found = true;
                }
                ++out_count;
            }
            return found;
        }

        // Where the requester (in_pid, as the broker's pid namespace numbers it) is under /proc: the
        // same number where /proc shows the broker's namespace; else (an application that made a pid
        // namespace of its own and kept the /proc it had) the process whose id at the broker's
        // level of namespaces is in_pid, found by its NSpid list. -errno where there is none.
        long RequesterInProc(long in_pid, char* in_place, unsigned long in_size)
        {
            char self[24];
            const long length = Raw(SYS_readlinkat, AT_FDCWD, Arg("/proc/self"), Arg(self), (long)sizeof(self) - 1);
            if (length < 0)
            {
                return length;
            }
            unsigned long shown = 0;
            const char* digits = self;
            if (!ReadDecimal(digits, self + length, shown))
            {
                return -EIO;
            }
            if ((long)shown == Raw(SYS_getpid))
            {
                return in_pid;
            }
            char path[64];
            ProcPath(path, 0, "status");
            const long ownSize = ReadWhole(path, in_place, in_size);
            unsigned long level = 0;
            unsigned long ignored = 0;
            if ((ownSize < 0) || !NamespacePid(in_place, (unsigned long)ownSize, 0, ignored, level) || (0 == level))
            {
                return (ownSize < 0) ? ownSize : -EIO;
            }
            const long folder = Call(SYS_openat, AT_FDCWD, Arg("/proc"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder < 0)
            {
                return folder;
            }
            // The listing in the second half of the place, each status in the first.
            char* const listing = in_place + (in_size / 2);
            const unsigned long half = in_size / 2;
            long found = -ESRCH;
            long got = 0;
            while ((-ESRCH == found) && (0 < (got = Call(SYS_getdents64, folder, Arg(listing), (long)half))))
            {
                for (long at = 0; (at < got) && (-ESRCH == found);)
                {
                    const auto* entry = reinterpret_cast<const DirectoryEntry*>(listing + at);
                    if (0 == entry->m_length)
                    {
                        break;
                    }
                    at += entry->m_length;
                    const char* name = entry->m_name;
                    unsigned long number = 0;
                    if (!ReadDecimal(name, name + 16, number) || ('\0' != *name))
                    {
                        continue;
                    }
                    ProcPath(path, (long)number, "status");
                    const long size = ReadWhole(path, in_place, half);
                    unsigned long pid = 0;
                    unsigned long count = 0;
                    if ((0 < size) && NamespacePid(in_place, (unsigned long)size, level - 1, pid, count) &&
                        ((long)pid == in_pid))
                    {
                        found = (long)number;
                    }
                }
            }
            Close(folder);
            return (got < 0) ? got : found;
        }

        // 1 when in_name (a namespace or the root folder under /proc/PID) is the same object for
        // the requester as for this process, 0 when it differs, -errno when it cannot be told.
        long SameObject(long in_pid, const char* in_name)
        {
            char path[64];
            struct stat own;
            struct stat theirs;
            ProcPath(path, 0, in_name);
            const long ownResult = Raw(SYS_newfstatat, AT_FDCWD, Arg(path), Arg(&own), 0);
            if (ownResult < 0)
            {
                return ownResult;
            }
            ProcPath(path, in_pid, in_name);
            const long theirResult = Raw(SYS_newfstatat, AT_FDCWD, Arg(path), Arg(&theirs), 0);
            if (theirResult < 0)
            {
                return theirResult;
            }
            return ((own.st_dev == theirs.st_dev) && (own.st_ino == theirs.st_ino)) ? 1 : 0;
        }

        void BeginPrivilege(Text& out_text)
        {
            Begin(out_text);
            Add(out_text, "the storage read helper would hold a privilege its requester does not: ");
        }

        // A helper holds no privilege its requester does not, judged from what the kernel shows of
        // the process that made the control socket (never from the request): the same user
        // namespace and root folder (a sandbox's are not left through the helper), no capability
        // the requester lacks (a root helper gets the broker's bounding set at its exec; a helper
        // of another user none; the broker's ambient ones where it keeps its user), no bounding
        // capability the requester dropped, and its seccomp filters, which the broker can only
        // match (same count of filters inherited from the same process) or refuse. The requester's
        // no_new_privs is taken on. Judged in the copy before it changes its identity (the
        // namespace of another user's process is readable to root only), carried out after.
        // What JudgePrivileges found: a refusal, and whether the helper takes on no_new_privs.
        struct Judgement
        {
            Text m_refusal;
            bool m_refused;
            bool m_noNewPrivileges;
        };

        void Refuse(Judgement& io_judgement, const Text& in_text)
        {
            // Copied byte by byte: an assignment may become a call to memcpy, which the broker has not.
            CopyBytes(&io_judgement.m_refusal, &in_text, sizeof(in_text));
            io_judgement.m_refused = true;
        }

        void JudgePrivileges(int in_control, Judgement& out_judgement)
        {
            out_judgement.m_refused = false;
            out_judgement.m_noNewPrivileges = false;
            ucred peer;
            Text text;
            if (!PeerOf(in_control, peer))
            {
                Begin(text);
                Add(text, "the storage read helper cannot tell the asking process");
                Refuse(out_judgement, text);
                return;
            }
            constexpr unsigned long STATUS_SIZE = 256 * 1024;
            const long place =
                Raw(SYS_mmap, 0, (long)STATUS_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if ((place < 0) && (place > -4096))
            {
                BeginPrivilege(text);
                Add(text, "no memory to compare them (");
                AddError(text, place);
                Add(text, ")");
                Refuse(out_judgement, text);
                return;
            }
            Privileges own;
            Privileges theirs;
            const long requester = RequesterInProc(peer.pid, reinterpret_cast<char*>(place), STATUS_SIZE);
            long result = (requester < 0) ? requester : PrivilegesOf(0, reinterpret_cast<char*>(place), STATUS_SIZE, own);
            if (0 == result)
            {
                result = PrivilegesOf(requester, reinterpret_cast<char*>(place), STATUS_SIZE, theirs);
            }
            Raw(SYS_munmap, place, (long)STATUS_SIZE);
            if (0 != result)
            {
                BeginPrivilege(text);
                Add(text, "they cannot be read (status of process ");
                AddNumber(text, peer.pid);
                Add(text, ": ");
                AddError(text, result);
                Add(text, ")");
                Refuse(out_judgement, text);
                return;
            }
            const char* const objects[2][2] = {{"ns/user", "its user namespace differs"},
                                               {"root", "its root folder differs"}};
            for (const auto& object : objects)
            {
                const long same = SameObject(requester, object[0]);
                if (1 != same)
                {
                    BeginPrivilege(text);
                    if (0 == same)
                    {
                        Add(text, object[1]);
                    }
                    else
                    {
                        Add(text, "its ");
                        Add(text, object[0]);
                        Add(text, " cannot be compared (");
                        AddError(text, same);
                        Add(text, ")");
                    }
                    Refuse(out_judgement, text);
                    return;
                }
            }
            uid_t real = 0;
            uid_t effective = 0;
            uid_t saved = 0;
            Raw(SYS_getresuid, Arg(&real), Arg(&effective), Arg(&saved));
            const unsigned long helperPermitted = (0 == peer.uid)           ? (own.m_bounding | own.m_inheritable)
                                                  : (effective == peer.uid) ? own.m_ambient
                                                                            : 0UL;
            const char* gained = nullptr;
            if (0 != (helperPermitted & ~theirs.m_permitted))
            {
                gained = "capabilities it dropped";
            }
            else if (0 != (own.m_bounding & ~theirs.m_bounding))
            {
                gained = "capabilities it dropped from its bounding set";
            }
            else if ((0 != theirs.m_seccomp) && ((own.m_seccomp != theirs.m_seccomp) || (own.m_filters < 0) ||
                                                 (own.m_filters != theirs.m_filters)))
            {
                gained = (own.m_filters < 0) ? "its seccomp filter (which this kernel cannot compare)"
                                             : "freedom from a seccomp filter of its own";
            }
            if (nullptr != gained)
            {
                BeginPrivilege(text);
                Add(text, gained);
                Refuse(out_judgement, text);
                return;
            }
            out_judgement.m_noNewPrivileges = (0 != theirs.m_noNewPrivileges) && (0 == own.m_noNewPrivileges);
        }

        // The judgement carried out, once the helper has its identity (a refusal for want of that
        // identity is told first).
        void TakeNoMorePrivilegeThanTheRequester(const Judgement& in_judgement, int in_status)
        {
            if (in_judgement.m_refused)
            {
                RefuseHelper(in_status, in_judgement.m_refusal);
            }
            const long set = in_judgement.m_noNewPrivileges ? Raw(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) : 0;
            if (set < 0)
            {
                Text text;
                BeginPrivilege(text);
                Add(text, "no_new_privs cannot be set (");
                AddError(text, set);
                Add(text, ")");
                RefuseHelper(in_status, text);
            }
        }

        // The helper's environment: exactly the entries the asking process wrote (NUL-terminated
        // "NAME=value" strings), read whole within the bound (the file may have changed since it
        // was looked at), in a place of the helper's own.
        char** BuildEnvironment(int in_environment, int in_status)
        {
            constexpr unsigned long DATA_SIZE = (MOST_ENVIRONMENT + 1 + 15) & ~15UL;
            constexpr unsigned long SIZE = DATA_SIZE + ((MOST_ENVIRONMENT_ENTRIES + 1) * sizeof(char*));
            Text text;
            const long place = Raw(SYS_mmap, 0, (long)SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if ((place < 0) && (place > -4096))
            {
                Begin(text);
                Add(text, "the storage read helper has no memory for its environment (");
                AddError(text, place);
                Add(text, ")");
                RefuseHelper(in_status, text);
            }
            char* const data = reinterpret_cast<char*>(place);
            char** const entries = reinterpret_cast<char**>(place + (long)DATA_SIZE);
            unsigned long held = 0;
            for (;;)
            {
                const long got =
                    Call(SYS_pread64, in_environment, Arg(data + held), (long)(MOST_ENVIRONMENT + 1 - held), (long)held);
                if (got < 0)
                {
                    Begin(text);
                    Add(text, "the storage read helper cannot read its environment (");
                    AddError(text, got);
                    Add(text, ")");
                    RefuseHelper(in_status, text);
                }
                if (0 == got)
                {
                    break;
                }
                held += (unsigned long)got;
                if (held > MOST_ENVIRONMENT)
                {
                    Begin(text);
                    Add(text, "the storage read broker refused the request: its environment is larger than 1 MiB");
                    RefuseHelper(in_status, text);
                }
            }
            if ((0 < held) && ('\0' != data[held - 1]))
            {
                Begin(text);
                Add(text, "the storage read broker refused the request: its environment does not end with a NUL");
                RefuseHelper(in_status, text);
            }
            unsigned long count = 0;
            for (unsigned long at = 0; at < held;)
            {
                const unsigned long length = Length(data + at);
                if (0 < length)
                {
                    if (MOST_ENVIRONMENT_ENTRIES == count)
                    {
                        Begin(text);
                        Add(text, "the storage read broker refused the request: its environment has more than 4096 "
                                  "entries");
                        RefuseHelper(in_status, text);
                    }
                    entries[count++] = data + at;
                }
                at += length + 1;
            }
            entries[count] = nullptr;
            return entries;
        }
    }

    // In the helper, a copy of the broker: it takes the asking process's folder, identity and
    // environment, keeps only its control socket (as the broker's socket number), the standard
    // ones and, until its exec, its status socket (ENDED_FD, close-on-exec, in place of the
    // broker's own), and becomes the helper program.
    [[noreturn]] void RunHelper(BrokerSetup& io_setup, const Request& in_request)
    {
        const int control = in_request.m_fds[CONTROL];
        const int status = in_request.m_fds[STATUS];
        Text text;
        // Its folder as the broker first (the asking process is there already, whatever its
        // user may search now), else as that user.
        long entered = Raw(SYS_fchdir, in_request.m_fds[FOLDER]);
        char** const environment = BuildEnvironment(in_request.m_fds[ENVIRONMENT], status);
        Judgement judgement;
        JudgePrivileges(control, judgement);
        TakeIdentity(control, status);
        TakeNoMorePrivilegeThanTheRequester(judgement, status);
        if (entered < 0)
        {
            entered = Raw(SYS_fchdir, in_request.m_fds[FOLDER]);
        }
        if (entered < 0)
        {
            Begin(text);
            Add(text, "the storage read helper cannot start in the asking process's working folder (");
            AddError(text, entered);
            Add(text, ")");
            RefuseHelper(status, text);
        }
        if ((Raw(SYS_dup3, status, ENDED_FD, O_CLOEXEC) < 0) || (Raw(SYS_dup3, control, io_setup.m_socketFd, 0) < 0) ||
            (Raw(SYS_dup3, in_request.m_fds[STANDARD_ERROR], 2, 0) < 0))
        {
            Begin(text);
            Add(text, "the storage read helper could not place its control socket and standard error");
            RefuseHelper(status, text);
        }
        int keep[5] = {0, 1, 2, io_setup.m_socketFd, ENDED_FD};
        CloseAllBut(io_setup, keep, SortKept(keep, 5));
        DefaultSignals();
        const long result = Raw(SYS_execve, Arg(io_setup.m_helperPath), Arg(io_setup.m_arguments), Arg(environment));
        Begin(text);
        Add(text, "the storage read helper could not be run: ");
        Add(text, io_setup.m_helperPath);
        Add(text, ": ");
        AddError(text, result);
        Tell(ENDED_FD, text);
        ExitGroup(HELPER_NOT_RUN);
    }
}
#endif
