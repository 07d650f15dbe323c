// TK3PopupMenu: the operator's context menus - one for a camera row and one
// for a source row of the camera tree, one for the tree with nothing
// selected, one for a cell that shows a camera. Each is built from a fixed
// item table (a caption-table tag and a picture index per position), adapts
// captions, pictures and enabled states to the object it opens for, and runs
// the command bound to the clicked position.
//
// The object a menu was opened for (LastObject) is looked up again before a
// command runs: a camera or source deleted while its menu was open, or a cell
// freed meanwhile, is never touched.
//
// User-interface thread only.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QString>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvan3/core/Vocabulary.h"

namespace k3 {

class TCam;
class TCamServer;
class TCamTree;
class TK3MultiScreen;
class TOneScreen;
class TK3PopupMenu;

// The kinds of context menus. The main program builds the first four; the
// last four name the archive player program's menus.
enum class TMenuType { mtMCam, mtMServer, mtMScreen, mtMTree, mtPScreen, mtPCam, mtPTree, mtPServer };

// What the menus need of the program around them.
struct TK3PopupMenuHost {
    TCamTree* tree = nullptr;
    // The main multi-screen (full screen of the cell menu).
    std::function<TK3MultiScreen*()> mainScreen;
    // The current user's right of a kind (TUserRight: urAddCam for adding).
    std::function<bool(int kind)> hasRight;
    // The board dialog and the add-device dialog.
    std::function<void()> addBoard;
    std::function<void()> addDevice;
    // The record storage instance's disk letters (marks).
    std::function<std::string()> diskLetters;
    // A picture of the main window's menu image list (null icon when none).
    std::function<QIcon(int index)> picture;
    // The rename box: nullopt when the operator cancels.
    std::function<std::optional<QString>(const QString& title, const QString& prompt)> inputBox;
    // Add mark: a camera that does not record starts recording, then the
    // mark dialog.
    std::function<void(TCam&)> addMark;
    // Extra items after the table for the camera or source the camera or
    // source menu opens for (a camera's detectors, the simulated boards'
    // "Test" submenu, a ZELK
    // server's commands, serving boards, a remote channel's stream); called as the menu adapts, after the extras of
    // the previous opening are removed. Null arguments: the object is gone.
    std::function<void(TK3PopupMenu&, TCam*, TCamServer*)> extras;
};

class TK3PopupMenu : public QMenu {
    Q_OBJECT
public:
    static constexpr int kCaptionCount = 28;
    using TObject = std::variant<std::monostate, TCam*, TCamServer*, TOneScreen*>;

    TK3PopupMenu(TMenuType type, TK3PopupMenuHost host, QWidget* parent = nullptr);

    const TMenuType MenuType;
    // The camera, source or cell the menu was opened for last; kept after it
    // closes (the click handler reads it).
    TObject LastObject;

    // LastObject := obj; adapt the items; show the menu at `globalPos`.
    void Popup(const QPoint& globalPos, TObject obj);
    // Adapts the items to LastObject (part of Popup).
    void Adapt();
    // Runs the command of the item at `position` for LastObject.
    void Click(int position);

    // Reads the caption table from section "K3Menus_" + code of `file` (keys
    // PM_0 ... PM_27), then relabels the items. A file, section or key that
    // is missing gives the built-in English caption. False when relabelling
    // failed.
    bool ReloadLang(TLang lang, const std::filesystem::path& file);
    // The same with the shipped "Lang/Menus.lng".
    bool ReloadLang(TLang lang);

    // The program-wide caption table, entry by entry.
    static QString Caption(int index);
    // The item at a table position (null past the table).
    QAction* item(int position) const;
    int itemCount() const { return static_cast<int>(items_.size()); }

private:
    struct ItemDef {
        int tag;
        int picture;
    };
    static std::vector<ItemDef> table(TMenuType type);
    void setItem(int position, int entry, int picture);
    void relabel();
    // Removes and frees every item that is not the table's (the extras).
    void clearExtras();
    bool mayAdd() const;
    // LastObject when it still exists (else null).
    TCam* liveCam() const;
    TCamServer* liveServer() const;
    TOneScreen* liveCell() const;

    void camCommand(int position, TCam& cam);
    void serverCommand(int position, TCamServer& server);
    void cellCommand(int position, TOneScreen& cell, TCam& cam);
    void commonCommand(int position);
    void rename(const std::string& current, const std::function<void(const std::string&)>& apply);

    TK3PopupMenuHost host_;
    std::vector<ItemDef> defs_;
    std::vector<QAction*> items_;
    QPointer<TOneScreen> lastCell_;   // guards a TOneScreen* in LastObject
};

} // namespace k3
