#include "testwindows/SystemAudioDevices.h"

#include <QMediaDevices>

#ifndef Q_OS_MACOS
#include "testwindows/linux/GStreamerOwnedLinux.h"
#endif

namespace VarneloRecovery {

namespace {

    QtMessageHandler handlerBeforeQuieting = nullptr;

    void withoutMissingServerWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && message == QLatin1String("PulseAudioService: pa_context_connect() failed"))
            return;
        if (handlerBeforeQuieting)
            handlerBeforeQuieting(type, context, message);
    }

    SystemAudioDevices listedByQt()
    {
        const auto deviceOf = [](const QAudioDevice& device) -> std::optional<SystemAudioDevices::Device> {
            if (device.isNull())
                return std::nullopt;
            return SystemAudioDevices::Device { device.id(), device.description() };
        };
        SystemAudioDevices devices;
        devices.defaultInput = deviceOf(QMediaDevices::defaultAudioInput());
        devices.defaultOutput = deviceOf(QMediaDevices::defaultAudioOutput());
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            devices.inputs.append(*deviceOf(device));
        for (const QAudioDevice& device : QMediaDevices::audioOutputs())
            devices.outputs.append(*deviceOf(device));
        return devices;
    }

#ifndef Q_OS_MACOS
    struct ServerDevice {
        SystemAudioDevices::Device device;
        bool input = false;
        bool isDefault = false;
        // A source that only repeats what an output plays.
        bool monitor = false;
    };

    std::optional<ServerDevice> serverDeviceOf(GstDevice* device)
    {
        gchar* internal = nullptr;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name"))
            g_object_get(device, "internal-name", &internal, nullptr);
        const GStreamerOwned::Text internalName(internal);
        const GStreamerOwned::Text displayName(gst_device_get_display_name(device));
        ServerDevice found { { QByteArray(internalName ? internalName.get() : ""),
                                 QString::fromUtf8(displayName ? displayName.get() : "") },
            bool(gst_device_has_classes(device, "Audio/Source")) };
        if (GstStructure* properties = gst_device_get_properties(device)) {
            gboolean isDefault = FALSE;
            if (gst_structure_get_boolean(properties, "is-default", &isDefault))
                found.isDefault = isDefault;
            found.monitor = qstrcmp(gst_structure_get_string(properties, "device.class"), "monitor") == 0;
            gst_structure_free(properties);
        }
        if (found.device.id.isEmpty())
            return std::nullopt;
        return found;
    }

    constexpr const char* serverProviderName = "pulsedeviceprovider";

    // A sound server device provider of this read's own. GStreamer hands out one shared provider
    // per kind, and one that another monitor keeps started (Qt Multimedia's, after its first
    // player) goes on listing the devices of a sound server that has restarted: an instance of
    // our own connects afresh. None without a sound server plugin.
    GStreamerOwned::Object<GstDeviceProvider> ownServerProvider()
    {
        const GStreamerOwned::Object<GstDeviceProviderFactory> found(
            gst_device_provider_factory_find(serverProviderName));
        if (!found)
            return nullptr;
        const GStreamerOwned::Object<GstPluginFeature> loaded(gst_plugin_feature_load(GST_PLUGIN_FEATURE(found.get())));
        if (!loaded)
            return nullptr;
        const GType type
            = gst_device_provider_factory_get_device_provider_type(GST_DEVICE_PROVIDER_FACTORY(loaded.get()));
        if (type == G_TYPE_INVALID)
            return nullptr;
        return GStreamerOwned::Object<GstDeviceProvider>(
            GST_DEVICE_PROVIDER(gst_object_ref_sink(g_object_new(type, nullptr))));
    }

    // Connects to the sound server, lists its devices and leaves: nothing is kept, so a
    // server that has restarted is seen as it is now. None without a sound server plugin.
    std::optional<QList<ServerDevice>> serverDevices()
    {
        if (!gst_init_check(nullptr, nullptr, nullptr))
            return std::nullopt;
        const GStreamerOwned::Object<GstDeviceProvider> provider = ownServerProvider();
        if (!provider)
            return std::nullopt;
        QList<ServerDevice> devices;
        // Started rather than only probed: only a started provider marks the defaults.
        if (gst_device_provider_start(provider.get())) {
            const GStreamerOwned::ObjectList listed(gst_device_provider_get_devices(provider.get()));
            for (GList* item = listed.get(); item; item = item->next) {
                if (std::optional<ServerDevice> device = serverDeviceOf(GST_DEVICE(item->data)))
                    devices.append(*device);
            }
            gst_device_provider_stop(provider.get());
        }
        return devices;
    }
#endif

} // namespace

void SystemAudioDevices::quietMissingServerWarning()
{
    static const bool installed = [] {
        handlerBeforeQuieting = qInstallMessageHandler(withoutMissingServerWarning);
        return true;
    }();
    Q_UNUSED(installed);
}

#ifdef Q_OS_MACOS

// Qt Multimedia follows the system's devices as they come and go.
SystemAudioDevices SystemAudioDevices::read() { return listedByQt(); }

void SystemAudioDevices::keepFromQtDeviceMonitor() { }

#else

SystemAudioDevices SystemAudioDevices::read()
{
    const std::optional<QList<ServerDevice>> found = serverDevices();
    if (!found)
        return listedByQt();
    SystemAudioDevices devices;
    for (const ServerDevice& device : *found) {
        if (device.input && device.monitor)
            continue;
        if (device.input)
            devices.inputs.append(device.device);
        else
            devices.outputs.append(device.device);
        if (device.isDefault)
            (device.input ? devices.defaultInput : devices.defaultOutput) = device.device;
    }
    return devices;
}

void SystemAudioDevices::keepFromQtDeviceMonitor()
{
    // A monitor given no filter takes every provider of at least marginal rank; read() finds
    // this one by its name, whatever its rank.
    static const bool kept = [] {
        if (!gst_init_check(nullptr, nullptr, nullptr))
            return false;
        const GStreamerOwned::Object<GstPluginFeature> provider(
            gst_registry_lookup_feature(gst_registry_get(), serverProviderName));
        if (!provider)
            return false;
        gst_plugin_feature_set_rank(provider.get(), GST_RANK_NONE);
        return true;
    }();
    (void)kept;
}

#endif

QAudioDevice SystemAudioDevices::defaultAudioOutput()
{
    const std::optional<Device> output = read().defaultOutput;
    for (const QAudioDevice& device : QMediaDevices::audioOutputs()) {
        if (output && device.id() == output->id)
            return device;
    }
    return QMediaDevices::defaultAudioOutput();
}

} // namespace VarneloRecovery
