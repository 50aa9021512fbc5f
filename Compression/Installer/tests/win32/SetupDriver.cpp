// Drives Setup.exe from outside, like a user at the screen: starts it, waits for its windows,
// presses their buttons and answers its message boxes, then waits for it to end with exit code 0.
//
//   setup_driver install <Setup.exe>        the wizard: a close request, No, Next, Agree,
//                                           Install, Finish
//   setup_driver leave <Setup.exe>          the wizard: Cancel, Exit
//   setup_driver uninstall-no               runs the registered uninstall command; answers No
//   setup_driver uninstall-yes              runs it again; answers Yes, then OK
//
// The uninstall scenarios start exactly the command stored as "UninstallString" under
// HKEY_LOCAL_MACHINE. Waiting is a bounded poll; the bound is generous, so only a program that
// never shows the window fails. Exit code 0 when every step went as expected.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kEntryKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmor 1.5";
constexpr DWORD kPollMilliseconds = 50;
constexpr DWORD kPatienceMilliseconds = 300000;  // far above any load: it only stops a hang

class Failure {
  public:
    explicit Failure(std::string what) : what_(std::move(what)) {}
    const std::string& What() const { return what_; }

  private:
    std::string what_;
};

void Check(bool condition, const std::string& what) {
    if (!condition) throw Failure(what);
}

std::string TextOf(HWND window) {
    char buffer[1024] = {};
    ::GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}

std::string ClassOf(HWND window) {
    char buffer[256] = {};
    ::GetClassNameA(window, buffer, sizeof buffer);
    return buffer;
}

// The enumeration callbacks are plain functions: a lambda converts to a function pointer of the
// default calling convention, which on 32-bit Windows is not the callbacks' stdcall.
BOOL CALLBACK AddToList(HWND child, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
    return TRUE;
}

std::vector<HWND> Descendants(HWND parent) {
    std::vector<HWND> found;
    ::EnumChildWindows(parent, &AddToList, reinterpret_cast<LPARAM>(&found));
    return found;
}

// What StopAtSearchedWindow looks for: a visible top-level window of `process` with this class and
// title, other than `except`. It leaves the window in `found`.
struct WindowSearch {
    DWORD process;
    const std::string* className;
    const std::string* title;
    HWND except;
    HWND found;
};

BOOL CALLBACK StopAtSearchedWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == search->process && window != search->except && ::IsWindowVisible(window) &&
        ClassOf(window) == *search->className && TextOf(window) == *search->title) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The program under test, started with a command line, ended (killed) at the latest with this
// object.
class Program {
  public:
    explicit Program(std::string commandLine) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::printf("starting: %s\n", commandLine.c_str());
        Check(::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &info_) != FALSE,
              "cannot start " + commandLine);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() {
        if (::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(info_.hProcess, 99);
        }
        ::CloseHandle(info_.hThread);
        ::CloseHandle(info_.hProcess);
    }

    // Waits for a visible top-level window of the program with this class and title, other than
    // `except`.
    HWND WaitForWindow(const std::string& className, const std::string& title,
                       HWND except = nullptr) const {
        return Poll("a window \"" + title + "\"", [&]() -> HWND {
            WindowSearch search{info_.dwProcessId, &className, &title, except, nullptr};
            ::EnumWindows(&StopAtSearchedWindow, reinterpret_cast<LPARAM>(&search));
            return search.found;
        });
    }

    // Waits until `window` shows a visible control with this class and text.
    HWND WaitForControl(HWND window, const std::string& className, const std::string& text) const {
        return Poll("\"" + text + "\" in \"" + TextOf(window) + "\"", [&]() -> HWND {
            for (HWND child : Descendants(window)) {
                if (::IsWindowVisible(child) && ClassOf(child) == className &&
                    TextOf(child) == text) {
                    return child;
                }
            }
            return nullptr;
        });
    }

    // Presses a button as a click would, without waiting for the program to act on it.
    void Press(HWND window, const std::string& caption) const {
        HWND button = WaitForControl(window, "Button", caption);
        std::printf("  pressing %s\n", caption.c_str());
        Check(::PostMessageA(button, BM_CLICK, 0, 0) != FALSE, "cannot press " + caption);
    }

    void ExpectExitCodeZero() const {
        Check(::WaitForSingleObject(info_.hProcess, kPatienceMilliseconds) == WAIT_OBJECT_0,
              "the program did not end");
        DWORD code = 1;
        ::GetExitCodeProcess(info_.hProcess, &code);
        Check(code == 0, "exit code " + std::to_string(code));
        std::printf("  ended with exit code 0\n");
    }

  private:
    template <typename Find>
    HWND Poll(const std::string& what, Find find) const {
        for (DWORD waited = 0; waited < kPatienceMilliseconds; waited += kPollMilliseconds) {
            if (HWND found = find()) return found;
            Check(::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT,
                  "the program ended while waiting for " + what);
            ::Sleep(kPollMilliseconds);
        }
        throw Failure("timed out waiting for " + what);
    }

    PROCESS_INFORMATION info_{};
};

HWND WaitForWizard(const Program& setup) {
    HWND wizard = setup.WaitForWindow("VelmorForm3", "Software Installation");
    RECT client{};
    ::GetClientRect(wizard, &client);
    Check(client.right == 430 && client.bottom == 300,
          "client area " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
    return wizard;
}

void WaitForPage(const Program& setup, HWND wizard, const char* label) {
    setup.WaitForControl(wizard, "Static", label);
    std::printf("  page: %s\n", label);
}

void Install(const std::string& program) {
    Program setup('"' + program + '"');
    HWND wizard = WaitForWizard(setup);
    WaitForPage(setup, wizard, "This program will install Velmor library on your computer.");
    // A close request leads to the exit page and leaves the window open.
    std::printf("  asking the window to close\n");
    ::PostMessageA(wizard, WM_CLOSE, 0, 0);
    WaitForPage(setup, wizard, "Do you really want to exit Setup? ");
    setup.Press(wizard, "&No");
    WaitForPage(setup, wizard, "This program will install Velmor library on your computer.");
    setup.Press(wizard, "&Next");
    setup.WaitForControl(wizard, "Edit", "");  // the licence box is visible...
    setup.Press(wizard, "&Agree");             // ...with its Agree button
    WaitForPage(setup, wizard, "To continue, please, press button Install below.");
    setup.Press(wizard, "&Install");
    WaitForPage(setup, wizard, "Velmor library is successfully installed on your computer.");
    setup.Press(wizard, "&Finish");
    setup.ExpectExitCodeZero();
}

void Leave(const std::string& program) {
    Program setup('"' + program + '"');
    HWND wizard = WaitForWizard(setup);
    setup.Press(wizard, "&Cancel");
    WaitForPage(setup, wizard, "Do you really want to exit Setup? ");
    setup.Press(wizard, "&Exit");
    setup.ExpectExitCodeZero();
}

std::string RegisteredUninstallCommand() {
    char command[2048] = {};
    DWORD size = sizeof command - 1;
    const LONG result = ::RegGetValueA(HKEY_LOCAL_MACHINE, kEntryKey, "UninstallString",
                                       RRF_RT_REG_SZ, nullptr, command, &size);
    Check(result == ERROR_SUCCESS, "no UninstallString is registered");
    return command;
}

// The message box's buttons by their identifiers, and whether its text is shown.
void ExpectMessageBox(HWND box, const std::string& text, const std::vector<int>& buttons) {
    bool textShown = false;
    for (HWND child : Descendants(box)) {
        if (!::IsWindowVisible(child) || ClassOf(child) != "Static") continue;
        if (TextOf(child) == text) textShown = true;
        const LONG_PTR style = ::GetWindowLongPtrA(child, GWL_STYLE);
        Check((style & SS_TYPEMASK) != SS_ICON || ::SendMessageA(child, STM_GETICON, 0, 0) == 0,
              "the box shows an icon");
    }
    Check(textShown, "the box does not say \"" + text + "\"");
    for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
        HWND button = ::GetDlgItem(box, id);
        const bool shown = button != nullptr && ::IsWindowVisible(button);
        const bool wanted = std::find(buttons.begin(), buttons.end(), id) != buttons.end();
        Check(shown == wanted, "button " + std::to_string(id) + (wanted ? " missing" : " shown"));
    }
    std::printf("  box: %s\n", text.c_str());
}

void Uninstall(bool answerYes) {
    Program setup(RegisteredUninstallCommand());
    HWND question = setup.WaitForWindow("#32770", "Velmor");
    ExpectMessageBox(question, "Do you want to uninstall Velmor?", {IDYES, IDNO});
    std::printf("  answering %s\n", answerYes ? "Yes" : "No");
    ::PostMessageA(::GetDlgItem(question, answerYes ? IDYES : IDNO), BM_CLICK, 0, 0);
    if (answerYes) {
        HWND information = setup.WaitForWindow("#32770", "Velmor", question);
        ExpectMessageBox(information, "Velmor is uninstalled", {IDOK});
        ::PostMessageA(::GetDlgItem(information, IDOK), BM_CLICK, 0, 0);
    }
    setup.ExpectExitCodeZero();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string scenario = argc > 1 ? argv[1] : "";
    try {
        if (scenario == "install" && argc == 3) {
            Install(argv[2]);
        } else if (scenario == "leave" && argc == 3) {
            Leave(argv[2]);
        } else if (scenario == "uninstall-no" && argc == 2) {
            Uninstall(false);
        } else if (scenario == "uninstall-yes" && argc == 2) {
            Uninstall(true);
        } else {
            std::fprintf(stderr,
                         "usage: setup_driver install|leave <Setup.exe> | uninstall-no | "
                         "uninstall-yes\n");
            return 2;
        }
    } catch (const Failure& failure) {
        std::fprintf(stderr, "setup_driver %s: %s\n", scenario.c_str(), failure.What().c_str());
        return 1;
    }
    std::printf("setup_driver %s: passed\n", scenario.c_str());
    return 0;
}
