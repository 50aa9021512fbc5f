// The registry store under the failures an installer meets in the field: a writer killed at every
// system call of an installation, two installers writing the same entry at once, and a store on a
// read-only file system.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "CSetup.h"
#include "TempFolder.h"
#include "linux/FileRegistryStore.h"

namespace velmor::setup {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Names = std::vector<std::string>;

const std::string kEntryKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmor 1.5";
const std::string kOtherKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other 2.0";

std::string Sz(const std::string& text) { return text + '\0'; }
std::string Command(const std::string& folder) { return Sz('"' + folder + "Setup.exe\" -u"); }

// Runs `check` in a forked child and returns what it reports: empty for success, otherwise what
// went wrong. The child exits without running the parent's clean-up.
std::string InChild(const std::function<std::string()>& check) {
    int report[2];
    if (::pipe(report) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::close(report[0]);
        const std::string message = check();
        const bool written = ::write(report[1], message.data(), message.size()) ==
                             static_cast<ssize_t>(message.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(report[1]);
    std::string message;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) message.append(buffer, n);
    ::close(report[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "the child did not finish: " + message;
    }
    return message;
}

// ---- A writer killed at every system call ----

// Runs an installation in a traced child and kills it at its `stop`-th system-call stop (entry or
// exit, counted from 1). Returns true when the child was killed there, false when it completed
// the installation first.
bool InstallKilledAtStop(FileRegistryStore& store, int stop) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(3);
        ::raise(SIGSTOP);
        ::_exit(CSetup(store, "/new/Setup").Install() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFSTOPPED(status)) throw std::runtime_error("the child cannot be traced");
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int stops = 0;
    int signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, signal);
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
                throw std::runtime_error("an untroubled installation failed");
            }
            return false;
        }
        signal = 0;
        if (WIFSTOPPED(status) && WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            if (++stops == stop) break;
        } else if (WIFSTOPPED(status)) {
            signal = WSTOPSIG(status);  // passed on
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return true;
}

bool Traceable() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : 1);
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class KilledInstaller : public ::testing::TestWithParam<bool> {};

// With an entry from an earlier installation (true) or on an empty store (false): wherever the
// installer dies, each value of the entry is the earlier one or the new one, whole, other entries
// are untouched, and the next installation completes the entry.
TEST_P(KilledInstaller, AtEverySystemCallLeavesEachValueOldOrNew) {
    if (!Traceable()) GTEST_SKIP() << "this system does not let a process be traced";
    const bool earlierEntry = GetParam();
    const std::string oldName = Sz("Velmor 1.4 (old)");
    std::set<std::string> outcomes;
    int killPoints = 0;
    for (int stop = 1;; ++stop) {
        SCOPED_TRACE("killed at system-call stop " + std::to_string(stop));
        TempFolder temp;
        FileRegistryStore store(temp / "HKEY_LOCAL_MACHINE");
        {
            const auto other = store.CreateKey(kOtherKey);
            ASSERT_TRUE(other && other->SetStringValue("DisplayName", "Other 2.0"));
        }
        if (earlierEntry) {
            ASSERT_TRUE(CSetup(store, "/old/Setup").Install());
            ASSERT_TRUE(
                store.CreateKey(kEntryKey)->SetStringValue("DisplayName", "Velmor 1.4 (old)"));
        }
        if (!InstallKilledAtStop(store, stop)) break;
        ++killPoints;

        const Names names = store.ValueNames(kEntryKey);
        std::string outcome;
        for (const std::string& name : names) {
            const auto value = store.QueryValue(kEntryKey, name);
            ASSERT_TRUE(value) << name << " is torn";
            if (name == "DisplayName") {
                ASSERT_TRUE(value->data == Sz("Velmor 1.5") ||
                            (earlierEntry && value->data == oldName));
                outcome += value->data == oldName ? "old name, " : "new name, ";
            } else {
                ASSERT_EQ(name, "UninstallString");
                ASSERT_TRUE(value->data == Command("/new/") ||
                            (earlierEntry && value->data == Command("/old/")));
                outcome += value->data == Command("/old/") ? "old command" : "new command";
            }
        }
        if (earlierEntry) {
            ASSERT_EQ(names, (Names{"DisplayName", "UninstallString"}));
        }
        outcomes.insert(outcome);
        ASSERT_EQ(store.ValueNames(kOtherKey), Names{"DisplayName"});
        ASSERT_EQ(store.QueryValue(kOtherKey, "DisplayName")->data, Sz("Other 2.0"));

        // Left-over temporary files do not stand in the way of the next installation.
        ASSERT_TRUE(CSetup(store, "/new/Setup").Install());
        ASSERT_EQ(store.ValueNames(kEntryKey), (Names{"DisplayName", "UninstallString"}));
        ASSERT_EQ(store.QueryValue(kEntryKey, "UninstallString")->data, Command("/new/"));
    }
    std::printf("%d kill points, %zu distinct outcomes\n", killPoints, outcomes.size());
    // Every system call of an installation was a kill point, and the kills fell before, between
    // and after the two value writes.
    EXPECT_GT(killPoints, 20);
    EXPECT_GE(outcomes.size(), earlierEntry ? 3u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Store, KilledInstaller, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "OverAnEarlierEntry" : "OnAnEmptyStore";
                         });

// ---- Two installers at once ----

TEST(ConcurrentInstallers, WritingTheSameEntryAtOnceLeaveOneValidEntry) {
    constexpr int kInstallers = 2;
    constexpr int kInstallsEach = 40;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempFolder temp;
        FileRegistryStore store(temp / "HKEY_LOCAL_MACHINE");  // created by whichever comes first
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> installers;
        for (int i = 0; i < kInstallers; ++i) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(start[1]);
                char go;
                if (::read(start[0], &go, 1) != 0) ::_exit(2);  // released when the pipe closes
                const std::string folder = "/installer" + std::to_string(i) + "/";
                bool all = true;
                for (int n = 0; n < kInstallsEach; ++n)
                    all = CSetup(store, folder + "Setup").Install() && all;
                ::_exit(all ? 0 : 1);
            }
            installers.push_back(child);
        }
        ::close(start[0]);
        ::close(start[1]);  // both start together
        for (const pid_t installer : installers) {
            int status = 0;
            ASSERT_EQ(::waitpid(installer, &status, 0), installer);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "an installation reported failure";
        }

        const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
        EXPECT_EQ(store.SubkeyNames(uninstall), Names{"Velmor 1.5"});
        ASSERT_EQ(store.ValueNames(kEntryKey), (Names{"DisplayName", "UninstallString"}));
        EXPECT_EQ(store.QueryValue(kEntryKey, "DisplayName")->data, Sz("Velmor 1.5"));
        const auto command = store.QueryValue(kEntryKey, "UninstallString");
        ASSERT_TRUE(command);
        EXPECT_TRUE(command->data == Command("/installer0/") ||
                    command->data == Command("/installer1/"));
        for (const auto& entry : fs::recursive_directory_iterator(store.Root())) {
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " left behind";
        }
    }
}

// ---- A read-only file system ----

// The checks on a store whose file system has become read-only since the entry was written.
std::string ReadOnlyChecks(const std::string& root, const std::function<bool()>& makeReadOnly) {
    FileRegistryStore store(root + "/HKEY_LOCAL_MACHINE");
    if (!CSetup(store, "/old/Setup").Install()) return "the first installation failed";
    const auto openedBefore = store.CreateKey(kEntryKey);
    if (!openedBefore) return "the entry cannot be opened";
    if (!makeReadOnly())
        return std::string("skip: cannot make the file system read-only: ") + std::strerror(errno);

    std::string failures;
    if (CSetup(store, "/new/Setup").Install()) failures += "Install reported success; ";
    if (store.CreateKey(kEntryKey)) failures += "the entry opened for writing; ";
    if (store.CreateKey("Software\\New")) failures += "a new key was created; ";
    if (openedBefore->SetStringValue("UninstallString", "x"))
        failures += "a value write reported success; ";
    if (CSetup(store, "/new/Setup").DeleteUninstallEntry())
        failures += "the entry reported deleted; ";
    const auto command = store.QueryValue(kEntryKey, "UninstallString");
    if (!command || command->data != Command("/old/")) failures += "the entry changed; ";
    if (store.ValueNames(kEntryKey) != Names{"DisplayName", "UninstallString"})
        failures += "values changed; ";
    return failures;
}

TEST(ReadOnlyFileSystem, StoreReportsFailureAndKeepsItsEntry) {
    TempFolder temp;
    const std::string mountPoint = temp.Path().string();
    // In a mount namespace of its own, so that the mount goes with the child: a fresh tmpfs holds
    // the store, then is remounted read-only.
    const std::string result = InChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4m") != 0) {
            return std::string("skip: cannot mount a file system here: ") + std::strerror(errno);
        }
        return ReadOnlyChecks(mountPoint, [&] {
            return ::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) ==
                   0;
        });
    });
    if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.substr(6);
    EXPECT_EQ(result, "");
}

}  // namespace
}  // namespace velmor::setup
