/*
 * Builds the wizard's Qt window from the unit3 tables. Each page becomes a hidden, raised QFrame
 * holding its shape, labels, buttons and licence box, and only PanelMain is shown at the start.
 * TForm3 is created last and gets the window as its WizardView, so the view methods below move,
 * show, hide and size the frames and the window. Clicking a button calls that button's onClick
 * member on TForm3. Any close request asks TForm3::FormClose, and only caFree lets the window
 * close.
 */
#include "Form3Window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <vector>

#include "LicenseText.h"
#include "Look.h"
#include "Unit3Form.h"

namespace velmor::setup {
namespace {

// Bounds and QRect both take left, top, width and height, so the fields map across in order.
QRect RectOf(const unit3::Bounds& bounds) {
    return {bounds.left, bounds.top, bounds.width, bounds.height};
}

// A rectangle filled with the shape's brush colour, outlined one pixel wide in its pen colour.
class ShapeWidget final : public QWidget {
  public:
    // The widget keeps only a reference, so the Shape passed in must outlive it.
    ShapeWidget(const unit3::Shape& shape, QWidget* parent) : QWidget(parent), shape_(shape) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(look::ColourOf(shape_.pen));
        painter.setBrush(look::ColourOf(shape_.brush));
        // With a one-pixel pen, QPainter's outlined rectangle covers one pixel more than its size
        // in each direction. Drawing from 0 to width()-1 keeps the outline inside the widget: a
        // 100 x 50 widget gets drawRect(0, 0, 99, 49).
        painter.drawRect(0, 0, width() - 1, height() - 1);
    }

  private:
    const unit3::Shape& shape_;
};

// The Panel value is used directly as the index into panels_, so each enumerator must be below
// that array's size.
std::size_t IndexOf(Panel panel) { return static_cast<std::size_t>(panel); }

// A page with the panel's standard look: a raised one-pixel bevel, no caption.
QFrame* AddPanel(QWidget* form, const unit3::Page& page) {
    // Parented to the form, so Qt deletes the frame with the window.
    auto* panel = new QFrame(form);
    panel->setObjectName(page.name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setGeometry(RectOf(page.designed));
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, look::ColourOf(page.colour));
    palette.setColor(QPalette::WindowText, look::kBlack);
    palette.setColor(QPalette::Light, look::kWindow);
    // A raised QFrame::Panel draws its top-left edge in Light and its bottom-right edge in Dark,
    // which gives the bevel.
    palette.setColor(QPalette::Dark, QColor(0xA0, 0xA0, 0xA0));
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
    // Pages start hidden; the constructor shows PanelMain, and TForm3 shows the others.
    panel->setVisible(false);
    return panel;
}

void AddShape(QFrame* panel, const unit3::Shape& shape) {
    auto* widget = new ShapeWidget(shape, panel);
    widget->setObjectName(shape.name);
    widget->setGeometry(RectOf(shape.bounds));
}

void AddLabel(QFrame* panel, const unit3::Label& label) {
    // Captions in the tables are read as Latin-1.
    auto* widget = new QLabel(QString::fromLatin1(label.caption), panel);
    widget->setObjectName(label.name);
    widget->setFont(look::FontOf(label.font));
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, look::ColourOf(label.font.colour));
    widget->setPalette(palette);
    widget->setWordWrap(label.wordWrap);
    // An auto-sized label keeps its designed top-left corner and takes its size from its text.
    // Otherwise it keeps its designed box with the text in the top-left corner.
    if (label.autoSize) {
        widget->move(label.bounds.left, label.bounds.top);
        widget->adjustSize();
    } else {
        widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget->setGeometry(RectOf(label.bounds));
    }
}

QPushButton* AddButton(QFrame* panel, const unit3::Button& button) {
    auto* widget = new QPushButton(QString::fromLatin1(button.caption), panel);
    widget->setObjectName(button.name);
    widget->setFont(look::FontOf(unit3::kForm.font));
    widget->setGeometry(RectOf(button.bounds));
    // No button is made a default button that Enter would press on its own.
    widget->setAutoDefault(false);
    widget->setDefault(false);
    return widget;
}

QPlainTextEdit* AddLicenseBox(QFrame* panel) {
    const unit3::LicenseBox& description = unit3::kLicenseBox;
    auto* box = new QPlainTextEdit(panel);
    box->setObjectName(description.name);
    box->setGeometry(RectOf(description.bounds));
    box->setFont(look::FontOf(description.font));
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text, look::ColourOf(description.font.colour));
    palette.setColor(QPalette::Base, look::ColourOf(description.colour));
    box->setPalette(palette);
    box->setReadOnly(true);
    // Read-only, but text can still be selected with mouse or keyboard, so it can be copied.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    const std::string_view text = LicenseBoxText();
    // The length is passed explicitly, so the conversion does not depend on a terminating zero in
    // the view.
    box->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return box;
}

}  // namespace

// The order matters: pages are built, PanelMain is shown, and only then is TForm3 created, so the
// logic finds every page in place.
Form3Window::Form3Window(RegistryStore& machine) {
    const unit3::FormSettings& settings = unit3::kForm;
    setObjectName(settings.name);
    setWindowTitle(QString::fromLatin1(settings.caption));
    setWindowIcon(QIcon(QPixmap::fromImage(look::SetupIcon())));
    setFont(look::FontOf(settings.font));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, look::ColourOf(settings.colour));
    palette.setColor(QPalette::WindowText, look::ColourOf(settings.font.colour));
    setPalette(palette);
    setAutoFillBackground(true);
    // The designed bounds; the wizard's logic replaces the size with one page.
    resize(settings.designed.width, settings.designed.height);
    move(settings.designed.left, settings.designed.top);
    // The click handlers connected here call through form_ only when a button is clicked, and by
    // then form_ is set.
    BuildPages();
    panels_[IndexOf(Panel::PanelMain)]->setVisible(true);
    form_ = std::make_unique<TForm3>(*this, machine);
}

Form3Window::~Form3Window() = default;

void Form3Window::BuildPages() {
    // The first pass creates every frame, so PanelWidget finds any page during the second pass.
    for (const unit3::Page& page : unit3::kPages) {
        panels_[IndexOf(page.panel)] = AddPanel(this, page);
    }
    // Each page's controls in their tab order, which runs page by page.
    std::vector<QWidget*> tabOrder;
    for (const unit3::Page& page : unit3::kPages) {
        QFrame* panel = PanelWidget(page.panel);
        // ShapeOn returns null for a page without a shape.
        if (const unit3::Shape* shape = unit3::ShapeOn(page.panel)) AddShape(panel, *shape);
        for (const unit3::Label& label : unit3::kLabels) {
            if (label.page == page.panel) AddLabel(panel, label);
        }
        for (const unit3::Button& button : unit3::kButtons) {
            if (button.page != page.panel) continue;
            QPushButton* widget = AddButton(panel, button);
            // The form's logic is reached after construction only.
            QObject::connect(widget, &QPushButton::clicked, this,
                             [this, handler = button.onClick] { (form_.get()->*handler)(); });
            tabOrder.push_back(widget);
        }
        // The licence box follows its page's buttons in the tab chain.
        if (unit3::kLicenseBox.page == page.panel) tabOrder.push_back(AddLicenseBox(panel));
    }
    // Consecutive pairs are linked: [Button1, Button2, RichEdit1] gives Button1 to Button2, then
    // Button2 to RichEdit1.
    for (std::size_t i = 1; i < tabOrder.size(); ++i) {
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
}

QFrame* Form3Window::PanelWidget(Panel panel) const { return panels_[IndexOf(panel)]; }

// Note the argument order, top before left. Two moves keep the other coordinate each time, so the
// page ends at (left, top).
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

// For a top-level QWidget, resize sets the client area; the frame is added outside it.
void Form3Window::SetClientHeight(int height) { resize(width(), height); }

void Form3Window::SetClientWidth(int width) { resize(width, height()); }

void Form3Window::SetWindowStateNormal() { setWindowState(Qt::WindowNoState); }

void Form3Window::Close() { close(); }

// Before form_ exists, and whenever FormClose returns something other than caFree, the close is
// ignored and the window stays open.
void Form3Window::closeEvent(QCloseEvent* event) {
    if (form_ && form_->FormClose() == TCloseAction::caFree) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace velmor::setup
