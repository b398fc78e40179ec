/*
 * Checks the resolution window against a simulated controller. The window is opened from
 * "mnuSetupMotionResolution". Per axis the simulator is seeded with SN, the units code the window
 * shows as DisplacementUnits, SU (EncoderResolution), FR (Stepsize), QS (Microstep), QM, the motor
 * probe, and the ZB word. Tests check the queries sent on opening, the units list and label, the
 * stepper and resolution frames and feedback options for the current axis, and the lines sent by
 * Apply, OK and Cancel. Values shown follow the locale, values sent use a period, and a value
 * whose read failed is neither shown nor written and is named once in a single prompt.
 */
#include "tests/utility/setup/SetupRig.h"

#include "library/link/CGuiState.h"
#include "library/link/KVLComm.h"
#include "platform/ui/MsgBox.h"
#include "sim/SimController.h"
#include "tests/support/TestHelpers.h"
#include "utility/setup/AxisOptionRow.h"
#include "utility/setup/frmSetupUnits.h"
#include "utility/shell/ProgramState.h"
#include "utility/shell/frmMain.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

frmSetupUnits* openUnits(SetupRig& rig)
{
    // Returns null when the opened form is not a frmSetupUnits.
    return dynamic_cast<frmSetupUnits*>(
        rig.open(QStringLiteral("mnuSetupMotionResolution"), QStringLiteral("frmSetupUnits")));
}

// The micro sign that opens the label of micro-radians.
const QString kMicro = QString(QChar(0xB5));

// Builds the expected re-initialise prompt with the axis list inserted, such as "axes 1, 3" or
// "axis 3".
QString question(const QString& axes)
{
    return QStringLiteral("For the changes in \"micro-step factor\" to take affect,\r\n"
                          "the Axorn7100 has to be re-initialized.\r\n\r\n"
                          "Do you want to re-initialize ") +
           axes + QStringLiteral(" now?");
}

} // namespace

TEST(frmSetupUnitsTest, ReadsMotorAndFeedbackOnlyAxesAndAppliesEachItsOwnGroup)
{
    PointLocale point;
    // Axes 3 and 4 are read with SN, SU and ZB only and no motor probe, as feedback-only axes.
    SetupRig rig(SetupRig::Model{"KVL410", 2, 4, 0}, [](SimController& sim) {
        sim.setValue(1, "QM", "2");
        sim.setValue(1, "SN", "2");
        sim.setValue(1, "SU", "0.001");
        sim.setValue(1, "FR", "0.01");
        sim.setValue(1, "QS", "10");
        sim.setWord(1, "ZB", 0x100);
        sim.setValue(2, "QM", "0");
        sim.setValue(3, "SN", "7");
        sim.setValue(3, "SU", "0.5");
        sim.setWord(4, "ZB", 0x20);
    });
    frmSetupUnits* w = openUnits(rig);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Setup Resolution"));
    // Motor axes are probed with SN, SU and QM. Axis 1, with QM 2, is then read in full: SN, SU,
    // FR, QS, ZB. Axis 2, with QM 0, gets nothing more. The feedback-only axes are read again with
    // ZB once every axis has been probed.
    EXPECT_EQ(rig.takeLines(),
              (QStringList{"1SN?", "1SU?", "1QM?", "1SN?", "1SU?", "1FR?", "1QS?", "1ZB?", "2SN?", "2SU?", "2QM?",
                           "3SN?", "3SU?", "4SN?", "4SU?", " 3SN?", "3SU?", "3ZB?", " 4SN?", "4SU?", "4ZB?"}));
    // Options for the feedback axes only; axis 1, a stepper in millimetres with feedback, shown.
    for (int i = 0; i < frmSetupUnits::Options; ++i)
        EXPECT_EQ(w->axisRow()->isAxisEnabled(i + 1), i < 4) << i;
    // Units code 2 shows as MILLIMETER with the label "mm".
    EXPECT_EQ(w->unitsList()->currentText(), QStringLiteral("MILLIMETER"));
    EXPECT_EQ(child<QLabel>(w, QStringLiteral("lblUnits"))->text(), QStringLiteral("mm"));
    EXPECT_TRUE(child<QGroupBox>(w, QStringLiteral("framStepper"))->isEnabled());
    EXPECT_TRUE(child<QGroupBox>(w, QStringLiteral("frameDefineResolution"))->isEnabled());
    // ZB 0x100 checks the first feedback option.
    EXPECT_TRUE(child<QRadioButton>(w, QStringLiteral("optFeedback_0"))->isChecked());
    EXPECT_EQ(child<QLineEdit>(w, QStringLiteral("txtMicroStep"))->text(), QStringLiteral("10"));

    // Axis 3 is feedback-only: units and resolution, no stepper fields.
    click(child<QRadioButton>(w, QStringLiteral("optUnitSelectAxis_2")));
    EXPECT_EQ(rig.main->mobjGuiState()->CurrentAxis(), 3);
    // Units code 7 shows as DEGREE.
    EXPECT_EQ(w->unitsList()->currentText(), QStringLiteral("DEGREE"));
    EXPECT_FALSE(child<QGroupBox>(w, QStringLiteral("framStepper"))->isEnabled());
    EXPECT_TRUE(child<QGroupBox>(w, QStringLiteral("frameDefineResolution"))->isEnabled());
    // The typed value is taken when the focus leaves the box.
    typeAndLeave(child<QLineEdit>(w, QStringLiteral("txtDefineResolution")), QStringLiteral("0.25"));

    click(child<QPushButton>(w, QStringLiteral("btnResApply")));
    // Axis 2 has no motor: nothing for it.
    EXPECT_EQ(rig.takeLines(), (QStringList{"1SN2", "1SU0.001", "1FR0.01", "1QS10", "1ZB0100", "3SN7", "3SU0.25",
                                            "4SN0", "4SU0"}));
    EXPECT_TRUE(rig.prompts().isEmpty());
}

TEST(frmSetupUnitsTest, UnitsByCodeAndNoCodeRewrittenByShowingIt)
{
    SetupRig rig(SetupRig::Model{"KVL410", 3, 3, 0}, [](SimController& sim) {
        for (int axis = 1; axis <= 3; ++axis)
            sim.setValue(axis, "QM", "2");
        // Every axis is a stepper here, so only the units codes differ.
        sim.setValue(1, "SN", "8");  // gradians: no list item
        sim.setValue(2, "SN", "11"); // micro-radians
        sim.setValue(3, "SN", "15"); // no such code
    });
    frmSetupUnits* w = openUnits(rig);
    ASSERT_NE(w, nullptr);
    QLabel* unit = child<QLabel>(w, QStringLiteral("lblUnits"));
    // Code 8 has no list item, so nothing is selected, yet the label still shows the unit.
    EXPECT_EQ(w->unitsList()->currentIndex(), -1);
    EXPECT_EQ(unit->text(), QStringLiteral("grad"));
    click(child<QRadioButton>(w, QStringLiteral("optUnitSelectAxis_1")));
    EXPECT_EQ(w->unitsList()->currentText(), QStringLiteral("MICRO-RADIAN"));
    EXPECT_EQ(unit->text(), kMicro + QStringLiteral("rad"));
    click(child<QRadioButton>(w, QStringLiteral("optUnitSelectAxis_2")));
    // Code 15 matches neither an item nor a label, so both are empty.
    EXPECT_EQ(w->unitsList()->currentIndex(), -1);
    EXPECT_EQ(unit->text(), QString());
    rig.takeLines();

    // Axis 2 changed to radians by the user; the others are sent as they were read.
    click(child<QRadioButton>(w, QStringLiteral("optUnitSelectAxis_1")));
    w->unitsList()->setCurrentIndex(8);
    // setCurrentIndex does not emit activated, so the test emits it to act as a user's choice;
    // index 8 gives code 9.
    emit w->unitsList()->activated(8);
    EXPECT_EQ(shownBy(rig.shell.comm(), w, 2, "DisplacementUnits"), 9);
    EXPECT_EQ(unit->text(), QStringLiteral("rad"));
    click(child<QPushButton>(w, QStringLiteral("btnResApply")));
    const QStringList sent = rig.takeLines();
    // Codes 8 and 15 are written back as read; showing them did not change them.
    EXPECT_TRUE(sent.contains(QStringLiteral("1SN8")));
    EXPECT_TRUE(sent.contains(QStringLiteral("2SN9")));
    EXPECT_TRUE(sent.contains(QStringLiteral("3SN15")));
}

// Shown, a stepper in motor steps or encoder counts keeps the resolutions the controller gave;
// choosing those units makes them one.
TEST(frmSetupUnitsTest, MotorStepsAndEncoderCountsSetTheResolutionsOfAStepperWhenChosen)
{
    // A German locale makes the window show and parse numbers with a comma.
    LocaleScope comma(QLocale(QLocale::German, QLocale::Germany));
    SetupRig rig(SetupRig::Model{"KVL410", 2, 2, 0}, [](SimController& sim) {
        sim.setValue(1, "QM", "2");
        sim.setValue(1, "SN", "1");
        sim.setValue(1, "SU", "0.5");
        sim.setValue(1, "FR", "0.3");
        sim.setValue(2, "QM", "2");
        sim.setValue(2, "SN", "0");
        sim.setValue(2, "SU", "0.5");
        sim.setValue(2, "FR", "0.3");
    });
    frmSetupUnits* w = openUnits(rig);
    ASSERT_NE(w, nullptr);
    KVLComm* c = rig.shell.comm();
    // Axis 1 is in motor steps (code 1), yet it keeps the read FR 0.3 and SU 0.5 rather than
    // having them forced to one.
    EXPECT_EQ(shownBy(c, w, 1, "Stepsize"), 0.3f);
    EXPECT_EQ(shownBy(c, w, 1, "EncoderResolution"), 0.5f);
    EXPECT_EQ(child<QLineEdit>(w, QStringLiteral("txtDefineResolution"))->text(), QStringLiteral("0,5"));
    // The resolution frame is disabled for an axis in motor steps.
    EXPECT_FALSE(child<QGroupBox>(w, QStringLiteral("frameDefineResolution"))->isEnabled());
    // Axis 2 is in encoder counts (code 0), and its step size shows with the comma, "0,3".
    click(child<QRadioButton>(w, QStringLiteral("optUnitSelectAxis_1")));
    EXPECT_EQ(shownBy(c, w, 2, "EncoderResolution"), 0.5f);
    EXPECT_EQ(child<QLineEdit>(w, QStringLiteral("txtStepRes"))->text(), QStringLiteral("0,3"));
    rig.takeLines();

    // Tabbing through the boxes in a comma locale changes nothing; typed values go out with the
    // period.
    for (const char* name : {"txtDefineResolution", "txtStepRes", "txtMicroStep"}) {
        QLineEdit* box = child<QLineEdit>(w, QLatin1String(name));
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(box, &out);
    }
    EXPECT_EQ(shownBy(c, w, 2, "Stepsize"), 0.3f);
    // "0,125" is parsed in the comma locale to 0.125 and goes out as "2FR0.125".
    typeAndLeave(child<QLineEdit>(w, QStringLiteral("txtStepRes")), QStringLiteral("0,125"));
    EXPECT_EQ(shownBy(c, w, 2, "Stepsize"), 0.125f);
    click(child<QPushButton>(w, QStringLiteral("btnResApply")));
    // QS and ZB were never seeded, so they go out as 0 and "00".
    EXPECT_EQ(rig.takeLines(), (QStringList{"1SN1", "1SU0.5", "1FR0.3", "1QS0", "1ZB00", "2SN0", "2SU0.5",
                                            "2FR0.125", "2QS0", "2ZB00"}));

    // Choosing encoder counts for axis 2 and motor steps for axis 1 fixes their resolutions at one.
    QComboBox* units = w->unitsList();
    // Choosing encoder counts on axis 2 forces its SU to 1 and shows "1".
    units->setCurrentIndex(0);
    emit units->activated(0);
    EXPECT_EQ(shownBy(c, w, 2, "EncoderResolution"), 1.0f);
    EXPECT_EQ(child<QLineEdit>(w, QStringLiteral("txtDefineResolution"))->text(), QStringLiteral("1"));
    click(child<QRadioButton>(w, QStringLiteral("optUnitSelectAxis_0")));
    // Choosing motor steps on axis 1 forces both FR and SU to 1.
    units->setCurrentIndex(1);
    emit units->activated(1);
    EXPECT_EQ(shownBy(c, w, 1, "Stepsize"), 1.0f);
    EXPECT_EQ(shownBy(c, w, 1, "EncoderResolution"), 1.0f);
    click(child<QPushButton>(w, QStringLiteral("btnResApply")));
    // Axis 2's step size stays at the 0.125 typed earlier; only the resolutions chosen through
    // units changed.
    EXPECT_EQ(rig.takeLines(), (QStringList{"1SN1", "1SU1", "1FR1", "1QS0", "1ZB00", "2SN0", "2SU1", "2FR0.125",
                                            "2QS0", "2ZB00"}));
}

TEST(frmSetupUnitsTest, MicroStepChangesAskToReinitialiseUntilTheAnswerIsYes)
{
    SetupRig rig(SetupRig::Model{"KVL7100", 3, 3, 0x7}, [](SimController& sim) {
        for (int axis = 1; axis <= 3; ++axis) {
            sim.setValue(axis, "QM", "2");
            sim.setValue(axis, "SN", "2");
            sim.setValue(axis, "QS", "10");
        }
    });
    // The re-initialise question below is only expected when gAmplifierPresent is set, hence the
    // precondition.
    ASSERT_TRUE(KvlXGlobal::gAmplifierPresent);
    frmSetupUnits* w = openUnits(rig);
    ASSERT_NE(w, nullptr);
    QLineEdit* factor = child<QLineEdit>(w, QStringLiteral("txtMicroStep"));
    // The factor of axis 1 becomes 20 and that of axis 3 becomes 40; axis 2 is left at 10.
    typeAndLeave(factor, QStringLiteral("20"));
    click(child<QRadioButton>(w, QStringLiteral("optUnitSelectAxis_2")));
    typeAndLeave(factor, QStringLiteral("40"));
    rig.takeLines();

    // Answers No to every message box shown.
    rig.shell.answer = [](const ShellRig::Box&) { return int(platform::vbNo); };
    click(child<QPushButton>(w, QStringLiteral("btnResApply")));
    ASSERT_EQ(rig.shell.boxes.size(), 1);
    // The prompt lists only the axes whose factor changed.
    EXPECT_EQ(rig.shell.boxes.at(0).prompt, question(QStringLiteral("axes 1, 3")));
    EXPECT_EQ(rig.shell.boxes.at(0).style, platform::vbYesNo | platform::vbQuestion);
    EXPECT_EQ(rig.shell.boxes.at(0).title, QStringLiteral("Moxtrel"));
    // No QD line goes out when the answer is No.
    EXPECT_FALSE(rig.takeLines().filter(QStringLiteral("QD")).size());
    // After No the window stays open with Apply available, so the changes are still pending.
    EXPECT_TRUE(child<QPushButton>(w, QStringLiteral("btnResApply"))->isEnabled());

    // With no answer set, the box takes the rig's default answer, which here leads to QD being
    // sent.
    rig.shell.answer = {};
    rig.shell.boxes.clear();
    click(child<QPushButton>(w, QStringLiteral("btnResApply")));
    ASSERT_EQ(rig.shell.boxes.size(), 1);
    const QStringList sent = rig.takeLines();
    // One QD per changed axis follows all the other lines.
    EXPECT_EQ(sent.mid(sent.size() - 2), (QStringList{"1QD", "3QD"}));

    rig.shell.boxes.clear();
    // Once re-initialised, the changes are settled, so a further Apply asks nothing.
    click(child<QPushButton>(w, QStringLiteral("btnResApply")));
    EXPECT_TRUE(rig.shell.boxes.isEmpty());

    // One axis: "axis".
    typeAndLeave(factor, QStringLiteral("80"));
    click(child<QPushButton>(w, QStringLiteral("btnResApply")));
    ASSERT_EQ(rig.shell.boxes.size(), 1);
    EXPECT_EQ(rig.shell.boxes.at(0).prompt, question(QStringLiteral("axis 3")));
}

TEST(frmSetupUnitsTest, FactorsOfEveryAxisKeepThirtyTwoBitsAndOutOfRangeIsRefused)
{
    SetupRig rig(SetupRig::Model{"KVL410", 8, 8, 0xFF}, [](SimController& sim) {
        for (int axis = 1; axis <= 8; ++axis) {
            sim.setValue(axis, "QM", "2");
            sim.setValue(axis, "SN", "2");
        }
        // 40000 and 100000 exceed 16 bits and must survive the round trip unchanged.
        sim.setValue(8, "QS", "40000");
        sim.setValue(7, "QS", "100000");
    });
    frmSetupUnits* w = openUnits(rig);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(rig.shell.comm()->Microstep(8), 40000);
    rig.takeLines();
    click(child<QPushButton>(w, QStringLiteral("btnResApply")));
    // Apply with no factor changed shows no re-initialise question.
    EXPECT_TRUE(rig.shell.boxes.isEmpty());
    const QStringList sent = rig.takeLines();
    EXPECT_TRUE(sent.contains(QStringLiteral("8QS40000")));
    EXPECT_TRUE(sent.contains(QStringLiteral("7QS100000")));

    click(child<QRadioButton>(w, QStringLiteral("optUnitSelectAxis_7")));
    QLineEdit* factor = child<QLineEdit>(w, QStringLiteral("txtMicroStep"));
    // 5000000000 exceeds 32 bits and "abc" is not a number; each is refused with a box and the
    // previous 40000 is put back.
    for (const char* bad : {"5000000000", "abc"}) {
        typeAndLeave(factor, QLatin1String(bad));
        EXPECT_EQ(factor->text(), QStringLiteral("40000")) << bad;
    }
    // One box for each refused entry, and the cache keeps 40000.
    EXPECT_EQ(rig.shell.boxes.size(), 2);
    EXPECT_EQ(rig.shell.comm()->Microstep(8), 40000);
}

TEST(frmSetupUnitsTest, CancelKeepsWhatWasAppliedAndOkReadsTheErrorBuffer)
{
    PointLocale point;
    SetupRig rig(SetupRig::Model{"KVL410", 1, 1, 0}, [](SimController& sim) {
        sim.setValue(1, "QM", "1");
        sim.setValue(1, "SN", "2");
        sim.setValue(1, "SU", "0.5");
    });
    frmSetupUnits* w = openUnits(rig);
    ASSERT_NE(w, nullptr);
    QLineEdit* resolution = child<QLineEdit>(w, QStringLiteral("txtDefineResolution"));
    typeAndLeave(resolution, QStringLiteral("0.25"));
    // Cancel without Apply leaves the cache at the read 0.5.
    click(child<QPushButton>(w, QStringLiteral("btnResCancel")));
    EXPECT_EQ(rig.shell.comm()->EncoderResolution(1), 0.5f);
    EXPECT_EQ(Form::loadedForm(QStringLiteral("frmSetupUnits")), nullptr);
    // Lets pending events run before the window is opened again.
    QCoreApplication::processEvents();

    w = openUnits(rig);
    ASSERT_NE(w, nullptr);
    resolution = child<QLineEdit>(w, QStringLiteral("txtDefineResolution"));
    typeAndLeave(resolution, QStringLiteral("0.25"));
    click(child<QPushButton>(w, QStringLiteral("btnResApply")));
    // The 0.25 was applied, so the cancelled 4 leaves the cache at 0.25.
    typeAndLeave(resolution, QStringLiteral("4"));
    click(child<QPushButton>(w, QStringLiteral("btnResCancel")));
    EXPECT_EQ(rig.shell.comm()->EncoderResolution(1), 0.25f);
    QCoreApplication::processEvents();

    w = openUnits(rig);
    ASSERT_NE(w, nullptr);
    rig.takeLines();
    click(child<QPushButton>(w, QStringLiteral("btnResOk")));
    // OK writes the full set, including the applied 0.25, and then sends "TB?" before closing.
    EXPECT_EQ(rig.takeLines(), (QStringList{"1SN2", "1SU0.25", "1FR0", "1QS0", "1ZB00", "TB?"}));
    EXPECT_EQ(Form::loadedForm(QStringLiteral("frmSetupUnits")), nullptr);
}

TEST(frmSetupUnitsTest, AValueWhoseQueryFailedIsNotWrittenAndNamedOnce)
{
    SetupRig rig(SetupRig::Model{"KVL410", 2, 2, 0}, [](SimController& sim) {
        sim.setValue(1, "QM", "2");
        sim.setValue(1, "QS", "10");
        sim.setValue(2, "QM", "2");
        sim.setValue(1, "SN", "2");
        sim.setValue(2, "SN", "2");
        // "No data" and "No Message" replies both count as failed reads.
        sim.setReply("1QS?", "No data\r\n");
        sim.setReply("2ZB?", "No Message\r\n");
    });
    frmSetupUnits* w = openUnits(rig);
    ASSERT_NE(w, nullptr);
    rig.takeLines();
    click(child<QPushButton>(w, QStringLiteral("btnResApply")));
    // 1QS and 2ZB are left out; every other value goes, with unseeded ones as 0.
    EXPECT_EQ(rig.takeLines(), (QStringList{"1SN2", "1SU0", "1FR0", "1ZB00", "2SN2", "2SU0", "2FR0", "2QS0"}));
    ASSERT_EQ(rig.prompts().size(), 1);
    // One prompt ends with each failed read named once, axis by axis.
    EXPECT_TRUE(rig.prompts().at(0).endsWith(QStringLiteral("\r\nAxis 1: QS\r\nAxis 2: ZB")))
        << rig.prompts().at(0).toStdString();
    // The feedback word of axis 2 was not read: its bit cannot be chosen.
    EXPECT_TRUE(child<QRadioButton>(w, QStringLiteral("optFeedback_0"))->isEnabled());
    click(child<QRadioButton>(w, QStringLiteral("optUnitSelectAxis_1")));
    EXPECT_FALSE(child<QRadioButton>(w, QStringLiteral("optFeedback_0"))->isEnabled());
}

// A query that gets no reply at all on the serial line costs that one value: the link stays open,
// and Apply writes every value that was read.
TEST(frmSetupUnitsTest, AQueryLeftUnansweredCostsItsValueNotTheLink)
{
    SetupRig rig(SetupRig::Model{"KVL410", 2, 2, 0}, [](SimController& sim) {
        sim.setValue(1, "QM", "2");
        sim.setValue(2, "QM", "2");
        sim.setValue(1, "SN", "2");
        sim.setValue(2, "SN", "2");
        // On the serial line an empty reply stands for no reply at all.
        sim.setReply("1QS?", "");
    });
    frmSetupUnits* w = openUnits(rig);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(rig.shell.comm()->BusType(), BUS_TYPE_RS232);
    rig.takeLines();
    click(child<QPushButton>(w, QStringLiteral("btnResApply")));
    // Only 1QS is missing; the bus type before and after shows that the link stayed open.
    EXPECT_EQ(rig.takeLines(), (QStringList{"1SN2", "1SU0", "1FR0", "1ZB00", "2SN2", "2SU0", "2FR0", "2QS0", "2ZB00"}));
    ASSERT_EQ(rig.prompts().size(), 1);
    EXPECT_TRUE(rig.prompts().at(0).endsWith(QStringLiteral("\r\nAxis 1: QS"))) << rig.prompts().at(0).toStdString();
    EXPECT_EQ(rig.shell.comm()->BusType(), BUS_TYPE_RS232);
}

TEST(frmSetupUnitsTest, ACurrentAxisWithoutAnOptionShowsNothingToEdit)
{
    SetupRig rig(SetupRig::Model{"KVL410", 12, 12, 0});
    // Axis 10 has no option among the eight, so the window opens with nothing to edit.
    rig.main->mobjGuiState()->setCurrentAxis(10);
    frmSetupUnits* w = openUnits(rig);
    ASSERT_NE(w, nullptr);
    // Twelve axes are read; the window has options for eight.
    EXPECT_TRUE(rig.takeLines().contains(QStringLiteral("12SN?")));
    // A shown axis of 0 means no axis is shown.
    EXPECT_EQ(w->axisRow()->shownAxis(), 0);
    EXPECT_FALSE(child<QGroupBox>(w, QStringLiteral("frameDefineResolution"))->isEnabled());
    EXPECT_FALSE(w->unitsList()->isEnabled());
    // Option index 7 is axis 8, which is selectable and enables the units list.
    click(child<QRadioButton>(w, QStringLiteral("optUnitSelectAxis_7")));
    EXPECT_EQ(rig.main->mobjGuiState()->CurrentAxis(), 8);
    EXPECT_TRUE(w->unitsList()->isEnabled());
}

TEST(frmSetupUnitsTest, ValuesNotReadShowEmptyNeverTheCachesGuess)
{
    SetupRig rig(SetupRig::Model{"KVL410", 2, 2, 0}, [](SimController& sim) {
        for (int a = 1; a <= 2; ++a) {
            sim.setValue(a, "QM", "2");
            sim.setValue(a, "SN", "2");
            // SU becomes 1000 for axis 1 and 2000 for axis 2; QS becomes 4 and 8.
            sim.setValue(a, "SU", QByteArray::number(1000 * a));
            sim.setValue(a, "QS", QByteArray::number(4 * a));
            sim.setWord(a, "ZB", 0x100);
        }
        // 1SU, 1ZB and 2SN fail; the cache's guesses for them must not show or be written.
        sim.setReply("1SU?", "");
        sim.setReply("1ZB?", "");
        sim.setReply("2SN?", "");
    });
    frmSetupUnits* w = openUnits(rig);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->axisRow()->shownAxis(), 1);
    // The resolution of axis 1 is empty, while its read QS 4 shows, and no feedback option is
    // checked.
    EXPECT_EQ(child<QLineEdit>(w, QStringLiteral("txtDefineResolution"))->text(), QString());
    EXPECT_EQ(child<QLineEdit>(w, QStringLiteral("txtMicroStep"))->text(), QStringLiteral("4"));
    EXPECT_FALSE(child<QRadioButton>(w, QStringLiteral("optFeedback_0"))->isChecked());
    EXPECT_FALSE(child<QRadioButton>(w, QStringLiteral("optFeedback_1"))->isChecked());

    click(child<QRadioButton>(w, QStringLiteral("optUnitSelectAxis_1")));
    EXPECT_EQ(w->unitsList()->currentIndex(), -1) << "axis 2's units were not read";
    EXPECT_EQ(child<QLabel>(w, QStringLiteral("lblUnits"))->text(), QString());
    // Axis 2's read values show even though its units code failed.
    EXPECT_EQ(child<QLineEdit>(w, QStringLiteral("txtDefineResolution"))->text(), QStringLiteral("2000"));
    EXPECT_EQ(child<QLineEdit>(w, QStringLiteral("txtMicroStep"))->text(), QStringLiteral("8"));
    EXPECT_TRUE(child<QRadioButton>(w, QStringLiteral("optFeedback_0"))->isChecked());
    rig.takeLines();
    click(child<QPushButton>(w, QStringLiteral("btnResApply")));
    const QStringList sent = rig.takeLines();
    // Neither failed value is written; axis 2's read SU is.
    EXPECT_TRUE(sent.filter(QStringLiteral("1SU")).isEmpty()) << sent.join(' ').toStdString();
    EXPECT_TRUE(sent.filter(QStringLiteral("2SN")).isEmpty());
    EXPECT_TRUE(sent.contains(QStringLiteral("2SU2000")));
}

// A motor probe that went unanswered is no "no motor": the axis shows the units it read, greyed
// because which of its values apply depends on the type, and nothing it did not read. A full-step
// size not read shows empty, also in encoder counts, where it is shown divided by the resolution.
TEST(frmSetupUnitsTest, ALostMotorProbeIsNoMotorlessAxisAndAStepSizeNotReadShowsEmpty)
{
    PointLocale point;
    SetupRig rig(SetupRig::Model{"KVL410", 2, 2, 0}, [](SimController& sim) {
        for (int a = 1; a <= 2; ++a) {
            sim.setValue(a, "QM", "2");
            sim.setValue(a, "QS", "4");
            sim.setWord(a, "ZB", 0x100);
        }
        sim.setValue(1, "SN", "2");
        sim.setValue(1, "SU", "0.001");
        sim.setValue(2, "SN", "0");
        // Axis 1's probe gets no reply, and axis 2's FR read fails.
        sim.setReply("1QM?", "");
        sim.setReply("2FR?", "No data\r\n");
    });
    // Guesses the cache holds without knowing them: neither may show.
    for (short a = 1; a <= 2; ++a) {
        rig.shell.comm()->setStepsize(a, 0.5f);
        // Sets a step size and then forgets it, so the cache holds a value that is not known.
        rig.shell.comm()->forgetValue(a, *MotionParameterCache::fieldOf(QStringLiteral("Stepsize")));
    }
    frmSetupUnits* w = openUnits(rig);
    ASSERT_NE(w, nullptr);
    QStringList opening = rig.takeLines();
    opening.removeAll(QStringLiteral("VE?")); // the link putting itself back in step
    // Axis 1 gets only its probe reads, since its type is unknown; axis 2 is read in full.
    EXPECT_EQ(opening, (QStringList{"1SN?", "1SU?", "1QM?", "2SN?", "2SU?", "2QM?", "2SN?", "2SU?", "2FR?", "2QS?",
                                    "2ZB?"}));
    EXPECT_EQ(w->axisRow()->shownAxis(), 1);
    // The lost probe leaves the units list and both frames disabled, while the read units still
    // show.
    EXPECT_EQ(w->unitsList()->currentText(), QStringLiteral("MILLIMETER")) << "the units read, not encoder counts";
    EXPECT_FALSE(w->unitsList()->isEnabled());
    EXPECT_EQ(child<QLineEdit>(w, QStringLiteral("txtDefineResolution"))->text(), QStringLiteral("0.001"));
    EXPECT_FALSE(child<QGroupBox>(w, QStringLiteral("frameDefineResolution"))->isEnabled());
    EXPECT_FALSE(child<QGroupBox>(w, QStringLiteral("framStepper"))->isEnabled());
    // Values that were never read show empty instead of the forgotten 0.5.
    for (const char* box : {"txtStepRes", "txtMicroStep"})
        EXPECT_EQ(child<QLineEdit>(w, QLatin1String(box))->text(), QString()) << box;
    EXPECT_FALSE(child<QRadioButton>(w, QStringLiteral("optFeedback_0"))->isChecked());
    EXPECT_FALSE(child<QRadioButton>(w, QStringLiteral("optFeedback_1"))->isChecked());

    click(child<QRadioButton>(w, QStringLiteral("optUnitSelectAxis_1")));
    // Axis 2 is in encoder counts and editable, but its step size, whose read failed, shows empty.
    EXPECT_EQ(w->unitsList()->currentText(), QStringLiteral("ENCODER COUNTS"));
    EXPECT_TRUE(w->unitsList()->isEnabled());
    EXPECT_EQ(child<QLineEdit>(w, QStringLiteral("txtStepRes"))->text(), QString()) << "2FR? went unanswered";
    EXPECT_EQ(child<QLineEdit>(w, QStringLiteral("txtMicroStep"))->text(), QStringLiteral("4"));

    rig.takeLines();
    click(child<QPushButton>(w, QStringLiteral("btnResApply")));
    const QStringList sent = rig.takeLines();
    // Nothing is written for axis 1, and axis 2's FR is left out.
    EXPECT_TRUE(sent.filter(QRegularExpression(QStringLiteral("^1"))).isEmpty()) << sent.join(' ').toStdString();
    EXPECT_TRUE(sent.filter(QStringLiteral("2FR")).isEmpty()) << sent.join(' ').toStdString();
    EXPECT_TRUE(sent.contains(QStringLiteral("2QS4")));
    ASSERT_EQ(rig.prompts().size(), 1);
    // The prompt names only the failed FR read of axis 2, not axis 1's lost probe.
    EXPECT_TRUE(rig.prompts().at(0).endsWith(QStringLiteral("\r\nAxis 2: FR"))) << rig.prompts().at(0).toStdString();
}
