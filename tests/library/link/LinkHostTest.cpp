#include "tests/library/link/LinkFixtures.h"

#include "library/link/EventLoopHoldBound.h"
#include "library/link/SilenceWatch.h"
#include "tests/support/ScriptedController.h"
#include "tests/support/ScriptedLink.h"

#include <QElapsedTimer>

#include <atomic>

// The link as its two kinds of host use it: a program whose calls run inside its event loop, and
// one that calls the control from a loop of its own and never runs events. A lost reply costs
// either of them that query alone; only the first has queries held back, and never for good.
namespace {

QByteArray positionOf(int axis)
{
    return QByteArray::number(axis) + "000.0000";
}

// Position queries answered with each axis's own position; "VE?" with the identification; what
// else answers, and when, is the test's.
class LinkHosts : public ::testing::Test {
protected:
    using Answer = ScriptedController::Answer;

    void start(std::function<Answer(const QByteArray& line, int n)> special = {})
    {
        controller = std::make_unique<ScriptedController>([this, special](const QByteArray& line) {
            const int n = ++lines;
            if (special) {
                const Answer a = special(line, n);
                if (!a.text.isEmpty() || a.delayMs < 0)
                    return a.delayMs < 0 ? Answer{} : a;
            }
            if (line == "VE?")
                return Answer{"KVL410 Version 2.0\r\n"};
            if (line.endsWith("TP?"))
                return Answer{positionOf(line.left(1).toInt()) + "\r\n"};
            return Answer{};
        });
        ASSERT_TRUE(controller->isOpen());
        comm = openScriptedLink(*controller);
        ASSERT_NE(comm, nullptr);
    }
    void TearDown() override
    {
        comm.reset();
        controller.reset();
        qunsetenv("KVL_COM8");
    }

    // Reads axes 1 to 4 in turn, with no events between, until each has been read with its own
    // position or limitMs has passed: how long that took (-1: not every axis was read), any reply
    // that was another axis's, and how many times a query sent was followed by one held back.
    qint64 readEveryAxis(qint64 limitMs)
    {
        QElapsedTimer t;
        t.start();
        std::array<bool, 4> read{};
        bool lastRefused = false;
        for (int axis = 1; t.elapsed() < limitMs; axis = axis % 4 + 1) {
            QString reply = QStringLiteral("untouched");
            const int status = comm->SendReadAscii(QStringLiteral("%1TP?").arg(axis), reply);
            holds += status == KVLComm::QueryNotSent && !lastRefused ? 1 : 0;
            lastRefused = status == KVLComm::QueryNotSent;
            if (status == KVLComm::QueryNotSent) {
                ++refused;
                wrong += reply == QStringLiteral("untouched") ? 0 : 1;
            } else if (status == 0) {
                wrong += reply == QString::fromLatin1(positionOf(axis) + "\r\n") ? 0 : 1;
                read[axis - 1] = true;
            }
            if (std::all_of(read.begin(), read.end(), [](bool r) { return r; }))
                return t.elapsed();
        }
        return -1;
    }

    MsgBoxRecorder boxes;
    std::unique_ptr<ScriptedController> controller;
    std::unique_ptr<KVLComm> comm;
    std::atomic<int> lines{0};
    int refused = 0;
    int wrong = 0;
    int holds = 0;
};

// One reply lost, then a host that never runs events reads four axes in a loop: every axis is read
// again with its own reply within a few seconds, the same after the link is closed and opened
// again with a reply still on its way, and no query is refused for want of events.
TEST_F(LinkHosts, AHostWithoutEventsPaysForALostReplyWithThatQueryAlone)
{
    std::atomic<bool> lateOnce{false};
    start([&lateOnce](const QByteArray& line, int) {
        if (line == "2QM?")
            return Answer{{}, -1};
        if (line == "3TP?" && lateOnce.exchange(false))
            return Answer{positionOf(3) + "\r\n", 1500};
        return Answer{};
    });
    QString reply;
    EXPECT_EQ(comm->SendReadAscii(QStringLiteral("2QM?"), reply), -1);
    // About 1.5 s here; bounded at three times the 3 s goal, so a busy machine does not fail it.
    const qint64 first = readEveryAxis(3 * 3000);
    EXPECT_GE(first, 0);
    RecordProperty("EveryAxisReadAgainMs", int(first));
    EXPECT_FALSE(comm->WaitsForEvents());

    lateOnce = true;
    EXPECT_EQ(comm->SendReadAscii(QStringLiteral("3TP?"), reply), -1);
    EXPECT_EQ(comm->KVLClose(), 0);
    EXPECT_EQ(comm->KVLInit(), 0);
    EXPECT_EQ(comm->KVLOpen(), 0);
    const qint64 again = readEveryAxis(3 * 3000);
    EXPECT_GE(again, 0);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(comm->BusType(), BUS_TYPE_RS232);
}

// The same host inside an event loop that its own loop never returns to: after a lost reply, its
// queries are held back once, for about a read limit at most; putting the line back in step after
// that is no new trouble, so every axis is read again soon after.
TEST_F(LinkHosts, AQueryHeldBackForEventsThatNeverRunGoesOutAfterAReadLimit)
{
    start([](const QByteArray& line, int) { return line == "2QM?" ? Answer{{}, -1} : Answer{}; });
    qint64 took = -1;
    runInEventLoop([&] {
        QString reply;
        EXPECT_EQ(comm->SendReadAscii(QStringLiteral("2QM?"), reply), -1);
        took = readEveryAxis(3 * 3000);
    });
    EXPECT_GE(took, 0);
    RecordProperty("EveryAxisReadAgainMs", int(took));
    EXPECT_GT(refused, 0) << "held back while the loop could have let a stop click in";
    EXPECT_EQ(holds, 1);
    EXPECT_EQ(wrong, 0);
}

// A controller that dribbles every reply, a character every 200 ms: no cut-off reply is taken for
// a value, and the link is reported broken within seconds, by either kind of host.
TEST_F(LinkHosts, ADribblingLineIsReportedWithinSeconds)
{
    for (const bool events : {false, true}) {
        SCOPED_TRACE(events ? "events between reads" : "no events");
        std::atomic<bool> dribble{false};
        start([&dribble](const QByteArray& line, int) {
            if (!dribble)
                return Answer{};
            const QByteArray text = line == "VE?" ? QByteArray("KVL410 Version 2.0\r\n") : positionOf(1) + "\r\n";
            return Answer{text, 0, 200};
        });
        ErrorEvents broken(comm.get());
        boxes.clear();
        dribble = true;
        QElapsedTimer t;
        t.start();
        const auto poll = [&] {
            for (int axis = 1; comm->IsOpen() && t.elapsed() < 3 * 4500; axis = axis % 4 + 1) {
                QString reply;
                EXPECT_NE(comm->SendReadAscii(QStringLiteral("%1TP?").arg(axis), reply), 0);
                if (events)
                    QCoreApplication::processEvents();
            }
        };
        if (events)
            runInEventLoop(poll);
        else
            poll();
        // About 4.5 s here; bounded at three times that.
        EXPECT_LT(t.elapsed(), 3 * 4500);
        EXPECT_EQ(broken.count(), 1);
        EXPECT_EQ(boxes.count(), 1);
        TearDown();
    }
}

// The readers agree on what a line is: an identification query's answer is an identification or
// nothing, and a separate read (the terminal's) never hands over the late reply of a query given
// up on.
TEST_F(LinkHosts, NoReaderTakesALineThatAnswersAnotherQuestion)
{
    std::atomic<int> stray{0};
    std::atomic<bool> lateOnce{false};
    start([&](const QByteArray& line, int) {
        if (line == "VE?" && stray == 1)
            return Answer{"12\r\nKVL410 Version 2.0\r\n"};
        if (line == "VE?" && stray == 2)
            return Answer{"12\r\n"};
        if (line == "1TP?" && lateOnce.exchange(false))
            return Answer{positionOf(1) + "\r\n", 1200};
        return Answer{};
    });
    QString reply;
    stray = 2;
    EXPECT_EQ(comm->SendReadAscii(QStringLiteral("VE?"), reply), -1);
    EXPECT_EQ(reply, QString());
    // The stray line put the line out of step: the next query asks for the identification first.
    stray = 1;
    EXPECT_EQ(comm->SendReadAscii(QStringLiteral("VE?"), reply), 0);
    EXPECT_EQ(reply, QStringLiteral("KVL410 Version 2.0\r\n"));
    stray = 0;

    // A poll's "1TP?" given up on, then a typed "2TP?" read separately.
    lateOnce = true;
    EXPECT_EQ(comm->SendReadAscii(QStringLiteral("1TP?"), reply), -1);
    EXPECT_EQ(comm->SendAscii(QStringLiteral("2TP?")), 0);
    EXPECT_EQ(comm->ReadAscii(reply), 0);
    EXPECT_EQ(reply.trimmed(), QString::fromLatin1(positionOf(2)));
    EXPECT_EQ(boxes.count(), 0);
}

// Every opening starts afresh on every bus: the PCI board, opened without an identification, is
// asked for one before its first query; a host held back for events is not held back after the
// link is closed and opened again.
TEST_F(InProcessLink, EveryOpeningStartsTheLinkAfresh)
{
    device = std::make_unique<SimDevice>();
    device->installOnPci(0);
    comm = std::make_unique<KVLComm>();
    comm->setBusType(BUS_TYPE_PCI);
    ASSERT_EQ(comm->KVLOpen(), 0);
    QString reply;
    EXPECT_EQ(ask(QStringLiteral("1TP?\r"), reply), 0);
    EXPECT_EQ(sim().lines(), (QList<QByteArray>{"VE?", "1TP?"}));

    ProgramClock clock;
    open(BUS_TYPE_USB);
    runInEventLoop([&] {
        sim().setSilent(true);
        EXPECT_EQ(comm->SendReadAscii(QStringLiteral("1TP?\r"), reply), -1);
        for (int i = 0; i < 4 && !comm->WaitsForEvents(); ++i)
            EXPECT_EQ(comm->SendReadAscii(QStringLiteral("1TP?\r"), reply), KVLComm::QueryNotSent);
        EXPECT_TRUE(comm->WaitsForEvents());
        sim().setSilent(false);
        comm->KVLClose();
        comm->KVLInit();
        comm->KVLOpen();
        EXPECT_EQ(comm->SendReadAscii(QStringLiteral("1TP?\r"), reply), 0);
    });
}

// The two rules on their own, on a clock of the test's.
TEST(LinkBounds, HoldingBackAndGivingUp)
{
    // A go's trouble holds its later queries back only where an event loop runs, and for one hold
    // at most; events running, or a reset, free them at once.
    EventLoopHoldBound hold(300, 1000);
    hold.noteTrouble(0, true, 0, 400);
    EXPECT_EQ(hold.refusal(0, 400, false), EventLoopHoldBound::Refusal::None);
    EXPECT_EQ(hold.refusal(0, 400, true), EventLoopHoldBound::Refusal::WaitsForEvents);
    EXPECT_EQ(hold.refusal(0, 1399, true), EventLoopHoldBound::Refusal::WaitsForEvents);
    EXPECT_EQ(hold.refusal(0, 1400, true), EventLoopHoldBound::Refusal::None);
    // The line put back in step after the hold is no new trouble; a new failure is.
    hold.noteTrouble(1400, false, 0, 1800);
    EXPECT_EQ(hold.refusal(0, 1800, true), EventLoopHoldBound::Refusal::None);
    hold.noteTrouble(1400, true, 0, 1800);
    EXPECT_EQ(hold.refusal(0, 1800, true), EventLoopHoldBound::Refusal::WaitsForEvents);
    hold.eventsRan();
    EXPECT_EQ(hold.refusal(0, 1800, true), EventLoopHoldBound::Refusal::None);
    hold.noteTrouble(1800, true, 0, 2200);
    hold.reset();
    EXPECT_EQ(hold.refusal(0, 2200, true), EventLoopHoldBound::Refusal::None);

    // Silence: a spell of four seconds over seven questions; a query answered ends it, and so does
    // an identification on a clean line, which leaves the count of unanswered queries as it was.
    // Questions are asked again only after two in a row went unanswered with no line heard.
    SilenceWatch watch;
    EXPECT_FALSE(watch.unanswered(0, 1000, true, true, false));
    EXPECT_FALSE(watch.asksAgain());
    EXPECT_FALSE(watch.unanswered(1750, 2750, false, false, false));
    EXPECT_TRUE(watch.asksAgain());
    for (qint64 at = 3500; at < 4500; at += 250)
        EXPECT_FALSE(watch.unanswered(at, at + 250, false, false, false)) << at;
    EXPECT_TRUE(watch.unanswered(4500, 4750, false, false, false));
    EXPECT_FALSE(watch.unanswered(0, 5000, false, false, false)) << "the watch starts over";
    // A line that answers late is not asked more (its questions would queue behind the answers);
    // four exchanges over the spell break it.
    watch.identified();
    EXPECT_FALSE(watch.unanswered(5000, 6000, false, false, true));
    EXPECT_FALSE(watch.unanswered(6000, 7000, false, false, false));
    EXPECT_FALSE(watch.asksAgain());
    EXPECT_FALSE(watch.unanswered(7000, 8000, false, false, false));
    EXPECT_TRUE(watch.unanswered(8000, 9000, false, false, false));
    watch.queryAnswered();
    for (int i = 0; i < LinkWaitPolicy::UnansweredQueryLimit - 1; ++i) {
        EXPECT_FALSE(watch.unanswered(i * 2000, i * 2000 + 1000, true, true, false));
        watch.identified();
    }
    EXPECT_TRUE(watch.unanswered(20000, 21000, true, true, false));
    // Queries left little time count toward the spell only.
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(watch.unanswered(i * 400, i * 400 + 200, true, false, false));
        watch.identified();
    }
}

} // namespace
