#pragma once

#include "records/InventoryRecords.h"

#include <QString>

#include <memory>

namespace VarneloRecovery {

enum class TestStatus { pending, running, pass, review, fail, na };
enum class TestKind { automatic, interactive };

QString rawValue(TestStatus status);
QString rawValue(TestKind kind);
// Case by case, not by position: review and fail stand in opposite order.
DiagnosticState diagnosticState(TestStatus status);

// One row of the tests table. Rows are shared, never copied: every holder keeps
// a TestRecordPtr to the same object and sees the same status and detail.
class TestRecord final {
public:
    TestRecord(QString id, QString title, TestKind kind, TestStatus status = TestStatus::pending, QString detail = {})
        : id(std::move(id))
        , title(std::move(title))
        , kind(kind)
        , status(status)
        , detail(std::move(detail))
    {
    }
    TestRecord(const TestRecord&) = delete;
    TestRecord& operator=(const TestRecord&) = delete;

    const QString id;
    const QString title;
    const TestKind kind;
    TestStatus status;
    QString detail;
};

using TestRecordPtr = std::shared_ptr<TestRecord>;

inline TestRecordPtr makeTestRecord(
    QString id, QString title, TestKind kind, TestStatus status = TestStatus::pending, QString detail = {})
{
    return std::make_shared<TestRecord>(std::move(id), std::move(title), kind, status, std::move(detail));
}

} // namespace VarneloRecovery
