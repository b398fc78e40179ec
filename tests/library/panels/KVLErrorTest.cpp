/*
 * Tests for the error-list panel, run against a simulated controller behind a PanelTestRig. The
 * fixture attaches a fresh panel to the rig's link, and every test drives it with rig ticks or
 * clock steps. The tests check that the panel polls with "TB" only on every fourth tick and keeps
 * polling until the controller's error buffer is empty. They also cover how replies become list
 * text, how queued host messages are ordered and overflow, and that a lost answer costs only its
 * poll.
 */
#include "library/panels/KVLError.h"

#include "library/link/KVLComm.h"
#include "platform/RuntimeError.h"
#include "platform/com/DispatchTable.h"
#include "platform/kernel/Clock.h"
#include "sim/SimController.h"
#include "tests/support/PanelTestRig.h"

#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

class ErrorPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig = std::make_unique<PanelTestRig>();
        panel = std::make_unique<KVLError>();
        panel->setCommControl(&rig->comm());
        // The spy is made after the link is attached, so it counts only emissions from the tests
        // themselves.
        detected = std::make_unique<QSignalSpy>(panel.get(), &KVLError::ErrorsDetected);
    }

    // The controller answers "TB" with these replies in turn, then from its own buffer.
    void script(const QList<QByteArray>& replies)
    {
        scripted = replies;
        // The connection lives as long as the simulator. On each "TB" it sets the next scripted
        // reply, and once the script is used up it clears the replies so the controller answers
        // from its own buffer.
        QObject::connect(&rig->sim(), &SimController::lineReceived, &rig->sim(), [this](const QByteArray& line) {
            if (line != "TB")
                return;
            if (scripted.isEmpty())
                rig->sim().clearReplies();
            else
                rig->sim().setReply("TB", scripted.takeFirst());
        });
    }

    std::unique_ptr<PanelTestRig> rig;
    std::unique_ptr<KVLError> panel;
    std::unique_ptr<QSignalSpy> detected;
    QList<QByteArray> scripted;
};

TEST_F(ErrorPanel, PollsOnEveryFourthTickUntilTheBufferIsEmpty)
{
    // Three ticks send nothing. The fourth polls once, and an empty buffer ends the poll after
    // that single "TB".
    rig->tick(3);
    EXPECT_TRUE(rig->lines().isEmpty());
    rig->tick();
    EXPECT_EQ(rig->lines(), QStringList{QStringLiteral("TB\r")});
    EXPECT_EQ(panel->ListText(), QString());
    EXPECT_EQ(detected->count(), 0);

    rig->sim().pushError(1, "A");
    rig->sim().pushError(2, "B");
    rig->sim().pushError(3, "C");
    rig->clearLines();
    rig->tick(3);
    EXPECT_TRUE(rig->lines().isEmpty());
    rig->tick();
    // Four lines: one "TB" for each of the three errors, plus a last one that finds the buffer
    // empty.
    EXPECT_EQ(rig->lines().size(), 4);
    EXPECT_EQ(detected->count(), 3);
    // Each error keeps its code and text but loses the middle field: pushError(1, "A") is listed
    // as "1,  A".
    EXPECT_EQ(panel->ListText(), QStringLiteral("1,  A\r\n 2,  B\r\n 3,  C\r\n "));
}

TEST_F(ErrorPanel, OddRepliesAreListedWhole)
{
    script({"35, 1234, TEXT\r\n", "36, 1, AXIS 1, LIMIT\r\n", "37,5\r\n", "99999999999, 5, BIG\r\n",
            "38, 5, NO END", "0, 5, NONE\r\n"});
    rig->tick(4);
    // Five listed, e.g. "35, 1234, TEXT" becomes "35,  TEXT". The sixth reply, with code 0, ends
    // the poll and is not listed.
    EXPECT_EQ(detected->count(), 5);
    EXPECT_EQ(panel->ListText(), QStringLiteral("35,  TEXT\r\n "
                                                "36,  AXIS 1, LIMIT\r\n "
                                                "37, \r\n"
                                                "99999999999,  BIG\r\n "
                                                "38,  NO END\r\n"));
}

TEST_F(ErrorPanel, AnswerWithoutCommaAndNoAnswer)
{
    script({"garbage\r\n"});
    rig->tick(4);
    // A reply with no comma becomes the init-failure text. It counts as one detection and stops
    // the poll after one line.
    EXPECT_EQ(panel->ListText(), QStringLiteral("Initialize system failed!  Please check comm settings.\r\n"));
    EXPECT_EQ(detected->count(), 1);
    EXPECT_EQ(rig->lines().size(), 1);

    // No answer: that poll is lost, not the link, and a waiting host message is still shown.
    panel->setErrorMsg(QStringLiteral("host"));
    rig->sim().setSilent(true);
    const qint64 firstUnanswered = platform::Clock::tickMs();
    rig->tick(4);
    // The first unanswered poll raises no message box.
    EXPECT_EQ(rig->boxes().count(), 0);
    EXPECT_TRUE(rig->comm().IsOpen());
    // A controller that stays silent breaks the link once, as any silent line does, within five
    // seconds, the ticks coming at the timer's pace.
    for (int i = 0; i < 48 && rig->comm().IsOpen(); ++i) {
        platform::Clock::advance(rig->comm().Interval());
        rig->tick();
    }
    // The loop runs at most 48 timer intervals. The link must break within 5000 ms of the first
    // silent poll.
    EXPECT_LE(platform::Clock::tickMs() - firstUnanswered, 5000);
    ASSERT_EQ(rig->boxes().count(), 1);
    EXPECT_TRUE(rig->boxes().last().prompt.startsWith(QStringLiteral("Error 1001 ")));
    EXPECT_FALSE(rig->comm().IsOpen());
    // The waiting host message is placed ahead of the earlier init-failure text.
    EXPECT_TRUE(panel->ListText().startsWith(QStringLiteral("host\r\nInitialize")));
}

// One answer in ten lost at random, the panel polling alone once a second for a day of the
// program's clock: each lost answer costs its poll, never the link.
TEST_F(ErrorPanel, ALineThatLosesOneAnswerInTenKeepsItsLinkForADay)
{
    // The fixed seed makes the lost answers the same on every run.
    std::mt19937 random(10);
    QObject::connect(&rig->sim(), &SimController::lineReceived, &rig->sim(),
                     [&](const QByteArray&) { rig->sim().setSilent(random() % 10 == 0); });
    const qint64 day = platform::Clock::tickMs() + 24 * 3600 * 1000;
    while (platform::Clock::tickMs() < day && rig->comm().IsOpen()) {
        platform::Clock::advance(rig->comm().Interval());
        rig->tick();
    }
    EXPECT_TRUE(rig->comm().IsOpen()) << "broken after " << platform::Clock::tickMs() / 60000 << " min";
    EXPECT_EQ(rig->boxes().count(), 0);
    // More than 86400 lines show that polling went on across the whole simulated day.
    EXPECT_GT(rig->sim().lines().size(), 24 * 3600);
}

TEST_F(ErrorPanel, OnePollReadsABoundedNumberOfErrors)
{
    // The reply never reports an empty buffer, so only the per-poll limit stops the reads.
    rig->sim().setReply("TB", "5, 1, AGAIN\r\n");
    rig->tick(4);
    EXPECT_EQ(rig->lines().size(), KVLError::MaxErrorsPerPoll);
    EXPECT_EQ(detected->count(), KVLError::MaxErrorsPerPoll);
}

TEST_F(ErrorPanel, HostMessagesAreShownOldestFirstWhateverTheLink)
{
    script({"7, 1, OLD\r\n"});
    rig->tick(4);
    panel->setErrorMsg(QStringLiteral("A"));
    panel->setErrorMsg(QStringLiteral("B"));
    rig->tick(4);
    // Host messages A and B come before the controller's error, oldest first.
    EXPECT_EQ(panel->ListText(), QStringLiteral("A\r\nB\r\n7,  OLD\r\n "));

    // Demo mode: no poll of the controller, the messages still show.
    rig->goDemo();
    rig->clearLines();
    panel->setErrorMsg(QStringLiteral("C"));
    rig->tick(4);
    // The new message C goes ahead of what was already listed, and demo mode sends no lines.
    EXPECT_TRUE(panel->ListText().startsWith(QStringLiteral("C\r\nA\r\n")));
    EXPECT_TRUE(rig->lines().isEmpty());

    // With the timer running a message waits for the poll; a broken link stops the timer, and
    // the message comes without one.
    rig->comm().setTimerEnabled(true);
    panel->setErrorMsg(QStringLiteral("D"));
    platform::Clock::pumpOnce();
    // D has not appeared yet: with the timer running, it waits for a poll.
    EXPECT_TRUE(panel->ListText().startsWith(QStringLiteral("C\r\n")));
    platform::RuntimeError broken = platform::RuntimeError::standard(1001);
    // Error 1001 breaks the link and stops the timer, so the next pump shows D without a poll.
    rig->comm().HandleError(broken);
    platform::Clock::pumpOnce();
    EXPECT_TRUE(panel->ListText().startsWith(QStringLiteral("D\r\nC\r\n")));
}

TEST_F(ErrorPanel, QueueOverflowWarnsAtOnceAndKeepsTheNewest)
{
    for (int i = 1; i <= 21; ++i)
        panel->setErrorMsg(QStringLiteral("m%1").arg(i));
    EXPECT_EQ(panel->ListText(), QStringLiteral("WARNING! An Error Message Queue overflow has occurred!\r\n"
                                                "All further errors will be ignored until cleared!\r\n"));
    QStringList expected;
    for (int i = 1; i <= 19; ++i)
        expected.append(QStringLiteral("m%1").arg(i));
    // The queue keeps m1 to m19 and the newest, m21. m20 is dropped.
    expected.append(QStringLiteral("m21"));
    // Read by dispatch identifier, as a host does.
    EXPECT_EQ(platform::invoke(panel.get(), 0x68030000, platform::MemberKind::PropertyGet).toString(),
              expected.join(QStringLiteral("\r\n")));
    // Reading the queue empties it.
    EXPECT_EQ(panel->ErrorMsg(), QString());
}

TEST_F(ErrorPanel, OkRaisesDismissThenClears)
{
    QSignalSpy dismissed(panel.get(), &KVLError::Dismiss);
    auto* ok = panel->findChild<QPushButton*>(QStringLiteral("cmdOK"));
    ASSERT_NE(ok, nullptr);
    PanelTestRig::click(ok);
    EXPECT_EQ(dismissed.count(), 1);

    rig->sim().pushError(9, "X");
    rig->tick(4);
    QString seenByHost;
    // This handler runs when Dismiss is emitted and records the list at that moment. The check
    // below shows Dismiss comes before the clear.
    QObject::connect(panel.get(), &KVLError::Dismiss, [&] { seenByHost = panel->ListText(); });
    PanelTestRig::click(ok);
    EXPECT_EQ(seenByHost, QStringLiteral("9,  X\r\n "));
    EXPECT_EQ(panel->ListText(), QString());
}

} // namespace
