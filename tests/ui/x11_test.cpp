// The About box in a real X11 window: `ovhost about` under Xvfb shows the same picture as the
// headless run, ignores Escape, and closes when OK is clicked through X events.
#include <gtest/gtest.h>
// After gtest: the X headers define None and other common names as macros.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts a program; with `output`, what it prints goes to that file.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const std::string& output = "") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStrings(extraEnv);
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) envStrings.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed != 0 ? -1 : pid;
}

// Waits for the process to end; its exit status, or -1 when it is still running after `limit`.
// A process that was already waited for counts as ended (129).
int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if (r < 0) return 129;
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(20ms);
    }
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class X11About : public ::testing::Test {
protected:
    void SetUp() override {
        // A display of our own: the server takes a free number itself and writes it down the pipe
        // once it accepts connections, so that tests running at once never share one.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        fcntl(ready[0], F_SETFD, FD_CLOEXEC);
        xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {});
        close(ready[1]);
        std::string number;
        char c = 0;
        pollfd p{ready[0], POLLIN, 0};
        while (poll(&p, 1, 60000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(ready[0]);
        ASSERT_GT(xvfb, 0) << "Xvfb is not installed (tools/setup-deps.sh --tests installs it)";
        name = ":" + number;
        if (!number.empty()) display = XOpenDisplay(name.c_str());
        ASSERT_NE(display, nullptr) << "no X display could be started";
        dir = fs::path(::testing::TempDir()) / ("x11about" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (ovhost > 0 && WaitFor(ovhost, 0ms) == -1) {
            kill(ovhost, SIGTERM);
            WaitFor(ovhost, 5s);
        }
        if (display != nullptr) XCloseDisplay(display);
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            WaitFor(xvfb, 5s);
        }
        fs::remove_all(dir);
    }

    // The one top-level window that ovhost shows.
    ::Window FindShownWindow() {
        for (int i = 0; i < 200; ++i) {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
            ::Window found = 0;
            for (unsigned k = 0; k < count; ++k) {
                XWindowAttributes a;
                if (XGetWindowAttributes(display, children[k], &a) && a.map_state == IsViewable) found = children[k];
            }
            if (children != nullptr) XFree(children);
            if (found != 0) return found;
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }

    void Send(::Window w, XEvent e, long mask) {
        XSendEvent(display, w, True, mask, &e);
        XFlush(display);
    }

    std::string name;
    pid_t xvfb = 0;
    pid_t ovhost = 0;
    Display* display = nullptr;
    fs::path dir;
};

TEST_F(X11About, LooksLikeTheHeadlessBoxAndClosesOnlyWithOk) {
    const std::string host = std::string(OV_BIN_DIR) + "/ovhost";
    const fs::path headless = dir / "headless.png", shown = dir / "x11.png";
    const pid_t h = Spawn({host, "about", "OV Emboss", "--screenshot", headless.string()}, {});
    ASSERT_EQ(WaitFor(h, 300s), 0);  // as long as a loaded machine takes

    ovhost = Spawn({host, "about", "OV Emboss", "--interactive", "--screenshot", shown.string()}, {"DISPLAY=" + name});
    ASSERT_GT(ovhost, 0);
    for (int i = 0; i < 6000 && !fs::exists(shown); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(shown)) << "no screenshot from the X11 window";
    EXPECT_EQ(ReadAll(shown), ReadAll(headless)) << "the X11 picture differs from the headless one";

    const ::Window box = FindShownWindow();
    ASSERT_NE(box, 0u);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, box, &attributes);
    EXPECT_EQ(attributes.width, 300 * 7 / 4 + 6);

    // Escape does not close the box.
    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.display = display;
    key.xkey.window = box;
    key.xkey.root = DefaultRootWindow(display);
    key.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
    key.xkey.same_screen = True;
    Send(box, key, KeyPressMask);
    EXPECT_EQ(WaitFor(ovhost, 500ms), -1) << "Escape closed the About box";

    // A click in the middle of OK (125, 200, 50 x 14 dialog units, inside a 3-pixel frame).
    const int x = 3 + (125 * 7 / 4 + 175 * 7 / 4) / 2, y = 3 + (200 * 14 / 8 + 214 * 14 / 8) / 2;
    XEvent click{};
    click.xbutton.display = display;
    click.xbutton.window = box;
    click.xbutton.root = DefaultRootWindow(display);
    click.xbutton.button = Button1;
    click.xbutton.x = x;
    click.xbutton.y = y;
    click.xbutton.same_screen = True;
    click.xbutton.type = ButtonPress;
    Send(box, click, ButtonPressMask);
    click.xbutton.type = ButtonRelease;
    click.xbutton.state = Button1Mask;
    Send(box, click, ButtonReleaseMask);
    EXPECT_EQ(WaitFor(ovhost, 20s), 0) << "the About box did not close with OK";
}

// Ctrl-C while the box waits for the person closes it, and ovhost says that it stopped.
TEST_F(X11About, AStopClosesTheBoxAndSaysSo) {
    const std::string host = std::string(OV_BIN_DIR) + "/ovhost";
    const fs::path log = dir / "log";
    ovhost = Spawn({host, "about", "OV Emboss", "--interactive"}, {"DISPLAY=" + name}, log.string());
    ASSERT_GT(ovhost, 0);
    ::Window box = 0;
    for (int i = 0; i < 30 && box == 0 && WaitFor(ovhost, 0ms) == -1; ++i) box = FindShownWindow();
    ASSERT_NE(box, 0u) << ReadAll(log);
    kill(ovhost, SIGINT);
    EXPECT_EQ(WaitFor(ovhost, 20s), 130);
    EXPECT_EQ(ReadAll(log), "ovhost: stopped\n");
}

}  // namespace
