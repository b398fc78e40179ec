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
    // A reply still arriving is not silence: a wait for a line that reaches its limit goes on while
    // that line's characters keep coming, each within ArrivingGapMs of the one before (or the time
    // the line takes to carry ArrivingGapCharacters, on a slower line), for at most the time the
    // line takes to carry a whole reply buffer. A line that dribbles slower than that (a character
    // every 200 ms) is cut off at the limit as before, and a silent one is never waited for
    // longer.
    static constexpr int ArrivingGapMs = 100;
    static constexpr int ArrivingGapCharacters = 4;

    // The wait for the machine-wide lock held by another program; once a wait has run out, a
    // command's wait: about one of the other program's exchanges.
    static constexpr int LockLimitMs = 10000;
    static constexpr int BusyLockCommandLimitMs = 1000;

    // When the controller is taken for gone (see SilenceWatch). Once two questions in a row went
    // unanswered with no line heard, a resynchronisation asks for the identification again every
    // IdentificationAskAgainMs while the line stays silent, so a window that polls once a second
    // leaves seven questions unanswered within about four and a half seconds, while a line that
    // loses one answer in ten loses seven in a row about once in ten million questions. One
    // question an exchange made a choice between a break after six seconds and a false break about
    // every quarter of an hour. A line that answers, too late, is not asked more: four exchanges
    // over the spell break it. Eight queries lost in a row, not six: at one answer in ten lost,
    // six in a row come about once a day of polling once a second.
    static constexpr int UnansweredQueryLimit = 8;
    static constexpr int SilentSpellMs = 4000;
    static constexpr int MinUnansweredSilentLine = 7;
    static constexpr int MinUnansweredLateLine = 4;
    static constexpr int IdentificationAskAgainMs = 150;

    // The terminal: the longest wait for the reply to a typed line, on every bus (a command the
    // controller does not answer must not hold the desktop), and how long the replies after a
    // file send, or a program listing, are read.
    static constexpr int TypedReplyLimitMs = 100;
    static constexpr int DrainLimitMs = 5000;
};
