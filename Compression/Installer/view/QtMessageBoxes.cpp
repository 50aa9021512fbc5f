/*
 * Shows the wizard's questions, notices and errors in modal Qt message boxes with no icon, except
 * that errors use the critical icon. Each call blocks in exec() until the box is dismissed.
 */
#include "QtMessageBoxes.h"

#include <QMessageBox>

namespace velmor::setup {
namespace {

// Narrow strings are read in the local 8-bit encoding, up to their first zero.
QString FromNarrow(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

}  // namespace

bool QtMessageBoxes::AskYesNo(const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, FromNarrow(caption), FromNarrow(text),
                    QMessageBox::Yes | QMessageBox::No);
    // Yes is the default, so Enter answers yes.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void QtMessageBoxes::Inform(const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, FromNarrow(caption), FromNarrow(text), QMessageBox::Ok);
    box.exec();
}

void QtMessageBoxes::ShowException(const std::string& what) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Setup"), FromNarrow(what),
                    QMessageBox::Ok);
    box.exec();
}

}  // namespace velmor::setup
