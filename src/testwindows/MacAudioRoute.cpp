/*
 * Builds audio route snapshots from two sources, Qt Multimedia's devices and a SystemAudioDevices
 * read. Both paths reduce their devices to optional names and a list of microphone names, then go
 * through snapshot(), so the default names are trimmed in one place. Nothing is kept between
 * calls.
 */
#include "testwindows/MacAudioRoute.h"

#include "testwindows/SystemAudioDevices.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace VarneloRecovery::MacAudioRouteInspector {

namespace {

    std::optional<QString> trimmed(const std::optional<QString>& name)
    {
        if (!name)
            return std::nullopt;
        return name->trimmed();
    }

    std::optional<QString> nameOf(const QAudioDevice& device)
    {
        // With no default device Qt returns a null one; it must become an absent name, or its
        // description would count as a device in usableInput().
        if (device.isNull())
            return std::nullopt;
        return device.description();
    }

} // namespace

MacAudioRouteSnapshot snapshot(const std::optional<QString>& defaultInputName,
    const std::optional<QString>& defaultOutputName, const QStringList& microphoneNames)
{
    return MacAudioRouteSnapshot { trimmed(defaultInputName), trimmed(defaultOutputName), microphoneNames };
}

MacAudioRouteSnapshot capture()
{
    QStringList microphones;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        microphones.append(device.description());
    return snapshot(
        nameOf(QMediaDevices::defaultAudioInput()), nameOf(QMediaDevices::defaultAudioOutput()), microphones);
}

MacAudioRouteSnapshot captureAfresh()
{
    // A single read supplies both defaults and the microphones.
    const SystemAudioDevices devices = SystemAudioDevices::read();
    const auto named = [](const std::optional<SystemAudioDevices::Device>& device) -> std::optional<QString> {
        if (!device)
            return std::nullopt;
        return device->name;
    };
    QStringList microphones;
    for (const SystemAudioDevices::Device& device : devices.inputs)
        microphones.append(device.name);
    return snapshot(named(devices.defaultInput), named(devices.defaultOutput), microphones);
}

} // namespace VarneloRecovery::MacAudioRouteInspector
