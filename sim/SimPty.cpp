/*
 * Serves a SimController through a pseudo-terminal master that it reads and writes without
 * blocking. Bytes from the host pass straight to the controller, or wait in m_in when the line is
 * paced. Replies go straight into m_pending, or wait in m_out when they are paced, late, dribbled
 * or relayed. The single-shot m_paceTimer, which scheduleNext arms for the earliest due time, runs
 * deliverDue to move due bytes on in both directions. flushPending writes m_pending to the master
 * and lets the write notifier finish the job when the master is full. All due times are
 * nanoseconds on m_lineClock.
 */
#include "sim/SimPty.h"

#include "sim/SimController.h"

#include <QSocketNotifier>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

SimPty::SimPty(SimController* controller, QObject* parent)
    : QObject(parent)
{
    // With no controller given, the terminal makes its own and keeps it in m_own; m_controller is
    // a QPointer, so later calls test it before use.
    if (!controller) {
        m_own = std::make_unique<SimController>();
        controller = m_own.get();
    }
    m_controller = controller;
    connect(controller, &SimController::replyReady, this, &SimPty::writeReplies);
    connect(controller, &SimController::vanished, this, &SimPty::close);
    connect(controller, &SimController::lineReceived, this, &SimPty::logReceived);
    // Started once, here, so every freeAt, relayedAt and due value in both Paced queues is
    // measured from the same origin, even across close() and open().
    m_lineClock.start();
    m_paceTimer = new QTimer(this);
    // Single-shot: scheduleNext restarts it for each earliest deadline rather than letting it
    // tick.
    m_paceTimer->setSingleShot(true);
    m_paceTimer->setTimerType(Qt::PreciseTimer);
    connect(m_paceTimer, &QTimer::timeout, this, &SimPty::deliverDue);
}

SimPty::~SimPty()
{
    close();
}

bool SimPty::open()
{
    if (isOpen())
        return true;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const char* name = nullptr;
    // The slave's name is known only after grantpt and unlockpt succeed; on any failure errno from
    // that call becomes errorString() and the master is closed again.
    if (grantpt(master) != 0 || unlockpt(master) != 0 || !(name = ptsname(master))) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(master);
        return false;
    }
    const QByteArray path(name);
    // Holding the slave open keeps the master readable while no serial port has it open.
    const int slave = ::open(path.constData(), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(master);
        return false;
    }
    // Raw, so nothing the controller writes is echoed back to it or altered.
    termios settings{};
    if (tcgetattr(slave, &settings) == 0) {
        cfmakeraw(&settings);
        cfsetispeed(&settings, B19200);
        cfsetospeed(&settings, B19200);
        tcsetattr(slave, TCSANOW, &settings);
    }
    // Non-blocking, so readMaster's loop ends on EAGAIN and flushPending stops when the master is
    // full, instead of stalling the event loop.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    m_master = master;
    m_slave = slave;
    m_slavePath = QString::fromLocal8Bit(path);
    m_error.clear();
    m_readNotifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &SimPty::readMaster);
    m_writeNotifier = new QSocketNotifier(master, QSocketNotifier::Write, this);
    // Off until flushPending leaves bytes unwritten; left on, it would fire whenever the master
    // merely has room.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &SimPty::flushPending);
    return true;
}

void SimPty::close()
{
    if (!isOpen())
        return;
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    ::close(m_master);
    ::close(m_slave);
    m_master = -1;
    m_slave = -1;
    m_pending.clear();
    // Fresh queues drop bytes still waiting and reset freeAt and relayedAt, so a reopened terminal
    // starts with an idle line and relay.
    m_in = Paced();
    m_out = Paced();
    m_paceTimer->stop();
    emit closed();
}

void SimPty::setBaud(int baud)
{
    // Negative rates count as 0, that is unpaced.
    m_baud = baud > 0 ? baud : 0;
    // Unpaced, the line takes all that waits at once.
    if (m_baud == 0 && m_readNotifier && !m_readNotifier->isEnabled()) {
        m_readNotifier->setEnabled(true);
        readMaster();
    }
}

qint64 SimPty::characterNs(int baud)
{
    // Ten bit-times per character; at 19200 baud that is 10,000,000,000 / 19200 = 520,833 ns,
    // about 0.52 ms.
    return baud > 0 ? 10 * qint64(1000000000) / baud : 0;
}

void SimPty::setLateEvery(int n, int lateMs)
{
    m_lateEvery = std::max(0, n);
    m_lateNs = qint64(std::max(0, lateMs)) * 1000000;
}

void SimPty::setDribble(int ms)
{
    m_dribbleNs = qint64(std::max(0, ms)) * 1000000;
}

void SimPty::setRelay(int ms)
{
    m_relayNs = qint64(std::max(0, ms)) * 1000000;
}

void SimPty::Paced::append(const QByteArray& more, qint64 now, qint64 perChar, qint64 relayGap)
{
    // A new chunk starts no earlier than the end of what is still on the line. Example: now 0,
    // freeAt 0, perChar 520,833 and 3 bytes give due times 520,833, 1,041,666 and 1,562,499, and
    // freeAt ends at 1,562,499.
    qint64 at = std::max(now, freeAt);
    for (qsizetype i = 0; i < more.size(); ++i) {
        at += perChar;
        if (relayGap > 0) {
            // The relay holds what comes faster than it passes it on; the line itself stays free.
            relayedAt = std::max(at, relayedAt + relayGap);
            due.push_back(relayedAt);
        } else {
            due.push_back(at);
        }
    }
    bytes += more;
    // freeAt follows the line time `at`, not relayedAt, so the relay's backlog never delays the
    // line itself.
    freeAt = at;
}

QByteArray SimPty::Paced::takeDue(qint64 now)
{
    qsizetype count = 0;
    // Only the leading run of due bytes is taken, so bytes leave in the order they came even if a
    // later one's time has already passed; due and bytes grow together, one entry per byte, so
    // count also measures the front of bytes.
    while (!due.empty() && due.front() <= now) {
        due.pop_front();
        ++count;
    }
    const QByteArray taken = bytes.left(count);
    bytes.remove(0, count);
    return taken;
}

void SimPty::readMaster()
{
    char buffer[4096];
    while (isOpen()) {
        // A paced line takes the host's characters only as fast as it carries them: the rest wait
        // in the host's own buffer, which fills when the host writes faster than the line.
        qsizetype room = qsizetype(sizeof buffer);
        // Example: with kReceiveFifo at 16 and 10 bytes waiting in m_in, at most 6 more are read;
        // at 0 room the notifier goes off and the rest stays in the kernel's buffer.
        if (m_baud > 0) {
            room = kReceiveFifo - m_in.bytes.size();
            m_readNotifier->setEnabled(room > 0);
            if (room <= 0)
                return;
        }
        const ssize_t n = ::read(m_master, buffer, size_t(room));
        if (n > 0) {
            const QByteArray bytes(buffer, static_cast<qsizetype>(n));
            // The shortcut holds only while nothing paced is left over from an earlier baud
            // setting, so new bytes never overtake queued ones.
            if (m_baud == 0 && m_in.bytes.isEmpty()) {
                m_charsIn += bytes.size();
                if (m_controller)
                    m_controller->receive(bytes);
            } else {
                m_in.append(bytes, m_lineClock.nsecsElapsed(), characterNs(m_baud));
                scheduleNext();
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Also ends on n == 0 and on any error other than EINTR.
        break; // EAGAIN: all read
    }
}

void SimPty::writeReplies()
{
    if (!isOpen() || !m_controller)
        return;
    // One reply at a time, so each is logged as it starts out.
    while (m_controller && m_controller->pendingReplies() > 0) {
        const QByteArray reply = m_controller->takeReply();
        if (m_log)
            m_log(logLine(false, reply));
        // The counter advances only while lateness is on. With n = 3 the 3rd, 6th and 9th replies
        // are late, and because their start is pushed back, freeAt makes the replies after them
        // wait too.
        const bool late = m_lateEvery > 0 && ++m_repliesOut % m_lateEvery == 0;
        // The direct path is taken only while m_out is empty, so an unpaced reply cannot overtake
        // one still queued.
        if (m_baud == 0 && m_dribbleNs == 0 && m_relayNs == 0 && m_out.bytes.isEmpty() && !late) {
            m_charsOut += reply.size();
            m_pending += reply;
        } else {
            // The slower of line and dribble sets the per-character time: at 19200 baud (0.52 ms)
            // with a 5 ms dribble, each character takes 5 ms.
            m_out.append(reply, m_lineClock.nsecsElapsed() + (late ? m_lateNs : 0),
                         std::max(characterNs(m_baud), m_dribbleNs), m_relayNs);
        }
    }
    // Writes any replies that took the direct path, then arms the timer for those that were
    // queued.
    flushPending();
    scheduleNext();
}

// Hands on what the line has carried by now, in both directions.
void SimPty::deliverDue()
{
    const qint64 now = m_lineClock.nsecsElapsed();
    // Replies are handed on before the controller is given new input.
    const QByteArray out = m_out.takeDue(now);
    if (!out.isEmpty()) {
        m_charsOut += out.size();
        m_pending += out;
        flushPending();
    }
    const QByteArray in = m_in.takeDue(now);
    if (!in.isEmpty()) {
        m_charsIn += in.size();
        if (m_controller)
            m_controller->receive(in); // may close the terminal or queue replies
        // The FIFO has shrunk, so host bytes held back while it was full are read now; readMaster
        // switches the notifier on again.
        if (m_readNotifier && !m_readNotifier->isEnabled())
            readMaster();
    }
    scheduleNext();
}

void SimPty::scheduleNext()
{
    if (!isOpen())
        return;
    // -1 marks that nothing is waiting, since due times on the elapsed clock are never negative.
    qint64 next = -1;
    if (!m_in.due.empty())
        next = m_in.due.front();
    if (!m_out.due.empty())
        next = next < 0 ? m_out.due.front() : std::min(next, m_out.due.front());
    if (next < 0) {
        m_paceTimer->stop();
        return;
    }
    const qint64 waitNs = next - m_lineClock.nsecsElapsed();
    // Whole milliseconds, rounded up: a character is never handed on before its time.
    const int waitMs = waitNs <= 0 ? 0 : int((waitNs + 999999) / 1000000);
    // Restarts only when the timer is idle or due later than this deadline, so a later deadline
    // never pushes back an earlier one.
    if (!m_paceTimer->isActive() || m_paceTimer->remainingTime() > waitMs)
        m_paceTimer->start(waitMs);
}

void SimPty::logReceived(const QByteArray& line)
{
    if (m_log)
        m_log(logLine(true, line));
}

QString SimPty::logLine(bool received, const QByteArray& text)
{
    // Bytes below 0x20 other than CR and LF, and bytes from 0x7F up, show as two lowercase hex
    // digits, for example 0x03 as "\x03" and 0xFF as "\xff".
    QString shown;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r')
            shown += QLatin1String("\\r");
        else if (c == '\n')
            shown += QLatin1String("\\n");
        else if (u < 0x20 || u >= 0x7F)
            shown += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            shown += QLatin1Char(c);
    }
    // The stamp is the wall-clock time at the moment of logging.
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"))
        + (received ? QLatin1String(" in  ") : QLatin1String(" out ")) + shown;
}

void SimPty::flushPending()
{
    while (isOpen() && !m_pending.isEmpty()) {
        const ssize_t n = ::write(m_master, m_pending.constData(), static_cast<size_t>(m_pending.size()));
        if (n > 0) {
            // A partial write removes only what the master took; the rest is tried again.
            m_pending.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // full: wait until the master is writable again
    }
    // Writability is watched only while bytes wait, so the notifier calls this again once the
    // master has room.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_pending.isEmpty());
}
