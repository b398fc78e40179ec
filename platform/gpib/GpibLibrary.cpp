/*
 * Provides the GPIB calls either over simulated instruments or over the machine's GPIB shared
 * library, loaded with dlopen. While at least one instrument is installed, every call goes to the
 * sim* functions; otherwise machineLibrary() loads the library at first use, and each call's
 * status, error and count are copied from the library's thread functions. Either way, results
 * reach the caller through the status words that the thread registered with
 * RegisterGpibGlobalsForThread, which publish() writes. A simulated descriptor from ibdev records
 * an instrument address and a timeout code, and the instrument is looked up again on each call.
 */
#include "platform/gpib/GpibLibrary.h"

#include "platform/RuntimeError.h"
#include "platform/drivers/SimulatedDevice.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <dlfcn.h>
#include <map>

namespace platform {

namespace {

// The status words this thread registered; the library writes them after every call.
struct RegisteredWords {
    // Pointers supplied by the thread; any of them may be null and is then skipped.
    int* status = nullptr;
    int* error = nullptr;
    int* count = nullptr;
    long* longCount = nullptr;
    bool registered = false;
};
// thread_local, so each thread has its own registration and its own words.
thread_local RegisteredWords t_words;

// -1 means no forced result; any other value is what RegisterGpibGlobalsForThread returns.
int g_forcedRegistration = -1;

// Writes nothing until the thread has registered. The int count word takes the count narrowed, and
// the long word takes it whole.
void publish(int status, int error, long count)
{
    if (!t_words.registered)
        return;
    if (t_words.status)
        *t_words.status = status;
    if (t_words.error)
        *t_words.error = error;
    if (t_words.count)
        *t_words.count = static_cast<int>(count);
    if (t_words.longCount)
        *t_words.longCount = count;
}

// --- simulated instruments ------------------------------------------------------------------

enum : int { MaxTimeoutCode = 17, MaxPad = 30 };

// State of one simulated descriptor: the primary address of its instrument and the timeout code
// that ibtmo changes.
struct Unit {
    int pad = 0;
    int timeout = 0;
};

std::map<int, SimulatedDevice*>& instruments()
{
    static std::map<int, SimulatedDevice*> map;
    return map;
}

std::map<int, Unit>& units()
{
    static std::map<int, Unit> map;
    return map;
}

// Descriptors start at 1 and are never reused; removeAllInstruments clears units but keeps this
// counter.
int g_nextUnit = 1;

// Installing any instrument sends every call into simulation, including calls on descriptors that
// came from the machine library.
bool simulating() { return !instruments().empty(); }

// Each failure reports status ERR with the given error code and count.
int fail(int error, long count = 0)
{
    const int status = gpib::ERR;
    publish(status, error, count);
    return status;
}

int done(int status, long count = 0)
{
    publish(status, 0, count);
    return status;
}

// The instrument behind a unit descriptor; sets the error status when there is none.
SimulatedDevice* deviceFor(int ud, Unit** unit = nullptr)
{
    // An unknown descriptor reports EDVR; a known descriptor whose instrument has since been
    // removed reports ENOL.
    auto u = units().find(ud);
    if (u == units().end()) {
        fail(gpib::EDVR);
        return nullptr;
    }
    auto d = instruments().find(u->second.pad);
    if (d == instruments().end() || !d->second) {
        fail(gpib::ENOL);
        return nullptr;
    }
    if (unit)
        *unit = &u->second;
    return d->second;
}

int simIbdev(int board, int pad, int sad, int tmo)
{
    // Simulation has board 0 only; unlike the other calls, failure here returns -1 rather than the
    // status.
    if (board != 0) {
        fail(gpib::ENEB);
        return -1;
    }
    // Accepts primary address 0 to 30, secondary address 0 (none) or 0x60 to 0x7E, and timeout
    // code 0 to 17; sad 0x5F, for example, fails with EARG.
    if (pad < 0 || pad > MaxPad || (sad != 0 && (sad < 0x60 || sad > 0x7E)) || tmo < 0
        || tmo > MaxTimeoutCode) {
        fail(gpib::EARG);
        return -1;
    }
    auto d = instruments().find(pad);
    if (d == instruments().end() || !d->second) {
        fail(gpib::ENOL);
        return -1;
    }
    const int ud = g_nextUnit++;
    units()[ud] = Unit{pad, tmo};
    done(gpib::CMPL);
    return ud;
}

int simIbclr(int ud)
{
    SimulatedDevice* device = deviceFor(ud);
    if (!device)
        return gpib::ERR;
    // Any nonzero reset code is reported as ENOL.
    if (device->reset() != 0)
        return fail(gpib::ENOL);
    return done(gpib::CMPL);
}

int simIbwrt(int ud, const void* buffer, long count)
{
    if (!buffer || count < 0)
        return fail(gpib::EARG);
    SimulatedDevice* device = deviceFor(ud);
    if (!device)
        return gpib::ERR;
    // A zero-length write completes without reaching the device and without END.
    if (count == 0)
        return done(gpib::CMPL);
    // Exactly count bytes: firmware lines carry NUL and high bytes.
    const QByteArray bytes(static_cast<const char*>(buffer), static_cast<qsizetype>(count));
    if (device->receive(bytes) != 0)
        return fail(gpib::ENOL);
    return done(gpib::CMPL | gpib::END, count);
}

int simIbrd(int ud, void* buffer, long count)
{
    if (!buffer || count < 0)
        return fail(gpib::EARG);
    SimulatedDevice* device = deviceFor(ud);
    if (!device)
        return gpib::ERR;
    QByteArray bytes;
    // count is a long, but reply takes an int capacity, so the count is capped at the int maximum.
    const int capacity = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count);
    // A zero count asks the device for nothing, so bytes stays empty and the read reports a
    // timeout.
    const int code = capacity > 0 ? device->reply(bytes, capacity) : 0;
    const bool cut = code == SimulatedDevice::TimeLimitReached;
    // A device error and an empty reply both report ERR|TIMO with EABO and a count of 0.
    if ((code != 0 && !cut) || bytes.isEmpty()) {
        const int status = gpib::ERR | gpib::TIMO;
        publish(status, gpib::EABO, 0);
        return status;
    }
    // A device that hands more than was asked for is cut to the buffer.
    const long n = bytes.size() < capacity ? bytes.size() : capacity;
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(n));
    // The time limit ended the read partway: what came is counted, without the end of message.
    if (cut) {
        // A read cut short by the time limit keeps the copied bytes and publishes their count, but
        // still reports ERR|TIMO.
        const int status = gpib::ERR | gpib::TIMO;
        publish(status, gpib::EABO, n);
        return status;
    }
    int status = gpib::CMPL;
    // END is set when fewer bytes than asked came or the last byte is a newline: asking 100 and
    // getting "1.5\n" sets END, while asking 4 and getting "ABCD" gives CMPL alone.
    if (n < count || bytes.at(n - 1) == '\n')
        status |= gpib::END;
    return done(status, n);
}

int simIbrsp(int ud, char* spr)
{
    if (!spr)
        return fail(gpib::EARG);
    SimulatedDevice* device = deviceFor(ud);
    if (!device)
        return gpib::ERR;
    const int byte = device->serialPoll();
    if (byte < 0)
        return fail(gpib::ENOL);
    *spr = static_cast<char>(byte & 0xFF);
    // The count is 1 for the one status byte.
    return done(gpib::CMPL, 1);
}

int simIbtmo(int ud, int timeout)
{
    if (timeout < 0 || timeout > MaxTimeoutCode)
        return fail(gpib::EARG);
    Unit* unit = nullptr;
    if (!deviceFor(ud, &unit))
        return gpib::ERR;
    unit->timeout = timeout;
    return done(gpib::CMPL);
}

// --- the machine's GPIB library ---------------------------------------------------------------

const char* const LibraryName = "libgpib.so.0";

// The library's entry points. The handle is set only once every required symbol has resolved;
// exactly one of threadIbcntl and threadIbcnt is used.
struct MachineLibrary {
    void* handle = nullptr;
    int (*ibdev)(int, int, int, int, int, int) = nullptr;
    int (*ibclr)(int) = nullptr;
    int (*ibwrt)(int, const void*, long) = nullptr;
    int (*ibrd)(int, void*, long) = nullptr;
    int (*ibrsp)(int, char*) = nullptr;
    int (*ibtmo)(int, int) = nullptr;
    int (*threadIbsta)() = nullptr;
    int (*threadIberr)() = nullptr;
    long (*threadIbcntl)() = nullptr;
    int (*threadIbcnt)() = nullptr;
};

// On a missing symbol, the handle is closed and error 453 is thrown, so a partly resolved library
// is never kept.
template <typename F>
void resolve(void* handle, const char* name, F& target)
{
    target = reinterpret_cast<F>(dlsym(handle, name));
    if (!target) {
        dlclose(handle);
        throw RuntimeError(453, QStringLiteral("Can't find DLL entry point %1 in %2")
                                    .arg(QLatin1String(name), QLatin1String(LibraryName)),
                           QStringLiteral("KVL410ActiveX"));
    }
}

// Loaded at the first call; a library that cannot be loaded is looked for again at the next call.
MachineLibrary& machineLibrary()
{
    // lib is assigned only after every symbol is found, so a failure leaves handle null and the
    // next call tries again.
    static MachineLibrary lib;
    if (lib.handle)
        return lib;
    // RTLD_NOW makes missing dependencies fail here rather than at the first call.
    void* handle = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw RuntimeError(53, QStringLiteral("File not found: %1").arg(QLatin1String(LibraryName)),
                           QStringLiteral("KVL410ActiveX"));
    MachineLibrary found;
    resolve(handle, "ibdev", found.ibdev);
    resolve(handle, "ibclr", found.ibclr);
    resolve(handle, "ibwrt", found.ibwrt);
    resolve(handle, "ibrd", found.ibrd);
    resolve(handle, "ibrsp", found.ibrsp);
    resolve(handle, "ibtmo", found.ibtmo);
    resolve(handle, "ThreadIbsta", found.threadIbsta);
    resolve(handle, "ThreadIberr", found.threadIberr);
    // ThreadIbcntl is optional; ThreadIbcnt is required only when it is absent.
    found.threadIbcntl = reinterpret_cast<long (*)()>(dlsym(handle, "ThreadIbcntl"));
    if (!found.threadIbcntl)
        resolve(handle, "ThreadIbcnt", found.threadIbcnt);
    found.handle = handle;
    lib = found;
    return lib;
}

int copyMachineStatus(const MachineLibrary& lib, int result)
{
    // Queried right after each machine call so the thread's words match that call; the call's own
    // result is returned unchanged.
    const long count = lib.threadIbcntl ? lib.threadIbcntl() : lib.threadIbcnt();
    publish(lib.threadIbsta(), lib.threadIberr(), count);
    return result;
}

} // namespace

int ibdev(int board, int pad, int sad, int tmo, int eot, int eos)
{
    if (simulating())
        return simIbdev(board, pad, sad, tmo);
    MachineLibrary& lib = machineLibrary();
    // eot and eos reach only the machine library; simulation ignores them.
    return copyMachineStatus(lib, lib.ibdev(board, pad, sad, tmo, eot, eos));
}

int ibclr(int ud)
{
    if (simulating())
        return simIbclr(ud);
    MachineLibrary& lib = machineLibrary();
    return copyMachineStatus(lib, lib.ibclr(ud));
}

int ibwrt(int ud, const void* buffer, long count)
{
    if (simulating())
        return simIbwrt(ud, buffer, count);
    MachineLibrary& lib = machineLibrary();
    // The library is loaded before the arguments are checked, so a missing library throws before
    // EARG can be reported.
    if (!buffer || count < 0)
        return fail(gpib::EARG);
    return copyMachineStatus(lib, lib.ibwrt(ud, buffer, count));
}

int ibrd(int ud, void* buffer, long count)
{
    if (simulating())
        return simIbrd(ud, buffer, count);
    MachineLibrary& lib = machineLibrary();
    if (!buffer || count < 0)
        return fail(gpib::EARG);
    return copyMachineStatus(lib, lib.ibrd(ud, buffer, count));
}

int ibrsp(int ud, char* spr)
{
    if (simulating())
        return simIbrsp(ud, spr);
    MachineLibrary& lib = machineLibrary();
    if (!spr)
        return fail(gpib::EARG);
    return copyMachineStatus(lib, lib.ibrsp(ud, spr));
}

int ibtmo(int ud, int timeout)
{
    if (simulating())
        return simIbtmo(ud, timeout);
    MachineLibrary& lib = machineLibrary();
    return copyMachineStatus(lib, lib.ibtmo(ud, timeout));
}

// Unforced, the first call registers and returns 0, and later calls return 1 without replacing the
// words. A forced value is returned instead, and only a forced 0 or 1 registers: a forced 2
// returns 2 and registers nothing.
int RegisterGpibGlobalsForThread(int* status, int* error, int* count, long* longCount)
{
    const bool forced = g_forcedRegistration != -1;
    const int result = forced ? g_forcedRegistration : (t_words.registered ? 1 : 0);
    // A forced 0 or 1 still registers, so the words are written as after a real registration.
    if (result == 0 || (forced && result == 1))
        t_words = RegisteredWords{status, error, count, longCount, true};
    return result;
}

int UnregisterGpibGlobalsForThread()
{
    // After this, publish writes nothing for the thread until it registers again.
    t_words = RegisteredWords{};
    return 0;
}

namespace gpib {

void installInstrument(int pad, SimulatedDevice* device)
{
    if (device)
        instruments()[pad] = device;
    else
        instruments().erase(pad);
}

// Units are cleared too, so old descriptors then fail with EDVR, and with no instruments left,
// calls go back to the machine library.
void removeAllInstruments()
{
    instruments().clear();
    units().clear();
}

SimulatedDevice* instrument(int pad)
{
    auto d = instruments().find(pad);
    return d == instruments().end() ? nullptr : d->second;
}

// Passing -1 restores the unforced behaviour.
void forceRegistrationResult(int result) { g_forcedRegistration = result; }

} // namespace gpib

} // namespace platform
