// TFormAuthirization: the login window. Full screen, borderless and always
// on top, a darkened picture of the desktop behind a small centred panel
// with the login, the password, "OK" and "Cancel". It confirms against the
// user list it is given (TAuthorization) and holds the keyboard while the
// operator lock-down is on.
#pragma once

#include <QDialog>
#include <QImage>

class QLineEdit;
class QPushButton;

namespace k3 {

class TAuthorization;
class TDesktopLock;

class TFormAuthirization : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kWrongLogin = "Incorrect login or password!";

    TFormAuthirization(TAuthorization& users, TDesktopLock* lock, QWidget* parent = nullptr);
    ~TFormAuthirization() override;

    // Shows the window modally; true when it ended with "OK".
    bool Run();
    // "OK" or Enter in either field.
    void Confirm();

protected:
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void setFieldColour(const QString& colour);

    TAuthorization& users_;
    TDesktopLock* lock_;
    QLineEdit* edt1 = nullptr;   // login
    QLineEdit* edt2 = nullptr;   // password
    QPushButton* btn1 = nullptr; // "OK"
    QPushButton* btn2 = nullptr; // "Cancel"
    QWidget* pnl1 = nullptr;           // the login panel
    QImage img1;                       // the darkened desktop
};

} // namespace k3
