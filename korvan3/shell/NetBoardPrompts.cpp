// The dialogs of NetBoardPrompts.h.
#include "korvan3/shell/NetBoardPrompts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

#include "korvan3/shell/ShellTexts.h"

namespace k3 {

namespace {

// Ports up to 65525 leave room for the info port (port + 10).
constexpr int kMaxBasePort = 65525;

// Creates the field as a child of the dialog, which deletes it; a secret field shows password
// echo.
QLineEdit* lineEdit(QDialog& d, const char* name, const QString& text = {}, bool secret = false) {
    auto* e = new QLineEdit(text, &d);
    e->setObjectName(name);
    if (secret) e->setEchoMode(QLineEdit::Password);
    return e;
}

// QSpinBox clamps the given value into 1..kMaxBasePort, so an out-of-range current port shows as
// the nearest limit.
QSpinBox* portBox(QDialog& d, int value) {
    auto* p = new QSpinBox(&d);
    p->setObjectName("netPort");
    p->setRange(1, kMaxBasePort);
    p->setValue(value);
    return p;
}

// OK and Cancel end the dialog's exec with Accepted or Rejected.
void addButtons(QDialog& d, QFormLayout* form) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    buttons->setObjectName("netButtons");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    form->addRow(buttons);
}

} // namespace

// Runs a modal dialog prefilled with the current values.
std::optional<TServingRequest> askServing(QWidget* parent, const TServingRequest& current) {
    QDialog d(parent);
    d.setObjectName("servingDialog");
    d.setWindowTitle(shellQText("s_serve_title"));
    auto* form = new QFormLayout(&d);
    auto* port = portBox(d, current.port);
    auto* user = lineEdit(d, "netUser", QString::fromStdString(current.userName));
    auto* password = lineEdit(d, "netPassword", QString::fromStdString(current.passWord), true);
    form->addRow(shellQText("s_serve_port"), port);
    form->addRow(shellQText("s_serve_user"), user);
    form->addRow(shellQText("s_serve_password"), password);
    addButtons(d, form);
    // Cancel or closing the window gives no request, so the caller keeps its current values.
    if (d.exec() != QDialog::Accepted) return std::nullopt;
    // The fields are still alive here because they belong to the dialog, which lives until this
    // function returns.
    return TServingRequest{port->value(), user->text().toStdString(), password->text().toStdString()};
}

} // namespace k3
