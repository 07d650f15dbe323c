// TFormAddMark: the mark dialog of the toolbar's mark button and the cell
// menu's mark item - a memo filling the window and an "Ok" button along the
// bottom edge, 568 x 301, centred on the main window. markCamera is the
// toolbar's whole action on the camera in focus.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace k3 {

class TCam;

class TFormAddMark : public QDialog {
    Q_OBJECT
public:
    explicit TFormAddMark(QWidget* parent = nullptr);

    // Caption and button text from the language strings; default "MARK"
    // and "Ok". The shell installs the lookup (key, default) -> text.
    static void setLangText(std::function<std::string(const std::string& key, const std::string& def)> lookup);

    // Runs the dialog modally: the typed text when confirmed. Headless runs
    // and tests may answer instead of showing it (setAnswer).
    static std::optional<std::string> ask(QWidget* parent);
    // Null: show the real dialog.
    static void setAnswer(std::function<std::optional<std::string>()> answer);

    std::string MarkText;
    QPlainTextEdit* mmo1 = nullptr;
    QPushButton* btn1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    // A new language while the dialog is open relabels it.
    void changeEvent(QEvent* e) override;

private:
    void confirm();
    void reloadLang();
};

// The toolbar's mark button on the camera in focus: only a camera that is
// not locked and not in the error state; records it (alarm) first if it does
// not record; asks for the note; on OK writes the mark (mtK3Manual, now).
// True when a mark was written.
bool markCamera(TCam& cam, const std::string& diskLetters, QWidget* parent = nullptr);
// The context menus' mark item: a camera that does not record starts
// recording with its current record type, then the dialog form of AddMark.
void markCameraFromMenu(TCam& cam, const std::string& diskLetters, QWidget* parent = nullptr);

} // namespace k3
