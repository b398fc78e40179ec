/*
 * Sets KVL_COM<port> to the slave path before KVLInit, then stops at the first nonzero status of
 * init or open. A bus type other than RS-232 after opening also gives null.
 */
#include "tests/support/ScriptedLink.h"

#include "library/link/BusType.h"
#include "library/link/KVLComm.h"
#include "tests/support/ScriptedController.h"

std::unique_ptr<KVLComm> openScriptedLink(const ScriptedController& controller, short port, int baud)
{
    qputenv("KVL_COM" + QByteArray::number(port), controller.slavePath().toLocal8Bit());
    auto comm = std::make_unique<KVLComm>();
    comm->setBusType(BUS_TYPE_RS232);
    comm->setCommPort(port);
    if (baud > 0)
        comm->setSettings(QStringLiteral("%1,n,8,1").arg(baud));
    if (comm->KVLInit() != 0 || comm->KVLOpen() != 0 || comm->BusType() != BUS_TYPE_RS232)
        return nullptr;
    return comm;
}
