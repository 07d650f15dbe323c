// k3eventview: the event viewer. A window listing a day's events, or with
// --dump the day's events printed for scripts.
#include <QApplication>
#include <QDate>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "eventview/EventViewerForm.h"
#include "eventview/ViewerOptions.h"
#include "korvan3/events/EventNames.h"
#include "korvan3/events/EventWire.h"
#include "korvan3/events/TCPEventLogger.h"
#include "korvan3/shell/lang/ProgramTexts.h"
#include "platform/ProgramFolder.h"

using namespace k3;

int main(int argc, char** argv) {
    // The program name is dropped; parseViewerOptions sees only the arguments.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const eventview::ViewerOptions options = eventview::parseViewerOptions(args);
    // Help and errors are handled before any connection is made: help goes to stdout with status
    // 0, an error prints its message and the usage to stderr with status 2.
    if (options.help || !options.error.empty()) {
        if (!options.error.empty()) std::fprintf(stderr, "k3eventview: %s\n", options.error.c_str());
        std::fputs(eventview::viewerUsage().c_str(), options.help ? stdout : stderr);
        return options.help ? 0 : 2;
    }
    platform::applyHomeArgument(argc, argv);
    auto logger = std::make_shared<TTCPEventLogger>(options.address, events::servicePort());

    // Dump mode never builds a QApplication. It prints whatever lines arrived even when the answer
    // is incomplete, then reports the incomplete answer on stderr with status 1.
    if (options.dumpDay) {
        std::vector<TEvent> list;
        const bool complete = logger->GetEventList(list, *options.dumpDay);
        const auto names = events::eventTypeNames(options.lang);
        for (const TEvent& e : list) std::printf("%s\n", eventview::dumpLine(e, names).c_str());
        if (!complete) {
            std::fprintf(stderr, "k3eventview: no complete answer from the event-log service at %s port %d\n",
                         options.address.c_str(), events::servicePort());
            return 1;
        }
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("k3eventview");
    // The window's texts in the language of the command line.
    LoadProgramLanguage(options.lang);
    eventview::TEventViewerForm form(logger, options.address, options.lang);
    form.show();
    // ShowDay keeps only the date of now(), so the window opens on today.
    form.ShowDay(now());
    if (!options.screenshot.empty()) {
        const QString file = QString::fromStdString(options.screenshot);
        // The timer has form as its context and form lives until app.exec returns; closing the
        // only window ends the event loop and the program.
        QTimer::singleShot(1500, &form, [&form, file] {
            form.grab().save(file);
            form.close();
        });
    }
    return app.exec();
}
