// The converter's window.
#include "ConverterWindow.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <map>

#include "Mp4Remux.h"
#include "common/PortableName.h"

namespace fs = std::filesystem;

namespace k3::converter {

namespace {

// Labels keyed by language code and then by key, built once on first use. The "done" and "failed"
// labels end in a space so a file name or an error can be appended straight on.
const std::map<std::string, std::map<std::string, std::string>>& texts()
{
    static const std::map<std::string, std::map<std::string, std::string>> t = {
        {"ENG", {{"folder", "Save to:"}, {"convert", "Convert"}, {"waiting", "waiting"}, {"done", "done: "},
                 {"failed", "failed: "}, {"choose", "..."}}},
        {"RUS", {{"folder", "Сохранить в:"}, {"convert", "Конвертировать"}, {"waiting", "ожидает"},
                 {"done", "готово: "}, {"failed", "ошибка: "}, {"choose", "..."}}},
        {"UKR", {{"folder", "Зберегти до:"}, {"convert", "Конвертувати"}, {"waiting", "очікує"},
                 {"done", "готово: "}, {"failed", "помилка: "}, {"choose", "..."}}},
    };
    return t;
}

} // namespace

// Builds the name from the path: the camera is the parent folder's name, and the day is the
// grandparent's name without a leading kBullet. The time is the stem's first six characters, or
// the whole stem if it is shorter. For north_D/cam3/101502ab.rec this gives
// portableName("north_D_cam3_101502") + ".mp4". An empty day drops the leading part and its
// underscore.
std::string ConverterWindow::OutputName(const fs::path& recordFile)
{
    const std::string cam = recordFile.parent_path().filename().string();
    std::string day = recordFile.parent_path().parent_path().filename().string();
    static const std::string kBullet = "\xE2\x80\xA2";
    // rfind from position 0 matches only a prefix, so a bullet elsewhere in the name is kept.
    if (day.rfind(kBullet, 0) == 0) day.erase(0, kBullet.size());
    const std::string stem = recordFile.stem().string();
    const std::string time = stem.size() >= 6 ? stem.substr(0, 6) : stem;
    // "<server>_<YYMMDD>" is the day directory's name already.
    return portableName((day.empty() ? "" : day + "_") + cam + "_" + time) + ".mp4";
}

// An unknown language falls back to the ENG table, and a key missing there comes back as the key
// itself.
std::string ConverterWindow::text(const char* key) const
{
    auto l = texts().find(lang_);
    if (l == texts().end()) l = texts().find("ENG");
    auto it = l->second.find(key);
    return it == l->second.end() ? key : it->second;
}

// Adds one row per file with fileStatus_ kept index-for-index with the rows, which poll relies on.
// The bar runs 0 to 1000, so a fraction of 0.375 shows as 375. The timer is connected here but
// started only by Start.
ConverterWindow::ConverterWindow(std::string lang, std::vector<std::string> files, fs::path outFolder, QWidget* parent)
    : QWidget(parent), lang_(std::move(lang)), files_(std::move(files))
{
    setWindowTitle(kTitle);
    resize(640, 360);
    auto* v = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setHeaderHidden(true);
    list_->setColumnCount(2);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (const std::string& f : files_) {
        auto* row = new QTreeWidgetItem(list_);
        row->setText(0, QString::fromStdString(f));
        row->setText(1, QString::fromStdString(text("waiting")));
        fileStatus_.push_back(text("waiting"));
    }
    v->addWidget(list_, 1);
    auto* h = new QHBoxLayout;
    h->addWidget(new QLabel(QString::fromStdString(text("folder")), this));
    folder_ = new QLineEdit(QString::fromStdString(outFolder.string()), this);
    h->addWidget(folder_, 1);
    auto* choose = new QPushButton(QString::fromStdString(text("choose")), this);
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString d = QFileDialog::getExistingDirectory(this, QString(), folder_->text());
        if (!d.isEmpty()) folder_->setText(d);
    });
    h->addWidget(choose);
    v->addLayout(h);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    v->addWidget(bar_);
    convert_ = new QPushButton(QString::fromStdString(text("convert")), this);
    connect(convert_, &QPushButton::clicked, this, [this] { Start(); });
    v->addWidget(convert_, 0, Qt::AlignRight);
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
}

// stop_ ends the worker's file loop and makes the progress callback ask the remux to stop. The
// join must finish before the members the worker uses are destroyed.
ConverterWindow::~ConverterWindow()
{
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

// A second call while running, or with no files, does nothing.
void ConverterWindow::Start()
{
    if (running_ || files_.empty()) return;
    // The previous run's thread must be joined first, because assigning to a joinable std::thread
    // terminates the program.
    if (worker_.joinable()) worker_.join();
    running_ = true;
    convert_->setEnabled(false);
    folder_->setEnabled(false);
    converted_ = failed_ = 0;
    {
        std::lock_guard l(lock_);
        done_ = false;
    }
    // The folder is read on the GUI thread and copied into the worker, which touches no widgets.
    const fs::path folder = folder_->text().toStdString();
    worker_ = std::thread([this, folder] {
        std::error_code ec;
        fs::create_directories(folder, ec);
        const std::size_t n = files_.size();
        for (std::size_t i = 0; i < n && !stop_; ++i) {
            fs::path out = folder / OutputName(files_[i]);
            // Adds a suffix until the name is free. If "a.mp4" exists it tries "a~2.mp4", then
            // "a~3.mp4" and so on.
            for (int k = 2; fs::exists(out, ec); ++k)
                out = folder / (fs::path(OutputName(files_[i])).stem().string() + "~" + std::to_string(k) + ".mp4");
            const RemuxResult r = remuxToMp4(files_[i], out, [&](double f) {
                std::lock_guard l(lock_);
                // Overall progress is the file index plus the file's own fraction, divided by the
                // file count. With 4 files, file 1 at 0.5 gives (1 + 0.5) / 4 = 0.375.
                fraction_ = (static_cast<double>(i) + f) / static_cast<double>(n);
                // Returning false asks remuxToMp4 to stop this file.
                return !stop_.load();
            });
            (r.ok ? converted_ : failed_)++;
            std::lock_guard l(lock_);
            fileStatus_[i] = r.ok ? text("done") + out.filename().string() : text("failed") + r.error;
            fraction_ = static_cast<double>(i + 1) / static_cast<double>(n);
        }
        std::lock_guard l(lock_);
        done_ = true;
    });
    timer_.start();
}

// Runs on the GUI thread every 100 ms. It copies every status line and the fraction under the
// lock, so it never reads them mid-update.
void ConverterWindow::poll()
{
    bool done = false;
    {
        std::lock_guard l(lock_);
        for (std::size_t i = 0; i < fileStatus_.size(); ++i)
            list_->topLevelItem(static_cast<int>(i))->setText(1, QString::fromStdString(fileStatus_[i]));
        bar_->setValue(static_cast<int>(std::lround(fraction_ * 1000)));
        done = done_;
    }
    // When the worker has set done_, its loop has ended, so the join below waits only for the
    // thread to return.
    if (!done) return;
    timer_.stop();
    if (worker_.joinable()) worker_.join();
    running_ = false;
    convert_->setEnabled(true);
    folder_->setEnabled(true);
    emit finished();
}

} // namespace k3::converter
