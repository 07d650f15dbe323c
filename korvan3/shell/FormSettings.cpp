/*
 * Builds the settings window and its tree. TSettingTree lists a main item, then each source with
 * its cameras. Every item stores its kind and a raw pointer to its TCamServer or TCam, which
 * serverOf and camOf read back. TFormSettings pairs the tree with a stack of three frames: when
 * the current item changes, the shown frame is saved, then the frame for the new item is filled
 * and shown. Rebuilds set rebuilding_ so the item changes they cause neither save nor refill a
 * frame.
 */
#include "korvan3/shell/FormSettings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStackedWidget>

#include "korvan3/core/CamTree.h"
#include "korvan3/shell/FrameCamSettings.h"
#include "korvan3/shell/FrameMainSett.h"
#include "korvan3/shell/FrameServerSettings.h"
#include "korvan3/shell/SettingsTexts.h"

namespace k3 {

namespace {
constexpr int kKindRole = Qt::UserRole;
constexpr int kObjectRole = Qt::UserRole + 1;
QString qs(const std::string& s) { return QString::fromStdString(s); }

QTreeWidgetItem* makeItem(const QString& text, TSettingTree::Kind kind, const void* object) {
    auto* item = new QTreeWidgetItem(QStringList{text});
    item->setData(0, kKindRole, static_cast<int>(kind));
    // The item stores the pointer as an integer and does not own the object, so it stays valid
    // only while that camera tree object lives.
    item->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

void addCam(QTreeWidgetItem* parent, const TCam& cam) {
    // The return comes before the sub-channel loop, so the sub-channels of an archive camera are
    // left out as well.
    if (cam.CType == TCamType::ctArchive) return;
    // Sub-channels are added under the source as siblings of their camera, so the tree never has
    // more than two levels below a source.
    parent->addChild(makeItem(qs(TCamTree::RowText(cam)), TSettingTree::Kind::Cam, &cam));
    // Sub-channel cameras follow their camera within the same source.
    for (const auto& sub : cam.SubChannels) addCam(parent, *sub);
}
} // namespace

TSettingTree::TSettingTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("SettingTree");
    setHeaderHidden(true);
    setColumnCount(1);
    setMinimumWidth(220);
}

void TSettingTree::Rebuild(TCamTree& tree, const QString& mainCaption) {
    clear();
    // The main item is always at index 0 and has no object; mainItem relies on this position.
    addTopLevelItem(makeItem(mainCaption, Kind::Main, nullptr));
    for (const auto& server : tree.ServerList()) {
        QString caption = qs(server->Name);
        // For example, name "Office" with label "Lab" gives the caption "Office Lab"; an empty
        // label adds nothing.
        if (!server->SLabel().empty()) caption += " " + qs(server->SLabel());
        auto* item = makeItem(caption, Kind::Server, server.get());
        addTopLevelItem(item);
        for (const auto& cam : server->CamList) addCam(item, *cam);
        item->setExpanded(true);
    }
}

TSettingTree::Kind TSettingTree::kindOf(const QTreeWidgetItem* item) {
    // A null item reads as Main.
    return item ? static_cast<Kind>(item->data(0, kKindRole).toInt()) : Kind::Main;
}

TCamServer* TSettingTree::serverOf(const QTreeWidgetItem* item) {
    if (kindOf(item) != Kind::Server) return nullptr;
    // The kind is checked first, so a main or camera item never yields a server pointer.
    return reinterpret_cast<TCamServer*>(item->data(0, kObjectRole).value<quintptr>());
}

TCam* TSettingTree::camOf(const QTreeWidgetItem* item) {
    if (kindOf(item) != Kind::Cam) return nullptr;
    return reinterpret_cast<TCam*>(item->data(0, kObjectRole).value<quintptr>());
}

QTreeWidgetItem* TSettingTree::itemOf(const TCam* cam) const {
    // Walks every item in the tree, one after another. The const_cast is needed only because the
    // iterator takes a non-const tree.
    for (QTreeWidgetItemIterator it(const_cast<TSettingTree*>(this)); *it; ++it)
        if (camOf(*it) == cam) return *it;
    return nullptr;
}

QTreeWidgetItem* TSettingTree::itemOf(const TCamServer* server) const {
    // Sources appear only at the top level, so only those items are searched.
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (serverOf(topLevelItem(i)) == server) return topLevelItem(i);
    return nullptr;
}

std::vector<TCam*> TSettingTree::checkedCams() const {
    std::vector<TCam*> out;
    for (QTreeWidgetItemIterator it(const_cast<TSettingTree*>(this)); *it; ++it)
        if ((*it)->checkState(0) == Qt::Checked)
            if (TCam* cam = camOf(*it)) out.push_back(cam);
    return out;
}

TFormSettings::TFormSettings(TSettingsHost host, QWidget* parent) : QDialog(parent), host_(std::move(host)) {
    setObjectName("FormSettings");
    auto* layout = new QHBoxLayout(this);
    tree_ = new TSettingTree(this);
    layout->addWidget(tree_);
    stack_ = new QStackedWidget(this);
    main_ = new TFrameMainSett(host_, stack_);
    server_ = new TFrameServerSettings(host_, stack_);
    cam_ = new TFrameCamSettings(host_, *tree_, stack_);
    for (QWidget* frame : std::initializer_list<QWidget*>{main_, server_, cam_}) stack_->addWidget(frame);
    layout->addWidget(stack_, 1);
    cam_->onCamerasChanged = [this] { rebuildKeeping(); };
    // An import replaced every source and camera: the tree starts again.
    main_->onImported = [this] {
        if (!host_.camTree) return;
        rebuilding_ = true;
        tree_->Rebuild(*host_.camTree, settingsText("Settings", "s_MainSett"));
        tree_->setCurrentItem(tree_->mainItem());
        rebuilding_ = false;
    };
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) { itemChanged(current, previous); });
    resize(1000, 600);
    ReloadLang();
}

TFormSettings::~TFormSettings() = default;

QWidget* TFormSettings::shownFrame() const { return stack_->currentWidget(); }

void TFormSettings::ReloadLang() {
    setWindowTitle(settingsText("Settings", "s_Caption"));
    // Only the main row is a translated text; source and camera rows come from the camera tree.
    if (QTreeWidgetItem* m = tree_->mainItem()) m->setText(0, settingsText("Settings", "s_MainSett"));
    main_->ReloadLang();
    server_->ReloadLang();
    cam_->ReloadLang();
}

void TFormSettings::Detach() {
    // With a null camera tree, showEvent, rebuildKeeping and onImported skip rebuilding.
    host_.camTree = nullptr;
    tree_->clear();
}

void TFormSettings::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) ReloadLang();
    QDialog::changeEvent(e);
}

void TFormSettings::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The tree follows the camera tree of the moment; the main options come
    // first. The frame shown before was saved as the window hid.
    rebuilding_ = true;
    // rebuilding_ blocks itemChanged, so the main frame is shown explicitly below. No save happens
    // here because hideEvent already saved.
    if (host_.camTree) tree_->Rebuild(*host_.camTree, settingsText("Settings", "s_MainSett"));
    tree_->setCurrentItem(tree_->mainItem());
    rebuilding_ = false;
    showItem(tree_->mainItem());
}

void TFormSettings::rebuildKeeping() {
    if (!host_.camTree) return;
    // The shown camera and the ticks are read before Rebuild, because Rebuild deletes every item.
    TCam* shown = cam_->cam();
    const std::vector<TCam*> ticked = tree_->checkedCams();
    rebuilding_ = true;
    tree_->Rebuild(*host_.camTree, settingsText("Settings", "s_MainSett"));
    for (TCam* cam : ticked)
        if (QTreeWidgetItem* item = tree_->itemOf(cam)) item->setCheckState(0, Qt::Checked);
    // If the shown camera no longer exists, itemOf finds nothing and the current item is left as
    // Rebuild left it. While rebuilding_ is set, the camera frame is neither saved nor refilled.
    if (QTreeWidgetItem* item = tree_->itemOf(shown)) tree_->setCurrentItem(item);
    rebuilding_ = false;
}

void TFormSettings::hideEvent(QHideEvent* e) {
    // Saving before the hide passes the shown frame's on-save values to their owners.
    saveShown();
    QDialog::hideEvent(e);
}

void TFormSettings::saveShown() {
    QWidget* shown = stack_->currentWidget();
    // Only the shown frame is saved; the other frames keep the values they were filled with when
    // last shown.
    if (shown == main_) main_->Save();
    else if (shown == server_) server_->Save();
    else if (shown == cam_) cam_->Save();
}

void TFormSettings::itemChanged(QTreeWidgetItem* current, QTreeWidgetItem* /*previous*/) {
    // current is null while the tree is being cleared.
    if (rebuilding_ || !current) return;
    saveShown();
    showItem(current);
}

void TFormSettings::showItem(QTreeWidgetItem* item) {
    // The item's kind picks the frame, which is filled before it is made current.
    switch (TSettingTree::kindOf(item)) {
    case TSettingTree::Kind::Main:
        main_->Fill();
        stack_->setCurrentWidget(main_);
        break;
    case TSettingTree::Kind::Server:
        server_->Fill(TSettingTree::serverOf(item));
        stack_->setCurrentWidget(server_);
        break;
    case TSettingTree::Kind::Cam:
        cam_->Fill(TSettingTree::camOf(item));
        stack_->setCurrentWidget(cam_);
        break;
    }
}

} // namespace k3
