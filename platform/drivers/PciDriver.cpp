/*
 * Stands in for a PCI board driver: the C-style entry points act on SimulatedDevice objects
 * registered by board number rather than on hardware. kvl_set_target_board picks the board that
 * later calls use, and each call looks that board up again through target(), returning -1 when
 * none is installed. ASCII sends go straight to the device, and readInto turns its replies into
 * NUL-terminated strings. The flashing calls share one Flash record: kvl_open_flash_file loads a
 * file, the read calls move a cursor through it, and kvl_write_flash_word parses hex words into a
 * list. The functions in the drivers namespace install boards and set or read this simulated
 * state.
 */
#include "platform/drivers/PciDriver.h"

#include "platform/drivers/SimulatedDevice.h"

#include <QByteArray>
#include <QFile>

#include <cstring>
#include <map>

namespace platform {

namespace {

// Built on first use, so the map exists before any caller reaches it; it maps board numbers to
// device pointers, and nothing here ever deletes those pointers.
std::map<int, SimulatedDevice*>& boards()
{
    static std::map<int, SimulatedDevice*> map;
    return map;
}

// Set by kvl_set_target_board; it is 0 at start and after removeAllPciBoards.
int g_targetBoard = 0;

SimulatedDevice* target()
{
    auto b = boards().find(g_targetBoard);
    return b == boards().end() ? nullptr : b->second;
}

// Only the low part of the int code fits in the short that the entry points return, so codes
// beyond the range of short do not pass through unchanged.
short narrow(int code)
{
    return static_cast<short>(code);
}

// Reads one reply into a C string of the given capacity.
short readInto(SimulatedDevice* device, char* buffer, int capacity)
{
    if (!buffer || capacity <= 0)
        return -1;
    // Cleared first, so every failure path below leaves the caller an empty string.
    buffer[0] = '\0';
    // Capacity 1 leaves room for the terminator only, so no reply is asked for.
    if (capacity == 1)
        return -1;
    QByteArray bytes;
    // One byte is held back for the terminator: capacity 16 asks for at most 15 bytes.
    const int code = device->reply(bytes, capacity - 1);
    const bool cut = code == SimulatedDevice::TimeLimitReached;
    if (code != 0 && !cut)
        return narrow(code);
    if (bytes.isEmpty())
        return -1; // nothing came: the driver's time-out
    // Clamped again in case the device hands more than it was asked for; with capacity 16 and a
    // 20-byte reply, 15 bytes are copied and buffer[15] becomes the terminator.
    const int n = bytes.size() < capacity - 1 ? static_cast<int>(bytes.size()) : capacity - 1;
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(n));
    buffer[n] = '\0';
    // The time limit ended the read partway: the time-out code, with what came.
    return cut ? -1 : 0;
}

// kvl_get_version reports these texts; setPciVersion replaces them and removeAllPciBoards restores
// them.
QByteArray g_versionFirst = "kvl7100 PCI driver";
QByteArray g_versionSecond = "Version 1.0";
// Samples for kvl_get_daq_data, set by setPciGatheredData.
QList<int> g_samples;

// The open firmware file of the flashing calls.
struct Flash {
    // The whole file read at open; both open and close clear it.
    QByteArray content;
    // Cursor into content, shared by ReadFirstChar, kvl_read_to_comma and kvl_write_flash_word.
    qsizetype next = 0;
    bool open = false;
    // Names of the flashing calls in order, failed ones included; they outlive open and close and
    // are cleared only when the whole record is reset.
    QStringList calls;
    // Words parsed by kvl_write_flash_word; like calls, they stay after the file is closed.
    QList<quint16> words;
};
Flash g_flash;

// Same clamp as readInto: at most capacity - 1 bytes plus a terminator, so an empty text gives an
// empty string.
void copyText(const QByteArray& text, char* buffer, int capacity)
{
    if (!buffer || capacity <= 0)
        return;
    const int n = text.size() < capacity - 1 ? static_cast<int>(text.size()) : capacity - 1;
    std::memcpy(buffer, text.constData(), static_cast<size_t>(n));
    buffer[n] = '\0';
}

bool isSeparator(char c) { return c == ',' || c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

// Records the call and succeeds only while a board is targeted; nothing else is simulated for
// these calls.
short flashCall(const QString& name)
{
    g_flash.calls.append(name);
    return target() ? 0 : -1;
}

} // namespace

// The second output is always 0.
short kvl_get_num_boards(int* count, int* second)
{
    if (count)
        *count = static_cast<int>(boards().size());
    if (second)
        *second = 0;
    return 0;
}

// The number is stored even when no board is installed there, so a board installed later becomes
// the target; -1 only reports that none is there now.
short kvl_set_target_board(short board)
{
    g_targetBoard = board;
    return target() ? 0 : -1;
}

short kvl_init_system()
{
    SimulatedDevice* device = target();
    return device ? narrow(device->reset()) : -1;
}

short kvl_open_system()
{
    return target() ? 0 : -1;
}

short kvl_send_ascii(const char* command)
{
    SimulatedDevice* device = target();
    if (!device || !command)
        return -1;
    // The QByteArray constructor reads command up to its first NUL.
    return narrow(device->receive(QByteArray(command)));
}

short kvl_read_ascii(char* buffer, int capacity)
{
    SimulatedDevice* device = target();
    if (!device) {
        if (buffer && capacity > 0)
            buffer[0] = '\0';
        return -1;
    }
    return readInto(device, buffer, capacity);
}

short kvl_send_read_ascii(const char* command, char* buffer, int capacity)
{
    SimulatedDevice* device = target();
    if (buffer && capacity > 0)
        buffer[0] = '\0';
    if (!device || !command)
        return -1;
    const int code = device->receive(QByteArray(command));
    // A refused send skips the read, so the buffer stays empty.
    if (code != 0)
        return narrow(code);
    return readInto(device, buffer, capacity);
}

short kvl_get_version(char* first, char* second, int capacity)
{
    const bool found = target() != nullptr;
    copyText(found ? g_versionFirst : QByteArray(), first, capacity);
    copyText(found ? g_versionSecond : QByteArray(), second, capacity);
    return found ? 0 : -1;
}

// count and third are zeroed first. A capacity smaller than the sample list cuts it short: 5
// samples with capacity 3 copy the first 3 and set *count to 3. The samples stay, so every call
// starts again from the first one.
short kvl_get_daq_data(int* data, int capacity, int* count, int* third)
{
    if (count)
        *count = 0;
    if (third)
        *third = 0;
    if (!target() || !data || capacity < 0)
        return -1;
    const int n = g_samples.size() < capacity ? static_cast<int>(g_samples.size()) : capacity;
    for (int i = 0; i < n; ++i)
        data[i] = g_samples.at(i);
    if (count)
        *count = n;
    return 0;
}

// The state is reset before the checks, so a failed open leaves the file closed with the cursor at
// 0.
short kvl_open_flash_file(const char* path)
{
    g_flash.calls.append(QStringLiteral("kvl_open_flash_file"));
    g_flash.content.clear();
    g_flash.next = 0;
    g_flash.open = false;
    if (!target() || !path)
        return -1;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    g_flash.content = file.readAll();
    g_flash.open = true;
    return 0;
}

short ReadFirstChar()
{
    g_flash.calls.append(QStringLiteral("ReadFirstChar"));
    if (!g_flash.open || g_flash.next >= g_flash.content.size())
        return -1;
    // The byte is returned as 0 to 255 so it cannot be mistaken for -1, which marks the end of the
    // content.
    return static_cast<unsigned char>(g_flash.content.at(g_flash.next++));
}

short kvl_read_to_comma()
{
    g_flash.calls.append(QStringLiteral("kvl_read_to_comma"));
    if (!g_flash.open)
        return -1;
    const qsizetype comma = g_flash.content.indexOf(',', g_flash.next);
    // Moves past the next comma, or to the end when none is left; it succeeds even at the end.
    g_flash.next = comma < 0 ? g_flash.content.size() : comma + 1;
    return 0;
}

short kvl_start_talker() { return flashCall(QStringLiteral("kvl_start_talker")); }

short kvl_flash_strobe(short flag)
{
    return flashCall(QStringLiteral("kvl_flash_strobe(%1)").arg(flag));
}

short kvl_flash_erase() { return flashCall(QStringLiteral("kvl_flash_erase")); }

short kvl_write_flash_word()
{
    g_flash.calls.append(QStringLiteral("kvl_write_flash_word"));
    if (!g_flash.open || !target())
        return -1;
    const QByteArray& text = g_flash.content;
    qsizetype i = g_flash.next;
    while (i < text.size() && isSeparator(text.at(i)))
        ++i;
    // Only separators were left: the cursor goes to the end and -1 reports that no word remains.
    if (i >= text.size()) {
        g_flash.next = i;
        return -1;
    }
    qsizetype end = i;
    while (end < text.size() && !isSeparator(text.at(end)))
        ++end;
    // The cursor passes the token even when it fails to parse, so a bad token is reported once
    // with 1 and the next call goes on after it.
    g_flash.next = end;
    bool ok = false;
    const uint word = text.mid(i, end - i).toUInt(&ok, 16);
    // Parsed as hex: "1A2F" stores 0x1A2F, while "12345" exceeds 0xFFFF and returns 1 with nothing
    // stored.
    if (!ok || word > 0xFFFF)
        return 1;
    g_flash.words.append(static_cast<quint16>(word));
    return 0;
}

short kvl_close_flash_file()
{
    g_flash.calls.append(QStringLiteral("kvl_close_flash_file"));
    // Closing a file that is not open still clears the state, but returns -1.
    const bool wasOpen = g_flash.open;
    g_flash.open = false;
    g_flash.content.clear();
    g_flash.next = 0;
    return wasOpen ? 0 : -1;
}

namespace drivers {

// A null device removes the board; installing again at the same number replaces the previous
// device.
void installPciBoard(int board, SimulatedDevice* device)
{
    if (device)
        boards()[board] = device;
    else
        boards().erase(board);
}

// Returns the whole simulated driver to its starting state, including the version texts and the
// flash log.
void removeAllPciBoards()
{
    boards().clear();
    g_targetBoard = 0;
    g_versionFirst = "kvl7100 PCI driver";
    g_versionSecond = "Version 1.0";
    g_samples.clear();
    g_flash = Flash{};
}

SimulatedDevice* pciBoard(int board)
{
    auto b = boards().find(board);
    return b == boards().end() ? nullptr : b->second;
}

int targetPciBoard() { return g_targetBoard; }

void setPciVersion(const QByteArray& first, const QByteArray& second)
{
    g_versionFirst = first;
    g_versionSecond = second;
}

void setPciGatheredData(const QList<int>& samples) { g_samples = samples; }

QStringList pciFlashCalls() { return g_flash.calls; }

QList<quint16> pciFlashWords() { return g_flash.words; }

// Clears only the flash record; boards, target and samples stay.
void resetPciFlash() { g_flash = Flash{}; }

} // namespace drivers

} // namespace platform
