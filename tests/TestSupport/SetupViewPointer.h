// Acting on the setup view as a person does, under the virtual display of XvfbDisplay.h: real
// pointer clicks and key strokes through the X server (xdotool), at the places the view reports
// for its controls and for the rows of an open list. The steps are taken from a thread other than
// the one that runs the dialog, which stays in the view's loop meanwhile.
//
// The view's "report" step answers where things are on the screen, once every event that reached
// the display before it has been handled; Where() waits for that answer on a pipe, so that each
// click acts on what the previous one left on the screen.
#ifndef DROVO_TESTS_TESTSUPPORT_SETUPVIEWPOINTER_H
#define DROVO_TESTS_TESTSUPPORT_SETUPVIEWPOINTER_H

#include "TestSupport/OdbcInst.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace DrovoTest
{
    struct SetupViewBox
    {
        int m_x = 0;
        int m_y = 0;
        int m_width = 0;
        int m_height = 0;
        bool m_visible = false;
        bool m_sensitive = false;
        // False for a label whose text does not fit its place.
        bool m_whole = true;
        std::string m_text;
    };

    // What the view reported: its controls and list arrows by control number, the rows of an open
    // list in order, and the control that holds the keyboard focus (0: none of them).
    struct SetupViewScreen
    {
        std::map<int, SetupViewBox> m_controls;
        std::map<int, SetupViewBox> m_arrows;
        std::vector<SetupViewBox> m_rows;
        int m_focus = 0;
        bool m_complete = false;
    };

    class SetupViewPointer
    {
    public:
        // in_script hands steps to the view the driver library loaded.
        explicit SetupViewPointer(std::function<void(const std::string&)> in_script) : m_script(std::move(in_script)) {}

        // The screen of the innermost dialog once it is shown and waits for nothing (a list being
        // fetched has its rows; with a message or question open, its OK, Yes and No buttons as
        // controls 1, 6 and 7);
        // m_complete false when the view did not answer within a minute (the dialog never came).
        SetupViewScreen Where() const { return Report("report"); }

        // The same once the dialog waits for a work it started (a list being fetched).
        SetupViewScreen WhereWaiting() const { return Report("report-busy"); }

        // Presses the keys (xdotool's names, "alt+Down") on whatever has the keyboard focus.
        static bool Key(const std::string& in_keys)
        {
            return "0\n" == RunShell("xdotool key --clearmodifiers " + in_keys + " >/dev/null 2>&1; echo $?");
        }

    private:
        SetupViewScreen Report(const std::string& in_step) const
        {
            SetupViewScreen screen;
            int fds[2] = {-1, -1};
            if (0 != ::pipe(fds))
            {
                return screen;
            }
            // The view writes through the process's own descriptor of the pipe.
            m_script(in_step + " /proc/self/fd/" + std::to_string(fds[1]) + "\n");
            std::string text;
            pollfd wait = {fds[0], POLLIN, 0};
            char buffer[4096];
            while (!text.ends_with("end\n") && (::poll(&wait, 1, 60000) > 0))
            {
                const ssize_t got = ::read(fds[0], buffer, sizeof(buffer));
                if (got <= 0)
                {
                    break;
                }
                text.append(buffer, static_cast<std::size_t>(got));
            }
            ::close(fds[0]);
            ::close(fds[1]);
            std::istringstream lines(text);
            std::string line;
            while (std::getline(lines, line))
            {
                std::istringstream words(line);
                std::string kind;
                int id = 0;
                SetupViewBox box;
                words >> kind >> id >> box.m_x >> box.m_y >> box.m_width >> box.m_height;
                if ("control" == kind)
                {
                    int visible = 0;
                    int sensitive = 0;
                    int whole = 0;
                    words >> visible >> sensitive >> whole;
                    box.m_visible = (1 == visible);
                    box.m_sensitive = (1 == sensitive);
                    box.m_whole = (1 == whole);
                    screen.m_controls[id] = box;
                }
                else if ("arrow" == kind)
                {
                    int sensitive = 0;
                    words >> sensitive;
                    box.m_visible = true;
                    box.m_sensitive = (1 == sensitive);
                    screen.m_arrows[id] = box;
                }
                else if ("row" == kind)
                {
                    std::getline(words >> std::ws, box.m_text);
                    box.m_visible = true;
                    screen.m_rows.push_back(box);
                }
                else if ("focus" == kind)
                {
                    screen.m_focus = id;
                }
                else if ("end" == kind)
                {
                    screen.m_complete = true;
                }
            }
            return screen;
        }

    public:
        // A left click in the middle of the box; false when xdotool failed. xdotool's --sync waits for
        // the pointer to leave where it is, so a pointer already there (the OK of the last dialog, at
        // the same place) is clicked without a move.
        static bool Click(const SetupViewBox& in_box)
        {
            const std::string x = std::to_string(in_box.m_x + in_box.m_width / 2);
            const std::string y = std::to_string(in_box.m_y + in_box.m_height / 2);
            const std::string command =
                "eval \"$(xdotool getmouselocation --shell 2>/dev/null)\"; if [ \"$X $Y\" = \"" + x + " " + y +
                "\" ]; then xdotool click 1; else xdotool mousemove --sync " + x + " " + y +
                " click 1; fi >/dev/null 2>&1; echo $?";
            return "0\n" == RunShell(command);
        }

        // Types the text into whatever has the keyboard focus.
        static bool Type(const std::string& in_text)
        {
            std::string quoted = "'";
            for (const char c : in_text)
            {
                quoted += ('\'' == c) ? std::string("'\\''") : std::string(1, c);
            }
            return "0\n" == RunShell("xdotool type --delay 2 -- " + quoted + "' >/dev/null 2>&1; echo $?");
        }

    private:
        std::function<void(const std::string&)> m_script;
    };

    // Points the process's standard error at a file while it lives and hands back what was written.
    class CapturedStderr
    {
    public:
        explicit CapturedStderr(const std::string& in_file) : m_file(in_file)
        {
            std::fflush(stderr);
            m_saved = ::dup(2);
            const int fd = ::open(in_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0)
            {
                ::dup2(fd, 2);
                ::close(fd);
            }
        }

        ~CapturedStderr() { Release(); }

        CapturedStderr(const CapturedStderr&) = delete;
        CapturedStderr& operator=(const CapturedStderr&) = delete;

        // Restores standard error and returns what was written to it meanwhile.
        std::string Release()
        {
            if (m_saved >= 0)
            {
                std::fflush(stderr);
                ::dup2(m_saved, 2);
                ::close(m_saved);
                m_saved = -1;
            }
            return RunShell("cat '" + m_file + "'");
        }

    private:
        std::string m_file;
        int m_saved = -1;
    };
}

#endif
