/*
 * Tests the trajectory and servo parameter panel against a simulated controller. Binding probes
 * every served axis for a motor and reads nineteen values per axis, and the boxes show whichever
 * axis is current. Edits stay the panel's own until Apply or OK writes them, and Cancel gives up
 * only edits not yet sent. The helpers build the exact read and write lines expected, so most
 * tests compare rig->lines() as a whole. Values not read on the current link are neither shown nor
 * written, which tests check after lost replies, demo mode, reopened links and a second
 * controller.
 */
#include "library/panels/KVLTrajectory.h"

#include "library/link/CGuiState.h"
#include "library/link/KVLComm.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/DispatchTable.h"
#include "platform/ui/Shell.h"
#include "sim/SimController.h"
#include "sim/SimDevice.h"
#include "tests/support/PanelTestRig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The mnemonics in the order binding reads them. Writes use the same order without SN, 18 per
// axis.
const QStringList kReadOrder{"SN", "TJ", "VU", "AU", "VA", "AC", "AG", "JK", "VB", "KP",
                             "KI", "KD", "KS", "VF", "AF", "DB", "CL", "ZB", "FE"};

// Expected reads for one axis: a space, the axis, the mnemonic and a question mark, as in "
// 2KP?\r".
QStringList readLines(int axis)
{
    QStringList lines;
    for (const QString& mnemonic : kReadOrder)
        lines << QStringLiteral(" %1%2?\r").arg(axis).arg(mnemonic);
    return lines;
}

// The 18 write lines of an axis: " 0" for every value not given, "00" for the feedback word.
QStringList writeLines(int axis, const QMap<QString, QString>& values = {})
{
    QStringList lines;
    for (const QString& mnemonic : kReadOrder.mid(1)) {
        // The ZB fallback has no space before it, so an axis with nothing given writes " 1ZB00\r".
        // Given values must bring their own space or sign, as in {"KP", " 3"}.
        const QString fallback = mnemonic == QLatin1String("ZB") ? QStringLiteral("00") : QStringLiteral(" 0");
        // The value follows the mnemonic directly, so "-5" for VU gives " 1VU-5\r".
        lines << QStringLiteral(" %1%2%3\r").arg(axis).arg(mnemonic, values.value(mnemonic, fallback));
    }
    return lines;
}

// The host owns the panel, which is held through a QPointer. Deleting the host or the panel turns
// the pointer null, which the deletion test checks.
class TrajectoryPanel : public ::testing::Test {
protected:
    // The rig before goes first: it puts the clock and the locale back as it goes.
    void makeRig(int maxAxes, int axesWithMotor = 6)
    {
        // The host, and with it the panel bound to the old rig's link, is dropped before that rig.
        host.reset();
        rig.reset();
        rig = std::make_unique<PanelTestRig>(BUS_TYPE_USB, maxAxes);
        rig->sim().setAxisCount(axesWithMotor);
        // The feedback axis count follows MaxAxes, capped at 12, so makeRig(9) gives 9.
        rig->gui().setMaxFeedbackAxes(short(std::min(maxAxes, 12)));
    }
    void bind()
    {
        host = std::make_unique<QWidget>();
        // OK and Cancel are checked through the host's visibility, since they close the host.
        panel = new KVLTrajectory(host.get());
        host->show();
        panel->setCommControl(&rig->comm());
        rig->clearLines();
    }

    template <class T>
    T* child(const QString& name) const
    {
        T* w = panel->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QLineEdit* box(const QString& name) const { return child<QLineEdit>(name); }
    QRadioButton* pidOption(int i) const { return child<QRadioButton>(QStringLiteral("optPIDSelectAxis_%1").arg(i)); }
    QRadioButton* trajOption(int i) const { return child<QRadioButton>(QStringLiteral("optTrajSelectAxis_%1").arg(i)); }
    QPushButton* button(int i) const { return child<QPushButton>(QStringLiteral("cmdButton_%1").arg(i)); }
    QComboBox* mode() const { return child<QComboBox>(QStringLiteral("cboTrajMode")); }
    QCheckBox* closedLoop() const { return child<QCheckBox>(QStringLiteral("chkCLStpEnable")); }
    bool groupOn(const char* name) const { return child<QGroupBox>(QLatin1String(name))->isEnabled(); }

    // Types into a box as a user does, then leaves it.
    static void type(QLineEdit* edit, const QString& text)
    {
        // selectAll makes the keys replace the box's text rather than add to it. Leaving the box
        // makes the panel clean it and store it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        PanelTestRig::leave(edit);
    }

    KVLComm& comm() { return rig->comm(); }
    // What the panel shows of a field: its own edit, else the record's value.
    double panelValue(MotionParameterCache::Field field, short axis = 1) { return comm().valueFor(panel.data(), axis, field); }

    std::unique_ptr<PanelTestRig> rig;
    std::unique_ptr<QWidget> host;
    QPointer<KVLTrajectory> panel;
};

TEST_F(TrajectoryPanel, BindingProbesAndReadsEveryAxisThenShowsTheCurrentOneOnBothPages)
{
    makeRig(3, 2);
    SimController& sim = rig->sim();
    sim.setValue(1, "QM", "1");
    // QM values 1 and 3 are motor types. The simulator has only two motor axes, so axis 3 has
    // none.
    sim.setValue(2, "QM", "3");
    for (const auto& [mn, text] : QList<QPair<QByteArray, QByteArray>>{
             {"SN", "2"}, {"TJ", "2"}, {"VU", "100"}, {"VA", "10.5"}, {"KP", "1.5"}, {"DB", "3"}, {"FE", ".25"}})
        sim.setValue(2, mn, text);
    sim.setWord(2, "ZB", 0x120);
    rig->gui().setCurrentAxis(2);

    host = std::make_unique<QWidget>();
    panel = new KVLTrajectory(host.get());
    panel->setCommControl(&comm());

    // Axis 3 is read in full like the others, even without a motor.
    QStringList expected{"1QM?\r", "2QM?\r", "3QM?\r"};
    for (int axis = 1; axis <= 3; ++axis)
        expected << readLines(axis);
    EXPECT_EQ(rig->lines(), expected);

    EXPECT_EQ(panel->shownAxis(), 2);
    EXPECT_TRUE(pidOption(1)->isChecked());
    EXPECT_TRUE(trajOption(1)->isChecked());
    // Trajectory values show four decimals, PID and deadband values show as plain numbers, and the
    // following error shows three decimals.
    EXPECT_EQ(box("txtTrajParams_0")->text(), "100.0000");
    EXPECT_EQ(box("txtTrajParams_1")->text(), "10.5000");
    EXPECT_EQ(box("txtPID_0")->text(), "1.5");
    EXPECT_EQ(box("txtCLStpVars_0")->text(), "3");
    EXPECT_EQ(box("txtFollowingErr")->text(), "0.250");
    // TJ 2 is shown as S-Curve, and unit code 2 as mm/sec and mm.
    EXPECT_EQ(mode()->currentText(), "S-Curve");
    EXPECT_EQ(child<QLabel>("lblUnits_0")->text(), "mm/sec");
    EXPECT_EQ(child<QLabel>("lblFollowUnits")->text(), "mm");
    EXPECT_FALSE(closedLoop()->isChecked()); // 0x120 lacks 0x200
    EXPECT_EQ(comm().FeedbackConfig(2), 0x120);

    // Axis 3 has no motor; 4 to 6 lie above MaxAxes.
    EXPECT_TRUE(pidOption(0)->isEnabled());
    for (int i = 2; i < 6; ++i)
        EXPECT_FALSE(pidOption(i)->isEnabled() || trajOption(i)->isEnabled()) << i;

    // Stepper groups follow the motor type: 3 on, 1 off, an unknown type leaves them.
    EXPECT_TRUE(groupOn("frameCLStepper"));
    EXPECT_TRUE(groupOn("framStartStop"));
    // Selecting on either page moves the current axis and the other page's option with it.
    trajOption(0)->setChecked(true);
    EXPECT_EQ(rig->gui().CurrentAxis(), 1);
    EXPECT_TRUE(pidOption(0)->isChecked());
    EXPECT_FALSE(groupOn("frameCLStepper"));
    EXPECT_FALSE(groupOn("framStartStop"));
    comm().setMotorType(3, 7);
    pidOption(2)->setChecked(true);
    EXPECT_EQ(rig->gui().CurrentAxis(), 3);
    EXPECT_FALSE(groupOn("frameCLStepper"));
    EXPECT_FALSE(groupOn("framStartStop"));

    // Another window's axis moves both selectors.
    rig->gui().setCurrentAxis(2);
    EXPECT_TRUE(trajOption(1)->isChecked());
    EXPECT_EQ(box("txtTrajParams_1")->text(), "10.5000");
}

TEST_F(TrajectoryPanel, OkWritesEighteenLinesPerAxisKeepingTheFeedbackWordAndCloses)
{
    makeRig(3);
    SimController& sim = rig->sim();
    for (const auto& [mn, text] : QList<QPair<QByteArray, QByteArray>>{
             {"TJ", "1"}, {"VU", "-5"}, {"VA", ".5"}, {"KP", "2.5"}, {"DB", "4"}, {"CL", "1"}, {"FE", "0.1"}})
        sim.setValue(1, mn, text);
    // The feedback words go back as read, written as hex with a leading zero: 0x120 as 0120 and
    // 0xFFFF as 0FFFF.
    sim.setWord(1, "ZB", 0x120);
    sim.setWord(2, "ZB", 0xFFFF);
    bind();

    PanelTestRig::click(button(1));

    // Read values go out with the leading zero dropped, so .5 stays " .5" and 0.1 becomes " .1".
    QStringList expected = writeLines(1, {{"TJ", " 1"}, {"VU", "-5"}, {"VA", " .5"}, {"KP", " 2.5"}, {"DB", " 4"},
                                          {"CL", " 1"}, {"ZB", "0120"}, {"FE", " .1"}});
    expected << writeLines(2, {{"ZB", "0FFFF"}}) << writeLines(3);
    EXPECT_EQ(rig->lines(), expected);
    EXPECT_EQ(sim.word(2, "ZB"), 0xFFFFu);
    EXPECT_EQ(sim.word(1, "ZB"), 0x120u);
    // OK writes all three axes in order, then hides the host.
    EXPECT_FALSE(host->isVisible());
}

TEST_F(TrajectoryPanel, CancelAfterApplyKeepsWhatWentOutAndGivesUpOnlyTheLaterEdit)
{
    makeRig(1);
    rig->sim().setValue(1, "KP", "1.5");
    bind();

    type(box("txtPID_0"), "3");
    EXPECT_EQ(panelValue(MotionParameterCache::Field::ProportionalGain), 3.0);
    EXPECT_EQ(comm().ProportionalGain(1), 1.5f) << "the edit is the panel's until it goes out";
    EXPECT_TRUE(rig->lines().isEmpty());

    // cmdButton_3 is Apply. It writes the edit 3 and keeps the panel open.
    PanelTestRig::click(button(3));
    EXPECT_EQ(rig->lines(), writeLines(1, {{"KP", " 3"}}));
    EXPECT_TRUE(host->isVisible());

    // Apply then Cancel, the usual way to close: what went out stays the controller's.
    type(box("txtPID_0"), "4");
    rig->clearLines();
    // Cancel (cmdButton_2) drops the unsent 4. The applied 3 stays known and nothing is sent.
    PanelTestRig::click(button(2));
    EXPECT_EQ(comm().ProportionalGain(1), 3.0f);
    EXPECT_TRUE(comm().ParameterKnown(1, QStringLiteral("ProportionalGain")));
    EXPECT_TRUE(rig->lines().isEmpty());
    EXPECT_FALSE(host->isVisible());
}

TEST_F(TrajectoryPanel, WhatCouldNotBeReadIsNeverWrittenBack)
{
    makeRig(2);
    SimController& sim = rig->sim();
    sim.setValue(1, "QM", "2");
    sim.setValue(1, "VU", "25");
    sim.setReply(" 1KP?", QByteArray());     // no answer
    sim.setReply(" 1ZB?", QByteArray());     // no answer
    sim.setReply(" 1VA?", "E\r\n");          // no number
    // What another window read earlier stays.
    comm().setProportionalGain(1, 7.0f);
    comm().setFeedbackConfig(1, 0x340);
    comm().setVelocity(1, 4.0f);
    rig->gui().setCurrentAxis(1);
    bind();

    EXPECT_EQ(comm().ProportionalGain(1), 7.0f);
    EXPECT_EQ(comm().FeedbackConfig(1), 0x340);
    EXPECT_EQ(comm().Velocity(1), 4.0f);
    // A value that was answered, like VU 25, replaces what the cache held.
    EXPECT_EQ(comm().MaxVelocity(1), 25.0f);
    // A word never read cannot be ticked: the write would lose the controller's other bits.
    EXPECT_TRUE(groupOn("frameCLStepper"));
    EXPECT_FALSE(closedLoop()->isEnabled());

    PanelTestRig::click(button(3));
    // The three lines for values never read are left out, and the rest go out as read or as zero.
    QStringList axis1 = writeLines(1, {{"VU", " 25"}});
    axis1.removeAll(" 1KP 0\r");
    axis1.removeAll(" 1ZB00\r");
    axis1.removeAll(" 1VA 0\r");
    EXPECT_EQ(rig->lines(), axis1 + writeLines(2));

    // An edit makes it the user's value, which is written.
    rig->clearLines();
    type(box("txtPID_0"), "9");
    PanelTestRig::click(button(3));
    EXPECT_EQ(rig->lines().filter(" 1KP"), QStringList{" 1KP 9\r"});

    // Bound with the link closed: nothing is read, so nothing is written either.
    makeRig(2);
    comm().setIntegralGain(2, 0.25f);
    comm().KVLClose();
    bind();
    EXPECT_EQ(comm().IntegralGain(2), 0.25f);
    comm().KVLOpen();
    rig->clearLines();
    PanelTestRig::click(button(3));
    EXPECT_TRUE(rig->lines().isEmpty());
}

TEST_F(TrajectoryPanel, NothingOfAnEarlierSessionOrOfDemoModeIsWritten)
{
    // Bound on a live link, the gains of axis 2 read; then the link goes to demo mode, where a
    // host reads axis 2 (zeros), or it opens on another controller. Apply sends nothing of either.
    SimDevice other;
    other.installOnUsb(1);
    // Variant 0 passes through demo mode and variant 1 opens on the other device.
    for (int variant = 0; variant < 2; ++variant) {
        makeRig(2);
        for (const char* mn : {"KP", "KI", "VA", "AC"})
            rig->sim().setValue(2, mn, "2.5");
        rig->gui().setCurrentAxis(2);
        bind();
        ASSERT_EQ(comm().ProportionalGain(2), 2.5f);
        if (variant == 0) {
            rig->goDemo();
            short axis = 2;
            comm().ReadAllMotionParams(axis);
            ASSERT_EQ(comm().ProportionalGain(2), 0.0f);
            comm().setBusType(BUS_TYPE_USB);
        } else {
            comm().setDeviceID(1);
        }
        ASSERT_EQ(comm().KVLInit(), 0);
        ASSERT_EQ(comm().KVLOpen(), 0);
        rig->clearLines();
        other.controller().clearLog();
        PanelTestRig::click(button(3));
        EXPECT_TRUE(rig->lines().isEmpty()) << variant;
        EXPECT_TRUE(other.controller().lines().isEmpty()) << variant;
        EXPECT_EQ(box("txtPID_0")->text(), QString()) << "not known, so not shown as read";

        // What the operator types now is written, and only that.
        type(box("txtPID_0"), "6");
        PanelTestRig::click(button(3));
        // Variant 0 writes to the rig's simulator and variant 1 to the other controller, whose log
        // holds lines without CR, so they are joined back with CR.
        const QByteArray written = variant == 0 ? rig->lines().join(QString()).toLatin1()
                                                : other.controller().lines().join("\r") + "\r";
        EXPECT_EQ(written, QByteArray(" 2KP 6\r")) << variant;
    }
    // The link lets the second controller go before it leaves.
    host.reset();
    rig.reset();
}

TEST_F(TrajectoryPanel, FailedWritesKeepThePanelOpenWithTheEdits)
{
    makeRig(1);
    bind();
    type(box("txtPID_0"), "3");

    // Link closed: the panel says so and stays.
    comm().KVLClose();
    // OK (cmdButton_1) on a closed link shows one message, leaves the host visible and keeps the
    // edit 3.
    PanelTestRig::click(button(1));
    ASSERT_EQ(rig->boxes().count(), 1);
    EXPECT_TRUE(rig->boxes().last().prompt.startsWith("The parameters could not all be written"));
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(panelValue(MotionParameterCache::Field::ProportionalGain), 3.0);

    // Opened again, the link may lead to another controller: nothing read on the earlier session
    // is written, but the edit the operator still sees in its box is theirs and goes out.
    comm().KVLOpen();
    PanelTestRig::click(button(1));
    EXPECT_EQ(rig->lines().filter(" 1KP"), QStringList{" 1KP 3\r"});
    EXPECT_TRUE(rig->lines().filter(" 1VA").isEmpty());
    EXPECT_FALSE(host->isVisible());

    // Link broken during the write: the failure path reports it; the panel stays.
    makeRig(1);
    bind();
    type(box("txtPID_0"), "4");
    // The next exchange fails. The error path shows Error 1001, no line is recorded and the edit 4
    // survives.
    rig->sim().failNext(-2);
    PanelTestRig::click(button(1));
    ASSERT_EQ(rig->boxes().count(), 1);
    EXPECT_TRUE(rig->boxes().last().prompt.startsWith("Error 1001"));
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(panelValue(MotionParameterCache::Field::ProportionalGain), 4.0);
    EXPECT_TRUE(rig->lines().isEmpty());
}

TEST_F(TrajectoryPanel, NothingStartsOrDestroysThePanelWhileItWrites)
{
    makeRig(2);
    bind();
    type(box("txtPID_0"), "3");

    // Clicks arriving while OK writes are refused, Cancel included.
    bool clicked = false;
    // On the first " 1TJ" line, a zero timer emits clicked on OK, Cancel and Apply while OK is
    // still writing.
    QObject::connect(&rig->sim(), &SimController::lineReceived, panel, [&](const QByteArray& line) {
        if (clicked || !line.startsWith(" 1TJ"))
            return;
        clicked = true;
        QTimer::singleShot(0, panel, [this] {
            for (int i = 1; i <= 3; ++i)
                emit button(i)->clicked();
        });
    });
    PanelTestRig::click(button(1));
    EXPECT_TRUE(clicked);
    // The refused clicks add no lines: exactly one pass over both axes goes out.
    EXPECT_EQ(rig->lines(), writeLines(1, {{"KP", " 3"}}) + writeLines(2));
    EXPECT_EQ(comm().ProportionalGain(1), 3.0f); // Cancel did not run
    EXPECT_FALSE(host->isVisible());

    // Asked to go in the middle of a write: the write stops, the panel goes afterwards.
    makeRig(2);
    bind();
    QObject::connect(&rig->sim(), &SimController::lineReceived, panel, [this](const QByteArray& line) {
        // " 1AU" is the third write line. The panel is queued for deletion and deferred deletes
        // are flushed at once, but it survives while it writes.
        if (line.startsWith(" 1AU")) {
            panel->deleteLater();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(panel.isNull());
        }
    });
    PanelTestRig::click(button(3));
    // The write stops after TJ, VU and AU, and the panel goes at the next flush.
    EXPECT_EQ(rig->lines().size(), 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel.isNull());
}

TEST_F(TrajectoryPanel, BoxesReadAndShowTheUsersLocaleWhileCommandsKeepThePeriod)
{
    // Runs once with a period as the decimal separator and once with a comma.
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        makeRig(1);
        QLocale::setDefault(locale);
        const bool comma = locale.decimalPoint() == QLatin1String(",");
        rig->sim().setValue(1, "VA", ".5");
        bind();
        EXPECT_EQ(box("txtTrajParams_1")->text(), comma ? "0,5000" : "0.5000");

        type(box("txtPID_0"), comma ? "2,25" : "2.25");
        type(box("txtFollowingErr"), comma ? "x0,125" : "x0.125");
        EXPECT_EQ(box("txtFollowingErr")->text(), comma ? "0,125" : "0.125"); // cleaned, not reformatted
        EXPECT_EQ(panelValue(MotionParameterCache::Field::ProportionalGain), 2.25);
        EXPECT_EQ(panelValue(MotionParameterCache::Field::MaxFollowError), 0.125);

        PanelTestRig::click(button(3));
        // Commands use a period and drop the leading zero whatever the locale.
        EXPECT_EQ(rig->lines(), writeLines(1, {{"VA", " .5"}, {"KP", " 2.25"}, {"FE", " .125"}}));
    }
}

TEST_F(TrajectoryPanel, ServoBoxesShowPlainDecimalsThatSurviveAVisit)
{
    makeRig(1);
    // Servo values are shown as plain decimals, so 0.00001 and 12345678 appear in full rather than
    // in exponent form.
    const QList<QPair<QByteArray, QString>> shown{{"KP", "100"},   {"KD", "1000"},     {"KI", "0.00001"},
                                                  {"KS", "32000"}, {"VF", "12345678"}, {"AF", "-0.5"}};
    for (const auto& [mnemonic, text] : shown)
        rig->sim().setValue(1, mnemonic, text.toLatin1());
    bind();
    const QStringList boxes{"txtPID_0", "txtPID_1", "txtPID_2", "txtPID_3", "txtFeedForward_0", "txtFeedForward_1"};
    for (int i = 0; i < boxes.size(); ++i)
        EXPECT_EQ(box(boxes.at(i))->text(), shown.at(i).second) << boxes.at(i).toStdString();

    // Editing the shown text keeps its magnitude: one more digit on 100 is 1001, not 102.
    type(box("txtPID_0"), QStringLiteral("1001"));
    // Leaving the other boxes without typing stores nothing.
    for (const QString& name : boxes.mid(1))
        PanelTestRig::leave(box(name));
    EXPECT_EQ(panelValue(MotionParameterCache::Field::ProportionalGain), 1001.0);
    EXPECT_EQ(panelValue(MotionParameterCache::Field::DerivativeGain), 1000.0);
    // The integral gain is compared as the float 0.00001f, the precision in which the cache holds
    // it.
    EXPECT_EQ(panelValue(MotionParameterCache::Field::IntegralGain), double(0.00001f));
    EXPECT_EQ(panelValue(MotionParameterCache::Field::VelocityGain), 12345678.0);
    EXPECT_FALSE(comm().hasEdit(panel.data(), 1, MotionParameterCache::Field::DerivativeGain)) << "a visit edits nothing";
}

TEST_F(TrajectoryPanel, ResizedItFillsItsHostAndLaysOutTabsAndButtons)
{
    makeRig(1);
    bind();
    // Whatever geometry the panel is given, once events are processed it fills the host at 700 by
    // 500.
    host->resize(700, 500);
    panel->move(30, 40);
    panel->resize(200, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 700, 500));
    auto* tabs = child<QWidget>(QStringLiteral("TabStrip1"));
    // The buttons are 375 twips high; 200 twips between the tabs and the host's bottom edge, 100
    // above the buttons.
    EXPECT_EQ(tabs->geometry(), QRect(0, 0, 700, 500 - 25 - 13));
    for (int i = 0; i < 4; ++i) {
        // Buttons start at (1435 + 1050*(i+1)) twips. Button 0 is at 2485/15, which rounds to 166,
        // and each next button sits 70 px to the right.
        EXPECT_EQ(button(i)->geometry(), QRect(qRound((1435 + 1050 * (i + 1)) / 15.0), tabs->height() + 7, 57, 25))
            << i;
    }
}

TEST_F(TrajectoryPanel, TickAndModeChangeOnlyTheCache)
{
    makeRig(2);
    rig->sim().setValue(1, "QM", "2");
    // Axis 1 is type 2 with word 0x100. Axis 2 is type 3 with a word above 16 bits and S-Curve
    // mode.
    rig->sim().setWord(1, "ZB", 0x100);
    rig->sim().setValue(2, "QM", "3");
    rig->sim().setWord(2, "ZB", 0x10000);
    rig->sim().setValue(2, "TJ", "2");
    bind();

    ASSERT_TRUE(closedLoop()->isEnabled());
    // Ticking sets bit 0x200 only in the panel's edit, so 0x100 becomes 0x300 and unticking brings
    // back 0x100.
    closedLoop()->click();
    EXPECT_EQ(panelValue(MotionParameterCache::Field::Feedback), 0x300);
    closedLoop()->click();
    EXPECT_EQ(panelValue(MotionParameterCache::Field::Feedback), 0x100);

    pidOption(1)->setChecked(true);
    closedLoop()->click();
    EXPECT_EQ(panelValue(MotionParameterCache::Field::Feedback, 2), 0x10200); // bits above the word's 16 kept
    EXPECT_EQ(mode()->currentText(), "S-Curve");
    emit mode()->activated(4); // "Slave to Feedback"
    // Combo index 4 stores mode 5. Nothing is sent until Apply.
    EXPECT_EQ(panelValue(MotionParameterCache::Field::TrajectoryMode, 2), 5);
    EXPECT_TRUE(rig->lines().isEmpty());

    PanelTestRig::click(button(3));
    // Apply writes both edits of axis 2 and axis 1's word as hex.
    EXPECT_TRUE(rig->lines().contains(" 2ZB010200\r"));
    EXPECT_TRUE(rig->lines().contains(" 2TJ 5\r"));
    EXPECT_TRUE(rig->lines().contains(" 1ZB0100\r"));
}

TEST_F(TrajectoryPanel, OutOfRangeAxesUnitsModesAndTextsLeaveThePanelUsable)
{
    makeRig(9);
    rig->sim().setValue(3, "SN", "15");
    rig->sim().setValue(3, "TJ", "9");
    rig->sim().setValue(3, "KP", "1.5");
    rig->sim().setValue(3, "DB", "12");
    // With current axis 0, no option is checked and no axis is shown, so edits are not stored.
    rig->gui().setCurrentAxis(0);

    host = std::make_unique<QWidget>();
    panel = new KVLTrajectory(host.get());
    panel->setCommControl(&comm());
    // The panel serves six axes.
    EXPECT_EQ(rig->lines().filter("QM?").size(), 6);
    EXPECT_EQ(rig->lines().filter("SN?").size(), 6);
    EXPECT_EQ(panel->shownAxis(), 0);
    EXPECT_FALSE(pidOption(0)->isChecked());
    type(box("txtPID_0"), "5"); // no axis shown: no store
    EXPECT_EQ(comm().ProportionalGain(1), 0.0f);

    pidOption(2)->setChecked(true);
    EXPECT_EQ(panel->shownAxis(), 3);
    // TJ 9 matches no combo entry, so none is selected. Unit code 15 shows the generic units/sec.
    EXPECT_EQ(mode()->currentIndex(), -1);
    EXPECT_EQ(child<QLabel>("lblUnits_0")->text(), "units/sec");

    // Unusable input puts back the stored value: "-" restores 1.5, and 99999 in the deadband box
    // restores 12.
    type(box("txtPID_0"), "-");
    EXPECT_EQ(box("txtPID_0")->text(), "1.5");
    type(box("txtCLStpVars_0"), "99999");
    EXPECT_EQ(box("txtCLStpVars_0")->text(), "12");
    EXPECT_EQ(comm().ProportionalGain(3), 1.5f);
    EXPECT_EQ(comm().PositionDeadband(3), 12);

    // A current axis of 7, beyond the six served, leaves the panel on axis 3.
    rig->gui().setCurrentAxis(7);
    EXPECT_EQ(panel->shownAxis(), 3);
    EXPECT_TRUE(pidOption(2)->isChecked());

    rig->clearLines();
    PanelTestRig::click(button(3));
    // Apply writes 18 lines for each of the six served axes, with TJ 9 as read.
    EXPECT_EQ(rig->lines().size(), 6 * 18);
    EXPECT_TRUE(rig->lines().contains(" 3TJ 9\r"));
}

TEST_F(TrajectoryPanel, HelpEventHexReadingAndLateBinding)
{
    makeRig(1);
    // The panel is created by class name through the registry, and the host pointer takes
    // ownership of it.
    QObject* object = platform::createObject(QStringLiteral("KVL410ActiveX.KVLTrajectory"));
    ASSERT_NE(object, nullptr);
    host.reset(qobject_cast<QWidget*>(object));
    panel = qobject_cast<KVLTrajectory*>(object);
    ASSERT_NE(panel, nullptr);

    // Binds the link through the dispatch table with a property put that carries the comm object.
    platform::invoke(panel, 0x68030000, platform::MemberKind::PropertyPut, {QVariant::fromValue<QObject*>(&comm())});
    EXPECT_EQ(panel->commControl(), &comm());

    // Help opens the help file through the shell unless a host handles the event.
    QStringList opened;
    // The shell handler records what would be opened and reports success.
    platform::setShellOpenHandler([&](const QString& what) {
        opened << what;
        return true;
    });
    PanelTestRig::click(button(0));
    // Help (cmdButton_0) opens MOXTREL.HLP in the application's folder.
    EXPECT_EQ(opened, QStringList{QCoreApplication::applicationDirPath() + "/MOXTREL.HLP"});
    int help = 0;
    // Once HelpClicked has a receiver, the click raises the event instead of opening the file.
    QObject::connect(panel, &KVLTrajectory::HelpClicked, [&] { ++help; });
    PanelTestRig::click(button(0));
    platform::setShellOpenHandler({});
    EXPECT_EQ(help, 1);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(panel->eventTable(), (QVector<QPair<int, QString>>{{1, QStringLiteral("HelpClicked")}}));

    // Hex2Dec reads the hex digits before an H, so 1AH is 26 and 10H5 is 16. Without an H, or with
    // no digits, it gives 0. FFFFFFFFH wraps to -1 and nine digits give 0.
    EXPECT_EQ(panel->Hex2Dec("1AH"), 26);
    EXPECT_EQ(panel->Hex2Dec("10H5"), 16);
    EXPECT_EQ(panel->Hex2Dec("H"), 0);
    EXPECT_EQ(panel->Hex2Dec("1A"), 0);
    EXPECT_EQ(panel->Hex2Dec("FFFFH"), 0xFFFF);
    EXPECT_EQ(panel->Hex2Dec("FFFFFFFFH"), -1);
    EXPECT_EQ(panel->Hex2Dec("123456789H"), 0) << "no word of the controller, and no error";
    // The same parse reached as a method through the dispatch table, with 120H giving 0x120.
    EXPECT_EQ(platform::invoke(panel, 0x60030010, platform::MemberKind::Method, {QStringLiteral("120H")}).toInt(), 0x120);
}

} // namespace

namespace {

TEST_F(TrajectoryPanel, AProbeNotAnsweredDisablesNeitherOptionOfItsAxis)
{
    makeRig(3, 2);
    rig->sim().setValue(1, "QM", "3");
    // An empty reply to axis 2's probe leaves both of its options enabled.
    rig->sim().setReply("2QM?", "");
    bind();
    EXPECT_TRUE(pidOption(0)->isEnabled());
    EXPECT_TRUE(pidOption(1)->isEnabled());
    EXPECT_TRUE(trajOption(1)->isEnabled());
    EXPECT_FALSE(pidOption(2)->isEnabled() || trajOption(2)->isEnabled()) << "axis 3 answered: no motor";
    EXPECT_EQ(comm().MotorType(1), 3);
}

} // namespace

namespace {

TEST_F(TrajectoryPanel, ValuesAndAMotorTypeNotReadShowAsUnread)
{
    makeRig(2);
    SimController& sim = rig->sim();
    // Axis 1's motor probe and six of its reads go unanswered, while VU and axis 2 answer.
    sim.setReply("1QM?", QByteArray());
    sim.setValue(2, "QM", "3");
    sim.setValue(1, "VU", "25");
    for (const char* lost : {" 1KP?", " 1TJ?", " 1ZB?", " 1SN?", " 1FE?", " 1DB?"})
        sim.setReply(lost, QByteArray());
    // Guesses the cache held before: none of them is shown.
    comm().setMotorType(1, 2);
    comm().setProportionalGain(1, 7.0f);
    comm().setTrajectoryMode(1, 2);
    comm().setFeedbackConfig(1, 0x200);
    comm().setDisplacementUnits(1, 2);
    rig->gui().setCurrentAxis(1);
    bind();

    // Unread values show as empty boxes, no combo entry, a partly checked and disabled closed-loop
    // box and generic unit labels. This holds even though the cache held 7, mode 2, 0x200 and unit
    // 2.
    EXPECT_EQ(box("txtPID_0")->text(), "");
    EXPECT_EQ(box("txtFollowingErr")->text(), "");
    EXPECT_EQ(box("txtCLStpVars_0")->text(), "");
    EXPECT_EQ(box("txtTrajParams_0")->text(), "25.0000");
    EXPECT_EQ(mode()->currentIndex(), -1);
    EXPECT_EQ(closedLoop()->checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(closedLoop()->isEnabled());
    EXPECT_EQ(child<QLabel>("lblUnits_0")->text(), "units/sec");
    EXPECT_EQ(child<QLabel>("lblFollowUnits")->text(), "Units");
    // No stepper group from a type nobody read; the axis stays selectable.
    EXPECT_FALSE(groupOn("frameCLStepper"));
    EXPECT_FALSE(groupOn("framStartStop"));
    EXPECT_TRUE(pidOption(0)->isEnabled());

    // Leaving an empty box puts no number into it and nothing into the cache.
    PanelTestRig::leave(box("txtPID_0"));
    EXPECT_EQ(box("txtPID_0")->text(), "");
    EXPECT_EQ(comm().ProportionalGain(1), 7.0f);

    // Axis 2 was read: a stepper, its groups on, its values and word shown.
    pidOption(1)->setChecked(true);
    EXPECT_TRUE(groupOn("frameCLStepper"));
    EXPECT_TRUE(groupOn("framStartStop"));
    // Axis 2's gain was answered with the simulator's 0, which shows as 0 rather than as an empty
    // box.
    EXPECT_EQ(box("txtPID_0")->text(), "0");
    EXPECT_EQ(closedLoop()->checkState(), Qt::Unchecked);
    EXPECT_TRUE(closedLoop()->isEnabled());
    EXPECT_EQ(child<QLabel>("lblFollowUnits")->text(), "counts");

    // Back on axis 1 a typed value is the user's: shown and written.
    pidOption(0)->setChecked(true);
    EXPECT_EQ(box("txtPID_0")->text(), "");
    type(box("txtPID_0"), "9");
    EXPECT_EQ(box("txtPID_0")->text(), "9");
    rig->clearLines();
    PanelTestRig::click(button(3));
    EXPECT_EQ(rig->lines().filter(" 1KP"), QStringList{" 1KP 9\r"});
    // Only the typed KP goes out for axis 1. The unread TJ is not written.
    EXPECT_TRUE(rig->lines().filter(" 1TJ").isEmpty());

    // In demo mode nothing is read and nothing is sent: the cache is shown as it stands.
    makeRig(1);
    comm().setProportionalGain(1, 7.0f);
    comm().setTrajectoryMode(1, 2);
    rig->gui().setCurrentAxis(1);
    rig->goDemo();
    bind();
    // Demo mode shows the cache as it stands: gain 7, and mode 2 as S-Curve.
    EXPECT_EQ(box("txtPID_0")->text(), "7");
    EXPECT_EQ(mode()->currentText(), "S-Curve");
}

} // namespace
