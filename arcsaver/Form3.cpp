// The backup program's window.
#include "arcsaver/Form3.h"
#include "arcsaver/UiConfig.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <charconv>
#include <fstream>

#include "common/K3Logger.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "platform/Volumes.h"

namespace fs = std::filesystem;

namespace k3::arcsaver {

namespace {

// Qt's fromStdString reads the bytes as UTF-8, so every text shown in the window passes through
// here as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The whole string must be one base-10 number from 0 to 0xFFFFFFFF: "255" gives 255, while "",
// "12ab", "-1", "+5" or "4294967296" give nullopt. Parse then leaves the colour unset.
std::optional<std::uint32_t> decimal(const std::string& s)
{
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < 0 || v > 0xFFFFFFFF) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// The low byte becomes red, the next byte green and the third blue; the top byte is dropped. For
// example 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor fromBgr(std::uint32_t v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }

// The files of the portable player, relative to the installation's top
// folder (the one above the program's bin/), from the shipped list.
std::vector<std::string> bundleFiles()
{
    // A missing list file leaves the stream failed, so the loop never runs and the result is
    // empty.
    std::vector<std::string> files;
    std::ifstream in(platform::findResource("Arcsaver/PlayerBundle.txt"));
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // Blank lines and lines starting with '#' are skipped.
        if (!line.empty() && line[0] != '#') files.push_back(line);
    }
    return files;
}

// The same row index is also used into Cameras_Names by checkedNames, so the rows treat
// CAMERA_INFO and Cameras_Names as parallel lists.
constexpr int kRowData = Qt::UserRole;   // row index into CAMERA_INFO / the row's path

} // namespace

// LANG, Back_Color and Font_Color are matched exactly and take the next argument. For example
// {"LANG","ENG","Back_Color","255","a.avi"} gives lang ENG, backColor 255 and files {a.avi}. A
// keyword with nothing after it falls through and is taken as a file name. An unparsable colour
// still consumes its argument and leaves the colour unset.
PlayerParameters PlayerParameters::Parse(const std::vector<std::string>& args)
{
    PlayerParameters p;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasNext = i + 1 < args.size();
        if (a == "LANG" && hasNext) {
            p.lang = args[++i];
        } else if (a == "Back_Color" && hasNext) {
            // On a bad number the value is skipped and p.backColor stays empty, so the
            // constructor's fallback colour applies.
            if (auto v = decimal(args[++i])) p.backColor = v;
        } else if (a == "Font_Color" && hasNext) {
            if (auto v = decimal(args[++i])) p.fontColor = v;
        } else if (!a.empty()) {
            // Empty arguments are dropped rather than becoming empty file rows.
            p.files.push_back(a);
        }
    }
    return p;
}

// The controls must exist before applyColors, because applyColors only recolours children that
// already exist. The white/black set here become back_/font_, which player mode falls back to for
// a missing colour.
TForm3::TForm3(const platform::VolumeTable& volumes, const std::vector<std::string>& args, QWidget* parent)
    : QWidget(parent), volumes_(volumes), controls_(volumes)
{
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientSize, kClientSize);
    buildControls();

    // Start-up step 1: white and black throughout.
    applyColors(Qt::white, Qt::black);
    // Step 2: reserve, Ukrainian, "Normal".
    Reserved_Space = My_Controls::ReadReservedSpace(platform::programFolder() / "MS.o");
    lang.set_ukrainian();
    ConverterLang = "UKR";
    cbLang_->setCurrentIndex(0);
    MODE_WORK = kNormal;

    // Both timers poll every 300 ms: Search_Timer watches the background search, and Info_Timer
    // refreshes disk space and copy progress.
    Search_Timer.setInterval(300);
    Info_Timer.setInterval(300);
    connect(&Search_Timer, &QTimer::timeout, this, [this] { SearchTimerTick(); });
    connect(&Info_Timer, &QTimer::timeout, this, [this] { InfoTimerTick(); });

    // In Qt, adding the first item to an empty combo makes it current and emits
    // currentIndexChanged. That already runs InfoTimerTick through the connection made in
    // buildControls.
    controls_.ListDisks(Disk_List);
    for (char l : Disk_List) cbDisk_->addItem(QString(QChar(l)));
    if (!Disk_List.empty()) cbDisk_->setCurrentIndex(0);

    // Player mode needs a non-empty first argument; an empty first argument keeps normal mode even
    // when more arguments follow.
    if (!args.empty() && !args.front().empty()) {
        // Player mode.
        MODE_WORK = kPlayer;
        const PlayerParameters p = PlayerParameters::Parse(args);
        if (p.lang) {
            lang.set(*p.lang);
            ConverterLang = *p.lang;
        }
        // Each colour is set on its own, so a player that passes only Font_Color keeps the white
        // background.
        applyColors(p.backColor ? fromBgr(*p.backColor) : back_, p.fontColor ? fromBgr(*p.fontColor) : font_);
        FilesFromPlayer = p.files;
        cbLang_->setEnabled(false);
        showStep1(false);
        status_->show();
        btnStop_->show();
        btnConvert_->show();
        btnBack_->hide();
        Info_Timer.start();
        step2_->show();
        step3_->show();
        info_->show();
        progress_->show();
        btnMain_->setText(q(lang("backup")));
        setListColumns();
        // One row per file, duplicates dropped (paths compared exactly: two
        // spellings of a name may be two files on Linux).
        std::sort(FilesFromPlayer.begin(), FilesFromPlayer.end());
        FilesFromPlayer.erase(std::unique(FilesFromPlayer.begin(), FilesFromPlayer.end()), FilesFromPlayer.end());
        updatingList_ = true;
        for (const std::string& file : FilesFromPlayer) {
            ARCHIVE a;
            // Source and Camera come from the file's folder, not from the file itself.
            a.Source = My_Controls::GetCameraName(fs::path(file).parent_path().string());
            a.Camera = a.Source;
            // substr clamps, so names shorter than kShortName are kept whole.
            a.Name = fs::path(file).filename().string().substr(0, My_Controls::kShortName);
            a.Size = My_Controls::FileSize(file);
            a.Location = file;
            ARCHIVE_INFO.push_back(a);
            auto* row = new QTreeWidgetItem(list_);
            row->setCheckState(0, Qt::Checked);
            row->setText(1, q(fs::path(file).filename().string()));
            row->setText(2, q(My_Controls::ToFormatSize(a.Size)));
            row->setText(3, q(file));
            row->setData(0, kRowData, q(file));
            // A negative size is counted as zero in the total.
            Archive_Size += std::max<std::int64_t>(a.Size, 0);
        }
        // This counts the rows left after duplicates were dropped.
        AllFiles = static_cast<std::int32_t>(ARCHIVE_INFO.size());
        updatingList_ = false;
    } else {
        timeStart_->setText("00:00:00");
        timeFinish_->setText("23:59:59");
        dateStart_->setDate(QDate::currentDate());
        dateFinish_->setDate(QDate::currentDate());
        showStep1(true);
    }
    ApplyTexts();
    // One refresh fills the information pane before either timer has been started.
    InfoTimerTick();
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

TForm3::~TForm3()
{
    // The copy and the search end before the window's state goes.
    bk.reset();
    search_.reset();
}

void TForm3::buildControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(4);

    // The lambda builds the bold, wrapping caption labels. It stores each one into the member it
    // is given and also returns it, so it can be used inside addWidget.
    auto caption = [this](QLabel*& label) {
        label = new QLabel(this);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        label->setWordWrap(true);
        return label;
    };

    // Step 1.
    step1_ = new QWidget(this);
    step1_->setObjectName("step1");
    auto* g1 = new QGridLayout(step1_);
    g1->setContentsMargins(0, 0, 0, 0);
    g1->addWidget(caption(capStep1_), 0, 0, 1, 3);
    lblStart_ = new QLabel(step1_);
    lblFinish_ = new QLabel(step1_);
    dateStart_ = new QDateEdit(step1_);
    dateFinish_ = new QDateEdit(step1_);
    dateStart_->setCalendarPopup(true);
    dateFinish_->setCalendarPopup(true);
    timeStart_ = new QLineEdit(step1_);
    timeFinish_ = new QLineEdit(step1_);
    for (QLineEdit* t : {timeStart_, timeFinish_}) {
        // The mask allows only digits in three two-digit groups, with a space as the blank. Every
        // user edit then passes through timeEdited.
        t->setInputMask("99:99:99; ");
        connect(t, &QLineEdit::textEdited, this, [this, t] { timeEdited(t); });
    }
    g1->addWidget(lblStart_, 1, 0);
    g1->addWidget(dateStart_, 1, 1);
    g1->addWidget(timeStart_, 1, 2);
    g1->addWidget(lblFinish_, 2, 0);
    g1->addWidget(dateFinish_, 2, 1);
    g1->addWidget(timeFinish_, 2, 2);
    step1_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    root->addWidget(step1_);

    auto* langRow = new QHBoxLayout;
    lblLanguage_ = new QLabel(this);
    cbLang_ = new QComboBox(this);
    cbLang_->addItems({"UKR", "ENG", "RUS"});
    // activated fires only on a user's choice, so setCurrentIndex in the constructor does not
    // reach languageChosen.
    connect(cbLang_, &QComboBox::activated, this, [this](int i) { languageChosen(i); });
    langRow->addWidget(lblLanguage_);
    langRow->addWidget(cbLang_);
    langRow->addStretch(1);
    root->addLayout(langRow);

    // Step 2.
    step2_ = new QWidget(this);
    step2_->setObjectName("step2");
    auto* v2 = new QVBoxLayout(step2_);
    v2->setContentsMargins(0, 0, 0, 0);
    v2->addWidget(caption(capStep2_));
    list_ = new QTreeWidget(step2_);
    list_->setRootIsDecorated(false);
    list_->setColumnCount(4);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->header()->setStretchLastSection(true);
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* it, int c) { itemChanged(it, c); });
    menu_ = new QMenu(this);
    // ApplyTexts names these two actions by position, so their order here is Select all first and
    // Deselect all second.
    menu_->addAction(QString(), this, [this] { SelectAll(); });
    menu_->addAction(QString(), this, [this] { DeselectAll(); });
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { menu_->popup(list_->viewport()->mapToGlobal(p)); });
    v2->addWidget(list_, 1);
    root->addWidget(step2_, 1);

    // Step 3.
    step3_ = new QWidget(this);
    auto* h3 = new QHBoxLayout(step3_);
    h3->setContentsMargins(0, 0, 0, 0);
    auto* v3 = new QVBoxLayout;
    v3->addWidget(caption(capStep3_));
    auto* driveRow = new QHBoxLayout;
    lblDisk_ = new QLabel(step3_);
    cbDisk_ = new QComboBox(step3_);
    lblSuffix_ = new QLabel(":\\_KorvanBackup_\\", step3_);
    // Choosing another target drive refreshes free space and drive type at once instead of waiting
    // for a tick.
    connect(cbDisk_, &QComboBox::currentIndexChanged, this, [this] { InfoTimerTick(); });
    driveRow->addWidget(lblDisk_);
    driveRow->addWidget(cbDisk_);
    driveRow->addWidget(lblSuffix_);
    driveRow->addStretch(1);
    v3->addLayout(driveRow);
    h3->addLayout(v3);

    info_ = new QWidget(step3_);
    auto* gi = new QGridLayout(info_);
    gi->setContentsMargins(0, 0, 0, 0);
    gi->addWidget(caption(capInfo_), 0, 0, 1, 2);
    // Each call puts a caption label and its value label side by side in grid row r; the caption's
    // text comes later from ApplyTexts.
    auto infoRow = [&](int r, QLabel*& label, QLabel*& value, const char* initial) {
        label = new QLabel(info_);
        value = new QLabel(initial, info_);
        gi->addWidget(label, r, 0);
        gi->addWidget(value, r, 1);
    };
    infoRow(1, lblDiskSpace_, valDiskSpace_, "0.0 Kb");
    infoRow(2, lblSpaceLeft_, valSpaceLeft_, "0.0 Kb");
    infoRow(3, lblArchiveSize_, valArchiveSize_, "0.0 Kb");
    infoRow(4, lblReserved_, valReserved_, "0.0 Kb");
    infoRow(5, lblDriveType_, valDriveType_, "");
    h3->addWidget(info_);
    root->addWidget(step3_);
    // Takes the room of the hidden list on step 1 (the list has stretch
    // when shown, so this then stays empty).
    root->addStretch(0);

    status_ = new QLabel(this);
    status_->setWordWrap(true);
    root->addWidget(status_);
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    root->addWidget(progress_);
    busy_ = new QProgressBar(this);
    busy_->setRange(0, 0);   // a marquee
    busy_->setTextVisible(false);
    root->addWidget(busy_);

    auto* buttons = new QHBoxLayout;
    btnBack_ = new QPushButton(this);
    btnStop_ = new QPushButton(this);
    btnConvert_ = new QPushButton(this);
    btnMain_ = new QPushButton(this);
    connect(btnBack_, &QPushButton::clicked, this, [this] { BackClick(); });
    connect(btnStop_, &QPushButton::clicked, this, [this] { StopClick(); });
    connect(btnConvert_, &QPushButton::clicked, this, [this] { ConvertClick(); });
    connect(btnMain_, &QPushButton::clicked, this, [this] { MainButtonClick(); });
    buttons->addWidget(btnBack_);
    buttons->addWidget(btnStop_);
    buttons->addWidget(btnConvert_);
    buttons->addStretch(1);
    buttons->addWidget(btnMain_);
    root->addLayout(buttons);

    btnMain_->setText(q(lang("next")));
    btnStop_->setEnabled(false);
    // Only step 1, the language row and the main button stay visible at start. Stop also starts
    // disabled, and only setCopyControls enables it.
    for (QWidget* w : {static_cast<QWidget*>(step2_), step3_, info_, static_cast<QWidget*>(status_),
                       static_cast<QWidget*>(progress_), static_cast<QWidget*>(busy_), static_cast<QWidget*>(btnBack_),
                       static_cast<QWidget*>(btnStop_), static_cast<QWidget*>(btnConvert_)})
        w->hide();
}

void TForm3::applyColors(const QColor& back, const QColor& font)
{
    // These are kept so that player mode can fall back to them for a colour it was not given.
    back_ = back;
    font_ = font;
    // The window, panels and edit boxes take both; labels the font colour.
    QPalette p = palette();
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::Base, back);
    p.setColor(QPalette::WindowText, font);
    p.setColor(QPalette::Text, font);
    setPalette(p);
    // Without auto-fill the window would not paint the Window colour set above.
    setAutoFillBackground(true);
    for (QWidget* w : findChildren<QWidget*>()) {
        // Buttons, progress bars and combo boxes keep their own palette.
        if (qobject_cast<QPushButton*>(w) || qobject_cast<QProgressBar*>(w) || qobject_cast<QComboBox*>(w)) continue;
        QPalette wp = w->palette();
        wp.setColor(QPalette::WindowText, font);
        if (!qobject_cast<QLabel*>(w)) {
            wp.setColor(QPalette::Window, back);
            wp.setColor(QPalette::Base, back);
            wp.setColor(QPalette::Text, font);
        }
        w->setPalette(wp);
    }
}

void TForm3::showStep1(bool show)
{
    step1_->setVisible(show);
}

// Column 0 holds only the check box. The other three headings must match what the rows put in
// columns 1 to 3: file, size and location in player mode, and camera, size and count after a
// search.
void TForm3::setListColumns()
{
    if (playerMode())
        list_->setHeaderLabels({"", q(lang("colFile")), q(lang("colSize")), q(lang("colLocation"))});
    else
        list_->setHeaderLabels({"", q(lang("colCamera")), q(lang("colSize")), q(lang("colCount"))});
}

void TForm3::ApplyTexts()
{
    capStep1_->setText(q(lang("step1")));
    capStep2_->setText(q(lang("step2")));
    capStep3_->setText(q(lang("step3")));
    capInfo_->setText(q(lang("info")));
    lblStart_->setText(q(lang("start")));
    lblFinish_->setText(q(lang("finish")));
    lblDisk_->setText(q(lang("disk")));
    lblDiskSpace_->setText(q(lang("diskSpace")));
    lblSpaceLeft_->setText(q(lang("spaceLeft")));
    lblArchiveSize_->setText(q(lang("archiveSize")));
    lblReserved_->setText(q(lang("reserved")));
    lblDriveType_->setText(q(lang("driveType")));
    lblLanguage_->setText(q(lang("language")));
    btnBack_->setText(q(lang("back")));
    btnStop_->setText(q(lang("stop")));
    btnConvert_->setText(q(lang("convert")));
    // The indexes rely on the order in which buildControls added the two actions.
    menu_->actions()[0]->setText(q(lang("selectAll")));
    menu_->actions()[1]->setText(q(lang("deselectAll")));
    setListColumns();
    // The main button plays one of two roles, Next or Backup, shown in any of the three languages.
    // Its current caption is compared with both texts in every language to learn the role, then it
    // is retitled in the new language. For example, an ENG "Next" under UKR becomes UKR "next". A
    // caption that matches neither is left alone.
    const std::string caption = btnMain_->text().toStdString();
    bool isNext = false, isBackup = false;
    for (const char* code : {"UKR", "ENG", "RUS"}) {
        isNext |= caption == My_Lang::textOf(code, "next");
        isBackup |= caption == My_Lang::textOf(code, "backup");
    }
    if (isNext) btnMain_->setText(q(lang("next")));
    else if (isBackup) btnMain_->setText(q(lang("backup")));
}

void TForm3::languageChosen(int index)
{
    static const char* kCodes[] = {"UKR", "ENG", "RUS"};
    // The index follows the combo's item order UKR, ENG, RUS; -1 or any other value outside 0..2
    // is ignored.
    if (index < 0 || index > 2) return;
    lang.set(kCodes[index]);   // the converter's language stays
    ApplyTexts();
}

void TForm3::timeEdited(QLineEdit* edit)
{
    // In player mode time edits are not rewritten.
    if (playerMode()) return;
    const int cursor = edit->cursorPosition();
    const std::string fixed = UI::FixTime(edit->text().toStdString());
    if (fixed != edit->text().toStdString()) {
        // setText moves the cursor to the end, so the saved position is put back to let typing go
        // on in place.
        edit->setText(q(fixed));
        edit->setCursorPosition(cursor);
    }
}

// The text is first passed through FixTime; if the result still does not parse as HH:mm:ss, or the
// date is invalid, the result is nullopt. Otherwise date and clock are packed by encodeDateTime.
std::optional<TDateTime> TForm3::readTime(QDateEdit* date, QLineEdit* time) const
{
    const std::string t = UI::FixTime(time->text().toStdString());
    const QTime clock = QTime::fromString(q(t), "HH:mm:ss");
    const QDate d = date->date();
    if (!clock.isValid() || !d.isValid()) return std::nullopt;
    DateParts p;
    p.year = d.year();
    p.month = d.month();
    p.day = d.day();
    p.hour = clock.hour();
    p.minute = clock.minute();
    p.second = clock.second();
    return encodeDateTime(p);
}

// --- the list ----------------------------------------------------------------

std::int64_t TForm3::rowSize(int row) const
{
    // indexOfTopLevelItem gives -1 for an unknown item, topLevelItem(-1) is null, and the size is
    // then 0.
    const QTreeWidgetItem* it = list_->topLevelItem(row);
    if (!it) return 0;
    // In player mode the size is read from the file again, so it can differ from the one summed
    // when the row was built if the file has changed meanwhile.
    if (playerMode()) return My_Controls::FileSize(it->data(0, kRowData).toString().toStdString());
    const int i = it->data(0, kRowData).toInt();
    return i >= 0 && i < static_cast<int>(CAMERA_INFO.size()) ? CAMERA_INFO[static_cast<std::size_t>(i)].Size : 0;
}

void TForm3::itemChanged(QTreeWidgetItem* item, int column)
{
    // Only the check box column counts, and nothing is counted during bulk updates that set the
    // total themselves.
    if (updatingList_ || column != 0) return;
    const std::int64_t size = rowSize(list_->indexOfTopLevelItem(item));
    if (item->checkState(0) == Qt::Checked) Archive_Size += size;
    else Archive_Size -= size;
    InfoTimerTick();
}

void TForm3::DeselectAll()
{
    updatingList_ = true;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) list_->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    updatingList_ = false;
    // The total is set to zero directly rather than subtracted row by row.
    Archive_Size = 0;
    InfoTimerTick();
}

void TForm3::SelectAll()
{
    updatingList_ = true;
    // The total is rebuilt from scratch, so rows that were already checked are not counted twice.
    Archive_Size = 0;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        list_->topLevelItem(i)->setCheckState(0, Qt::Checked);
        Archive_Size += std::max<std::int64_t>(rowSize(i), 0);
    }
    updatingList_ = false;
    InfoTimerTick();
}

std::vector<std::string> TForm3::checkedNames() const
{
    std::vector<std::string> names;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* it = list_->topLevelItem(i);
        const int k = it->data(0, kRowData).toInt();
        // The index is checked against Cameras_Names, the list the name is taken from.
        if (it->checkState(0) == Qt::Checked && k >= 0 && k < static_cast<int>(Cameras_Names.size()))
            names.push_back(Cameras_Names[static_cast<std::size_t>(k)]);
    }
    return names;
}

std::vector<std::string> TForm3::checkedFiles() const
{
    std::vector<std::string> files;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* it = list_->topLevelItem(i);
        if (it->checkState(0) == Qt::Checked) files.push_back(it->data(0, kRowData).toString().toStdString());
    }
    return files;
}

// Every file of the checked rows: what the disc recorder and the converter get.
std::vector<std::string> TForm3::partnerList() const
{
    // Player rows carry their own path. In normal mode each checked camera name collects every
    // ARCHIVE_INFO entry whose Source matches it through SameSource.
    if (playerMode()) return checkedFiles();
    std::vector<std::string> files;
    for (const std::string& name : checkedNames())
        for (const ARCHIVE& a : ARCHIVE_INFO)
            if (My_Controls::SameSource(a.Source, name)) files.push_back(a.Location);
    return files;
}

char TForm3::targetLetter() const
{
    const QString t = cbDisk_->currentText();
    // An empty combo gives 0. toLatin1 also gives 0 for a character outside Latin-1, and every
    // caller treats 0 as "no target drive".
    return t.isEmpty() ? 0 : t.at(0).toLatin1();
}

// --- timers ------------------------------------------------------------------

void TForm3::SearchTimerTick()
{
    // While the search runs, the marquee bar stays visible and the tick does nothing else.
    if (search_ && !search_->Finished()) {
        busy_->show();
        return;
    }
    Search_Timer.stop();
    busy_->hide();
    // The timer is stopped and the marquee hidden even when no search exists, so a stray tick ends
    // polling.
    if (!search_) return;
    SearchResult r = search_->Result();
    search_.reset();
    Cameras_Path = std::move(r.Cameras_Path);
    Cameras_Names = std::move(r.Cameras_Names);
    CAMERA_INFO = std::move(r.CAMERA_INFO);
    ARCHIVE_INFO = std::move(r.ARCHIVE_INFO);
    AllFiles = r.AllFiles;
    // The total comes from the search result rather than from adding up the rows, which all start
    // checked.
    Archive_Size = r.Archive_Size;
    updatingList_ = true;
    list_->clear();
    for (std::size_t i = 0; i < Cameras_Names.size(); ++i) {
        auto* row = new QTreeWidgetItem(list_);
        row->setCheckState(0, Qt::Checked);
        row->setText(1, q(CAMERA_INFO[i].Name));
        row->setText(2, q(My_Controls::ToFormatSize(CAMERA_INFO[i].Size)));
        row->setText(3, QString::number(CAMERA_INFO[i].Count));
        row->setData(0, kRowData, static_cast<int>(i));
    }
    updatingList_ = false;
    InfoTimerTick();
}

void TForm3::InfoTimerTick()
{
    const char t = targetLetter();
    // Any negative total left by unchecking is clamped here before it is shown or compared.
    if (Archive_Size < 0) Archive_Size = 0;
    const std::optional<std::uint64_t> total = t ? volumes_.totalBytes(t) : std::nullopt;
    const std::optional<std::uint64_t> freeBytes = t ? volumes_.freeBytes(t) : std::nullopt;
    // A drive whose size cannot be read counts as 0 bytes, and with no target at all both values
    // are 0.
    Disk_Size = static_cast<std::int64_t>(total.value_or(0));
    const auto free = static_cast<std::int64_t>(freeBytes.value_or(0));
    valDiskSpace_->setText(q(My_Controls::ToFormatSize(free) + " / " + My_Controls::ToFormatSize(Disk_Size)));
    QFont f = valSpaceLeft_->font();
    QPalette p = valSpaceLeft_->palette();
    // For example, with 5 GB free and a 7 GB archive the line turns bold red with the not-enough
    // text; with 9 GB free it shows 2 GB. Reserved_Space is only displayed and is not taken off
    // here.
    if (free < Archive_Size) {
        valSpaceLeft_->setText(q(lang("notEnoughSpace")));
        f.setBold(true);
        p.setColor(QPalette::WindowText, Qt::red);
    } else {
        valSpaceLeft_->setText(q(My_Controls::ToFormatSize(free - Archive_Size)));
        f.setBold(false);
        p.setColor(QPalette::WindowText, Qt::black);
    }
    valSpaceLeft_->setFont(f);
    valSpaceLeft_->setPalette(p);
    switch (t ? volumes_.driveType(t) : platform::DriveType::NoRoot) {
    case platform::DriveType::Removable: valDriveType_->setText("Flash"); break;
    case platform::DriveType::Fixed: valDriveType_->setText("HDD"); break;
    case platform::DriveType::Optical: valDriveType_->setText("CD\\DVD"); break;
    default: valDriveType_->setText(""); break;
    }
    if (t) cbDisk_->setToolTip(q(controls_.DriveRoot(t).string()));
    valArchiveSize_->setText(q(My_Controls::ToFormatSize(Archive_Size)));
    valReserved_->setText(q(My_Controls::ToFormatSize(Reserved_Space)));
    if (bk) {
        const BackupProgress pr = bk->Progress();
        message_bk = pr.message;
        backuped = pr.backuped;
        progress_->setMaximum(std::max(pr.maximum, 0));
        // copyRunning_ is cleared inside finishCopy, so a finished copy is wound up on exactly one
        // tick.
        if (copyRunning_ && bk->Finished()) finishCopy();
    }
    status_->setText(q(message_bk));
    // The value is clamped to the maximum, which was itself raised to at least 0 above.
    progress_->setValue(std::min(backuped, progress_->maximum()));
}

// --- buttons -----------------------------------------------------------------

void TForm3::MainButtonClick()
{
    // isVisibleTo is used so the check also works before the window is shown. While step 1 is
    // visible the button acts as Next, otherwise as Backup.
    const bool isNext = !playerMode() && step1_->isVisibleTo(this);
    if (isNext) {
        const std::optional<TDateTime> t1 = readTime(dateStart_, timeStart_);
        const std::optional<TDateTime> t2 = readTime(dateFinish_, timeFinish_);
        if (!t1 || !t2) {
            // When the start is invalid its field is named, even if the finish is also invalid;
            // otherwise the finish field is named.
            const QLineEdit* bad = t1 ? timeFinish_ : timeStart_;
            platform::MessageBox(lang("badTime") + bad->text().toStdString(), "", platform::MB_ICONERROR);
            return;
        }
        BACKUP_TIME_1 = *t1;
        BACKUP_TIME_2 = *t2;
        // Equal start and finish are accepted; only a start later than the finish is refused.
        if (BACKUP_TIME_1 > BACKUP_TIME_2) {
            platform::MessageBox(lang("startAfterEnd"), "", platform::MB_ICONWARNING);
            return;
        }
        cbLang_->setEnabled(false);
        status_->show();
        btnStop_->show();
        btnConvert_->show();
        Info_Timer.start();
        Cameras_Path.clear();
        Cameras_Names.clear();
        updatingList_ = true;
        list_->clear();
        updatingList_ = false;
        showStep1(false);
        btnBack_->show();
        step2_->show();
        step3_->show();
        info_->show();
        progress_->show();
        busy_->show();
        btnMain_->setText(q(lang("backup")));
        setListColumns();
        // The search covers every drive in Disk_List between the two times. Search_Timer then
        // polls it until SearchTimerTick takes the result.
        search_ = std::make_unique<My_Search>(controls_, Disk_List, BACKUP_TIME_1, BACKUP_TIME_2);
        search_->Start();
        Search_Timer.start();
        return;
    }
    // Backup.
    if (!playerMode()) cbLang_->setEnabled(false);
    // A second press is ignored while a search or a copy is running.
    if (searching() || copyRunning_) return;
    bool any = false;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) any |= list_->topLevelItem(i)->checkState(0) == Qt::Checked;
    if (!any) {
        platform::MessageBox(lang("nothingChecked"), "", platform::MB_ICONWARNING);
        return;
    }
    const char t = targetLetter();
    // An optical target is not copied to. Its files go to the disc recorder instead, and the
    // status shows whether the hand-over worked.
    if (t && volumes_.driveType(t) == platform::DriveType::Optical) {
        if (partners_.SendToRecorder(partnerList(), controls_.DriveRoot(t))) message_bk = lang("recorderSent");
        else message_bk = lang("recorderMissing");
        status_->setText(q(message_bk));
        return;
    }
    startCopy();
}

void TForm3::setCopyControls(bool copying)
{
    btnMain_->setEnabled(!copying);
    btnBack_->setEnabled(!copying);
    btnConvert_->setEnabled(!copying);
    list_->setEnabled(!copying);
    cbDisk_->setEnabled(!copying);
    btnStop_->setEnabled(copying);
}

void TForm3::startCopy()
{
    const char t = targetLetter();
    // Without a target drive the copy does not start, and the controls stay enabled.
    if (!t) return;
    const fs::path root = controls_.DriveRoot(t);
    setCopyControls(true);
    // Player mode copies the checked files and passes now(). Normal mode passes the checked camera
    // names and ARCHIVE_INFO to PlanNormal.
    std::vector<CopyItem> items = playerMode() ? My_Backup::PlanPlayer(checkedFiles(), root, now())
                                               : My_Backup::PlanNormal(checkedNames(), ARCHIVE_INFO, root);
    My_Backup::Options o;
    o.playerMode = playerMode();
    o.targetRoot = root;
    o.removable = volumes_.driveType(t) == platform::DriveType::Removable;
    o.reservedSpace = Reserved_Space;
    const platform::VolumeTable* vt = &volumes_;
    // The copy can ask for free space again while it writes. The lambda holds a pointer into this
    // form, which is why the destructor ends bk before the rest of the form goes.
    o.freeSpace = [vt, t] { return vt->freeBytes(t); };
    // The bundle paths are relative to the folder above the binary folder, as the list file
    // expects.
    o.bundleSource = platform::binaryFolder().parent_path();
    o.bundleFiles = bundleFiles();
    o.texts = lang;
    // A previous, finished copy is released before the new one is made.
    bk.reset();
    bk = std::make_unique<My_Backup>(std::move(o), std::move(items));
    backuped = 0;
    // The flag is set before Start, so InfoTimerTick can catch even a copy that ends at once.
    copyRunning_ = true;
    Info_Timer.start();
    bk->Start();
}

void TForm3::finishCopy()
{
    // The flag is cleared first so that later ticks do not enter here again. WaitFor lets the copy
    // end before its final progress is read.
    copyRunning_ = false;
    bk->WaitFor();
    const BackupProgress pr = bk->Progress();
    message_bk = pr.message;
    backuped = pr.backuped;
    setCopyControls(false);
}

void TForm3::StopClick()
{
    // Stop only asks the copy to end. The controls stay locked until InfoTimerTick sees Finished
    // and calls finishCopy.
    if (bk) bk->Terminate();
}

void TForm3::ConvertClick()
{
    const std::vector<std::string> files = partnerList();
    if (files.empty()) return;
    // The converter gets ConverterLang, which is set at start-up or by the player's LANG and is
    // not changed by the language combo.
    if (!partners_.StartConverter(ConverterLang, files)) {
        message_bk = lang("converterMissing");
        status_->setText(q(message_bk));
    }
}

void TForm3::BackClick()
{
    // There is no way back in player mode, nor while a copy runs.
    if (playerMode() || copyRunning_) return;
    status_->clear();
    status_->hide();
    message_bk.clear();
    backuped = 0;
    btnStop_->hide();
    btnConvert_->hide();
    btnBack_->hide();
    step2_->hide();
    step3_->hide();
    info_->hide();
    progress_->hide();
    busy_->hide();
    showStep1(true);
    btnMain_->setText(q(lang("next")));
    // Polling of the search ends here. The old rows and lists stay until the next Next clears
    // them, and Info_Timer keeps ticking.
    Search_Timer.stop();
    cbLang_->setEnabled(true);
}

} // namespace k3::arcsaver
