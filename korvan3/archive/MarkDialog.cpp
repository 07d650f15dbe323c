// The mark dialog and the mark commands of the toolbar and the cell menu.
#include "korvan3/archive/MarkDialog.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <mutex>

#include "korvan3/archive/Mark.h"
#include "korvan3/core/Cam.h"

namespace k3 {

namespace {

// One mutex guards both hook slots.
std::mutex& hookLock() {
    static std::mutex m;
    return m;
}
// Function-local statics are created on first use, so the hooks work even when set during static
// initialisation of other files.
std::function<std::string(const std::string&, const std::string&)>& langSlot() {
    static std::function<std::string(const std::string&, const std::string&)> f;
    return f;
}
std::function<std::optional<std::string>()>& answerSlot() {
    static std::function<std::optional<std::string>()> f;
    return f;
}

// The hook is copied under the lock and called outside it. A lookup that itself calls setLangText
// therefore cannot deadlock. An empty answer falls back to the default.
std::string lang(const std::string& key, const std::string& def) {
    std::function<std::string(const std::string&, const std::string&)> f;
    {
        std::lock_guard lk(hookLock());
        f = langSlot();
    }
    if (!f) return def;
    std::string s = f(key, def);
    return s.empty() ? def : s;
}

} // namespace

TFormAddMark::TFormAddMark(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Fixed at 568 by 301 pixels; the layout gives the memo all spare height (stretch 1) and the
    // button its natural height.
    setFixedSize(568, 301);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mmo1 = new QPlainTextEdit(this);
    mmo1->setObjectName("mmo1");
    btn1 = new QPushButton(QStringLiteral("Ok"), this);
    btn1->setObjectName("btn1");
    layout->addWidget(mmo1, 1);
    layout->addWidget(btn1);
    // Ok goes through confirm so the text is captured before the dialog closes.
    connect(btn1, &QPushButton::clicked, this, [this] { confirm(); });
}

void TFormAddMark::setLangText(std::function<std::string(const std::string&, const std::string&)> lookup) {
    std::lock_guard lk(hookLock());
    langSlot() = std::move(lookup);
}

void TFormAddMark::setAnswer(std::function<std::optional<std::string>()> answer) {
    std::lock_guard lk(hookLock());
    answerSlot() = std::move(answer);
}

void TFormAddMark::reloadLang() {
    setWindowTitle(QString::fromStdString(lang("s_Mark", "MARK")));
    btn1->setText(QString::fromStdString(lang("s_Ok", "Ok")));
}

void TFormAddMark::changeEvent(QEvent* e) {
    // The labels are reloaded before the base class handles the event.
    if (e->type() == QEvent::LanguageChange) reloadLang();
    QDialog::changeEvent(e);
}

void TFormAddMark::showEvent(QShowEvent* e) {
    reloadLang();
    // Cleared on every show so a rejected dialog never carries text from an earlier run.
    MarkText.clear();
    // Centred on the main window (the parent's top-level window).
    if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr) {
        const QRect g = main->frameGeometry();
        // rect() is in the dialog's own coordinates, so subtracting its centre from the main
        // window's centre gives the top-left corner that centres the dialog.
        move(g.center() - rect().center());
    }
    QDialog::showEvent(e);
    // Focus is set after the base showEvent so the memo gets it once the window is visible.
    mmo1->setFocus();
}

void TFormAddMark::confirm() {
    // The text is stored before accept(), so an Accepted result from exec() always comes with
    // MarkText filled.
    MarkText = mmo1->toPlainText().toStdString();
    accept();
}

std::optional<std::string> TFormAddMark::ask(QWidget* parent) {
    std::function<std::optional<std::string>()> answer;
    {
        std::lock_guard lk(hookLock());
        answer = answerSlot();
    }
    // With an answer hook installed no dialog is created, and the hook's result, nullopt included,
    // is returned as it is.
    if (answer) return answer();
    TFormAddMark dlg(parent);
    // Closing the window or pressing Esc rejects the dialog and gives nullopt.
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.MarkText;
}

bool TMarkList::AddMark(const std::string& DiskLetters, const std::string& server, const std::string& cam,
                        TMarkType MarkType, TDateTime Date, QWidget* parent) {
    // The written mark's Date is the one passed in, captured before the dialog opened.
    if (auto text = TFormAddMark::ask(parent)) AddMark(DiskLetters, *text, server, cam, MarkType, Date);
    return false;
}

bool markCamera(TCam& cam, const std::string& diskLetters, QWidget* parent) {
    // Locked or failed cameras return before anything starts recording.
    if (cam.Locked() || cam.State == TCamState::csError) return false;
    // Recording starts before the dialog, so it runs while the note is typed and is not stopped if
    // the dialog is cancelled.
    if (!cam.Rec) cam.StartRec(TRecType::rtAlarm);
    auto text = TFormAddMark::ask(parent);
    if (!text) return false;
    // now() is read after the dialog closes, so the mark's moment is when OK was pressed, not when
    // the button was clicked.
    return TMarkList::AddMark(diskLetters, *text, cam.ServerName, cam.Name, TMarkType::mtK3Manual, now());
}

void markCameraFromMenu(TCam& cam, const std::string& diskLetters, QWidget* parent) {
    // StartRec() without an argument uses the camera's current record type, unlike the alarm type
    // of markCamera.
    if (!cam.Rec) cam.StartRec();
    // Here now() is evaluated before the dialog opens, so the mark's moment is when the menu item
    // was chosen.
    TMarkList::AddMark(diskLetters, cam.ServerName, cam.Name, TMarkType::mtK3Manual, now(), parent);
}

} // namespace k3
