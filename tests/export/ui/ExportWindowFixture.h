#pragma once

#include "GatewayTestSupport.h"
#include "LotPickerRows.h"
#include "Lots.h"
#include "Patience.h"
#include "SnapshotTable.h"
#include "UserInput.h"
#include "export/ui/OrvekLotPickerController.h"
#include "export/ui/RecoveryExportController.h"
#include "records/RowIds.h"
#include "utils/BlockingWorkPool.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace VarneloRecovery::Testing {

inline OrvekCreationOptions sampleOptions()
{
    OrvekCreationOptions options;
    options.lots = { lotOf(1, "Receiving"), lotOf(2, "Dock 4", 1), lotOf(3, "Bay B", 2), lotOf(9, "Returns") };
    options.unitCategories
        = { { 11, QStringLiteral("Laptop") }, { 12, QStringLiteral("Desktop") }, { 13, QStringLiteral("Other") } };
    return options;
}

inline const char* const creationOptionsBody
    = R"({"lots":[{"lot_id":1,"name":"Receiving","parent_lot_id":null,"allow_duplicate_match_unit_assumption":false},)"
      R"({"lot_id":2,"name":"Dock 4","parent_lot_id":1,"allow_duplicate_match_unit_assumption":false},)"
      R"({"lot_id":3,"name":"Bay B","parent_lot_id":2,"allow_duplicate_match_unit_assumption":true},)"
      R"({"lot_id":9,"name":"Returns","allow_duplicate_match_unit_assumption":false}],)"
      R"("unit_categories":[{"config_value_id":11,"label":"Laptop"},{"config_value_id":12,"label":"Desktop"},)"
      R"({"config_value_id":13,"label":"Other"}]})";

// Resolve replies that leave an update and a creation ready to commit.
inline const char* const updateReply = R"({"status":"MATCHED","match_count":1,"unit":{"unit_id":77}})";
inline const char* const createReply
    = R"({"status":"NOT_FOUND","match_count":0,"creation_policy":{"creation_allowed":true}})";
inline const QString stale = QStringLiteral("Preflight is missing or stale. Resolve again.");

// A reply held until the case has done what it does while the request is under way.
inline FakeReply held(int status, const std::string& body)
{
    FakeReply reply = FakeReply::json(status, body);
    reply.heldUntilReleased = true;
    return reply;
}

inline const char* const sheetsPath = "/sheets";

inline std::string projectsReply(
    std::vector<std::string> projects, const std::string& employee = "Jane Doe", bool ok = true)
{
    return nlohmann::json {
        { "ok", ok }, { "empId", "JDOE" }, { "employeeName", employee }, { "targetSpreadsheetId", "ss-1" },
        { "projects", projects }
    }.dump();
}

inline nlohmann::json duplicateReply(bool duplicate, const nlohmann::json& rowNumber = nullptr)
{
    nlohmann::json reply { { "ok", true }, { "duplicate", duplicate }, { "sheetName", "Dell (2026)" },
        { "employeeName", "Jane Doe" }, { "matches", nlohmann::json::array() } };
    if (!rowNumber.is_null())
        reply["rowNumber"] = rowNumber;
    return reply;
}

inline nlohmann::json uploadReply(bool ok)
{
    return nlohmann::json { { "ok", ok }, { "duplicate", false }, { "sheetName", "Dell (2026)" }, { "rowNumber", "41" },
        { "duplicateAction", "append" }, { "employeeName", "Jane Doe" }, { "busy", false }, { "retryable", false },
        { "retryAfterMs", 0 } };
}

// An export window over a parent window, talking to a fresh fake gateway.
class ExportWindowFixture : public GatewayFixture {
protected:
    void SetUp() override
    {
        // As the application's: a held request must leave room for the next one.
        sizeForBlockingWork(pool);
        snapshot = snapshotOf({ { "identity", { { "Serial number", "C02XK0ABJGH5" }, { "System UUID", "UUID-1" } } } },
            QStringLiteral("MacBook Pro MK193LL/A"));
        snapshot->serial = QStringLiteral("C02XK0ABJGH5");
        snapshot->diagnostics
            = { item(RowIds::keyboard, DiagnosticState::pass), item(RowIds::camera, DiagnosticState::notApplicable) };
        parent.resize(300, 200);
        parent.show();
    }

    void TearDown() override
    {
        // A held request ends before the window and its pool go.
        gateway.releaseHeld();
        controller.reset();
        pool.waitForDone();
    }

    void open(std::optional<OrvekCreationOptions> options = sampleOptions(), const QString& loginIdentifier = {})
    {
        showWindow(std::move(options), loginIdentifier);
        // Signed in with an EMP ID, the window looks up the Sheets projects as it opens.
        waitIdle();
    }

    // Opens the window without waiting for the requests it starts.
    void showWindow(std::optional<OrvekCreationOptions> options = sampleOptions(), const QString& loginIdentifier = {})
    {
        controller = std::make_unique<RecoveryExportController>(
            client, std::move(options), loginIdentifier, [this] { return snapshot; }, [this] { ++closes; }, &pool,
            nullptr, config());
        controller->show(&parent);
        QCoreApplication::processEvents();
    }

    // Signed in as jdoe; the opening lookup lists Dell and HP.
    void openWithProjects()
    {
        signIn();
        gateway.script("GET", sheetsPath, { FakeReply::json(200, projectsReply({ "Dell", "HP" })) });
        open();
        ASSERT_EQ(controller->loadedProjectNames(), QStringList({ "Dell", "HP" }));
    }

    static void click(QWidget* widget) { clickAsUser(widget); }
    static void type(QWidget* widget, const QString& text) { typeAsUser(widget, text); }

    static void pressKey(QWidget* widget, Qt::Key key)
    {
        widget->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(widget->window()->windowHandle(), key);
        QCoreApplication::processEvents();
    }

    template <typename T = QWidget> T* find(const char* name) const
    {
        QWidget* window = controller->window();
        T* widget = window ? window->findChild<T*>(QString::fromUtf8(name)) : nullptr;
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QString orvekStatus() const { return find<QLabel>("orvekStatus")->text(); }
    QPushButton* commitButton() const { return find<QPushButton>("commitButton"); }

    // Clicks the export window's button of that name.
    void press(const char* name) const { click(find<QPushButton>(name)); }

    // Chooses a lot in the picker and a category by its position in the pop-up, with clicks and keys.
    void choose(qint64 lotId, int categoryIndex)
    {
        press("lotButton");
        OrvekLotPickerController* picker = controller->lotPicker();
        ASSERT_NE(picker, nullptr);
        clickLotRow(*picker, lotId);
        click(picker->chooseButton());
        chooseCategory(categoryIndex);
    }

    // Steps the category pop-up to that position with the arrow keys, as the technician does.
    void chooseCategory(int index)
    {
        auto* category = find<QComboBox>("categoryPopUp");
        while (category->currentIndex() != index) {
            const int before = category->currentIndex();
            pressKey(category, before < index ? Qt::Key_Down : Qt::Key_Up);
            ASSERT_NE(category->currentIndex(), before) << "the category pop-up did not take the key";
        }
    }

    void waitIdle()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !controller->inFlight(); }, Testing::patienceMs));
    }

    void resolveWith(const std::string& replyBody, int status = 200)
    {
        gateway.script("POST", "/api/v1/units/resolve", { FakeReply::json(status, replyBody) });
        press("resolveButton");
        waitIdle();
    }

    // The alert of that name once it is shown, or none.
    QMessageBox* alert(const char* name) const
    {
        QMessageBox* box = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] { return (box = controller->window()->findChild<QMessageBox*>(name)) && box->isVisible(); },
            Testing::patienceMs);
        return shown ? box : nullptr;
    }

    QMessageBox* confirmation() const { return alert("commitConfirmation"); }

    // Clicks the confirming or the cancelling button of the alert of that name once it is shown.
    void answer(const char* alertName, bool confirm)
    {
        QMessageBox* box = alert(alertName);
        ASSERT_NE(box, nullptr) << alertName;
        click(box->findChild<QPushButton*>(confirm ? "confirmButton" : "cancelButton"));
    }

    std::vector<RecordedRequest> sent(const std::string& method, const std::string& path) const
    {
        std::vector<RecordedRequest> matching;
        for (const auto& request : gateway.requests(path))
            if (request.method == method)
                matching.push_back(request);
        return matching;
    }

    QThreadPool pool;
    QWidget parent;
    std::optional<InventorySnapshot> snapshot;
    int closes = 0;
    std::unique_ptr<RecoveryExportController> controller;
};

} // namespace VarneloRecovery::Testing
