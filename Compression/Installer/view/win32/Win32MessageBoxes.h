// Message boxes with MessageBoxA: no owner window, no icon, the caption as the box's title.
#pragma once

#include "WizardServices.h"

namespace velmor::setup {

class Win32MessageBoxes final : public MessageBoxes {
  public:
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    void Inform(const std::string& caption, const std::string& text) override;
    void ShowException(const std::string& what) override;
};

}  // namespace velmor::setup
