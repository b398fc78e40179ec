#include "library/link/PciTransport.h"

#include "platform/drivers/PciDriver.h"
#include "platform/kernel/OsVersion.h"

#include <algorithm>

namespace {

const QString kPciDeviceMessage = QStringLiteral(
    "Device ID is unavailable.\r\nPlease choose another DeviceID.\r\nSystem will be started in Demo mode");

// The version code the PCI path asks for: only 3 and 4 (older NT systems) make it count boards.
int osVersionCode()
{
    const platform::OsVersionInfo v = platform::GetVersionEx();
    if (v.platformId == 1)
        return v.minorVersion == 10 ? 5 : 0;
    if (v.platformId == 2) {
        switch (v.majorVersion) {
        case 3: return 3;
        case 4: return 4;
        case 5: return 2;
        default: return 0;
        }
    }
    return -1;
}

// What the driver wrote into the buffer, which held blanks before the call: up to its terminator,
// the last NUL before the buffer's own. The driver fills a C string, so a NUL inside a message
// would end the reply there while the rest of the line, in the buffer or still in the board, is
// taken for the next line: it is kept, and a line holding a NUL is no reply. A NUL with more than
// blanks after it is one the message held: the driver filled the buffer to its own terminator,
// and what follows that NUL is the start of a line whose rest is still in the board.
QByteArray received(const QByteArray& buffer)
{
    const QByteArray written = buffer.left(LinkTransport::ReplyBufferLength);
    const qsizetype terminator = written.lastIndexOf('\0');
    if (terminator < 0)
        return written;
    const bool filled = std::any_of(written.cbegin() + terminator + 1, written.cend(), [](char c) { return c != ' '; });
    return filled ? written : written.left(terminator);
}

// What a read with the driver's status brought. One the driver ended with its time-out or a
// failure, a full buffer, or a message cut by a NUL, that did not end its line, leaves the rest of
// its last line behind.
LinkTransport::Message message(const QByteArray& buffer, int status)
{
    const QByteArray bytes = received(buffer);
    LinkTransport::Message got{LinkTransport::fromAnsi(bytes)};
    const bool cut = bytes.size() >= LinkTransport::ReplyBufferLength || bytes.contains('\0');
    got.unfinished = status != 0 || (cut && !bytes.endsWith('\n'));
    return got;
}

QByteArray replyBuffer()
{
    QByteArray buffer(LinkTransport::ReplyBufferLength + 1, ' ');
    buffer[LinkTransport::ReplyBufferLength] = '\0';
    return buffer;
}

} // namespace

int PciTransport::initStep(int deviceId)
{
    return boardStep(deviceId, false);
}

int PciTransport::openStep(int deviceId, bool& toDemo)
{
    if (boardStep(deviceId, true) != 0)
        toDemo = true;
    return 0;
}

int PciTransport::close()
{
    return 0;
}

bool PciTransport::acceptsIdentification(const QString& reply, int status) const
{
    return reply.left(3) == QLatin1String("KVL") || status == 0;
}

int PciTransport::writeCommand(const QByteArray& command)
{
    if (!refuseNul(command))
        return -1;
    return platform::kvl_send_ascii(command.constData());
}

QVariant PciTransport::writeNoTerm(const QByteArray& command)
{
    if (!refuseNul(command))
        return QVariant::fromValue<short>(-1);
    return QVariant::fromValue<short>(platform::kvl_send_ascii(command.constData()));
}

int PciTransport::readMessage(Message& got)
{
    QByteArray buffer = replyBuffer();
    const int status = platform::kvl_read_ascii(buffer.data(), int(buffer.size()));
    got = message(buffer, status);
    return status;
}

int PciTransport::writeQuery(const QByteArray& command)
{
    // Refused unsent: no sign of the controller's silence.
    if (!refuseNul(command))
        return QueryNotSent;
    QByteArray buffer = replyBuffer();
    const int status = platform::kvl_send_read_ascii(command.constData(), buffer.data(), int(buffer.size()));
    const Message got = message(buffer, status);
    // -1: sent, and the driver's own time ended the read: with nothing, or partway through a line.
    if (status == 0 || (status == -1 && !trimBlanks(got.text).isEmpty()))
        holdLinesOf(got);
    else if (status == -1)
        holdNoReply();
    return status == -1 ? 0 : status;
}

int PciTransport::boardStep(int deviceId, bool open)
{
    if (!boardAvailable(deviceId))
        return -1;
    // The board is chosen before it is used on every system, so DeviceID always means the board.
    platform::kvl_set_target_board(short(deviceId));
    if (open)
        platform::kvl_open_system();
    else
        platform::kvl_init_system();
    return 0;
}

bool PciTransport::boardAvailable(int deviceId)
{
    const int code = osVersionCode();
    if (code != 3 && code != 4)
        return true;
    int count = 0;
    int second = 0;
    platform::kvl_get_num_boards(&count, &second);
    if (deviceId + 1 > count) {
        showBox(kPciDeviceMessage, 48, QStringLiteral("PCI Device Error"));
        return false;
    }
    return true;
}

// The board library takes commands as C strings: a NUL would end the command there, and the rest
// would be lost while the driver reports success. Such a command is not sent at all.
bool PciTransport::refuseNul(const QByteArray& command) const
{
    if (!command.contains('\0'))
        return true;
    showBox(QStringLiteral("The command holds a NUL character, which the PCI bus cannot carry. Nothing was sent."),
            48, QStringLiteral("PCI Bus Error"));
    return false;
}
