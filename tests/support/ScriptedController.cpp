/*
 * Reads what the host writes to the master side of the pseudo-terminal on a thread of its own. It
 * splits the bytes into lines at CR or LF and hands each line to lineIn, which queues the script's
 * answer as Due entries timed on clockMs. Each pass of run() does three things: it works out under
 * m_mutex how much a paced read line has carried, writes every answer that has fallen due, and
 * writes the flood chunk. It then polls for at most 20 ms, or less when an answer or a paced chunk
 * falls due sooner.
 */
#include "tests/support/ScriptedController.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

qint64 nowNs()
{
    // The origin starts on the first call in the process, so every instance and thread reads the
    // same clock.
    static const QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin.nsecsElapsed();
}

qint64 nowMs()
{
    return nowNs() / 1000000;
}

constexpr qint64 kReadChunk = 4096;
// A paced line's characters are taken this many at a time, as a UART's FIFO hands them on.
constexpr qint64 kPacedChunk = 16;
constexpr qint64 kSavedNs = 2000000;

} // namespace

qint64 ScriptedController::clockMs()
{
    return nowMs();
}

ScriptedController::ScriptedController(Script script) : m_script(std::move(script))
{
    // No thread runs when the pty failed to open, and the destructor then has nothing to join.
    if (m_pty.isOpen())
        m_thread = std::thread([this] { run(); });
}

ScriptedController::~ScriptedController()
{
    // run() looks at m_stop once a pass, so the join waits about one pass.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void ScriptedController::setFlood(const QByteArray& chunk)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flood = chunk;
}

void ScriptedController::setReadBaud(int baud)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readBaud = std::max(0, baud);
    // The line counts as empty from here, so the first paced take waits for a full chunk.
    m_lineFreeNs = nowNs();
}

void ScriptedController::setWriteBaud(int baud)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeBaud = std::max(0, baud);
}

QList<QByteArray> ScriptedController::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

qint64 ScriptedController::receivedAt(const QByteArray& line) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qsizetype at = m_lines.indexOf(line);
    // m_lineTimes is appended beside m_lines, so the same index gives a line's time.
    return at < 0 ? -1 : m_lineTimes.at(at);
}

void ScriptedController::lineIn(const QByteArray& line, qint64 now)
{
    // Called from run() with m_mutex held.
    m_lines.append(line);
    m_lineTimes.append(now);
    const Answer answer = m_script ? m_script(line) : Answer{};
    if (answer.text.isEmpty())
        return;
    // Lines are worked through one at a time: a late answer holds up the answers after it.
    const qint64 start = std::max(now, m_busyUntil) + answer.delayMs;
    if (answer.perCharMs <= 0 && m_writeBaud > 0) {
        // The characters due in the same millisecond go out together.
        qint64 at = start;
        QByteArray group;
        for (qsizetype i = 0; i < answer.text.size(); ++i) {
            // At ten bit-times a character and 115200 baud, i * 10000 / 115200 is 0 for the first
            // 12 characters, so they go out in one write at start.
            const qint64 due = start + i * 10000 / m_writeBaud;
            if (due != at && !group.isEmpty())
                m_due.push_back({at, std::exchange(group, QByteArray())});
            at = due;
            group.append(answer.text.at(i));
        }
        m_due.push_back({at, group});
        // The line is busy until the last character has gone: 6 characters at 9600 baud end 60000
        // / 9600 = 6 ms after start.
        m_busyUntil = start + answer.text.size() * 10000 / m_writeBaud;
        return;
    }
    if (answer.perCharMs <= 0) {
        m_due.push_back({start, answer.text});
        m_busyUntil = start;
        return;
    }
    for (qsizetype i = 0; i < answer.text.size(); ++i)
        m_due.push_back({start + i * answer.perCharMs, answer.text.mid(i, 1)});
    // The line is busy until the last character's own time: six characters at 150 ms go out at
    // start, start + 150, and so on up to start + 750.
    m_busyUntil = start + (answer.text.size() - 1) * answer.perCharMs;
}

void ScriptedController::run()
{
    const int fd = m_pty.masterFd();
    while (!m_stop) {
        QByteArray flood;
        qint64 wait = 20;
        qint64 readable = kReadChunk;
        qint64 perCharNs = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            flood = m_flood;
            if (m_readBaud > 0) {
                // What the line has carried since the last take; an idle line saves up no more
                // than a chunk or two milliseconds' worth.
                perCharNs = std::max<qint64>(1, 10 * qint64(1000000000) / m_readBaud);
                const qint64 ns = nowNs();
                // At 19200 baud, 2 ms holds only 3 characters, so the saving stays at one chunk of
                // 16.
                const qint64 saved = std::max(kPacedChunk, kSavedNs / perCharNs);
                m_lineFreeNs = std::max(m_lineFreeNs, ns - saved * perCharNs);
                readable = (ns - m_lineFreeNs) / perCharNs;
                if (readable < kPacedChunk) {
                    // At 19200 baud a character takes 520833 ns. With 5 carried, this waits (11 *
                    // 520833 + 999999) / 1000000 = 6 ms, the time until 16 have come, and reads
                    // nothing this pass.
                    wait = std::min<qint64>(wait, ((kPacedChunk - readable) * perCharNs + 999999) / 1000000);
                    readable = 0;
                }
            }
            const qint64 now = nowMs();
            // Due answers in the order they fell due.
            std::stable_sort(m_due.begin(), m_due.end(), [](const Due& a, const Due& b) { return a.atMs < b.atMs; });
            while (!m_due.empty() && m_due.front().atMs <= now) {
                const QByteArray bytes = m_due.front().bytes;
                m_due.erase(m_due.begin());
                // The entry is already erased, so bytes the master refuses are neither tried again
                // nor counted.
                if (m_pty.writeMaster(bytes))
                    m_sent += bytes.size();
            }
            if (!m_due.empty())
                wait = std::min<qint64>(wait, m_due.front().atMs - now);
        }
        if (!flood.isEmpty()) {
            const ssize_t n = ::write(fd, flood.constData(), size_t(flood.size()));
            if (n > 0)
                m_sent += n;
        }
        // While flooding, also wake as soon as the line takes more, rather than spin on a full one.
        const short in = readable > 0 ? POLLIN : 0;
        // With nothing readable and no flood, the poll watches no events and only sleeps out the
        // wait.
        pollfd p{fd, short(flood.isEmpty() ? in : in | POLLOUT), 0};
        const int ready = ::poll(&p, 1, int(std::max<qint64>(wait, 0)));
        if (ready <= 0)
            continue;
        // A POLLOUT wake goes round to write the flood again. A hang-up is reported whatever was
        // asked for, so the loop sleeps rather than spin.
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
                ::poll(nullptr, 0, 10); // hang-up: the host has the slave closed
            continue;
        }
        char buf[kReadChunk];
        const ssize_t n = ::read(fd, buf, size_t(std::min(readable, kReadChunk)));
        if (n <= 0) {
            // EAGAIN and EINTR go round at once; other errors sleep 10 ms first.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                ::poll(nullptr, 0, 10);
            continue;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (perCharNs > 0)
            m_lineFreeNs += n * perCharNs;
        const qint64 now = nowMs();
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buf[i];
            if (c == '\r' || c == '\n') {
                if (!m_partial.isEmpty())
                    lineIn(std::exchange(m_partial, QByteArray()), now);
            } else {
                m_partial.append(c);
            }
        }
    }
}
