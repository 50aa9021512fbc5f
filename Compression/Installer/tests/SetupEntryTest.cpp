/*
 * Drives RunSetup with scripted message boxes and a counting wizard over a TestMachine's registry
 * store, installing the uninstall entry through CSetup first where a case needs it. ArgumentText
 * must join the arguments after the program name with single blanks. In the cases shown, uninstall
 * mode follows a lowercase "-u" anywhere in that text. It asks before removing the entry, then
 * reports the outcome, and RunSetup returns zero even when the wizard throws.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "CSetup.h"
#include "SetupEntry.h"
#include "TestMachine.h"

namespace velmor::setup {
namespace {

using testing::TestMachine;

// The key that Install creates and uninstall removes; tests check for it through the machine, not
// through RunSetup's messages.
const std::string kEntryKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmor 1.5";

// Answers the confirmation with a fixed button and records every box shown.
class ScriptedBoxes final : public MessageBoxes {
  public:
    explicit ScriptedBoxes(bool answerYes) : answerYes_(answerYes) {}

    // Each box is recorded as kind|caption|text, so a test can compare the whole ordered sequence
    // of boxes with one vector.
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        shown.push_back("YesNo|" + caption + "|" + text);
        return answerYes_;
    }
    void Inform(const std::string& caption, const std::string& text) override {
        shown.push_back("OK|" + caption + "|" + text);
    }
    void ShowException(const std::string& what) override { shown.push_back("Error|" + what); }

    std::vector<std::string> shown;

  private:
    bool answerYes_;
};

class RecordingApplication final : public WizardApplication {
  public:
    // Counting runs lets a test tell whether RunSetup took the wizard path; a non-empty failure
    // makes it throw only after the count.
    void Run(RegistryStore&) override {
        ++runs;
        if (!failure.empty()) throw std::runtime_error(failure);
    }
    int runs = 0;
    std::string failure;
};

class SetupEntryTest : public ::testing::Test {
  protected:
    // A failed ASSERT here returns only from this helper, not from the calling test, which then
    // goes on running.
    void Install() { ASSERT_TRUE(CSetup(store, "/opt/velmor/Setup").Install()); }

    TestMachine machine;
    // Members are built in declaration order, so machine exists before this reference to its store
    // is taken.
    RegistryStore& store = machine.Store();
    RecordingApplication application;
};

TEST(ArgumentText, JoinsTheArgumentsAfterTheProgramName) {
    const struct {
        std::vector<const char*> argv;
        const char* text;
    } cases[] = {
        {{"Setup"}, ""},
        {{"/opt/x-u/Setup"}, ""},  // the program's own path is not
                                   // searched
        {{"Setup", "-u"}, "-u"},
        {{"Setup", "/q", "-u"}, "/q -u"},
        {{"Setup", "a b", "c"}, "a b c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ArgumentText(static_cast<int>(c.argv.size()), c.argv.data()), c.text);
    }
}

TEST_F(SetupEntryTest, ChoosesTheModeByTheSwitchInTheArgumentText) {
    const struct {
        const char* arguments;
        bool uninstall;
    } cases[] = {{"", false},   {"-U", false},         {"/u", false},  {"-update", true},
                 {"x-u", true}, {"--uninstall", true}, {"/q -u", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        ScriptedBoxes boxes(false);
        // The fixture's application is shared by every case in the loop, so runs are compared as a
        // difference.
        const int runsBefore = application.runs;
        EXPECT_EQ(RunSetup(c.arguments, store, boxes, application), 0);
        EXPECT_EQ(application.runs - runsBefore, c.uninstall ? 0 : 1);
        // With the answer No, uninstall shows only the confirmation box, while the wizard path
        // shows no box at all.
        EXPECT_EQ(boxes.shown.size(), c.uninstall ? 1u : 0u);
    }
}

TEST_F(SetupEntryTest, UninstallsAfterYesAndSaysSo) {
    Install();
    ScriptedBoxes boxes(true);
    EXPECT_EQ(RunSetup("-u", store, boxes, application), 0);
    EXPECT_FALSE(machine.KeyExists(kEntryKey));
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{
                               "YesNo|Velmor|Do you want to uninstall Velmor?",
                               "OK|Velmor|Velmor is uninstalled",
                           }));
    EXPECT_EQ(application.runs, 0);
}

TEST_F(SetupEntryTest, KeepsTheEntryAfterNo) {
    Install();
    ScriptedBoxes boxes(false);
    EXPECT_EQ(RunSetup("-u", store, boxes, application), 0);
    EXPECT_TRUE(machine.KeyExists(kEntryKey));
    EXPECT_EQ(boxes.shown,
              std::vector<std::string>{"YesNo|Velmor|Do you want to uninstall Velmor?"});
}

TEST_F(SetupEntryTest, ReportsUninstalledWhenThereWasNoEntry) {
    ScriptedBoxes boxes(true);
    EXPECT_EQ(RunSetup("-u", store, boxes, application), 0);
    // Even with no entry to remove, the second box reports success, as after a real removal.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1], "OK|Velmor|Velmor is uninstalled");
}

TEST_F(SetupEntryTest, SaysSoWhenTheEntryCouldNotBeRemoved) {
    Install();
    ASSERT_TRUE(store.CreateKey(kEntryKey + "\\Subkey"));  // the store refuses to delete it now
    ScriptedBoxes boxes(true);
    EXPECT_EQ(RunSetup("-u", store, boxes, application), 0);
    EXPECT_TRUE(machine.KeyExists(kEntryKey));
    ASSERT_EQ(boxes.shown.size(), 2u);
    // The answer was Yes but the key survived, so the report differs from the successful case.
    EXPECT_EQ(boxes.shown[1], "OK|Velmor|Velmor could not be uninstalled");
}

TEST_F(SetupEntryTest, ReportsAnErrorThatEndsTheWizardAndStillExitsWithZero) {
    application.failure = "no display";
    ScriptedBoxes boxes(true);
    EXPECT_EQ(RunSetup("", store, boxes, application), 0);
    // The exception's text is shown as is, with no caption, and no other box follows.
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"Error|no display"});
}

}  // namespace
}  // namespace velmor::setup
