// The Qt side of the program: the application object, message boxes and the wizard's window.
// The header names no Qt type, so the program's entry stays free of the toolkit.
#pragma once

#include <memory>

#include "WizardServices.h"

namespace velmor::setup {

class QtPlatform {
  public:
    // Starts the Qt application; `argc` and `argv` must outlive this object.
    QtPlatform(int& argc, char** argv);
    ~QtPlatform();

    QtPlatform(const QtPlatform&) = delete;
    QtPlatform& operator=(const QtPlatform&) = delete;

    MessageBoxes& Boxes();
    WizardApplication& Application();

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace velmor::setup
