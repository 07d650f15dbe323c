// The converter's window: the record files it was given, the folder the MP4
// files go to, and the conversion one file after another on a thread of
// its own, with a progress bar and a line per file saying how it went.
#pragma once

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace k3::converter {

class ConverterWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Video Converter";

    ConverterWindow(std::string lang, std::vector<std::string> files, std::filesystem::path outFolder,
                    QWidget* parent = nullptr);
    ~ConverterWindow() override;

    void Start();
    bool Running() const { return running_; }
    // After the run: files converted and failed.
    int Converted() const { return converted_; }
    int Failed() const { return failed_; }
    // The MP4 name of a record file: "<server>_<camera>_<YYMMDD>_<HHMMSS>.mp4".
    static std::string OutputName(const std::filesystem::path& recordFile);

signals:
    void finished();

private:
    void poll();
    std::string text(const char* key) const;

    std::string lang_;
    std::vector<std::string> files_;
    QTreeWidget* list_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* convert_ = nullptr;
    QTimer timer_;
    std::thread worker_;
    std::atomic<bool> running_{false}, stop_{false};
    std::atomic<int> converted_{0}, failed_{0};

    std::mutex lock_;                        // guards the three fields below
    std::vector<std::string> fileStatus_;
    double fraction_ = 0;
    bool done_ = false;
};

} // namespace k3::converter
