#include "tests/support/LinkSchedule.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

// Seeded random schedules against a controller that answers in order, at once, late or never, and
// may name itself in another form or in a few characters close to its answers, garble its
// identification (into a printable line too), hand answers in parts or behind noise holding NULs,
// have its reads cut by the driver's time limit, or answer up to 255 characters on a slow line; the
// host may send files without reading: no query and no separate read ever gets another's reply or
// part of one, on every bus (the serial link in real time, at full speed and paced at 9600 and 2400
// baud, the others on the program's clock), called from inside an event loop and from a loop of the
// host's own. A host that never runs events is never held back. One test a bus and host, so that
// they run side by side; more seeds run in the benchmark program link_schedules.
class LinkScheduleOnBus : public ::testing::TestWithParam<std::tuple<LinkSchedule::Bus, LinkSchedule::Host>> {};

TEST_P(LinkScheduleOnBus, NoQueryGetsAnotherQuerysReply)
{
    const auto [bus, host] = GetParam();
    const bool serial = LinkSchedule::isSerial(bus);
    const bool paced = serial && bus != LinkSchedule::Bus::Serial;
    LinkSchedule::Result result;
    // Seeds 53 and 74 once found a garbled identification taken for a reply after an opening, 234
    // the rest of a cut identification taken for the identification, 593 a two-character
    // identification's garble, repeated by noise, learned at an opening. On the paced lines,
    // seeds whose controllers send long answers.
    QList<quint32> seeds;
    for (quint32 seed = 1; seed <= (serial ? 2u : 12u); ++seed)
        seeds << seed;
    if (paced)
        seeds = {11};
    if (!serial)
        seeds << 53 << 74 << 234 << 593;
    for (const quint32 seed : seeds)
        result.add(LinkSchedule::run(bus, host, seed, serial ? 30 : 100));
    EXPECT_EQ(result.wrong + result.partial, 0) << result.wrongReplies.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(result.answered, 0);
    if (!serial) {
        // The schedules did meet trouble and still got answers.
        EXPECT_GT(result.unanswered, 0);
        EXPECT_GT(result.garbled, 0);
        EXPECT_GT(result.parted, 0);
        EXPECT_GT(result.cut, 0);
        EXPECT_GT(result.nulMessages, 0);
        // Late answers hold up every answer behind them, and a file's worth of them, or a read
        // the driver cut, costs queries of its own: about half the queries are answered.
        EXPECT_GT(result.answered, result.queries * 2 / 5);
        EXPECT_GT(result.readsAnswered, 0);
        if (host == LinkSchedule::Host::EventLoop) {
            EXPECT_GT(result.heldBack, 0) << "a bad line held some queries back until events ran";
        }
    }
    if (paced) {
        EXPECT_GT(result.parted, 0) << "long answers at the line's pace";
    }
    if (host == LinkSchedule::Host::NoEvents) {
        EXPECT_EQ(result.heldBack, 0);
    }
    std::printf("%s: %s\n", LinkSchedule::busName(bus), qPrintable(result.summary()));
}

INSTANTIATE_TEST_SUITE_P(
    EveryBusAndHost, LinkScheduleOnBus,
    ::testing::Combine(::testing::Values(LinkSchedule::Bus::Serial, LinkSchedule::Bus::Usb, LinkSchedule::Bus::Pci,
                                         LinkSchedule::Bus::Gpib, LinkSchedule::Bus::Serial9600,
                                         LinkSchedule::Bus::Serial2400),
                       ::testing::Values(LinkSchedule::Host::EventLoop, LinkSchedule::Host::NoEvents)),
    [](const ::testing::TestParamInfo<LinkScheduleOnBus::ParamType>& info) {
        const bool events = std::get<1>(info.param) == LinkSchedule::Host::EventLoop;
        return std::string(LinkSchedule::busName(std::get<0>(info.param))) + (events ? "_Events" : "_NoEvents");
    });

// Two controls of one program, and two programs, on one device (as programs share a board, a USB
// device or a GPIB instrument), taking the lock in turn and each giving up on replies: an answer
// one gave up on never answers the other's query, and no line is handed on in part.
class SharedDeviceSchedule : public ::testing::TestWithParam<std::tuple<LinkSchedule::Bus, LinkSchedule::Sharing>> {};

TEST_P(SharedDeviceSchedule, NoControlGetsTheOthersReply)
{
    const auto [bus, sharing] = GetParam();
    LinkSchedule::Result result;
    // Seed 73 once found lines one control had read and not yet placed counted again by the other.
    for (const quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 73u}) {
        const auto host = seed % 2 ? LinkSchedule::Host::EventLoop : LinkSchedule::Host::NoEvents;
        result.add(LinkSchedule::run(bus, host, seed, 100, -1, sharing));
    }
    EXPECT_EQ(result.wrong + result.partial, 0) << result.wrongReplies.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(result.unanswered, 0);
    EXPECT_GT(result.answered, result.queries * 2 / 5);
    std::printf("%s, %s: %s\n", LinkSchedule::busName(bus), LinkSchedule::sharingName(sharing),
                qPrintable(result.summary()));
}

INSTANTIATE_TEST_SUITE_P(
    EveryMessageBus, SharedDeviceSchedule,
    ::testing::Combine(::testing::Values(LinkSchedule::Bus::Usb, LinkSchedule::Bus::Pci, LinkSchedule::Bus::Gpib),
                       ::testing::Values(LinkSchedule::Sharing::TwoControls, LinkSchedule::Sharing::TwoPrograms)),
    [](const ::testing::TestParamInfo<SharedDeviceSchedule::ParamType>& info) {
        const bool programs = std::get<1>(info.param) == LinkSchedule::Sharing::TwoPrograms;
        return std::string(LinkSchedule::busName(std::get<0>(info.param))) + (programs ? "_TwoPrograms" : "_TwoControls");
    });

// A controller that loses one answer in ten, polled for minutes of the program's clock by either
// kind of host: a lost answer costs its query, never the link.
TEST(LinkSchedules, OneAnswerLostInTenNeverBreaksTheLink)
{
    for (const LinkSchedule::Host host : {LinkSchedule::Host::EventLoop, LinkSchedule::Host::NoEvents}) {
        LinkSchedule::Result usb;
        for (quint32 seed = 1; seed <= 3; ++seed)
            usb.add(LinkSchedule::run(LinkSchedule::Bus::Usb, host, seed, 1500, 10));
        EXPECT_EQ(usb.breaks, 0) << usb.summary().toStdString();
        EXPECT_EQ(usb.wrong + usb.partial, 0) << usb.wrongReplies.join(QLatin1Char('\n')).toStdString();
        EXPECT_GT(usb.programMs, 3 * 60 * 1000);
        std::printf("%s, %lld s: %s\n", host == LinkSchedule::Host::EventLoop ? "events" : "no events",
                    usb.programMs / 1000, qPrintable(usb.summary()));
    }
}

} // namespace
