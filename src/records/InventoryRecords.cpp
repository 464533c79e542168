/*
 * Supplies the display words of the diagnostic states and the lookups by label, key or id. The
 * lookups scan in list order, so the first of several duplicates wins.
 */
#include "records/InventoryRecords.h"

namespace VarneloRecovery {

QString rawValue(DiagnosticState state)
{
    switch (state) {
    case DiagnosticState::ready:
        return QStringLiteral("Ready");
    case DiagnosticState::running:
        return QStringLiteral("Running");
    case DiagnosticState::pass:
        return QStringLiteral("Pass");
    case DiagnosticState::fail:
        return QStringLiteral("Fail");
    case DiagnosticState::review:
        return QStringLiteral("Review");
    case DiagnosticState::notApplicable:
        return QStringLiteral("N/A");
    }
    // Reached only by a value outside the enumeration. With no default case above, compilers can
    // warn when a new state lacks its word.
    return {};
}

const InventoryValue* InventorySection::find(const QString& label, Qt::CaseSensitivity cs) const
{
    for (const auto& v : values)
        if (v.label.compare(label, cs) == 0)
            return &v;
    // A found pointer refers into the section's own list and is invalid once that list changes or
    // the section is gone.
    return nullptr;
}

QString InventorySection::value(const QString& label) const
{
    const InventoryValue* found = find(label);
    // A missing label and an empty value look the same here; use find to tell them apart.
    return found ? found->value : QString();
}

const InventorySection* InventorySnapshot::section(const QString& key) const
{
    for (const auto& s : sections)
        if (s.key == key)
            return &s;
    return nullptr;
}

InventorySection InventorySnapshot::sectionOrEmpty(const QString& key) const
{
    if (const InventorySection* found = section(key))
        return *found;
    // The key doubles as the title.
    return InventorySection(key, key, QStringLiteral("questionmark"), {}, std::nullopt);
}

const DiagnosticItem* InventorySnapshot::diagnostic(const QString& id) const
{
    for (const auto& item : diagnostics)
        if (item.id == id)
            return &item;
    return nullptr;
}

} // namespace VarneloRecovery
