// The wizard's window in Qt 6 Widgets: the form Form3 with its six pages, each page a raised
// 430 x 300 panel on a navy ground. The window owns the wizard's logic (TForm3) and forwards its
// buttons and close requests to it; the logic moves, shows and hides the pages through WizardView.
//
// Every control carries its name as its Qt object name (PanelMain, Button1, Label6, RichEdit1...).
#pragma once

#include <QFrame>
#include <QWidget>
#include <array>
#include <memory>

#include "RegistryStore.h"
#include "Unit3.h"
#include "WizardView.h"

class QCloseEvent;

namespace velmor::setup {

class Form3Window final : public QWidget, public WizardView {
  public:
    // `machine` is the store that Install writes into; it must outlive the window.
    explicit Form3Window(RegistryStore& machine);
    ~Form3Window() override;

    TForm3& Form() { return *form_; }
    QFrame* PanelWidget(Panel panel) const;

    // WizardView
    void MovePanel(Panel panel, int top, int left) override;
    void SetPanelVisible(Panel panel, bool visible) override;
    PanelSize SizeOf(Panel panel) const override;
    void SetClientHeight(int height) override;
    void SetClientWidth(int width) override;
    void SetWindowStateNormal() override;
    void Close() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildPages();

    std::array<QFrame*, 6> panels_{};  // children of this window, indexed by Panel
    std::unique_ptr<TForm3> form_;
};

}  // namespace velmor::setup
