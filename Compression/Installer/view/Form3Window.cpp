#include "view/Form3Window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <vector>

#include "resources/LicenseText.h"
#include "view/Look.h"

namespace velmor::setup {
namespace {

constexpr int kPageWidth = 430;
constexpr int kPageHeight = 300;
constexpr int kFormFontPixels = 11;
constexpr int kLabelFontPixels = 13;
constexpr int kButtonTop = 266;
constexpr int kForwardButtonLeft = 224;
constexpr int kBackButtonLeft = 318;
constexpr int kLabelLeft = 120;
constexpr int kLabelWidth = 289;

// A rectangle filled navy with a one-pixel black outline.
class ShapeWidget final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(look::kBlack);
        painter.setBrush(look::kNavy);
        painter.drawRect(0, 0, width() - 1, height() - 1);
    }
};

std::size_t IndexOf(Panel panel) { return static_cast<std::size_t>(panel); }

QFrame* AddPanel(QWidget* form, const char* name, int left, int top) {
    auto* panel = new QFrame(form);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setGeometry(left, top, kPageWidth, kPageHeight);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, look::kButtonFace);
    palette.setColor(QPalette::WindowText, look::kBlack);
    palette.setColor(QPalette::Light, look::kWindow);
    palette.setColor(QPalette::Dark, QColor(0xA0, 0xA0, 0xA0));
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
    panel->setVisible(false);
    return panel;
}

void AddShape(QFrame* panel, const char* name) {
    auto* shape = new ShapeWidget(panel);
    shape->setObjectName(name);
    shape->setGeometry(8, 16, 89, 241);
}

// A fixed-size, word-wrapped label in the 10-point font.
void AddLabel(QFrame* panel, const char* name, int top, int height, const char* caption) {
    auto* label = new QLabel(QString::fromLatin1(caption), panel);
    label->setObjectName(name);
    label->setFont(look::DialogFont(kLabelFontPixels));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(kLabelLeft, top, kLabelWidth, height);
}

QPushButton* AddButton(QFrame* panel, const char* name, int left, const char* caption) {
    auto* button = new QPushButton(QString::fromLatin1(caption), panel);
    button->setObjectName(name);
    button->setFont(look::DialogFont(kFormFontPixels));
    button->setGeometry(left, kButtonTop, 75, 23);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QPlainTextEdit* AddLicenseBox(QFrame* panel) {
    auto* box = new QPlainTextEdit(panel);
    box->setObjectName("RichEdit1");
    box->setGeometry(64, 16, 353, 241);
    box->setFont(look::DialogFont(kFormFontPixels));
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text, look::kBlack);
    palette.setColor(QPalette::Base, look::kWindow);
    box->setPalette(palette);
    box->setReadOnly(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QString text = QString::fromUtf8(LicenseText().data(), static_cast<int>(LicenseText().size()));
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);  // the last line's end starts no new line
    box->setPlainText(text);
    return box;
}

}  // namespace

Form3Window::Form3Window(RegistryStore& machine) {
    setObjectName("Form3");
    setWindowTitle(QStringLiteral("Software Installation"));
    setWindowIcon(QIcon(QPixmap::fromImage(look::SetupIcon())));
    setFont(look::DialogFont(kFormFontPixels));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, look::kNavy);
    palette.setColor(QPalette::WindowText, look::kWindow);
    setPalette(palette);
    setAutoFillBackground(true);
    // The designed bounds; the wizard's logic replaces the size with one page.
    resize(992, 639);
    move(16, 27);
    BuildPages();
    panels_[IndexOf(Panel::PanelMain)]->setVisible(true);
    form_ = std::make_unique<TForm3>(*this, machine);
}

Form3Window::~Form3Window() = default;

void Form3Window::BuildPages() {
    // Where the pages lie in the designed form does not matter: each is moved to (0, 0) when shown.
    QFrame* main = AddPanel(this, "PanelMain", 0, 0);
    QFrame* license = AddPanel(this, "PanelLicense", 440, 0);
    QFrame* confirm = AddPanel(this, "PanelConfirm", 0, 310);
    QFrame* success = AddPanel(this, "PanelSuccess", 440, 310);
    QFrame* exitPage = AddPanel(this, "PanelExit", 0, 620);
    QFrame* failure = AddPanel(this, "PanelFailure", 440, 620);
    panels_ = {main, license, confirm, success, exitPage, failure};

    AddShape(main, "Shape1");
    AddLabel(main, "Label6", 30, 43, "This program will install Velmor library on your computer.");
    AddLabel(main, "Label1", 78, 67,
             "You will be able to copy or move any files containing the library to any place on "
             "your computer and use them on that path without any additional reinstallation.");
    AddLabel(main, "Label2", 158, 67,
             "The only file which you should not be moved is Setup.exe because it will be used "
             "by the library's uninstaller.");
    QPushButton* button1 = AddButton(main, "Button1", kForwardButtonLeft, "&Next");
    QPushButton* button2 = AddButton(main, "Button2", kBackButtonLeft, "&Cancel");

    QPlainTextEdit* richEdit1 = AddLicenseBox(license);
    QPushButton* button3 = AddButton(license, "Button3", kForwardButtonLeft, "&Agree");
    QPushButton* button4 = AddButton(license, "Button4", kBackButtonLeft, "&Cancel");

    AddShape(confirm, "Shape2");
    AddLabel(confirm, "Label3", 30, 43,
             "The installer is ready to install Velmor library on your computer.");
    AddLabel(confirm, "Label5", 158, 67, "To continue, please, press button Install below.");
    QPushButton* button5 = AddButton(confirm, "Button5", kForwardButtonLeft, "&Install");
    QPushButton* button6 = AddButton(confirm, "Button6", kBackButtonLeft, "&Cancel");

    AddShape(success, "Shape3");
    AddLabel(success, "Label4", 30, 43,
             "Velmor library is successfully installed on your computer.");
    AddLabel(success, "Label8", 70, 43, "You can use it on any path where it is located.");
    AddLabel(success, "Label7", 134, 67,
             "To finish installation, please, press button Finish below.");
    QPushButton* button7 = AddButton(success, "Button7", kForwardButtonLeft, "&Finish");

    AddShape(exitPage, "Shape4");
    auto* label12 = new QLabel(QStringLiteral("Do you really want to exit Setup? "), exitPage);
    label12->setObjectName("Label12");
    label12->setFont(look::DialogFont(kLabelFontPixels));
    label12->move(kLabelLeft, 40);
    label12->adjustSize();  // sized to its text, not wrapped
    QPushButton* button9 = AddButton(exitPage, "Button9", kForwardButtonLeft, "&Exit");
    QPushButton* button8 = AddButton(exitPage, "Button8", kBackButtonLeft, "&No");

    AddShape(failure, "Shape5");
    AddLabel(failure, "Label9", 30, 43, "Installation has not been completed successfully.");
    AddLabel(failure, "Label11", 54, 27, "Please, try again.");
    QPushButton* button10 = AddButton(failure, "Button10", kForwardButtonLeft, "&Finish");

    // Tab order: page by page; on the exit page No comes before Exit.
    const std::vector<QWidget*> tabOrder = {button1, button2, button3, button4, richEdit1, button5,
                                            button6, button7, button8, button9, button10};
    for (std::size_t i = 1; i < tabOrder.size(); ++i) {
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }

    // The buttons' handlers; the forms' logic is reached after construction only.
    const auto bind = [this](QPushButton* button, void (TForm3::*handler)()) {
        QObject::connect(button, &QPushButton::clicked, this,
                         [this, handler] { (form_.get()->*handler)(); });
    };
    bind(button1, &TForm3::GoToLicense);
    bind(button2, &TForm3::Exit);
    bind(button3, &TForm3::GoToConfirm);
    bind(button4, &TForm3::Exit);
    bind(button5, &TForm3::GoToInstall);
    bind(button6, &TForm3::Exit);
    bind(button7, &TForm3::ExitFinal);
    bind(button8, &TForm3::ExitNo);
    bind(button9, &TForm3::ExitFinal);
    bind(button10, &TForm3::ExitFinal);
}

QFrame* Form3Window::PanelWidget(Panel panel) const { return panels_[IndexOf(panel)]; }

void Form3Window::MovePanel(Panel panel, int top, int left) {
    QFrame* page = PanelWidget(panel);
    page->move(page->x(), top);
    page->move(left, page->y());
}

void Form3Window::SetPanelVisible(Panel panel, bool visible) {
    PanelWidget(panel)->setVisible(visible);
}

PanelSize Form3Window::SizeOf(Panel panel) const {
    const QFrame* page = PanelWidget(panel);
    return {page->width(), page->height()};
}

void Form3Window::SetClientHeight(int height) { resize(width(), height); }

void Form3Window::SetClientWidth(int width) { resize(width, height()); }

void Form3Window::SetWindowStateNormal() { setWindowState(Qt::WindowNoState); }

void Form3Window::Close() { close(); }

void Form3Window::closeEvent(QCloseEvent* event) {
    if (form_ && form_->FormClose() == TCloseAction::caFree) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace velmor::setup
