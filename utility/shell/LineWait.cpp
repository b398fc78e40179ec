/*
 * Waits on a CommLink while pumping events. roomToSend holds a sender until the link's queued send
 * time falls to AheadMs. lineCame waits for a received line on an open RS-232 link.
 */
#include "utility/shell/LineWait.h"

#include "library/link/BusType.h"
#include "library/link/LinkTransport.h"
#include "platform/kernel/Clock.h"

namespace {

bool serialOpen(CommLink& comm)
{
    return !comm.isNull() && comm.IsOpen() && comm.BusType() == BUS_TYPE_RS232;
}

} // namespace

bool LineWait::roomToSend(CommLink& comm)
{
    const qint64 busyMs = comm.isNull() ? 0 : comm.LineBusyMs();
    if (busyMs > AheadMs) {
        // The wait may last the excess backlog plus one reply limit, and stops early if the link
        // closes.
        platform::Clock::pumpUntil([&comm] { return comm.isNull() || !comm.IsOpen() || comm.LineBusyMs() <= AheadMs; },
                                   int(busyMs - AheadMs) + LinkWaitPolicy::ReplyLimitMs, StepMs);
    }
    return !comm.isNull() && comm.IsOpen();
}

bool LineWait::lineCame(CommLink& comm, int limitMs)
{
    // Links that are not open RS-232 are not waited on, and an open one of another bus counts as
    // ready.
    if (!serialOpen(comm))
        return !comm.isNull() && comm.IsOpen();
    if (comm.LineWaiting())
        return true;
    return platform::Clock::pumpUntil([&comm] { return !serialOpen(comm) || comm.LineWaiting(); }, limitMs, StepMs)
        && serialOpen(comm);
}
