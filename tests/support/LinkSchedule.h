#pragma once

#include <QString>
#include <QStringList>

#include <QtGlobal>

// A seeded random schedule of the link against a controller that answers in order, with line time
// between its answers: each answer comes at once, late by up to 3 s (holding up the ones after
// it), or never. The seed also draws the controller: its identification ("model Version n", of
// another form, or two to six characters a character or two away from its position answers),
// whether line noise garbles some of its identifications (into lines holding a control character,
// or into printable lines that are not the identification), whether it hands some answers in parts
// (a character at a time on the serial link; on a message bus, long answers whose bytes fill the
// reply buffer and cut a line at its end; on a paced serial line, long answers of up to 255
// characters at the line's pace), and on a message bus whether the driver's time limit cuts some
// reads partway through an answer (the GPIB read ends with its error and time-out flags, the USB
// and PCI reads with their time-out code), the rest coming to a later read, or whether it sends
// some answers behind lines of noise holding NULs, in one message past the reply buffer. The
// caller mixes
// position queries of four axes, identification queries in the spellings the controller reads as
// one, plain sends (motion commands and the identification's plain form), position queries sent
// plain and read back with a separate read (a terminal's way), and openings of the link (opened
// again, or closed and opened alone), midway and whenever the link breaks. Two kinds of host call
// it: a program whose calls run inside its event loop, letting events run between most of its
// steps, and one that calls the control from a loop of its own and never runs events. Some callers
// also send, now and then, a file's worth of lines without reading (the identification's plain
// form, then 64 position queries), as a terminal's file send does.
//
// Every answer is its question's own: "<axis>.<n>", n counting that axis's questions at the
// controller, so a reply that answers any other question, or part of one, is seen.
//
// The device may be shared, as programs share a board, a USB device or a GPIB instrument: two
// controls of this program, or this program and a second one (a child process) on one device,
// taking the machine-wide lock in turn, each giving up on replies the other may then hear.
class LinkSchedule {
public:
    enum class Bus {
        Serial, // a pseudo-terminal, in real time
        Usb,    // the in-process stand-ins, on the program's manual clock
        Pci,
        Gpib,
        // A pseudo-terminal paced like a line at 9600 or 2400 baud both ways, in real time.
        Serial9600,
        Serial2400,
    };
    static bool isSerial(Bus bus) { return bus == Bus::Serial || bus == Bus::Serial9600 || bus == Bus::Serial2400; }
    static const char* busName(Bus bus);

    enum class Host {
        EventLoop, // calls from inside a running event loop, events between most steps
        NoEvents,  // calls from a loop of its own, no event loop and no events ever
    };

    // Who uses the device (the serial port is one program's alone).
    enum class Sharing {
        Alone,
        TwoControls, // two controls of this program, in turn
        TwoPrograms, // this program and a child process, in turn
    };
    static const char* sharingName(Sharing sharing);

    struct Result {
        int schedules = 0;
        int queries = 0;
        int answered = 0;
        int unanswered = 0;
        int notSent = 0;
        // Queries refused unsent until events run.
        int heldBack = 0;
        int openings = 0;
        int breaks = 0;
        // Separate reads after a plain query, and those that handed a line on.
        int reads = 0;
        int readsAnswered = 0;
        // Replies that answer another question, and replies that are a strict part of their own
        // question's answer.
        int wrong = 0;
        int partial = 0;
        // Identifications the controller garbled, and answers it handed in parts.
        int garbled = 0;
        int parted = 0;
        // Reads the driver's time limit cut partway through an answer, and answers sent behind
        // lines of noise holding NULs, in one message longer than the reply buffer.
        int cut = 0;
        int nulMessages = 0;
        // The time the schedules took on the program's clock.
        qint64 programMs = 0;
        // The first few wrong or partial replies: "seed 7 step 3: 3TP? (status 0) -> \"1.00004\"".
        QStringList wrongReplies;

        void add(const Result& other);
        QString summary() const;
    };

    // With steadyLossPercent of 0 or more, the controller loses that share of its answers, delays,
    // garbles and dribbles none, and the caller only asks positions (and opens the link again
    // after a break).
    static Result run(Bus bus, Host host, quint32 seed, int steps, int steadyLossPercent = -1,
                      Sharing sharing = Sharing::Alone);

    // The second program of a schedule with Sharing::TwoPrograms: the program's main calls this
    // once its application object exists. In that child it runs its part, prints its result
    // and returns the exit code; elsewhere it returns -1 at once.
    static int runChildPart();
};
