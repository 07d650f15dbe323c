// The disc recorder's window.
#include "RecorderWindow.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "DiscLayout.h"
#include "common/CodePage.h"
#include "common/CommaText.h"
#include "common/K3Logger.h"

namespace fs = std::filesystem;

namespace k3::recorder {

RecorderWindow::RecorderWindow(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options))
{
    setWindowTitle(kTitle);
    resize(640, 400);
    auto* v = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({"File", "On the disc"});
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    v->addWidget(list_, 1);
    auto* h = new QHBoxLayout;
    h->addWidget(new QLabel("Write to:", this));
    target_ = new QLineEdit(this);
    // An ISO image given at start takes precedence over the drive.
    target_->setText(QString::fromStdString(!options_.image.empty() ? options_.image.string()
                                                                       : options_.drive.string()));
    target_->setToolTip("An optical drive's device (/dev/sr0) or an ISO image file to create");
    h->addWidget(target_, 1);
    auto* iso = new QPushButton("ISO image...", this);
    connect(iso, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, QString(), "korvan-backup.iso", "ISO image (*.iso)");
        if (!f.isEmpty()) target_->setText(f);
    });
    h->addWidget(iso);
    v->addLayout(h);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    v->addWidget(bar_);
    status_ = new QLabel(this);
    v->addWidget(status_);
    write_ = new QPushButton("Write", this);
    write_->setEnabled(false);
    connect(write_, &QPushButton::clicked, this, [this] { Write(); });
    v->addWidget(write_, 0, Qt::AlignRight);

    // Last: records may arrive as soon as the title is taken.
    platform::WindowServer::Handlers handlers;
    handlers.bringToFront = [this] {
        showNormal();
        raise();
        activateWindow();
    };
    // The record is copied into the call and handled by a queued call on the window's thread,
    // where the widgets may be touched.
    handlers.copyData = [this](std::uintptr_t d, const std::vector<std::uint8_t>& data) {
        QMetaObject::invokeMethod(this, [this, d, data] { received(d, data); }, Qt::QueuedConnection);
    };
    server_ = std::make_unique<platform::WindowServer>(kTitle, handlers);
}

RecorderWindow::~RecorderWindow()
{
    // The server goes first, before the rest of the window is torn down.
    server_.reset();
    // A running xorriso is asked to end, killed after 3 s, then given one more second to finish.
    if (xorriso_ && xorriso_->state() != QProcess::NotRunning) {
        xorriso_->terminate();
        if (!xorriso_->waitForFinished(3000)) xorriso_->kill();
        xorriso_->waitForFinished(1000);
    }
}

bool RecorderWindow::listening() const { return server_ && server_->listening(); }

void RecorderWindow::received(std::uintptr_t dwData, const std::vector<std::uint8_t>& data)
{
    // Copy data 1 starts a new list, 2 adds to it; anything else is ignored, as is any list
    // arriving during a write.
    if (dwData != 1 && dwData != 2) return;
    if (xorriso_ && xorriso_->state() != QProcess::NotRunning) return;   // writing: keep the list
    std::string text(data.begin(), data.end());
    const std::size_t nul = text.find('\0');
    // The text ends at the first NUL; any bytes after it are dropped.
    if (nul != std::string::npos) text.resize(nul);
    if (dwData == 1) {
        files_.clear();
        list_->clear();
    }
    const std::vector<std::string> items = fromCommaText(fromAnsi(text));
    files_.insert(files_.end(), items.begin(), items.end());
    // The disc paths are computed again for the whole list, since a "~n" suffix depends on the
    // files before it.
    const std::vector<std::string> onDisc = discPaths(files_);
    list_->clear();
    for (std::size_t i = 0; i < files_.size(); ++i) {
        auto* row = new QTreeWidgetItem(list_);
        row->setText(0, QString::fromStdString(files_[i]));
        row->setText(1, QString::fromStdString(onDisc[i]));
    }
    write_->setEnabled(!files_.empty());
    status_->setText(QString("%1 files").arg(files_.size()));
    showNormal();
    raise();
    emit listArrived();
    if (options_.automatic) {
        // The rest of a long list follows at once: write when the sender is quiet.
        QMetaObject::invokeMethod(this, [this] {
            if (!xorriso_ || xorriso_->state() == QProcess::NotRunning) Write();
        }, Qt::QueuedConnection);
    }
}

void RecorderWindow::Write()
{
    // An empty list, or a write under way, makes this do nothing.
    if (files_.empty() || (xorriso_ && xorriso_->state() != QProcess::NotRunning)) return;
    const fs::path target = target_->text().toStdString();
    if (target.empty()) {
        status_->setText("Choose a drive or an ISO image file");
        return;
    }
    std::error_code ec;
    // Any target that is not a block device, including one that does not exist, is taken as an
    // image file.
    const bool image = !fs::is_block_file(target, ec);
    stage_ = std::make_unique<QTemporaryDir>();
    if (!stage_->isValid() || !prepareStage(files_, stage_->path().toStdString())) {
        status_->setText("Cannot gather the files");
        emit finished(false);
        return;
    }
    // An image is written beside its name and renamed when complete.
    imageTemp_ = image ? target.parent_path() / ("." + target.filename().string() + ".part") : fs::path();
    if (image) fs::remove(imageTemp_, ec);
    std::vector<std::string> args = xorrisoArguments(stage_->path().toStdString(), image ? imageTemp_ : target, image);
    QStringList qargs;
    for (const std::string& a : args) qargs << QString::fromStdString(a);
    xorriso_ = std::make_unique<QProcess>();
    // Progress and error messages come on one stream, both read by readOutput and the failure log.
    xorriso_->setProcessChannelMode(QProcess::MergedChannels);
    connect(xorriso_.get(), &QProcess::readyRead, this, [this] { readOutput(); });
    connect(xorriso_.get(), &QProcess::finished, this, [this](int code, QProcess::ExitStatus s) {
        done(s == QProcess::NormalExit ? code : -1);
    });
    write_->setEnabled(false);
    bar_->setValue(0);
    status_->setText("Writing...");
    xorriso_->start("xorriso", qargs);
    // A program that cannot be started is treated as a failed write.
    if (!xorriso_->waitForStarted(5000)) {
        WriteLog("Recorder: xorriso could not be started");
        done(-1);
    }
}

void RecorderWindow::readOutput()
{
    // Only whole lines are read; a partial line waits for the next readyRead. The percentage is
    // truncated: 42.9 shows as 42.
    while (xorriso_->canReadLine()) {
        const std::string line = xorriso_->readLine().toStdString();
        const double p = progressOf(line);
        if (p >= 0) bar_->setValue(static_cast<int>(p));
    }
}

void RecorderWindow::done(int exitCode)
{
    // Success needs a normal exit with code 0; a crash reaches here as -1.
    const bool ok = exitCode == 0;
    std::error_code ec;
    if (!imageTemp_.empty()) {
        const fs::path target = target_->text().toStdString();
        // The image is renamed to its name only on success; otherwise the partial file is deleted.
        // A failed rename also counts as a failed write.
        if (ok) fs::rename(imageTemp_, target, ec);
        else fs::remove(imageTemp_, ec);
    }
    const bool written = ok && !ec;
    // Logs whatever output readOutput had not consumed.
    if (!written && xorriso_) WriteLog("Recorder: xorriso failed: " + xorriso_->readAll().toStdString());
    bar_->setValue(written ? 100 : bar_->value());
    status_->setText(written ? QString("Written: %1 files").arg(files_.size()) : QString("Writing failed"));
    write_->setEnabled(true);
    // Deleting the temporary folder removes the staged links.
    stage_.reset();
    emit finished(written);
}

} // namespace k3::recorder
