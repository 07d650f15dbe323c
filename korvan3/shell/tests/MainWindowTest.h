// What the tests of the running main window share: waiting on the event
// loop, the pop-up menu that is open, and a fixture that starts the window
// in a fresh station home (no splash, no threads) with every message box
// collected instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/MainForm.h"
#include "platform/MessageBox.h"
#include "TestHome.h"

namespace k3::test {

// Runs the event loop until `done` or `ms` have passed; the last answer.
inline bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
    }
    return done();
}

// The pop-up menu that opens within a few seconds, or null.
inline QMenu* openMenu() {
    QMenu* menu = nullptr;
    waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 3000);
    return menu;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = makeTempHome();
        previous = platform::setMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return platform::IDOK;
        });
    }
    void TearDown() override {
        form.reset();
        platform::setMessageBoxHandler(previous);
    }
    // The window shown at 1280x800 with the camera tree's panel open.
    TForm1& start(TForm1::Options options = {}) {
        options.showSplash = false;
        options.startThreads = false;
        form = std::make_unique<TForm1>(options);
        form->resize(1280, 800);
        form->show();
        form->panelGroup()->expand(form->CamTreePanel);
        QApplication::processEvents();
        return *form;
    }

    std::filesystem::path home;
    std::vector<std::string> boxes;   // texts of the message boxes, in order
    platform::MessageBoxHandler previous;
    std::unique_ptr<TForm1> form;
};

} // namespace k3::test
