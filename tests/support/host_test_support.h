#pragma once
// The host's side as `dorvik` sets it up, for tests that start App in their
// own process: the window, the lifecycle channel, the facilities and the
// context App is started with; and managed runtimes as an earlier run leaves
// them, so App starts to the login screen instead of the bootstrap screen.
#include "facility_registry.h"
#include "lifecycle_channel.h"
#include "main_window.h"
#include "orvanta/host_context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" int orvanta_app_main(OrvantaHostContext *context);

namespace testsupport {

struct HostSide {
    MainWindow window;
    LocalMethodChannel channel{QStringLiteral(ORVANTA_LIFECYCLE_CHANNEL)};
    FacilityRegistry facilities;
    OrvantaHostContext context{ORVANTA_HOST_ABI_VERSION, nullptr, nullptr, nullptr, 0};

    HostSide()
    {
        window.attachLifecycleChannel(channel.hostEnd());
        registerHostFacilities(facilities);
        context = {ORVANTA_HOST_ABI_VERSION, &window, channel.appEnd(), facilities.cNames(),
                   static_cast<int>(facilities.names().size())};
    }

    // App's entry with this context; 0 when App started.
    int startApp() { return orvanta_app_main(&context); }
};

// Stand-in Python and Node executables where the managed runtimes live under `home`.
inline bool installManagedRuntimes(const QString &home)
{
    const QString base = home + QStringLiteral("/.orvanta/binaries");
    const std::pair<QString, QByteArray> runtimes[] = {
        {base + QStringLiteral("/python/versions/3.13.12/bin/python3"), "#!/bin/sh\necho Python 3.13.12\n"},
        {base + QStringLiteral("/node/versions/22.22.2/bin/node"), "#!/bin/sh\necho v22.22.2\n"},
    };
    for (const auto &[path, script] : runtimes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
            return false;
        file.close();
        if (!file.setPermissions(file.permissions() | QFileDevice::ExeOwner))
            return false;
    }
    return true;
}

} // namespace testsupport
