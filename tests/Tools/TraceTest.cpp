/*
 * Runs the trace functions in forked children and compares what reaches standard error or a trace
 * file with exact text or patterns. In a typical case the child passes a "TR4CE" value to
 * StartTrace and traces a few lines; the parent then reads the captured output and drops the start
 * line, whose process id and clock time change from run to run. Checks on the child's own state
 * travel back as its exit status, because a failed expectation inside the child would not reach
 * the parent's test result. The last two tests, on an overlong tag and on the tick counter, do
 * without the fixture.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport/Blocked.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "Tools/ToolsTestSupport.h"
#include "Tools/trace.h"

using namespace Drovo::Support;

namespace
{
    // Each case runs in a child with its own "TR4CE": the trace reads it once per process.
    void StartTrace(const char* in_value)
    {
        // The reset comes before the variable changes, so the new value can only be picked up by a
        // later trace call, not by the reset itself.
        _drovo_trace_reset();
        if (nullptr == in_value)
        {
            // A null pointer stands for a variable that is absent, which is a different case from
            // "", where setenv stores an empty value.
            unsetenv("TR4CE");
        }
        else
        {
            // The 1 replaces a value inherited from the environment of the test run; with 0 setenv
            // would keep that value and the results would depend on the shell.
            setenv("TR4CE", in_value, 1);
        }
    }

    // Lines of a text that do not carry the start line.
    std::string WithoutStartLine(const std::string& in_text)
    {
        // Goes line by line and skips start lines wherever they stand, so a file that held text
        // before the trace began is handled too: "older", start line, "newer" comes back as
        // "older", "newer".
        std::string result;
        size_t start = 0;
        while (start < in_text.size())
        {
            size_t end = in_text.find('\n', start);
            // The end lies one past the line end, so each line keeps its own and a last line
            // without one is still copied: "a\nb" gives "a\n", then "b". Adding 1 to npos would
            // wrap to 0 and send the loop back to the beginning.
            end = (std::string::npos == end) ? in_text.size() : end + 1;
            const std::string line = in_text.substr(start, end - start);
            // With position 0, rfind can match only at the start of the line, so the marker inside
            // a message does not remove that line.
            if (0 != line.rfind("_drovo_trace_check:", 0))
            {
                result += line;
            }
            start = end;
        }
        return result;
    }

    // Gives each test a private folder and one file for its children's standard error. RunInChild
    // truncates that file on every run, so Stderr() shows the output of the latest child only.
    class TraceTest : public testing::Test
    {
    protected:
        // Must stay declared before m_stderr: members are initialized in declaration order, and
        // the initializer of m_stderr calls m_folder.Path.
        DrovoTest::TempFolder m_folder;
        std::string m_stderr = m_folder.Path("stderr.txt");

        // A file that is missing reads as an empty string, so an empty result alone does not show
        // that the child ran; the tests compare the exit status as well.
        std::string Stderr() const { return DrovoTest::ReadFile(m_stderr); }

        // Starts the trace with in_value in a child that traces one line: 0 when the trace stayed off.
        int TraceOneLineInChild(const std::string& in_value)
        {
            // The state is asked for after the traced line, so a target that is refused when the
            // trace opens it counts as off. A result of 10 means the trace is on, and -1 that the
            // child did not exit normally.
            return DrovoTest::RunInChild(
                [&]
                {
                    StartTrace(in_value.c_str());
                    drovo_trace(1, "F", "f.cpp", 3, "secret");
                    _exit(drovo_trace_is_off() ? 0 : 10);
                },
                m_stderr);
        }
    };
}

// Covers the variable being absent, empty, zero and not a number; "x3" shows that a digit after a
// leading letter does not set a verbosity.
TEST_F(TraceTest, OffValuesWriteNothing)
{
    const char* values[] = {nullptr, "", "0", "abc", "x3"};
    for (const char* value : values)
    {
        const int status = DrovoTest::RunInChild(
            [&]
            {
                StartTrace(value);
                drovo_trace(1, "F", "f.cpp", 1, "must not appear");
                // Both questions must agree for status 0. Calling _exit here leaves the child
                // before RunInChild reaches its own _exit(0), which would hide a failure.
                _exit(0 == drovo_trace_verbosity() && drovo_trace_is_off() ? 0 : 10);
            },
            m_stderr);
        // The unset case is a null pointer, which must not be streamed as text, so a name is
        // printed in its place.
        EXPECT_EQ(0, status) << (value ? value : "<unset>");
        EXPECT_EQ("", Stderr()) << (value ? value : "<unset>");
    }
}

TEST_F(TraceTest, VerbosityThreeWritesLevelsUpToThreeToStandardError)
{
    const int status = DrovoTest::RunInChild(
        []
        {
            StartTrace("3");
            for (int level = 1; level <= 4; ++level)
            {
                drovo_trace(level, "Ns::Func", "/src/Tools/file.cpp", 40 + level, "level %d", level);
            }
        },
        m_stderr);
    ASSERT_EQ(0, status);
    const std::string text = Stderr();
    // The process id, the time and the four hex digits differ between runs, so only their shape is
    // checked; the value of "TR4CE" is echoed as given.
    EXPECT_TRUE(std::regex_search(
        text, std::regex("^_drovo_trace_check:[0-9]+\tStarting to trace with TR4CE=\"3\" from PID=[0-9]+\t "
                         "[0-9]{2}:[0-9]{2}:[0-9]{2} #[0-9A-F]{4}\n")))
        << text;
    EXPECT_EQ("Ns::Func:41\tlevel 1 file.cpp\nNs::Func:42\tlevel 2 file.cpp\nNs::Func:43\tlevel 3 file.cpp\n",
              WithoutStartLine(text));
}

// Each row pairs the name asked for with the file that must appear. ".log" is added unless the
// name already ends in it in whatever letter case, so "x.txt" becomes "x.txt.log" while
// "mixed.LoG" stays.
TEST_F(TraceTest, FileTargetGetsLogExtensionAndOwnerOnlyMode)
{
    struct Case
    {
        const char* m_name;
        const char* m_created;
    };
    const Case cases[] = {
        {"trace", "trace.log"}, {"Upper.LOG", "Upper.LOG"}, {"mixed.LoG", "mixed.LoG"}, {"x.txt", "x.txt.log"}};
    for (const Case& c : cases)
    {
        // Asks for verbosity 2 with the flags f and l before the colon and the path after it; the
        // child's exit status tells whether TR4CE_LOCK and TR4CE_FLUSH are both set.
        const std::string value = "2fl:" + m_folder.Path(c.m_name);
        const int status = DrovoTest::RunInChild(
            [&]
            {
                StartTrace(value.c_str());
                drovo_trace(2, "F", "dir/f.cpp", 9, "to %s", "file");
                drovo_trace(3, "F", "dir/f.cpp", 10, "too verbose");
                _exit((0 != (drovo_trace_flags() & TR4CE_LOCK)) && (0 != (drovo_trace_flags() & TR4CE_FLUSH)) ? 0 : 10);
            },
            m_stderr);
        EXPECT_EQ(0, status) << c.m_name;
        const std::string path = m_folder.Path(c.m_created);
        struct stat st;
        // Looks for the exact expected name, so a doubled extension such as "Upper.LOG.log" fails
        // here.
        ASSERT_EQ(0, stat(path.c_str(), &st)) << c.m_created;
        EXPECT_EQ(0600u, st.st_mode & 0777u);
        // The l flag sets the message apart from its (empty) decorations with a tab.
        EXPECT_EQ("F:9\tto file\t f.cpp\n", WithoutStartLine(DrovoTest::ReadFile(path))) << c.m_created;
        // Compared without removing a start line: with a file as the target, not even that line
        // may reach standard error.
        EXPECT_EQ("", Stderr());
    }
}

// A trace file that already exists is opened as every log file is (Tools/logfile.h): the user's
// own older 0644 file is continued and made 0600. Before, it stayed 0644.
TEST_F(TraceTest, TheUsersOwnOlderTraceFileIsContinuedAndMadeOwnerOnly)
{
    // The name already ends in ".log", so the trace adds nothing and opens this very file.
    const std::string path = m_folder.Path("own.log");
    DrovoTest::WriteFile(path, "older\n");
    // Sets the mode outright, because the umask decides what a newly created file gets; starting
    // from 0600 the test would prove nothing.
    ASSERT_EQ(0, chmod(path.c_str(), 0644));
    const std::string value = "1:" + path;
    ASSERT_EQ(0, DrovoTest::RunInChild(
                     [&]
                     {
                         StartTrace(value.c_str());
                         drovo_trace(1, "F", "f.cpp", 2, "newer");
                     },
                     m_stderr));
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    // The mask 07777 also takes in the set-id and sticky bits, so none of them may be left on the
    // file.
    EXPECT_EQ(0600u, st.st_mode & 07777u);
    // The older text must come first and whole, which shows that the trace appends and does not
    // truncate. The start line between the two is dropped by the helper.
    EXPECT_EQ("older\nF:2\tnewer f.cpp\n", WithoutStartLine(DrovoTest::ReadFile(path)));
    EXPECT_EQ("", Stderr());
}

namespace
{
    // What lies at the name "TR4CE" gives.
    const DrovoTest::PlantedCase TRACE_PLANT_CASES[] = {
        {"a symbolic link", DrovoTest::PlantedKind::SymbolicLink, "it is a symbolic link"},
        {"the user's FIFO without a reader", DrovoTest::PlantedKind::Fifo, "it is a FIFO, not a regular file"},
        {"the user's FIFO with a reader", DrovoTest::PlantedKind::FifoWithReader, "it is a FIFO, not a regular file"},
        {"a folder", DrovoTest::PlantedKind::Folder, "it is a folder, not a regular file"},
        {"a missing folder", DrovoTest::PlantedKind::MissingFolder, "No such file or directory"},
        {"a folder the user cannot write", DrovoTest::PlantedKind::UnwritableFolder, "Permission denied"},
        {"another account's file", DrovoTest::PlantedKind::OtherAccountsFile,
         DrovoTest::OTHER_ACCOUNTS_FILE_REASON},
        {"another account's FIFO", DrovoTest::PlantedKind::OtherAccountsFifo, "it is a FIFO, not a regular file"},
    };
}

// A trace file "TR4CE" names that cannot be used leaves the trace off: the trace call returns at
// once, nothing is written into what lies there, and standard error gets one line naming the file
// and the reason, and no trace line. Before, a FIFO held the first trace call for ever, and the
// other kinds sent the whole trace to standard error.
TEST_F(TraceTest, ANamedTraceFileThatCannotBeUsedLeavesTheTraceOffWithOneLine)
{
    DrovoTest::RowsNotTried notTried;
    for (const DrovoTest::PlantedCase& c : TRACE_PLANT_CASES)
    {
        SCOPED_TRACE(c.m_name);
        // A kind that cannot be set up here is left out by itself, and the remaining rows still
        // run.
        if (!notTried.Runs(c.m_name, DrovoTest::PlantedKindUnavailable(c.m_kind)))
        {
            continue;
        }
        // Every row plants something at the same name "trace.log", so each one needs a folder of
        // its own.
        DrovoTest::TempFolder folder;
        DrovoTest::PlantedFile planted(c.m_kind, folder.Path("trace.log"), "untouched", 0666);
        const std::string named = planted.Path();
        // Writing through a symbolic link would change the file it points to, so for that kind the
        // link's target is the one to watch.
        const std::string target =
            (DrovoTest::PlantedKind::SymbolicLink == c.m_kind) ? planted.LinkTarget() : planted.Path();
        // Cuts off the four characters ".log", which the trace adds again: for "/d/trace.log" the
        // value is "1l:/d/trace", and the refusal must name the full "/d/trace.log".
        const std::string value = "1l:" + named.substr(0, named.size() - 4);
        struct stat targetInfo{};
        // Only a regular file is read for the comparison. Opening a FIFO without a writer would
        // block the test, and lstat keeps a link from being followed.
        const bool targetIsFile = (0 == lstat(target.c_str(), &targetInfo)) && S_ISREG(targetInfo.st_mode);
        const std::string before = targetIsFile ? DrovoTest::ReadFile(target) : std::string();
        const int status = TraceOneLineInChild(value);
        // Has to come after the child, which must meet the folder in the state it was planted in.
        planted.RestoreFolder();
        EXPECT_EQ(0, status) << "the trace is off";
        // Compares the whole of standard error, so a start line or the traced message beside the
        // refusal fails the row.
        EXPECT_EQ(DrovoTest::RefusedFileLine("trace file", named, "is not written", c.m_reason), Stderr());
        if (-1 != planted.Reader())
        {
            char buffer[16];
            // With no writer left, reading an empty FIFO returns 0 for end of file; a traced line
            // would return its byte count instead.
            EXPECT_EQ(0, read(planted.Reader(), buffer, sizeof(buffer))) << "a line went into the FIFO";
        }
        // The copy is empty when the target was no regular file or gave no text, and then there is
        // nothing to compare.
        if (!before.empty())
        {
            EXPECT_EQ(before, DrovoTest::ReadFile(target));
        }
    }
}

// Before: a trace file with a second name (a hard link another account made to one of the user's
// files, in a shared folder where the system does not protect hard links) was written all the same.
TEST_F(TraceTest, ATraceFileWithASecondNameLeavesTheTraceOffWithOneLine)
{
    const std::string original = m_folder.Path("notes.txt");
    DrovoTest::WriteFile(original, "untouched");
    ASSERT_EQ(0, chmod(original.c_str(), 0644));
    const std::string named = m_folder.Path("trace.log");
    // Both names now lead to one file with a link count of 2, the number the refusal must state.
    // The content is checked through the first name.
    ASSERT_EQ(0, link(original.c_str(), named.c_str()));
    const std::string value = "1l:" + named.substr(0, named.size() - 4);
    const int status = TraceOneLineInChild(value);
    EXPECT_EQ(0, status) << "the trace is off";
    EXPECT_EQ(DrovoTest::RefusedFileLine("trace file", named, "is not written",
                                         "it has 2 names (hard links), and another account may read what is "
                                         "written under another one"),
              Stderr());
    EXPECT_EQ("untouched", DrovoTest::ReadFile(original));
}

// Each row gives flags and the full shape of the line they produce. In "1Ttspn" the flags stand in
// one order and the output in another (time, @, #, pid), so the layout does not follow the order
// of the letters; n drops the file name.
TEST_F(TraceTest, LineLayoutFollowsTheFlags)
{
    struct Case
    {
        const char* m_value;
        const char* m_pattern;
    };
    const Case cases[] = {
        {"1", "^F:5\tmsg f\\.cpp\n$"},
        {"1n", "^F:5\tmsg\n$"},
        {"1p", "^F:5\tmsg pid:[0-9]+ f\\.cpp\n$"},
        {"1t", "^F:5\tmsg\t #[0-9A-F]{4} f\\.cpp\n$"},
        {"1s", "^F:5\tmsg\t @[0-9]+\\.[0-9]{5} f\\.cpp\n$"},
        {"1T", "^F:5\tmsg\t [0-9]{2}:[0-9]{2}:[0-9]{2} f\\.cpp\n$"},
        {"1Ttspn", "^F:5\tmsg\t [0-9]{2}:[0-9]{2}:[0-9]{2} @[0-9.]+ #[0-9A-F]{4} pid:[0-9]+\n$"},
        {"1t:", "^F:5\tmsg\t #[0-9A-F]{4} f\\.cpp\n$"},
    };
    for (const Case& c : cases)
    {
        const std::string file = m_folder.Path("layout");
        // Only a value ending in a colon gets a path: "1t:" becomes "1t:" plus the path of
        // "layout". The others keep writing to standard error.
        const std::string value = std::string(c.m_value) + ((':' == c.m_value[std::strlen(c.m_value) - 1]) ? file : "");
        ASSERT_EQ(0, DrovoTest::RunInChild(
                         [&]
                         {
                             StartTrace(value.c_str());
                             drovo_trace(1, "F", "/x/f.cpp", 5, "msg");
                         },
                         m_stderr));
        // The value equals the table entry just when no path was added, which tells where the
        // output went. The file is "layout.log", since the trace adds the extension.
        const std::string text = WithoutStartLine(value == c.m_value ? Stderr() : DrovoTest::ReadFile(file + ".log"));
        // The patterns are anchored at both ends, so an additional decoration fails as well as a
        // missing one.
        EXPECT_TRUE(std::regex_search(text, std::regex(c.m_pattern))) << c.m_value << ": " << text;
    }
}

TEST_F(TraceTest, FormatEndingInColonOrSpaceNamesTheCallersErrno)
{
    ASSERT_EQ(0, DrovoTest::RunInChild(
                     []
                     {
                         StartTrace("1");
                         // Set directly before the call, since any library call in between could
                         // change it. The name follows the format's own ending without added
                         // space: "denied:" gives "denied:EACCES", while "no name" ends in a
                         // letter and gets nothing.
                         errno = ENOENT;
                         drovo_trace(1, "F", "f.cpp", 1, "open %s: ", "x");
                         errno = EACCES;
                         drovo_trace(1, "F", "f.cpp", 2, "denied:");
                         errno = EINTR;
                         drovo_trace(1, "F", "f.cpp", 3, "no name");
                         // The trace leaves the caller's errno as it found it.
                         _exit(EINTR == errno ? 0 : 10);
                     },
                     m_stderr));
    EXPECT_EQ("F:1\topen x: ENOENT f.cpp\nF:2\tdenied:EACCES f.cpp\nF:3\tno name f.cpp\n", WithoutStartLine(Stderr()));
}

TEST_F(TraceTest, BackquotedFunctionNameIsShortenedAndEmptyFormatContinuesTheLine)
{
    ASSERT_EQ(0, DrovoTest::RunInChild(
                     []
                     {
                         StartTrace("1n");
                         // The backquoted part is cut away and what follows it stays, so
                         // "::GetLogMethod" is printed.
                         drovo_trace(1, "`anonymous-namespace'::GetLogMethod", "f.cpp", 7, "a");
                         // An empty format writes no line end: the next line continues it.
                         const char* empty = "";
                         // A null function name is printed as "?", and the n flag already leaves
                         // out the file name, so "?:8" and its tab run straight into "G:9".
                         drovo_trace(1, nullptr, nullptr, 8, empty);
                         drovo_trace(1, "G", "f.cpp", 9, "b");
                     },
                     m_stderr));
    EXPECT_EQ("::GetLogMethod:7\ta\n?:8\tG:9\tb\n", WithoutStartLine(Stderr()));
}

// The trace is a log like the files: its lines pass the one masking of log lines.
TEST_F(TraceTest, TracedLinesLoseTheirSecrets)
{
    ASSERT_EQ(0, DrovoTest::RunInChild(
                     []
                     {
                         StartTrace("1");
                         // The text to hide arrives as an argument, so the masking has to work on
                         // the formatted message. The slash inside the password must not end the
                         // masked part early; everything up to the @ goes, and the host stays.
                         drovo_trace(1, "F", "f.cpp", 1, "ProxyHost: %s", "http://bob:Trace/Secret9@127.0.0.1");
                         drovo_trace(1, "F", "f.cpp", 2, "%s", "Authorization: Bearer ya29.TraceToken");
                     },
                     m_stderr));
    EXPECT_EQ("F:1\tProxyHost: http://**********@127.0.0.1 f.cpp\nF:2\tAuthorization: ********** f.cpp\n",
              WithoutStartLine(Stderr()));
}

TEST_F(TraceTest, TagIsAppendedToEveryLine)
{
    ASSERT_EQ(0, DrovoTest::RunInChild(
                     []
                     {
                         StartTrace("1");
                         drovo_trace_set_tag("conn-7");
                         drovo_trace(1, "F", "f.cpp", 1, "tagged");
                         // 98 characters are still accepted, one fewer than the length that ends
                         // the process in TraceDeathTest. The empty tag set next removes it, so
                         // the second line carries none.
                         drovo_trace_set_tag(std::string(98, 't').c_str());
                         drovo_trace_set_tag("");
                         drovo_trace(1, "F", "f.cpp", 2, "plain");
                     },
                     m_stderr));
    EXPECT_EQ("F:1\ttagged\t conn-7 f.cpp\nF:2\tplain f.cpp\n", WithoutStartLine(Stderr()));
}

TEST_F(TraceTest, DumpWritesItsLabelAndSizeNeverItsBytes)
{
    unsigned char bytes[33];
    for (int i = 0; i < 33; ++i)
    {
        // Readable letters, running a to z and then a to g, would be easy to see if the dump wrote
        // any of its bytes.
        bytes[i] = static_cast<unsigned char>('a' + i % 26);
    }
    ASSERT_EQ(0, DrovoTest::RunInChild(
                     [&]
                     {
                         StartTrace("2");
                         if (2 != drovo_tdump(2, "F", "f.cpp", 4, bytes, 33, "lbl"))
                         {
                             _exit(10);
                         }
                         // Level 3 lies above verbosity 2, so neither this label nor its size may
                         // appear.
                         drovo_tdump(3, "F", "f.cpp", 5, bytes, 33, "hidden");
                         // The widest number sets the column width for all, and a space goes
                         // before each column: width 3 turns 1 into three spaces and the digit.
                         const int32_t ints[] = {1, 20, 300};
                         drovo_tdump_ints(2, "F", "f.cpp", 6, ints, 3);
                     },
                     m_stderr));
    // The bytes may hold a secret in any encoding: the trace gives a dump's size, as the logs do.
    // 300 needs 9 bits: width 9 * 3 / 10 + 1 = 3.
    EXPECT_EQ("F:4\t(lbl) [33] f.cpp\n\t   1  20 300\n", WithoutStartLine(Stderr()));
}

TEST_F(TraceTest, StackListingNamesFramesAndModules)
{
    ASSERT_EQ(0, DrovoTest::RunInChild(
                     []
                     {
                         StartTrace("1");
                         drovo_trace_stack(1, "F", "f.cpp", 1);
                     },
                     m_stderr));
    const std::string text = Stderr();
    // Searches for parts instead of comparing the whole, because frames, addresses and modules
    // depend on the machine and the build.
    EXPECT_NE(std::string::npos, text.find("F:1\tCurrent stack trace: f.cpp\n"));
    EXPECT_TRUE(std::regex_search(text, std::regex("\tat 0x[0-9a-f]{16}.* #[0-9A-F]{4}\n")));
    EXPECT_NE(std::string::npos, text.find("Modules loaded in current process:"));
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\tName:\"libc\\.so[^\"]*\" Path:\"[^\"]+\" BaseAddress:0x[0-9a-f]+ Size:0x[0-9A-F]+")));
    // The end marker shows that the listing ran to its end after the modules.
    EXPECT_NE(std::string::npos, text.find("<END OF MODULE LIST> #"));
}

TEST_F(TraceTest, SharedFileLockWaitsForAnotherProcessInsteadOfEndingTheHost)
{
    const std::string path = m_folder.Path("shared.log");
    DrovoTest::WriteFile(path, "");
    // The pipe fixes the order: the holder sends a byte only after its lock call has returned, and
    // the tracing child waits for that byte before it starts the trace.
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    // Forked by hand, because RunInChild waits for its child to end and the holder has to run
    // beside the tracing process.
    const pid_t holder = fork();
    if (0 == holder)
    {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        // Zeroed first, so l_start is 0 and the lock covers just the first byte of the file. The
        // tracing process is held up only if its own lock includes that byte.
        struct flock range = {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_len = 1;
        fcntl(fd, F_SETLKW, &range);
        (void)write(ready[1], "r", 1);
        // Writes only once the tracing process waits for this lock.
        const bool waited = DrovoTest::AwaitBlockedLockWaiter(path);
        (void)write(fd, waited ? "holder-done\n" : "no-waiter\n", waited ? 12 : 10);
        _exit(0); // releases the lock
    }
    // Closed before the next fork, so that the tracing child inherits no write end; if the holder
    // dies early, its read then returns at once instead of waiting for ever.
    close(ready[1]);
    const std::string value = "1l:" + path;
    const int status = DrovoTest::RunInChild(
        [&]
        {
            char signal = 0;
            (void)read(ready[0], &signal, 1);
            // Comes after the read, or the trace could take the lock before the holder does.
            StartTrace(value.c_str());
            drovo_trace(1, "F", "f.cpp", 1, "after the holder");
        },
        m_stderr);
    int holderStatus = 0;
    waitpid(holder, &holderStatus, 0);
    close(ready[0]);
    EXPECT_EQ(0, status) << Stderr();
    const std::string text = DrovoTest::ReadFile(path);
    // The holder writes this text only if it saw a process waiting for its lock; otherwise the
    // file says "no-waiter" and the search fails.
    const size_t holderLine = text.find("holder-done\n");
    const size_t traceLine = text.find("F:1\tafter the holder\t f.cpp\n");
    ASSERT_NE(std::string::npos, holderLine) << text;
    ASSERT_NE(std::string::npos, traceLine) << text;
    // The start line has to wait for the lock too, not only the traced message.
    EXPECT_LT(holderLine, text.find("_drovo_trace_check:"));
    EXPECT_LT(holderLine, traceLine);
}

TEST(TraceDeathTest, OverlongTagEndsTheProcess)
{
    // 99 characters is the first length refused. The call ends the process with status 7 and the
    // assertion text, so gtest runs it in a child of its own.
    EXPECT_EXIT(drovo_trace_set_tag(std::string(99, 't').c_str()), testing::ExitedWithCode(7),
                "TABORT called at .*Assertion failed: srclen <= dstsize");
}

TEST(TickSecondsTest, Advances)
{
    const double first = tick_seconds();
    EXPECT_GT(first, 0.0);
    // Equality is allowed, since two calls close together may read the same tick.
    EXPECT_GE(tick_seconds(), first);
}
