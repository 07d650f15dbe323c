// TFormAddBoard: the board search and its check list.
#include "korvan3/devices/AddBoardForm.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "korvan3/shell/ShellTexts.h"
#include "platform/MessageBox.h"

namespace k3 {

// Takes the two probes by value and keeps them for search(); a probe left empty counts as that
// maker being absent.
TFormAddBoard::TFormAddBoard(Probe hikvisionPresent, Probe dahuaPresent, QWidget* parent)
    : QDialog(parent), hikvision_(std::move(hikvisionPresent)), dahua_(std::move(dahuaPresent)) {
    setObjectName("FormAddBoard");
    auto* top = new QVBoxLayout(this);
    chklst1 = new QListWidget(this);
    chklst1->setObjectName("chklst1");
    top->addWidget(chklst1);
    auto* buttons = new QHBoxLayout;
    btn1 = new QPushButton(this);
    btn2 = new QPushButton("OK", this);
    btn3 = new QPushButton(this);
    const char* names[] = {"btn1", "btn2", "btn3"};
    int i = 0;
    for (QPushButton* b : {btn1, btn2, btn3}) {
        b->setObjectName(names[i++]);
        // With auto-default off, none of the three buttons becomes the dialog's default button
        // when it takes focus.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    top->addLayout(buttons);
    connect(btn1, &QPushButton::clicked, this, [this] { search(); });
    connect(btn2, &QPushButton::clicked, this, [this] {
        // Result is set before closing so AddBoard can tell OK from Cancel or the window's close
        // box, both of which leave it false.
        Result = true;
        accept();
    });
    connect(btn3, &QPushButton::clicked, this, [this] {
        Result = false;
        reject();
    });
    // Called last, once the buttons exist, since it sets the texts of btn1 and btn3.
    ReloadLang();
    resize(260, 200);
}

void TFormAddBoard::ReloadLang() {
    setWindowTitle(shellQText("s_add_board"));
    btn1->setText(shellQText("s_board_search"));
    btn3->setText(shellQText("s_Cancel_button"));
}

void TFormAddBoard::search() {
    // Clearing first keeps a repeated search from listing a maker twice and drops earlier check
    // marks.
    chklst1->clear();
    auto add = [this](const char* maker) {
        auto* item = new QListWidgetItem(maker, chklst1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    };
    // Each probe runs only when it is set, and a maker is listed, unchecked, only when its probe
    // returns true.
    if (hikvision_ && hikvision_()) add("HIKVISION");
    if (dahua_ && dahua_()) add("DAHUA");
    if (chklst1->count() == 0) platform::MessageBox(shellText("s_boards_not_found"), "", platform::MB_OK);
}

bool TFormAddBoard::checked(const QString& maker) const {
    // The first item with exactly that text decides; a maker that is not listed counts as
    // unchecked.
    for (int i = 0; i < chklst1->count(); ++i)
        if (chklst1->item(i)->text() == maker) return chklst1->item(i)->checkState() == Qt::Checked;
    return false;
}

} // namespace k3
