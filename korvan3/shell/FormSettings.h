// TFormSettings: the station's settings window ("Korvan 3 Settings"). On the
// left the settings tree (TSettingTree): the main options, then every source
// with its cameras (sub-channel cameras right after their camera), each with
// a check box that marks the targets of "copy to all selected". On the right
// the frame of the selected item: TFrameMainSett, TFrameServerSettings or
// TFrameCamSettings.
//
// A frame's values applied "on save" are taken when another item is clicked
// or the window hides; values applied "at once" go to their owner as the
// control changes. The tree is rebuilt each time the window is shown.
// User-interface thread only.
#pragma once

#include <QDialog>
#include <QTreeWidget>

#include <vector>

#include "korvan3/shell/SettingsHost.h"

class QStackedWidget;

namespace k3 {

class TCam;
class TCamServer;
class TFrameMainSett;
class TFrameServerSettings;
class TFrameCamSettings;

class TSettingTree : public QTreeWidget {
    Q_OBJECT
public:
    enum class Kind { Main, Server, Cam };
    explicit TSettingTree(QWidget* parent = nullptr);

    // Main options first, then the sources of the camera tree in order.
    void Rebuild(TCamTree& tree, const QString& mainCaption);
    static Kind kindOf(const QTreeWidgetItem* item);
    static TCamServer* serverOf(const QTreeWidgetItem* item);
    static TCam* camOf(const QTreeWidgetItem* item);
    QTreeWidgetItem* mainItem() const { return topLevelItemCount() ? topLevelItem(0) : nullptr; }
    QTreeWidgetItem* itemOf(const TCam* cam) const;
    QTreeWidgetItem* itemOf(const TCamServer* server) const;
    // The cameras whose box is ticked, in tree order.
    std::vector<TCam*> checkedCams() const;
};

class TFormSettings : public QDialog {
    Q_OBJECT
public:
    explicit TFormSettings(TSettingsHost host, QWidget* parent = nullptr);
    ~TFormSettings() override;

    TSettingTree* tree() const { return tree_; }
    TFrameMainSett* mainFrame() const { return main_; }
    TFrameServerSettings* serverFrame() const { return server_; }
    TFrameCamSettings* camFrame() const { return cam_; }
    // The frame shown now.
    QWidget* shownFrame() const;
    // Texts again in the language of the moment.
    void ReloadLang();
    // The station is ending: the window lets go of the sources and cameras.
    void Detach();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void itemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void saveShown();
    void showItem(QTreeWidgetItem* item);
    // The tree again after a source gained or lost a camera; ticks and the
    // shown camera stay.
    void rebuildKeeping();

    TSettingsHost host_;
    TSettingTree* tree_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    TFrameMainSett* main_ = nullptr;
    TFrameServerSettings* server_ = nullptr;
    TFrameCamSettings* cam_ = nullptr;
    bool rebuilding_ = false;
};

} // namespace k3
