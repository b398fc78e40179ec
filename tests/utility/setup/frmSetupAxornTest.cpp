/*
 * Tests for the motor-driver window. It reads five settings (QM, QI, QV, QT, QG) for each axis in
 * axis order, shows the motor type as a choice of options, and on Apply writes all five back per
 * axis in the same order. A read that fails is left out of the writes and named, with its axis, in
 * one box. The update button sends MF to each axis that has a motor and then QD to the axis shown.
 * The model name decides the window's title and button text.
 */
#include "tests/utility/setup/SetupDesk.h"

#include "library/link/CGuiState.h"
#include "library/link/IMotion.h"
#include "library/link/KVLComm.h"
#include "tests/support/TestHelpers.h"
#include "utility/shell/Form.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

const QString W = QStringLiteral("frmSetupAxorn");

// Builds the five queries the window asks for one axis, in its order; for example, readsOf(2)
// starts with " 2QM?\r".
QStringList readsOf(int axis)
{
    QStringList lines;
    for (const char* mn : {"QM", "QI", "QV", "QT", "QG"})
        lines << QStringLiteral(" %1%2?\r").arg(axis).arg(QLatin1String(mn));
    return lines;
}

} // namespace

TEST(frmSetupAxorn, ReadsFiveSettingsPerAxisShowsTheTypeAndWritesBackWhatWasRead)
{
    LocaleScope comma(QLocale(QLocale::German, QLocale::Germany));
    SetupDesk d(3);
    d.sim().setValue(1, "QM", "3"); // shown as a stepper, stays 3
    d.sim().setValue(1, "QI", "1.5");
    d.sim().setValue(1, "QV", "24");
    d.sim().setValue(2, "QM", "0");
    d.sim().setValue(3, "QM", "4");
    d.dispatch("mnuSetupAxorn");
    ASSERT_NE(d.form(W), nullptr);
    EXPECT_EQ(d.form(W)->windowTitle(), QStringLiteral("Setup Motor Driver"));
    EXPECT_EQ(d.child<QPushButton>(W, "btnUpdateAxorn")->text(), QStringLiteral("Update Motor Driver"));
    // All three axes are read in full, including axis 2 with type 0.
    EXPECT_EQ(d.lines(), readsOf(1) + readsOf(2) + readsOf(3));

    // Option 1 is off because axis 2 reads type 0, and option 3 is off because the desk has three
    // axes.
    EXPECT_FALSE(d.child<QRadioButton>(W, "optSetAxornAxis_1")->isEnabled());
    EXPECT_FALSE(d.child<QRadioButton>(W, "optSetAxornAxis_3")->isEnabled());
    EXPECT_TRUE(d.child<QRadioButton>(W, "optSetAxornAxis_0")->isChecked());
    EXPECT_TRUE(d.child<QRadioButton>(W, "optMotType_1")->isChecked());
    EXPECT_FALSE(d.child<QRadioButton>(W, "optMotType_1")->isEnabled());
    EXPECT_EQ(d.child<QLineEdit>(W, "txtMotCur")->text(), QStringLiteral("1,5"));
    d.click(W, "optSetAxornAxis_2");
    // Axis 3's type 4 shows as the third type option.
    EXPECT_TRUE(d.child<QRadioButton>(W, "optMotType_2")->isChecked());

    // Visiting a box changes nothing; an edit goes out with the period; the types go back as read.
    d.click(W, "optSetAxornAxis_0");
    d.type(W, "txtMotCur", "1,5");
    d.type(W, "txtVolts", "12,5");
    d.clearLines();
    d.click(W, "btnAxornApply");
    // There are fifteen lines, five per axis in read order. The typed "12,5" goes out as 12.5,
    // while QM keeps the 3 that was read. Settings the simulator was never given read as 0 and go
    // back as 0. No space separates mnemonic and value on these lines.
    EXPECT_EQ(d.lines(), QStringList({" 1QM3\r", " 1QI1.5\r", " 1QV12.5\r", " 1QT0\r", " 1QG0\r", " 2QM0\r",
                                      " 2QI0\r", " 2QV0\r", " 2QT0\r", " 2QG0\r", " 3QM4\r", " 3QI0\r",
                                      " 3QV0\r", " 3QT0\r", " 3QG0\r"}));

    // The update button: motors off where there is one, then the amplifier of the axis shown.
    d.clearLines();
    d.click(W, "btnUpdateAxorn");
    // Axis 2 gets no MF because it reads type 0; QD goes only to axis 1, the one shown.
    EXPECT_EQ(d.lines(), QStringList({" 1MF\r", " 3MF\r", " 1QD\r"}));

    // Cancel after Apply: what went out stays the controller's, in the record too.
    d.click(W, "btnAxornCancel");
    EXPECT_FLOAT_EQ(dynamic_cast<IMotion*>(d.comm())->AverageMotorVoltage(1), 12.5f);
    EXPECT_EQ(d.sim().value(1, "QV"), QByteArray("12.5"));
}

TEST(frmSetupAxorn, AFailedReadIsNeverWrittenAndAxesWithoutAnOptionAreIgnored)
{
    // An eight-axis KVL7100 desk: this model changes the title and button text.
    SetupDesk d(8, QStringLiteral("KVL7100"));
    d.sim().setReply(" 2QM?", QByteArray());
    d.sim().setReply(" 1QI?", QByteArray());
    // Axis 7 has no option, so the window opens on option 0 and never asks about axes 7 or 8.
    d.comm()->GetGuiStateObject()->setCurrentAxis(7);
    d.dispatch("mnuSetupAxorn");
    EXPECT_EQ(d.form(W)->windowTitle(), QStringLiteral("Setup Axorn"));
    EXPECT_EQ(d.child<QPushButton>(W, "btnUpdateAxorn")->text(), QStringLiteral("Update Axorn"));
    for (const QString& line : d.lines())
        EXPECT_FALSE(line.startsWith(QStringLiteral(" 7")) || line.startsWith(QStringLiteral(" 8"))) << line.toStdString();
    EXPECT_TRUE(d.child<QRadioButton>(W, "optSetAxornAxis_0")->isChecked());
    // Axis 1's current got an empty reply, so the box stays empty instead of showing 0.
    EXPECT_EQ(d.child<QLineEdit>(W, "txtMotCur")->text(), QString()) << "never read";
    d.click(W, "optSetAxornAxis_1");
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(d.child<QRadioButton>(W, QStringLiteral("optMotType_%1").arg(i))->isChecked()) << "axis 2's type was not read";
    d.click(W, "optSetAxornAxis_0");

    d.comm()->GetGuiStateObject()->setCurrentAxis(8);
    d.clearLines();
    d.rig.boxes.clear();
    // OK runs with axis 8 current, which must not index past the options.
    d.click(W, "btnAxornOK");
    const QStringList sent = d.lines();
    EXPECT_FALSE(sent.contains(QStringLiteral(" 1QI0\r")));
    EXPECT_FALSE(sent.contains(QStringLiteral(" 2QM0\r")));
    // Only the settings that failed are held back: axis 2's current still goes out even though its
    // type was lost.
    EXPECT_TRUE(sent.contains(QStringLiteral(" 2QI0\r")));
    ASSERT_EQ(d.rig.boxes.size(), 1);
    EXPECT_TRUE(d.rig.boxes.at(0).prompt.contains(QStringLiteral("Axis 1: motor current")));
    // Both failures are listed in the one box that OK raises before closing.
    EXPECT_TRUE(d.rig.boxes.at(0).prompt.contains(QStringLiteral("Axis 2: motor type")));
    EXPECT_EQ(d.form(W), nullptr);
}
