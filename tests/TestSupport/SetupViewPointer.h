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

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>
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

        // Types the text into whatever has the keyboard focus. A character beyond ASCII is typed
        // with a key of its own, as on a keyboard whose layout has it (KeysFor).
        static bool Type(const std::string& in_text)
        {
            if (!KeysFor(in_text))
            {
                return false;
            }
            std::string quoted = "'";
            for (const char c : in_text)
            {
                quoted += ('\'' == c) ? std::string("'\\''") : std::string(1, c);
            }
            return "0\n" == RunShell("xdotool type --delay 2 -- " + quoted + "' >/dev/null 2>&1; echo $?");
        }

    private:
        // Gives each character of in_text beyond ASCII that no key of the display's keyboard yields a
        // free key of its own, for good; false when the keyboard could not be changed. xdotool types
        // such a character by lending it a key for the one stroke, and takes the key back before the
        // toolkit of the view reads the stroke: the character was lost.
        static bool KeysFor(const std::string& in_text)
        {
            std::set<unsigned long> wanted;
            for (std::size_t i = 0; i < in_text.size();)
            {
                const auto lead = static_cast<unsigned char>(in_text[i]);
                const std::size_t length = (lead < 0x80) ? 1 : ((lead < 0xE0) ? 2 : ((lead < 0xF0) ? 3 : 4));
                if (1 < length)
                {
                    unsigned long code = lead & (0xFFu >> (length + 1));
                    for (std::size_t k = 1; (k < length) && (i + k < in_text.size()); ++k)
                    {
                        code = (code << 6) | (static_cast<unsigned char>(in_text[i + k]) & 0x3Fu);
                    }
                    // X names Latin-1 characters by their code, the others by the code and 0x01000000.
                    wanted.insert((code < 0x100) ? code : (0x01000000ul | code));
                }
                i += length;
            }
            if (wanted.empty())
            {
                return true;
            }
            void* const x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
            if (nullptr == x11)
            {
                return false;
            }
            using OpenFn = void* (*)(const char*);
            using CloseFn = int (*)(void*);
            using KeycodesFn = int (*)(void*, int*, int*);
            using GetMappingFn = unsigned long* (*)(void*, unsigned char, int, int*);
            using ChangeMappingFn = int (*)(void*, int, int, unsigned long*, int);
            using FreeFn = int (*)(void*);
            using SyncFn = int (*)(void*, int);
            const auto open = reinterpret_cast<OpenFn>(::dlsym(x11, "XOpenDisplay"));
            const auto close = reinterpret_cast<CloseFn>(::dlsym(x11, "XCloseDisplay"));
            const auto keycodes = reinterpret_cast<KeycodesFn>(::dlsym(x11, "XDisplayKeycodes"));
            const auto getMapping = reinterpret_cast<GetMappingFn>(::dlsym(x11, "XGetKeyboardMapping"));
            const auto changeMapping = reinterpret_cast<ChangeMappingFn>(::dlsym(x11, "XChangeKeyboardMapping"));
            const auto release = reinterpret_cast<FreeFn>(::dlsym(x11, "XFree"));
            const auto sync = reinterpret_cast<SyncFn>(::dlsym(x11, "XSync"));
            void* const display = (nullptr == open) ? nullptr : open(nullptr);
            bool mapped = (nullptr != display) && (nullptr != close) && (nullptr != keycodes) &&
                          (nullptr != getMapping) && (nullptr != changeMapping) && (nullptr != release) &&
                          (nullptr != sync);
            if (mapped)
            {
                int first = 0;
                int last = 0;
                int perKey = 0;
                keycodes(display, &first, &last);
                unsigned long* const map =
                    getMapping(display, static_cast<unsigned char>(first), last - first + 1, &perKey);
                mapped = (nullptr != map) && (perKey > 0);
                const auto symbols = [map, perKey](int in_key)
                { return std::vector<unsigned long>(map + in_key * perKey, map + (in_key + 1) * perKey); };
                for (int key = 0; mapped && (key <= last - first); ++key)
                {
                    for (const unsigned long symbol : symbols(key))
                    {
                        wanted.erase(symbol);
                    }
                }
                for (int key = 0; mapped && !wanted.empty() && (key <= last - first); ++key)
                {
                    const std::vector<unsigned long> held = symbols(key);
                    if (std::all_of(held.begin(), held.end(), [](unsigned long in_symbol) { return 0 == in_symbol; }))
                    {
                        // The same character with Shift or without.
                        std::vector<unsigned long> given(static_cast<std::size_t>(perKey), 0);
                        given[0] = *wanted.begin();
                        given[std::min<std::size_t>(1, given.size() - 1)] = *wanted.begin();
                        changeMapping(display, first + key, perKey, given.data(), 1);
                        wanted.erase(wanted.begin());
                    }
                }
                mapped = mapped && wanted.empty();
                if (nullptr != map)
                {
                    release(map);
                }
                sync(display, 0);
            }
            if (nullptr != display)
            {
                close(display);
            }
            ::dlclose(x11);
            return mapped;
        }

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
