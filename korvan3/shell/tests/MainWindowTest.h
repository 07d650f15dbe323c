// Driving the real main window in a test as an operator does: running the
// event loop until something happened, opening and clicking menu items, and
// a fixture with a fresh station home, the message boxes collected and a
// started window.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/MainForm.h"
#include "platform/MessageBox.h"
#include "MainFormTestSupport.h"
#include "TestHome.h"

namespace k3::test {

// The pop-up menu that opened, or null after 3 s.
inline QMenu* openMenu() {
    QMenu* menu = nullptr;
    waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 3000);
    return menu;
}

inline QAction* itemOf(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Clicks the item as the operator does; false when the menu has no such item.
inline bool clickItem(QMenu* menu, const QString& text) {
    QAction* a = menu ? itemOf(menu, text) : nullptr;
    if (!a) return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    QApplication::processEvents();
    return true;
}

// Fills the next modal dialog named `name` (or of that class) with the
// values and presses OK (or lets `fill` close it).
inline void answerDialog(const QString& name, std::function<void(QDialog&)> fill, bool accept = true) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, name, fill, accept] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || (d->objectName() != name && QString(d->metaObject()->className()).section("::", -1) != name)) return;
        timer->stop();
        timer->deleteLater();
        fill(*d);
        if (accept) d->accept();
    });
    timer->start(20);
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = makeTempHome();
        previous = platform::setMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return answer;
        });
    }
    void TearDown() override {
        form.reset();
        platform::setMessageBoxHandler(previous);
    }

    // The window without splash or threads, 1280 x 800, with the camera tree open.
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
    k3::testing::TTestCamServer& addTestSource(const std::string& name, int cameras) {
        auto server = std::make_unique<k3::testing::TTestCamServer>(name, cameras);
        auto* raw = server.get();
        form->camTree()->AppendServer(std::move(server));
        return *raw;
    }

    std::filesystem::path home;
    std::vector<std::string> boxes;   // the texts of the message boxes shown
    int answer = platform::IDOK;      // what every message box answers
    platform::MessageBoxHandler previous;
    std::unique_ptr<TForm1> form;
};

} // namespace k3::test
