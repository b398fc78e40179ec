#include "platform/kernel/MachineLock.h"

#include "platform/kernel/Clock.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The state of one name, shared by every MachineLock of that name in this process.
// threadMutex keeps the threads of this process apart; the flock on fd keeps processes apart.
// depth and the flocks are only touched by the thread that owns threadMutex.
//
// flock is not fair: a process that lets go and takes the lock again at once would beat one that
// waits, every time. So a take goes through a turnstile, a second lock file: it is held from before
// the wait on the lock until the lock is had, and a holder's next take queues behind it there.
struct LockState {
    int fd = -1;
    bool writable = false; // the file can carry the note
    int turnstileFd = -1; // -1 when it could not be opened: the lock works, only less fairly
    std::recursive_mutex threadMutex;
    std::atomic<std::thread::id> owner{};
    int depth = 0;
    int handles = 0; // MachineLock objects using this state (guarded by the registry mutex)
};

// The note of each lock that the file cannot carry, by lock file path (guarded by the registry
// mutex).
std::map<QString, QByteArray>& localNotes()
{
    static std::map<QString, QByteArray> notes;
    return notes;
}

std::atomic<bool> g_problemReported{false};

std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

// Lock file path -> state.
std::map<QString, LockState*>& registry()
{
    static std::map<QString, LockState*> r;
    return r;
}

// A name is used as a file name: path separators become underscores.
QString fileNameFor(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('/'), QLatin1Char('_'));
    n.replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String(".."))
        n = QStringLiteral("_") + n;
    return n + QStringLiteral(".lock");
}

// A lock file opened: the descriptor (-1 when it could not be used, with the reason), and whether
// it may carry the holders' note.
struct OpenedFile {
    int fd = -1;
    bool writable = false;
    QString reason;
};

int openNoFollow(const QByteArray& native, int flags, mode_t mode = 0)
{
    int fd;
    do {
        // Never through a link (anyone can set one in a shared folder), and never blocked by a
        // pipe put in the file's place.
        fd = ::open(native.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

QString reasonOf(int error)
{
    if (error == ELOOP)
        return QStringLiteral("it is a symbolic link");
    if (error == EISDIR)
        return QStringLiteral("it is a folder");
    return QString::fromLocal8Bit(std::strerror(error));
}

OpenedFile openLockFile(const QString& path)
{
    OpenedFile opened;
    const QByteArray native = QFile::encodeName(path);
    // Only what is there already is looked at more closely: a device or a pipe is not opened.
    struct stat before {};
    if (::lstat(native.constData(), &before) == 0) {
        if (S_ISLNK(before.st_mode)) {
            opened.reason = reasonOf(ELOOP);
            return opened;
        }
        if (!S_ISREG(before.st_mode)) {
            opened.reason = S_ISDIR(before.st_mode) ? reasonOf(EISDIR) : QStringLiteral("it is not a regular file");
            return opened;
        }
    }
    bool created = false;
    int fd = openNoFollow(native, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd >= 0)
        created = true;
    else if (errno == EEXIST)
        fd = openNoFollow(native, O_RDWR);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // Another user's lock file that this user may not write: a read-only descriptor takes the
        // same lock, though it cannot carry the note.
        fd = openNoFollow(native, O_RDONLY);
    } else {
        opened.writable = fd >= 0;
    }
    if (fd < 0) {
        opened.reason = reasonOf(errno);
        return opened;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        opened.reason = S_ISDIR(st.st_mode) ? reasonOf(EISDIR) : QStringLiteral("it is not a regular file");
        ::close(fd);
        return opened;
    }
    // Let every user of the machine share the lock, but only a file made here: another's file
    // keeps its mode (umask may have narrowed ours).
    if (created)
        ::fchmod(fd, 0666);
    // A file with another name elsewhere is somebody's file, not a lock: it is never written.
    if (st.st_nlink > 1)
        opened.writable = false;
    opened.fd = fd;
    return opened;
}

bool lockFile(int fd, bool wait)
{
    if (fd < 0)
        return true;
    int r;
    do {
        r = ::flock(fd, wait ? LOCK_EX : (LOCK_EX | LOCK_NB));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

void unlockFile(int fd)
{
    if (fd < 0)
        return;
    int r;
    do {
        r = ::flock(fd, LOCK_UN);
    } while (r != 0 && errno == EINTR);
}

// Tries take until it succeeds or deadline on the program clock has passed.
bool takeBy(qint64 deadline, const std::function<bool()>& take)
{
    for (;;) {
        if (take())
            return true;
        const qint64 left = deadline - Clock::tickMs();
        if (left <= 0)
            return false;
        // The holder gives no signal when it lets go: look again every few milliseconds (with the
        // test clock, in long steps, so a test of the limit takes little real time).
        const int step = Clock::isManual() ? 2000 : 5;
        Clock::blockFor(int(std::min<qint64>(left, step)), [](int ms) { QThread::msleep(ulong(ms)); });
    }
}

// Takes the lock files of a state whose thread holds threadMutex at depth 0, each with take: the
// turnstile, the lock, then the turnstile is given back.
bool lockFiles(LockState* s, const std::function<bool(int fd)>& take)
{
    if (!take(s->turnstileFd))
        return false;
    const bool taken = take(s->fd);
    unlockFile(s->turnstileFd);
    return taken;
}

} // namespace

struct MachineLock::Shared : LockState {};

QString MachineLock::lockDirectory()
{
    const QString dir = qEnvironmentVariable("KVL_LOCK_DIR");
    return dir.isEmpty() ? QStringLiteral("/run/lock") : dir;
}

QString MachineLock::lockFilePath(const QString& name)
{
    return QDir(lockDirectory()).filePath(fileNameFor(name));
}

MachineLock::MachineLock(const QString& name) : m_path(lockFilePath(name))
{
    std::lock_guard<std::mutex> guard(registryMutex());
    auto& reg = registry();
    // The key is the file, so a change of $KVL_LOCK_DIR gives a new lock.
    auto it = reg.find(m_path);
    if (it == reg.end()) {
        // A folder the user named is made; the system's is there or the lock is unusable.
        if (!qEnvironmentVariableIsEmpty("KVL_LOCK_DIR"))
            QDir().mkpath(lockDirectory());
        const OpenedFile lockFile = openLockFile(m_path);
        if (lockFile.fd < 0) {
            m_problem = m_path + QStringLiteral(": ") + lockFile.reason;
            return; // m_shared stays empty: the lock is unusable
        }
        auto* shared = new Shared;
        shared->fd = lockFile.fd;
        shared->writable = lockFile.writable;
        // Without its turnstile the lock works, only less fairly.
        shared->turnstileFd = openLockFile(m_path + QStringLiteral(".turnstile")).fd;
        it = reg.emplace(m_path, shared).first;
    }
    m_shared = static_cast<Shared*>(it->second);
    ++m_shared->handles;
    if (!m_shared->writable)
        m_problem = m_path + QStringLiteral(": it cannot be written, so what one program leaves owed on the line "
                                            "is not passed on to another");
}

MachineLock::~MachineLock()
{
    if (!m_shared)
        return;
    // A thread that still holds the lock through its last handle gives it back.
    Shared* s = m_shared;
    std::lock_guard<std::mutex> guard(registryMutex());
    if (--s->handles > 0)
        return;
    if (s->owner.load() == std::this_thread::get_id()) {
        while (s->depth > 0) {
            if (--s->depth == 0) {
                unlockFile(s->fd);
                s->owner.store(std::thread::id());
            }
            s->threadMutex.unlock();
        }
    } else if (s->depth > 0) {
        // Held by another thread of this process: the state must outlive that hold, so it stays
        // registered (a new MachineLock of the name picks it up again).
        return;
    }
    auto& reg = registry();
    for (auto it = reg.begin(); it != reg.end(); ++it) {
        if (it->second == s) {
            reg.erase(it);
            break;
        }
    }
    ::close(s->fd);
    if (s->turnstileFd >= 0)
        ::close(s->turnstileFd);
    delete s;
}

bool MachineLock::isValid() const
{
    return m_shared != nullptr;
}

QString MachineLock::problemToReport() const
{
    if (m_problem.isEmpty() || g_problemReported.exchange(true))
        return QString();
    return m_problem;
}

QByteArray MachineLock::note() const
{
    if (m_shared && m_shared->writable) {
        QByteArray text(NoteLimit, Qt::Uninitialized);
        ssize_t got;
        do {
            got = ::pread(m_shared->fd, text.data(), std::size_t(text.size()), 0);
        } while (got < 0 && errno == EINTR);
        text.truncate(got > 0 ? qsizetype(got) : 0);
        return text;
    }
    std::lock_guard<std::mutex> guard(registryMutex());
    return localNotes()[m_path];
}

void MachineLock::setNote(const QByteArray& note)
{
    const QByteArray text = note.left(NoteLimit);
    if (m_shared && m_shared->writable) {
        // Written over the old note, then cut to its length: a holder that dies half-way leaves
        // at worst a note that reads as something else, and readers check what they find.
        ssize_t put;
        do {
            put = ::pwrite(m_shared->fd, text.constData(), std::size_t(text.size()), 0);
        } while (put < 0 && errno == EINTR);
        if (put == ssize_t(text.size()) && ::ftruncate(m_shared->fd, off_t(text.size())) == 0)
            return;
    }
    std::lock_guard<std::mutex> guard(registryMutex());
    localNotes()[m_path] = text;
}

void MachineLock::acquire()
{
    if (!m_shared)
        return;
    Shared* s = m_shared;
    s->threadMutex.lock();
    if (s->depth == 0) {
        // Waits for other processes. Should the call fail (it does not for a valid descriptor),
        // the threads of this process are still kept apart.
        lockFiles(s, [](int fd) { return lockFile(fd, true); });
        s->owner.store(std::this_thread::get_id());
    }
    ++s->depth;
}

bool MachineLock::acquireFor(int timeoutMs)
{
    if (!m_shared)
        return false;
    Shared* s = m_shared;
    const qint64 deadline = Clock::tickMs() + std::max(timeoutMs, 0);
    // Another thread of this process first, then other processes, in one limit.
    if (!takeBy(deadline, [s] { return s->threadMutex.try_lock(); }))
        return false;
    if (s->depth == 0) {
        const auto takeByDeadline = [deadline](int fd) {
            return takeBy(deadline, [fd] { return lockFile(fd, false); });
        };
        if (!lockFiles(s, takeByDeadline)) {
            s->threadMutex.unlock();
            return false;
        }
        s->owner.store(std::this_thread::get_id());
    }
    ++s->depth;
    return true;
}

bool MachineLock::tryAcquire()
{
    if (!m_shared)
        return false;
    Shared* s = m_shared;
    if (!s->threadMutex.try_lock())
        return false;
    if (s->depth == 0) {
        if (!lockFiles(s, [](int fd) { return lockFile(fd, false); })) {
            s->threadMutex.unlock();
            return false;
        }
        s->owner.store(std::this_thread::get_id());
    }
    ++s->depth;
    return true;
}

void MachineLock::release()
{
    if (!m_shared)
        return;
    Shared* s = m_shared;
    if (s->owner.load() != std::this_thread::get_id())
        return; // not ours to release
    if (--s->depth == 0) {
        unlockFile(s->fd);
        s->owner.store(std::thread::id());
    }
    s->threadMutex.unlock();
}

bool MachineLock::isHeldByCurrentThread() const
{
    return m_shared && m_shared->owner.load() == std::this_thread::get_id();
}

int MachineLock::depth() const
{
    return isHeldByCurrentThread() ? m_shared->depth : 0;
}

} // namespace platform
