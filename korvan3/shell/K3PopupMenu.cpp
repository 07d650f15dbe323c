/*
 * Builds each context menu from a per-type table of caption tags and picture indices, one action
 * per position, each wired to Click with that position. Captions come from one static table shared
 * by every menu; it starts as the built-in English and ReloadLang replaces it. Popup stores the
 * object and calls Adapt, which rewrites captions, pictures and enabled states and re-adds the
 * host's extras, then shows the menu. Click looks the object up again through liveCam, liveServer
 * or liveCell, dispatches to the menu's command function, and for tree rows also runs
 * commonCommand. The host's callbacks supply rights, pictures, dialogs and the main screen.
 */
#include "korvan3/shell/K3PopupMenu.h"

#include <algorithm>
#include <exception>

#include "common/LangFile.h"
#include "korvan3/archive/ArchiveCam.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/archive/BackupCommand.h"
#include "korvan3/shell/K3User.h"
#include "korvan3/shell/lang/LangBuiltIn.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"

namespace k3 {

namespace {

// Caption-table entries and pictures of the adapting items.
enum Entry : int {
    // Indices into the caption table, as passed to Caption and setItem.
    eShow = 1, eHide = 2, eStartRec = 4, eStopRec = 5, eArchive = 7, eLive = 8, eProportional = 10,
    eFullPicture = 11, eRenameTitle = 19, eRenamePrompt = 20, eFullScreen = 26, eNormalScreen = 27
};
// Indices handed to host_.picture; pRecord is not used in this file.
enum Picture : int {
    pRecord = 0, pArchive = 4, pShow = 5, pHide = 6, pStartRec = 7, pStopRec = 8, pLive = 19
};
// Positions of the commands, per menu.
enum CamPos : int { cAddBoard, cAddDevice, cDelete, cSep, cRename, cShow, cRecord, cSnapshot, cFastView, cProportional, cMark };
// Position 5 of the mtMServer table is the {4, 0} record entry, whose caption Adapt switches
// between start and stop.
enum ServerPos : int { sRename = 4, sRecordAll = 5 };
// Matches the mtMScreen table. pcFullScreen is the {-1, 12} entry: relabel makes it a separator,
// and Adapt's setItem turns it into a captioned item.
enum CellPos : int { pcStop, pcRecord, pcSnapshot, pcArchive, pcProportional, pcMark, pcSep, pcFullScreen };

constexpr int kFastViewMinutes = 10;

// The program-wide caption table; starts as the built-in English.
std::array<QString, TK3PopupMenu::kCaptionCount>& captions() {
    // Filled once, on the first call, with BuiltInMenuCaption for every index. Because every menu
    // reads this one table, ReloadLang on one menu changes the text the other menus get at their
    // next relabel or Adapt.
    static std::array<QString, TK3PopupMenu::kCaptionCount> table = [] {
        std::array<QString, TK3PopupMenu::kCaptionCount> t;
        for (int i = 0; i < TK3PopupMenu::kCaptionCount; ++i) t[static_cast<std::size_t>(i)] = BuiltInMenuCaption(i);
        return t;
    }();
    return table;
}

// The cameras the source's record-all acts on: the ones the user may see,
// live ones (an archive pseudo-camera does not record).
std::vector<TCam*> recordableCams(const TCamServer& server) {
    std::vector<TCam*> cams;
    for (const auto& cam : server.CamList)
        if (!cam->Locked() && cam->CType != TCamType::ctArchive) cams.push_back(cam.get());
    return cams;
}

// With no recordable camera this returns true. The item then reads as stop, and a click stops
// nothing. Example: three recordable cameras, two recording, gives false.
bool allRecord(const TCamServer& server) {
    for (TCam* cam : recordableCams(server))
        if (!cam->Rec) return false;
    return true;
}

} // namespace

TK3PopupMenu::TK3PopupMenu(TMenuType type, TK3PopupMenuHost host, QWidget* parent)
    : QMenu(parent), MenuType(type), host_(std::move(host)), defs_(table(type)) {
    // One action per table entry, in order, so items_[pos] and defs_[pos] always line up. Each
    // lambda captures its own pos. Icons are set only here and by setItem; relabel never touches
    // them.
    for (std::size_t pos = 0; pos < defs_.size(); ++pos) {
        QAction* a = addAction(QString());
        connect(a, &QAction::triggered, this, [this, pos] { Click(static_cast<int>(pos)); });
        items_.push_back(a);
        if (host_.picture && defs_[pos].picture >= 0) a->setIcon(host_.picture(defs_[pos].picture));
    }
    relabel();
}

// Each entry is {caption tag, picture}; a tag of -1 marks a separator. The archive player's types
// get an empty table, so item() returns null for every position.
std::vector<TK3PopupMenu::ItemDef> TK3PopupMenu::table(TMenuType type) {
    switch (type) {
    case TMenuType::mtMCam:
        return {{13, 3}, {14, 1}, {15, 2}, {-1, -1}, {16, 13}, {1, -1}, {4, 0}, {6, 9}, {7, 4}, {9, 10}, {12, 11}};
    case TMenuType::mtMServer:
        return {{13, 3}, {14, 1}, {15, 2}, {-1, -1}, {16, 13}, {4, 0}};
    case TMenuType::mtMTree:
        return {{13, 3}, {14, 1}};
    case TMenuType::mtMScreen:
        return {{2, 6}, {3, 0}, {6, 9}, {7, 4}, {9, 10}, {12, 11}, {-1, -1}, {-1, 12}};
    default:
        return {};   // the archive player's menus are not built here
    }
}

QAction* TK3PopupMenu::item(int position) const {
    // Returns null outside [0, itemCount()).
    return position >= 0 && position < itemCount() ? items_[static_cast<std::size_t>(position)] : nullptr;
}

QString TK3PopupMenu::Caption(int index) {
    return index >= 0 && index < kCaptionCount ? captions()[static_cast<std::size_t>(index)] : QString();
}

// The text and icon stay until the next setItem or relabel. relabel restores only the table
// caption and keeps the icon.
void TK3PopupMenu::setItem(int position, int entry, int picture) {
    QAction* a = item(position);
    if (!a) return;
    a->setSeparator(false);
    a->setText(Caption(entry));
    // With no picture callback, or a negative picture, the icon is cleared.
    a->setIcon(host_.picture && picture >= 0 ? host_.picture(picture) : QIcon());
}

void TK3PopupMenu::relabel() {
    for (std::size_t pos = 0; pos < items_.size(); ++pos) {
        QAction* a = items_[pos];
        const int tag = defs_[pos].tag;
        // The table tag decides separator or text each time, undoing any setItem made on that
        // position.
        if (tag < 0) {
            // A separator: a line only (Qt would draw a caption beside it).
            a->setText(QString());
            a->setSeparator(true);
        } else {
            a->setSeparator(false);
            a->setText(Caption(tag));
        }
    }
}

void TK3PopupMenu::clearExtras() {
    // The loop walks a copy of the action list, so removing and deleting inside it is allowed.
    // Table items are kept; everything the extras callback added goes.
    for (QAction* a : actions()) {
        if (std::find(items_.begin(), items_.end(), a) != items_.end()) continue;
        removeAction(a);
        if (QMenu* sub = a->menu(); sub && sub->parent() == this) delete sub;   // frees its menu action too
        else if (a->parent() == this) delete a;
    }
}

bool TK3PopupMenu::ReloadLang(TLang lang, const std::filesystem::path& file) {
    try {
        // Other languages read the bare "K3Menus_" section.
        const bool known = lang == TLang::lUKR || lang == TLang::LENG || lang == TLang::lRUS;
        const std::string section = "K3Menus_" + (known ? langCode(lang) : std::string());
        const auto read = TLangFile::Open(file);
        const TLangFile& builtIn = BuiltInLangFile(TBuiltInLangFile::Menus);
        for (int i = 0; i < kCaptionCount; ++i) {
            const std::string key = "PM_" + std::to_string(i);
            std::optional<std::string> text;
            // ValueExists comes before ReadText so that a key that is present but empty keeps its
            // empty text. Only a missing file, section or key falls back to the built-in
            // "K3Menus_ENG" text.
            if (read && read->ValueExists(section, key)) text = read->ReadText(section, key, "");
            captions()[static_cast<std::size_t>(i)] =
                QString::fromStdString(text.value_or(builtIn.ReadText("K3Menus_ENG", key, "")));
        }
        // Only this menu's items are relabelled, although the caption table is shared.
        relabel();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TK3PopupMenu::ReloadLang(TLang lang) { return ReloadLang(lang, platform::findLangFile("Menus.lng")); }

// With no rights callback, adding and deleting are allowed.
bool TK3PopupMenu::mayAdd() const { return !host_.hasRight || host_.hasRight(urAddCam); }

TCam* TK3PopupMenu::liveCam() const {
    auto* const* cam = std::get_if<TCam*>(&LastObject);
    // The pointer is only compared against the tree, never dereferenced, until the tree confirms
    // it still holds the camera.
    return cam && host_.tree && host_.tree->ContainsCam(*cam) ? *cam : nullptr;
}

TCamServer* TK3PopupMenu::liveServer() const {
    auto* const* server = std::get_if<TCamServer*>(&LastObject);
    return server && host_.tree && host_.tree->ContainsServer(*server) ? *server : nullptr;
}

TOneScreen* TK3PopupMenu::liveCell() const {
    auto* const* cell = std::get_if<TOneScreen*>(&LastObject);
    // lastCell_ is a QPointer and becomes null when the cell is destroyed, so a freed cell no
    // longer equals the stored raw pointer.
    return cell && lastCell_ == *cell ? *cell : nullptr;
}

void TK3PopupMenu::Popup(const QPoint& globalPos, TObject obj) {
    // The object has to be stored before Adapt reads it. popup() returns at once, and the click
    // arrives later through triggered, still reading LastObject.
    LastObject = obj;
    if (auto* const* cell = std::get_if<TOneScreen*>(&obj)) lastCell_ = *cell;
    Adapt();
    popup(globalPos);
}

void TK3PopupMenu::Adapt() {
    switch (MenuType) {
    case TMenuType::mtMCam:
        if (TCam* cam = liveCam()) {
            const bool locked = cam->Locked();
            // Show and record captions follow the camera's current state.
            if (cam->Displayed) setItem(cShow, eHide, pHide);
            else setItem(cShow, eShow, pShow);
            if (cam->Rec) setItem(cRecord, eStopRec, pStopRec);
            else setItem(cRecord, eStartRec, pStartRec);
            // A locked camera keeps its captions, but show, record, snapshot and mark are
            // disabled.
            for (int pos : {cShow, cRecord, cSnapshot, cMark}) item(pos)->setEnabled(!locked);
            item(cProportional)->setText(Caption(cam->Proportional() ? eFullPicture : eProportional));
            // Fast view is disabled for archive cameras as well as locked ones.
            item(cFastView)->setEnabled(!cam->ArchiveCam && !locked);
        }
        // Extras from the last opening are removed on every adapt, even when the camera is gone.
        // The callback then gets a null camera.
        clearExtras();
        if (host_.extras) host_.extras(*this, liveCam(), nullptr);
        break;
    case TMenuType::mtMServer:
        // Example: of three recordable cameras, two recording, the item reads as start, and a
        // click starts only the third.
        if (TCamServer* server = liveServer()) item(sRecordAll)->setText(Caption(allRecord(*server) ? eStopRec : eStartRec));
        clearExtras();
        if (host_.extras) host_.extras(*this, nullptr, liveServer());
        break;
    case TMenuType::mtMScreen:
        try {
            TOneScreen* cell = liveCell();
            // When the cell is gone or shows no camera, the record, archive and proportional items
            // keep their previous text.
            TCam* cam = cell ? cell->PlayedCam() : nullptr;
            if (cam) {
                if (cam->Rec) setItem(pcRecord, eStopRec, pStopRec);
                else setItem(pcRecord, eStartRec, pStartRec);
                if (cam->CType == TCamType::ctArchive) setItem(pcArchive, eLive, pLive);
                else setItem(pcArchive, eArchive, pArchive);
                item(pcProportional)->setText(Caption(cam->Proportional() ? eFullPicture : eProportional));
            }
            // Full screen is the main screen's: the other monitors' windows
            // cover their screens already.
            TK3MultiScreen* main = host_.mainScreen ? host_.mainScreen() : nullptr;
            // False when the cell is gone or no main screen is known, which hides the full-screen
            // pair.
            const bool onMain = cell && main && cell->multiScreen() == main;
            item(pcSep)->setVisible(onMain);
            item(pcFullScreen)->setVisible(onMain);
            // The caption is set even when the item is hidden. Picture 12 is the same one the
            // table gives this position.
            setItem(pcFullScreen, main && main->FullScreen() ? eNormalScreen : eFullScreen, 12);
        } catch (...) {
            platform::MessageBox("POpup popup", "", platform::MB_ICONERROR);
        }
        break;
    default:
        break;
    }
    // The add and delete items follow the add right on the tree-side menus. The tree menu's table
    // has no delete position.
    if (MenuType == TMenuType::mtMCam || MenuType == TMenuType::mtMServer || MenuType == TMenuType::mtMTree) {
        const bool allowed = mayAdd();
        item(cAddBoard)->setEnabled(allowed);
        item(cAddDevice)->setEnabled(allowed);
        if (QAction* del = MenuType == TMenuType::mtMTree ? nullptr : item(cDelete)) del->setEnabled(allowed);
    }
}

void TK3PopupMenu::Click(int position) {
    if (MenuType == TMenuType::mtMScreen) {
        try {
            TOneScreen* cell = liveCell();
            TCam* cam = cell ? cell->PlayedCam() : nullptr;
            // A cell command also needs the camera the cell plays to still be in the tree.
            // host_.tree is checked here because cellCommand uses it.
            if (cam && host_.tree && host_.tree->ContainsCam(cam)) cellCommand(position, *cell, *cam);
        } catch (...) {
            platform::MessageBox("POpup click", "", platform::MB_ICONERROR);
        }
        return;
    }
    try {
        if (MenuType == TMenuType::mtMCam) {
            // A camera or source that has left the tree skips its own command, but commonCommand
            // still runs.
            if (TCam* cam = liveCam()) camCommand(position, *cam);
        } else if (MenuType == TMenuType::mtMServer) {
            if (TCamServer* server = liveServer()) serverCommand(position, *server);
        }
        commonCommand(position);
    } catch (...) {
        // The tree menus' commands report nothing of their own.
    }
}

void TK3PopupMenu::commonCommand(int position) {
    // Only positions 0 to 2 are common, and the tree menu has no delete. The right is checked
    // again at click time, not only when the menu adapts.
    if (position > cDelete || (MenuType == TMenuType::mtMTree && position == cDelete)) return;
    if (!mayAdd()) return;
    switch (position) {
    case cAddBoard:
        if (host_.addBoard) host_.addBoard();
        break;
    case cAddDevice:
        if (host_.addDevice) host_.addDevice();
        break;
    case cDelete: {
        // The selection the menu was opened for, if it still exists.
        const bool selected = (liveCam() && host_.tree->selectedCam() == liveCam()) ||
                              (liveServer() && host_.tree->selectedServer() == liveServer());
        if (selected) host_.tree->DelSelected();
        break;
    }
    default:
        break;
    }
}

void TK3PopupMenu::rename(const std::string& current, const std::function<void(const std::string&)>& apply) {
    if (!host_.inputBox) return;
    // The prompt is the caption, then " :", then the current name.
    const QString prompt = Caption(eRenamePrompt) + QStringLiteral(" :") + QString::fromStdString(current);
    const std::optional<QString> answer = host_.inputBox(Caption(eRenameTitle), prompt);
    if (!answer) return;   // cancelled: the text stays
    apply(answer->toStdString());
    // The tree is redrawn after the operator confirms, even when apply wrote nothing because the
    // object had gone.
    if (host_.tree) host_.tree->Draw();
}

void TK3PopupMenu::camCommand(int position, TCam& cam) {
    // Read once; rename and proportional ignore it, and the other commands skip a locked camera.
    const bool locked = cam.Locked();
    switch (position) {
    case cRename:
        rename(cam.Caption, [this, &cam](const std::string& text) {
            // The box is modal: look the camera up again before writing.
            if (host_.tree->ContainsCam(&cam)) cam.Caption = text;
        });
        break;
    case cShow:
        if (locked) break;
        if (cam.Displayed) cam.Stop();
        else cam.Play();   // the first free cell of the main multi-screen
        break;
    case cRecord:
        if (locked) break;
        if (cam.Rec) cam.StopRec(TRecType::rtManual);
        else cam.StartRec(TRecType::rtManual);
        break;
    case cSnapshot:
        if (!locked) cam.screenShot();
        break;
    case cFastView:
        if (locked || cam.ArchiveCam || !cam.Server) break;
        // A non-null return is the new archive camera; it is selected and the tree redrawn
        // asynchronously.
        if (TCam* arch = addArchiveCam(*cam.Server, cam, kFastViewMinutes)) {
            host_.tree->SelectCam(arch);
            host_.tree->DrawAsync();
        }
        break;
    case cProportional:
        // Not gated by the lock, unlike the other state changes.
        cam.SetProportional(!cam.Proportional());
        break;
    case cMark:
        if (!locked && host_.addMark) host_.addMark(cam);
        break;
    default:
        break;
    }
}

void TK3PopupMenu::serverCommand(int position, TCamServer& server) {
    switch (position) {
    case sRename:
        rename(server.SLabel(), [this, &server](const std::string& text) {
            if (host_.tree->ContainsServer(&server)) server.SetSLabel(text);
        });
        break;
    case sRecordAll: {
        const auto cams = recordableCams(server);
        // Stops every recordable camera when all record; otherwise starts only the ones that do
        // not, leaving the rest running.
        if (allRecord(server)) {
            for (TCam* cam : cams) cam->StopRec(TRecType::rtManual);
        } else {
            for (TCam* cam : cams)
                if (!cam->Rec) cam->StartRec(TRecType::rtManual);
        }
        break;
    }
    default:
        break;
    }
}

void TK3PopupMenu::cellCommand(int position, TOneScreen& cell, TCam& cam) {
    // No lock check here: the cell commands act on whatever camera the cell plays.
    switch (position) {
    case pcStop:
        cam.Stop();
        break;
    case pcRecord:
        if (cam.Rec) cam.StopRec(TRecType::rtManual);
        else cam.StartRec(TRecType::rtManual);
        break;
    case pcSnapshot:
        cam.screenShot();
        break;
    case pcArchive:
        if (!cam.Server) break;
        // The returned camera, live or archive, is the one now shown in the cell, and it becomes
        // the tree's selection.
        if (TCam* now = toggleArchiveView(*cam.Server, cam, &cell)) {
            host_.tree->SelectCam(now);
            host_.tree->DrawAsync();
        }
        break;
    case pcProportional:
        cam.SetProportional(!cam.Proportional());
        break;
    case pcMark:
        if (host_.addMark) host_.addMark(cam);
        break;
    case pcFullScreen:
        // Toggles only from a cell of the main multi-screen, the same test Adapt uses to show the
        // item.
        if (TK3MultiScreen* main = host_.mainScreen ? host_.mainScreen() : nullptr; main && cell.multiScreen() == main)
            main->SetFullScreen(!main->FullScreen());
        break;
    default:
        break;
    }
}

} // namespace k3
