#include "tests/support/LinkSchedule.h"

#include "library/link/BusType.h"
#include "library/link/KVLComm.h"
#include "library/link/LinkTransport.h"
#include "platform/drivers/SimulatedDevice.h"
#include "platform/drivers/PciDriver.h"
#include "platform/drivers/UsbDriver.h"
#include "platform/gpib/GpibLibrary.h"
#include "platform/kernel/Clock.h"
#include "platform/ui/MsgBox.h"
#include "tests/support/ScriptedController.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kAxes = 4;
constexpr int kLateMaxMs = 3000;
// The line time between two answers, as at 19200 baud.
constexpr int kLineMs = 10;
// A dribbled answer's pace on the serial link: a reply of nine characters takes longer than a
// read limit.
constexpr int kDribbleCharMs = 150;
// A long answer on a message bus: blanks before the value make it fill the reply buffer of 255
// bytes, or come close enough that the answer behind it is cut by the buffer's end.
constexpr int kLongAnswerMin = 200;
constexpr int kLongAnswerMax = 300;
// On a paced serial line a long answer fills up to the whole reply buffer, line end included.
constexpr int kPacedAnswerMin = 24;
// When the rest of a read the driver's time limit cut comes.
constexpr int kCutRestMs = 20;
// A file send: the identification's plain form, then this many position queries, none read.
constexpr int kBurstQueries = 64;
constexpr short kSerialPort = 9;
constexpr int kGpibAddress = 1;
constexpr int kWrongKept = 10;

// How the controller treats one line: its answer (empty: none), when it starts and its pace; on a
// message bus, how many of its bytes come before the driver's time limit cuts the read (0: none).
struct Answer {
    QByteArray text;
    int delayMs = 0;
    int perCharMs = 0;
    int cutAt = 0;
};

// What the controller did to the line, for the result.
struct Trouble {
    int garbled = 0;
    int parted = 0;
    int cut = 0;
    int nulMessages = 0;
};

// The line the controller is on.
enum class Line {
    MessageBus,
    Serial,
    PacedSerial,
};

// The controller's side: what it answers and when, drawn from the schedule's seed.
class NoisyAnswers {
public:
    // Each schedule has a noisiness of its own, from a clean line to one that loses or delays a
    // third of its answers; or, given a steady loss, loses that share and delays none. Half the
    // controllers name themselves in another form than "model Version n", and of the noisy ones
    // some garble a share of their identifications with line noise (a control character, a
    // character changed or characters lost) and some hand answers in parts: a character at a time
    // on a serial line, or on a message bus long answers whose bytes fill the reply buffer and
    // cut a line at its end.
    //
    // What was added later draws from a generator of its own, so that a seed still draws the
    // schedule it drew before: a third of the controllers on a message bus have a share of their
    // reads cut by the driver's time limit, and a quarter name themselves in two to six
    // characters close to their answers ("2.05" beside "2.5" and "2.15"), answering positions as
    // "<axis>.<n>"; a quarter of those on a message bus send some answers behind lines of noise
    // holding NULs, in one message longer than the reply buffer.
    NoisyAnswers(quint32 seed, int steadyLossPercent, Line line)
        : m_random(seed), m_more(seed * 2246822519u + 3266489917u), m_steady(steadyLossPercent >= 0),
          m_serial(line != Line::MessageBus), m_paced(line == Line::PacedSerial)
    {
        m_badPercent = m_steady ? steadyLossPercent : 5 + int(m_random() % 31);
        m_identification = m_random() % 2 ? QByteArray("KVL410 Version 2.0") : QByteArray("KVL200 Rev 1");
        m_garbledPercent = !m_steady && m_random() % 2 ? 20 : 0;
        m_partsPercent = !m_steady && m_random() % 2 ? (m_paced ? 30 : 10) : 0;
        m_cutPercent = !m_steady && !m_serial && m_more() % 3 == 0 ? 5 : 0;
        m_nulPercent = !m_steady && !m_serial && m_more() % 4 == 0 ? 5 : 0;
        if (!m_steady && m_more() % 4 == 0) {
            // Not an answer: no position answer has a zero after its point, or nothing there.
            const int length = 2 + int(m_more() % 5);
            QByteArray digits = length == 3 ? QByteArray("0") : QByteArray();
            if (length > 3)
                digits = QByteArray(length - 3, '0') + '5';
            m_identification = QByteArray::number(1 + int(m_more() % kAxes)) + '.' + digits;
            m_short = true;
        }
    }

    // Answers of a message bus come in parts: the device hands due bytes up to the buffer's end.
    bool inParts() const { return !m_serial && m_partsPercent > 0; }

    QByteArray identification() const { return m_identification; }

    // The controller reads the identification query whatever its case, blanks and axis.
    static bool asksIdentification(QByteArray line)
    {
        line = line.toUpper().replace(" ", "");
        while (!line.isEmpty() && line.at(0) >= '0' && line.at(0) <= '9')
            line.remove(0, 1);
        return line == "VE?" || line == "VE";
    }

    Answer answer(const QByteArray& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QByteArray text;
        if (asksIdentification(line)) {
            text = m_identification;
            if (int(m_random() % 100) < m_garbledPercent)
                garble(text);
            text += "\r\n";
        } else if (line.size() == 4 && line.endsWith("TP?")) {
            const int axis = line.left(1).toInt();
            ++m_counts[axis];
            text = answerOf(axis).toLatin1() + "\r\n";
        }
        if (text.isEmpty())
            return {};
        const bool parted = int(m_random() % 100) < m_partsPercent;
        m_trouble.parted += parted ? 1 : 0;
        int perCharMs = 0;
        if (parted && m_paced)
            text.prepend(QByteArray(std::max(0, kPacedAnswerMin + int(m_random() % (LinkTransport::ReplyBufferLength
                                                                     - kPacedAnswerMin + 1)) - int(text.size())), ' '));
        else if (parted && m_serial)
            perCharMs = kDribbleCharMs;
        else if (parted)
            text.prepend(QByteArray(kLongAnswerMin + int(m_random() % (kLongAnswerMax - kLongAnswerMin)), ' '));
        if (m_nulPercent > 0 && int(m_more() % 100) < m_nulPercent)
            prependNulNoise(text);
        int cutAt = 0;
        if (m_cutPercent > 0 && int(m_more() % 100) < m_cutPercent) {
            // Anywhere before the line end.
            cutAt = 1 + int(m_more() % (text.size() - 2));
            ++m_trouble.cut;
        }
        const int roll = int(m_random() % 100);
        if (roll >= m_badPercent)
            return {text, kLineMs, perCharMs, cutAt};
        if (m_steady || roll % 2 == 0)
            return {}; // lost
        return {text, kLineMs + 1 + int(m_random() % kLateMaxMs), perCharMs, cutAt};
    }

    // A second program on the same controller draws fates of its own.
    void reseedFates(quint32 seed)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_random.seed(seed);
    }

    // The controller's question counts, kept by a device that programs share.
    QMap<int, int> counts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_counts;
    }
    void setCounts(const QMap<int, int>& counts)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_counts = counts;
    }

    Trouble trouble()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_trouble;
    }

    // The answer "<axis>.<n>" the controller gave to the last question of axis it has received.
    QString lastAnswerOf(int axis)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return answerOf(axis);
    }
    // The answers a file send of `count` position queries of axis brings, as far as the controller
    // has counted them, with a margin for the lines still on their way to it.
    QStringList nextAnswersOf(int axis, int count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList answers;
        for (int n = 1; n <= count + kAxes; ++n)
            answers << answerOf(axis, m_counts.value(axis) + n);
        return answers;
    }

private:
    QString answerOf(int axis, int n = -1) const
    {
        if (n < 0)
            n = m_counts.value(axis);
        if (m_short)
            return QStringLiteral("%1.%2").arg(axis).arg(n);
        return QStringLiteral("%1.%2").arg(axis).arg(n, 5, 10, QLatin1Char('0'));
    }

    // Lines of noise, each holding a NUL, before the answer: one message past the reply buffer,
    // its first line end anywhere, as a fuzzed answer came.
    void prependNulNoise(QByteArray& text)
    {
        const int length = LinkTransport::ReplyBufferLength + 1 + int(m_more() % 365);
        QByteArray noise;
        while (noise.size() < length) {
            QByteArray line(1 + int(m_more() % 320), '\0');
            for (char& c : line)
                c = m_more() % 4 == 0 ? '\0' : char(0x21 + m_more() % 94);
            line[int(m_more() % line.size())] = '\0';
            noise += line + '\n';
        }
        text.prepend(noise);
        ++m_trouble.nulMessages;
    }

    // Line noise: a control character (a line that is plainly none), or a line that reads like
    // any other: a character changed ("KVL41O Version 2.0") or a few characters lost, a third of
    // the line at most, one at least.
    void garble(QByteArray& text)
    {
        const int at = int(m_random() % text.size());
        switch (m_random() % 3) {
        case 0:
            text[at] = '\x15';
            break;
        case 1: {
            const char printable = char(0x21 + m_random() % 94);
            text[at] = printable == text.at(at) ? '#' : printable;
            break;
        }
        default:
            text.remove(at, std::min(1 + int(m_random() % 3), std::max(1, int(text.size()) / 3)));
            break;
        }
        ++m_trouble.garbled;
    }

    std::mutex m_mutex;
    std::mt19937 m_random;
    std::mt19937 m_more;
    bool m_steady = false;
    bool m_serial = false;
    bool m_paced = false;
    bool m_short = false;
    int m_badPercent = 0;
    QByteArray m_identification;
    int m_garbledPercent = 0;
    int m_partsPercent = 0;
    int m_cutPercent = 0;
    int m_nulPercent = 0;
    Trouble m_trouble;
    QMap<int, int> m_counts;
};

// What the device holds: the answers on their way, and for a device that programs share, its own
// clock, the question counts and whose turn it is.
// An answer on its way; cutAt > 0 ends its first read that many bytes in, as a driver's time limit.
struct Due {
    qint64 atMs = 0;
    QByteArray text;
    int cutAt = 0;
};

QDataStream& operator<<(QDataStream& out, const Due& d)
{
    return out << d.atMs << d.text << d.cutAt;
}

QDataStream& operator>>(QDataStream& in, Due& d)
{
    return in >> d.atMs >> d.text >> d.cutAt;
}

struct DeviceState {
    qint64 nowMs = 0;
    qint64 lastDue = 0;
    QMap<int, int> counts;
    QList<Due> due;
    int turn = 0;
    int finished = 0; // a bit for each program whose schedule has ended
};

QDataStream& operator<<(QDataStream& out, const DeviceState& s)
{
    return out << s.nowMs << s.lastDue << s.counts << s.due << s.turn << s.finished;
}

QDataStream& operator>>(QDataStream& in, DeviceState& s)
{
    return in >> s.nowMs >> s.lastDue >> s.counts >> s.due >> s.turn >> s.finished;
}

// The device's state: in this process, or in a file that programs share (read and written whole
// under a lock of the file's own, so no program sees another's change half made).
class DeviceStore {
public:
    explicit DeviceStore(QString path = QString()) : m_path(std::move(path)) {}

    bool shared() const { return !m_path.isEmpty(); }

    template <typename F>
    auto with(F&& change)
    {
        if (!shared())
            return change(m_state);
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            std::abort();
        ::flock(fd, LOCK_EX);
        QByteArray bytes;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, qsizetype(n));
        DeviceState state;
        if (!bytes.isEmpty()) {
            QDataStream in(bytes);
            in >> state;
        }
        // The device's time runs as fast as the fastest program's clock.
        state.nowMs = std::max(state.nowMs, platform::Clock::tickMs());
        // Written back on every way out of change.
        struct Save {
            int fd;
            DeviceState& state;
            ~Save()
            {
                QByteArray out;
                QDataStream stream(&out, QIODevice::WriteOnly);
                stream << state;
                if (::pwrite(fd, out.constData(), std::size_t(out.size()), 0) != ssize_t(out.size())
                    || ::ftruncate(fd, off_t(out.size())) != 0)
                    std::abort();
                ::flock(fd, LOCK_UN);
                ::close(fd);
            }
        } save{fd, state};
        return change(state);
    }

private:
    QString m_path;
    DeviceState m_state;
};

// The controller behind an in-process stand-in on the program's manual clock: answers in order,
// each due a line time after the one before at the earliest; a read with nothing due waits the
// driver's own time (a quarter of a second) for one. A device that programs share keeps a clock
// of its own, which a read that waits moves on with the reader's.
class NoisyDevice : public platform::SimulatedDevice {
public:
    NoisyDevice(NoisyAnswers& answers, const QString& sharedPath) : m_answers(answers), m_store(sharedPath) {}

    int receive(const QByteArray& bytes) override
    {
        QByteArray line = bytes;
        while (line.endsWith('\r') || line.endsWith('\n'))
            line.chop(1);
        return m_store.with([&](DeviceState& state) {
            if (m_store.shared())
                m_answers.setCounts(state.counts);
            const Answer answer = m_answers.answer(line.trimmed());
            state.counts = m_answers.counts();
            if (answer.text.isEmpty())
                return 0;
            const qint64 due = std::max(now(state), state.lastDue) + answer.delayMs;
            state.lastDue = due;
            state.due.append({due, answer.text, answer.cutAt});
            return 0;
        });
    }

    int reply(QByteArray& bytes, int capacity) override
    {
        bytes.clear();
        return m_store.with([&](DeviceState& state) {
            auto& due = state.due;
            if (due.isEmpty() || due.front().atMs > now(state)) {
                const qint64 next = due.isEmpty() ? now(state) + kDriverWaitMs : due.front().atMs;
                const qint64 waited = std::clamp<qint64>(next - now(state), 0, kDriverWaitMs);
                platform::Clock::advance(waited);
                state.nowMs += m_store.shared() ? waited : 0;
            }
            while (!due.isEmpty() && due.front().atMs <= now(state)) {
                QByteArray& text = due.front().text;
                const qsizetype room = capacity - bytes.size();
                if (due.front().cutAt > 0 && room > 0) {
                    // The driver's time limit ends the read partway through this answer.
                    const qsizetype part = std::min<qsizetype>(due.front().cutAt, room);
                    bytes += text.left(part);
                    text.remove(0, part);
                    due.front().cutAt = 0;
                    due.front().atMs = now(state) + kCutRestMs;
                    state.lastDue = std::max(state.lastDue, due.front().atMs);
                    return int(platform::SimulatedDevice::TimeLimitReached);
                }
                if (text.size() > room) {
                    // A bus whose messages come in parts fills the buffer: the rest is the next read's.
                    // A message longer than the buffer always does.
                    if (m_answers.inParts() || text.size() > capacity) {
                        bytes += text.left(room);
                        text.remove(0, room);
                    }
                    break;
                }
                bytes += text;
                due.removeFirst();
            }
            return 0;
        });
    }

    // Waits, in real time, until it is this program's turn or the other has ended; false when
    // that takes far too long.
    bool awaitTurn(int program)
    {
        for (int waited = 0; waited < kTurnLimitMs; ++waited) {
            if (m_store.with([&](DeviceState& s) { return s.turn == program || (s.finished & (1 << (1 - program))) != 0; }))
                return true;
            QThread::msleep(1);
        }
        return false;
    }
    void passTurn(int program)
    {
        m_store.with([&](DeviceState& s) { s.turn = 1 - program; });
    }
    void finish(int program)
    {
        m_store.with([&](DeviceState& s) { s.finished |= 1 << program; });
    }

private:
    static constexpr qint64 kDriverWaitMs = 250;
    static constexpr int kTurnLimitMs = 120000;

    qint64 now(const DeviceState& state) const { return m_store.shared() ? state.nowMs : platform::Clock::tickMs(); }

    NoisyAnswers& m_answers;
    DeviceStore m_store;
};

// The program clock for the life of a schedule on the in-process bus.
class ManualClock {
public:
    ManualClock() { platform::Clock::useManualClock(); }
    ~ManualClock() { platform::Clock::useRealClock(); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
};

// Boxes (the link's failure report) are answered at once.
class QuietBoxes {
public:
    QuietBoxes()
    {
        platform::setMsgBoxHandler([](const QString&, int, const QString&) { return 1; });
    }
    ~QuietBoxes() { platform::setMsgBoxHandler(nullptr); }
    QuietBoxes(const QuietBoxes&) = delete;
    QuietBoxes& operator=(const QuietBoxes&) = delete;
};

QString shown(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

} // namespace

void LinkSchedule::Result::add(const Result& other)
{
    schedules += other.schedules;
    queries += other.queries;
    answered += other.answered;
    unanswered += other.unanswered;
    notSent += other.notSent;
    heldBack += other.heldBack;
    openings += other.openings;
    breaks += other.breaks;
    reads += other.reads;
    readsAnswered += other.readsAnswered;
    wrong += other.wrong;
    partial += other.partial;
    garbled += other.garbled;
    parted += other.parted;
    cut += other.cut;
    nulMessages += other.nulMessages;
    programMs += other.programMs;
    for (const QString& w : other.wrongReplies) {
        if (wrongReplies.size() < kWrongKept)
            wrongReplies << w;
    }
}

QString LinkSchedule::Result::summary() const
{
    return QStringLiteral("%1 schedules, %2 queries: %3 answered, %4 unanswered, %5 not sent (%6 held back for "
                          "events); %7 separate reads, %8 answered; %9 openings, %10 breaks; %11 identifications "
                          "garbled, %12 answers in parts, %13 reads cut, %14 messages with NULs; %15 wrong replies, "
                          "%16 partial lines handed on; %17 s")
        .arg(schedules)
        .arg(queries)
        .arg(answered)
        .arg(unanswered)
        .arg(notSent)
        .arg(heldBack)
        .arg(reads)
        .arg(readsAnswered)
        .arg(openings)
        .arg(breaks)
        .arg(garbled)
        .arg(parted)
        .arg(cut)
        .arg(nulMessages)
        .arg(wrong)
        .arg(partial)
        .arg(programMs / 1000);
}

const char* LinkSchedule::busName(Bus bus)
{
    switch (bus) {
    case Bus::Serial: return "serial";
    case Bus::Usb: return "usb";
    case Bus::Pci: return "pci";
    case Bus::Gpib: return "gpib";
    case Bus::Serial9600: return "ser9600";
    case Bus::Serial2400: return "ser2400";
    }
    return "";
}

namespace {

// Puts the device behind the in-process stand-in of bus, or takes it off (nullptr).
void install(LinkSchedule::Bus bus, platform::SimulatedDevice* device)
{
    if (bus == LinkSchedule::Bus::Usb)
        platform::drivers::installUsbDevice(0, device);
    else if (bus == LinkSchedule::Bus::Pci)
        platform::drivers::installPciBoard(0, device);
    else if (bus == LinkSchedule::Bus::Gpib)
        platform::gpib::installInstrument(kGpibAddress, device);
}

BUS_TYPE busTypeOf(LinkSchedule::Bus bus)
{
    switch (bus) {
    case LinkSchedule::Bus::Serial:
    case LinkSchedule::Bus::Serial9600:
    case LinkSchedule::Bus::Serial2400: return BUS_TYPE_RS232;
    case LinkSchedule::Bus::Usb: return BUS_TYPE_USB;
    case LinkSchedule::Bus::Pci: return BUS_TYPE_PCI;
    case LinkSchedule::Bus::Gpib: return BUS_TYPE_GPIB;
    }
    return BUS_TYPE_NONE;
}

// Counts a reply that is not the one expected, keeping the first few: a strict part of what was
// expected (a line handed on before its end) apart from a reply to another question.
void check(LinkSchedule::Result& result, const QString& reply, const QString& expected, const QString& what)
{
    const QString got = reply.trimmed();
    if (got == expected)
        return;
    const bool part = !got.isEmpty() && expected.contains(got);
    ++(part ? result.partial : result.wrong);
    if (result.wrongReplies.size() < kWrongKept)
        result.wrongReplies << QStringLiteral("%1%2 -> %3").arg(part ? QStringLiteral("part: ") : QString(), what, shown(reply));
}

} // namespace

namespace {

// The environment variable that makes a test program the second program of a shared schedule:
// "<bus> <host> <seed> <steps> <loss> <state file>".
const char* const kChildVariable = "KVL_SCHEDULE_CHILD";

// One program's part of a schedule: program 0, or the second program (1) of a shared device whose
// state lies in statePath.
LinkSchedule::Result runProgram(LinkSchedule::Bus bus, LinkSchedule::Host host, quint32 seed, int steps,
                                int steadyLossPercent, LinkSchedule::Sharing sharing, int program,
                                const QString& statePath)
{
    using Bus = LinkSchedule::Bus;
    using Host = LinkSchedule::Host;
    using Sharing = LinkSchedule::Sharing;
    LinkSchedule::Result result;
    result.schedules = program == 0 ? 1 : 0;
    QuietBoxes boxes;
    const bool serial = LinkSchedule::isSerial(bus);
    const int baud = bus == Bus::Serial9600 ? 9600 : bus == Bus::Serial2400 ? 2400 : 0;
    NoisyAnswers answers(seed, steadyLossPercent,
                         baud > 0 ? Line::PacedSerial : serial ? Line::Serial : Line::MessageBus);
    if (program > 0)
        answers.reseedFates(seed * 40503u + 977u);
    const bool queriesOnly = steadyLossPercent >= 0;
    const bool otherProgram = sharing == Sharing::TwoPrograms;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<NoisyDevice> device;
    std::unique_ptr<ScriptedController> controller;
    const BUS_TYPE busType = busTypeOf(bus);
    if (!serial) {
        clock = std::make_unique<ManualClock>();
        device = std::make_unique<NoisyDevice>(answers, otherProgram ? statePath : QString());
        install(bus, device.get());
    } else {
        controller = std::make_unique<ScriptedController>([&answers](const QByteArray& line) {
            const Answer a = answers.answer(line);
            return ScriptedController::Answer{a.text, a.delayMs, a.perCharMs};
        });
        if (!controller->isOpen())
            return result;
        controller->setReadBaud(baud);
        controller->setWriteBaud(baud);
        qputenv("KVL_COM" + QByteArray::number(kSerialPort), controller->slavePath().toLocal8Bit());
    }
    const QString identification = QString::fromLatin1(answers.identification());

    // The steps, run as the host runs them.
    const auto schedule = [&] {
        std::mt19937 caller(seed * 2654435761u + 1 + quint32(program));
        // One control a program, or two of this program on the device.
        struct Control {
            std::unique_ptr<KVLComm> comm = std::make_unique<KVLComm>();
            // Some hosts open the link alone, as the PCI bus is opened, after closing it.
            bool openAlone = false;
            // The answers of plain queries no separate read of this control has handed on yet.
            QSet<QString> unreadPlainAnswers;
        };
        std::vector<Control> controls(sharing == Sharing::TwoControls ? 2 : 1);
        for (Control& c : controls)
            c.openAlone = !queriesOnly && caller() % 3 == 0;
        // Drawn apart, so that a seed's other steps stay as they were: some hosts send files.
        std::mt19937 sender(seed * 2654435769u + 11 + quint32(program));
        const bool sendsFiles = !queriesOnly && baud == 0 && sender() % 4 == 0;
        const auto open = [&](Control& c) {
            ++result.openings;
            c.comm->setBusType(busType);
            c.comm->setCommPort(kSerialPort);
            if (baud > 0)
                c.comm->setSettings(QStringLiteral("%1,n,8,1").arg(baud));
            c.comm->setDeviceID(bus == Bus::Gpib ? kGpibAddress : 0);
            if (c.openAlone) {
                c.comm->KVLClose();
            } else {
                c.comm->KVLInit();
            }
            c.comm->KVLOpen();
        };
        if (otherProgram && !device->awaitTurn(program))
            return;
        for (Control& c : controls)
            open(c);
        const qint64 began = platform::Clock::tickMs();
        for (int step = 0; step < steps; ++step) {
            const bool events = host == Host::EventLoop;
            if (otherProgram) {
                // The other program's turn now and then, as two programs take the lock in turn.
                if (caller() % 3 == 0)
                    device->passTurn(program);
                if (!device->awaitTurn(program)) {
                    ++result.wrong;
                    result.wrongReplies << QStringLiteral("seed %1: the other program never gave its turn back").arg(seed);
                    break;
                }
            }
            Control& c = controls[controls.size() > 1 ? caller() % controls.size() : 0];
            KVLComm& comm = *c.comm;
            if (!comm.IsOpen() || comm.BusType() != busType) {
                ++result.breaks;
                if (events)
                    QCoreApplication::processEvents();
                open(c);
                continue;
            }
            // Most steps are a go of their own; some follow the one before without events between.
            if (caller() % 4 != 0 && events)
                QCoreApplication::processEvents();
            if (sendsFiles && sender() % 50 == 0) {
                // A file send: nothing read back; a later separate read may hand on any of it.
                const int fileAxis = 1 + int(sender() % kAxes);
                for (const QString& a : answers.nextAnswersOf(fileAxis, kBurstQueries))
                    c.unreadPlainAnswers.insert(a);
                comm.SendAscii(QStringLiteral("VE\r"));
                for (int i = 0; i < kBurstQueries; ++i)
                    comm.SendAscii(QStringLiteral("%1TP?\r").arg(fileAxis));
            }
            const int roll = queriesOnly ? 0 : int(caller() % 100);
            const int axis = 1 + int(caller() % kAxes);
            const QString who = sharing == Sharing::Alone
                                    ? QString()
                                    : QStringLiteral("program %1 control %2 ").arg(program).arg(&c - controls.data());
            const QString where = QStringLiteral("seed %1 %2step %3: ").arg(seed).arg(who).arg(step);
            if (roll < 72) {
                static const char* const spellings[] = {"VE?", "ve?", "VE ?", "0VE?", "1VE?", "12VE?"};
                const bool identifying = roll >= 60;
                const QString query = identifying ? QString::fromLatin1(spellings[caller() % std::size(spellings)])
                                                  : QStringLiteral("%1TP?").arg(axis);
                QString reply = QStringLiteral("untouched");
                const int status = comm.SendReadAscii(query + QLatin1Char('\r'), reply);
                ++result.queries;
                QString expected;
                if (status == 0) {
                    ++result.answered;
                    expected = identifying ? identification : answers.lastAnswerOf(axis);
                } else if (status == KVLComm::QueryNotSent) {
                    ++result.notSent;
                    result.heldBack += comm.WaitsForEvents() ? 1 : 0;
                    expected = QStringLiteral("untouched");
                } else {
                    ++result.unanswered;
                    // No value: empty, or untouched where the link was already down.
                    expected = reply == QStringLiteral("untouched") ? reply : QString();
                }
                check(result, reply, expected, where + QStringLiteral("%1 (status %2)").arg(query).arg(status));
            } else if (roll < 80) {
                // A terminal's query: sent plain and read back separately, whole; the answer of
                // this send or of one whose read came back empty before it.
                const QString query = QStringLiteral("%1TP?").arg(axis);
                if (comm.SendAscii(query + QLatin1Char('\r')) == 0) {
                    QString reply = QStringLiteral("untouched");
                    const int status = comm.ReadAscii(reply);
                    ++result.reads;
                    result.readsAnswered += status == 0 ? 1 : 0;
                    c.unreadPlainAnswers.insert(answers.lastAnswerOf(axis));
                    const QString got = reply.trimmed();
                    QString expected = status != 0 ? QString() : QStringLiteral("a plain answer");
                    if (status == 0) {
                        // The answer itself, or one it is part of ("2.5" of "2.51").
                        const auto whole = c.unreadPlainAnswers.contains(got)
                            ? c.unreadPlainAnswers.constFind(got)
                            : std::find_if(c.unreadPlainAnswers.cbegin(), c.unreadPlainAnswers.cend(),
                                           [&got](const QString& a) { return a.contains(got); });
                        if (whole != c.unreadPlainAnswers.cend())
                            expected = *whole;
                        if (expected == got)
                            c.unreadPlainAnswers.remove(got);
                    }
                    check(result, reply, expected,
                          where + QStringLiteral("%1 read separately (status %2)").arg(query).arg(status));
                }
            } else if (roll < 88) {
                comm.SendAscii(QStringLiteral("%1%2\r").arg(axis).arg(caller() % 2 ? QStringLiteral("ST") : QStringLiteral("MV+")));
            } else if (roll < 95) {
                comm.SendAscii(QStringLiteral("VE\r"));
            } else {
                open(c);
            }
        }
        result.programMs += platform::Clock::tickMs() - began;
        // The other program goes on alone once this one's controls are gone.
        controls.clear();
        if (otherProgram)
            device->finish(program);
    };
    if (host == Host::EventLoop) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            schedule();
            loop.quit();
        });
        loop.exec();
    } else {
        schedule();
    }
    const Trouble trouble = answers.trouble();
    result.garbled = trouble.garbled;
    result.parted = trouble.parted;
    result.cut = trouble.cut;
    result.nulMessages = trouble.nulMessages;
    if (!serial)
        install(bus, nullptr);
    else
        qunsetenv("KVL_COM" + QByteArray::number(kSerialPort));
    return result;
}

// A result as lines of text, for the second program to hand to the first, and back.
QByteArray resultLines(const LinkSchedule::Result& r)
{
    QByteArray line = "result";
    for (const qint64 n : {qint64(r.queries), qint64(r.answered), qint64(r.unanswered), qint64(r.notSent),
                           qint64(r.heldBack), qint64(r.openings), qint64(r.breaks), qint64(r.reads),
                           qint64(r.readsAnswered), qint64(r.wrong), qint64(r.partial), qint64(r.garbled),
                           qint64(r.parted), r.programMs})
        line += ' ' + QByteArray::number(n);
    line += '\n';
    for (const QString& w : r.wrongReplies)
        line += "wrong " + w.toUtf8().replace('\n', ' ') + '\n';
    return line;
}

LinkSchedule::Result resultOf(const QByteArray& output)
{
    LinkSchedule::Result r;
    bool found = false;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("wrong ")) {
            r.wrongReplies << QString::fromUtf8(line.mid(6));
            continue;
        }
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 15 || f.at(0) != "result")
            continue;
        found = true;
        int* const fields[] = {&r.queries, &r.answered, &r.unanswered, &r.notSent, &r.heldBack, &r.openings,
                               &r.breaks, &r.reads, &r.readsAnswered, &r.wrong, &r.partial, &r.garbled, &r.parted};
        for (std::size_t i = 0; i < std::size(fields); ++i)
            *fields[i] = f.at(qsizetype(i) + 1).toInt();
        r.programMs = f.at(14).toLongLong();
    }
    if (!found) {
        ++r.wrong;
        r.wrongReplies << QStringLiteral("the second program ended without its result: %1")
                              .arg(QString::fromLocal8Bit(output.right(300)));
    }
    return r;
}

} // namespace

const char* LinkSchedule::sharingName(Sharing sharing)
{
    switch (sharing) {
    case Sharing::Alone: return "alone";
    case Sharing::TwoControls: return "2 controls";
    case Sharing::TwoPrograms: return "2 programs";
    }
    return "";
}

LinkSchedule::Result LinkSchedule::run(Bus bus, Host host, quint32 seed, int steps, int steadyLossPercent,
                                       Sharing sharing)
{
    // A serial port is one program's alone.
    if (isSerial(bus) && sharing != Sharing::Alone)
        return Result{};
    // Each schedule is a machine of its own: what the controls of one left with the lock for the
    // next holder is not handed to the next schedule's fresh controller.
    QTemporaryDir folder;
    const QByteArray formerLockFolder = qgetenv("KVL_LOCK_DIR");
    qputenv("KVL_LOCK_DIR", QFile::encodeName(folder.path()));
    struct RestoreLockFolder {
        QByteArray former;
        ~RestoreLockFolder() { qputenv("KVL_LOCK_DIR", former); }
    } restore{formerLockFolder};
    if (sharing != Sharing::TwoPrograms)
        return runProgram(bus, host, seed, steps, steadyLossPercent, sharing, 0, QString());
    const QString statePath = folder.filePath(QStringLiteral("device"));
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("%1 %2 %3 %4 %5 %6")
                                                        .arg(int(bus))
                                                        .arg(int(host))
                                                        .arg(seed)
                                                        .arg(steps)
                                                        .arg(steadyLossPercent)
                                                        .arg(statePath));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::SeparateChannels);
    second.start(QCoreApplication::applicationFilePath(), {});
    Result result = runProgram(bus, host, seed, steps, steadyLossPercent, sharing, 0, statePath);
    if (!second.waitForFinished(180000))
        second.kill();
    result.add(resultOf(second.readAllStandardOutput()));
    return result;
}

int LinkSchedule::runChildPart()
{
    const QList<QByteArray> f = qgetenv(kChildVariable).split(' ');
    if (f.size() < 6)
        return -1;
    const Result r = runProgram(Bus(f.at(0).toInt()), Host(f.at(1).toInt()), f.at(2).toUInt(), f.at(3).toInt(),
                                f.at(4).toInt(), Sharing::TwoPrograms, 1, QString::fromLocal8Bit(f.mid(5).join(' ')));
    const QByteArray lines = resultLines(r);
    std::fwrite(lines.constData(), 1, std::size_t(lines.size()), stdout);
    std::fflush(stdout);
    return 0;
}
