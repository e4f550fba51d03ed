/*
 * Builds the set of real platform layers and hands it back by value. The members are shared
 * pointers, so copies of the returned set keep using the same objects, while a second call makes
 * new ones.
 */
#include "platform/Services.h"

namespace davlo {

Services makeSystemServices()
{
    Services s;
    s.paths = std::make_shared<Paths>(Paths::systemHome());
    s.resources = std::make_shared<Resources>(Resources::defaultFolder());
    s.defaults = std::make_shared<UserDefaults>(UserDefaults::defaultFile());
    s.workspace = std::make_shared<Workspace>();
    s.systemTools = std::make_shared<SystemTools>();
    s.runningApps = std::make_shared<LinuxRunningApps>();
    s.processPriority = std::make_shared<LinuxProcessPriority>();
    s.displays = std::make_shared<XRandrDisplays>();
    s.thermalState = std::make_shared<SysfsThermalState>();
    s.volumes = std::make_shared<SystemVolumes>();
    s.webHosts = std::make_shared<WebHosts>(WebHosts::release());
    s.fileChooser = std::make_shared<FileChooser>();
    // Models and workers that must see each other's operations need copies of one set, not a
    // second call.
    s.operations = std::make_shared<RunningOperations>();
    return s;
}

} // namespace davlo
