/*
 * Joins the serial, the choices and the test states into one string that changes when one of them
 * does.
 */
#include "export/PreflightKey.h"

#include <QStringList>

namespace VarneloRecovery {

QString preflightKey(const InventorySnapshot& snapshot, std::int64_t lotId, std::optional<std::int64_t> categoryId,
    const QString& assetTag)
{
    QStringList states;
    states.reserve(snapshot.diagnostics.size());
    // Items are taken in list order, so the same states in another order give another key.
    for (const DiagnosticItem& item : snapshot.diagnostics)
        states.append(item.id + QLatin1Char('=') + rawValue(item.state));
    // Without a category its field stays empty but keeps its place: serial S1, lot 7 and tag A
    // begin "S1|7||A|".
    return QStringList { snapshot.serial, QString::number(lotId), categoryId ? QString::number(*categoryId) : QString(),
        assetTag, states.join(QLatin1Char(';')) }
        .join(QLatin1Char('|'));
}

} // namespace VarneloRecovery
