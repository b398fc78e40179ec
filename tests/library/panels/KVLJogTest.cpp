/*
 * Drives the jog panel against a simulated controller on a test rig and checks the lines it sends,
 * the widgets it fills and the locks it raises. Each test builds a PanelTestRig and a KVLJog, then
 * binds them with setCommControl. Binding probes every served axis for a motor and reads unit and
 * speed for the axes chosen for X and Y. After that, clicks, presses and releases on the arrow
 * buttons produce motor-on, relative-move, speed, direction and stop lines, which the rig records.
 * Several tests hook SimController::lineReceived to change replies or act in the middle of a
 * sequence, and they disconnect those hooks before the next phase.
 */
#include "library/panels/KVLJog.h"

#include "library/link/CGuiState.h"
#include "library/link/KVLComm.h"
#include "library/panels/JogButton.h"
#include "platform/RuntimeError.h"
#include "platform/kernel/Clock.h"
#include "sim/SimController.h"
#include "sim/SimDevice.h"
#include "tests/support/PanelTestRig.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// An empty list, compared with rig->lines() to assert that nothing reached the controller.
const QStringList kNoLines;

// Holds one rig and one panel. Tests call bind() or build both by hand when the simulator must be
// primed first, because binding itself reads the controller.
class JogPanel : public ::testing::Test {
protected:
    // A panel bound to a rig whose axes carry motors as given ("1" present, "0" none).
    void bind(int maxAxes = 6, const QList<int>& withoutMotor = {})
    {
        rig = std::make_unique<PanelTestRig>(BUS_TYPE_USB, maxAxes);
        // Axes are marked motorless before the panel exists, since the QM? probes go out during
        // setCommControl.
        for (int axis : withoutMotor)
            rig->sim().setValue(axis, "QM", "0");
        jog = std::make_unique<KVLJog>();
        jog->show();
        jog->setCommControl(&rig->comm());
        // The probe and read lines of binding, and any lock events, are dropped so that each test
        // sees only what its own actions send.
        rig->clearLines();
        rig->formEvents.clear();
    }

    template <class T>
    T* child(const QString& name) const
    {
        // A missing widget records a failure naming it, but the test goes on with the null result.
        T* w = jog->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // In these tests, button 0 moves X backwards, 1 moves X forwards, 2 moves Y forwards and 3
    // moves Y backwards.
    QWidget* button(int k) const { return child<QWidget>(QStringLiteral("btnJog_%1").arg(k)); }
    // Option i selects axis i+1 for its row. For example, optionX(1) checked means axis 2 drives
    // X.
    QRadioButton* optionX(int i) const { return child<QRadioButton>(QStringLiteral("optJogAxisX_%1").arg(i)); }
    QRadioButton* optionY(int i) const { return child<QRadioButton>(QStringLiteral("optJogAxisY_%1").arg(i)); }
    // Row 0 is the X row and row 1 the Y row, so box("txtSpeed", 1) is txtSpeed_1, the Y speed.
    QLineEdit* box(const char* name, int i) const { return child<QLineEdit>(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i)); }
    // Labels 0 and 1 hold the distance units of X and Y, and labels 2 and 3 their speed units.
    QString units(int i) const { return child<QLabel>(QStringLiteral("lblUnits_%1").arg(i))->text(); }
    // Switches from the free-run default to indexed mode, where a click sends a relative move.
    void indexedMode() { PanelTestRig::click(child<QWidget>(QStringLiteral("optMode_0"))); }

    // Lines that carry an axis of their own (not the whole controller's).
    int linesFor(const QString& prefix) const
    {
        // A prefix such as "1MV" matches "1MV+\r" but not the space-led query " 1VA?\r", so reads
        // and commands are counted apart.
        int n = 0;
        for (const QString& line : rig->lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

    std::unique_ptr<PanelTestRig> rig;
    std::unique_ptr<KVLJog> jog;
};

// The form events that one finished click or stop records while it locks the other panels and
// frees them again, in this order.
const QList<QPair<short, short>> kClickLock{{1, 0}, {2, 0}, {1, 1}, {2, 1}};

TEST_F(JogPanel, BindingProbesAxesAndShowsUnitAndSpeed)
{
    rig = std::make_unique<PanelTestRig>(BUS_TYPE_USB, 6);
    // Axes 1, 3, 4 and 6 lack a motor, so the first motor axis, 2, takes X and the next, 5, takes
    // Y.
    rig->sim().setAxisCount(6);
    for (int axis : {1, 3, 4, 6})
        rig->sim().setValue(axis, "QM", "0");
    rig->sim().setValue(2, "SN", "2");
    rig->sim().setValue(2, "VA", "12.5");
    rig->sim().setValue(5, "SN", "7");
    jog = std::make_unique<KVLJog>();
    // Text typed before binding is rewritten by the bind with four decimals, so 3 becomes 3.0000.
    box("txtDistance", 0)->setText(QStringLiteral("3"));
    jog->setCommControl(&rig->comm());

    // All six axes are probed in order, then SN and VA are read only for the X axis 2 and the Y
    // axis 5.
    EXPECT_EQ(rig->lines(), (QStringList{"1QM?\r", "2QM?\r", "3QM?\r", "4QM?\r", "5QM?\r", "6QM?\r", " 2SN?\r",
                                         " 2VA?\r", " 5SN?\r", " 5VA?\r"}));
    // Option index 1 is axis 2 and index 4 is axis 5. Axis 1 has no motor, so its X option is
    // disabled.
    EXPECT_TRUE(optionX(1)->isChecked());
    EXPECT_TRUE(optionY(4)->isChecked());
    EXPECT_FALSE(optionX(0)->isEnabled());
    EXPECT_TRUE(optionX(4)->isEnabled());
    // Unit code 2 shows as mm and code 7 as deg. The speed labels add /sec.
    EXPECT_EQ(units(0), QStringLiteral("mm"));
    EXPECT_EQ(units(2), QStringLiteral("mm/sec"));
    EXPECT_EQ(units(1), QStringLiteral("deg"));
    EXPECT_EQ(units(3), QStringLiteral("deg/sec"));
    EXPECT_EQ(box("txtSpeed", 0)->text(), QStringLiteral("12.5000"));
    EXPECT_EQ(box("txtDistance", 0)->text(), QStringLiteral("3.0000"));
    // Axis 5 has no speed set in the simulator, so its Y distance box shows 0.0000.
    EXPECT_EQ(box("txtDistance", 1)->text(), QStringLiteral("0.0000"));
}

TEST_F(JogPanel, OneMotorServesBothRowsAndAxesAboveMaxAxesAreDisabled)
{
    // With MaxAxes 4 and a motor only on axis 3, both rows select axis 3 (option index 2). Axes 5
    // and 6 lie above MaxAxes.
    bind(4, {1, 2, 4});
    EXPECT_TRUE(optionX(2)->isChecked());
    EXPECT_TRUE(optionY(2)->isChecked());
    for (int i : {4, 5}) {
        EXPECT_FALSE(optionX(i)->isEnabled());
        EXPECT_FALSE(optionY(i)->isEnabled());
    }
}

TEST_F(JogPanel, MoreAxesThanThePanelServesAndOutOfRangeRepliesDoNotCrash)
{
    rig = std::make_unique<PanelTestRig>(BUS_TYPE_USB, 9);
    rig->sim().setAxisCount(9);
    rig->sim().setValue(1, "SN", "40000");
    rig->sim().setValue(2, "SN", "13");
    jog = std::make_unique<KVLJog>();
    jog->setCommControl(&rig->comm());
    // Only axes 1 to 6 are probed, axis 6 exactly once, even though the controller has nine. SN
    // 40000 and SN 13 are unit codes with no label.
    EXPECT_EQ(linesFor(QStringLiteral("7QM")) + linesFor(QStringLiteral("8QM")) + linesFor(QStringLiteral("9QM")), 0);
    EXPECT_EQ(rig->count(QStringLiteral("6QM?\r")), 1);
    // Unknown unit codes show no unit at all.
    EXPECT_EQ(units(0), QString());
    EXPECT_EQ(units(2), QString());
    EXPECT_EQ(units(1), QString());
    EXPECT_EQ(units(3), QString());
}

TEST_F(JogPanel, DemoModeSelectsAxisOneAndSendsNothing)
{
    rig = std::make_unique<PanelTestRig>(BUS_TYPE_USB, 4);
    // In demo mode nothing is probed. Both rows fall back to axis 1, optionX(5) stays enabled,
    // units read counts and the boxes show zero.
    rig->goDemo();
    rig->clearLines();
    jog = std::make_unique<KVLJog>();
    jog->setCommControl(&rig->comm());
    EXPECT_TRUE(optionX(0)->isChecked());
    EXPECT_TRUE(optionY(0)->isChecked());
    EXPECT_TRUE(optionX(5)->isEnabled());
    EXPECT_EQ(units(0), QStringLiteral("counts"));
    EXPECT_EQ(units(2), QStringLiteral("counts/sec"));
    EXPECT_EQ(box("txtSpeed", 0)->text(), QStringLiteral("0.0000"));
    EXPECT_EQ(box("txtDistance", 1)->text(), QStringLiteral("0.0000"));

    rig->formEvents.clear();
    PanelTestRig::click(button(1));
    indexedMode();
    PanelTestRig::click(button(1));
    // Neither the free-run press nor the indexed click sends a line or takes the lock.
    EXPECT_EQ(rig->lines(), kNoLines);
    EXPECT_TRUE(rig->formEvents.isEmpty());
    // A host calling the members directly in demo mode is not kept waiting.
    EXPECT_EQ(jog->MoveInfinite(1, 1, 1.0), -1);
}

TEST_F(JogPanel, IndexedMoveIgnoresTypedSignAndLocksTheOtherPanels)
{
    bind();
    indexedMode();
    // The typed sign is dropped and the button gives the direction, so -2.5 on the + button sends
    // a move of 2.5.
    box("txtDistance", 0)->setText(QStringLiteral("-2.5"));
    PanelTestRig::click(button(1));
    // A positive distance is sent with a space where the sign goes, and a negative one with its
    // minus, as in 1PR-2.5.
    EXPECT_EQ(rig->lines(), (QStringList{"1MO\r", "1PR 2.5\r"}));
    EXPECT_EQ(rig->formEvents, kClickLock);
    // FormState(7) back at 0 shows the lock was released after the move.
    EXPECT_EQ(rig->gui().FormState(7), 0);

    rig->clearLines();
    PanelTestRig::click(button(0));
    EXPECT_EQ(rig->lines(), (QStringList{"1MO\r", "1PR-2.5\r"}));

    // Y buttons move the Y axis: +Y is button 2.
    rig->clearLines();
    box("txtDistance", 1)->setText(QStringLiteral(".5"));
    PanelTestRig::click(button(2));
    EXPECT_EQ(rig->lines(), (QStringList{"2MO\r", "2PR .5\r"}));
}

TEST_F(JogPanel, BoxWithoutANumberIsRewrittenAndSendsNothing)
{
    bind();
    indexedMode();
    // A lone minus holds no number. The box is rewritten to zero and no move is sent, yet the lock
    // still cycles.
    box("txtDistance", 0)->setText(QStringLiteral("-"));
    PanelTestRig::click(button(1));
    EXPECT_EQ(box("txtDistance", 0)->text(), QStringLiteral("0.0000"));
    EXPECT_EQ(rig->lines(), kNoLines);
    EXPECT_EQ(rig->formEvents, kClickLock);

    // Free run with a speed box holding only a separator.
    PanelTestRig::click(child<QWidget>(QStringLiteral("optMode_1")));
    box("txtSpeed", 0)->setText(QStringLiteral("."));
    // Free run acts on the press itself, so press rather than click is used here.
    PanelTestRig::press(button(1));
    EXPECT_EQ(box("txtSpeed", 0)->text(), QStringLiteral("0.0000"));
    EXPECT_EQ(linesFor(QStringLiteral("1MV")) + linesFor(QStringLiteral("1VA")), 0);
    PanelTestRig::release(button(1));
}

// Cleaning keeps the digits and the first separator. 12a.3.4 becomes 12.34 and 5-3 becomes 53,
// each then shown with four decimals.
TEST_F(JogPanel, NumberBoxesAreCleanedOnEnterAndOnLeaving)
{
    bind();
    QLineEdit* distance = box("txtDistance", 0);
    distance->setText(QStringLiteral("12a.3.4"));
    PanelTestRig::pressEnter(distance);
    EXPECT_EQ(distance->text(), QStringLiteral("12.3400"));
    QLineEdit* speed = box("txtSpeed", 1);
    speed->setText(QStringLiteral("5-3"));
    PanelTestRig::leave(speed);
    EXPECT_EQ(speed->text(), QStringLiteral("53.0000"));
    EXPECT_EQ(rig->lines(), kNoLines);
}

TEST_F(JogPanel, NoAxisSelectedSendsNothingAndLeavesNoLock)
{
    // Every axis lacks a motor, so no option is checked and neither button sends anything, not
    // even a stop for axis 0.
    bind(6, {1, 2, 3, 4, 5, 6});
    EXPECT_FALSE(optionX(0)->isChecked());
    PanelTestRig::press(button(0));
    PanelTestRig::release(button(0));
    EXPECT_EQ(rig->lines(), kNoLines) << "above all no 0ST";
    EXPECT_EQ(rig->formEvents, kClickLock);
    indexedMode();
    PanelTestRig::click(button(3));
    EXPECT_EQ(rig->lines(), kNoLines);
    EXPECT_EQ(rig->gui().FormState(7), 0);
    // Called directly with axis 0, both members return -1 and send nothing.
    EXPECT_EQ(jog->StopJog(0), -1);
    EXPECT_EQ(jog->MoveInfinite(0, 1, 1.0), -1);
    EXPECT_EQ(rig->lines(), kNoLines);
}

TEST_F(JogPanel, FreeRunRunsWhileHeldAndStopsOnRelease)
{
    bind();
    box("txtSpeed", 0)->setText(QStringLiteral("-2"));
    PanelTestRig::press(button(1));
    // A free-run start waits for motion done, sets the speed, turns the motor on, then sends the
    // direction. The typed -2 is kept as the speed, while the button alone gives + as the
    // direction.
    EXPECT_EQ(rig->lines(), (QStringList{"1MD?\r", "1VA-2\r", "1MO\r", "1MV+\r"}));
    EXPECT_TRUE(rig->sim().isMoving(1));
    EXPECT_TRUE(rig->formEvents.isEmpty()) << "no lock while running free";

    rig->clearLines();
    PanelTestRig::release(button(1));
    // The release stops the axis, then polls motion done until it reports 1. Here the first poll
    // already does.
    EXPECT_EQ(rig->lines(), (QStringList{"1ST\r", "1MD?\r"}));
    EXPECT_FALSE(rig->sim().isMoving(1));
    EXPECT_EQ(rig->formEvents, kClickLock) << "the click after the stop";
    EXPECT_TRUE(child<QWidget>(QStringLiteral("frameJogArrow"))->isEnabled());

    // Any mouse button holds; -Y runs the Y axis backwards.
    rig->clearLines();
    box("txtSpeed", 1)->setText(QStringLiteral("3"));
    PanelTestRig::press(button(3), 2);
    EXPECT_EQ(rig->lines().last(), QStringLiteral("2MV-\r"));
    PanelTestRig::release(button(3), 2);
    EXPECT_EQ(rig->count(QStringLiteral("2ST\r")), 1);
}

TEST_F(JogPanel, StopIsRepeatedAfterTheFifthPoll)
{
    bind();
    // Each round makes the axis report done at a different poll: 3 (before the repeat), 5 (at the
    // repeat) and 7 (after it).
    for (int doneAt : {3, 5, 7}) {
        SCOPED_TRACE(doneAt);
        PanelTestRig::press(button(1));
        // The axis reports done at poll doneAt after the stop.
        int polls = 0;
        // The first doneAt-1 polls are answered 0 and every later poll 1.
        QObject::connect(&rig->sim(), &SimController::lineReceived, &rig->sim(), [&](const QByteArray& line) {
            if (line == "1MD?")
                rig->sim().setReply("1MD?", ++polls < doneAt ? "0\r\n" : "1\r\n");
        });
        rig->clearLines();
        PanelTestRig::release(button(1));
        EXPECT_EQ(rig->count(QStringLiteral("1MD?\r")), doneAt);
        // A second stop follows the fifth poll whatever that poll answered. So doneAt 5 ends with
        // five polls and two stops, and doneAt 3 sends only one stop.
        EXPECT_EQ(rig->count(QStringLiteral("1ST\r")), doneAt >= 5 ? 2 : 1);
        if (doneAt >= 5) {
            // The lines are the stop, five polls at indices 1 to 5, then the repeated stop at
            // index 6.
            EXPECT_EQ(rig->lines().at(6), QStringLiteral("1ST\r")) << "right after the fifth poll";
        }
        // Hooks and canned replies are removed so the next round starts from the simulator's own
        // values.
        QObject::disconnect(&rig->sim(), &SimController::lineReceived, nullptr, nullptr);
        rig->sim().clearReplies();
    }
}

TEST_F(JogPanel, APressWhileTheLinkIsClosedNeverBlocksLaterPresses)
{
    bind();
    box("txtSpeed", 0)->setText(QStringLiteral("1"));
    rig->sim().setValue(1, "VA", "1");
    // The start sequence of a free run at speed 1. A positive speed goes out with a space, as in
    // 1VA 1.
    const QStringList run{"1MD?\r", "1VA 1\r", "1MO\r", "1MV+\r"};
    // A speed shown before the link was opened again is the controller's of then: it is read again.
    const QStringList readAgain{" 1VA?\r"};
    // Pressed and released while the link is closed (as during the reset wait).
    rig->comm().KVLClose();
    PanelTestRig::press(button(1));
    PanelTestRig::release(button(1));
    // A press and release on a closed link send nothing and leave no state that would block the
    // presses below.
    EXPECT_EQ(rig->lines(), kNoLines);
    // An opening proves nothing about the line: its first query asks for the identification first.
    rig->comm().KVLOpen();
    PanelTestRig::press(button(1));
    EXPECT_EQ(rig->lines(), QStringList{"VE?\r\n"} + readAgain + run);
    PanelTestRig::release(button(1));
    EXPECT_FALSE(rig->sim().isMoving(1));

    // Pressed while closed, released once the link is back: the release stops the axis, and the
    // next press runs.
    rig->comm().KVLClose();
    PanelTestRig::press(button(1));
    rig->comm().KVLOpen();
    rig->clearLines();
    PanelTestRig::release(button(1));
    // The opening learned the identification afresh: the line is in step.
    EXPECT_EQ(rig->lines(), (QStringList{"1ST\r", "1MD?\r"}));
    rig->clearLines();
    PanelTestRig::press(button(1));
    EXPECT_EQ(rig->lines(), readAgain + run);
    PanelTestRig::release(button(1));
}

// A release finds no link to send its stop on. A link that breaks under a held jog stops the axis
// itself while its port is still open; the release then sends nothing and blocks nothing.
TEST_F(JogPanel, AHeldJogIsStoppedByTheBreakingLinkAndItsReleaseSendsNothing)
{
    bind();
    box("txtSpeed", 0)->setText(QStringLiteral("1"));
    PanelTestRig::press(button(1));
    ASSERT_TRUE(rig->sim().isMoving(1));
    rig->clearLines();
    // As a poller that finds the link dead reports it.
    platform::RuntimeError broken = platform::RuntimeError::standard(platform::RuntimeError::BreakInCommunications);
    // HandleError with a communication break closes the link. Before the port closes, the held
    // axis receives its stop.
    rig->comm().HandleError(broken);
    EXPECT_FALSE(rig->comm().IsOpen());
    EXPECT_EQ(rig->lines(), (QStringList{"1ST\r"}));
    EXPECT_FALSE(rig->sim().isMoving(1));
    PanelTestRig::release(button(1));
    // The release adds nothing: the list still holds only the stop sent by the break.
    EXPECT_EQ(rig->lines(), (QStringList{"1ST\r"}));

    // Back on the link, the next press starts in full and its release stops the axis.
    rig->comm().setBusType(BUS_TYPE_USB);
    ASSERT_EQ(rig->comm().KVLOpen(), 0);
    rig->clearLines();
    PanelTestRig::press(button(1));
    // As after any reopening, the speed is read again before the start sequence.
    EXPECT_EQ(rig->lines(), (QStringList{" 1VA?\r", "1MD?\r", "1VA 1\r", "1MO\r", "1MV+\r"}));
    rig->clearLines();
    PanelTestRig::release(button(1));
    EXPECT_EQ(rig->lines().value(0), QStringLiteral("1ST\r"));
    EXPECT_FALSE(rig->sim().isMoving(1));
}

TEST_F(JogPanel, AFailedRepeatedStopLeavesTheArrowsUsable)
{
    bind();
    PanelTestRig::press(button(1));
    ASSERT_TRUE(rig->sim().isMoving(1));
    // The axis never reports done; the fifth poll's answer and the repeated stop are lost.
    rig->sim().setReply("1MD?", "0\r\n");
    int polls = 0;
    QObject::connect(&rig->sim(), &SimController::lineReceived, &rig->sim(), [&](const QByteArray& line) {
        // The fifth poll arms failNext(-2, 2) on the simulator, so the exchanges that follow fail.
        if (line == "1MD?" && ++polls == 5)
            rig->sim().failNext(-2, 2);
    });
    rig->clearLines();
    // StopJog returns the failure code -2 after exactly five polls. The failure shows one message
    // and closes the link, while the arrow frame stays enabled.
    EXPECT_EQ(jog->StopJog(1), -2);
    EXPECT_EQ(polls, 5);
    EXPECT_EQ(rig->boxes().count(), 1) << "the failure is reported";
    EXPECT_FALSE(rig->comm().IsOpen());
    EXPECT_TRUE(child<QWidget>(QStringLiteral("frameJogArrow"))->isEnabled());
}

TEST_F(JogPanel, ReleaseDuringTheStartSequenceSendsNoMotion)
{
    bind();
    // Released while the start waits for the axis to be done.
    rig->sim().setReply("1MD?", "0\r\n");
    bool released = false;
    QObject::connect(&rig->sim(), &SimController::lineReceived, &rig->sim(), [&](const QByteArray& line) {
        if (line == "1MD?" && !released) {
            released = true;
            // The release is queued with a zero timer, so it runs inside the panel's wait for
            // motion done rather than inside the simulator's line handling.
            QTimer::singleShot(0, [this] {
                rig->sim().clearReplies();
                PanelTestRig::release(button(1));
            });
        }
    });
    PanelTestRig::press(button(1));
    EXPECT_TRUE(released);
    // Only the release's stop goes out. Speed, motor-on and direction are all skipped.
    EXPECT_EQ(rig->count(QStringLiteral("1ST\r")), 1);
    EXPECT_EQ(linesFor(QStringLiteral("1VA")) + linesFor(QStringLiteral("1MO")) + linesFor(QStringLiteral("1MV")), 0);
    EXPECT_FALSE(rig->sim().isMoving(1));
    QObject::disconnect(&rig->sim(), &SimController::lineReceived, nullptr, nullptr);

    // Released between the motor-on and the direction command.
    rig->clearLines();
    // Second phase: the release lands after the motor-on, so only the direction command is held
    // back.
    QObject::connect(&rig->sim(), &SimController::lineReceived, &rig->sim(), [this](const QByteArray& line) {
        if (line == "1MO")
            QTimer::singleShot(0, [this] { PanelTestRig::release(button(1)); });
    });
    PanelTestRig::press(button(1));
    EXPECT_EQ(linesFor(QStringLiteral("1MV")), 0);
    EXPECT_EQ(rig->count(QStringLiteral("1ST\r")), 1);
    EXPECT_FALSE(rig->sim().isMoving(1));
}

TEST_F(JogPanel, LosingTheHeldButtonStopsTheAxis)
{
    bind();
    // Disabled by another panel's lock.
    PanelTestRig::press(button(1));
    ASSERT_TRUE(rig->sim().isMoving(1));
    rig->clearLines();
    // Locking out this panel (DisableForms(4)) while a button is held sends the stop at once.
    rig->gui().DisableForms(4);
    EXPECT_FALSE(jog->isEnabled());
    EXPECT_EQ(rig->lines(), (QStringList{"1ST\r"}));
    EXPECT_FALSE(rig->sim().isMoving(1));
    rig->gui().EnableForms(4);
    EXPECT_TRUE(jog->isEnabled());

    // Another panel for FormStatus of its own identifier leaves this one alone.
    rig->gui().DisableForms(2);
    EXPECT_TRUE(jog->isEnabled());
    rig->gui().EnableForms(2);

    // The next press is not blocked by the lost release.
    PanelTestRig::press(button(2));
    ASSERT_TRUE(rig->sim().isMoving(2));
    rig->clearLines();
    // Hiding the panel stops the held Y axis 2.
    jog->hide();
    EXPECT_EQ(rig->lines(), (QStringList{"2ST\r"}));
    jog->show();

    PanelTestRig::press(button(0));
    ASSERT_TRUE(rig->sim().isMoving(1));
    rig->clearLines();
    // Destroying the panel stops axis 1, which is held through -X.
    jog.reset();
    EXPECT_EQ(rig->lines(), (QStringList{"1ST\r"}));
    EXPECT_FALSE(rig->sim().isMoving(1));
}

TEST_F(JogPanel, WaitsHaveALimitAndEndWithTheLink)
{
    bind();
    // The axis never reports done, so the start wait runs for KVLJog::MotionDoneLimitMs and then
    // gives up without moving.
    rig->sim().setReply("1MD?", "0\r\n");
    const qint64 start = platform::Clock::tickMs();
    PanelTestRig::press(button(1));
    EXPECT_GE(platform::Clock::tickMs() - start, KVLJog::MotionDoneLimitMs);
    EXPECT_EQ(linesFor(QStringLiteral("1VA")) + linesFor(QStringLiteral("1MO")) + linesFor(QStringLiteral("1MV")), 0);

    rig->clearLines();
    PanelTestRig::release(button(1));
    // The release's polls never see done either, so the stop is repeated after the fifth poll,
    // giving two stops.
    EXPECT_EQ(rig->count(QStringLiteral("1ST\r")), 2);
    EXPECT_TRUE(child<QWidget>(QStringLiteral("frameJogArrow"))->isEnabled());

    // The link closes while the start waits: the wait ends and nothing moves.
    rig->clearLines();
    // Closing the link from a queued call during the first poll ends the wait early. MoveInfinite
    // returns -1 in under a second after one poll.
    QObject::connect(&rig->sim(), &SimController::lineReceived, &rig->sim(), [this](const QByteArray& line) {
        if (line == "1MD?")
            QTimer::singleShot(0, [this] { rig->comm().KVLClose(); });
    });
    const qint64 again = platform::Clock::tickMs();
    EXPECT_EQ(jog->MoveInfinite(1, 1, 1.0), -1);
    EXPECT_LT(platform::Clock::tickMs() - again, 1000);
    EXPECT_EQ(rig->count(QStringLiteral("1MD?\r")), 1);
}

TEST_F(JogPanel, CommunicationFailureIsReportedAndEndsTheOperation)
{
    bind();
    indexedMode();
    box("txtDistance", 0)->setText(QStringLiteral("1"));
    // The next exchange fails. The click sends nothing, shows one error message, closes the link
    // and sets the bus type to none.
    rig->sim().failNext(-2);
    PanelTestRig::click(button(1));
    EXPECT_EQ(rig->lines(), kNoLines);
    ASSERT_EQ(rig->boxes().count(), 1);
    EXPECT_EQ(rig->boxes().last().prompt,
              QStringLiteral("Error 1001 Application-defined or object-defined error KVL410ActiveX"));
    EXPECT_FALSE(rig->comm().IsOpen());
    EXPECT_EQ(rig->comm().BusType(), BUS_TYPE_NONE);
    EXPECT_EQ(rig->formEvents, kClickLock) << "the lock is released after the failure";
}

TEST_F(JogPanel, MembersByThemselves)
{
    bind();
    // GTrim2 returns the text that a CR LF ends, skipping a leading CR LF. Text with no CR LF,
    // such as "5", gives an empty string.
    EXPECT_EQ(jog->GTrim2(QStringLiteral("1\r\n")), QStringLiteral("1"));
    EXPECT_EQ(jog->GTrim2(QStringLiteral("12\r\n")), QStringLiteral("12"));
    EXPECT_EQ(jog->GTrim2(QStringLiteral("\r\n0\r\n")), QStringLiteral("0"));
    EXPECT_EQ(jog->GTrim2(QStringLiteral("5")), QString());
    EXPECT_EQ(jog->GTrim2(QString()), QString());

    // Direction 0 runs forward like 1, giving 3MV+, and -1 runs backward. Each call returns 0 on
    // an open link.
    EXPECT_EQ(jog->MoveInfinite(3, 0, 1.5), 0);
    EXPECT_EQ(rig->lines().last(), QStringLiteral("3MV+\r"));
    EXPECT_EQ(rig->count(QStringLiteral("3VA 1.5\r")), 1);
    EXPECT_EQ(jog->StopJog(3), 0);
    EXPECT_EQ(jog->MoveInfinite(3, -1, 1.5), 0);
    EXPECT_EQ(rig->lines().last(), QStringLiteral("3MV-\r"));
    EXPECT_EQ(jog->StopJog(3), 0);

    // Link closed: nothing is sent.
    rig->comm().KVLClose();
    rig->clearLines();
    // With the link closed, both calls return 0 and send nothing, unlike the -1 seen in demo mode.
    EXPECT_EQ(jog->MoveInfinite(3, 1, 1.0), 0);
    EXPECT_EQ(jog->StopJog(3), 0);
    EXPECT_EQ(rig->lines(), kNoLines);
}

} // namespace

namespace {

// Each axis answers with values of its own, so a speed shown or sent for the wrong axis shows up.
TEST_F(JogPanel, ASpeedOrUnitNotReadIsNeitherShownNorSent)
{
    rig = std::make_unique<PanelTestRig>(BUS_TYPE_USB, 3);
    SimController& sim = rig->sim();
    sim.setValue(1, "VA", "11");
    sim.setValue(1, "SN", "2");
    sim.setValue(2, "VA", "22");
    sim.setValue(2, "SN", "3");
    sim.setValue(3, "QM", "0");
    // Empty replies leave axis 1's speed read and axis 2's unit read unanswered.
    sim.setReply(" 1VA?", "");
    sim.setReply(" 2SN?", "");
    jog = std::make_unique<KVLJog>();
    jog->show();
    jog->setCommControl(&rig->comm());
    // An unread speed leaves its box empty and an unread unit leaves its label empty. Axis 2's
    // speed 22 still shows.
    EXPECT_EQ(box("txtSpeed", 0)->text(), QString());
    EXPECT_EQ(box("txtSpeed", 1)->text(), QStringLiteral("22.0000"));
    EXPECT_EQ(units(0), QStringLiteral("mm"));
    EXPECT_EQ(units(1), QString());
    EXPECT_EQ(units(3), QString());
    // Leaving the box writes no zero into it.
    PanelTestRig::leave(box("txtSpeed", 0));
    EXPECT_EQ(box("txtSpeed", 0)->text(), QString());

    // A free-run jog reads the speed again; still lost, it moves nothing and says so.
    PanelTestRig::click(child<QWidget>(QStringLiteral("optMode_1")));
    rig->clearLines();
    PanelTestRig::press(button(1));
    QCoreApplication::processEvents();
    // The press reads axis 1's speed again. Still unanswered, it sends no motor-on and no
    // direction, and it shows one message.
    EXPECT_EQ(rig->lines().filter(QStringLiteral("VA")), QStringList{" 1VA?\r"});
    EXPECT_EQ(linesFor(QStringLiteral("1MV")) + linesFor(QStringLiteral("1MO")), 0);
    ASSERT_EQ(rig->boxes().count(), 1);
    EXPECT_TRUE(rig->boxes().last().prompt.startsWith(QStringLiteral("The jog speed of Axis 1 could not be read")));
    PanelTestRig::release(button(1));

    // Answered this time: the jog runs at axis 1's own speed.
    sim.clearReplies();
    sim.setValue(3, "QM", "0");
    rig->clearLines();
    PanelTestRig::press(button(1));
    EXPECT_EQ(box("txtSpeed", 0)->text(), QStringLiteral("11.0000"));
    // Once the read is answered, the box takes 11 and the same value is sent as 1VA 11.
    EXPECT_EQ(rig->lines().filter(QStringLiteral("1V")), (QStringList{" 1VA?\r", "1VA 11\r"}));
    EXPECT_EQ(rig->count(QStringLiteral("1MV+\r")), 1);
    PanelTestRig::release(button(1));

    // A speed typed after a lost read is sent as typed, with no read.
    sim.setReply(" 2VA?", "");
    // Moving Y away and back to axis 2 reads its speed again. That read now goes unanswered and
    // empties the box.
    optionY(0)->setChecked(true);
    optionY(1)->setChecked(true);
    EXPECT_EQ(box("txtSpeed", 1)->text(), QString());
    // A speed typed by the user is sent as 2VA 3 with no read before it.
    QTest::keyClicks(box("txtSpeed", 1), QStringLiteral("3"));
    rig->clearLines();
    PanelTestRig::press(button(2));
    EXPECT_EQ(rig->lines().filter(QStringLiteral("2V")), QStringList{"2VA 3\r"});
    PanelTestRig::release(button(2));

    // A probe that went unanswered disables neither option; axis 3 (no motor) stays disabled.
    sim.setReply("2QM?", "");
    sim.setReply("3QM?", "");
    jog->setCommControl(&rig->comm());
    EXPECT_TRUE(optionX(1)->isEnabled());
    EXPECT_TRUE(optionY(1)->isEnabled());
    EXPECT_FALSE(optionX(2)->isEnabled());
}

TEST_F(JogPanel, AFreeRunOnAnotherControllerReadsItsOwnSpeedFirst)
{
    bind(2);
    // A second simulated device on USB. setDeviceID(1) and KVLInit move the link to it.
    SimDevice other;
    other.installOnUsb(1);
    rig->sim().setValue(1, "VA", "11");
    other.controller().setValue(1, "VA", "33");
    optionX(1)->setChecked(true);
    optionX(0)->setChecked(true);
    // Selecting axis 2 and then axis 1 shows axis 1's speed as read from the first controller, 11.
    ASSERT_EQ(box("txtSpeed", 0)->text(), QStringLiteral("11.0000"));
    PanelTestRig::click(child<QWidget>(QStringLiteral("optMode_1")));

    rig->comm().setDeviceID(1);
    ASSERT_EQ(rig->comm().KVLInit(), 0);
    other.controller().clearLog();
    PanelTestRig::press(button(1));
    // The press reads the speed from the controller now on the link, shows 33 and sends 1VA 33,
    // never the 11 of the first controller.
    EXPECT_EQ(box("txtSpeed", 0)->text(), QStringLiteral("33.0000"));
    const QList<QByteArray> lines = other.controller().lines();
    EXPECT_TRUE(lines.contains(" 1VA?"));
    EXPECT_TRUE(lines.contains("1VA 33"));
    EXPECT_FALSE(lines.contains("1VA 11"));
    PanelTestRig::release(button(1));
    // The link is closed before the second device goes out of scope.
    rig->comm().KVLClose();
}

} // namespace
