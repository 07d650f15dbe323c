// What the picture tools share: a station of their own in a temporary folder
// with live cameras of the RTSP test server, driving the main window as an
// operator does (letting the event loop run, finding the pop-up menu that
// opened and clicking one of its items), and grabbing the screen.
#pragma once

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "korvan3/core/CamTree.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/ProgramFolder.h"
#include "rtspserver/RtspTestServer.h"
#include "testsupport/TempDir.h"

namespace k3::tools {

inline void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The pop-up menu that opened, or null after 2 s.
inline QMenu* openMenu() {
    for (int i = 0; i < 100; ++i) {
        settle(20);
        if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) return m;
    }
    return nullptr;
}

// The menu's item with this text, or null.
inline QAction* findItem(QMenu* menu, const QString& text) {
    if (menu)
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
    return nullptr;
}

// Clicks the item; false (and a line on stderr) when the menu lacks it.
inline bool clickItem(QMenu* menu, const QString& text) {
    if (QAction* a = findItem(menu, text)) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        settle(100);
        return true;
    }
    std::fprintf(stderr, "no menu item \"%s\"\n", qPrintable(text));
    return false;
}

// Clicks the given item of the menu; false when there is none.
inline bool clickItem(QMenu* menu, QAction* item) {
    if (!menu || !item) return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    settle(100);
    return true;
}

// The tool's single argument, the output folder, created; the station's
// program folder becomes a fresh temporary one. Nothing (and the usage on
// stderr) without the argument.
inline std::optional<std::filesystem::path> startTool(int argc, char** argv, const char* tool) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", tool);
        return std::nullopt;
    }
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    std::filesystem::create_directories(out);
    platform::setProgramFolder(k3::testing::makeTempDir(tool));
    return out;
}

// Live cameras for a picture: one 704 x 576 stream of the RTSP test server
// per name (mount "/" + the name in lower case), each added to the camera
// tree as a custom RTSP device of that name.
class TestCameras {
public:
    explicit TestCameras(std::vector<std::string> names) : names_(std::move(names)) {
        k3::testing::RtspTestServerOptions options;
        for (const std::string& name : names_) {
            std::string path = "/" + name;
            for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            options.mounts.push_back({path, 704, 576, 25});
        }
        server_.emplace(options);
    }
    // False (and the reason on stderr) when the server did not start.
    bool start() {
        if (server_->start()) return true;
        std::fprintf(stderr, "the RTSP test server did not start: %s\n", server_->error().c_str());
        return false;
    }
    void addTo(TCamTree& tree) const {
        for (std::size_t i = 0; i < names_.size(); ++i) AddCustomRtspDevice(tree, names_[i], server_->urls()[i]);
    }

private:
    std::vector<std::string> names_;
    std::optional<k3::testing::RtspTestServer> server_;
};

// The primary screen as it is now.
inline bool grabPrimary(const std::filesystem::path& file) {
    QScreen* s = QGuiApplication::primaryScreen();
    return s && s->grabWindow(0).save(QString::fromStdString(file.string()));
}

} // namespace k3::tools
