// Seeded random schedules of the link against a controller that answers in order, at once, late
// by up to 3 s or never (and may name itself in another form, garble its identification or
// dribble), on every bus, for both kinds of host (calls from inside an event loop with events
// between polls; calls from a loop of the host's own that never runs events): prints per bus and
// host how many schedules, queries and separate reads it tried, how many were answered, refused
// unsent and held back for events, how often the link broke, and how many replies answered
// another question.
// Usage: link_schedules [in-process-schedules-per-bus] [serial-schedules] [steps]
#include "tests/support/LinkSchedule.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int inProcessRuns = argc > 1 ? std::atoi(argv[1]) : 700;
    const int serialRuns = argc > 2 ? std::atoi(argv[2]) : 20;
    const int steps = argc > 3 ? std::atoi(argv[3]) : 150;
    int wrong = 0;
    for (const LinkSchedule::Host host : {LinkSchedule::Host::EventLoop, LinkSchedule::Host::NoEvents}) {
        std::printf("%s\n", host == LinkSchedule::Host::EventLoop ? "host with events between polls:"
                                                                   : "host that never runs events:");
        for (const LinkSchedule::Bus bus : {LinkSchedule::Bus::Usb, LinkSchedule::Bus::Pci, LinkSchedule::Bus::Gpib,
                                            LinkSchedule::Bus::Serial}) {
            const int runs = bus == LinkSchedule::Bus::Serial ? serialRuns : inProcessRuns;
            LinkSchedule::Result result;
            for (int seed = 1; seed <= runs; ++seed)
                result.add(LinkSchedule::run(bus, host, quint32(seed), steps));
            std::printf("  %-6s %s\n", LinkSchedule::busName(bus), qPrintable(result.summary()));
            for (const QString& w : result.wrongReplies)
                std::printf("    %s\n", qPrintable(w));
            wrong += result.wrong;
        }
    }
    return wrong == 0 ? 0 : 1;
}
