/*
 * Checks the fault setup window against a simulated controller. Each test seeds words and values
 * in the simulator through SetupRig and opens the window from the "mnuSetupFaults" menu entry. It
 * then checks the query lines sent and how the radio rows, check boxes and frames show what was
 * read, clicks Apply, OK or Cancel, and checks the lines sent and any prompt. rig.takeLines()
 * drains the lines logged so far, so a test drains them before each action whose output it
 * compares. A tick lives in the window's shown values, read with shownBy, and not in the comm
 * cache until it is sent.
 */
#include "tests/utility/setup/SetupRig.h"

#include "library/link/CGuiState.h"
#include "library/link/KVLComm.h"
#include "sim/SimController.h"
#include "utility/setup/AxisOptionRow.h"
#include "utility/setup/frmSetupTabs.h"
#include "utility/shell/frmMain.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Returns null when the opened form is not a frmSetupTabs, which is what each test's ASSERT_NE
// guards.
frmSetupTabs* openFaults(SetupRig& rig)
{
    return dynamic_cast<frmSetupTabs*>(rig.open(QStringLiteral("mnuSetupFaults"), QStringLiteral("frmSetupTabs")));
}

// Builds the query lines the window sends on opening for one axis, in the exact order compared by
// equality. An optional motor probe comes first, then the system word "ZZ?", which is repeated for
// each axis, then eleven axis queries. For axis 2: "ZZ?", "2ZF?", "2ZH?" … "2FR?".
QStringList readLines(int axis, bool withProbe = false)
{
    QStringList lines;
    if (withProbe)
        lines << QStringLiteral("%1QM?").arg(axis);
    lines << QStringLiteral("ZZ?");
    for (const char* mn : {"ZF", "ZH", "ZS", "ZA", "ZB", "ZE", "QM", "SR", "SL", "QS", "FR"})
        lines << QStringLiteral("%1%2?").arg(axis).arg(QLatin1String(mn));
    return lines;
}

} // namespace

TEST(frmSetupTabsTest, OpensOnTheControllersWordsAndAppliesEveryAxisInOrder)
{
    SetupRig rig(SetupRig::Model{"KVL410", 2, 2, 0}, [](SimController& sim) {
        // Axis 0 addresses the system word; ZZ 0x100 sets bit 8 and leaves bit 0 clear.
        sim.setWord(0, "ZZ", 0x100);
        sim.setWord(1, "ZF", 0x7);
        sim.setWord(1, "ZH", 0x45);
        sim.setWord(2, "ZB", 0x102);
        sim.setValue(1, "QS", "16");
        sim.setValue(1, "SR", "12.5");
        sim.setValue(2, "FR", "0.25");
    });
    frmSetupTabs* w = openFaults(rig);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Setup Faults"));
    // Both axes are probed with QM? before any axis is read in full.
    EXPECT_EQ(rig.takeLines(), (QStringList{"1QM?", "2QM?"} + readLines(1) + readLines(2)));

    // Axes 3 to 6 are not the controller's; the interlock frame belongs to one model only.
    for (const char* row : {"optAbortAxis", "optDisMotor", "optEnableChecking"}) {
        // Each row has six options, one per axis from 1 to 6; only indices 0 and 1 are enabled
        // because the controller has two axes.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(child<QRadioButton>(w, QStringLiteral("%1_%2").arg(QLatin1String(row)).arg(i))->isEnabled(), i < 2);
    }
    // The option index is the axis minus one, so index 0 is axis 1, the axis the window opened on.
    EXPECT_TRUE(child<QRadioButton>(w, QStringLiteral("optAbortAxis_0"))->isChecked());
    // Page 0 of each word shows bit 2: ZF 0x7 has bits 0 to 2 set.
    EXPECT_TRUE(child<QCheckBox>(w, QStringLiteral("chkAbortEvents_0"))->isChecked());     // ZF bit 2
    // ZH 0x45 has bits 0, 2 and 6 set; the enable-checking page shows bit 0.
    EXPECT_TRUE(child<QCheckBox>(w, QStringLiteral("chkEnableChecking_4"))->isChecked()); // ZH bit 0
    // The disable-motor page shows bit 1, which 0x45 leaves clear.
    EXPECT_FALSE(child<QCheckBox>(w, QStringLiteral("chkDisMotorEvents_4"))->isChecked());
    // On KVL410 the interlock frame is disabled; the KVL7100 test below has it enabled.
    EXPECT_FALSE(child<QGroupBox>(w, QStringLiteral("framInterlock"))->isEnabled());
    // ZZ 0x100 checks the second critical option; bit 0 clear checks the first interlock option.
    EXPECT_TRUE(child<QRadioButton>(w, QStringLiteral("optCritical_1"))->isChecked());
    EXPECT_TRUE(child<QRadioButton>(w, QStringLiteral("optInterlock_0"))->isChecked());

    click(child<QPushButton>(w, QStringLiteral("btnApplyConfig")));
    // Apply writes the system word and then every word and value of each axis in turn. Words go as
    // a 0 followed by the hex digits: 0x7 as "07", 0x45 as "045", 0x102 as "0102", 0 as "00".
    // Values go as decimal text such as "12.5". Values not seeded go as 0, except QM, which reads
    // as 1.
    EXPECT_EQ(rig.takeLines(), (QStringList{"ZZ0100", "1ZF07", "1ZH045", "1ZS00", "1ZA00", "1ZB00", "1ZE00", "1QM1",
                                            "1SR12.5", "1SL0", "1QS16", "1FR0", "ZZ0100", "2ZF00", "2ZH00", "2ZS00",
                                            "2ZA00", "2ZB0102", "2ZE00", "2QM1", "2SR0", "2SL0", "2QS0", "2FR0.25"}));
    // Every query was answered, so no prompt names a failed read.
    EXPECT_TRUE(rig.prompts().isEmpty());
}

TEST(frmSetupTabsTest, ATickChangesOneBitOfOneWordAndTheInterlockGoesOutOncePerAxis)
{
    SetupRig rig(SetupRig::Model{"KVL7100", 4, 4, 0}, [](SimController& sim) {
        // Bit 6 is outside what the window edits and must go back out unchanged.
        sim.setWord(2, "ZH", 0x7 | 0x40); // bit 6 set by another window
        sim.setValue(3, "QM", "0");       // axis 3 without a motor
    });
    // The shared current axis is set before opening, so the window opens on axis 3.
    rig.main->mobjGuiState()->setCurrentAxis(3);
    frmSetupTabs* w = openFaults(rig);
    ASSERT_NE(w, nullptr);
    // Drops the opening reads so that only the lines from Apply are compared below.
    rig.takeLines();
    // Opened on axis 3, which has no motor: all three pages show it all the same.
    for (const char* row : {"optAbortAxis_2", "optDisMotor_2", "optEnableChecking_2"}) {
        // Axis 3 reads QM 0, so its option is checked on every page but cannot be chosen again
        // once left.
        EXPECT_TRUE(child<QRadioButton>(w, QLatin1String(row))->isChecked()) << row;
        EXPECT_FALSE(child<QRadioButton>(w, QLatin1String(row))->isEnabled()) << row;
    }
    EXPECT_TRUE(child<QGroupBox>(w, QStringLiteral("framInterlock"))->isEnabled());

    // The interlock, chosen while axis 3 is current, is the system word's bit 0.
    w->TabStrip1()->setCurrentIndex(3);
    // While axis 3 is current, the second interlock option sets bit 0 of the system word.
    click(child<QRadioButton>(w, QStringLiteral("optInterlock_1")));
    // "Hardware Limit" cleared on the "Disable Motor" page of axis 2: only bit 1 goes.
    w->TabStrip1()->setCurrentIndex(1);
    // Choosing axis 2 on one page moves the shared current axis, and the other pages follow it.
    click(child<QRadioButton>(w, QStringLiteral("optDisMotor_1")));
    EXPECT_EQ(rig.main->mobjGuiState()->CurrentAxis(), 2);
    EXPECT_TRUE(child<QRadioButton>(w, QStringLiteral("optAbortAxis_1"))->isChecked());
    QCheckBox* hardLimit = child<QCheckBox>(w, QStringLiteral("chkDisMotorEvents_4"));
    ASSERT_TRUE(hardLimit->isChecked());
    // Clearing the box on the disable-motor page clears bit 1 only: 0x47 becomes 0x45, and bit 6
    // stays.
    click(hardLimit);
    EXPECT_EQ(shownBy(rig.shell.comm(), w, 2, "HardLimitConfig"), 0x45);

    click(child<QPushButton>(w, QStringLiteral("btnApplyConfig")));
    const QStringList sent = rig.takeLines();
    // The system word goes out once per axis, four times in all, each time with bit 0 now set as
    // "ZZ01".
    EXPECT_EQ(sent.count(QStringLiteral("ZZ01")), 4);
    EXPECT_TRUE(sent.contains(QStringLiteral("2ZH045")));
    // The motorless axis is not skipped on writing.
    EXPECT_TRUE(sent.contains(QStringLiteral("3QM0"))); // read and written like the others

    // OK sends the same once more and closes.
    click(child<QPushButton>(w, QStringLiteral("btnTabsOK")));
    // OK resends the full set once, so the edited word appears exactly once among the lines it
    // sends.
    EXPECT_EQ(rig.takeLines().count(QStringLiteral("2ZH045")), 1);
    EXPECT_EQ(Form::loadedForm(QStringLiteral("frmSetupTabs")), nullptr);
}

TEST(frmSetupTabsTest, CancelPutsTheWordsBackSoNoOtherWindowSendsTheEdit)
{
    SetupRig rig(SetupRig::Model{"KVL410", 2, 2, 0}, [](SimController& sim) {
        sim.setValue(1, "QM", "2");
        // ZB 0x100 seeds bit 8; the tick below adds bit 2, giving 0x104.
        sim.setWord(1, "ZB", 0x100);
    });
    frmSetupTabs* faults = openFaults(rig);
    ASSERT_NE(faults, nullptr);
    // "Feedback Fault" ticked on the "Abort Motion" page of axis 1, then the resolution window
    // opens while the tick is in the cache.
    click(child<QCheckBox>(faults, QStringLiteral("chkAbortEvents_3")));
    EXPECT_EQ(shownBy(rig.shell.comm(), faults, 1, "FeedbackConfig"), 0x104);
    // The comm cache keeps the read value while the tick is only shown by the window.
    EXPECT_EQ(rig.shell.comm()->FeedbackConfig(1), 0x100) << "the tick is the window's until it goes out";
    // Opens the resolution window while the tick is still pending in the fault window.
    Form* units = rig.open(QStringLiteral("mnuSetupMotionResolution"), QStringLiteral("frmSetupUnits"));
    ASSERT_NE(units, nullptr);
    rig.takeLines();

    // Cancel closes the window and sends nothing, leaving the cache at 0x100.
    click(child<QPushButton>(faults, QStringLiteral("cmdCancel")));
    EXPECT_EQ(Form::loadedForm(QStringLiteral("frmSetupTabs")), nullptr);
    EXPECT_TRUE(rig.takeLines().isEmpty());
    EXPECT_EQ(rig.shell.comm()->FeedbackConfig(1), 0x100);

    // The resolution window writes ZB from the cache, so the cancelled tick never reaches the
    // controller.
    click(child<QPushButton>(units, QStringLiteral("btnResApply")));
    const QStringList sent = rig.takeLines();
    EXPECT_TRUE(sent.contains(QStringLiteral("1ZB0100"))) << sent.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(sent.contains(QStringLiteral("1ZB0104")));
}

TEST(frmSetupTabsTest, AxesItHasNoOptionForNeverReachItsPages)
{
    // Eight motor axes and a current axis of 7 at opening.
    SetupRig rig(SetupRig::Model{"KVL410", 8, 8, 0}, [](SimController& sim) { sim.setWord(7, "ZF", 0x1); });
    // The current axis 7 has no option among the six, so the row opens with nothing shown and the
    // boxes disabled.
    rig.main->mobjGuiState()->setCurrentAxis(7);
    frmSetupTabs* faults = openFaults(rig);
    ASSERT_NE(faults, nullptr);
    const QStringList read = rig.takeLines();
    // All eight axes are read even though only six have options.
    EXPECT_TRUE(read.contains(QStringLiteral("8FR?")));
    EXPECT_EQ(faults->axisRow(0)->shownAxis(), 0);
    EXPECT_FALSE(child<QCheckBox>(faults, QStringLiteral("chkAbortEvents_0"))->isEnabled());

    // Axis 2 chosen here, then axis 7 in the resolution window: this window stays on axis 2 and
    // a tick goes to axis 2.
    click(child<QRadioButton>(faults, QStringLiteral("optAbortAxis_1")));
    Form* units = rig.open(QStringLiteral("mnuSetupMotionResolution"), QStringLiteral("frmSetupUnits"));
    ASSERT_NE(units, nullptr);
    // Index 6 in the resolution window is axis 7; this moves the shared current axis but not the
    // axis shown here.
    click(child<QRadioButton>(units, QStringLiteral("optUnitSelectAxis_6")));
    EXPECT_EQ(rig.main->mobjGuiState()->CurrentAxis(), 7);
    for (int page = 0; page < frmSetupTabs::Pages; ++page)
        EXPECT_EQ(faults->axisRow(page)->shownAxis(), 2);
    click(child<QCheckBox>(faults, QStringLiteral("chkAbortEvents_0")));
    // The tick sets bit 2 on axis 2 only, giving 0x4, while axis 7 keeps its seeded 0x1.
    EXPECT_EQ(shownBy(rig.shell.comm(), faults, 2, "FollowingErrorConfig"), 0x4);
    EXPECT_EQ(shownBy(rig.shell.comm(), faults, 7, "FollowingErrorConfig"), 0x1);
    rig.takeLines();

    click(child<QPushButton>(faults, QStringLiteral("btnApplyConfig")));
    const QStringList sent = rig.takeLines();
    // Apply writes the system word once for each of the eight axes, including those without
    // options.
    EXPECT_EQ(sent.count(QStringLiteral("ZZ00")), 8);
    EXPECT_TRUE(sent.contains(QStringLiteral("7ZF01")));
    EXPECT_TRUE(sent.contains(QStringLiteral("2ZF04")));
}

TEST(frmSetupTabsTest, AWordWhoseQueryFailedIsNeitherShownNorEditableNorWritten)
{
    SetupRig rig(SetupRig::Model{"KVL410", 2, 2, 0}, [](SimController& sim) {
        // A "No data" reply counts as a failed query, and so does the empty reply set for ZZ.
        sim.setReply("1ZH?", "No data\r\n");
        sim.setReply("ZZ?", "");
        sim.setWord(2, "ZH", 0x3);
    });
    // What the cache held before: guesses, whose bits must not show as the controller's.
    rig.shell.comm()->setHardLimitConfig(1, 0x7);
    rig.shell.comm()->setSystemConfiguration(1, 0x101);
    frmSetupTabs* w = openFaults(rig);
    ASSERT_NE(w, nullptr);
    rig.takeLines();
    for (int page = 0; page < frmSetupTabs::Pages; ++page) {
        // Box 4 shows the ZH word; a failed read leaves it partially checked and disabled on every
        // page.
        EXPECT_EQ(w->checkBox(page, 4)->checkState(), Qt::PartiallyChecked) << page << ": neither ticked nor clear";
        EXPECT_FALSE(w->checkBox(page, 4)->isEnabled()) << page;
        // ZF was not seeded, so it was answered as 0: unchecked and editable.
        EXPECT_EQ(w->checkBox(page, 0)->checkState(), Qt::Unchecked) << page << ": read as 0";
        EXPECT_TRUE(w->checkBox(page, 0)->isEnabled()) << page;
    }
    // ZZ failed, so none of the interlock or critical options is checked or enabled.
    for (const char* name : {"optInterlock_0", "optInterlock_1", "optCritical_0", "optCritical_1"}) {
        EXPECT_FALSE(child<QRadioButton>(w, QLatin1String(name))->isChecked()) << name << ": the word was not read";
        EXPECT_FALSE(child<QRadioButton>(w, QLatin1String(name))->isEnabled()) << name;
    }
    // Axis 2's word was read: its boxes show it.
    click(child<QRadioButton>(w, QStringLiteral("optAbortAxis_1")));
    // ZH 0x3 has bits 0 and 1 set: page 0 (bit 2) is clear and page 1 (bit 1) is checked.
    EXPECT_EQ(w->checkBox(0, 4)->checkState(), Qt::Unchecked) << "0x3 leaves the abort bit clear";
    EXPECT_EQ(w->checkBox(1, 4)->checkState(), Qt::Checked);
    EXPECT_TRUE(w->checkBox(0, 4)->isEnabled());
    rig.takeLines();

    click(child<QPushButton>(w, QStringLiteral("btnApplyConfig")));
    const QStringList sent = rig.takeLines();
    // Neither 1ZH nor ZZ is written, in any of their per-axis copies.
    EXPECT_FALSE(sent.filter(QStringLiteral("1ZH")).size());
    EXPECT_FALSE(sent.filter(QStringLiteral("ZZ")).size());
    EXPECT_TRUE(sent.contains(QStringLiteral("2ZH03")));
    EXPECT_TRUE(sent.contains(QStringLiteral("1ZF00")));
    // One prompt names every failed read, with the controller's first and then each axis's, as its
    // closing lines.
    ASSERT_EQ(rig.prompts().size(), 1);
    EXPECT_TRUE(rig.prompts().at(0).endsWith(QStringLiteral("\r\nController: ZZ\r\nAxis 1: ZH")))
        << rig.prompts().at(0).toStdString();
}

TEST(frmSetupTabsTest, DemoModeReadsZerosAndSendsNothing)
{
    SetupRig rig;
    // With bus type 0, no axis option is enabled and Apply shows no prompt.
    rig.shell.comm()->setBusType(0);
    frmSetupTabs* w = openFaults(rig);
    ASSERT_NE(w, nullptr);
    // isAxisEnabled takes axis numbers from 1, not option indices.
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(w->axisRow(0)->isAxisEnabled(i + 1));
    click(child<QPushButton>(w, QStringLiteral("btnApplyConfig")));
    EXPECT_TRUE(rig.prompts().isEmpty());
}

TEST(frmSetupTabsTest, AFailedMotorProbeTakesNoAxisOut)
{
    SetupRig rig(SetupRig::Model{"KVL410", 3, 3, 0}, [](SimController& sim) {
        sim.setValue(1, "QM", "1");
        sim.setValue(2, "QM", "0");
        sim.setValue(3, "QM", "2");
        // An empty reply fails axis 1's probe; unlike QM 0 on axis 2, a failed probe keeps the
        // axis enabled.
        sim.setReply("1QM?", "");
    });
    frmSetupTabs* w = openFaults(rig);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->axisRow(0)->isAxisEnabled(1)) << "its probe failed";
    EXPECT_FALSE(w->axisRow(0)->isAxisEnabled(2)) << "read as no motor";
    EXPECT_TRUE(w->axisRow(0)->isAxisEnabled(3));
}
