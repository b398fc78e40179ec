#pragma once

// Every limit of the link's waits, in one place: the waits for the controller's lines, for the
// machine-wide lock, and how long the link may hold the program's event loop. A wait ends at its
// limit or earlier when the link closes; the limits are chosen together so that a stop click or a
// jog release reaches the wire within about one read limit on any line.
class LinkWaitPolicy {
public:
    // How long a reply, or a resynchronisation's identification, is waited for.
    static constexpr int ReplyLimitMs = 1000;
    // The least a query after a resynchronisation waits for its reply: the controller has just
    // shown it answers.
    static constexpr int FollowUpLimitMs = 200;
    // A query unanswered within at least this long counts toward UnansweredQueryLimit.
    static constexpr int FairReplyLimitMs = 500;
    // The line's own time to carry a reply is no time the controller had to answer: on a paced
    // line the limits above grow by the time it takes to carry this many characters (a reply, an
    // identification), and a resynchronisation's by that of the identification query as well.
    static constexpr int ReplyLineCharacters = 24;
    // A query held back for events is best asked again after letting them run this long: a reply
    // just late has come by then and puts the line back in step with nothing asked, so a line
    // whose every other answer is late does not keep losing the queries after its identifications.
    static constexpr int AskAgainAfterMs = 300;
    // How long one tick's burst of Timer handlers, or one go's troubled exchanges, may hold the
    // event loop.
    static constexpr int TickBurstLimitMs = 300;
    // On a serial line, a reply just late is waited for this long before the line is asked for
    // its identification.
    static constexpr int OwedReplyWaitMs = 400;

    // The wait for the machine-wide lock held by another program.
    static constexpr int LockLimitMs = 10000;

    // When the controller is taken for gone (see SilenceWatch). Four failed exchanges, not three:
    // with three, a window that polls once a second on a line that loses one answer in ten breaks
    // the link about every quarter of an hour; a silent controller so polled is reported within
    // about six seconds.
    static constexpr int UnansweredQueryLimit = 6;
    static constexpr int SilentSpellMs = 4000;
    static constexpr int MinFailures = 4;

    // The terminal: the longest wait for the reply to a typed line, on every bus (a command the
    // controller does not answer must not hold the desktop), and how long the replies after a
    // file send, or a program listing, are read.
    static constexpr int TypedReplyLimitMs = 100;
    static constexpr int DrainLimitMs = 5000;
};
