#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// A named lock shared by every process on the machine (the named mutex of the original).
// Owned per thread and counting: a thread that holds it may take it again at once, and must
// release it as often as it took it. The system releases it when the holding process dies.
// Between processes it is fair to a waiter: a holder that lets go and takes it again at once
// gets it only after the process that was waiting.
//
// Every MachineLock of one name in a process shares one state (one lock file, one thread mutex,
// one count), so two objects of the same name behave as two handles of one mutex.
class MachineLock {
public:
    // Opens (creating when needed) the lock of this name. When it cannot, the object stays
    // unusable (isValid() false, problem() says why) and callers run without the lock. Symbolic
    // links are never followed, only a regular file is taken, and no mode is changed on a file
    // this process did not create: taking the lock needs no write access.
    explicit MachineLock(const QString& name);
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    bool isValid() const;
    // Why the lock cannot be used, or why its note stays in this process (the lock file cannot be
    // written): the file's full path and the reason. Empty when the lock works in full.
    QString problem() const { return m_problem; }
    // The problem, the first time this process asks for one: a program says it once.
    QString problemToReport() const;

    // What a holder leaves with the lock for the next holder, in this process or another (up to
    // NoteLimit bytes). Read and written while holding the lock; kept in the lock file, or in this
    // process alone when the file cannot be written or the lock is unusable. Never trusted: a
    // reader checks what it finds.
    static constexpr int NoteLimit = 4096;
    QByteArray note() const;
    void setNote(const QByteArray& note);

    // Waits without time limit.
    void acquire();
    // Waits at most timeoutMs on the program clock (a nested take succeeds at once). Returns
    // whether it was taken; an invalid lock returns false.
    bool acquireFor(int timeoutMs);
    // Takes the lock only when that needs no waiting (a nested take always succeeds). Returns
    // whether it was taken; an invalid lock returns false.
    bool tryAcquire();
    // Gives back one take. A thread that does not hold the lock changes nothing (as releasing a
    // mutex one does not own fails).
    void release();

    // Whether the calling thread holds the lock, and how many takes it holds.
    bool isHeldByCurrentThread() const;
    int depth() const;

    // Where the lock files live: $KVL_LOCK_DIR when set, else /run/lock, one folder every user's
    // programs share (never the temporary folder, which differs from user to user).
    static QString lockDirectory();
    // The lock file of a name.
    static QString lockFilePath(const QString& name);

private:
    struct Shared;
    Shared* m_shared = nullptr;
    QString m_path;
    QString m_problem;
};

} // namespace platform
