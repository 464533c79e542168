/*
 * Turns one device's reported texts and currents into two strings: a key for matching devices and
 * a one-line description. A missing text keeps its empty place in the key, so the other parts do
 * not shift.
 */
#include "usb/USBDeviceEvidence.h"

#include <QStringList>

namespace VarneloRecovery {

QString USBDeviceEvidence::identityKey() const
{
    return QStringList { locationID, vendorID, productID, serialNumber, name }.join(QLatin1Char('|'));
}

QString USBDeviceEvidence::summary() const
{
    QString text = name;
    if (!manufacturer.isEmpty())
        text += QStringLiteral(" • ") + manufacturer;
    // One missing ID shows as "?": vendor 0x1234 without a product gives " [0x1234:?]". With both
    // missing the brackets are left out.
    if (!vendorID.isEmpty() || !productID.isEmpty()) {
        text += QStringLiteral(" [") + (vendorID.isEmpty() ? QStringLiteral("?") : vendorID) + QLatin1Char(':')
            + (productID.isEmpty() ? QStringLiteral("?") : productID) + QLatin1Char(']');
    }
    if (!locationID.isEmpty())
        text += QStringLiteral(" • Port ") + locationID;
    // Tests presence, not value: a reported 0 still prints "Requested 0 mA".
    if (requestedMilliAmps) {
        text += QStringLiteral(" • Requested ") + QString::number(*requestedMilliAmps) + QStringLiteral(" mA");
        if (availableMilliAmps)
            text += QStringLiteral(" (available ") + QString::number(*availableMilliAmps) + QStringLiteral(" mA)");
    } else if (availableMilliAmps) {
        text += QStringLiteral(" • Available ") + QString::number(*availableMilliAmps) + QStringLiteral(" mA");
    } else {
        text += QStringLiteral(" • USB current: not reported");
    }
    return text;
}

} // namespace VarneloRecovery
