// The disc recorder's window, titled "Recorder": it receives the backup
// program's file list through the local-window layer (copy data 1: a new
// list, 2: more of the same list; comma text in the code page, NUL
// terminated), shows it with the target - the optical drive it was started
// for, or an ISO image file - and writes the files with xorriso, showing
// its progress.
#pragma once

#include <QProcess>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/LocalWindows.h"
#include <QTemporaryDir>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace k3::recorder {

class RecorderWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Recorder";

    struct Options {
        std::filesystem::path drive;      // the optical drive's device node
        std::filesystem::path image;      // write an ISO image here instead
        bool automatic = false;           // write as soon as a list has arrived
    };
    explicit RecorderWindow(Options options, QWidget* parent = nullptr);
    ~RecorderWindow() override;

    bool listening() const;
    const std::vector<std::string>& files() const { return files_; }
    void Write();

signals:
    void listArrived();
    void finished(bool ok);

private:
    void received(std::uintptr_t dwData, const std::vector<std::uint8_t>& data);
    void readOutput();
    void done(int exitCode);

    Options options_;
    std::vector<std::string> files_;
    std::unique_ptr<platform::WindowServer> server_;
    std::unique_ptr<QProcess> xorriso_;
    std::unique_ptr<QTemporaryDir> stage_;
    std::filesystem::path imageTemp_;
    QTreeWidget* list_ = nullptr;
    QLineEdit* target_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* write_ = nullptr;
};

} // namespace k3::recorder
