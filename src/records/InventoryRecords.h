#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace VarneloRecovery {

// One labelled reading of a section, the unit or suffix already in the value.
struct InventoryValue {
    QString label;
    QString value;

    InventoryValue() = default;
    InventoryValue(QString label, QString value)
        : label(std::move(label))
        , value(std::move(value))
    {
    }
    bool operator==(const InventoryValue&) const = default;
};

struct InventorySection {
    QString id;
    QString key;
    QString title;
    QString symbol;
    QList<InventoryValue> values;
    std::optional<QString> message;

    InventorySection() = default;
    InventorySection(
        QString key, QString title, QString symbol, QList<InventoryValue> values, std::optional<QString> message)
        : id(key)
        , key(std::move(key))
        , title(std::move(title))
        , symbol(std::move(symbol))
        , values(std::move(values))
        , message(std::move(message))
    {
    }
    bool operator==(const InventorySection&) const = default;

    // The first value under this label, or none.
    const InventoryValue* find(const QString& label, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    // The first value with exactly this label, as it stands; empty when there is none.
    QString value(const QString& label) const;
};

enum class DiagnosticState { ready, running, pass, fail, review, notApplicable };

QString rawValue(DiagnosticState state);

struct DiagnosticItem {
    QString id;
    QString title;
    DiagnosticState state = DiagnosticState::ready;
    QString detail;
    QString symbol;
    QStringList devices;

    DiagnosticItem() = default;
    DiagnosticItem(
        QString id, QString title, DiagnosticState state, QString detail, QString symbol, QStringList devices = {})
        : id(std::move(id))
        , title(std::move(title))
        , state(state)
        , detail(std::move(detail))
        , symbol(std::move(symbol))
        , devices(std::move(devices))
    {
    }
    bool operator==(const DiagnosticItem&) const = default;
};

struct InventorySnapshot {
    QDateTime collectedAt;
    double elapsedSeconds = 0;
    QString model;
    QString serial;
    QString architecture;
    QString osVersion;
    QList<InventorySection> sections;
    QList<DiagnosticItem> diagnostics;

    // The first section with this exact key, or none.
    const InventorySection* section(const QString& key) const;
    // The same, or an empty section of that key, so that every lookup in a missing section finds nothing.
    InventorySection sectionOrEmpty(const QString& key) const;
    // The first diagnostic with this id, or none.
    const DiagnosticItem* diagnostic(const QString& id) const;
};

} // namespace VarneloRecovery
