// Seeded random schedules of the link against a controller that answers in order, at once, late
// by up to 3 s or never (and may name itself in another form or in a few characters close to its
// answers, garble its identification, hand answers in parts, have reads cut by the driver's time
// limit, or answer up to 255 characters on a line paced at 9600 or 2400 baud; the host may send
// files without reading), on every bus, for both kinds of host (calls from inside an event loop with
// events between polls; calls from a loop of the host's own that never runs events), with the
// device used by one control, by two controls of the program, and by two programs, each taking
// the machine-wide lock in turn: prints a table, per bus, host and sharing, of the schedules, the
// queries and how they ended (answered, unanswered, not sent, of those held back for events), the
// separate reads and how many handed a line on, the replies that answered another question
// (wrong) or handed on part of their own answer (partial), the link's breaks and the program time
// the schedules took. Then the first few wrong or partial replies. Exits 1 when there was any. The
// paced serial lines run a quarter of the serial schedules each (one at least).
// Usage: link_schedules [in-process-schedules-per-bus] [serial-schedules] [steps] [shared-schedules]
#include "tests/support/LinkSchedule.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The second program of a shared device runs its part and ends.
    if (const int code = LinkSchedule::runChildPart(); code >= 0)
        return code;
    const int inProcessRuns = argc > 1 ? std::atoi(argv[1]) : 700;
    const int serialRuns = argc > 2 ? std::atoi(argv[2]) : 20;
    const int steps = argc > 3 ? std::atoi(argv[3]) : 150;
    const int sharedRuns = argc > 4 ? std::atoi(argv[4]) : 100;
    std::printf("%-7s %-9s %-10s %9s %8s %8s %10s %8s %9s %7s %8s %6s %7s %6s %9s\n", "bus", "host", "device",
                "schedules", "queries", "answered", "unanswered", "not sent", "held back", "reads", "answered",
                "wrong", "partial", "breaks", "program s");
    LinkSchedule::Result all;
    QStringList faults;
    for (const LinkSchedule::Sharing sharing :
         {LinkSchedule::Sharing::Alone, LinkSchedule::Sharing::TwoControls, LinkSchedule::Sharing::TwoPrograms}) {
        for (const LinkSchedule::Host host : {LinkSchedule::Host::EventLoop, LinkSchedule::Host::NoEvents}) {
            const char* hostName = host == LinkSchedule::Host::EventLoop ? "events" : "no events";
            for (const LinkSchedule::Bus bus :
                 {LinkSchedule::Bus::Usb, LinkSchedule::Bus::Pci, LinkSchedule::Bus::Gpib, LinkSchedule::Bus::Serial,
                  LinkSchedule::Bus::Serial9600, LinkSchedule::Bus::Serial2400}) {
                // A serial port is one program's alone.
                if (LinkSchedule::isSerial(bus) && sharing != LinkSchedule::Sharing::Alone)
                    continue;
                const int runs = bus == LinkSchedule::Bus::Serial           ? serialRuns
                                 : LinkSchedule::isSerial(bus)             ? std::max(1, serialRuns / 4)
                                 : sharing == LinkSchedule::Sharing::Alone ? inProcessRuns
                                                                           : sharedRuns;
                LinkSchedule::Result r;
                for (int seed = 1; seed <= runs; ++seed)
                    r.add(LinkSchedule::run(bus, host, quint32(seed), steps, -1, sharing));
                std::printf("%-7s %-9s %-10s %9d %8d %8d %10d %8d %9d %7d %8d %6d %7d %6d %9lld\n",
                            LinkSchedule::busName(bus), hostName, LinkSchedule::sharingName(sharing), r.schedules,
                            r.queries, r.answered, r.unanswered, r.notSent, r.heldBack, r.reads, r.readsAnswered,
                            r.wrong, r.partial, r.breaks, r.programMs / 1000);
                std::fflush(stdout);
                for (const QString& w : r.wrongReplies)
                    faults << QStringLiteral("%1, %2, %3: %4")
                                  .arg(QLatin1String(LinkSchedule::busName(bus)), QLatin1String(hostName),
                                       QLatin1String(LinkSchedule::sharingName(sharing)), w);
                all.add(r);
            }
        }
    }
    std::printf("all: %s\n", qPrintable(all.summary()));
    for (const QString& f : faults)
        std::printf("  %s\n", qPrintable(f));
    return all.wrong + all.partial == 0 ? 0 : 1;
}
