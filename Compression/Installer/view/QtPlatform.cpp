#include "QtPlatform.h"

#include <QApplication>

#include "Form3Window.h"
#include "QtMessageBoxes.h"

namespace velmor::setup {
namespace {

// Shows the wizard as the main window and runs the message loop until the window closes.
class QtWizardApplication final : public WizardApplication {
  public:
    void Run(RegistryStore& machine) override {
        Form3Window form3(machine);
        form3.show();
        QApplication::exec();
    }
};

}  // namespace

struct QtPlatform::Parts {
    Parts(int& argc, char** argv) : application(argc, argv) {}

    QApplication application;
    QtMessageBoxes boxes;
    QtWizardApplication wizard;
};

QtPlatform::QtPlatform(int& argc, char** argv) : parts_(std::make_unique<Parts>(argc, argv)) {}

QtPlatform::~QtPlatform() = default;

MessageBoxes& QtPlatform::Boxes() { return parts_->boxes; }

WizardApplication& QtPlatform::Application() { return parts_->wizard; }

}  // namespace velmor::setup
