#include "tests/support/LinkSchedule.h"

#include <gtest/gtest.h>

namespace {

// Seeded random schedules against a controller that answers in order, at once, late or never, and
// may name itself in another form, garble its identification (into a printable line too) or hand
// answers in parts: no query and no separate read ever gets another's reply or part of one, on
// every bus (the serial link in real time, the others on the program's clock), called from inside
// an event loop and from a loop of the host's own. A host that never runs events is never held
// back. More seeds run in the benchmark program link_schedules.
void runSchedules(LinkSchedule::Host host)
{
    const bool events = host == LinkSchedule::Host::EventLoop;
    LinkSchedule::Result inProcess;
    for (const LinkSchedule::Bus bus : {LinkSchedule::Bus::Usb, LinkSchedule::Bus::Pci, LinkSchedule::Bus::Gpib}) {
        LinkSchedule::Result result;
        for (quint32 seed = 1; seed <= 12; ++seed)
            result.add(LinkSchedule::run(bus, host, seed, 100));
        EXPECT_EQ(result.wrong + result.partial, 0) << LinkSchedule::busName(bus) << ":\n"
                                                    << result.wrongReplies.join(QLatin1Char('\n')).toStdString();
        // The schedules did meet trouble and still got answers.
        EXPECT_GT(result.unanswered, 0) << LinkSchedule::busName(bus);
        EXPECT_GT(result.garbled, 0) << LinkSchedule::busName(bus);
        EXPECT_GT(result.parted, 0) << LinkSchedule::busName(bus);
        EXPECT_GT(result.answered, result.queries / 2) << LinkSchedule::busName(bus);
        EXPECT_GT(result.readsAnswered, 0) << LinkSchedule::busName(bus);
        std::printf("%s: %s\n", LinkSchedule::busName(bus), qPrintable(result.summary()));
        inProcess.add(result);
    }

    LinkSchedule::Result serial;
    for (quint32 seed = 1; seed <= 2; ++seed)
        serial.add(LinkSchedule::run(LinkSchedule::Bus::Serial, host, seed, 30));
    EXPECT_EQ(serial.wrong + serial.partial, 0) << serial.wrongReplies.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(serial.answered, 0);
    if (events)
        EXPECT_GT(inProcess.heldBack, 0) << "a bad line held some queries back until events ran";
    else
        EXPECT_EQ(inProcess.heldBack + serial.heldBack, 0);
    std::printf("serial: %s\n", qPrintable(serial.summary()));
}

TEST(LinkSchedules, NoQueryGetsAnotherQuerysReplyWithEventsBetweenPolls)
{
    runSchedules(LinkSchedule::Host::EventLoop);
}

TEST(LinkSchedules, NoQueryGetsAnotherQuerysReplyWithNoEventsEver)
{
    runSchedules(LinkSchedule::Host::NoEvents);
}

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
