// The Setup program end to end: a test build whose store lies in the build tree runs on a private
// X display, and xdotool answers its windows like a user at the keyboard.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CSetup.h"
#include "linux/FileRegistryStore.h"

extern char** environ;

namespace velmor::setup {
namespace {

const std::string kEntryKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmor 1.5";

// Starts `argv` with this process's environment; `outputFd`, when given, becomes its stdout.
pid_t Start(const std::vector<std::string>& argv, int outputFd = -1) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for `pid` to end; its exit code, or -1 when it did not exit normally.
int Wait(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Waits up to five minutes (far above any load) for `pid` to end, then ends it; its exit code, or
// -1.
int WaitOrKill(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            Wait(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Runs `argv` to its end and returns what it wrote to stdout.
std::string Capture(const std::vector<std::string>& argv) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = Start(argv, out[1]);
    close(out[1]);
    std::string text = ReadAll(out[0]);
    close(out[0]);
    Wait(pid);
    return text;
}

// An X server of the test program's own, started once and ended as the program ends. Xvfb's own
// choice of a free display (-displayfd alone) races with another Xvfb that starts or ends at the
// same time (another suite's, or the last test's): the second may take over the first's socket,
// and a program then shows on the other's screen or finds none. A display named explicitly is
// claimed through its lock file, which only one server can hold, so the server tries displays
// from one that depends on the process until one starts, and is not started again for each test.
// It never resets: an X server resets when its last client leaves, and a program that connects
// meanwhile (the next test's, on a slow machine) is refused.
class XServer {
  public:
    XServer() {
        const int first = 100 + static_cast<int>(getpid() % 800);
        for (int display = first; display < first + 50 && display_.empty(); ++display) {
            int ready[2];
            if (pipe(ready) != 0) return;
            // Xvfb writes the display number to the descriptor once it accepts clients, and
            // exits without a word where another server holds the display.
            pid_ = Start({VELMOR_XVFB, ":" + std::to_string(display), "-displayfd",
                          std::to_string(ready[1]), "-noreset", "-nolisten", "tcp", "-screen", "0",
                          "1024x768x24"});
            close(ready[1]);
            std::string number;
            char digit = 0;
            while (read(ready[0], &digit, 1) == 1 && digit != '\n') number += digit;
            close(ready[0]);
            if (number == std::to_string(display)) {
                display_ = ":" + number;
            } else if (pid_ > 0) {
                kill(pid_, SIGTERM);
                Wait(pid_);
                pid_ = -1;
            }
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            Wait(pid_);
        }
    }
    const std::string& Display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

class SetupProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(VELMOR_XVFB) || !std::filesystem::exists(VELMOR_XDOTOOL)) {
            GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps.sh installs them)";
        }
        static const XServer server;
        ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", server.Display().c_str(), 1);
        ASSERT_NE(store.DeleteKey(kEntryKey), DeleteKeyResult::kRefused);
    }
    void TearDown() override { store.DeleteKey(kEntryKey); }

    // Waits for a visible window titled exactly `title` other than `except`, focuses it and
    // types `keys` into it. Returns the window's id, or an empty text (and a failure) when no such
    // window shows within five minutes, so that a program that never opens it cannot hang the
    // suite.
    std::string Answer(const std::string& title, const std::vector<std::string>& keys,
                       const std::string& except = "") {
        std::string window;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (window.empty()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no window titled \"" << title << "\" showed";
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string ids =
                Capture({VELMOR_XDOTOOL, "search", "--onlyvisible", "--name", "^" + title + "$"});
            for (std::size_t start = 0; start < ids.size();) {
                const std::size_t end = ids.find('\n', start);
                const std::string id = ids.substr(start, end - start);
                if (!id.empty() && id != except) window = id;
                start = end == std::string::npos ? ids.size() : end + 1;
            }
        }
        std::vector<std::string> command = {VELMOR_XDOTOOL, "windowfocus", "--sync",
                                            window,         "key",         "--clearmodifiers"};
        command.insert(command.end(), keys.begin(), keys.end());
        EXPECT_EQ(Wait(Start(command)), 0);
        return window;
    }

    void Install() {
        ASSERT_TRUE(CSetup(store, VELMOR_TEST_PROGRAM).Install());
        ASSERT_TRUE(store.KeyExists(kEntryKey));
    }

    FileRegistryStore store{VELMOR_TEST_REGISTRY_ROOT};
};

TEST_F(SetupProgramTest, UninstallsAfterYes) {
    Install();
    const pid_t setup = Start({VELMOR_TEST_PROGRAM, "-u"});
    const std::string question = Answer("Velmor", {"y"});
    Answer("Velmor", {"Return"}, question);  // "Velmor is uninstalled"
    EXPECT_EQ(WaitOrKill(setup), 0);
    EXPECT_FALSE(store.KeyExists(kEntryKey));
}

TEST_F(SetupProgramTest, KeepsTheEntryAfterNo) {
    Install();
    const pid_t setup = Start({VELMOR_TEST_PROGRAM, "/q", "-u"});
    Answer("Velmor", {"n"});
    EXPECT_EQ(WaitOrKill(setup), 0);
    EXPECT_TRUE(store.KeyExists(kEntryKey));
}

// The wizard by keyboard: the space bar presses the focused button, and when a page goes, the focus
// moves on to the first button of the next page. (An access key's click comes after a short
// animation, so a quick typist's next key would find the old page still shown.)
//
// From a folder with a blank in its name: Next, Agree, Install, Finish.
TEST_F(SetupProgramTest, InstallsThroughTheWizard) {
    const pid_t setup = Start({VELMOR_TEST_PROGRAM, "-U"});
    Answer("Software Installation", {"space", "space", "space", "space"});
    EXPECT_EQ(WaitOrKill(setup), 0);
    const std::string program = VELMOR_TEST_PROGRAM;
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    ASSERT_NE(folder.find(' '), std::string::npos);
    const auto command = store.QueryValue(kEntryKey, "UninstallString");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->data, '"' + folder + "Setup.exe\" -u" + '\0');
}

TEST_F(SetupProgramTest, LeavesTheWizardThroughCancelAndExitWithoutInstalling) {
    const pid_t setup = Start({VELMOR_TEST_PROGRAM});
    Answer("Software Installation", {"Tab", "space", "Tab", "space"});  // Cancel, then Exit
    EXPECT_EQ(WaitOrKill(setup), 0);
    EXPECT_FALSE(store.KeyExists(kEntryKey));
}

}  // namespace
}  // namespace velmor::setup
