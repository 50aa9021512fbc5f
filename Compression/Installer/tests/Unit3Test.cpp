/*
 * Drives the wizard logic of TForm3 through a FakeView that records page positions, page
 * visibility, client size and window state instead of drawing anything. Press turns each user
 * event into the form method behind the button on the current page. The view routes close requests
 * back into the form's FormClose, so the form's answer decides whether the fake window counts as
 * closed. Each test builds a TestMachine whose store is writable or unwritable, which makes
 * installation succeed or fail, and then checks the store for the uninstall entry. view.form must
 * be set before any close request, because RequestClose dereferences it.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "TestMachine.h"
#include "Unit3.h"

namespace velmor::setup {
namespace {

using testing::TestMachine;

// The panels in the enum's order, matching the index that Name and FakeView::At compute from a
// panel's integer value.
constexpr std::array<Panel, 6> kPanels = {Panel::PanelMain,    Panel::PanelLicense,
                                          Panel::PanelConfirm, Panel::PanelSuccess,
                                          Panel::PanelExit,    Panel::PanelFailure};

// Returns "none" for an empty optional, so a failure message can still name the page of a closed
// form or a walk that expects no end page.
const char* Name(std::optional<Panel> panel) {
    if (!panel) return "none";
    // Indexed by the panel's integer value, so these strings must follow the enumerators' order.
    constexpr const char* kNames[] = {"PanelMain",    "PanelLicense", "PanelConfirm",
                                      "PanelSuccess", "PanelExit",    "PanelFailure"};
    return kNames[static_cast<int>(*panel)];
}

// A window as the logic sees it: pages as designed (scattered, only the welcome page visible), and
// close requests that go through the form's FormClose like a real window's.
class FakeView final : public WizardView {
  public:
    struct Page {
        int top, left;
        bool visible;
    };

    // Pages start scattered so that a test sees whether the form really moves the current page to
    // (0, 0). Page i sits at top i*40+5 and left i*50+7, so page 2 starts at (85, 107). Only page
    // 0 starts visible.
    FakeView() {
        for (std::size_t i = 0; i < kPanels.size(); ++i) {
            pages[i] = {static_cast<int>(i) * 40 + 5, static_cast<int>(i) * 50 + 7, i == 0};
        }
    }

    void MovePanel(Panel panel, int top, int left) override {
        At(panel).top = top;
        At(panel).left = left;
    }
    void SetPanelVisible(Panel panel, bool visible) override { At(panel).visible = visible; }
    // Every page reports 430 by 300, which is the client area the first test expects the form to
    // set.
    PanelSize SizeOf(Panel) const override { return {430, 300}; }
    void SetClientHeight(int height) override { clientHeight = height; }
    void SetClientWidth(int width) override { clientWidth = width; }
    void SetWindowStateNormal() override { normal = true; }
    // A close from the form takes the same FormClose path as the user's close button, so it only
    // counts when the form answers caFree.
    void Close() override { RequestClose(); }

    // The window's close button, Alt+F4 or the system menu's Close.
    void RequestClose() {
        // Only caFree marks the window closed; any other answer, such as caNone, leaves it open.
        if (form->FormClose() == TCloseAction::caFree) closed = true;
    }

    // Indexes pages by the panel's integer value, the same order as kPanels.
    Page& At(Panel panel) { return pages[static_cast<std::size_t>(panel)]; }

    std::array<Page, 6> pages{};
    int clientWidth = 0, clientHeight = 0;
    bool normal = false;
    bool closed = false;
    TForm3* form = nullptr;
};

// The order must match kNames in Name(Event).
enum class Event { Next, Agree, Install, Cancel, No, Exit, Finish, Close };

const char* Name(Event event) {
    constexpr const char* kNames[] = {"Next", "Agree", "Install", "Cancel",
                                      "No",   "Exit",  "Finish",  "Close"};
    return kNames[static_cast<int>(event)];
}

// Presses the button for `event` on the page now shown, like a user; false when the page has no
// such button.
bool Press(TForm3& form, FakeView& view, Event event) {
    // Dereferences the current panel; the walks assert before every press that the window has not
    // closed.
    const Panel page = *form.GetCurrentPanel();
    switch (event) {
        case Event::Next:
            if (page != Panel::PanelMain) return false;
            form.GoToLicense();
            return true;
        case Event::Agree:
            if (page != Panel::PanelLicense) return false;
            form.GoToConfirm();
            return true;
        case Event::Install:
            if (page != Panel::PanelConfirm) return false;
            form.GoToInstall();
            return true;
        // Cancel exists only on the first three pages; on the success, failure and exit pages a
        // walk must use Finish, No, Exit or Close.
        case Event::Cancel:
            if (page != Panel::PanelMain && page != Panel::PanelLicense &&
                page != Panel::PanelConfirm) {
                return false;
            }
            form.Exit();
            return true;
        case Event::No:
            if (page != Panel::PanelExit) return false;
            form.ExitNo();
            return true;
        case Event::Exit:
            if (page != Panel::PanelExit) return false;
            form.ExitFinal();
            return true;
        // Finish on either end page calls ExitFinal, the same method as Exit on the exit page.
        case Event::Finish:
            if (page != Panel::PanelSuccess && page != Panel::PanelFailure) return false;
            form.ExitFinal();
            return true;
        // Close stands for the window frame rather than a page button, so it is accepted on every
        // page.
        case Event::Close:
            view.RequestClose();
            return true;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

const std::string kEntryKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmor 1.5";

TEST(TForm3, OpensOnTheWelcomePageWithAClientAreaOfOnePage) {
    TestMachine machine;
    FakeView view;
    TForm3 form(view, machine.Store());
    EXPECT_EQ(form.GetCurrentPanel(), Panel::PanelMain);
    // No page has been left yet, so there is nothing for No to return to.
    EXPECT_EQ(form.GetPreviousPanel(), std::nullopt);
    EXPECT_FALSE(form.IsFinishing());
    EXPECT_EQ(view.clientWidth, 430);
    EXPECT_EQ(view.clientHeight, 300);
    EXPECT_TRUE(view.normal);
    EXPECT_EQ(view.At(Panel::PanelMain).top, 0);
    EXPECT_EQ(view.At(Panel::PanelMain).left, 0);
    for (Panel panel : kPanels) EXPECT_EQ(view.At(panel).visible, panel == Panel::PanelMain);
}

// installWorks selects a writable or an unwritable store; entryAfterwards is whether the uninstall
// key must exist once the walk ends.
struct Walk {
    std::vector<Event> events;
    std::optional<Panel> endPage;  // none: the window has closed
    bool installWorks = true;
    bool entryAfterwards = false;
};

// The wizard's state table, walked from the welcome page. After every step exactly the current
// page is visible, at the top left corner; the window closes only through Finish or Exit.
TEST(TForm3, FollowsTheStateTable) {
    using E = Event;
    // Each walk is replayed on a fresh machine, view and form. For example, {Next, Agree, Install}
    // with installWorks false runs on an unwritable store, so the install fails, and the walk ends
    // on PanelFailure with no entry.
    const Walk walks[] = {
        {{E::Next}, Panel::PanelLicense},
        {{E::Cancel}, Panel::PanelExit},
        {{E::Close}, Panel::PanelExit},
        {{E::Next, E::Agree}, Panel::PanelConfirm},
        {{E::Next, E::Cancel}, Panel::PanelExit},
        {{E::Next, E::Close}, Panel::PanelExit},
        {{E::Next, E::Agree, E::Cancel}, Panel::PanelExit},
        {{E::Next, E::Agree, E::Close}, Panel::PanelExit},
        {{E::Next, E::Agree, E::Install}, Panel::PanelSuccess, true, true},
        {{E::Next, E::Agree, E::Install}, Panel::PanelFailure, false, false},
        {{E::Next, E::Agree, E::Install, E::Finish}, std::nullopt, true, true},
        {{E::Next, E::Agree, E::Install, E::Finish}, std::nullopt, false, false},
        {{E::Next, E::Agree, E::Install, E::Close}, Panel::PanelExit, true, true},
        {{E::Next, E::Agree, E::Install, E::Close}, Panel::PanelExit, false, false},
        // No returns to the page the exit page was reached from.
        {{E::Cancel, E::No}, Panel::PanelMain},
        {{E::Next, E::Cancel, E::No}, Panel::PanelLicense},
        {{E::Next, E::Agree, E::Cancel, E::No}, Panel::PanelConfirm},
        {{E::Next, E::Agree, E::Install, E::Close, E::No}, Panel::PanelSuccess, true, true},
        {{E::Next, E::Agree, E::Install, E::Close, E::No}, Panel::PanelFailure, false, false},
        // A close request on the exit page changes nothing, not even where No leads.
        {{E::Next, E::Cancel, E::Close, E::Close, E::No}, Panel::PanelLicense},
        {{E::Next, E::Cancel, E::No, E::Cancel, E::No, E::Close, E::No}, Panel::PanelLicense},
        // Exit ends the program; before Install the registry is left alone, after it the entry
        // stays.
        {{E::Cancel, E::Exit}, std::nullopt},
        {{E::Next, E::Cancel, E::Exit}, std::nullopt},
        {{E::Next, E::Agree, E::Close, E::Exit}, std::nullopt},
        {{E::Next, E::Agree, E::Install, E::Close, E::Exit}, std::nullopt, true, true},
    };
    for (const Walk& walk : walks) {
        std::string trace = walk.installWorks ? "" : "(install fails) ";
        for (Event event : walk.events) trace += std::string(Name(event)) + ' ';
        SCOPED_TRACE(trace);

        TestMachine machine(walk.installWorks ? TestMachine::Access::kWritable
                                              : TestMachine::Access::kUnwritable);
        FakeView view;
        TForm3 form(view, machine.Store());
        view.form = &form;

        for (Event event : walk.events) {
            ASSERT_FALSE(view.closed) << "closed before " << Name(event);
            ASSERT_TRUE(Press(form, view, event))
                << Name(event) << " is not on " << Name(form.GetCurrentPanel());
            // After the window closes, the page checks no longer apply; if events remain, the next
            // iteration's assertion fails.
            if (view.closed) continue;
            const Panel current = *form.GetCurrentPanel();
            for (Panel panel : kPanels) {
                EXPECT_EQ(view.At(panel).visible, panel == current) << Name(panel);
            }
            EXPECT_EQ(view.At(current).top, 0);
            EXPECT_EQ(view.At(current).left, 0);
        }
        if (walk.endPage) {
            EXPECT_FALSE(view.closed);
            // Compares names rather than optionals, so a mismatch prints readable page names.
            EXPECT_EQ(Name(form.GetCurrentPanel()), Name(walk.endPage));
        } else {
            EXPECT_TRUE(view.closed);
            EXPECT_TRUE(form.IsFinishing());
        }
        EXPECT_EQ(machine.KeyExists(kEntryKey), walk.entryAfterwards);
        // On a writable store, a walk that leaves no entry must not even have created the store's
        // root folder.
        if (walk.installWorks && !walk.entryAfterwards) {
            EXPECT_FALSE(machine.Touched()) << "the registry was touched";
        }
    }
}

// Every close request before Finish or Exit is refused, on every page.
TEST(TForm3, RefusesEveryCloseRequestUntilFinishOrExit) {
    using E = Event;
    // Each path reaches a different page: welcome, licence, confirm, success and exit.
    const std::vector<Event> toPage[] = {
        {}, {E::Next}, {E::Next, E::Agree}, {E::Next, E::Agree, E::Install}, {E::Cancel}};
    for (const auto& path : toPage) {
        TestMachine machine;
        FakeView view;
        TForm3 form(view, machine.Store());
        view.form = &form;
        for (Event event : path) ASSERT_TRUE(Press(form, view, event));
        SCOPED_TRACE(Name(form.GetCurrentPanel()));
        for (int request = 0; request < 3; ++request) {
            // Calling FormClose directly, without the view, must answer caNone and show the exit
            // page; on the exit page it stays there.
            EXPECT_EQ(form.FormClose(), TCloseAction::caNone);
            EXPECT_EQ(form.GetCurrentPanel(), Panel::PanelExit);
        }
        // After ExitFinal the form is finishing, so the close request that follows is allowed.
        form.ExitFinal();
        EXPECT_TRUE(view.closed);
        EXPECT_EQ(form.FormClose(), TCloseAction::caFree) << "once finishing, closing is allowed";
    }
}

}  // namespace
}  // namespace velmor::setup
