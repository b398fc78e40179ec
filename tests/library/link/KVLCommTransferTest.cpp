/*
 * Tests of KVLComm's configuration and motion-parameter transfers, run in demo mode or against a
 * simulated controller on USB or PCI. Each test sets values in the control's cache, reads them
 * from the controller with the Get calls, and writes them back with WriteAllConfig or the Set
 * calls. It then checks the cache, the known flags, SkippedParameters and the lines the simulator
 * logged. Lost answers, demo zeros and replies that no field can take must keep their value out of
 * the write-back and name it as skipped.
 */
#include "library/link/KVLComm.h"

#include "library/link/CGuiState.h"
#include "sim/SimController.h"
#include "sim/SimDevice.h"
#include "tests/support/MsgBoxRecorder.h"
#include "tests/support/PanelTestRig.h"

#include <gtest/gtest.h>

TEST(KVLCommTransfers, DemoModeReadsZeroAndSendsNothing)
{
    MsgBoxRecorder boxes;
    KVLComm comm;
    // KVLInit with no bus chosen leaves BUS_TYPE_NONE, which is the demo mode the test name refers
    // to.
    ASSERT_EQ(comm.KVLInit(), 0);
    ASSERT_EQ(comm.BusType(), BUS_TYPE_NONE);

    comm.setFollowingErrorConfig(2, 5);
    comm.setPosTravelLimit(2, 5);
    comm.setSystemConfiguration(1, 5);
    comm.setMotorType(2, 3);
    // In demo mode GetConfigs replaces the values set just above with zeros, as the three
    // expectations that follow check.
    comm.GetConfigs(2);
    EXPECT_EQ(comm.FollowingErrorConfig(2), 0);
    EXPECT_EQ(comm.PosTravelLimit(2), 0.0);
    EXPECT_EQ(comm.SystemConfiguration(1), 0);

    comm.setMotorType(2, 3);
    // MtrType and MotorType differ here: the demo read gives 0, while MotorType keeps the 3 set by
    // the host on the line before.
    EXPECT_EQ(comm.MtrType(2), 0);
    EXPECT_EQ(comm.MotorType(2), 3);
    short axis = 2;
    EXPECT_EQ(comm.ReadAllMotionParams(axis), 0);
    EXPECT_EQ(comm.UpdateAxorn(2), 0);
    EXPECT_EQ(boxes.count(), 0);

    // The cache and its snapshot share the control's one GUI state.
    comm.GetGuiStateObject()->setMaxFeedbackAxes(2);
    comm.setDacOffset(2, 1.5f);
    // The snapshot is taken with axis 2 inside the max feedback axes set on the GUI state, so
    // restoring it brings back 1.5 after the cache was set to 0.
    comm.StoreCurrentAxisState();
    comm.setDacOffset(2, 0);
    comm.RestoreOldAxisState();
    EXPECT_EQ(comm.DacOffset(2), 1.5f);
}

TEST(KVLCommTransfers, WordsTravelUnchangedThroughTheController)
{
    MsgBoxRecorder boxes;
    SimDevice device;
    device.installOnUsb(0);
    {
        // The control lives in its own scope so that it is destroyed before the simulated device
        // is uninstalled.
        KVLComm comm;
        comm.setBusType(BUS_TYPE_USB);
        ASSERT_EQ(comm.KVLInit(), 0);
        ASSERT_EQ(comm.KVLOpen(), 0);
        // The log is cleared so that only the lines written by WriteAllConfig are compared.
        device.controller().clearLog();

        // These words go out as hex: 0x8000 becomes "1ZH08000" and -1 becomes "1ZE0FFFFFFFF", and
        // both read back unchanged.
        comm.setHardLimitConfig(1, 0x8000);
        comm.setEStopConfig(1, -1);
        comm.setPosTravelLimit(1, 12.5);
        comm.setMotorType(1, 2);
        comm.WriteAllConfig(1);
        // Only what the host set goes out.
        EXPECT_EQ(device.controller().lines(), (QList<QByteArray>{"1ZH08000", "1ZE0FFFFFFFF", "1QM2", "1SR12.5"}));
        EXPECT_EQ(device.controller().word(1, "ZH"), 0x8000u);

        // The cache is zeroed before GetConfigs, so the values checked afterwards must have come
        // from the controller.
        comm.setHardLimitConfig(1, 0);
        comm.setEStopConfig(1, 0);
        comm.setPosTravelLimit(1, 0);
        comm.GetConfigs(1);
        EXPECT_EQ(comm.HardLimitConfig(1), 0x8000);
        EXPECT_EQ(comm.EStopConfig(1), -1);
        EXPECT_EQ(comm.PosTravelLimit(1), 12.5);
        EXPECT_EQ(comm.MtrType(1), 2);
    }
    device.uninstall();
}

TEST(KVLCommTransfers, ControllerNumbersTheFieldsCannotHoldAreKeptOut)
{
    MsgBoxRecorder boxes;
    SimDevice device;
    device.installOnUsb(0);
    KVLComm comm;
    comm.setBusType(BUS_TYPE_USB);
    ASSERT_EQ(comm.KVLInit(), 0);
    ASSERT_EQ(comm.KVLOpen(), 0);
    // Each reply is a number that the test name says its field cannot hold. DisplacementUnits
    // keeps 2, FeedbackConfig keeps 0x120, MtrType reports MotorTypeNotRead, and
    // ReadAllMotionParams returns -2, while the link stays open and no box appears.
    device.controller().setReply("1SN?", "40000\r\n");
    device.controller().setReply("1ZB?", "123456789H\r\n");
    device.controller().setReply("1QM?", "99999\r\n");
    comm.setDisplacementUnits(1, 2);
    comm.setFeedbackConfig(1, 0x120);
    short axis = 1;
    comm.GetUnitsConfigs(axis);
    EXPECT_EQ(comm.DisplacementUnits(1), 2);
    EXPECT_EQ(comm.FeedbackConfig(1), 0x120);
    EXPECT_EQ(comm.MtrType(1), MotionParameterCache::MotorTypeNotRead);
    EXPECT_EQ(comm.ReadAllMotionParams(axis), -2);
    EXPECT_TRUE(comm.IsOpen());
    EXPECT_EQ(boxes.count(), 0);
}

namespace {

QStringList crLines(std::initializer_list<const char*> texts)
{
    // Each text gets a carriage return appended, to match the lines the rig records.
    QStringList result;
    for (const char* t : texts)
        result << QString::fromLatin1(t) + QLatin1Char('\r');
    return result;
}

} // namespace

TEST(KVLCommTransfers, AnAnswerLostInEachTransferKeepsTheValueUnknownAndOutOfTheWriteBack)
{
    PanelTestRig rig(BUS_TYPE_USB, 2);
    SimController& sim = rig.sim();
    KVLComm& comm = rig.comm();
    sim.setWord(0, "ZZ", 0x10);
    sim.setWord(1, "ZB", 0x120);
    sim.setValue(1, "QM", "2");
    sim.setValue(1, "SR", "12.5");
    sim.setValue(1, "SL", "-12.5");
    sim.setValue(1, "QS", "10");
    sim.setValue(1, "FR", "0.25");
    sim.setValue(1, "SN", "2");
    sim.setValue(1, "SU", "0.5");
    sim.setValue(1, "VA", "3.5");
    // What the cache held before: kept where the answer is lost, but never sent.
    comm.setMotorType(1, 3);
    comm.setDisplacementUnits(1, 4);
    comm.setProportionalGain(1, 7);

    // An empty reply stands for a lost answer. MotorType keeps 3 but is marked unknown and listed
    // as skipped, so the write-back below has every line except a QM one.
    sim.setReply("1QM?", QByteArray());
    comm.GetConfigs(1);
    EXPECT_EQ(comm.MotorType(1), 3);
    EXPECT_FALSE(comm.ParameterKnown(1, "MotorType"));
    EXPECT_EQ(comm.SkippedParameters(), QStringList{"MotorType"});
    EXPECT_EQ(comm.MtrType(1), MotionParameterCache::MotorTypeNotRead) << "never 0, no motor";
    EXPECT_EQ(comm.FeedbackConfig(1), 0x120);
    rig.clearLines();
    comm.WriteAllConfig(1);
    EXPECT_EQ(rig.lines(), crLines({"ZZ010", "1ZF00", "1ZH00", "1ZS00", "1ZA00", "1ZB0120", "1ZE00", "1SR12.5",
                                    "1SL-12.5", "1QS10", "1FR0.25"}));
    EXPECT_EQ(comm.SkippedParameters(), QStringList{"MotorType"});

    sim.clearReplies();
    // With the SN answer lost, DisplacementUnits stays 4 and SetUnitsConfigs sends SU, FR, QS and
    // ZB only.
    sim.setReply("1SN?", QByteArray());
    short axis = 1;
    comm.GetUnitsConfigs(axis);
    EXPECT_EQ(comm.DisplacementUnits(1), 4);
    rig.clearLines();
    comm.SetUnitsConfigs(axis);
    EXPECT_EQ(rig.lines(), crLines({"1SU0.5", "1FR0.25", "1QS10", "1ZB0120"}));
    EXPECT_EQ(comm.SkippedParameters(), QStringList{"DisplacementUnits"});

    sim.clearReplies();
    // With the SU answer lost, the encoder write-back sends only the SN value.
    sim.setReply("1SU?", QByteArray());
    comm.GetDisplacementEncoderConfigs(axis);
    rig.clearLines();
    comm.SetDisplacementEncoderConfigs(axis);
    EXPECT_EQ(rig.lines(), crLines({"1SN2"}));

    sim.clearReplies();
    // A lost KP answer makes ReadAllMotionParams return -2. ProportionalGain keeps 7 and is marked
    // unknown, while the other parameters, such as Velocity at 3.5, are still read.
    sim.setReply("1KP?", QByteArray());
    EXPECT_EQ(comm.ReadAllMotionParams(axis), -2);
    EXPECT_EQ(comm.ProportionalGain(1), 7.0f);
    EXPECT_FALSE(comm.ParameterKnown(1, "ProportionalGain"));
    EXPECT_TRUE(comm.ParameterKnown(1, "Velocity"));
    EXPECT_EQ(comm.Velocity(1), 3.5f);
    EXPECT_EQ(comm.SkippedParameters(), QStringList{"ProportionalGain"});

    // The undo gives back what was known with the values: a guess restored stays a guess.
    comm.GetGuiStateObject()->setMaxFeedbackAxes(1);
    // The snapshot carries the known flags: after setMotorType marks MotorType known, the restore
    // brings back 3 and marks it unknown again.
    comm.StoreCurrentAxisState();
    comm.setMotorType(1, 1);
    EXPECT_TRUE(comm.ParameterKnown(1, "MotorType"));
    comm.RestoreOldAxisState();
    EXPECT_EQ(comm.MotorType(1), 3);
    EXPECT_FALSE(comm.ParameterKnown(1, "MotorType"));
    EXPECT_TRUE(comm.ParameterKnown(1, "FeedbackConfig"));
    EXPECT_EQ(rig.boxes().count(), 0);
}

TEST(KVLCommTransfers, AReplyHoldingAControlByteIsNoValueToWriteBack)
{
    PanelTestRig rig(BUS_TYPE_PCI, 4);
    rig.sim().setValue(4, "FR", "0.5");
    // The \x01 byte makes this reply unusable: Stepsize keeps its cached 2.5 and WriteAllConfig
    // sends no FR line.
    rig.sim().setReply("4FR?", QByteArray("0.5\x01\r\n"));
    rig.comm().setStepsize(4, 2.5f);
    rig.comm().GetConfigs(4);
    EXPECT_EQ(rig.comm().Stepsize(4), 2.5f);
    rig.clearLines();
    rig.comm().WriteAllConfig(4);
    EXPECT_TRUE(rig.lines().filter("FR").isEmpty()) << rig.lines().join(',').toStdString();
    EXPECT_EQ(rig.lines().size(), 11);
}

TEST(KVLCommTransfers, DemoModeShowsZerosThatNoLinkOpenedLaterReceives)
{
    PanelTestRig rig(BUS_TYPE_USB, 2);
    KVLComm& comm = rig.comm();
    // In demo mode the reads replace the cache with zeros marked unknown, and the three
    // write-backs send nothing.
    rig.goDemo();
    comm.setMotorType(1, 2);
    comm.setFeedbackConfig(1, 0x120);
    comm.setVelocity(1, 4);
    comm.GetConfigs(1);
    short axis = 1;
    comm.GetUnitsConfigs(axis);
    EXPECT_EQ(comm.ReadAllMotionParams(axis), 0);
    EXPECT_EQ(comm.MtrType(1), 0);
    EXPECT_EQ(comm.MotorType(1), 0);
    EXPECT_EQ(comm.FeedbackConfig(1), 0);
    EXPECT_EQ(comm.Velocity(1), 0.0f);
    EXPECT_FALSE(comm.ParameterKnown(1, "MotorType"));
    comm.WriteAllConfig(1);
    comm.SetUnitsConfigs(axis);
    comm.SetDisplacementEncoderConfigs(axis);
    EXPECT_TRUE(rig.lines().isEmpty());

    // The link opens on a bus: the demo zeros are still nobody's values.
    comm.setBusType(BUS_TYPE_USB);
    ASSERT_EQ(comm.KVLInit(), 0);
    ASSERT_EQ(comm.KVLOpen(), 0);
    rig.clearLines();
    comm.WriteAllConfig(1);
    comm.SetUnitsConfigs(axis);
    EXPECT_TRUE(rig.lines().isEmpty());
    EXPECT_EQ(comm.SkippedParameters().size(), 5);
    EXPECT_EQ(rig.boxes().count(), 0);
}

// The PCI board's C-string calls: a message longer than the reply buffer, with NULs in it and more
// than one line end (replayed from fuzzing: 619 bytes, the first line end past the buffer), answers
// nothing, and what is left of it in the board answers no later query: the configuration transfer
// reads each field with its own value and writes back what the controller holds, skipping and
// naming the one word it could not read.
TEST(KVLCommTransfers, AMessageFullOfNulsOnThePciBoardShiftsNoField)
{
    MsgBoxRecorder boxes;
    SimDevice device;
    device.installOnPci(0);
    SimController& sim = device.controller();
    // The message is filled with a NUL at each index i where i % 5 == 2 (2, 7, 12, ...) and a
    // letter elsewhere, and line ends are then placed at 311 and 618.
    QByteArray message(619, ' ');
    for (int i = 0; i < message.size(); ++i)
        message[i] = i % 5 == 2 ? '\0' : char('A' + i % 26);
    message[311] = '\n';
    message[618] = '\n';
    // Only the ZZ? query is answered with this message, so SystemConfiguration is expected to be
    // the only skipped parameter.
    sim.setReply("ZZ?", message);
    const QList<QByteArray> mnemonics = {"ZF", "ZH", "ZS", "ZA", "ZB", "ZE", "QM", "SR", "SL", "QS", "FR"};
    sim.setWord(4, "ZF", 0x1E);
    sim.setWord(4, "ZH", 0xFF);
    sim.setWord(4, "ZS", 0x120);
    sim.setWord(4, "ZA", 0x3);
    sim.setWord(4, "ZB", 0x5);
    sim.setValue(4, "QM", "2");
    sim.setValue(4, "SR", "100.5");
    // The controller's values are recorded before the transfer so that the write-back can be shown
    // to leave each one unchanged.
    QList<QByteArray> held;
    for (const QByteArray& mnemonic : mnemonics)
        held << sim.value(4, mnemonic);
    {
        KVLComm comm;
        comm.setBusType(BUS_TYPE_PCI);
        ASSERT_EQ(comm.KVLOpen(), 0);
        ASSERT_EQ(comm.BusType(), BUS_TYPE_PCI);
        comm.GetConfigs(4);
        sim.clearLog();
        comm.WriteAllConfig(4);
        EXPECT_EQ(comm.SkippedParameters(), QStringList{QStringLiteral("SystemConfiguration")});
        QList<QByteArray> written;
        for (const QByteArray& line : sim.lines())
            written << line.mid(1, 2);
        EXPECT_EQ(written, mnemonics);
        for (int i = 0; i < mnemonics.size(); ++i)
            EXPECT_EQ(sim.value(4, mnemonics.at(i)), held.at(i)) << mnemonics.at(i).toStdString();
        EXPECT_EQ(comm.BusType(), BUS_TYPE_PCI);
    }
    device.uninstall();
}
