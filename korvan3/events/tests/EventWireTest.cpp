// The event-log wire as bytes: what the logger sends to a raw socket, how it
// reads canned answers, the date's bit pattern, the service-side parsing of
// request lines, and random input to both line readers.
#include <gtest/gtest.h>

#include <future>
#include <random>
#include <thread>

#include "common/CodePage.h"
#include "korvan3/events/EventLineReader.h"
#include "korvan3/events/EventWire.h"
#include "korvan3/events/TCPEventLogger.h"
#include "korvan3/events/testing/LoggerTesting.h"
#include "korvan3/events/testing/RawPeer.h"

namespace k3 {
namespace {

using namespace events;
using testing::RawPeer;

const std::string kCur = "\xC2\xA4";   // "¤" in UTF-8

// Switches the code page for as long as the object lives and sets UTF-8 back in the destructor, so
// a failed expectation inside a loop iteration still leaves later tests in UTF-8.
class CodePageGuard {
public:
    explicit CodePageGuard(const std::string& name) { setCodePageForTesting(name); }
    ~CodePageGuard() { setCodePageForTesting("UTF-8"); }
};

TTCPEventLogger::Options quick() { return testing::quickLoggerOptions(); }

// GetEventList against a peer that answers with `answer` (and closes when told).
struct Asked {
    bool complete = false;
    std::vector<TEvent> list;
};
// Each call makes its own peer and logger, so each answer meets a new connection, and
// replyTimeoutMs bounds the wait for an answer that never ends.
Asked askRawPeer(const std::string& answer, bool closeAfter, int replyTimeoutMs) {
    RawPeer peer;
    auto o = quick();
    o.replyTimeoutMs = replyTimeoutMs;
    TTCPEventLogger logger("127.0.0.1", peer.port(), o);
    Asked a;
    // GetEventList blocks until the answer ends or the time-out passes, so it runs on another
    // thread while this one plays the service; get() is called before returning, so the captured
    // references stay valid.
    auto asked = std::async(std::launch::async, [&] { return logger.GetEventList(a.list, 45000.5); });
    if (peer.accept()) {
        peer.send(answer);
        if (closeAfter) peer.closeClient();
    }
    a.complete = asked.get();
    return a;
}

TEST(EventWire, EventLineBytesInUtf8AndCp1251) {
    struct Case {
        const char* codePage;
        std::string expected;
    } cases[] = {
        {"UTF-8", "Event\xC2\xA4" "2\xC2\xA4" "DS40xx Cam 1\xC2\xA4" "Record type = 1\xC2\xA4\n\r\n"},
        {"CP1251", "Event\xA4" "2\xA4" "DS40xx Cam 1\xA4" "Record type = 1\xA4\n\r\n"},
    };
    for (const auto& c : cases) {
        // The guard is declared before peer and logger, so both are destroyed first and UTF-8
        // comes back only after the logger has closed.
        CodePageGuard cp(c.codePage);
        RawPeer peer;
        TTCPEventLogger logger("127.0.0.1", peer.port(), quick());
        // 0 only means the line was queued; the sender thread connects on its own, which is why
        // the accept can come afterwards. The separator takes two bytes in UTF-8 and one in
        // CP1251, and that is the only difference between the two expected strings.
        EXPECT_EQ(logger.AddEvent(2, "DS40xx Cam 1", "Record type = 1"), 0);
        ASSERT_TRUE(peer.accept()) << c.codePage;
        EXPECT_EQ(peer.read(c.expected.size()), c.expected) << c.codePage;
    }
}

TEST(EventWire, TypesOutsideTheRangeAreNeverSentAndLineBreaksBecomeBlanks) {
    RawPeer peer;
    TTCPEventLogger logger("127.0.0.1", peer.port(), quick());
    // Types 17, -1 and 1000 are refused at once and must not reach the wire; only the type-16 line
    // below may appear.
    EXPECT_EQ(logger.AddEvent(17, "SYSTEM", ""), -1);
    EXPECT_EQ(logger.AddEvent(-1, "SYSTEM", ""), -1);
    EXPECT_EQ(logger.AddEvent(1000, "SYSTEM", ""), -1);
    // A caption with "¤" goes as it is: the service sees an extra field.
    EXPECT_EQ(logger.AddEvent(16, "SYS\r\nTEM", "/srv/a\nb" + kCur + "c"), 0);
    // CR LF in the sender becomes two blanks and the lone LF in the caption one blank, so the
    // event stays a single line.
    const std::string expected = "Event" + kCur + "16" + kCur + "SYS  TEM" + kCur + "/srv/a b" + kCur + "c" + kCur + "\n\r\n";
    ASSERT_TRUE(peer.accept());
    // Asking for one byte more than expected, and waiting only 500 ms for it, shows that nothing
    // followed the accepted line.
    EXPECT_EQ(peer.read(expected.size() + 1, 500), expected);   // and nothing after it
}

TEST(EventWire, CannedAnswerIsReadToExactFields) {
    RawPeer peer;
    TTCPEventLogger logger("127.0.0.1", peer.port(), quick());
    std::vector<TEvent> list;
    auto asked = std::async(std::launch::async, [&] { return logger.GetEventList(list, 45000.75); });
    ASSERT_TRUE(peer.accept());
    // The request carries the same date field twice and ends with LF CR LF, like an event line.
    const std::string request = "Enumerate" + kCur + "40E5F90000000000" + kCur + "40E5F90000000000" + kCur + "\n\r\n";
    EXPECT_EQ(peer.read(request.size()), request);
    // Each reply line has four fields and ends in CR LF; an END line closes the list.
    peer.send("2" + kCur + "DS40xx Cam 1" + kCur + "40E5F91000000000" + kCur + "Record type = 1\r\n" +
              "16" + kCur + "SYSTEM" + kCur + "40E5F90000000001" + kCur + "/srv/C/2023\r\nEND\r\n");
    ASSERT_TRUE(asked.get());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].EventType, 2);
    EXPECT_EQ(list[0].Sender, "DS40xx Cam 1");
    EXPECT_EQ(list[0].Date, 45000.5);
    EXPECT_EQ(list[0].Caption, "Record type = 1");
    EXPECT_EQ(list[1].EventType, 16);
    // Comparing through formatWireDate checks every bit of the date, so even a difference in the
    // lowest bit fails.
    EXPECT_EQ(formatWireDate(list[1].Date), "40E5F90000000001");
    EXPECT_EQ(list[1].Caption, "/srv/C/2023");
}

// In each case the answer is reported incomplete, but the well-formed lines read before the bad
// line, the close or the 400 ms time-out are kept; the good line after a bad one is not.
TEST(EventWire, AnswersThatEndBadlyKeepWhatArrived) {
    const std::string good = "3" + kCur + "S" + kCur + "40E5F91000000000" + kCur + "c\r\n";
    struct Case {
        const char* name;
        std::string answer;
        bool closeAfter;
        std::size_t kept;
    } cases[] = {
        {"five fields end the list", good + "3" + kCur + "S" + kCur + "40E5F91000000000" + kCur + "c" + kCur + "x\r\n" + good + "END\r\n", false, 1},
        {"three fields end the list", good + "3" + kCur + "S" + kCur + "40E5F91000000000\r\n" + good + "END\r\n", false, 1},
        {"closed without END", good + good, true, 2},
        {"no END within the time-out", good, false, 1},
    };
    for (const auto& c : cases) {
        const Asked a = askRawPeer(c.answer, c.closeAfter, 400);
        EXPECT_FALSE(a.complete) << c.name;
        EXPECT_EQ(a.list.size(), c.kept) << c.name;
    }
}

TEST(EventWire, RangeAsksEveryDayAndNothingWhenReversed) {
    RawPeer peer;
    TTCPEventLogger logger("127.0.0.1", peer.port(), quick());
    std::vector<TEvent> list;
    // A range whose start lies after its end asks no day: true comes back and no connection is
    // opened, which the 100 ms accept confirms.
    EXPECT_TRUE(logger.GetEventList(list, 45002.2, 45000.9));   // no day at all: no connection
    EXPECT_FALSE(peer.accept(100));
    auto asked = std::async(std::launch::async, [&] { return logger.GetEventList(list, 45000.9, 45002.2); });
    std::vector<std::string> days;
    // From 45000.9 to 45002.2 the days are 45000, 45001 and 45002: one connection and one
    // Enumerate line per day, each closed by END.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(peer.accept());
        const std::string line = peer.readUntil("\n\r\n");
        // "Enumerate" is 9 bytes and the separator 2 in UTF-8, so the first date's 16 hex digits
        // start at offset 11.
        days.push_back(line.substr(9 + kCur.size(), 16));
        peer.send("END\r\n");
    }
    EXPECT_TRUE(asked.get());
    EXPECT_EQ(days, (std::vector<std::string>{formatWireDate(45000), formatWireDate(45001), formatWireDate(45002)}));
}

TEST(EventWire, DatesTravelAsTheirBitPattern) {
    EXPECT_EQ(formatWireDate(45000.5), "40E5F91000000000");
    EXPECT_EQ(formatWireDate(0.0), "0000000000000000");
    EXPECT_EQ(parseWireDate("40E5F91000000000"), 45000.5);
    EXPECT_EQ(parseWireDate("40e5f91000000000"), 45000.5);
    // Eight digits parse to the double whose bit pattern is those digits read as a number; the
    // 7-digit and 17-digit strings below are refused.
    EXPECT_EQ(parseWireDate("3FF00000").value_or(-1), std::bit_cast<double>(std::uint64_t{0x3FF00000}));
    for (const char* bad : {"", "3FF0000", "40E5F910000000001", "40E5F91G00000000", " 40E5F9100000000", "-1000000"})
        EXPECT_FALSE(parseWireDate(bad)) << bad;
}

TEST(EventWire, ServiceReadsEventAndEnumerateLines) {
    struct Case {
        std::string line;
        bool ok;
        int type = 0;
        std::string sender = {}, caption = {};
    } cases[] = {
        {"Event" + kCur + "2" + kCur + "Srv Cam" + kCur + "Record type = 1" + kCur, true, 2, "Srv Cam", "Record type = 1"},
        {"Event" + kCur + "0" + kCur + "SYSTEM" + kCur + kCur, true, 0, "SYSTEM", ""},
        {"Event" + kCur + "16" + kCur + "SYSTEM" + kCur + "a" + kCur + "b" + kCur + kCur + "c" + kCur, true, 16, "SYSTEM",
         "a" + kCur + "b" + kCur + kCur + "c"},
        {"Event" + kCur + "17" + kCur + "S" + kCur + "c" + kCur, false},
        {"Event" + kCur + "-1" + kCur + "S" + kCur + "c" + kCur, false},
        {"Event" + kCur + "+1" + kCur + "S" + kCur + "c" + kCur, false},
        {"Event" + kCur + "x" + kCur + "S" + kCur + "c" + kCur, false},
        {"Event" + kCur + "2" + kCur + "S" + kCur + "c", false},           // no closing "¤"
        {"Event" + kCur + "2" + kCur + "S" + kCur, false},                 // no caption field
        {"event" + kCur + "2" + kCur + "S" + kCur + "c" + kCur, false},
        {"", false},
    };
    // parseEventLine needs a case-sensitive Event, a type from 0 to 16 written in digits only, and
    // a closing separator; everything between the third separator and the last is the caption,
    // separators included.
    for (const auto& c : cases) {
        const auto r = parseEventLine(c.line);
        ASSERT_EQ(r.has_value(), c.ok) << c.line;
        if (!r) continue;
        EXPECT_EQ(r->type, c.type);
        EXPECT_EQ(r->sender, c.sender);
        EXPECT_EQ(r->caption, c.caption);
    }
    // An Enumerate line needs two valid dates, each followed by the separator.
    const auto e = parseEnumerateLine("Enumerate" + kCur + "40E5F91000000000" + kCur + "40E5F91000000000" + kCur);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->from, 45000.5);
    EXPECT_FALSE(parseEnumerateLine("Enumerate" + kCur + "40E5F91000000000" + kCur));
    EXPECT_FALSE(parseEnumerateLine("Enumerate" + kCur + "7FF8000000000000" + kCur + "40E5F91000000000" + kCur));   // NaN
}

TEST(EventWire, AnswerWithSeparatorInTheCaptionStaysFourFields) {
    // formatReplyLine puts another byte pair in place of the separator inside sender and caption,
    // and two blanks in place of CR LF, so the reply still parses to exactly four fields.
    const std::string line = formatReplyLine({16, "SYS" + kCur + "TEM", 45000.5, "a" + kCur + "b\r\nc"});
    const auto back = parseReplyLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sender, "SYS\xC2\xA6TEM");
    EXPECT_EQ(back->caption, "a\xC2\xA6" "b  c");
    EXPECT_EQ(back->date, 45000.5);
}

TEST(EventWire, QueueKeepsTheNewestWhileTheServiceIsAwayAndSendsThemInOrder) {
    int port = 0;
    {
        // The probe only finds a free port and is closed again, so the logger starts with nothing
        // listening there.
        RawPeer probe;
        port = probe.port();
    }
    auto o = quick();
    o.queueCapacity = 5;
    TTCPEventLogger logger("127.0.0.1", port, o);
    // With capacity 5, the 8 lines overflow by 3: the oldest, Srv Cam0 to Srv Cam2, are dropped,
    // yet AddEvent still returns 0 for each.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(logger.AddEvent(11, "Srv Cam" + std::to_string(i), ""), 0);
    EXPECT_EQ(logger.droppedCount(), 3u);
    // A listener on the same port now receives the reconnecting sender's lines, Srv Cam3 to Srv
    // Cam7, in the order they were added.
    RawPeer peer(port);
    ASSERT_TRUE(peer.accept());
    std::string expected;
    for (int i = 3; i < 8; ++i) expected += formatEventLine(11, "Srv Cam" + std::to_string(i), "") + "\r\n";
    EXPECT_EQ(peer.read(expected.size()), expected);
    EXPECT_TRUE(logger.Flush(2000));
    EXPECT_EQ(logger.sentCount(), 5u);
}

TEST(EventWire, FuzzBothLineReaders) {
    // A fixed seed feeds the same bytes on every run, so a failure repeats.
    std::mt19937 rng(20240615);
    auto randomBytes = [&](std::size_t n) {
        std::string s(n, '\0');
        // Bias towards the protocol's own bytes so that near-misses are common.
        const std::string alphabet = "Event" + kCur + "\r\n0123456789ABCDEFEND";
        for (char& c : s)
            c = (rng() % 2) ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() & 0xFF);
        return s;
    };
    // The reader alone: every line it hands out is bounded, whatever the input.
    TEventLineReader reader(256);
    std::size_t lines = 0;
    for (int round = 0; round < 2000; ++round) {
        const std::string chunk = randomBytes(rng() % 700);
        reader.feed(chunk.data(), chunk.size(), [&](std::string_view line) {
            ASSERT_LE(line.size(), 256u);
            ++lines;
            // Whatever the parsers accept is well-formed.
            if (auto e = parseEventLine(std::string(line))) {
                EXPECT_TRUE(isEventType(e->type));
            }
            if (auto r = parseReplyLine(std::string(line))) {
                EXPECT_TRUE(isEventType(r->type));
            }
            parseEnumerateLine(std::string(line));
        });
    }
    EXPECT_GT(lines, 0u);
    EXPECT_GT(reader.refused(), 0u);

    // The logger reading a service that answers garbage, or one endless line.
    for (int round = 0; round < 6; ++round) {
        // Round 0 sends 1 << 20 bytes of 'x' with no line break, later rounds 20000 mixed bytes;
        // the peer stays open, so an answer that never ends stops at the 300 ms time-out.
        const Asked a = askRawPeer(round == 0 ? std::string(1 << 20, 'x') : randomBytes(20000), false, 300);
        for (const TEvent& e : a.list) EXPECT_TRUE(isEventType(e.EventType));
    }
}

} // namespace
} // namespace k3
