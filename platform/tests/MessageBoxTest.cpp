/*
 * Tests MessageBox and MessageBoxAsync. A box goes to the installed handler if there is one.
 * Otherwise it is answered headlessly from the KORVAN3_MSGBOX_ANSWER variable, choosing among the
 * box's own buttons, and the box is logged to stderr and the log file. The fixture clears that
 * variable and the handler around each test and sends the log to a temporary home.
 */
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "TempDir.h"
#include "common/K3Logger.h"
#include "platform/Messages.h"

using namespace k3::platform;

namespace {

struct Box {
    std::string text, caption;
    unsigned flags;
};

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("KORVAN3_MSGBOX_ANSWER");
        k3::setLogFile(home_ / "Log.txt");
    }
    void TearDown() override {
        // The recorder captures this, so it is removed before the fixture is destroyed.
        setMessageBoxHandler({});
        setDispatcher(nullptr);
        unsetenv("KORVAN3_MSGBOX_ANSWER");
    }
    // Returns a handler that records each box and always gives the same answer.
    MessageBoxHandler recorder(int answer) {
        return [this, answer](const std::string& t, const std::string& c, unsigned f) {
            boxes_.push_back({t, c, f});
            return answer;
        };
    }
    k3::platform::test::TempHome home_;
    std::vector<Box> boxes_;
};

TEST_F(MessageBoxTest, InstalledHandlerAnswers) {
    // setMessageBoxHandler returns the handler it replaces, which is empty at the start of a test.
    EXPECT_FALSE(setMessageBoxHandler(recorder(IDYES)));
    EXPECT_EQ(MessageBox("Delete?", "Korvan3", MB_YESNO | MB_ICONQUESTION), IDYES);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Delete?");
    EXPECT_EQ(boxes_[0].caption, "Korvan3");
    EXPECT_EQ(boxes_[0].flags, MB_YESNO | MB_ICONQUESTION);
    // Removing the handler hands back the recorder, which still works when called directly.
    MessageBoxHandler previous = setMessageBoxHandler({});
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous("a", "b", MB_OK), IDYES);
}

TEST_F(MessageBoxTest, HeadlessAnswersFromTheEnvironmentOnTheBoxesButtons) {
    struct Case {
        const char* env;   // nullptr: unset
        unsigned flags;
        int answer;
    };
    // With the variable unset, a box answers with its declining button: Cancel for OK/Cancel, No
    // for Yes/No, or OK when OK is the only button. "yes" and "ok" both pick the accepting button.
    // A value that names no button, such as "cancel" on an OK box, or an unknown value like
    // "garbage", falls back to the default.
    const Case cases[] = {
        {nullptr, MB_OK, IDOK},        {nullptr, MB_OKCANCEL, IDCANCEL}, {nullptr, MB_YESNO, IDNO},
        {"yes", MB_YESNO, IDYES},      {"ok", MB_YESNO, IDYES},          {"no", MB_YESNO, IDNO},
        {"ok", MB_OKCANCEL, IDOK},     {"yes", MB_OKCANCEL, IDOK},       {"cancel", MB_OKCANCEL, IDCANCEL},
        {"cancel", MB_OK, IDOK},       {"no", MB_OK | MB_ICONERROR, IDOK},
        {"garbage", MB_YESNO, IDNO},   {"yes", MB_YESNO | MB_ICONQUESTION, IDYES},
    };
    for (const Case& c : cases) {
        if (c.env) setenv("KORVAN3_MSGBOX_ANSWER", c.env, 1); else unsetenv("KORVAN3_MSGBOX_ANSWER");
        EXPECT_EQ(MessageBox("text", "caption", c.flags), c.answer) << (c.env ? c.env : "unset") << " " << c.flags;
    }
}

TEST_F(MessageBoxTest, HeadlessBoxIsLogged) {
    testing::internal::CaptureStderr();
    MessageBox("Wait few seconds", "", MB_ICONERROR);
    const std::string err = testing::internal::GetCapturedStderr();
    // With an empty caption the stderr line still has ": " before the text.
    EXPECT_NE(err.find(": Wait few seconds"), std::string::npos);
    EXPECT_NE(k3::platform::test::readText(home_ / "Log.txt").find("Wait few seconds"), std::string::npos);
}

TEST_F(MessageBoxTest, AsyncBoxWaitsForTheLoop) {
    ManualDispatcher loop;
    setDispatcher(&loop);
    setMessageBoxHandler(recorder(IDOK));
    // The async box is posted to the dispatcher, so the handler runs only when the loop is pumped.
    MessageBoxAsync("Disk full", "Vaultdev", MB_OK | MB_ICONWARNING);
    EXPECT_TRUE(boxes_.empty());
    loop.pump();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Disk full");
}

TEST_F(MessageBoxTest, AsyncBoxWithoutLoopNeverReachesAHandlerThatMightWait) {
    setMessageBoxHandler(recorder(IDOK));
    testing::internal::CaptureStderr();
    // With no dispatcher, the async box is only written to stderr as "caption: text" and never
    // reaches the handler.
    MessageBoxAsync("Disk full", "Vaultdev", MB_OK);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Vaultdev: Disk full"), std::string::npos);
    EXPECT_TRUE(boxes_.empty());
}

} // namespace
