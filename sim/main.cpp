/*
 * Command-line program that serves one simulated controller on a pseudo-terminal: it parses
 * options, configures a SimController, wraps it in a SimPty, prints the terminal's path and runs
 * the event loop. A self-pipe turns SIGINT and SIGTERM into an event-loop quit: the handler writes
 * a byte and a notifier on the read end quits the application. The loop also quits when the
 * terminal closes. It exits with 2 on a bad option and with 1 when the pseudo-terminal or the pipe
 * cannot be made.
 */
#include "sim/SimController.h"
#include "sim/SimDefaults.h"
#include "sim/SimPty.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Self-pipe: the signal handler writes to [1], and the notifier in main reads [0].
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only write() runs in the handler; the write end is non-blocking, so a full pipe cannot hang
    // the handler, and its result is deliberately ignored.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

constexpr int kDefaultBaud = 19200;

// "--baud" may stand without a number (then it means 19200); QCommandLineParser wants one.
QStringList withBaudValue(const QStringList& arguments)
{
    QStringList out;
    // Index 0 is the program name and is passed over. Example: "kvlsim --baud --log" becomes
    // "kvlsim --baud 19200 --log", while "--baud 9600" is kept as it is. Only the separate
    // "--baud" form is matched; "--baud=9600" passes through untouched.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        out << a;
        if (i == 0 || a != QLatin1String("--baud"))
            continue;
        bool number = false;
        if (i + 1 < arguments.size())
            arguments.at(i + 1).toInt(&number);
        // A following value that does parse, even a negative one, is left for wholeOption to
        // range-check.
        if (!number)
            out << QString::number(kDefaultBaud);
    }
    return out;
}

// A whole-number option from min to max (no upper bound when max is INT_MAX) into value, when
// given; false, with a message, when its value is none.
bool wholeOption(const QCommandLineParser& parser, const QCommandLineOption& option, int min, int max, int& value)
{
    // An absent option leaves `value` untouched, so the caller's default stands.
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    const int given = parser.value(option).toInt(&ok);
    if (ok && given >= min && given <= max) {
        value = given;
        return true;
    }
    // The message names the option by its first name.
    const QByteArray name = option.names().first().toLatin1();
    if (max == INT_MAX)
        std::fprintf(stderr, "kvlsim: --%s wants a number from %d up\n", name.constData(), min);
    else
        std::fprintf(stderr, "kvlsim: --%s wants a number from %d to %d\n", name.constData(), min, max);
    return false;
}

} // namespace

// Serves one simulated controller on a pseudo-terminal until SIGINT or SIGTERM.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvlsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated motion controller on a pseudo-terminal. Prints the terminal's name; point the\n"
        "program's serial port at it (KVL_COM1=/dev/pts/N). Stop it with Ctrl+C."));
    parser.addHelpOption();
    const QCommandLineOption modelOption(QStringLiteral("model"),
                                         QStringLiteral("Reply to the identification query."),
                                         QStringLiteral("TEXT"));
    const QCommandLineOption axesOption(QStringLiteral("axes"),
                                        QStringLiteral("Number of axes carrying a motor."),
                                        QStringLiteral("N"));
    const QCommandLineOption amplifiersOption(QStringLiteral("amplifiers"),
                                              QStringLiteral("Amplifier word in hexadecimal (bit n-1: an amplifier on axis n)."),
                                              QStringLiteral("HEX"));
    const QCommandLineOption baudOption(
        QStringLiteral("baud"),
        QStringLiteral("Pace both directions like a real line at N baud, 10 bit-times a character "
                       "(19200 when given without a number). Without it every reply comes at once."),
        QStringLiteral("N"));
    const QCommandLineOption logOption(
        QStringLiteral("log"),
        QStringLiteral("Print every line received (\"in\") and every reply sent (\"out\"), with a time "
                       "stamp, on the standard output."));
    const QCommandLineOption dropOption(
        QStringLiteral("drop-every"),
        QStringLiteral("Leave every Nth reply unsent, as a line that loses one now and then."),
        QStringLiteral("N"));
    const QCommandLineOption lateOption(
        QStringLiteral("late-every"),
        QStringLiteral("Send every Nth reply late (1: every reply), holding up the replies after it, "
                       "as a controller that works through its lines one at a time."),
        QStringLiteral("N"));
    const QCommandLineOption lateMsOption(QStringLiteral("late-ms"),
                                          QStringLiteral("How late --late-every's replies start (1500 by default)."),
                                          QStringLiteral("MS"));
    const QCommandLineOption dribbleOption(
        QStringLiteral("dribble-ms"),
        QStringLiteral("Send every reply one character every MS milliseconds, as a line that dribbles."),
        QStringLiteral("MS"));
    const QCommandLineOption relayOption(
        QStringLiteral("relay-ms"),
        QStringLiteral("Pass everything the controller sends through a relay that lets one character "
                       "through every MS milliseconds: the controller answers at once, its replies wait "
                       "at the relay one behind the other as one stream of characters."),
        QStringLiteral("MS"));
    parser.addOption(modelOption);
    parser.addOption(axesOption);
    parser.addOption(amplifiersOption);
    parser.addOption(baudOption);
    parser.addOption(logOption);
    parser.addOption(dropOption);
    parser.addOption(lateOption);
    parser.addOption(lateMsOption);
    parser.addOption(dribbleOption);
    parser.addOption(relayOption);
    parser.process(withBaudValue(app.arguments()));

    SimController controller;
    // A program that runs for hours keeps only the recent past of what it received.
    controller.setLogLimit(1000, 64 * 1024);
    if (parser.isSet(modelOption))
        controller.setModel(parser.value(modelOption).toLatin1());
    // -1 marks "not given", so setAxisCount runs only when --axes was given.
    int axes = -1;
    if (!wholeOption(parser, axesOption, 0, SimController::MaxAxis, axes))
        return 2;
    if (axes >= 0)
        controller.setAxisCount(axes);
    if (parser.isSet(amplifiersOption)) {
        bool ok = false;
        // Parsed in base 16: "5" sets bits 0 and 2, which the help text reads as amplifiers on
        // axes 1 and 3.
        const uint word = parser.value(amplifiersOption).toUInt(&ok, 16);
        if (!ok) {
            std::fprintf(stderr, "kvlsim: --amplifiers wants hexadecimal digits\n");
            return 2;
        }
        controller.setWord(0, "ZU", word);
    }
    int baud = 0;
    int dropEvery = 0;
    int lateEvery = 0;
    int lateMs = 1500;
    int dribbleMs = 0;
    int relayMs = 0;
    // Checked in order and stopped at the first bad option, which prints its own message. Ranges:
    // baud 300 to 4,000,000; drop-every from 2; late-every from 1; late-ms 0 to 60,000; dribble-ms
    // and relay-ms 1 to 60,000. Options that are not given stay at 0, which means off, except
    // late-ms, which stays at 1500.
    if (!wholeOption(parser, baudOption, 300, 4000000, baud) || !wholeOption(parser, dropOption, 2, INT_MAX, dropEvery)
        || !wholeOption(parser, lateOption, 1, INT_MAX, lateEvery) || !wholeOption(parser, lateMsOption, 0, 60000, lateMs)
        || !wholeOption(parser, dribbleOption, 1, 60000, dribbleMs) || !wholeOption(parser, relayOption, 1, 60000, relayMs))
        return 2;
    controller.setDropEvery(dropEvery);
    // Speeds, accelerations and jerks of a set-up stage; moves take a second in real time, so a
    // person sees the axes travel.
    SimDefaults::apply(controller);
    controller.setMoveSteps(20);
    controller.setAutoStep(50);

    // The controller is declared first, so it outlives the terminal, whose destructor closes it
    // first; the terminal does not own it.
    SimPty pty(&controller);
    // Set before open(): with no read notifier yet, setBaud only records the rate.
    pty.setBaud(baud);
    pty.setLateEvery(lateEvery, lateMs);
    pty.setDribble(dribbleMs);
    pty.setRelay(relayMs);
    if (parser.isSet(logOption)) {
        pty.setLog([](const QString& line) {
            std::printf("%s\n", qPrintable(line));
            std::fflush(stdout);
        });
    }
    if (!pty.open()) {
        std::fprintf(stderr, "kvlsim: cannot open a pseudo-terminal: %s\n",
                     qPrintable(pty.errorString()));
        return 1;
    }

    // The pipe is made and the handlers installed only after the terminal is open, so an early
    // failure returns without them.
    if (::pipe(g_signalPipe) != 0) {
        std::perror("kvlsim: pipe");
        return 1;
    }
    // Only the write end is non-blocking; the read end is drained by the event loop through the
    // notifier.
    fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    QSocketNotifier stopNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // sa_flags stays zero, so system calls interrupted by these signals fail with EINTR, which
    // readMaster and flushPending retry.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // If the controller vanishes, the terminal closes, and the program ends as well.
    QObject::connect(&pty, &SimPty::closed, &app, &QCoreApplication::quit);

    if (baud > 0)
        std::printf("kvlsim: serving on %s at %d baud\n", qPrintable(pty.slavePath()), baud);
    else
        std::printf("kvlsim: serving on %s\n", qPrintable(pty.slavePath()));
    // Flushed at once, so a program reading this output through a pipe learns the terminal's path
    // without waiting.
    std::fflush(stdout);
    return app.exec();
}
