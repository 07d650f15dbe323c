// TFormAddBoard: the board dialog. Its search lists the makers of the
// capture boards installed in this PC; the camera tree adds one board source
// per checked maker (AddDevices.h).
#pragma once

#include <QDialog>

#include <functional>

class QListWidget;
class QPushButton;

namespace k3 {

class TFormAddBoard : public QDialog {
    Q_OBJECT
public:
    // Whether the boards of a maker are present (their library initialises).
    using Probe = std::function<bool()>;
    TFormAddBoard(Probe hikvisionPresent, Probe dahuaPresent, QWidget* parent = nullptr);

    QPushButton* btn1;     // search
    QPushButton* btn2;     // OK
    QPushButton* btn3;     // cancel
    QListWidget* chklst1;  // the makers found, each with a check box
    bool Result = false;   // closed with OK

    // Fills chklst1 with "HIKVISION" and "DAHUA" as found; "Boards not
    // found" when neither is.
    void search();
    // Whether an item of that text is listed and checked.
    bool checked(const QString& maker) const;
    // Takes the current language's texts (title and buttons).
    void ReloadLang();

private:
    Probe hikvision_;
    Probe dahua_;
};

} // namespace k3
