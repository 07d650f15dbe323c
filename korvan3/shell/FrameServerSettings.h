// TFrameServerSettings: the settings of one source. "general": label (on
// save), name display and state check (at once); "Connection": address,
// port, account, transport and camera type of an IP device or a ZELK relay
// server, applied with "apply"; "Share board": serving a capture board
// source to other stations; "ZELK SERVER": administration of a relay
// server (its general data, its cameras, its users).
#pragma once

#include <QWidget>

#include "korvan3/shell/SettingsHost.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace k3 {

class TCamServer;
class TZELKServer;

class TFrameServerSettings : public QWidget {
    Q_OBJECT
public:
    explicit TFrameServerSettings(TSettingsHost& host, QWidget* parent = nullptr);

    void Fill(TCamServer* server);
    // Applies the on-save values to the source shown (if it still exists).
    void Save();
    void ReloadLang();
    TCamServer* server() const { return server_; }
    QTabWidget* pages() const { return pages_; }
    // The nine camera types of the connection page.
    static const char* const kCamTypes[9];

private:
    bool alive() const;
    void applyConnection();
    void shareTicked(bool on);
    void fillZelk();

    TSettingsHost& host_;
    TCamServer* server_ = nullptr;
    bool filling_ = false;
    QTabWidget* pages_ = nullptr;
    QWidget* general_ = nullptr;
    QWidget* connection_ = nullptr;
    QWidget* share_ = nullptr;
    QWidget* zelk_ = nullptr;
    // general
    QLineEdit* edtLabel = nullptr;
    QCheckBox* chkShowName = nullptr;
    QCheckBox* chkCheckState = nullptr;
    // Connection
    QLineEdit* edtAddress = nullptr;
    QSpinBox* sePort = nullptr;
    QLineEdit* edtLogin = nullptr;
    QLineEdit* edtPassword = nullptr;
    QRadioButton* rbTcp = nullptr;
    QRadioButton* rbUdp = nullptr;
    QComboBox* cbCamType = nullptr;
    QPushButton* btnApply = nullptr;
    // Share board
    QLineEdit* edtShareLogin = nullptr;
    QLineEdit* edtSharePassword = nullptr;
    QSpinBox* seSharePort = nullptr;
    QCheckBox* chkShare = nullptr;
    // ZELK SERVER
    QSpinBox* seZelkPort = nullptr;
    QLineEdit* edtZelkName = nullptr;
    QLineEdit* edtZelkAddress = nullptr;
    QLabel* lblZelkVersion = nullptr;
    QPushButton* btnZelkPort = nullptr;
    QPushButton* btnZelkName = nullptr;
    QPushButton* btnZelkAddress = nullptr;
    QPushButton* btnZelkReboot = nullptr;
    QListWidget* zelkCams_ = nullptr;
    QPushButton* btnZelkAddCam = nullptr;
    QPushButton* btnZelkDelCam = nullptr;
    QListWidget* zelkUsers_ = nullptr;
    QPushButton* btnZelkAddUser = nullptr;
    QPushButton* btnZelkDelUser = nullptr;
    QCheckBox* chkZelkAdmin = nullptr;
};

} // namespace k3
