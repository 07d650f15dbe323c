// The viewer's command line as the settings page builds it ("IP <addr>
// Lang<code>", no blank before the code), its dates, and its filter.
#include <gtest/gtest.h>

#include "eventview/ViewerOptions.h"

namespace k3::eventview {
namespace {

TEST(ViewerOptions, CommandLines) {
    // Fields not given in a row default to no dump day and no error.
    struct Case {
        std::vector<std::string> args;
        std::string address, lang;
        bool dump = false, error = false;
    } cases[] = {
        {{"IP", "127.0.0.1", "LangENG"}, "127.0.0.1", "ENG"},
        {{"IP", "localhost", "Lang", "UKR"}, "localhost", "UKR"},
        {{}, "localhost", "RUS"},
        {{"IP", "10.0.0.5", "LangXYZ"}, "10.0.0.5", "RUS"},
        {{"--dump", "2024-06-01", "IP", "::1"}, "::1", "RUS", true},
        {{"--dump", "31.12.2023"}, "localhost", "RUS", true},
        {{"--dump", "2024-02-30"}, "localhost", "RUS", false, true},
        {{"--dump", "yesterday"}, "localhost", "RUS", false, true},
        {{"--frobnicate"}, "localhost", "RUS", false, true},
    };
    for (const auto& c : cases) {
        const auto o = parseViewerOptions(c.args);
        // Each failure is labelled by its first argument, or "(none)" for the empty command line.
        const std::string name = c.args.empty() ? "(none)" : c.args.front() + " ...";
        EXPECT_EQ(o.address, c.address) << name;
        EXPECT_EQ(o.lang, c.lang) << name;
        EXPECT_EQ(o.dumpDay.has_value(), c.dump) << name;
        EXPECT_EQ(!o.error.empty(), c.error) << name;
    }
    // Both date forms encode the same day to the same TDateTime.
    EXPECT_EQ(*parseDay("2024-06-01"), *parseDay("01.06.2024"));
}

TEST(ViewerOptions, FilterByTypeAndTextIgnoringCase) {
    // Only three names, so type 16 has none of its own and falls back to "Event type = 16".
    const std::vector<std::string> names = {"Program started", "Program closed", "Recording started"};
    const std::vector<TEvent> day = {{0, "SYSTEM", 45000.1, ""},
                                     {2, "DS40xx Камера 1", 45000.2, "Record type = 1"},
                                     {2, "IP camera", 45000.3, "Record type = 0"},
                                     {16, "SYSTEM", 45000.4, "/srv/archive"}};
    // Collects each event's Sender in order, which is what the expected lists compare.
    auto captions = [](const std::vector<TEvent>& l) {
        std::vector<std::string> out;
        for (const auto& e : l) out.push_back(e.Sender);
        return out;
    };
    EXPECT_EQ(filterEvents(day, -1, "", names).size(), 4u);
    EXPECT_EQ(captions(filterEvents(day, 2, "", names)), (std::vector<std::string>{"DS40xx Камера 1", "IP camera"}));
    // Case folding works on Cyrillic: "камера" finds "Камера" but not the Latin "IP camera".
    EXPECT_EQ(captions(filterEvents(day, -1, "камера", names)), (std::vector<std::string>{"DS40xx Камера 1"}));
    // "program" is in no sender or caption; it matches only through the name "Program started" of
    // type 0.
    EXPECT_EQ(captions(filterEvents(day, -1, "program", names)), (std::vector<std::string>{"SYSTEM"}));
    // "ARCHIVE" matches the lower-case caption /srv/archive.
    EXPECT_EQ(captions(filterEvents(day, -1, "ARCHIVE", names)), (std::vector<std::string>{"SYSTEM"}));
    // The time column is formatted the same way the expected text is built, so the check does not
    // depend on the time of day.
    EXPECT_EQ(dumpLine(day[3], names), formatDateTime("hh:nn:ss", 45000.4) + "\t16\tEvent type = 16\tSYSTEM\t/srv/archive");
}

} // namespace
} // namespace k3::eventview
