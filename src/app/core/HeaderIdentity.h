#pragma once

#include <QString>

namespace VarneloRecovery {

// What the header bar says about the Mac: read once at launch by its own probes,
// independently of the inventory scan.
struct HeaderIdentity {
    QString modelName;
    QString modelIdentifier;
    QString serial;
    QString architecture;
    // "Recovery" or "macOS".
    QString environmentLabel;

    static const QString modelNameCommand;
    static const QString modelIdentifierCommand;
    static const QString serialCommand;
    static const QString architectureCommand;

    // Runs the four probes one after another and checks for the Recovery
    // environment below systemRoot ("/" on a Mac). Blocking: worker threads only.
    static HeaderIdentity fetch(const QString& systemRoot);
    // True when one of the Recovery environment's marker paths exists below systemRoot.
    static bool isRecoveryEnvironment(const QString& systemRoot);

    // The model name, else the model identifier, else "Mac".
    QString title() const;
    // Identifier, serial (when known), architecture and environment, joined by bullets.
    QString detail() const;
    // The text under the barcode.
    QString serialCaption() const;

    bool operator==(const HeaderIdentity&) const = default;
};

} // namespace VarneloRecovery
