/*
 * Builds the login window: a frameless, stay-on-top dialog the size of the primary screen, with a
 * fixed 300×150 panel that is centred again on every resize. Run takes a darkened picture of the
 * screen before showing the dialog modally, and paintEvent draws that picture behind the panel.
 * Each time the window is shown, both fields are cleared and the login field gets focus. Confirm
 * checks the pair with TAuthorization: a match accepts, and a mismatch turns the fields red, shows
 * an error and rejects. When a TDesktopLock is given, the window is registered with it from
 * construction to destruction.
 */
#include "korvan3/shell/FormAuthirization.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "korvan3/shell/Authorization.h"
#include "korvan3/shell/DesktopLock.h"
#include "korvan3/shell/ShellTexts.h"
#include "platform/MessageBox.h"

namespace k3 {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
} // namespace

TFormAuthirization::TFormAuthirization(TAuthorization& users, TDesktopLock* lock, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), users_(users), lock_(lock) {
    setObjectName("FormAuthirization");
    setWindowTitle("Korvan 3");
    pnl1 = new QWidget(this);
    pnl1->setObjectName("pnl1");
    pnl1->setAutoFillBackground(true);
    pnl1->setStyleSheet("#pnl1 { background: rgb(48,52,58); border: 1px solid rgb(110,116,124); border-radius: 6px; }"
                        " QLabel { color: white; }");
    auto* grid = new QGridLayout(pnl1);
    grid->setContentsMargins(18, 16, 18, 16);
    grid->setVerticalSpacing(8);
    auto* title = new QLabel("Korvan 3", pnl1);
    title->setStyleSheet("font: bold 14pt;");
    grid->addWidget(title, 0, 0, 1, 2, Qt::AlignHCenter);
    grid->addWidget(new QLabel(qs(shellText("s_Login")), pnl1), 1, 0);
    edt1 = new QLineEdit(pnl1);
    edt1->setObjectName("edt1");
    edt1->setMaxLength(64);
    grid->addWidget(edt1, 1, 1);
    grid->addWidget(new QLabel(qs(shellText("s_PassWord")), pnl1), 2, 0);
    edt2 = new QLineEdit(pnl1);
    edt2->setObjectName("edt2");
    edt2->setEchoMode(QLineEdit::Password);
    edt2->setMaxLength(64);
    grid->addWidget(edt2, 2, 1);
    btn1 = new QPushButton(qs(shellText("s_Ok")), pnl1);
    btn1->setObjectName("btn1");
    btn2 = new QPushButton(qs(shellText("s_Cancel_button")), pnl1);
    btn2->setObjectName("btn2");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn1);
    buttons->addWidget(btn2);
    grid->addLayout(buttons, 3, 0, 1, 2);
    pnl1->setFixedSize(300, 150);
    connect(btn1, &QPushButton::clicked, this, &TFormAuthirization::Confirm);
    connect(btn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(edt1, &QLineEdit::returnPressed, this, &TFormAuthirization::Confirm);
    connect(edt2, &QLineEdit::returnPressed, this, &TFormAuthirization::Confirm);
    // Without a primary screen the dialog keeps its default size.
    if (const QScreen* scr = QGuiApplication::primaryScreen()) setGeometry(scr->geometry());
    if (lock_) lock_->addWindow(this);
}

TFormAuthirization::~TFormAuthirization() {
    // Removing the window here pairs with addWindow in the constructor.
    if (lock_) lock_->removeWindow(this);
}

bool TFormAuthirization::Run() {
    // The desktop as it is before the window covers it, darkened.
    img1 = QImage();
    if (QScreen* scr = QGuiApplication::primaryScreen()) {
        // grabWindow(0) captures the whole screen. This happens before exec, so the login window
        // is not in the picture.
        img1 = scr->grabWindow(0).toImage();
        if (!img1.isNull()) {
            QPainter p(&img1);
            // Black with alpha 130 out of 255 dims the picture by about half.
            p.fillRect(img1.rect(), QColor(0, 0, 0, 130));
        }
    }
    return exec() == QDialog::Accepted;
}

void TFormAuthirization::setFieldColour(const QString& colour) {
    // Both fields always get the same colours.
    const QString css = QString("QLineEdit { background: %1; color: black; }").arg(colour);
    edt1->setStyleSheet(css);
    edt2->setStyleSheet(css);
}

void TFormAuthirization::Confirm() {
    if (users_.Confirm(edt1->text().toStdString(), edt2->text().toStdString())) {
        accept();
        return;
    }
    setFieldColour("rgb(255,120,120)");
    platform::MessageBox(kWrongLogin, "", platform::MB_ICONERROR);
    // A wrong login also ends the dialog, so Run returns false here just as it does for Cancel.
    reject();
}

void TFormAuthirization::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    edt1->clear();
    edt2->clear();
    // White clears the red left by an earlier failed attempt.
    setFieldColour("white");
    edt1->setFocus();
    // Activating and raising the window after the base show puts the focused login field in front,
    // above other windows.
    activateWindow();
    raise();
}

void TFormAuthirization::resizeEvent(QResizeEvent*) {
    // For example, on a 1920×1080 window the panel is placed at (810, 465).
    pnl1->move((width() - pnl1->width()) / 2, (height() - pnl1->height()) / 2);
}

void TFormAuthirization::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Without a picture, the dialog is filled with a plain dark colour.
    if (!img1.isNull()) p.drawImage(rect(), img1);
    else p.fillRect(rect(), QColor(24, 26, 30));
}

} // namespace k3
