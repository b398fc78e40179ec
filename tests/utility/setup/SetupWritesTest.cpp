// What the set-up windows write: what the controller said on this link or what the operator
// typed, and nothing else.

#include "tests/utility/setup/SetupDesk.h"

#include "library/link/BusType.h"
#include "library/link/CGuiState.h"
#include "library/link/IMotion.h"
#include "library/link/KVLComm.h"
#include "platform/ui/MsgBox.h"
#include "tests/support/TestHelpers.h"
#include "utility/shell/Form.h"

#include <QCheckBox>

#include <gtest/gtest.h>

namespace {

const QString Faults = QStringLiteral("frmSetupTabs");
const QString Units = QStringLiteral("frmSetupUnits");
const QString Driver = QStringLiteral("frmSetupAxorn");
const QString Hardware = QStringLiteral("frmSetupHardware");
const QString Interpolation = QStringLiteral("frmInterpolation");
const QString MasterSlave = QStringLiteral("frmMasterSlave");

IMotion* cache(SetupDesk& d)
{
    return dynamic_cast<IMotion*>(d.comm());
}

} // namespace

// Each window's Cancel puts back only what its own controls edit: another open window's edits,
// not yet applied, stay and go out with that window's Apply.
TEST(SetupWrites, ACancelLeavesEveryOtherWindowsEdits)
{
    PointLocale point;
    SetupDesk d(2);
    d.sim().setValue(1, "SR", "12.5");
    d.sim().setValue(1, "QM", "1");
    d.sim().setValue(1, "VA", "4");
    d.dispatch("mnuSetupFaults");
    d.dispatch("mnuSetupMotionResolution");
    d.dispatch("mnuSetupAxorn");
    d.dispatch("mnuSetupMotionInterpolation");
    d.dispatch("mnuSetupHardware");
    for (const QString& w : {Faults, Units, Driver, Interpolation, Hardware})
        ASSERT_NE(d.form(w), nullptr) << qPrintable(w);

    d.type(Hardware, "txtSoftLimitUnits_0", "50");
    d.click(Hardware, "optAmpMotType_1"); // axis 1 becomes a stepper
    // A panel's edit of the axis's own velocity, made while the groups window is open.
    cache(d)->setVelocity(1, 7);
    d.click(Faults, "cmdCancel");
    d.click(Units, "btnResCancel");
    d.click(Driver, "btnAxornCancel");
    d.rig.answer = [](const ShellRig::Box&) { return int(platform::vbYes); };
    d.clearLines();
    EXPECT_TRUE(Form::Unload(d.form(Interpolation)));
    // Dissolving the groups gives the axes what was read; the panel's edit stays its own.
    EXPECT_TRUE(d.lines().contains(QStringLiteral("1VA4\r")));
    EXPECT_EQ(cache(d)->Velocity(1), 7);

    d.clearLines();
    d.click(Hardware, "btnHardwareApply");
    const QStringList sent = d.lines();
    EXPECT_TRUE(sent.contains(QStringLiteral(" 1SR 50\r"))) << sent.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(sent.contains(QStringLiteral(" 1SR 12.5\r")));
    EXPECT_TRUE(sent.contains(QStringLiteral(" 1QM2\r")));
}

// Codes and bits the window cannot show go back as the controller gave them: an analog mode with
// no option, and port C's outputs on a model whose window does not show port C.
TEST(SetupWrites, WhatTheWindowCannotShowGoesBackAsRead)
{
    SetupDesk d(2);
    CGuiState* gui = d.comm()->GetGuiStateObject();
    gui->setMaxDigitalChannels(24);
    gui->setMaxAnalogChannels(2);
    d.sim().setValue(0, "AM", "9");
    d.sim().setReply("BO?", "05\r\n");     // ports A and C outputs
    d.sim().setReply("SB?", "0A0003\r\n"); // C holds 0AH, A 03H
    d.dispatch("mnuSetupHardware");
    ASSERT_NE(d.form(Hardware), nullptr);
    d.type(Hardware, "txtDACOffset_0", "1.5");
    d.clearLines();
    d.click(Hardware, "btnHardwareApply");
    const QStringList sent = d.lines();
    EXPECT_TRUE(sent.contains(QStringLiteral("BO 05\r"))) << sent.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(sent.contains(QStringLiteral("SB 00A0003\r")));
    EXPECT_TRUE(sent.contains(QStringLiteral("AM 9\r")));
    EXPECT_TRUE(sent.filter(QStringLiteral("AM")).size() == 1);
}

// A master never read is no free axis: axis 3 may follow axis 2, so axis 2 is not slaved.
TEST(SetupWrites, NoSlaveIsMadeOfAnAxisThatMayBeAMaster)
{
    SetupDesk d(4);
    for (int a = 1; a <= 3; ++a) {
        d.sim().setValue(a, "TJ", "1");
        d.sim().setValue(a, "GR", "1");
    }
    d.sim().setValue(1, "SS", "1");
    d.sim().setValue(2, "SS", "2");
    d.sim().setValue(3, "SS", "2");
    d.sim().setValue(4, "QM", "0");
    d.sim().setReply("3SS?", QByteArray());
    d.dispatch("mnuSetupMotionMasterSlaving");
    ASSERT_NE(d.form(MasterSlave), nullptr);
    d.rig.boxes.clear();
    d.click(MasterSlave, "chkSlveAxis_1"); // axis 2 under master 1
    ASSERT_EQ(d.rig.boxes.size(), 1);
    EXPECT_TRUE(d.rig.boxes.at(0).prompt.contains(QStringLiteral("axis-3 could not be read")));
    EXPECT_FALSE(d.child<QCheckBox>(MasterSlave, "chkSlveAxis_1")->isChecked());
    d.rig.boxes.clear();
    d.clearLines();
    d.click(MasterSlave, "cmdAssign");
    const QStringList sent = d.lines();
    EXPECT_TRUE(sent.contains(QStringLiteral("2SS2\r"))) << sent.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(sent.contains(QStringLiteral("2SS1\r")));
    EXPECT_EQ(sent.filter(QStringLiteral("3SS")).size(), 0);
}

// Neither a read in demo mode nor a Cancel makes a value the operator's: the cache's own
// transfers then skip what no controller gave on this link.
TEST(SetupWrites, DemoReadsAndCancelsMakeNothingTheOperators)
{
    PointLocale point;
    SetupDesk d(2);
    d.goDemo();
    d.dispatch("mnuSetupMotionErrorCompensation");
    d.dispatch("mnuSetupHardware");
    EXPECT_FALSE(d.comm()->ParameterKnown(1, QStringLiteral("BacklashComp")));
    EXPECT_FALSE(d.comm()->ParameterKnown(1, QStringLiteral("MotorType")));
    for (const QString& w : {QStringLiteral("frmErrComp"), Hardware})
        Form::Unload(d.form(w));

    d.comm()->setBusType(BUS_TYPE_USB);
    d.sim().setReply(" 1SR?", QByteArray());
    d.dispatch("mnuSetupHardware");
    d.type(Hardware, "txtSoftLimitUnits_0", "50");
    d.click(Hardware, "btnHardwareCancel");
    EXPECT_FALSE(d.comm()->ParameterKnown(1, QStringLiteral("PosTravelLimit")));
    d.clearLines();
    d.comm()->WriteAllConfig(1);
    const QStringList sent = d.lines();
    EXPECT_FALSE(sent.isEmpty());
    EXPECT_TRUE(sent.filter(QStringLiteral("1SR")).isEmpty()) << sent.join(QLatin1Char('|')).toStdString();
}
