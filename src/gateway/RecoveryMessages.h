#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <optional>

// The technician-facing wording of every gateway, Sheets and network outcome.
// Pure functions: no state, safe on any thread, never throw.
namespace VarneloRecovery::RecoveryMessages {

// Trimmed, upper-cased, "-" and blanks turned into "_"; empty for an absent text.
QString normalize(const QString& text);
QString normalize(const std::optional<QString>& text);

// The trimmed text when it reads as a sentence that may be shown to the technician,
// else none (empty, too long, multi-line, JSON or markup, bare codes, single words with "_").
std::optional<QString> readableFallback(const QString& text);

// Kelvane failure: chosen by the code first, then the HTTP status, then the message.
QString apiError(std::int64_t status, const std::optional<QString>& code, const QString& message);

// Any error a gateway or Sheets action can raise, worded for its status line.
// `operation` is a lower-case gerund phrase such as "signing in".
QString from(const std::exception& error, const QString& operation);
QString from(const std::exception_ptr& error, const QString& operation);

// Outcome of a unit resolve (the preflight).
QString resolve(const QString& status, std::int64_t matches, bool requiresReview, std::optional<std::int64_t> unitId,
    bool canCreate, const std::optional<QString>& policyReason);

// Outcome of a commit reply (its top-level JSON object).
QString commitResponse(const nlohmann::json& reply);

// Outcome of loading an employee's Sheets projects.
QString projectList(std::int64_t count, const QString& employee, bool includeHidden);

// The EMP ID for a Sheets lookup: what was typed, else the signed-in user name; upper-cased.
QString employeeIDCandidate(const QString& entered, const std::optional<QString>& authenticatedUsername);

} // namespace VarneloRecovery::RecoveryMessages
