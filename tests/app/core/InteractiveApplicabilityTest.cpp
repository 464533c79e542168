/*
 * Checks which interactive tests a technician is asked to do on a given Mac. settings() turns
 * three probe texts (model name, audio report, camera report) into a status and a note for the
 * keyboard, sound, camera and microphone rows, and is tested with hand-written texts. fetch()
 * gathers those texts by running the probe commands, and is tested against a recorded Mac that
 * logs the calls. The expected lists are compared whole, so the order of the rows matters as much
 * as their contents.
 */
#include "app/core/InteractiveApplicability.h"
#include "records/RowIds.h"

#include "StandInMac.h"

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using Testing::StandInMac;
using Setting = InteractiveApplicability::RowSetting;

namespace {

// The notes are spelled out in full here, so a change of wording in the program fails these tests
// until it is repeated in this list. The keyboard is not probed: its note follows from the model
// name alone.
const QString keyboardReady = QStringLiteral("Built-in keyboard expected. Ready for functional testing.");
const QString keyboardNA = QStringLiteral("No built-in keyboard required on a desktop Mac. N/A; not a failure.");
const QString soundReady = QStringLiteral("Audio output detected. Ready for left/right and sweep testing.");
// Sound has no N/A note, because a missing output is put up for review on laptops and desktops
// alike.
const QString soundMissing
    = QStringLiteral("Audio output is normally expected for this Mac, but was not reported by macOS. Check hardware "
                     "and Recovery permissions. This is NOT an automatic failure.");
const QString cameraReady = QStringLiteral("Camera hardware detected. Ready for visual confirmation.");
// Used when a laptop reports no camera: the row goes to review. The N/A note below takes its place
// on a desktop, where a missing camera is no fault. The microphone notes are split in the same
// way.
const QString cameraExpected
    = QStringLiteral("Camera is normally expected for this Mac, but was not detected. Check hardware and Recovery "
                     "permissions. This is NOT an automatic failure.");
const QString cameraNA
    = QStringLiteral("Camera not detected. Not installed / not applicable for this model. N/A is excluded from "
                     "failure, review, and completion requirements.");
const QString microphoneReady = QStringLiteral("Microphone input detected. Ready for recording and playback.");
const QString microphoneExpected
    = QStringLiteral("Microphone is normally expected for this Mac, but was not detected. Check hardware and Recovery "
                     "permissions. This is NOT an automatic failure.");
const QString microphoneNA
    = QStringLiteral("Microphone not detected. Not installed / not applicable for this model. N/A is excluded from "
                     "failure, review, and completion requirements.");

// Both channel markers stand on indented lines deep in the report, so they have to be found
// anywhere in the text and not just at its start.
const QString audioBoth = QStringLiteral("Audio:\n    Devices:\n        Speakers:\n          Output Channels: 2\n"
                                         "        Microphone:\n          Input Channels: 1");
const QString camera = QStringLiteral("Camera:\n    FaceTime HD Camera:\n      Model ID: FaceTime HD Camera");

} // namespace

TEST(InteractiveApplicability, RowsFollowTheLaptopRuleAndWhatTheSystemReports)
{
    struct Case {
        const char* name;
        InteractiveApplicability::Probes probes;
        QList<Setting> expected;
    };
    // A reported device makes its row pending whatever the model, as with the microphone of the
    // Mac mini. The laptop rule decides only what absence means: with empty audio and camera
    // texts, "macbook air" gets review for camera and microphone, while an empty model name counts
    // as a desktop and gets N/A for both. Any camera text that is not blank counts as a camera,
    // even "x".
    const Case cases[] = {
        { "laptop with everything", { "MacBook Pro", audioBoth, camera },
            { { RowIds::keyboard, TestStatus::pending, keyboardReady },
                { RowIds::sound, TestStatus::pending, soundReady },
                { RowIds::camera, TestStatus::pending, cameraReady },
                { RowIds::microphone, TestStatus::pending, microphoneReady } } },
        { "desktop with audio out and in, no camera", { "Mac mini", audioBoth, "" },
            { { RowIds::keyboard, TestStatus::na, keyboardNA }, { RowIds::sound, TestStatus::pending, soundReady },
                { RowIds::camera, TestStatus::na, cameraNA },
                { RowIds::microphone, TestStatus::pending, microphoneReady } } },
        { "laptop without a reported camera or microphone", { "MacBook Air", "Output Channels: 2", "" },
            { { RowIds::keyboard, TestStatus::pending, keyboardReady },
                { RowIds::sound, TestStatus::pending, soundReady },
                { RowIds::camera, TestStatus::review, cameraExpected },
                { RowIds::microphone, TestStatus::review, microphoneExpected } } },
        { "model name in lower case is a laptop", { "macbook air", "", "" },
            { { RowIds::keyboard, TestStatus::pending, keyboardReady },
                { RowIds::sound, TestStatus::review, soundMissing },
                { RowIds::camera, TestStatus::review, cameraExpected },
                { RowIds::microphone, TestStatus::review, microphoneExpected } } },
        { "blank lines are no camera; input without output", { "iMac", "Input Channels: 1", "\n \n\t\n" },
            { { RowIds::keyboard, TestStatus::na, keyboardNA }, { RowIds::sound, TestStatus::review, soundMissing },
                { RowIds::camera, TestStatus::na, cameraNA },
                { RowIds::microphone, TestStatus::pending, microphoneReady } } },
        { "probes that printed nothing: a desktop with speakers to review", { "", "", "" },
            { { RowIds::keyboard, TestStatus::na, keyboardNA }, { RowIds::sound, TestStatus::review, soundMissing },
                { RowIds::camera, TestStatus::na, cameraNA }, { RowIds::microphone, TestStatus::na, microphoneNA } } },
        { "channel markers in any case", { "Mac Studio", "output channels: 2\nINPUT CHANNELS: 1", "x" },
            { { RowIds::keyboard, TestStatus::na, keyboardNA }, { RowIds::sound, TestStatus::pending, soundReady },
                { RowIds::camera, TestStatus::pending, cameraReady },
                { RowIds::microphone, TestStatus::pending, microphoneReady } } },
        { "channels without the colon do not count", { "MacBook", "Output Channels 2\nInput Channels 1", "" },
            { { RowIds::keyboard, TestStatus::pending, keyboardReady },
                { RowIds::sound, TestStatus::review, soundMissing },
                { RowIds::camera, TestStatus::review, cameraExpected },
                { RowIds::microphone, TestStatus::review, microphoneExpected } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InteractiveApplicability::settings(c.probes), c.expected);
    }
}

TEST(InteractiveApplicability, ModelNameProbeHasATabInItsBracket)
{
    // This is an ordinary literal, so the bracket holds a real tab character. The pattern also
    // includes the colon after "Model Name", unlike the command that HeaderIdentity uses for the
    // same field.
    EXPECT_EQ(InteractiveApplicability::modelNameCommand,
        QStringLiteral("system_profiler SPHardwareDataType 2>/dev/null | awk -F: "
                       "'/Model Name:/{gsub(/^[ \t]+/,\"\",$2); print $2; exit}'"));
    // Looks for the tab character itself; a backslash followed by a t would not match here.
    EXPECT_TRUE(InteractiveApplicability::modelNameCommand.contains(QStringLiteral("[ \t]")));
    EXPECT_EQ(InteractiveApplicability::audioCommand, QStringLiteral("system_profiler SPAudioDataType 2>/dev/null"));
    EXPECT_EQ(InteractiveApplicability::cameraCommand, QStringLiteral("system_profiler SPCameraDataType 2>/dev/null"));
}

TEST(InteractiveApplicability, FetchProbesTheModelOnlyWhenNoneIsKnown)
{
    StandInMac mac(QStringLiteral("macbook-pro-m1pro"));
    // With no model name given, fetch() has to ask the hardware report for it, which adds one call
    // ahead of the audio and camera probes.
    const InteractiveApplicability::Probes probed = InteractiveApplicability::fetch(std::nullopt);
    EXPECT_EQ(probed.modelName, QStringLiteral("MacBook Pro"));
    EXPECT_TRUE(probed.audio.startsWith(QStringLiteral("Audio:")));
    EXPECT_TRUE(probed.audio.contains(QStringLiteral("Output Channels: 2")));
    EXPECT_TRUE(probed.camera.startsWith(QStringLiteral("Camera:")));
    // The extra parentheses keep the commas of the list from being read as separate macro
    // arguments.
    EXPECT_EQ(mac.calls(),
        (QStringList { "system_profiler SPHardwareDataType", "system_profiler SPAudioDataType",
            "system_profiler SPCameraDataType" }));

    mac.clearCalls();
    // The name passed in differs from the recorded "MacBook Pro" on purpose: getting "Mac mini"
    // back shows that it was kept and not probed again.
    const InteractiveApplicability::Probes known = InteractiveApplicability::fetch(QStringLiteral("Mac mini"));
    EXPECT_EQ(known.modelName, QStringLiteral("Mac mini"));
    EXPECT_EQ(mac.calls(), (QStringList { "system_profiler SPAudioDataType", "system_profiler SPCameraDataType" }));
}
