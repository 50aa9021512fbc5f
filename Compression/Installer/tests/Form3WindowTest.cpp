// The wizard's real Qt window, driven headless: pages, controls, close handling, installing, and a
// picture of every page in the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <filesystem>
#include <fstream>

#include "Form3Window.h"
#include "IconPixels.h"
#include "Look.h"
#include "ModulePath.h"
#include "TempFolder.h"
#include "linux/FileRegistryStore.h"

namespace velmor::setup {
namespace {

using testing::TempFolder;

// The path where installing registers the uninstall entry.
const std::string kEntryKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmor 1.5";

// Pairs each panel with the object name its frame must carry.
struct PageInfo {
    Panel panel;
    const char* name;
};
// The order here also sets the picture numbers in SavesAPictureOfEveryPage.
constexpr PageInfo kPages[] = {
    {Panel::PanelMain, "PanelMain"},       {Panel::PanelLicense, "PanelLicense"},
    {Panel::PanelConfirm, "PanelConfirm"}, {Panel::PanelSuccess, "PanelSuccess"},
    {Panel::PanelExit, "PanelExit"},       {Panel::PanelFailure, "PanelFailure"},
};

// Members are built in declaration order: the temporary folder, then the store below it, then the
// window that writes into that store.
class Form3WindowTest : public ::testing::Test {
  protected:
    // The window must be exposed before grabbing pictures, checking visibility or clicking.
    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    template <typename T>
    T* Find(const char* name) {
        // findChild searches the whole widget tree by object name. A missing widget records a
        // failure and returns null, so callers still have to assert on it.
        T* widget = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Clicks only buttons visible on the page shown, so each test presses what a user could press.
    void Click(const char* button) {
        auto* widget = Find<QPushButton>(button);
        ASSERT_TRUE(widget);
        ASSERT_TRUE(widget->isVisible()) << button << " is not on the page shown";
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    // The one page shown, which must sit at the top left corner; null when none or several show.
    QFrame* ShownPage() {
        QFrame* shown = nullptr;
        for (const PageInfo& page : kPages) {
            QFrame* frame = window.PanelWidget(page.panel);
            if (!frame->isVisible()) continue;
            if (shown) return nullptr;
            shown = frame;
        }
        if (shown) {
            EXPECT_EQ(shown->pos(), QPoint(0, 0)) << shown->objectName().toStdString();
        }
        return shown;
    }

    std::string ShownPageName() {
        QFrame* page = ShownPage();
        return page ? page->objectName().toStdString() : "<none or several>";
    }

    TempFolder temp;
    FileRegistryStore store{temp / "HKEY_LOCAL_MACHINE"};
    Form3Window window{store};
};

TEST_F(Form3WindowTest, OpensAsOnePageOnANavyGround) {
    EXPECT_EQ(window.windowTitle(), "Software Installation");
    // The window opens at the page's own size, 430 by 300, so the page fills it.
    EXPECT_EQ(window.size(), QSize(430, 300));
    EXPECT_EQ(window.pos(), QPoint(16, 27));
    EXPECT_EQ(window.windowState(), Qt::WindowNoState);
    EXPECT_EQ(ShownPageName(), "PanelMain");
    for (const PageInfo& page : kPages) {
        const QFrame* frame = window.PanelWidget(page.panel);
        EXPECT_EQ(frame->objectName(), page.name);
        EXPECT_EQ(frame->size(), QSize(430, 300)) << page.name;
        EXPECT_EQ(frame->frameShape(), QFrame::Panel);
        EXPECT_EQ(frame->frameShadow(), QFrame::Raised);
        EXPECT_EQ(frame->lineWidth(), 1);
    }

    // Enlarged, the window shows navy around the page.
    window.resize(600, 420);
    const QImage picture = window.grab().toImage();
    EXPECT_EQ(QColor(picture.pixel(520, 380)), look::kNavy);
    EXPECT_EQ(QColor(picture.pixel(108, 240)), look::kButtonFace);
    EXPECT_EQ(QColor(picture.pixel(50, 100)), look::kNavy) << "the page's shape";
}

TEST_F(Form3WindowTest, ShowsTheIconOfThreeDiscs) {
    // Asking for a 32 by 32 pixmap fixes the size of the pixels checked below.
    const QImage icon = window.windowIcon().pixmap(32, 32).toImage();
    ASSERT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(icon.pixel(0, 31)), 0) << "transparent ground";
    EXPECT_EQ(QColor(icon.pixel(6, 6)), QColor(Qt::cyan));
    EXPECT_EQ(QColor(icon.pixel(26, 16)), QColor(Qt::green));
    EXPECT_EQ(QColor(icon.pixel(8, 26)), QColor(Qt::yellow));

    // Pixel for pixel the icon that every view shows.
    const IconPixels pixels = SetupIconPixels();
    int differing = 0;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const IconColour expected = pixels[static_cast<std::size_t>(y * kIconSize + x)];
            const QRgb shown = icon.pixel(x, y);
            const PaletteColour& colour = kStandardPalette[PaletteIndexOf(expected)];
            const bool same = expected == IconColour::kTransparent
                                  ? qAlpha(shown) == 0
                                  : shown == qRgb(colour.red, colour.green, colour.blue);
            // Differences are counted, not asserted one by one, so a mismatch produces a single
            // failure.
            if (!same) ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(Form3WindowTest, LaysOutEveryControlAsDesigned) {
    const struct {
        const char* page;
        const char* name;
        QRect geometry;
        const char* caption;  // null for controls without one
    } controls[] = {
        {"PanelMain", "Shape1", {8, 16, 89, 241}, nullptr},
        {"PanelMain",
         "Label6",
         {120, 30, 289, 43},
         "This program will install Velmor library on your computer."},
        {"PanelMain",
         "Label1",
         {120, 78, 289, 67},
         "You will be able to copy or move any files containing the library to any place on your "
         "computer and use them on that path without any additional reinstallation."},
        {"PanelMain",
         "Label2",
         {120, 158, 289, 67},
         "The only file which you should not be moved is Setup.exe because it will be used by the "
         "library's uninstaller."},
        {"PanelMain", "Button1", {224, 266, 75, 23}, "&Next"},
        {"PanelMain", "Button2", {318, 266, 75, 23}, "&Cancel"},
        {"PanelLicense", "RichEdit1", {64, 16, 353, 241}, nullptr},
        {"PanelLicense", "Button3", {224, 266, 75, 23}, "&Agree"},
        {"PanelLicense", "Button4", {318, 266, 75, 23}, "&Cancel"},
        {"PanelConfirm", "Shape2", {8, 16, 89, 241}, nullptr},
        {"PanelConfirm",
         "Label3",
         {120, 30, 289, 43},
         "The installer is ready to install Velmor library on your computer."},
        {"PanelConfirm",
         "Label5",
         {120, 158, 289, 67},
         "To continue, please, press button Install below."},
        {"PanelConfirm", "Button5", {224, 266, 75, 23}, "&Install"},
        {"PanelConfirm", "Button6", {318, 266, 75, 23}, "&Cancel"},
        {"PanelSuccess", "Shape3", {8, 16, 89, 241}, nullptr},
        {"PanelSuccess",
         "Label4",
         {120, 30, 289, 43},
         "Velmor library is successfully installed on your computer."},
        {"PanelSuccess",
         "Label8",
         {120, 70, 289, 43},
         "You can use it on any path where it is located."},
        {"PanelSuccess",
         "Label7",
         {120, 134, 289, 67},
         "To finish installation, please, press button Finish below."},
        {"PanelSuccess", "Button7", {224, 266, 75, 23}, "&Finish"},
        {"PanelExit", "Shape4", {8, 16, 89, 241}, nullptr},
        {"PanelExit", "Button9", {224, 266, 75, 23}, "&Exit"},
        {"PanelExit", "Button8", {318, 266, 75, 23}, "&No"},
        {"PanelFailure", "Shape5", {8, 16, 89, 241}, nullptr},
        {"PanelFailure",
         "Label9",
         {120, 30, 289, 43},
         "Installation has not been completed successfully."},
        {"PanelFailure", "Label11", {120, 54, 289, 27}, "Please, try again."},
        {"PanelFailure", "Button10", {224, 266, 75, 23}, "&Finish"},
    };
    // The parent's object name shows that each control sits directly on its page frame, and the
    // geometry is checked relative to that frame.
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* control = Find<QWidget>(c.name);
        ASSERT_TRUE(control);
        EXPECT_EQ(control->parentWidget()->objectName(), c.page);
        EXPECT_EQ(control->geometry(), c.geometry);
        // qobject_cast returns null for other kinds of control, so shapes and the licence box are
        // checked only for their parent and geometry.
        if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_EQ(label->text(), c.caption);
            EXPECT_TRUE(label->wordWrap());
            EXPECT_EQ(label->font(), look::DialogFont(13));
            EXPECT_EQ(label->palette().color(QPalette::WindowText), look::kBlack);
        }
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            EXPECT_EQ(button->text(), c.caption);
            EXPECT_FALSE(button->isDefault());
            // Neither flag may be set on any button; Enter and Return must not press one of them
            // on their own.
            EXPECT_FALSE(button->autoDefault());
            // The letter after "&" is the access key.
            const QChar key = QString(c.caption).at(1);
            EXPECT_EQ(button->shortcut(), QKeySequence(Qt::ALT | Qt::Key(key.unicode())));
        }
    }
    // Label12, on the exit page, has no entry in the table: it takes its size from its text rather
    // than from fixed geometry.
    auto* label12 = Find<QLabel>("Label12");
    ASSERT_TRUE(label12);
    EXPECT_EQ(label12->text(), "Do you really want to exit Setup? ");
    EXPECT_EQ(label12->pos(), QPoint(120, 40));
    EXPECT_FALSE(label12->wordWrap());
    EXPECT_EQ(label12->size(), label12->sizeHint()) << "sized to its text";
    // As designed, 194 by 16 in the original font; the stand-in comes within a few pixels.
    EXPECT_NEAR(label12->width(), 194, 8);
    EXPECT_NEAR(label12->height(), 16, 1);
    // The family is checked only where that font file is installed; without it, Qt substitutes
    // another.
    if (std::filesystem::exists("/usr/share/wine/fonts/ms_sans_serif.ttf")) {  // fonts-wine
        EXPECT_EQ(QFontInfo(Find<QPushButton>("Button1")->font()).family(), "MS Sans Serif");
    }
}

TEST_F(Form3WindowTest, ShowsTheLicenceReadOnlyWithAVerticalScrollBar) {
    // The licence box is on the page Next leads to.
    Click("Button1");
    auto* box = Find<QPlainTextEdit>("RichEdit1");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(box->verticalScrollBar()->isVisible());
    EXPECT_GT(box->verticalScrollBar()->maximum(), 0) << "the agreement is longer than the box";
    EXPECT_EQ(box->font(), look::DialogFont(11));

    const QTextDocument* document = box->document();
    // The block count and the count of empty blocks tie the text to this licence, and its first
    // line must be a title in capitals.
    ASSERT_EQ(document->blockCount(), 134);
    int empty = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        empty += block.text().isEmpty() ? 1 : 0;
    }
    EXPECT_EQ(empty, 17);
    const QString title = document->firstBlock().text();
    EXPECT_FALSE(title.isEmpty());
    EXPECT_EQ(title, title.toUpper());

    // Typing and Delete leave the text unchanged, which shows the box is read-only to the keyboard
    // as well.
    const QString before = box->toPlainText();
    box->setFocus();
    QTest::keyClicks(box, "typed");
    QTest::keyClick(box, Qt::Key_Delete);
    EXPECT_EQ(box->toPlainText(), before);
}

TEST_F(Form3WindowTest, TabsThroughEachPagesControlsInOrder) {
    const struct {
        Panel page;
        std::vector<std::string> order;
    } pages[] = {
        {Panel::PanelMain, {"Button1", "Button2"}},
        {Panel::PanelLicense, {"Button3", "Button4", "RichEdit1"}},
        {Panel::PanelConfirm, {"Button5", "Button6"}},
        {Panel::PanelSuccess, {"Button7"}},
        {Panel::PanelExit, {"Button8", "Button9"}},
        {Panel::PanelFailure, {"Button10"}},
    };
    for (const auto& page : pages) {
        // ShowPanel switches pages directly, without pressing any buttons.
        window.Form().ShowPanel(page.page);
        std::vector<std::string> order;
        // The focus chain is circular. Starting at the window and stopping on returning to it
        // visits every widget once, and only the visible, tab-focusable ones on this page are
        // kept.
        QWidget* widget = &window;
        do {
            widget = widget->nextInFocusChain();
            if (widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus) &&
                window.PanelWidget(page.page)->isAncestorOf(widget)) {
                order.push_back(widget->objectName().toStdString());
            }
        } while (widget != &window);
        // On the licence page both buttons come before the text box, and on the exit page No
        // (Button8) comes before Exit.
        EXPECT_EQ(order, page.order) << window.PanelWidget(page.page)->objectName().toStdString();
    }
}

TEST_F(Form3WindowTest, InstallsThroughTheButtonsAndFinishes) {
    Click("Button1");
    EXPECT_EQ(ShownPageName(), "PanelLicense");
    Click("Button3");
    EXPECT_EQ(ShownPageName(), "PanelConfirm");
    // Nothing is written until Install is pressed.
    EXPECT_FALSE(store.KeyExists(kEntryKey));
    Click("Button5");
    EXPECT_EQ(ShownPageName(), "PanelSuccess");

    const std::string program = GetModulePath();
    // The folder is the running test program's path up to and including its last '/', the same way
    // CSetup derives Directory.
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    const auto command = store.QueryValue(kEntryKey, "UninstallString");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->data, '"' + folder + "Setup.exe\" -u" + '\0');

    Click("Button7");
    EXPECT_FALSE(window.isVisible()) << "Finish closes the window";
    // Finish only closes the window; the entry it wrote stays.
    EXPECT_TRUE(store.KeyExists(kEntryKey));
}

TEST_F(Form3WindowTest, ShowsTheFailurePageWhenNothingCouldBeWritten) {
    // A regular file sits where the store's folder would go, so no key can be created below it and
    // Install fails.
    std::ofstream(temp / "file") << "a file where the store's folder belongs";
    FileRegistryStore blocked(temp / "file/HKEY_LOCAL_MACHINE");
    Form3Window failing(blocked);
    failing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&failing));
    // Clicks are sent directly, because the fixture's Click helper looks only in the fixture's
    // window.
    for (const char* button : {"Button1", "Button3", "Button5"}) {
        QTest::mouseClick(failing.findChild<QPushButton*>(button), Qt::LeftButton);
    }
    EXPECT_TRUE(failing.PanelWidget(Panel::PanelFailure)->isVisible());
    EXPECT_FALSE(failing.PanelWidget(Panel::PanelSuccess)->isVisible());
    // On the failure page, Finish closes the window as well.
    QTest::mouseClick(failing.findChild<QPushButton*>("Button10"), Qt::LeftButton);
    EXPECT_FALSE(failing.isVisible());
}

// Close requests, from the program or from the window system, lead to the exit page.
TEST_F(Form3WindowTest, TurnsCloseRequestsIntoTheExitPage) {
    const struct {
        std::vector<const char*> buttons;  // the way to the page
        const char* page;
    } cases[] = {
        {{}, "PanelMain"},
        {{"Button1"}, "PanelLicense"},
        {{"Button3"}, "PanelConfirm"},
        {{"Button5"}, "PanelSuccess"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // The window persists between cases and No returns to the page the close came from. Each
        // case therefore starts where the previous one ended and needs only one more button.
        for (const char* button : c.buttons) Click(button);
        ASSERT_EQ(ShownPageName(), c.page);

        // close() returns false because the close is turned down and the exit page is shown
        // instead.
        EXPECT_FALSE(window.close());
        EXPECT_EQ(ShownPageName(), "PanelExit");
        // A second close request on the exit page leaves it there, and the window stays open.
        window.windowHandle()->close();  // as the title bar's close button does
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(ShownPageName(), "PanelExit");

        // No returns to whichever page the close request interrupted.
        Click("Button8");  // No
        EXPECT_EQ(ShownPageName(), c.page);
    }
}

// An access key clicks its button the way a mouse would, after the button's brief press.
TEST_F(Form3WindowTest, AnswersAccessKeys) {
    // Access keys reach only the active window, so it is activated before any key is sent.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Alt+N first presses Next on the main page, then No on the exit page, because the hidden Next
    // no longer answers. Alt+C reaches the exit page from two different pages, and Alt+E ends the
    // wizard.
    const struct {
        Qt::Key key;
        const char* page;  // null: the window has closed
    } presses[] = {
        {Qt::Key_N, "PanelLicense"}, {Qt::Key_C, "PanelExit"},
        {Qt::Key_N, "PanelLicense"},  // No, not the hidden Next
        {Qt::Key_A, "PanelConfirm"}, {Qt::Key_C, "PanelExit"},
        {Qt::Key_E, nullptr},
    };
    // qWaitFor returns as soon as its condition holds, so a working key costs only its brief
    // press.
    constexpr int kGenerousMs = 30000;  // only ever reached when the key does nothing
    for (const auto& press : presses) {
        QTest::keyClick(window.windowHandle(), press.key, Qt::AltModifier);
        if (press.page) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return ShownPageName() == press.page; }, kGenerousMs))
                << press.page << ", shown: " << ShownPageName();
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, kGenerousMs))
                << "Exit ends the wizard";
        }
    }
    // No install took place along this route, so no entry exists.
    EXPECT_FALSE(store.KeyExists(kEntryKey));
}

// Not a check: pictures of the six pages for people to look at.
TEST_F(Form3WindowTest, SavesAPictureOfEveryPage) {
    // The folder comes from the build and is created if it is missing.
    const std::filesystem::path folder = VELMOR_SCREENSHOT_FOLDER;
    std::filesystem::create_directories(folder);
    int number = 1;
    for (const PageInfo& page : kPages) {
        // Each page is shown directly in turn, and its picture is named with its number in kPages
        // order, for example "setup-page-1-PanelMain.png".
        window.Form().ShowPanel(page.panel);
        const std::string file =
            (folder / ("setup-page-" + std::to_string(number++) + "-" + page.name + ".png"))
                .string();
        const QImage picture = window.grab().toImage();
        EXPECT_EQ(picture.size(), QSize(430, 300));
        EXPECT_TRUE(picture.save(QString::fromStdString(file))) << file;
    }
}

}  // namespace
}  // namespace velmor::setup

int main(int argc, char** argv) {
    // Widgets need a QApplication, so it is created before any test builds a window and lives
    // until all tests have run.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The tests' exit status is the program's own.
    return RUN_ALL_TESTS();
}
