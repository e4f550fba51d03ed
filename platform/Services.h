#pragma once

#include "platform/Displays.h"
#include "platform/FileChooser.h"
#include "platform/Paths.h"
#include "platform/ProcessPriority.h"
#include "platform/Resources.h"
#include "platform/RunningApps.h"
#include "platform/RunningOperations.h"
#include "platform/SystemTools.h"
#include "platform/ThermalState.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"
#include "platform/WebHosts.h"
#include "platform/Workspace.h"

#include <memory>

namespace davlo {

// The platform layers one window's models work with. Tests build their own set with fakes;
// the application builds it once with makeSystemServices().
struct Services
{
    std::shared_ptr<Paths> paths;
    std::shared_ptr<Resources> resources;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<SystemTools> systemTools;
    std::shared_ptr<RunningApps> runningApps;
    std::shared_ptr<ProcessPriority> processPriority;
    std::shared_ptr<Displays> displays;
    std::shared_ptr<ThermalState> thermalState;
    std::shared_ptr<Volumes> volumes;
    std::shared_ptr<WebHosts> webHosts;
    std::shared_ptr<FileChooser> fileChooser;
    // The bottle operations under way: shared by every model and worker of these services.
    std::shared_ptr<RunningOperations> operations;
};

// The running user's real layers.
Services makeSystemServices();

} // namespace davlo
