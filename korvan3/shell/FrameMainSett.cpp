/*
 * Builds the station-wide settings panel in five tabs. Most controls act at once through optional
 * callbacks in TSettingsHost, the shared settings record host_.settings, or the storage library
 * handle host_.storage. Fill loads the record while filling_ is set and then the disk list, and
 * FillDisks re-reads the disks from the storage library after each disk change. The host creates
 * the users page the first time the security tab is shown, and usersPageLeft runs when that tab is
 * left or when Save runs on it. Save takes only the event-log address, the type filter and the
 * logging switch, and does nothing before the first Fill.
 */
#include "korvan3/shell/FrameMainSett.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "common/DateTime.h"
#include "common/K3Logger.h"
#include "korvan3/archive/BackupCommand.h"
#include "korvan3/controls/Skin.h"
#include "korvan3/events/EventNames.h"
#include "korvan3/events/EventTypes.h"
#include "korvan3/events/K3EventsLog.h"
#include "korvan3/shell/MainSettings.h"
#include "korvan3/shell/SettingsTexts.h"
#include "platform/MessageBox.h"
#include "Vaultdev.h"

namespace k3 {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
// Looks up a translated text in the MainSett section of the settings texts.
QString text(const char* key) { return settingsText("MainSett", key); }
constexpr int kLetterRole = Qt::UserRole;
constexpr int kMaxLoggerIP = 35;   // the settings record's String[35]
// Upper limit of the minimum-free-space box, in MB.
constexpr int kMaxMinFreeMB = 300000;
// Upper limit of the auto-sync interval: one year in hours.
constexpr int kMaxSyncHours = 24 * 365;

// Returns the letters the storage library records on now; empty without a storage handle or when
// the library returns null.
std::string recordLetters(std::uint32_t storage) {
    const char* l = storage ? GetDiskLetters(storage) : nullptr;
    return l ? l : "";
}
// Reads the library's disk list as a length-prefixed buffer: buf[0] holds the count and the
// letters follow, so {3,'C','D','E'} gives "CDE". Without storage, the zeroed buffer gives an
// empty string.
std::string candidateLetters(std::uint32_t storage) {
    std::uint8_t buf[256] = {};
    if (storage) GetFullDiskList(storage, buf);
    return std::string(reinterpret_cast<const char*>(buf + 1), buf[0]);
}
} // namespace

// Remembers each form label with its text key so ReloadLang can translate it again.
QLabel* TFrameMainSett::label(const char* key) {
    auto* l = new QLabel;
    labels_.push_back({l, key});
    return l;
}

// The tab order (main, MS, write, security, event log) fixes the indices used by ReloadLang,
// pageChanged and Save, where 3 is the security tab.
TFrameMainSett::TFrameMainSett(TSettingsHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    setObjectName("FrameMainSett");
    auto* top = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("mainPages");
    top->addWidget(pages_);

    // Main Sett
    auto* mainPage = new QWidget;
    auto* mainForm = new QFormLayout(mainPage);
    cbLang = new QComboBox;
    cbLang->setObjectName("cbLang");
    // The item order must match TLang's values, because the index is cast to TLang and Fill maps
    // Lang back to an index.
    for (const char* name : {"Українська", "English", "Русский"}) cbLang->addItem(QString::fromUtf8(name));
    cbSkin = new QComboBox;
    cbSkin->setObjectName("cbSkin");
    chkCpu = new QCheckBox;
    chkCpu->setObjectName("chkShowCPUUsage");
    chkTime = new QCheckBox;
    chkTime->setObjectName("chkShowTime");
    btnExport = new QPushButton;
    btnExport->setObjectName("btnExport");
    btnImport = new QPushButton;
    btnImport->setObjectName("btnImport");
    btnSync = new QPushButton;
    btnSync->setObjectName("btnSync");
    chkAutoSync = new QCheckBox;
    chkAutoSync->setObjectName("chkAutoSync");
    seSyncInterval = new QSpinBox;
    seSyncInterval->setObjectName("seSyncInterval");
    seSyncInterval->setRange(1, kMaxSyncHours);
    mainForm->addRow(label("s_language"), cbLang);
    mainForm->addRow(label("s_skin"), cbSkin);
    mainForm->addRow(chkCpu);
    mainForm->addRow(chkTime);
    auto* transfer = new QHBoxLayout;
    transfer->addWidget(btnExport);
    transfer->addWidget(btnImport);
    mainForm->addRow(transfer);
    mainForm->addRow(btnSync);
    auto* sync = new QHBoxLayout;
    sync->addWidget(chkAutoSync);
    sync->addWidget(seSyncInterval);
    sync->addStretch();
    mainForm->addRow(sync);
    pages_->addTab(mainPage, {});

    // MS
    auto* msPage = new QWidget;
    auto* msLayout = new QVBoxLayout(msPage);
    chkPaintLogo = new QCheckBox;
    chkPaintLogo->setObjectName("chkPaintLogo");
    msLayout->addWidget(chkPaintLogo);
    msLayout->addStretch();
    pages_->addTab(msPage, {});

    // write
    auto* writePage = new QWidget;
    auto* writeLayout = new QVBoxLayout(writePage);
    disks_ = new QListWidget;
    disks_->setObjectName("disks");
    writeLayout->addWidget(disks_, 1);
    btnRefresh = new QPushButton;
    btnRefresh->setObjectName("btnRefresh");
    writeLayout->addWidget(btnRefresh);
    auto* writeForm = new QFormLayout;
    seDiskLim = new QSpinBox;
    seDiskLim->setObjectName("seDiskLim");
    seDiskLim->setRange(0, kMaxMinFreeMB);
    cbDiskFull = new QComboBox;
    cbDiskFull->setObjectName("cbDiskFull");
    // Two placeholder items whose index is the disk-full action; ReloadLang gives them their
    // texts.
    cbDiskFull->addItems({QString(), QString()});
    writeForm->addRow(label("s_disk_lim"), seDiskLim);
    writeForm->addRow(label("s_disk_full"), cbDiskFull);
    writeLayout->addLayout(writeForm);
    pages_->addTab(writePage, {});

    // security: the users page is made when first shown.
    security_ = new QWidget;
    security_->setObjectName("security");
    // The layout is created now so pageChanged can add the users page to it later.
    new QVBoxLayout(security_);
    pages_->addTab(security_, {});

    // EVENT LOG
    auto* logPage = new QWidget;
    auto* logLayout = new QVBoxLayout(logPage);
    chkLogEvents = new QCheckBox;
    chkLogEvents->setObjectName("chkLogEvents");
    logLayout->addWidget(chkLogEvents);
    edtLoggerIP = new QLineEdit;
    edtLoggerIP->setObjectName("edtLoggerIP");
    edtLoggerIP->setMaxLength(kMaxLoggerIP);
    logLayout->addWidget(edtLoggerIP);
    eventTypes_ = new QListWidget;
    eventTypes_->setObjectName("eventTypes");
    logLayout->addWidget(eventTypes_, 1);
    btnViewer = new QPushButton;
    btnViewer->setObjectName("btnViewer");
    logLayout->addWidget(btnViewer);
    pages_->addTab(logPage, {});

    // At once: each control to its owner.
    connect(cbLang, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The index is cast to TLang; -1, sent when the combo is emptied, is ignored.
        if (!filling_ && i >= 0 && host_.setLanguage) host_.setLanguage(static_cast<TLang>(i));
    });
    connect(cbSkin, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        // Fill's clear() of the skin list sends an empty name, which is ignored here.
        if (!filling_ && !name.isEmpty() && host_.setSkin) host_.setSkin(name);
    });
    connect(chkCpu, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_ && host_.showCpuUsage) host_.showCpuUsage(on);
    });
    connect(chkTime, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_ && host_.showTime) host_.showTime(on);
    });
    connect(btnExport, &QPushButton::clicked, this, [this] { if (host_.exportSettings) host_.exportSettings(); });
    connect(btnImport, &QPushButton::clicked, this, [this] {
        // After a successful import the controls are refilled from the new settings and onImported
        // is called.
        if (!host_.importSettings || !host_.importSettings()) return;
        Fill();
        if (onImported) onImported();
    });
    connect(btnSync, &QPushButton::clicked, this, [this] { if (host_.synchronizeClocks) host_.synchronizeClocks(); });
    // The interval in hours is turned into days for now(); 12 hours adds 0.5.
    auto nextSync = [this] {
        if (host_.setNextSync) host_.setNextSync(now() +
                                                 host_.settings->sync_interval / 24.0);
    };
    // Turning sync on stores the current interval and schedules the next run; turning it off
    // schedules nothing.
    connect(chkAutoSync, &QCheckBox::toggled, this, [this, nextSync](bool on) {
        if (filling_) return;
        host_.settings->synchronize_time = on;
        host_.settings->sync_interval = seSyncInterval->value();
        if (on) nextSync();
    });
    connect(seSyncInterval, &QSpinBox::valueChanged, this, [this, nextSync](int hours) {
        if (filling_) return;
        host_.settings->sync_interval = hours;
        if (host_.settings->synchronize_time) nextSync();
    });
    connect(chkPaintLogo, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_ && host_.setPaintLogo) host_.setPaintLogo(on);
    });
    // Only the user's ticks reach diskTicked, and the letter comes from the item's data, not its
    // text.
    connect(disks_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (filling_) return;
        const QString letter = item->data(kLetterRole).toString();
        if (!letter.isEmpty()) diskTicked(letter.at(0).toLatin1(), item->checkState() == Qt::Checked);
    });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { FillDisks(); });
    connect(seDiskLim, &QSpinBox::valueChanged, this, [this](int mb) {
        if (filling_) return;
        host_.settings->MinFreeSize = mb;
        // The storage library takes the limit in bytes, so 500 MB is passed as 524288000.
        if (host_.storage) SetMinFreeSize(host_.storage, static_cast<std::int64_t>(mb) * 1048576);
    });
    connect(cbDiskFull, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (filling_ || i < 0) return;
        // The index is stored as the disk-full action and passed to the library.
        host_.settings->DiskFullAct = static_cast<std::uint8_t>(i);
        if (host_.storage) SetDiskFullAction(host_.storage, static_cast<std::uint8_t>(i));
    });
    connect(btnViewer, &QPushButton::clicked, this, [this] {
        if (host_.openEventViewer) host_.openEventViewer(edtLoggerIP->text().trimmed().toStdString());
    });
    connect(pages_, &QTabWidget::currentChanged, this, [this](int i) { pageChanged(i); });
    ReloadLang();
}

void TFrameMainSett::ReloadLang() {
    pages_->setTabText(0, text("s_tab_main"));
    pages_->setTabText(1, text("s_tab_ms"));
    pages_->setTabText(2, text("s_tab_write"));
    pages_->setTabText(3, text("s_tab_security"));
    pages_->setTabText(4, text("s_tab_event_log"));
    for (const auto& l : labels_) l.label->setText(text(l.key));
    chkCpu->setText(text("s_show_cpu"));
    chkTime->setText(text("s_show_time"));
    btnExport->setText(text("s_export"));
    btnImport->setText(text("s_import"));
    btnSync->setText(text("s_sync_now"));
    chkAutoSync->setText(text("s_auto_sync"));
    chkPaintLogo->setText(text("s_paint_logo"));
    btnRefresh->setText(text("s_refresh"));
    cbDiskFull->setItemText(0, text("s_rewrite"));
    cbDiskFull->setItemText(1, text("s_stopRec"));
    chkLogEvents->setText(text("s_log_events"));
    btnViewer->setText(text("s_open_viewer"));
    edtLoggerIP->setPlaceholderText("localhost");
    // The event types are named in the station's language (Events.lng).
    if (eventTypes_->count() && host_.settings) {
        const auto names = events::eventTypeNames(langCode(host_.settings->Lang));
        for (int type = 0; type < eventTypes_->count() && type < events::kEventTypeCount; ++type)
            eventTypes_->item(type)->setText(qs(names[static_cast<std::size_t>(type)]));
    }
}

void TFrameMainSett::Fill() {
    filling_ = true;
    const TK3MainSettingsStruct& s = *host_.settings;
    // Languages beyond the three listed fall back to the first item.
    cbLang->setCurrentIndex(static_cast<int>(s.Lang) <= 2 ? static_cast<int>(s.Lang) : 0);
    cbSkin->clear();
    cbSkin->addItems(skinList());
    // Skin folders are found without regard to letter case.
    cbSkin->setCurrentIndex(cbSkin->findText(qs(s.SkinName), Qt::MatchFixedString));
    chkCpu->setChecked(s.ShowCPUUsage);
    chkTime->setChecked(s.ShowTime);
    chkAutoSync->setChecked(s.synchronize_time);
    // A stored interval outside 1..kMaxSyncHours is clamped, so 0 shows as 1. The handler does not
    // store the clamped value because filling_ is set.
    seSyncInterval->setValue(std::clamp(s.sync_interval, 1, kMaxSyncHours));
    // Without the host callback, the logo box shows as ticked.
    chkPaintLogo->setChecked(host_.paintLogo ? host_.paintLogo() : true);
    chkLogEvents->setChecked(s.LogEvents);
    // shownLoggerIP_ lets Save tell whether the user edited the address.
    shownLoggerIP_ = s.LoggerIP;
    edtLoggerIP->setText(qs(s.LoggerIP));
    eventTypes_->clear();
    const auto names = events::eventTypeNames(langCode(s.Lang));
    for (int type = 0; type < events::kEventTypeCount; ++type) {
        auto* item = new QListWidgetItem(qs(names[static_cast<std::size_t>(type)]), eventTypes_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Each type's tick comes from the event log's filter.
        item->setCheckState(eventsLog().FilterByte(type) ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
    // Once set, filled_ lets Save run.
    filled_ = true;
    FillDisks();
}

// Lists every candidate disk and ticks the ones the storage library records on; the library, not
// the settings record, is the source.
void TFrameMainSett::FillDisks() {
    filling_ = true;
    disks_->clear();
    const std::string record = recordLetters(host_.storage);
    for (char letter : candidateLetters(host_.storage)) {
        auto* item = new QListWidgetItem(QString(QChar(letter)) + ":\\", disks_);
        item->setData(kLetterRole, QString(QChar(letter)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(record.find(letter) != std::string::npos ? Qt::Checked : Qt::Unchecked);
    }
    seDiskLim->setValue(std::clamp(host_.settings->MinFreeSize, 0, kMaxMinFreeMB));
    // Any nonzero disk-full action from the library shows as the second item.
    if (host_.storage) cbDiskFull->setCurrentIndex(GetDiskFullAction(host_.storage) ? 1 : 0);
    filling_ = false;
}

// Adds or removes one letter, passed to the library as a one-character string.
void TFrameMainSett::diskTicked(char letter, bool on) {
    if (!host_.storage) return;
    const char letters[2] = {letter, 0};
    if (on) {
        AddDiskLetter(host_.storage, letters);
    } else {
        // The letters left after removal are worked out first, to detect when the last record disk
        // is removed.
        std::string left = recordLetters(host_.storage);
        std::erase(left, letter);
        DelDiskLetter(host_.storage, letters);
        if (left.empty()) {
            // The library never records on no disk: without one it takes every
            // candidate disk, the system's own included. The operator is told.
            const std::string now = recordLetters(host_.storage);
            WriteLog("Settings: the last record disk was removed; the storage library records on every disk: " + now);
            platform::MessageBox(text("s_disk_fallback")
                                     .arg(qs(now))
                                     .toStdString(),
                                 "Korvan 3", platform::MB_ICONWARNING);
        }
    }
    // Stores at most the first 10 letters the library now records on.
    host_.settings->DiskLetters = recordLetters(host_.storage).substr(0, 10);
    // The list shows what the library records on now.
    FillDisks();
}

void TFrameMainSett::pageChanged(int index) {
    // The users page is built once, on the first visit to the security tab, if the host offers a
    // maker.
    if (index == 3 && !usersPage_ && host_.makeUsersPage) {
        usersPage_ = host_.makeUsersPage();
        if (usersPage_) security_->layout()->addWidget(usersPage_);
    }
    // The users are saved as their page is left.
    if (lastPage_ == 3 && index != 3 && host_.usersPageLeft) host_.usersPageLeft();
    // lastPage_ lets the next change tell whether the security tab was left.
    lastPage_ = index;
}

void TFrameMainSett::Save() {
    if (!filled_) return;   // nothing shown yet, nothing to take
    TK3MainSettingsStruct& s = *host_.settings;
    // The address is trimmed and cut to kMaxLoggerIP characters, and it is stored only when it
    // differs from what Fill showed.
    const std::string address = edtLoggerIP->text().trimmed().left(kMaxLoggerIP).toStdString();
    if (address != shownLoggerIP_) {
        s.LoggerIP = address;
        shownLoggerIP_ = address;
    }
    for (int type = 0; type < eventTypes_->count() && type < events::kEventTypeCount; ++type)
        eventsLog().SetFilterByte(type, eventTypes_->item(type)->checkState() == Qt::Checked);
    const bool on = chkLogEvents->isChecked();
    // The log is switched only when its state changes, using the stored address.
    if (on != eventsLog().Logging()) eventsLog().Switch(on, s.LoggerIP);
    s.LogEvents = on;
    eventsLog().SaveFilter();
    // Saving while the security tab is open saves the users too, just as leaving the tab would.
    if (pages_->currentIndex() == 3 && host_.usersPageLeft) host_.usersPageLeft();
}

} // namespace k3
