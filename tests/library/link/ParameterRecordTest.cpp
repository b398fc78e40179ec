#include "library/link/KVLComm.h"
#include "platform/com/DispatchTable.h"
#include "tests/library/link/LinkFixtures.h"
#include "tests/support/FakeLink.h"

#include <gtest/gtest.h>

namespace {

using Field = MotionParameterCache::Field;

QStringList lines(std::initializer_list<const char*> texts)
{
    QStringList result;
    for (const char* t : texts)
        result << QString::fromLatin1(t) + QLatin1Char('\r');
    return result;
}

TEST(ParameterRecord, AValueIsKnownOnlyOnTheSessionItCameOn)
{
    FakeLink link;
    link.replies = {{"2SN?", "1"}, {"2SU?", "2000"}, {"2FR?", "0.5"}, {"2QS?", "10"}, {"2ZB?", "8"}};
    link.GetUnitsConfigs(2);
    link.setMicrostep(2, 20); // the operator's
    EXPECT_EQ(link.knownValue(2, Field::EncoderResolution), 2000.0);
    EXPECT_FALSE(link.isOperatorsValue(2, Field::EncoderResolution));
    EXPECT_TRUE(link.isOperatorsValue(2, Field::Microstep));

    // A query held back unsent asks nothing: what was read before stays known, and nothing is
    // named as unread for it.
    link.statuses = {{"2SU?", KVLComm::QueryNotSent}};
    link.GetUnitsConfigs(2);
    EXPECT_EQ(link.knownValue(2, Field::EncoderResolution), 2000.0);
    EXPECT_EQ(link.knownValue(2, Field::Microstep), 10.0) << "read again: the controller's value";
    EXPECT_TRUE(link.SkippedParameters().isEmpty());

    // A new session: nothing read or typed on the last one is known or written, and the
    // transfer names every value it skipped.
    link.statuses.clear();
    link.setMicrostep(2, 20);
    link.reopen(FakeLink::Mode::Open);
    EXPECT_FALSE(link.knownValue(2, Field::EncoderResolution));
    EXPECT_FALSE(link.ParameterKnown(2, QStringLiteral("Microstep")));
    EXPECT_EQ(link.Microstep(2), 20) << "the host sees what it set, not written";
    link.sent.clear();
    link.SetUnitsConfigs(2);
    EXPECT_TRUE(link.sent.isEmpty());
    EXPECT_EQ(link.SkippedParameters(),
              (QStringList{"DisplacementUnits", "EncoderResolution", "Stepsize", "Microstep", "FeedbackConfig"}));

    // Demo mode reads the Parts' zeros, never known, not even once a link is open again.
    link.reopen(FakeLink::Mode::Demo);
    link.GetUnitsConfigs(2);
    EXPECT_EQ(link.heldValue(2, Field::EncoderResolution), 0.0);
    EXPECT_FALSE(link.knownValue(2, Field::EncoderResolution));
    link.reopen(FakeLink::Mode::Open);
    link.sent.clear();
    link.SetUnitsConfigs(2);
    EXPECT_TRUE(link.sent.isEmpty());
}

TEST(ParameterRecord, AWindowsOwnReadsGoThroughTheOneParse)
{
    FakeLink link;
    EXPECT_EQ(link.recordReply(3, Field::JogHighSpeed, 0, QStringLiteral(" 12.5\r\n")), 12.5);
    EXPECT_TRUE(link.ParameterKnown(3, QStringLiteral("JogHighSpeed")));
    EXPECT_FALSE(link.isOperatorsValue(3, Field::JogHighSpeed));
    // Held back unsent: nothing changes.
    EXPECT_EQ(link.recordReply(3, Field::JogHighSpeed, KVLComm::QueryNotSent, QString()), 12.5);
    // Garbled, "No data", no answer: not known any more, the held value kept.
    for (const QString& garbled : {QStringLiteral("RA?"), QStringLiteral("No data"), QString()}) {
        link.recordReply(3, Field::JogHighSpeed, 0, QStringLiteral("7"));
        EXPECT_FALSE(link.recordReply(3, Field::JogHighSpeed, 0, garbled)) << garbled.toStdString();
        EXPECT_FALSE(link.knownValue(3, Field::JogHighSpeed));
        EXPECT_EQ(link.heldValue(3, Field::JogHighSpeed), 7.0);
    }
    EXPECT_FALSE(link.recordReply(3, Field::JogHighSpeed, -1, QStringLiteral("7")));
    // A number the field cannot hold is no value.
    EXPECT_FALSE(link.recordReply(3, Field::HomeSearchMode, 0, QStringLiteral("70000")));
    // Hexadecimal words, and controller-wide values under any axis.
    EXPECT_EQ(link.recordReply(5, Field::DIOPortStatusBits, 0, QStringLiteral("0A"), ReadMarks::Reply::Hex), 10.0);
    EXPECT_EQ(link.knownValue(1, Field::DIOPortStatusBits), 10.0);
    // Axes the cache does not hold are never known and change nothing.
    EXPECT_FALSE(link.recordReply(13, Field::JogHighSpeed, 0, QStringLiteral("1")));
    link.setByOperator(0, Field::JogHighSpeed, 1);
    EXPECT_EQ(link.cachedRecord(0), nullptr);
    // In demo mode a window's read is shown as the Parts show it, and never known.
    link.reopen(FakeLink::Mode::Demo);
    EXPECT_FALSE(link.recordReply(3, Field::JogHighSpeed, 0, QString()));
    EXPECT_EQ(link.heldValue(3, Field::JogHighSpeed), 0.0);
}

TEST(ParameterRecord, EditsAreTheirOwnersAndWhatWentOutIsTheControllers)
{
    FakeLink link;
    int limitsWindow = 0;
    int typeWindow = 0;
    link.recordReply(1, Field::PosLimit, 0, QStringLiteral("12.5"));
    link.edit(&limitsWindow, 1, Field::PosLimit, 50);
    link.edit(&limitsWindow, 1, Field::NegLimit, -50);
    link.edit(&typeWindow, 2, Field::MotorType, 2);

    // Each owner sees its own edit; the host and every other window see what the controller holds.
    EXPECT_EQ(link.shownValue(&limitsWindow, 1, Field::PosLimit), 50.0);
    EXPECT_EQ(link.shownValue(&typeWindow, 1, Field::PosLimit), 12.5);
    EXPECT_EQ(link.knownValue(1, Field::PosLimit), 12.5);
    EXPECT_FALSE(link.shownValue(&typeWindow, 1, Field::NegLimit)) << "another window's edit is not known here";

    // A read changes what the controller holds, never an edit.
    link.recordReply(1, Field::PosLimit, 0, QStringLiteral("20"));
    EXPECT_EQ(link.shownValue(&limitsWindow, 1, Field::PosLimit), 50.0);
    EXPECT_EQ(link.shownValue(&typeWindow, 1, Field::PosLimit), 20.0);

    // One window's Cancel gives up its own edits and nothing else.
    link.giveUpEdits(&typeWindow);
    EXPECT_FALSE(link.hasEdit(&typeWindow, 2, Field::MotorType));
    EXPECT_EQ(link.shownValue(&limitsWindow, 1, Field::PosLimit), 50.0);
    EXPECT_EQ(link.cachedRecord(3), nullptr) << "nothing touched axis 3";

    // What a window wrote is what the controller holds: a Cancel after it takes nothing back.
    link.recordWritten(&limitsWindow, 1, Field::PosLimit);
    link.giveUpEdits(&limitsWindow);
    EXPECT_EQ(link.controllerValue(1, Field::PosLimit), 50.0);
    EXPECT_FALSE(link.knownValue(1, Field::NegLimit));
    link.WriteAllConfig(1);
    EXPECT_EQ(link.sent, lines({"1SR50"}));

    // A new session: what the controller held is unknown, a window's edit stays its own (its box
    // still shows it), the host's edits of the session gone are not written.
    link.edit(&limitsWindow, 1, Field::NegLimit, -40);
    link.setNegTravelLimit(2, -30);
    link.reopen(FakeLink::Mode::Open);
    EXPECT_FALSE(link.shownValue(&typeWindow, 1, Field::PosLimit));
    EXPECT_TRUE(link.knownOnEarlierSession(1, Field::PosLimit));
    EXPECT_EQ(link.shownValue(&limitsWindow, 1, Field::NegLimit), -40.0);
    EXPECT_FALSE(link.knownValue(2, Field::NegLimit));
    EXPECT_EQ(link.NegTravelLimit(2), -30.0) << "the host still sees what it set";
}

TEST(ParameterRecord, TheSystemWordIsOneForTheControllerUnderEveryAxis)
{
    FakeLink link;
    link.setSystemConfiguration(2, 0x120);
    EXPECT_TRUE(link.ParameterKnown(2, QStringLiteral("SystemConfiguration")));
    EXPECT_TRUE(link.ParameterKnown(7, QStringLiteral("SystemConfiguration")));
    link.WriteAllConfig(2);
    EXPECT_EQ(link.sent.first(), QStringLiteral("ZZ0120\r"));
}

class ParameterRecordOnTwoControllers : public InProcessLink {
protected:
    void openOn(int deviceId)
    {
        comm->setDeviceID(deviceId);
        ASSERT_EQ(comm->KVLInit(), 0);
        ASSERT_EQ(comm->BusType(), BUS_TYPE_USB);
    }
};

TEST_F(ParameterRecordOnTwoControllers, NothingReadOnOneControllerIsWrittenToAnother)
{
    ProgramClock clock;
    open(BUS_TYPE_USB, 0);
    SimDevice second;
    second.installOnUsb(1);
    sim().setValue(1, "SR", "12.5");
    sim().setValue(1, "QM", "2");
    second.controller().setValue(1, "SR", "99");

    comm->GetConfigs(1);
    EXPECT_TRUE(comm->ParameterKnown(1, QStringLiteral("PosTravelLimit")));
    openOn(1);
    second.controller().clearLog();
    comm->WriteAllConfig(1);
    EXPECT_TRUE(second.controller().lines().isEmpty());
    EXPECT_EQ(comm->SkippedParameters().size(), 12);
    EXPECT_TRUE(comm->SkippedParameters().contains(QStringLiteral("PosTravelLimit")));
    EXPECT_EQ(second.controller().value(1, "SR"), QByteArray("99"));

    // Late-bound, as a host that holds the control only as an object asks.
    QVariantList none;
    EXPECT_EQ(platform::invoke(comm.get(), 0x6003006C, platform::MemberKind::Method, none).toStringList(),
              comm->SkippedParameters());
    QVariantList known{1, QStringLiteral("PosTravelLimit")};
    EXPECT_FALSE(platform::invoke(comm.get(), 0x6003006D, platform::MemberKind::Method, known).toBool());

    // What B says is B's, and written to B as read; a close, a change of bus and demo mode each
    // end the session.
    comm->GetConfigs(1);
    EXPECT_TRUE(platform::invoke(comm.get(), 0x6003006D, platform::MemberKind::Method, known).toBool());
    for (const std::function<void()>& endSession : std::initializer_list<std::function<void()>>{
             [&] { comm->KVLClose(); }, [&] { comm->setBusType(BUS_TYPE_USB); },
             [&] { comm->setBusType(BUS_TYPE_NONE); }}) {
        openOn(1);
        comm->GetConfigs(1);
        ASSERT_TRUE(comm->ParameterKnown(1, QStringLiteral("PosTravelLimit")));
        endSession();
        EXPECT_FALSE(comm->ParameterKnown(1, QStringLiteral("PosTravelLimit")));
        comm->setBusType(BUS_TYPE_USB);
    }
}

} // namespace
