// The archive player's window.
#include "player/PlayerForm.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "Vaultdev.h"
#include "common/CodePage.h"
#include "common/K3Logger.h"
#include "common/PortableName.h"
#include "korvan3/archive/ArchivePanel.h"
#include "korvan3/archive/MiniCalendar.h"
#include "korvan3/archive/MiniTimeLine.h"
#include "korvan3/controls/Skin.h"
#include "korvan3/core/VaultdevInstance.h"
#include "korvan3/liveview/ScreenLayout.h"
#include "platform/Process.h"
#include "platform/SystemInfo.h"
#include "player/PlayerCell.h"

namespace fs = std::filesystem;

namespace k3::player {

namespace {

// A time-line row is exactly as tall as an archive panel.
constexpr int kRowHeight = TArchivePanel::kHeight;
// Server and camera lists are read into kMaxNames slots of 256 bytes each.
constexpr int kMaxNames = 256;
constexpr int kSideWidth = 260;

// Captions per language code and key. text() falls back to the RUS table, then to the key itself.
const std::map<std::string, std::map<std::string, QString>>& texts()
{
    static const std::map<std::string, std::map<std::string, QString>> t = {
        {"ENG", {{"cameras", "Cameras"}, {"marks", "Marks"}, {"goto", "Go to"}, {"add", "Add mark"},
                 {"delete", "Delete"}, {"snapshot", "Snapshot"}, {"export", "Export"}, {"sync", "Sync"},
                 {"play", "Play"}, {"pause", "Pause"}, {"from", "From"}, {"to", "to"}}},
        {"RUS", {{"cameras", "Камеры"}, {"marks", "Метки"}, {"goto", "Перейти"}, {"add", "Добавить метку"},
                 {"delete", "Удалить"}, {"snapshot", "Снимок"}, {"export", "Экспорт"}, {"sync", "Синхронно"},
                 {"play", "Пуск"}, {"pause", "Пауза"}, {"from", "С"}, {"to", "по"}}},
        {"UKR", {{"cameras", "Камери"}, {"marks", "Мітки"}, {"goto", "Перейти"}, {"add", "Додати мітку"},
                 {"delete", "Видалити"}, {"snapshot", "Знімок"}, {"export", "Експорт"}, {"sync", "Синхронно"},
                 {"play", "Пуск"}, {"pause", "Пауза"}, {"from", "З"}, {"to", "по"}}},
    };
    return t;
}

// Any code other than ENG or UKR selects Russian.
TLang langOf(const std::string& code)
{
    if (code == "ENG") return TLang::LENG;
    if (code == "UKR") return TLang::lUKR;
    return TLang::lRUS;
}

// Each 256-byte slot holds a length byte followed by that many ANSI bytes. A slot starting
// 3,'a','b','c' gives "abc". A length byte can be at most 255, so it cannot run past its slot.
std::vector<std::string> names(const std::vector<std::uint8_t>& buffer, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* slot = buffer.data() + static_cast<std::size_t>(i) * 256;
        out.push_back(fromAnsi(std::string_view(reinterpret_cast<const char*>(slot + 1), slot[0])));
    }
    return out;
}

} // namespace

TPlayerForm::TPlayerForm(PlayerOptions options, QWidget* parent) : QWidget(parent), options_(std::move(options))
{
    setWindowTitle(kTitle);
    if (!options_.skin.empty()) LoadColorSet(QString::fromStdString(options_.skin));
    TArchivePanel::SetLang(langOf(options_.lang));
    // The shared reader is created only when none exists yet, and it is given the drives option.
    if (!vaultdevInstance()) setVaultdevInstance(CreateVaultdevReader(options_.drives.c_str()));
    // ExportSpan starts programs through this member, so it can be replaced.
    startProgram = [](const fs::path& program, const std::vector<std::string>& args) {
        return platform::startProcess(program, args);
    };
    buildWindow();
    day_ = dateOf(now());
    SetDate(day_);

    platform::WindowServer::Handlers handlers;
    // The request is queued to this object's thread, so the window is restored and raised from the
    // event loop.
    handlers.bringToFront = [this] {
        QMetaObject::invokeMethod(this, [this] {
            if (isMinimized()) showNormal();
            raise();
            activateWindow();
        }, Qt::QueuedConnection);
    };
    // The server starts only after the window is fully built.
    server_ = std::make_unique<platform::WindowServer>(kTitle, handlers);
}

TPlayerForm::~TPlayerForm()
{
    // The window server goes first so no bring-to-front request is queued during teardown.
    server_.reset();
    // Panels stop their players before the screens they draw into go.
    for (TPlayerCell* c : cells_) {
        // Panels are deleted before the cells, whose surfaces they play into, are destroyed with
        // the window's children.
        delete c->panel;
        c->panel = nullptr;
    }
}

QString TPlayerForm::text(const char* key) const
{
    auto l = texts().find(options_.lang);
    if (l == texts().end()) l = texts().find("RUS");
    auto it = l->second.find(key);
    return it == l->second.end() ? QString(key) : it->second;
}

void TPlayerForm::buildWindow()
{
    resize(1280, 800);
    const QColor back = skinColor(scGradientBottom);
    QPalette pal = palette();
    // A skin without this colour falls back to dark grey.
    pal.setColor(QPalette::Window, back.isValid() ? back : QColor(0x30, 0x30, 0x30));
    // Labels and check boxes on the dark window read in the skin's text colour.
    const QColor textColor = skinColor(scText);
    // White is used when the skin text colour is missing or equal to the background, where it
    // could not be read.
    pal.setColor(QPalette::WindowText, textColor.isValid() && textColor != back ? textColor : QColor(Qt::white));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(2, 2, 2, 2);
    auto* left = new QVBoxLayout;
    screens_ = new QWidget(this);
    // The screens area is resized by the layout, not by this window's own resize, so the filter
    // re-places the cells.
    screens_->installEventFilter(this);
    left->addWidget(screens_, 1);
    rowsHost_ = new QWidget(this);
    rows_ = new QVBoxLayout(rowsHost_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(1);
    left->addWidget(rowsHost_);
    auto* controls = new QHBoxLayout;
    auto* play = new QPushButton(text("play"), this);
    auto* pause = new QPushButton(text("pause"), this);
    sync_ = new QCheckBox(text("sync"), this);
    sync_->setChecked(true);
    connect(play, &QPushButton::clicked, this, [this] { PlayAll(true); });
    connect(pause, &QPushButton::clicked, this, [this] { PlayAll(false); });
    controls->addWidget(play);
    controls->addWidget(pause);
    controls->addWidget(sync_);
    controls->addStretch(1);
    controls->addWidget(new QLabel(text("from"), this));
    from_ = new QTimeEdit(this);
    to_ = new QTimeEdit(this);
    from_->setDisplayFormat("HH:mm:ss");
    to_->setDisplayFormat("HH:mm:ss");
    to_->setTime(QTime(23, 59, 59));
    controls->addWidget(from_);
    controls->addWidget(new QLabel(text("to"), this));
    controls->addWidget(to_);
    auto* exportButton = new QPushButton(text("export"), this);
    connect(exportButton, &QPushButton::clicked, this,
            [this] { ExportSpan(from_->time().msecsSinceStartOfDay() / 1000, to_->time().msecsSinceStartOfDay() / 1000); });
    controls->addWidget(exportButton);
    left->addLayout(controls);
    h->addLayout(left, 1);

    auto* side = new QVBoxLayout;
    calendar_ = new TMiniCalendar(this);
    calendar_->setFixedSize(kSideWidth, 180);
    calendar_->SetSkin();
    // A date clicked in the calendar goes through clickDate to SetDate.
    calendar_->OnClickDate.Add(this, &TPlayerForm::clickDate);
    side->addWidget(calendar_);
    dayLabel_ = new QLabel(this);
    side->addWidget(dayLabel_);
    cameras_ = new QTreeWidget(this);
    cameras_->setHeaderLabel(text("cameras"));
    cameras_->setFixedWidth(kSideWidth);
    connect(cameras_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it, int) {
        // Only camera items have a parent. Server items are ignored, and camera items carry the
        // server in UserRole and the camera in UserRole+1.
        if (!it->parent()) return;
        ShowCamera(selected_, it->data(0, Qt::UserRole).toString().toStdString(),
                   it->data(0, Qt::UserRole + 1).toString().toStdString());
    });
    side->addWidget(cameras_, 1);
    marksView_ = new QTreeWidget(this);
    marksView_->setRootIsDecorated(false);
    marksView_->setColumnCount(3);
    marksView_->setHeaderLabels({text("marks"), "", ""});
    marksView_->setFixedWidth(kSideWidth);
    connect(marksView_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* it, int) { GoToMark(static_cast<std::size_t>(it->data(0, Qt::UserRole).toInt())); });
    side->addWidget(marksView_, 1);
    auto* markButtons = new QHBoxLayout;
    auto* go = new QPushButton(text("goto"), this);
    auto* add = new QPushButton(text("add"), this);
    auto* del = new QPushButton(text("delete"), this);
    // Returns -1 when no mark row is current.
    auto current = [this]() -> int {
        QTreeWidgetItem* it = marksView_->currentItem();
        return it ? it->data(0, Qt::UserRole).toInt() : -1;
    };
    connect(go, &QPushButton::clicked, this, [this, current] {
        if (current() >= 0) GoToMark(static_cast<std::size_t>(current()));
    });
    connect(del, &QPushButton::clicked, this, [this, current] {
        if (current() >= 0) DeleteMark(static_cast<std::size_t>(current()));
    });
    connect(add, &QPushButton::clicked, this, [this] {
        const TPlayerCell* c = cells_[static_cast<std::size_t>(selected_)];
        if (!c->panel) return;
        // The second of the day becomes a fraction of a day: 43200 s adds 0.5.
        const TDateTime at = day_ + c->panel->line().currentTime() / 86400.0;
        TMarkList::AddMark(options_.drives, c->server(), c->cam(), TMarkType::mtKPManual, at, this);
        LoadMarks();
    });
    markButtons->addWidget(go);
    markButtons->addWidget(add);
    markButtons->addWidget(del);
    side->addLayout(markButtons);
    auto* snap = new QPushButton(text("snapshot"), this);
    connect(snap, &QPushButton::clicked, this, [this] { Snapshot(); });
    side->addWidget(snap);
    h->addLayout(side);

    const TScreenChoice choice = chooseScreens(options_.screenCount);
    screenType_ = choice.type;
    // A choice of type 0 gives a plain cell count, and any other type gives its mosaic's cell
    // count. At least one cell is always made.
    const int count = choice.type == 0 ? choice.count : mosaicCellCount(choice.type);
    for (int i = 0; i < std::max(1, count); ++i) {
        auto* cell = new TPlayerCell(i, screens_);
        connect(cell, &TPlayerCell::clicked, this, [this](int k) { SelectCell(k); });
        cells_.push_back(cell);
    }
    // Selecting cell 0 also points the calendar at its camera.
    SelectCell(0);
}

void TPlayerForm::placeCells()
{
    const TScreenArrangement a =
        arrangeScreens(screenType_, static_cast<int>(cells_.size()), screens_->width(), screens_->height());
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        // Cells that get no rect, or a rect with no width, are hidden instead of left at old
        // positions.
        if (i >= a.cells.size() || a.cells[i].width <= 0) {
            cells_[i]->hide();
            continue;
        }
        const TCellRect& r = a.cells[i];
        cells_[i]->setGeometry(r.left, r.top, r.width, r.height);
        cells_[i]->show();
    }
}

bool TPlayerForm::eventFilter(QObject* watched, QEvent* event)
{
    // The base result is passed on so the resize still reaches the screens widget.
    if (watched == screens_ && event->type() == QEvent::Resize) placeCells();
    return QWidget::eventFilter(watched, event);
}

void TPlayerForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCells();
}

void TPlayerForm::SelectCell(int cell)
{
    // Out-of-range indices are ignored, so selected_ always names an existing cell.
    if (cell < 0 || cell >= static_cast<int>(cells_.size())) return;
    selected_ = cell;
    for (TPlayerCell* c : cells_) c->setSelected(c->index() == cell);
    const TPlayerCell* c = cells_[static_cast<std::size_t>(cell)];
    // The calendar follows the camera of the selected cell, including an unused cell's empty
    // names.
    calendar_->SetCamera(QString::fromStdString(c->server()), QString::fromStdString(c->cam()));
}

int TPlayerForm::cellOf(const std::string& server, const std::string& cam) const
{
    for (const TPlayerCell* c : cells_)
        if (c->server() == server && c->cam() == cam) return c->index();
    return -1;
}

// --- the day, the cameras and the rows ---------------------------------------

void TPlayerForm::SetDate(TDateTime day)
{
    // The day is cut to its date. Every panel is paused, moved to that day and put at second 0.
    // The camera tree and the marks are then rebuilt for the new day.
    day_ = dateOf(day);
    calendar_->SetDate(day_);
    dayLabel_->setText(QString::fromStdString(formatDateTime("dd.mm.yyyy", day_)));
    for (TPlayerCell* c : cells_) {
        if (!c->panel) continue;
        c->panel->Pause(true);
        c->panel->line().SetDate(day_);
        c->panel->line().SetTime(0);
        c->panel->Pause(true);
    }
    fillCameras();
    LoadMarks();
}

void TPlayerForm::clickDate(TSimpleCalendar*, TDateTime date) { SetDate(date); }

void TPlayerForm::fillCameras()
{
    // The server list depends on the day, but each server's camera list is asked without one.
    cameras_->clear();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kMaxNames) * 256);
    const int n = GetServerList(vaultdevInstance(), buffer.data(), kMaxNames, day_);
    // Negative or oversized counts are clamped to 0..kMaxNames so names never reads beyond the
    // buffer.
    for (const std::string& server : names(buffer, std::clamp(n, 0, kMaxNames))) {
        std::vector<std::uint8_t> camBuffer(static_cast<std::size_t>(kMaxNames) * 256);
        const int m = GetCamList(vaultdevInstance(), server.c_str(), camBuffer.data(), kMaxNames);
        QTreeWidgetItem* serverItem = nullptr;
        for (const std::string& cam : names(camBuffer, std::clamp(m, 0, kMaxNames))) {
            if (!options_.allowed(server, cam)) continue;
            // A server node is made only at its first allowed camera, so servers with no allowed
            // camera do not appear.
            if (!serverItem) {
                serverItem = new QTreeWidgetItem(cameras_);
                serverItem->setText(0, QString::fromStdString(options_.serverLabel(server)));
                serverItem->setExpanded(true);
            }
            auto* camItem = new QTreeWidgetItem(serverItem);
            camItem->setText(0, QString::fromStdString(options_.cameraCaption(server, cam)));
            camItem->setData(0, Qt::UserRole, QString::fromStdString(server));
            camItem->setData(0, Qt::UserRole + 1, QString::fromStdString(cam));
        }
    }
}

bool TPlayerForm::ShowCamera(int cell, const std::string& server, const std::string& cam)
{
    // Refused when the cell index is out of range or the options do not allow the camera.
    if (cell < 0 || cell >= static_cast<int>(cells_.size()) || !options_.allowed(server, cam)) return false;
    TPlayerCell* c = cells_[static_cast<std::size_t>(cell)];
    // The second the other rows are at, to join them there.
    std::optional<std::int32_t> joinAt;
    bool playing = false;
    // The join second and play state come from the first other cell, in cell order, that has a
    // panel.
    for (const TPlayerCell* o : cells_) {
        if (o == c || !o->panel) continue;
        joinAt = o->panel->line().currentTime();
        playing = o->panel->PlayState == 1;
        break;
    }
    // The panel is deleted and cleared before its row, so c->panel never points into a row that
    // was destroyed.
    delete c->panel;
    c->panel = nullptr;
    delete c->row;
    c->row = nullptr;

    const QString caption = QString::fromStdString(options_.serverLabel(server) + " / " +
                                                   options_.cameraCaption(server, cam));
    c->setCamera(server, cam, caption);
    c->row = new QWidget(rowsHost_);
    c->row->setFixedHeight(kRowHeight);
    auto* h = new QHBoxLayout(c->row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    auto* label = new QLabel(caption, c->row);
    label->setFixedWidth(160);
    QPalette lp = label->palette();
    lp.setColor(QPalette::WindowText, skinColor(scText).isValid() ? skinColor(scText) : QColor(Qt::white));
    label->setPalette(lp);
    h->addWidget(label);
    auto* host = new QWidget(c->row);
    host->setFixedHeight(kRowHeight);
    h->addWidget(host, 1);
    // Rows in the order of the screens.
    int at = 0;
    for (const TPlayerCell* o : cells_)
        if (o != c && o->row && o->index() < c->index()) ++at;
    rows_->insertWidget(at, c->row);
    c->row->show();
    // The host gets the row width minus the 160-pixel label and 2 pixels of spacing, but at least
    // 200.
    host->resize(std::max(200, rowsHost_->width() - 162), kRowHeight);
    // The panel plays into this cell by the surface's handle.
    c->panel = new TArchivePanel(host, day_, QString::fromStdString(cam), QString::fromStdString(server), -1,
                                 options_.drives, c->surface().handle());
    c->panel->SetSkin();
    c->panel->show();
    // Seeking this panel's time line drives the other rows through positioned.
    c->panel->line().OnPositioned.Add(this, &TPlayerForm::positioned);
    // With sync on and another row present, the new panel joins at that row's second and plays
    // only if that row was playing.
    if (joinAt && sync_->isChecked()) {
        c->panel->SetTime(*joinAt);
        if (!playing) c->panel->Pause(true);
    } else {
        c->panel->SetTime(0);   // the cursor jumps to the day's first record
        c->panel->Pause(true);
    }
    // Re-selecting refreshes the calendar with the camera just shown.
    if (cell == selected_) SelectCell(cell);
    LoadMarks();
    return true;
}

// With sync on, every other panel jumps to the second the origin line was set to. They stay paused
// unless the origin is playing.
void TPlayerForm::positioned(TMiniTimeLine* line, std::int32_t second)
{
    if (!sync_->isChecked()) return;
    const TPlayerCell* origin = nullptr;
    for (const TPlayerCell* c : cells_)
        if (c->panel && &c->panel->line() == line) origin = c;
    // A line that belongs to no cell leaves origin null, so every panel is moved and paused.
    const bool playing = origin && origin->panel->PlayState == 1;
    for (TPlayerCell* c : cells_) {
        if (!c->panel || c == origin) continue;
        c->panel->SetTime(second);
        if (!playing) c->panel->Pause(true);
    }
}

void TPlayerForm::SeekAll(std::int32_t second, bool play)
{
    for (TPlayerCell* c : cells_) {
        if (!c->panel) continue;
        c->panel->SetTime(second);
        if (!play) c->panel->Pause(true);
    }
}

void TPlayerForm::PlayAll(bool play)
{
    // Pause(false) resumes a panel and Pause(true) halts it.
    for (TPlayerCell* c : cells_)
        if (c->panel) c->panel->Pause(!play);
}

// --- marks -------------------------------------------------------------------

void TPlayerForm::LoadMarks()
{
    // Gathers the day's marks of every listed server that the options allow and sorts them by
    // time. Equal times keep their load order. The view's row indices point into this order, so
    // both are rebuilt together.
    marks_.clear();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kMaxNames) * 256);
    const int n = GetServerList(vaultdevInstance(), buffer.data(), kMaxNames, day_);
    for (const std::string& server : names(buffer, std::clamp(n, 0, kMaxNames)))
        for (TMark& m : TMarkList::MarksOfDay(options_.drives, server, day_))
            if (options_.allowed(m.Server, m.Cam)) marks_.push_back(std::move(m));
    std::stable_sort(marks_.begin(), marks_.end(), [](const TMark& a, const TMark& b) { return a.Date < b.Date; });
    fillMarks();
}

void TPlayerForm::fillMarks()
{
    marksView_->clear();
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        const TMark& m = marks_[i];
        auto* row = new QTreeWidgetItem(marksView_);
        row->setText(0, QString::fromStdString(formatDateTime("hh:nn:ss", m.Date)));
        row->setText(1, QString::fromStdString(options_.cameraCaption(m.Server, m.Cam)));
        row->setText(2, QString::fromStdString(m.Text));
        // The index stored here is what GoToMark and DeleteMark get back.
        row->setData(0, Qt::UserRole, static_cast<int>(i));
    }
}

bool TPlayerForm::GoToMark(std::size_t index)
{
    if (index >= marks_.size()) return false;
    // Copied because SetDate and ShowCamera call LoadMarks, which clears marks_.
    const TMark m = marks_[index];
    if (dateOf(m.Date) != day_) SetDate(m.Date);
    int cell = cellOf(m.Server, m.Cam);
    // A camera not shown anywhere is put into the selected cell. If the options refuse it, nothing
    // moves.
    if (cell < 0) {
        if (!ShowCamera(selected_, m.Server, m.Cam)) return false;
        cell = selected_;
    }
    SelectCell(cell);
    const std::int32_t second = secondOfDay(m.Date);
    // With sync on, every panel seeks to the mark and pauses; otherwise only the mark's own panel
    // does.
    if (sync_->isChecked()) {
        SeekAll(second, false);
    } else {
        TArchivePanel* p = cells_[static_cast<std::size_t>(cell)]->panel;
        p->SetTime(second);
        p->Pause(true);
    }
    return true;
}

bool TPlayerForm::AddMark(const std::string& text)
{
    const TPlayerCell* c = cells_[static_cast<std::size_t>(selected_)];
    if (!c->panel) return false;
    // Same day-fraction conversion as the add button: the current second divided by 86400.
    const TDateTime at = day_ + c->panel->line().currentTime() / 86400.0;
    const bool ok = TMarkList::AddMark(options_.drives, text, c->server(), c->cam(), TMarkType::mtKPManual, at);
    // Marks are reloaded even when adding failed.
    LoadMarks();
    return ok;
}

bool TPlayerForm::DeleteMark(std::size_t index)
{
    if (index >= marks_.size()) return false;
    // Deleting uses the mark itself, not its index, and the list is reloaded afterwards in either
    // case.
    const bool ok = TMarkList::DeleteMark(options_.drives, marks_[index]);
    LoadMarks();
    return ok;
}

// --- snapshot and export -----------------------------------------------------

std::optional<fs::path> TPlayerForm::Snapshot()
{
    TPlayerCell* c = cells_[static_cast<std::size_t>(selected_)];
    if (!c->panel) return std::nullopt;
    // Without a configured path, snapshots go to "Korvan3 Snapshots" in the documents folder,
    // under one folder per server and camera.
    const fs::path base = options_.screenshotPath.empty() ? platform::documentsFolder() / "Korvan3 Snapshots"
                                                          : fs::path(options_.screenshotPath);
    const fs::path dir = base / portableName(c->server()) / portableName(c->cam());
    std::error_code ec;
    // Folder creation errors are not reported here; a failed screenshot then returns nullopt.
    fs::create_directories(dir, ec);
    // The name holds hour.minute.second.milliseconds, then day.month.year.
    const fs::path file = dir / (formatDateTime("hh.nn.ss.zzz dd.mm.yyyy", now()) + ".jpg");
    if (!c->panel->ScreenShot(file)) return std::nullopt;
    return file;
}

bool TPlayerForm::ExportSpan(std::int32_t from, std::int32_t to)
{
    const TPlayerCell* c = cells_[static_cast<std::size_t>(selected_)];
    // An empty cell or a reversed span exports nothing.
    if (!c->panel || from > to) return false;
    const OneDay& d = c->panel->line().day();
    std::vector<std::string> files;
    for (std::size_t i = 0; i < d.names.size(); ++i)
        if (d.st[i] <= to && d.dur[i] >= from) files.push_back(d.names[i]);
    if (files.empty()) return false;
    // The converter gets "LANG", the language code, then the file names.
    std::vector<std::string> args = {"LANG", options_.lang};
    args.insert(args.end(), files.begin(), files.end());
    const fs::path program = platform::programPath("Video_Converter.exe");
    // If no start function is set, or starting fails, the attempt is logged and false returned.
    if (startProgram && startProgram(program, args)) return true;
    WriteLog("Korvan Player: cannot start " + program.string());
    return false;
}

} // namespace k3::player
